// Shared helpers for the tests that use the module-level WorkingTriangles table:
// a fixture that leaves the table empty after every test, and checks of the
// mesh the table holds.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "grow/HullTriangle.h"
#include "base/Vector3.h"

namespace hullsmith {
namespace testing_support {

inline std::vector<HullTriangle*> LiveTriangles() {
    std::vector<HullTriangle*> live;
    for (int32_t i = 0; i < WorkingTriangles.count; ++i)
        if (WorkingTriangles.items[i] != nullptr) live.push_back(WorkingTriangles.items[i]);
    return live;
}

inline void EmptyWorkingTriangles() {
    for (HullTriangle* t : LiveTriangles()) DestroyHullTriangle(t);
    WorkingTriangles.Release();
}

// Every test starts and ends on an empty table, whatever it left behind.
class WorkingTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        EmptyWorkingTriangles();
        gNoNeighbourSlot = -1;
    }
    void TearDown() override {
        EmptyWorkingTriangles();
        gNoNeighbourSlot = -1;
    }
};

// Checks that the live triangles form a closed two-manifold mesh: every slot
// holds the triangle of its id, every directed edge occurs once and its
// reverse once, and every neighbour entry names the live triangle across that
// edge, which names this one back across the same edge.
inline ::testing::AssertionResult IsClosedAndWired() {
    std::map<std::pair<int32_t, int32_t>, int32_t> owner;  // directed edge -> triangle id
    for (int32_t i = 0; i < WorkingTriangles.count; ++i) {
        const HullTriangle* t = WorkingTriangles.items[i];
        if (t == nullptr) continue;
        if (t->id != i) return ::testing::AssertionFailure() << "slot " << i << " holds id " << t->id;
        for (int k = 0; k < 3; ++k) {
            const std::pair<int32_t, int32_t> edge(t->vertex[k], t->vertex[(k + 1) % 3]);
            if (edge.first == edge.second)
                return ::testing::AssertionFailure() << "triangle " << i << " repeats a vertex";
            if (!owner.emplace(edge, i).second)
                return ::testing::AssertionFailure()
                       << "edge " << edge.first << "-" << edge.second << " used twice in one direction";
        }
    }
    if (owner.size() < 6) return ::testing::AssertionFailure() << "fewer than four triangles";
    for (const auto& entry : owner) {
        const std::pair<int32_t, int32_t> back(entry.first.second, entry.first.first);
        if (owner.find(back) == owner.end())
            return ::testing::AssertionFailure()
                   << "edge " << entry.first.first << "-" << entry.first.second << " is open";
    }
    for (HullTriangle* t : LiveTriangles()) {
        for (int j = 0; j < 3; ++j) {
            const int32_t a = t->vertex[(j + 1) % 3];
            const int32_t b = t->vertex[(j + 2) % 3];
            const int32_t across = owner[{b, a}];
            if (t->neighbour[j] != across)
                return ::testing::AssertionFailure() << "triangle " << t->id << " names " << t->neighbour[j]
                                                     << " across " << a << "-" << b << ", not " << across;
            HullTriangle* other = TriangleWithId(across);
            if (&NeighbourSlot(*other, a, b) == &gNoNeighbourSlot || NeighbourSlot(*other, a, b) != t->id)
                return ::testing::AssertionFailure()
                       << "triangle " << across << " does not name " << t->id << " back";
        }
    }
    return ::testing::AssertionSuccess();
}

// The distinct point indices used by the live triangles.
inline std::set<int32_t> MeshVertices() {
    std::set<int32_t> used;
    for (const HullTriangle* t : LiveTriangles()) used.insert(t->vertex, t->vertex + 3);
    return used;
}

// The greatest signed distance of p above the plane of any live triangle.
inline double GreatestRise(const Vector3* points, const Vector3& p) {
    double worst = -1e300;
    for (const HullTriangle* t : LiveTriangles()) {
        const Vector3 n = TriangleNormal(points[t->vertex[0]], points[t->vertex[1]], points[t->vertex[2]]);
        const double d = Dot(n, p - points[t->vertex[0]]);
        if (d > worst) worst = d;
    }
    return worst;
}

}  // namespace testing_support
}  // namespace hullsmith

// The end of BuildHull works in place: the vertices are compacted where they
// lie and the closed-surface check buckets half the edges. Both must give
// exactly what the straightforward versions give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "hullsmith/HullBuilder.h"
#include "finish/RawHull.h"
#include "base/Vector3.h"

using namespace hullsmith;

namespace {

// Every directed edge once, sorted, and each one's reverse among them.
bool ClosedByEdgeSort(const std::vector<int32_t>& tris) {
    // The slow reference for IsClosedSurface. It needs no vertex count, since it works on the
    // sorted edges alone.
    std::vector<uint64_t> edges;
    for (size_t f = 0; f + 2 < tris.size(); f += 3) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = static_cast<uint32_t>(tris[f + k]), b = static_cast<uint32_t>(tris[f + (k + 1) % 3]);
            if (a == b) return false;
            // The start goes in the high half and the end in the low half, so equal directed edges
            // become equal numbers and sort next to each other.
            edges.push_back((static_cast<uint64_t>(a) << 32) | b);
        }
    }
    std::sort(edges.begin(), edges.end());
    // A directed edge used twice means a doubled face or two neighbours wound against each other.
    if (std::adjacent_find(edges.begin(), edges.end()) != edges.end()) return false;
    for (uint64_t e : edges) {
        // Swapping the halves reverses the edge: 0x0000000100000002, from 1 to 2, becomes
        // 0x0000000200000001, from 2 to 1.
        if (!std::binary_search(edges.begin(), edges.end(), (e << 32) | (e >> 32))) return false;
    }
    return true;
}

bool Closed(const std::vector<int32_t>& tris, uint32_t vertexCount) {
    return IsClosedSurface(tris.data(), static_cast<uint32_t>(tris.size() / 3), vertexCount);
}

const std::vector<int32_t> kTetrahedron = {0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3};
const std::vector<int32_t> kCube = {0, 3, 2, 0, 2, 1, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                    1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};

// Takes a by value, so the constant meshes can be passed without being changed.
std::vector<int32_t> Append(std::vector<int32_t> a, const std::vector<int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(ClosedSurface, NamedMeshes) {
    struct Case {
        const char* name;
        std::vector<int32_t> tris;
        uint32_t vertexCount;
        bool closed;
    };
    // The first face turns from (0, 2, 1) into (2, 0, 1). Its edge 0 to 1 is then also an edge of
    // (0, 1, 3), so one direction occurs twice.
    std::vector<int32_t> flipped = kTetrahedron;
    std::swap(flipped[0], flipped[1]);
    std::vector<int32_t> twoTetrahedra = kTetrahedron;
    // Shifting by 4 gives the second solid its own vertices 4 to 7.
    for (int32_t v : kTetrahedron) twoTetrahedra.push_back(v + 4);
    // The cube's top cut along the other diagonal as well: a shared diagonal.
    const std::vector<int32_t> sharedDiagonal = Append(kCube, {4, 5, 7, 5, 6, 7});
    const std::vector<Case> cases = {
        {"tetrahedron", kTetrahedron, 4, true},
        {"cube", kCube, 8, true},
        {"cube among unused vertices", kCube, 20, true},
        {"two tetrahedra", twoTetrahedra, 8, true},
        {"two-sided triangle", {0, 1, 2, 0, 2, 1}, 3, true},
        {"one face flipped", flipped, 4, false},
        {"one face missing", std::vector<int32_t>(kTetrahedron.begin(), kTetrahedron.end() - 3), 4, false},
        {"one face twice", Append(kTetrahedron, {0, 2, 1}), 4, false},
        {"whole surface twice", Append(kTetrahedron, kTetrahedron), 4, false},
        {"a repeated corner", {0, 0, 1, 0, 1, 0}, 2, false},
        {"shared diagonal", sharedDiagonal, 8, false},
        {"single triangle", {2, 0, 1}, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference is held to the hand-set answers too, because the random test below trusts
        // it as the judge.
        EXPECT_EQ(ClosedByEdgeSort(c.tris), c.closed);
        EXPECT_EQ(Closed(c.tris, c.vertexCount), c.closed);
    }
}

// Random damage to closed meshes, judged against the edge sort: moved,
// swapped, dropped, repeated and reversed corners and faces.
TEST(ClosedSurface, AgreesWithTheEdgeSortOnDamagedMeshes) {
    // A fixed seed, so a failing round number can be replayed.
    std::mt19937 random(20240611u);
    int closedSeen = 0, openSeen = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<int32_t> tris = round % 2 == 0 ? kCube : Append(kTetrahedron, {4, 6, 5, 4, 5, 7, 5, 6, 7, 6, 4, 7});
        // One more than the eight vertices in use, so a moved corner can also land on the unused
        // vertex 8.
        const uint32_t vertexCount = 9;
        // Zero to three damages; a round with none keeps its mesh closed.
        const int damages = static_cast<int>(random() % 4);
        for (int d = 0; d < damages; ++d) {
            const size_t faces = tris.size() / 3;
            if (faces == 0) break;
            const size_t f = random() % faces;
            switch (random() % 6) {
                case 0: tris[3 * f + random() % 3] = static_cast<int32_t>(random() % vertexCount); break;
                case 1: std::swap(tris[random() % tris.size()], tris[random() % tris.size()]); break;
                case 2: tris.erase(tris.begin() + 3 * f, tris.begin() + 3 * f + 3); break;
                case 3: tris.insert(tris.end(), tris.begin() + 3 * f, tris.begin() + 3 * f + 3); break;
                // The braces copy the three corners before the vector grows. The added face is the
                // chosen one wound the other way.
                case 4: tris.insert(tris.end(), {tris[3 * f], tris[3 * f + 2], tris[3 * f + 1]}); break;
                default: std::swap(tris[3 * f], tris[3 * f + 1]); break;
            }
        }
        const bool expected = ClosedByEdgeSort(tris);
        (expected ? closedSeen : openSeen)++;
        ASSERT_EQ(Closed(tris, vertexCount), expected) << "round " << round;
    }
    // Both answers have to turn up often, or the agreement would say little.
    EXPECT_GT(closedSeen, 100);
    EXPECT_GT(openSeen, 100);
}

// In place (out is the vertex array) and into a separate array give the same
// vertices, numbers and count: long cycles of displaced vertices, unused
// vertices between used ones, repeats, and random lists.
TEST(CompactVertices, InPlaceMatchesASeparateArray) {
    // In {3, 0, 1, 2} every vertex moves to a slot whose own vertex is still needed: 3 goes to
    // slot 0, 0 to slot 1, and so on round. A plain forward copy in place would overwrite vertex 0
    // before it was read.
    std::vector<std::vector<uint32_t>> lists = {
        {5, 3, 5, 7},
        {0, 1, 2, 3},
        {3, 0, 1, 2},
        {1, 0, 3, 2},
        {7, 6, 5, 4, 3, 2, 1, 0},
        {9, 9, 9},
        {2, 4, 6, 8, 0, 9, 7, 5, 3, 1},
        {},
    };
    std::mt19937 random(7u);
    for (int r = 0; r < 200; ++r) {
        std::vector<uint32_t> list(random() % 60);
        // A small span gives many repeats in a list, a large one leaves unused vertices between
        // the used ones.
        const uint32_t span = 1 + random() % 40;
        for (uint32_t& v : list) v = random() % span;
        lists.push_back(list);
    }
    for (const std::vector<uint32_t>& list : lists) {
        // The array must reach past the largest index in the list, and is never shorter than ten.
        const uint32_t count = list.empty() ? 10 : std::max(10u, *std::max_element(list.begin(), list.end()) + 1);
        std::vector<Vector3> vertices(count);
        // Each vertex is unlike the others, so one in the wrong slot shows up.
        for (uint32_t i = 0; i < count; ++i) vertices[i] = {double(i), -double(i), 0.5 * i};
        std::vector<Vector3> separate(count, Vector3{-1, -1, -1});
        std::vector<uint32_t> separateList = list;
        uint32_t separateCount = 0;
        // This run has to come first: the in-place run below overwrites the vertices it reads.
        HullBuilder().CompactVertices(vertices.data(), count, separate.data(), separateCount, separateList.data(),
                                      static_cast<uint32_t>(list.size()));

        std::vector<uint32_t> inPlaceList = list;
        uint32_t inPlaceCount = 99;
        HullBuilder().CompactVertices(vertices.data(), count, vertices.data(), inPlaceCount, inPlaceList.data(),
                                      static_cast<uint32_t>(list.size()));
        ASSERT_EQ(inPlaceCount, separateCount);
        EXPECT_EQ(inPlaceList, separateList);
        // Only the slots below the count are compared; beyond it the two arrays may differ, as one
        // still holds its fill value and the other old vertices.
        for (uint32_t i = 0; i < separateCount; ++i) {
            ASSERT_EQ(vertices[i].x, separate[i].x) << i;
            ASSERT_EQ(vertices[i].y, separate[i].y) << i;
            ASSERT_EQ(vertices[i].z, separate[i].z) << i;
        }
    }
}

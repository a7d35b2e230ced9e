#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/Vector3.h"
#include "grow/HullTriangle.h"
#include "grow/WorkingTableFixture.h"

using namespace hullsmith;
using namespace hullsmith::testing_support;

namespace {

// A tetrahedron wired like the start of a hull growth: triangle k lacks
// corner k, and its neighbour across the edge opposite corner j is triangle j.
const Vector3 kTetra[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {-1, -1, -1}};

void MakeTetrahedron() {
    const int32_t rows[4][6] = {
        {2, 3, 1, 2, 3, 1},
        {3, 2, 0, 3, 2, 0},
        {0, 1, 3, 0, 1, 3},
        {1, 0, 2, 1, 0, 2},
    };
    for (const auto& r : rows) {
        HullTriangle* t = CreateHullTriangle(r[0], r[1], r[2]);
        t->neighbour[0] = r[3];
        t->neighbour[1] = r[4];
        t->neighbour[2] = r[5];
    }
}

bool FacesAwayFrom(const HullTriangle& t, const Vector3& inside) {
    const Vector3 n = TriangleNormal(kTetra[t.vertex[0]], kTetra[t.vertex[1]], kTetra[t.vertex[2]]);
    return Dot(n, inside - kTetra[t.vertex[0]]) < 0;
}

}  // namespace

using HullTriangleTest = WorkingTableTest;

TEST_F(HullTriangleTest, CreationAppendsWithConsecutiveIds) {
    HullTriangle* t0 = CreateHullTriangle(4, 7, 9);
    HullTriangle* t1 = CreateHullTriangle(1, 2, 3);
    HullTriangle* t2 = CreateHullTriangle(3, 2, 1);
    ASSERT_EQ(3, WorkingTriangles.count);
    const HullTriangle* made[] = {t0, t1, t2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(i, made[i]->id);
        EXPECT_EQ(made[i], WorkingTriangles.items[i]);
        EXPECT_EQ(-1, made[i]->vmax);
        EXPECT_EQ(0.0, made[i]->rise);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(-1, made[i]->neighbour[k]);
    }
    EXPECT_EQ(4, t0->vertex[0]);
    EXPECT_EQ(7, t0->vertex[1]);
    EXPECT_EQ(9, t0->vertex[2]);

    DestroyHullTriangle(t1);
    EXPECT_EQ(nullptr, WorkingTriangles.items[1]);
    EXPECT_EQ(3, WorkingTriangles.count);
    EXPECT_EQ(3, CreateHullTriangle(5, 6, 7)->id);
    EXPECT_EQ(nullptr, WorkingTriangles.items[1]) << "slots are never reused";
}

// The triangles' storage is handed out in blocks and taken back for reuse:
// many made and destroyed in turn (over several blocks, as a growth does)
// must never share storage, and each keeps what was written into it.
TEST_F(HullTriangleTest, StorageIsNeverSharedWhileTrianglesLive) {
    std::vector<HullTriangle*> live;
    for (int32_t round = 0; round < 3; ++round) {
        for (int32_t k = 0; k < 3000; ++k) live.push_back(CreateHullTriangle(k, round, -k));
        // Every other one goes, so that the next round reuses places amid live ones.
        std::vector<HullTriangle*> kept;
        for (size_t k = 0; k < live.size(); ++k) {
            if (k % 2 == 1) {
                DestroyHullTriangle(live[k]);
            } else {
                kept.push_back(live[k]);
            }
        }
        live.swap(kept);
    }
    std::vector<const HullTriangle*> addresses(live.begin(), live.end());
    std::sort(addresses.begin(), addresses.end());
    EXPECT_EQ(addresses.end(), std::adjacent_find(addresses.begin(), addresses.end()));
    for (const HullTriangle* t : live) {
        ASSERT_EQ(t, WorkingTriangles.items[t->id]);
        EXPECT_EQ(-t->vertex[0], t->vertex[2]);
        EXPECT_EQ(-1, t->vmax);
    }
}

TEST_F(HullTriangleTest, TriangleWithIdAnswersOnlyLiveSlots) {
    HullTriangle* t0 = CreateHullTriangle(0, 1, 2);
    HullTriangle* t1 = CreateHullTriangle(0, 2, 3);
    DestroyHullTriangle(t1);
    EXPECT_EQ(t0, TriangleWithId(0));
    EXPECT_EQ(nullptr, TriangleWithId(1));
    EXPECT_EQ(nullptr, TriangleWithId(2));
    EXPECT_EQ(nullptr, TriangleWithId(-1));
}

struct SlotCase {
    int32_t a, b;
    int entry;  // index into neighbour, or -1 for gNoNeighbourSlot
};

TEST_F(HullTriangleTest, NeighbourSlotFindsTheEntryOppositeTheEdge) {
    HullTriangle* t = CreateHullTriangle(4, 7, 9);
    const SlotCase cases[] = {
        {7, 4, 2}, {4, 7, 2}, {9, 7, 0}, {7, 9, 0}, {4, 9, 1}, {9, 4, 1}, {4, 5, -1}, {4, 4, -1}, {1, 2, -1},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "-" << c.b);
        int32_t& slot = NeighbourSlot(*t, c.a, c.b);
        EXPECT_EQ(c.entry < 0 ? &gNoNeighbourSlot : &t->neighbour[c.entry], &slot);
    }
    EXPECT_EQ(-1, gNoNeighbourSlot);

    // Writing through the spare entry changes no triangle.
    NeighbourSlot(*t, 1, 2) = 42;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(-1, t->neighbour[k]);
    gNoNeighbourSlot = -1;
}

TEST_F(HullTriangleTest, FixBackToBackJoinsTheOuterTriangles) {
    // s = (0, 1, 2) and t = (2, 1, 0) face opposite ways. Across each edge of s
    // lies X, across the same edge of t lies Y; afterwards X and Y name each other.
    HullTriangle* s = CreateHullTriangle(0, 1, 2);
    HullTriangle* t = CreateHullTriangle(2, 1, 0);
    struct Side {
        int32_t a, b;
        HullTriangle* x;
        HullTriangle* y;
    } sides[3] = {{1, 2, nullptr, nullptr}, {2, 0, nullptr, nullptr}, {0, 1, nullptr, nullptr}};
    for (Side& e : sides) {
        e.x = CreateHullTriangle(e.b, e.a, 10);
        e.y = CreateHullTriangle(e.a, e.b, 11);
        NeighbourSlot(*s, e.a, e.b) = e.x->id;
        NeighbourSlot(*e.x, e.a, e.b) = s->id;
        NeighbourSlot(*t, e.a, e.b) = e.y->id;
        NeighbourSlot(*e.y, e.a, e.b) = t->id;
    }
    FixBackToBack(*s, *t);
    for (const Side& e : sides) {
        SCOPED_TRACE(testing::Message() << e.a << "-" << e.b);
        EXPECT_EQ(e.y->id, NeighbourSlot(*e.x, e.a, e.b));
        EXPECT_EQ(e.x->id, NeighbourSlot(*e.y, e.a, e.b));
    }
    EXPECT_EQ(-1, gNoNeighbourSlot);

    RemoveBackToBack(s, t);
    EXPECT_EQ(nullptr, WorkingTriangles.items[0]);
    EXPECT_EQ(nullptr, WorkingTriangles.items[1]);
    EXPECT_EQ(8, WorkingTriangles.count);
}

TEST_F(HullTriangleTest, FixBackToBackLeavesAnEdgeTheyShare) {
    // s and t are each other's neighbours across 1-2; the other two edges have
    // outer triangles.
    HullTriangle* s = CreateHullTriangle(0, 1, 2);
    HullTriangle* t = CreateHullTriangle(2, 1, 0);
    NeighbourSlot(*s, 1, 2) = t->id;
    NeighbourSlot(*t, 1, 2) = s->id;
    HullTriangle* x = CreateHullTriangle(0, 2, 10);
    HullTriangle* y = CreateHullTriangle(2, 0, 11);
    NeighbourSlot(*s, 2, 0) = x->id;
    NeighbourSlot(*x, 2, 0) = s->id;
    NeighbourSlot(*t, 2, 0) = y->id;
    NeighbourSlot(*y, 2, 0) = t->id;
    HullTriangle* x2 = CreateHullTriangle(1, 0, 12);
    HullTriangle* y2 = CreateHullTriangle(0, 1, 13);
    NeighbourSlot(*s, 0, 1) = x2->id;
    NeighbourSlot(*x2, 0, 1) = s->id;
    NeighbourSlot(*t, 0, 1) = y2->id;
    NeighbourSlot(*y2, 0, 1) = t->id;

    FixBackToBack(*s, *t);
    EXPECT_EQ(t->id, NeighbourSlot(*s, 1, 2));
    EXPECT_EQ(s->id, NeighbourSlot(*t, 1, 2));
    EXPECT_EQ(y->id, NeighbourSlot(*x, 2, 0));
    EXPECT_EQ(x->id, NeighbourSlot(*y, 2, 0));
    EXPECT_EQ(y2->id, NeighbourSlot(*x2, 0, 1));
    EXPECT_EQ(x2->id, NeighbourSlot(*y2, 0, 1));
}

TEST_F(HullTriangleTest, StartTetrahedronWiringIsClosed) {
    MakeTetrahedron();
    EXPECT_TRUE(IsClosedAndWired());
    const Vector3 inside = {0.25, 0.25, 0.25};
    for (HullTriangle* t : LiveTriangles()) EXPECT_TRUE(FacesAwayFrom(*t, inside)) << t->id;
}

TEST_F(HullTriangleTest, ExtrudeOneFace) {
    MakeTetrahedron();
    // Face 0 = (2, 3, 1) lies in x + y + z = 1; point 4 = (1, 1, 1) is outside it.
    Extrude(WorkingTriangles.items[0], 4);
    EXPECT_EQ(7, WorkingTriangles.count);
    EXPECT_EQ(nullptr, WorkingTriangles.items[0]);
    EXPECT_EQ(6, int(LiveTriangles().size()));
    for (int32_t id = 4; id < 7; ++id) {
        HullTriangle* t = TriangleWithId(id);
        ASSERT_NE(nullptr, t) << id;
        EXPECT_EQ(4, t->vertex[0]) << "apex first";
        EXPECT_EQ(-1, t->vmax);
    }
    // The fan keeps the old face's winding: outward from the solid's inside.
    const HullTriangle& ta = *TriangleWithId(4);
    EXPECT_EQ(3, ta.vertex[1]);
    EXPECT_EQ(1, ta.vertex[2]);
    EXPECT_EQ(2, ta.neighbour[0]) << "the old face's outer neighbour across 3-1";
    for (HullTriangle* t : LiveTriangles()) EXPECT_TRUE(FacesAwayFrom(*t, {0.3, 0.3, 0.3})) << t->id;
    EXPECT_TRUE(IsClosedAndWired());
    EXPECT_EQ(-1, gNoNeighbourSlot);
}

TEST_F(HullTriangleTest, ExtrudeTwoAdjacentFacesToTheSameApex) {
    MakeTetrahedron();
    // Point 5 = (-1, -1, -1) sees faces 1 (x = 0), 2 (y = 0) and 3 (z = 0);
    // extrude faces 3 and 2, which share the edge 0-1.
    Extrude(WorkingTriangles.items[3], 5);
    EXPECT_TRUE(IsClosedAndWired());
    Extrude(WorkingTriangles.items[2], 5);
    EXPECT_EQ(10, WorkingTriangles.count);
    EXPECT_EQ(nullptr, WorkingTriangles.items[2]);
    EXPECT_EQ(nullptr, WorkingTriangles.items[3]);
    const std::vector<HullTriangle*> live = LiveTriangles();
    ASSERT_EQ(6u, live.size());
    int aroundApex = 0;
    for (HullTriangle* t : live) {
        aroundApex += t->vertex[0] == 5 || t->vertex[1] == 5 || t->vertex[2] == 5;
        // The two fan triangles on the shared edge went back to back, so no
        // triangle is left on it.
        EXPECT_EQ(&gNoNeighbourSlot, &NeighbourSlot(*t, 0, 1)) << t->id;
    }
    EXPECT_EQ(4, aroundApex);
    EXPECT_NE(nullptr, TriangleWithId(0));
    EXPECT_NE(nullptr, TriangleWithId(1));
    EXPECT_TRUE(IsClosedAndWired());
    EXPECT_EQ(-1, gNoNeighbourSlot);

    // The third visible face closes the fan: apex 5 replaces corner 0.
    Extrude(WorkingTriangles.items[1], 5);
    EXPECT_TRUE(IsClosedAndWired());
    const std::set<int32_t> used = MeshVertices();
    EXPECT_EQ((std::set<int32_t>{1, 2, 3, 5}), used);
    EXPECT_EQ(4u, LiveTriangles().size());
}

struct RisingCase {
    const char* name;
    std::vector<double> rises;  // NaN marks a destroyed slot
    double epsilon;
    int expectedSlot;  // -1 for none
};

TEST_F(HullTriangleTest, MostRisingPicksTheLowestSlotOfTheGreatestRise) {
    const double gone = std::numeric_limits<double>::quiet_NaN();
    const RisingCase cases[] = {
        {"null slots first", {gone, gone, 0.5}, 0.1, 2},
        {"tie goes to the lower slot", {0.3, 0.7, 0.2, 0.7}, 0.1, 1},
        {"greatest equal to epsilon", {0.2, 0.5, 0.4}, 0.5, -1},
        {"a hair above epsilon", {0.2, std::nextafter(0.5, 1.0), 0.4}, 0.5, 1},
        {"strictly greater replaces", {0.5, std::nextafter(0.5, 1.0)}, 0.1, 1},
        {"negative rises", {-0.3, -0.1, -0.2}, -0.2, 1},
        {"all below", {0.0, 0.0}, 0.0, -1},
        {"empty table", {}, 0.0, -1},
        {"only destroyed slots", {gone, gone}, -1.0, -1},
    };
    for (const RisingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HullTriangle*> made;
        for (double r : c.rises) {
            HullTriangle* t = CreateHullTriangle(0, 1, 2);
            t->rise = r;
            made.push_back(t);
        }
        for (size_t i = 0; i < made.size(); ++i)
            if (std::isnan(c.rises[i])) DestroyHullTriangle(made[i]);
        HullTriangle* best = MostRising(c.epsilon);
        if (c.expectedSlot < 0) {
            EXPECT_EQ(nullptr, best);
        } else {
            EXPECT_EQ(made[c.expectedSlot], best);
        }
        EmptyWorkingTriangles();
    }
}

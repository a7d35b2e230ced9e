#include "grow/HullTriangle.h"

#include <cassert>
#include <cstdlib>

namespace hullsmith {

HULLSMITH_PER_THREAD PodArrayStore<HullTriangle*> WorkingTriangles;
HULLSMITH_PER_THREAD int32_t gNoNeighbourSlot = -1;

namespace {
// The triangles come from blocks, one list of them per thread: a hull makes
// and destroys thousands, and one allocation each costs more than the step
// that makes them. A destroyed triangle's place goes on a list of free
// places, taken again first. The blocks double from kFirstBlock places to
// kLargestBlock (a small hull takes little more than it would one by one)
// and go back when the last triangle of the thread is destroyed (or the
// thread ends).
constexpr int32_t kFirstBlock = 16;
constexpr int32_t kLargestBlock = 1024;

union TrianglePlace {
    HullTriangle triangle;
    TrianglePlace* nextFree;
};

// A block's header; its places follow it.
struct TriangleBlock {
    TriangleBlock* previous;
    int32_t places;
    TrianglePlace* Places() { return reinterpret_cast<TrianglePlace*>(this + 1); }
};
static_assert(sizeof(TriangleBlock) % alignof(TrianglePlace) == 0, "places follow the header aligned");

// Plain data, so that the per-thread pool needs no set-up on each access.
struct TrianglePool {
    TriangleBlock* blocks;     // the newest, linking to the older ones
    int32_t usedInNewest;      // places of the newest block handed out so far
    TrianglePlace* freePlace;  // the last destroyed, linking to the ones before
    int64_t live;
};

HULLSMITH_PER_THREAD TrianglePool tPool = {nullptr, 0, nullptr, 0};

void ReleasePool() {
    for (TriangleBlock* b = tPool.blocks; b != nullptr;) {
        TriangleBlock* previous = b->previous;
        std::free(b);
        b = previous;
    }
    tPool = {nullptr, 0, nullptr, 0};
}

// Frees the thread's table and blocks when the thread ends. It is touched
// only when the table or the pool grows, so the plain table needs no set-up
// on each access.
struct ReleaseAtExit {
    bool armed = false;
    ~ReleaseAtExit() {
        WorkingTriangles.Release();
        ReleasePool();
    }
};
HULLSMITH_PER_THREAD ReleaseAtExit tReleaseTriangles;

HullTriangle* TakePlace() {
    TrianglePlace* place = tPool.freePlace;
    if (place != nullptr) {
        tPool.freePlace = place->nextFree;
    } else {
        if (tPool.blocks == nullptr || tPool.usedInNewest == tPool.blocks->places) {
            const int32_t places =
                tPool.blocks == nullptr
                    ? kFirstBlock
                    : (tPool.blocks->places < kLargestBlock ? 2 * tPool.blocks->places : kLargestBlock);
            TriangleBlock* block = static_cast<TriangleBlock*>(
                std::malloc(sizeof(TriangleBlock) + static_cast<size_t>(places) * sizeof(TrianglePlace)));
            if (block == nullptr) std::abort();
            block->previous = tPool.blocks;
            block->places = places;
            tPool.blocks = block;
            tPool.usedInNewest = 0;
            tReleaseTriangles.armed = true;
        }
        place = &tPool.blocks->Places()[tPool.usedInNewest++];
    }
    ++tPool.live;
    return &place->triangle;
}

void GiveBack(HullTriangle* t) {
    TrianglePlace* place = reinterpret_cast<TrianglePlace*>(t);
    place->nextFree = tPool.freePlace;
    tPool.freePlace = place;
    if (--tPool.live == 0) ReleasePool();
}
}  // namespace

HullTriangle* CreateHullTriangle(int32_t a, int32_t b, int32_t c) {
    HullTriangle* t = TakePlace();
    t->vertex[0] = a;
    t->vertex[1] = b;
    t->vertex[2] = c;
    t->neighbour[0] = t->neighbour[1] = t->neighbour[2] = -1;
    t->id = WorkingTriangles.count;
    if (WorkingTriangles.count == WorkingTriangles.capacity) tReleaseTriangles.armed = true;
    WorkingTriangles.Push(t);
    t->vmax = -1;
    t->rise = 0.0;
    return t;
}

void DestroyHullTriangle(HullTriangle* t) {
    assert(t->id >= 0 && t->id < WorkingTriangles.count && WorkingTriangles.items[t->id] == t);
    WorkingTriangles.items[t->id] = nullptr;
    GiveBack(t);
}

HullTriangle* TriangleWithId(int32_t id) {
    if (id < 0 || id >= WorkingTriangles.count) return nullptr;
    return WorkingTriangles.items[id];
}

int32_t& NeighbourSlot(HullTriangle& t, int32_t a, int32_t b) {
    // The edges in turn, written out: a step calls this a few dozen times.
    const int32_t v0 = t.vertex[0], v1 = t.vertex[1], v2 = t.vertex[2];
    if ((v0 == a && v1 == b) || (v0 == b && v1 == a)) return t.neighbour[2];
    if ((v1 == a && v2 == b) || (v1 == b && v2 == a)) return t.neighbour[0];
    if ((v2 == a && v0 == b) || (v2 == b && v0 == a)) return t.neighbour[1];
    return gNoNeighbourSlot;
}

namespace {
// Sets x's entry for edge a-b, when x exists. A sound mesh always has it;
// the test keeps a broken wiring from reaching outside the table.
void SetNeighbour(int32_t xId, int32_t a, int32_t b, int32_t value) {
    if (HullTriangle* x = TriangleWithId(xId)) NeighbourSlot(*x, a, b) = value;
}
}  // namespace

void FixBackToBack(HullTriangle& s, HullTriangle& t) {
    for (int k = 0; k < 3; ++k) {
        const int32_t a = s.vertex[(k + 1) % 3];
        const int32_t b = s.vertex[(k + 2) % 3];
        SetNeighbour(NeighbourSlot(s, a, b), a, b, NeighbourSlot(t, a, b));
        SetNeighbour(NeighbourSlot(t, a, b), a, b, NeighbourSlot(s, a, b));
    }
}

void RemoveBackToBack(HullTriangle* s, HullTriangle* t) {
    FixBackToBack(*s, *t);
    DestroyHullTriangle(s);
    DestroyHullTriangle(t);
}

void Extrude(HullTriangle* t, int32_t apex) {
    const int32_t a = t->vertex[0];
    const int32_t b = t->vertex[1];
    const int32_t c = t->vertex[2];
    const int32_t n = WorkingTriangles.count;
    const int32_t outside[3] = {t->neighbour[0], t->neighbour[1], t->neighbour[2]};

    HullTriangle* ta = CreateHullTriangle(apex, b, c);
    ta->neighbour[0] = outside[0];
    ta->neighbour[1] = n + 1;
    ta->neighbour[2] = n + 2;
    SetNeighbour(outside[0], b, c, n);

    HullTriangle* tb = CreateHullTriangle(apex, c, a);
    tb->neighbour[0] = outside[1];
    tb->neighbour[1] = n + 2;
    tb->neighbour[2] = n;
    SetNeighbour(outside[1], c, a, n + 1);

    HullTriangle* tc = CreateHullTriangle(apex, a, b);
    tc->neighbour[0] = outside[2];
    tc->neighbour[1] = n;
    tc->neighbour[2] = n + 1;
    SetNeighbour(outside[2], a, b, n + 2);

    // A fan triangle on an edge whose outer triangle already reaches apex is
    // back to back with it: the pair goes, closing the fan around apex.
    for (int32_t id = n; id < n + 3; ++id) {
        HullTriangle* fresh = TriangleWithId(id);
        if (fresh == nullptr) continue;  // removed with an earlier pair of this extrusion
        HullTriangle* z = TriangleWithId(fresh->neighbour[0]);
        if (z == nullptr || z == fresh || z == t) continue;
        if (z->vertex[0] == apex || z->vertex[1] == apex || z->vertex[2] == apex) RemoveBackToBack(fresh, z);
    }
    DestroyHullTriangle(t);
}

HullTriangle* MostRising(double epsilon) {
    HullTriangle* best = nullptr;
    for (int32_t i = 0; i < WorkingTriangles.count; ++i) {
        HullTriangle* t = WorkingTriangles.items[i];
        if (t == nullptr) continue;
        if (best == nullptr || best->rise < t->rise) best = t;
    }
    if (best != nullptr && best->rise > epsilon) return best;
    return nullptr;
}

}  // namespace hullsmith

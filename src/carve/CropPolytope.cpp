#include "carve/CropPolytope.h"

#include <cmath>

namespace hullsmith {

namespace {

struct CropVertexInfo {
    uint8_t mSide;      // PlaneSide against the cutting plane
    uint8_t mNewIndex;  // index in the result; 255 for a vertex over the plane
};

struct CropEdgeInfo {
    int16_t mNewIndex;  // index of the (first) image in newEdges; -1 when dropped
};

// One kept face that meets the plane along a segment.
struct CapEdge {
    int16_t mCutEdge;      // the face's half-edge in the plane, from exit to entry
    uint8_t mEntryVertex;  // where the face's boundary comes back under
    uint8_t mExitVertex;   // where it leaves the under side
};

constexpr uint8_t kDroppedVertex = 255;

// A plane with a component that is not a number or infinite classifies
// nothing soundly and would become a face of the result.
bool IsFinite(const Plane& p) {
    return std::isfinite(p.normal.x) && std::isfinite(p.normal.y) && std::isfinite(p.normal.z) && std::isfinite(p.dist);
}

// Whatever fits the tables fits the polytope's index fields.
static_assert(CROP_MAX_VERTICES <= 256, "vertex numbers are 8-bit");
static_assert(CROP_MAX_PLANES <= 256, "face numbers are 8-bit");
static_assert(CROP_MAX_EDGES + CROP_MAX_CAP_EDGES <= 32767, "half-edge indices are signed 16-bit");

// One cut: the scratch tables and counters of a single CropPolytope call.
class Crop {
public:
    Crop(const Polytope& input, const Plane& plane, Polytope* storage, bool indicesSound)
        : mIn(input), mPlane(plane), mStorage(storage), mIndicesSound(indicesSound) {}

    void Report(CropReport& report) const {
        for (int f = 0; f < mNewPlaneCount; ++f) {
            report.newCorners[f] = mNewCorners[f];
            report.runStart[f] = mRunStart[f];
        }
        report.runStart[mNewPlaneCount] = static_cast<int16_t>(mNewEdgeCount + mCapCount);
        report.coplanarVertex = mCoplanarVertex;
    }

    Polytope* Run() {
        if (!InputFits() || !IsFinite(mPlane)) return nullptr;
        ClassifyVertices();
        if (!WalkFaces()) return nullptr;
        if (mCapCount > 0 && !AppendPlane(mPlane, mNewEdgeCount, NEW_CORNERS_ALL)) return nullptr;
        if (!ChainCapEdges()) return nullptr;
        return BuildResult();
    }

private:
    const Polytope& mIn;
    const Plane& mPlane;
    Polytope* mStorage;  // taken for the result when its arrays have room; may be null
    bool mIndicesSound;  // the input's vertex, face and twin numbers are known to be in range

    CropVertexInfo mVertexInfo[CROP_MAX_VERTICES];
    CropEdgeInfo mEdgeInfo[CROP_MAX_EDGES];
    PolyEdge mNewEdges[CROP_MAX_EDGES];
    Plane mNewPlanes[CROP_MAX_PLANES];
    CapEdge mCapEdges[CROP_MAX_CAP_EDGES];
    Vector3 mCrossingVertices[CROP_MAX_VERTICES];  // no more than the result's vertices
    int mCrossingCount = 0;
    int16_t mNewCorners[CROP_MAX_PLANES];  // per result face: what of it is new (CropReport)
    int16_t mRunStart[CROP_MAX_PLANES];    // per result face: its first half-edge

    int mNewVertexCount = 0;
    int mNewEdgeCount = 0;
    int mNewPlaneCount = 0;
    int mCapCount = 0;
    bool mCoplanarVertex = false;

    // The tables hold the input, and every index the walk follows stays
    // inside the input, so that a malformed polytope fails the cut instead
    // of sending the walk outside its tables.
    bool InputFits() const {
        const int vertexCount = mIn.mVertices.count;
        const int edgeCount = mIn.mEdges.count;
        if (vertexCount > CROP_MAX_VERTICES || edgeCount > CROP_MAX_EDGES) return false;
        if (mIndicesSound) return true;
        for (int i = 0; i < edgeCount; ++i) {
            const PolyEdge& e = mIn.mEdges.items[i];
            if (e.mVertex >= vertexCount || e.mFace >= mIn.mPlanes.count) return false;
            if (e.mTwin < 0 || e.mTwin >= edgeCount || e.mTwin == i) return false;
        }
        return true;
    }

    void ClassifyVertices() {
        for (int v = 0; v < mIn.mVertices.count; ++v) {
            CropVertexInfo& info = mVertexInfo[v];
            info.mSide = PlaneSideOf(mPlane, mIn.mVertices.items[v]);
            mCoplanarVertex = mCoplanarVertex || info.mSide == SIDE_COPLANAR;
            if (info.mSide == SIDE_OVER) {
                info.mNewIndex = kDroppedVertex;
            } else {
                info.mNewIndex = static_cast<uint8_t>(mNewVertexCount++);
            }
        }
    }

    int SideOf(int vertex) const { return mVertexInfo[vertex].mSide; }
    int NewIndex(int vertex) const { return mVertexInfo[vertex].mNewIndex; }
    int StartOf(int edge) const { return mIn.mEdges.items[edge].mVertex; }

    // Appends a half-edge of face f starting at v; its index goes to *emitted.
    bool Emit(int v, int f, int* emitted) {
        if (mNewEdgeCount >= CROP_MAX_EDGES) return false;
        mNewEdges[mNewEdgeCount] = {-1, static_cast<uint8_t>(v), static_cast<uint8_t>(f)};
        *emitted = mNewEdgeCount++;
        return true;
    }

    // Links the half-edge just emitted with the image of its input twin t.
    bool LinkWithTwin(int emitted, int t) {
        const int m = mEdgeInfo[t].mNewIndex;
        if (m < 0) return false;  // the twin was dropped: the input's twins do not match
        mNewEdges[emitted].mTwin = static_cast<int16_t>(m);
        mNewEdges[m].mTwin = static_cast<int16_t>(emitted);
        return true;
    }

    // The vertex where the edge of e0 (twin t) crosses the plane: the point
    // common to its two face planes and the cutting plane.
    bool MakeCrossingVertex(int e0, int t, int* x) {
        if (mNewVertexCount >= CROP_MAX_VERTICES) return false;
        const Plane* planes = mIn.mPlanes.items;
        const Vector3 crossing =
            PlaneIntersection3(planes[mIn.mEdges.items[e0].mFace], planes[mIn.mEdges.items[t].mFace], mPlane);
        // Planes that are dependent to within rounding (a cutting normal of
        // denormal size, say) meet nowhere: no vertex, so no cut.
        if (!std::isfinite(crossing.x) || !std::isfinite(crossing.y) || !std::isfinite(crossing.z)) return false;
        mCrossingVertices[mCrossingCount++] = crossing;
        *x = mNewVertexCount++;
        return true;
    }

    // Appends the plane of the next face of the result, whose half-edges
    // begin at firstEdge, with what of it is new (CropReport).
    bool AppendPlane(const Plane& plane, int firstEdge, int newCorners) {
        if (mNewPlaneCount >= CROP_MAX_PLANES) return false;
        mNewCorners[mNewPlaneCount] = static_cast<int16_t>(newCorners);
        mRunStart[mNewPlaneCount] = static_cast<int16_t>(firstEdge);
        mNewPlanes[mNewPlaneCount++] = plane;
        return true;
    }

    // A face with every corner under the plane is kept as it is: each
    // half-edge kept whole and linked with its twin's image when that came
    // first, as the general walk below would. 1 when the face was taken (e0
    // then starts the next run), 0 when a corner is not under, -1 when the
    // result would not fit or a twin was dropped.
    int TakeWholeFace(int k, int runStart, int* e0) {
        const PolyEdge* edges = mIn.mEdges.items;
        const int edgeCount = mIn.mEdges.count;
        int runEnd = runStart;
        int sides = 0;
        for (; runEnd < edgeCount && edges[runEnd].mFace == k; ++runEnd)
            sides |= SideOf(edges[runEnd].mVertex) ^ SIDE_UNDER;
        if (sides != 0) return 0;
        const int f = mNewPlaneCount;
        const int firstEdge = mNewEdgeCount;
        for (int e = runStart; e < runEnd; ++e) {
            const int t = edges[e].mTwin;
            int emitted = -1;
            mEdgeInfo[e].mNewIndex = static_cast<int16_t>(mNewEdgeCount);
            if (!Emit(NewIndex(edges[e].mVertex), f, &emitted)) return -1;
            if (t < e && !LinkWithTwin(emitted, t)) return -1;
        }
        if (!AppendPlane(mIn.mPlanes.items[k], firstEdge, NEW_CORNERS_NONE)) return -1;
        *e0 = runEnd;
        return 1;
    }

    // What is new of a kept face that the walk did not take over whole, its
    // half-edges from firstEdge on and its new edge cutEdge: without a vertex
    // in the plane, the four half-edges from two before the new edge (within
    // the run: the clipped edge's predecessor, the clipped edge, the new edge
    // and the edge coming back); else all of it.
    int NewCornersOfCutFace(int firstEdge, int cutEdge) const {
        if (mCoplanarVertex || cutEdge < 0) return NEW_CORNERS_ALL;
        const int length = mNewEdgeCount - firstEdge;
        const int first = cutEdge - 2;
        return first >= firstEdge ? first : first + length;
    }

    // The walk round one face that meets the plane: its run of input
    // half-edges and what the walk has found of it so far.
    struct FaceWalk {
        int k;                 // the input face
        int runStart;          // its first input half-edge
        int firstEdge;         // its first half-edge in the result
        int f;                 // its number in the result, if kept
        int sideMask = 0;      // the sides of the corners met so far
        int entryVertex = -1;  // where the boundary comes back under (result numbering)
        int exitVertex = -1;   // where it leaves the under side
        int cutEdge = -1;      // the result half-edge in the plane
    };

    // Every face of the input in order, each one's half-edges a run: faces
    // wholly under kept as they are, the others walked edge by edge.
    bool WalkFaces() {
        const PolyEdge* edges = mIn.mEdges.items;
        const int edgeCount = mIn.mEdges.count;
        int e0 = 0;
        for (int k = 0; k < mIn.mPlanes.count; ++k) {
            if (e0 >= edgeCount || edges[e0].mFace != k) return false;  // face k has no run here
            const int runStart = e0;
            const int firstEdge = mNewEdgeCount;
            const int whole = TakeWholeFace(k, runStart, &e0);
            if (whole < 0) return false;
            if (whole > 0) continue;
            FaceWalk w{k, runStart, firstEdge, mNewPlaneCount};
            if (!WalkCutFace(w, &e0) || !FinishCutFace(w)) return false;
        }
        return true;
    }

    // Each half-edge of the face from its first round to the first again;
    // *nextRun gets the first half-edge of the next face.
    bool WalkCutFace(FaceWalk& w, int* nextRun) {
        const PolyEdge* edges = mIn.mEdges.items;
        const int edgeCount = mIn.mEdges.count;
        int e0 = w.runStart;
        int e1 = e0 + 1;
        *nextRun = edgeCount;
        do {
            if (e1 >= edgeCount || edges[e1].mFace != w.k) {
                *nextRun = e1;
                e1 = w.runStart;
            }
            if (!WalkEdge(w, e0, e1)) return false;
            e0 = e1;
            e1 = e1 + 1;
        } while (e0 != w.runStart);
        return true;
    }

    // The input half-edge e0 (from its start to that of e1, the next of the
    // face), by the sides of its two ends.
    bool WalkEdge(FaceWalk& w, int e0, int e1) {
        const int sa = SideOf(StartOf(e0));
        const int sb = SideOf(StartOf(e1));
        w.sideMask |= sa;
        if (sa == SIDE_OVER && sb == SIDE_OVER) {
            mEdgeInfo[e0].mNewIndex = -1;
            return true;
        }
        if ((sa | sb) == SIDE_UNDER) return KeepEdge(w, e0);
        if (sa == SIDE_COPLANAR && sb == SIDE_COPLANAR) return EdgeInPlane(w, e0, e1);
        if (sa == SIDE_UNDER && sb == SIDE_OVER) return LeaveUnder(w, e0);
        if (sa == SIDE_COPLANAR && sb == SIDE_OVER) return LeaveAtVertex(w, e0);
        if (sa == SIDE_OVER && sb == SIDE_UNDER) return ComeBackUnder(w, e0);
        return ComeBackAtVertex(w, e0, e1);
    }

    // Under (or in the plane) at both ends: kept whole.
    bool KeepEdge(FaceWalk& w, int e0) {
        const int t = mIn.mEdges.items[e0].mTwin;
        int emitted = -1;
        mEdgeInfo[e0].mNewIndex = static_cast<int16_t>(mNewEdgeCount);
        if (!Emit(NewIndex(StartOf(e0)), w.f, &emitted)) return false;
        return t >= e0 || LinkWithTwin(emitted, t);
    }

    // In the plane: the face's cut edge when the face goes on under.
    bool EdgeInPlane(FaceWalk& w, int e0, int e1) {
        const PolyEdge* edges = mIn.mEdges.items;
        const int edgeCount = mIn.mEdges.count;
        const int after = (e1 + 1 < edgeCount && edges[e1 + 1].mFace == w.k) ? e1 + 1 : w.runStart;
        if (SideOf(StartOf(after)) != SIDE_UNDER) {
            mEdgeInfo[e0].mNewIndex = -1;
            return true;
        }
        int emitted = -1;
        mEdgeInfo[e0].mNewIndex = static_cast<int16_t>(mNewEdgeCount);
        if (!Emit(NewIndex(StartOf(e0)), w.f, &emitted)) return false;
        w.cutEdge = emitted;
        w.exitVertex = NewIndex(StartOf(e0));
        w.entryVertex = NewIndex(StartOf(e1));
        return true;
    }

    // Leaves the under side: the clipped image, then the cut edge from the
    // crossing (the twin's when the twin came first).
    bool LeaveUnder(FaceWalk& w, int e0) {
        const int t = mIn.mEdges.items[e0].mTwin;
        int emitted = -1;
        mEdgeInfo[e0].mNewIndex = static_cast<int16_t>(mNewEdgeCount);
        if (!Emit(NewIndex(StartOf(e0)), w.f, &emitted)) return false;
        int x = -1;
        if (t < e0) {
            if (!LinkWithTwin(emitted, t)) return false;
            x = mNewEdges[mEdgeInfo[t].mNewIndex].mVertex;
        } else if (!MakeCrossingVertex(e0, t, &x)) {
            return false;
        }
        if (!Emit(x, w.f, &emitted)) return false;
        w.cutEdge = emitted;
        w.exitVertex = x;
        return true;
    }

    // Leaves at its start, a vertex in the plane: the cut edge starts there
    // when the face has a corner under.
    bool LeaveAtVertex(FaceWalk& w, int e0) {
        const PolyEdge* edges = mIn.mEdges.items;
        const int edgeCount = mIn.mEdges.count;
        const int a = StartOf(e0);
        mEdgeInfo[e0].mNewIndex = -1;
        w.exitVertex = NewIndex(a);
        if ((w.sideMask & SIDE_UNDER) == 0) {
            const int face = edges[e0].mFace;
            for (int i = w.runStart; i < edgeCount && edges[i].mFace == face; ++i) {
                w.sideMask |= SideOf(StartOf(i));
                if (w.sideMask & SIDE_UNDER) break;
            }
        }
        if (w.sideMask & SIDE_UNDER) {
            int emitted = -1;
            if (!Emit(NewIndex(a), w.f, &emitted)) return false;
            w.cutEdge = emitted;
        }
        return true;
    }

    // Comes back under: from the crossing (the twin's when the twin came first).
    bool ComeBackUnder(FaceWalk& w, int e0) {
        if (w.entryVertex != -1) return false;
        const int t = mIn.mEdges.items[e0].mTwin;
        int x = -1;
        if (e0 < t) {
            if (!MakeCrossingVertex(e0, t, &x)) return false;
        } else {
            // The twin emitted its clipped image and then the cut edge starting at x.
            const int twinImage = mEdgeInfo[t].mNewIndex;
            if (twinImage < 0 || twinImage + 1 >= mNewEdgeCount) return false;
            x = mNewEdges[twinImage + 1].mVertex;
        }
        w.entryVertex = x;
        int emitted = -1;
        mEdgeInfo[e0].mNewIndex = static_cast<int16_t>(mNewEdgeCount);
        if (!Emit(x, w.f, &emitted)) return false;
        return t >= e0 || LinkWithTwin(emitted, t);
    }

    // Over, then in the plane: comes back at the end vertex.
    bool ComeBackAtVertex(FaceWalk& w, int e0, int e1) {
        mEdgeInfo[e0].mNewIndex = -1;
        w.entryVertex = NewIndex(StartOf(e1));
        return true;
    }

    // A face the walk kept: its plane, and its cut edge for the cap.
    bool FinishCutFace(const FaceWalk& w) {
        const bool kept = (w.sideMask & SIDE_UNDER) != 0;
        if (kept && !AppendPlane(mIn.mPlanes.items[w.k], w.firstEdge, NewCornersOfCutFace(w.firstEdge, w.cutEdge))) {
            return false;
        }
        if (w.exitVertex >= 0 && kept) {
            if (mCapCount >= CROP_MAX_CAP_EDGES) return false;
            // A kept face that leaves the under side also comes back to it.
            if (w.cutEdge < 0 || w.entryVertex < 0) return false;
            mCapEdges[mCapCount++] = {static_cast<int16_t>(w.cutEdge), static_cast<uint8_t>(w.entryVertex),
                                      static_cast<uint8_t>(w.exitVertex)};
        }
        return true;
    }

    // Orders the cap edges so that each one starts where the one before ends.
    bool ChainCapEdges() {
        for (int i = 0; i + 1 < mCapCount; ++i) {
            const int exit = mCapEdges[i].mExitVertex;
            if (exit == mCapEdges[i + 1].mEntryVertex) continue;
            int j = i + 2;
            while (j < mCapCount && mCapEdges[j].mEntryVertex != exit) ++j;
            if (j == mCapCount) return false;
            const CapEdge swapped = mCapEdges[i + 1];
            mCapEdges[i + 1] = mCapEdges[j];
            mCapEdges[j] = swapped;
        }
        return true;
    }

    // The result goes into the storage polytope when its arrays have room,
    // else into a new one with room to spare, so that the polytopes of a
    // carve, passed back as storage, seldom need new blocks.
    Polytope* MakeResult(int vertexCount, int edgeCount, int planeCount) {
        Polytope* result = mStorage;
        if (result == nullptr || result->mVertices.capacity < vertexCount || result->mEdges.capacity < edgeCount ||
            result->mPlanes.capacity < planeCount) {
            result = CreatePolytope(0, 0, 0);
            result->mVertices.Reserve(vertexCount + vertexCount / 2 + 8);
            result->mEdges.Reserve(edgeCount + edgeCount / 2 + 16);
            result->mPlanes.Reserve(planeCount + planeCount / 2 + 4);
        }
        result->mVertices.count = vertexCount;
        result->mEdges.count = edgeCount;
        result->mPlanes.count = planeCount;
        return result;
    }

    Polytope* BuildResult() {
        Polytope* result = MakeResult(mNewVertexCount, mNewEdgeCount + mCapCount, mNewPlaneCount);

        int v = 0;
        for (int i = 0; i < mIn.mVertices.count; ++i) {
            if (mVertexInfo[i].mSide != SIDE_OVER) result->mVertices.items[v++] = mIn.mVertices.items[i];
        }
        for (int i = 0; i < mCrossingCount; ++i) result->mVertices.items[v++] = mCrossingVertices[i];

        for (int i = 0; i < mCapCount; ++i) {
            const CapEdge& cap = mCapEdges[i];
            const int index = mNewEdgeCount + i;
            result->mEdges.items[index] = {cap.mCutEdge, cap.mEntryVertex, static_cast<uint8_t>(mNewPlaneCount - 1)};
            mNewEdges[cap.mCutEdge].mTwin = static_cast<int16_t>(index);
        }
        for (int i = 0; i < mNewEdgeCount; ++i) result->mEdges.items[i] = mNewEdges[i];
        for (int i = 0; i < mNewPlaneCount; ++i) result->mPlanes.items[i] = mNewPlanes[i];
        return result;
    }
};

}  // namespace

Polytope* CropPolytope(const Polytope& polytope, const Plane& plane, CropReport* report, Polytope* storage,
                       bool indicesSound) {
    Crop crop(polytope, plane, storage, indicesSound);
    Polytope* result = crop.Run();
    if (result != nullptr && report != nullptr) crop.Report(*report);
    return result;
}

}  // namespace hullsmith

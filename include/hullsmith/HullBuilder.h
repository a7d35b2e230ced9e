// HullSmith: convex hulls of point clouds, in double precision.
//
// Fill a HullRequest, call HullBuilder::BuildHull and read the HullOutput:
//
//     hullsmith::HullRequest request;
//     request.mFlags = hullsmith::HULL_TRIANGLES;
//     request.mPointCount = count;
//     request.mPoints = xyz;              // count points of three doubles
//     request.mPointStride = 24;          // bytes from one point to the next
//     request.mMergeEpsilon = 0.001;      // fraction of each axis's extent
//     request.mMaxVertices = 256;         // 0 for no limit
//     hullsmith::HullOutput output;
//     if (hullsmith::HullBuilder().BuildHull(request, output) == hullsmith::HULL_OK) {
//         // output.mVertexCount vertices in output.mVertexData (x, y, z each),
//         // output.mFaceCount triangles in output.mIndexData, wound
//         // counter-clockwise seen from outside.
//         free(output.mVertexData);
//         free(output.mIndexData);
//     }
//
// The clean-up merges points closer than the merge epsilon on every axis and
// replaces a cloud without volume by the eight corners of a box around it.
// Without volume means: fewer than three points, or a bounding box narrower
// than 1e-6 on any axis, in the caller's units. That includes clouds that are
// merely small: a sphere of radius 1e-7 gets a box of +-0.01 around its
// centre. Scale such clouds up before the call. A flat or linear cloud gets a
// box that reaches one full extent to each side of its centre (twice the
// bounding box) and 0.05 times its shortest usable extent across the flat
// axes. With HULL_SKIN_WIDTH a
// positive skin width inflates the hull by that distance; a negative one
// shrinks the cloud towards its centre before the hull is built.
//
// Merging: a point within the merge epsilon of an earlier kept point on
// every axis merges into it; of the two the one farther from the centre is
// kept, but a kept point moves to a newcomer only while every point merged
// into it stays within the epsilon of the newcomer. So after the merge every
// input point lies within the merge epsilon (times the axis's extent) of a
// kept point on every axis: a dense curve's points never lose their kept
// point.
//
// BuildHull, CleanPoints and CompactVertices may be called from any number of
// threads at once, with one builder each or all with the same one: a call
// keeps its working state on its own thread, holds no lock, and gives the
// same bytes as it would alone. See "Threads" below for the helper threads
// a call on a large cloud may use.
#pragma once

#include <cstdint>

#include "hullsmith/Vector3.h"

namespace hullsmith {

enum HullResultCode {
    HULL_OK = 0,
    HULL_FAIL = 1,
};

// Option bits of HullRequest::mFlags; other bits are ignored.
enum HullFlag : uint32_t {
    HULL_TRIANGLES = 1,      // a triangle list; when clear, a polygon list
    HULL_REVERSE_ORDER = 2,  // every face with the opposite winding
    HULL_SKIN_WIDTH = 4,     // apply mSkinWidth; when clear the skin width is 0
};

struct HullRequest {
    uint32_t mFlags = HULL_TRIANGLES;
    uint32_t mPointCount = 0;
    const double* mPoints = nullptr;        // x, y, z of the first point
    uint32_t mPointStride = 24;             // bytes from one point to the next
    double mMergeEpsilon = double(0.001f);  // per axis, in units of the axis's extent
    double mSkinWidth = 0.0;                // caller's units; read only with HULL_SKIN_WIDTH
    int32_t mMaxVertices = 0;               // vertex limit, 0 for none
};

// On HULL_OK the caller owns mVertexData and mIndexData and frees each with free().
struct HullOutput {
    bool mPolygons = false;  // false: triangle list; true: polygon list
    uint32_t mVertexCount = 0;
    double* mVertexData = nullptr;  // mVertexCount * 3 doubles
    uint32_t mFaceCount = 0;
    uint32_t mIndexCount = 0;
    // Triangle list: mFaceCount triples. Polygon list: per face its vertex
    // count (always 3) followed by that many vertex numbers.
    uint32_t* mIndexData = nullptr;
};

// ---- Threads --------------------------------------------------------------
//
// On a cloud of 32,768 points or more a call splits a few steps of the
// clean-up and of the point search into up to four jobs (each of at least
// 16,384 points). By default the jobs beyond the first run on helper threads
// that the library starts once, at the first such step, and keeps for the
// next ones (up to three, and no more than the process may run: a process
// pinned to one core gets none); the call runs job 0 and any job no helper
// has taken, and waits for the rest. The output is the same bytes however the
// work is split, on however many threads.

// One job of a split step: job(context, index) for index 0 ... count - 1.
typedef void (*HullJob)(void* context, int index);

// The caller's own job system (a batch's worker pool, a host's task queue).
// mRun(mUser, count, job, context) must run job(context, index) once for
// every index in 0 ... count - 1, in any order, on any threads (the calling
// one included), and return when all of them have returned. The library
// splits a step into no more than mWorkers jobs.
struct HullJobRunner {
    void (*mRun)(void* user, int count, HullJob job, void* context) = nullptr;
    void* mUser = nullptr;
    int mWorkers = 1;  // how many jobs it can run at once
};

struct HullVertexSources;  // below, in its own section

class HullBuilder {
public:
    // The most helper threads a call of this builder may use besides the
    // calling thread: 0 keeps all the work on the calling thread (for a batch
    // that already runs one hull per core, or a host that allows no other
    // thread); negative (the default) as many as described above.
    void SetHelperThreads(int most) { mHelperThreads = most; }
    int HelperThreads() const { return mHelperThreads; }

    // Hands the split steps to the caller's runner instead of the library's
    // helper threads (a runner with a null mRun: back to those). Change a
    // builder's settings only while none of its calls is running.
    void SetJobRunner(const HullJobRunner& runner) { mJobRunner = runner; }
    const HullJobRunner& JobRunner() const { return mJobRunner; }

    // Builds the hull. On HULL_FAIL the output is left exactly as it was.
    // Fails for no points, a null point array, a non-finite coordinate or skin
    // width, and for clouds that give no hull (three points with volume, say).
    HullResultCode BuildHull(const HullRequest& request, HullOutput& output);

    // Bounds, normalises per axis and merges the points into out, which has
    // room for max(count, 8) points. False only for count 0. When scale is
    // given, kept points times scale (per axis) are in the caller's units.
    bool CleanPoints(uint32_t count, const double* points, uint32_t stride, uint32_t& keptCount, Vector3* out,
                     double mergeEpsilon, Vector3* scale);

    // Keeps the vertices the index list uses, numbered in order of first use;
    // rewrites the index list in place. out has room for count vertices; it
    // may be vertices itself, which is then compacted in place.
    void CompactVertices(const Vector3* vertices, uint32_t count, Vector3* out, uint32_t& newCount, uint32_t* indices,
                         uint32_t indexCount);

    // As BuildHull, and on HULL_OK also says where each hull vertex came
    // from (see HullVertexSources below).
    HullResultCode BuildHull(const HullRequest& request, HullOutput& output, HullVertexSources& sources);

private:
    int mHelperThreads = -1;
    HullJobRunner mJobRunner;
};

// ---------------------------------------------------------------------------
// Vertex sources: which input point each hull vertex stands for.
//
// The hull's coordinates are the input's normalised per axis and scaled back,
// so they may differ from the input's in the last bit; matching by
// coordinates fails. BuildHull with a HullVertexSources fills, on HULL_OK,
// mInputIndices with output.mVertexCount entries (the caller frees the block
// with free()): for each hull vertex the lowest index of an input point whose
// cleaned coordinates are the vertex's (after the merge, the point that won
// its group), or -1 where the vertex is no input point's: the corners of the
// box that stands in for a cloud without volume, and the vertices of a hull
// inflated by a positive skin width. On HULL_FAIL the record is untouched.
// The output itself is byte for byte that of BuildHull without sources.
struct HullVertexSources {
    int32_t* mInputIndices = nullptr;
};

// ---- Diagnostics -------------------------------------------------------
// The library's only message is the line "Cant normalize ZERO vector\n",
// written when a zero vector is normalised (a degenerate input, from about
// 1e77 on, say). By default it goes to standard output. A caller that writes
// its own results there routes it elsewhere: the sink gets each line, newline
// included, with the context given here. A null sink restores the default.
// Set the sink while no hull is being built. It is called on the thread that
// meets the zero vector (a building thread or one of its helpers), so with
// hulls built on several threads at once it must take calls concurrently.
using DiagnosticSink = void (*)(void* context, const char* line);
void SetDiagnosticSink(DiagnosticSink sink, void* context);

// ---- The exact convex hull ---------------------------------------------
// BuildExactHull gives the true convex hull of the points as given (nothing
// merged, rounded or limited), decided by exact orientation tests:
//
//     hullsmith::ExactHullRequest request;
//     request.mFlags = hullsmith::EXACT_HULL_MERGED_FACES;  // or 0: triangles
//     request.mPointCount = count;
//     request.mPoints = xyz;
//     hullsmith::ExactHullOutput output;
//     if (hullsmith::BuildExactHull(request, output) == hullsmith::EXACT_HULL_POLYTOPE) { ... }
//     hullsmith::FreeExactHull(output);
//
// Its vertices are exactly the input points that are extreme (a point on a
// face or an edge is no vertex; of identical points the lowest index stands
// for them), every input point is inside or on it, and it is closed,
// outward and convex, each by exact tests. BuildExactHull keeps no state:
// any number of calls may run at once, on any threads.
enum ExactHullResult {
    EXACT_HULL_POLYTOPE = 0,  // a closed hull with volume
    EXACT_HULL_POLYGON = 1,   // a flat cloud: one face, its convex polygon (see below)
    EXACT_HULL_SEGMENT = 2,   // all points on a line: its two end points, no faces
    EXACT_HULL_POINT = 3,     // all points identical: one vertex, no faces
    EXACT_HULL_FAIL = 4,      // no points, a null array, a stride under 24, a non-finite coordinate,
                              // more than 2^31 - 1 points or no memory for the result
};

// Option bits of ExactHullRequest::mFlags; other bits are ignored.
enum ExactHullFlag : uint32_t {
    // Faces are the facets, every maximal set of coplanar triangles merged
    // into one convex polygon (no three corners on a line), each with its
    // plane; when clear, the facets' triangles.
    EXACT_HULL_MERGED_FACES = 1,
    EXACT_HULL_REVERSE_ORDER = 2,  // every face with the opposite winding
};

struct ExactHullRequest {
    uint32_t mFlags = 0;
    uint32_t mPointCount = 0;
    const double* mPoints = nullptr;  // x, y, z of the first point
    uint32_t mPointStride = 24;       // bytes from one point to the next
};

// Faces are wound counter-clockwise seen from outside (clockwise with
// EXACT_HULL_REVERSE_ORDER), each from its lowest vertex number; merged
// faces come in the order of their first two vertex numbers, triangles
// facet by facet, fanned out from the facet's first vertex. Vertex numbers
// count the vertices in input order. A flat cloud's polygon is one face,
// wound counter-clockwise seen from the side its plane's normal points to:
// the side of positive z, or when the plane holds the z direction, of
// positive y, or when it holds both, of positive x.
//
// On any result but EXACT_HULL_FAIL the caller owns the arrays (each may be
// null when empty) and frees them with FreeExactHull; on EXACT_HULL_FAIL the
// output is left as it was.
struct ExactHullOutput {
    uint32_t mVertexCount = 0;
    double* mVertexData = nullptr;     // mVertexCount * 3 doubles, the input's bit for bit
    uint32_t* mVertexIndex = nullptr;  // each vertex's input index, ascending
    uint32_t mFaceCount = 0;
    uint32_t mIndexCount = 0;
    // Triangles: mFaceCount triples of vertex numbers. Merged faces: per
    // face its vertex count followed by that many vertex numbers.
    uint32_t* mIndexData = nullptr;
    // Merged faces only: per face nx, ny, nz, d, with n of unit length
    // pointing outside and n . x + d = 0 on the face (rounded, while every
    // decision above is exact); the reverse order leaves the planes alone.
    double* mPlaneData = nullptr;
};

ExactHullResult BuildExactHull(const ExactHullRequest& request, ExactHullOutput& output);

// Frees the output's arrays and clears it.
void FreeExactHull(ExactHullOutput& output);

}  // namespace hullsmith

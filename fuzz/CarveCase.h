// Crops and carves decoded from fuzz bytes: a valid box is cut plane by plane
// (planes through its vertices, copies of its faces, raw and hostile planes),
// every cut result that the carve would adopt is checked for structural
// soundness, the carve's shortcut checks are held against the general ones
// on every cut, and finally the whole carve runs on the collected planes.
// Shared by the fuzzer and by the tests that replay its findings.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/FuzzReader.h"
#include "carve/CarveHull.h"
#include "carve/CropPolytope.h"
#include "carve/Polytope.h"
#include "base/Vector3.h"
#include "tests/support/PolytopeChecks.h"

namespace hullsmith {
namespace fuzzing {

namespace carve_detail {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The carve sets its tolerance to 0.001f of its box; the crop must also
// survive tolerances far from that, down to none at all.
constexpr double kRelativeTolerances[] = {0.0010000000474974513, 1e-6, 1e-9, 0.0, 1e-2, 1e-12, 0.1, 1e-15};
constexpr double kUnits[] = {1.0, 1e-6, 1e6, 1e100, 1e-100, 0.125, 3.0, 1e-3};
constexpr double kExtents[] = {1.0, 2.0, 0.5, 1e-3, 1e3, 1e-6, 1e6, 10.0};
constexpr double kTolerancesOff[] = {0.0, 1.0, -1.0, 0.5, -0.5, 2.0, -2.0, 1.0000001, -1.0000001, 0.9999999};
constexpr double kHostile[] = {0.0, -0.0, 1.0, -1.0, kNaN, kInf, -kInf, 1e300, -1e300, 1e-300, 4.9e-324, 0.5};
constexpr double kSkinWidths[] = {0.001, 0.1, 1.0, 1e-9, 1e6, 0.25, 1e-300, 10.0};

// A byte copy of the polytope's arrays, to see that a crop left its input alone.
inline std::vector<unsigned char> Snapshot(const Polytope& p) {
    std::vector<unsigned char> bytes;
    auto add = [&bytes](const void* data, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), b, b + n);
    };
    add(&p.mVertices.count, sizeof(int32_t));
    add(&p.mEdges.count, sizeof(int32_t));
    add(&p.mPlanes.count, sizeof(int32_t));
    if (p.mVertices.count > 0) add(p.mVertices.items, sizeof(Vector3) * p.mVertices.count);
    if (p.mEdges.count > 0) add(p.mEdges.items, sizeof(PolyEdge) * p.mEdges.count);
    if (p.mPlanes.count > 0) add(p.mPlanes.items, sizeof(Plane) * p.mPlanes.count);
    return bytes;
}

inline double Grid(FuzzReader& in) { return static_cast<double>(static_cast<int>(in.Byte() % 17) - 8); }

inline Vector3 Centroid(const Polytope& p) {
    Vector3 c = {0, 0, 0};
    for (int v = 0; v < p.mVertices.count; ++v) c = c + p.mVertices.items[v];
    return p.mVertices.count > 0 ? c * (1.0 / p.mVertices.count) : c;
}

// The next cutting plane, in one of four shapes.
inline Plane NextPlane(FuzzReader& in, const Polytope& current, double tolerance) {
    const uint8_t kind = in.Byte();
    Plane s = {{0, 0, 0}, 0};
    switch (kind & 3) {
        case 0: {  // through a point between a vertex and the centroid, nudged by tolerances
            s.normal = {Grid(in), Grid(in), Grid(in)};
            if ((kind & 4) == 0 && Length(s.normal) > 0) s.normal = Normalize(s.normal);
            const Vector3 c = Centroid(current);
            const uint8_t which = in.Byte();
            const double t = in.Byte() / 255.0;
            Vector3 anchor = c;
            if (current.mVertices.count > 0) {
                const Vector3 v = current.mVertices.items[which % current.mVertices.count];
                anchor = v + (c - v) * t;
            }
            s.dist = -Dot(s.normal, anchor) + in.Pick(kTolerancesOff) * tolerance;
            break;
        }
        case 1:  // raw
            s.normal = {in.Double(), in.Double(), in.Double()};
            s.dist = in.Double();
            break;
        case 2:  // hostile values
            s.normal = {in.Pick(kHostile), in.Pick(kHostile), in.Pick(kHostile)};
            s.dist = in.Pick(kHostile);
            break;
        default: {  // one of the polytope's faces, flipped or shifted by tolerances
            if (current.mPlanes.count > 0) s = current.mPlanes.items[in.Byte() % current.mPlanes.count];
            if (kind & 4) s = {-s.normal, -s.dist};
            s.dist += in.Pick(kTolerancesOff) * tolerance;
            break;
        }
    }
    return s;
}

// The carve's shortcuts on a cut of a polytope that passed the checks: the
// run-wise checks, and those left to what the crop reports new, answer as
// the general ones do, and without a vertex in the plane the twins match.
inline std::string CheckReportedShortcuts(const Polytope& next, const CropReport& report) {
    const int faces = CheckPolytope(next);
    const int twins = CheckPolytopeTwins(next);
    if (CheckPolytopeRunFaces(next, report.runStart, nullptr) != faces) return "run-wise face check differs";
    if (CheckPolytopeRunTwins(next, report.runStart, nullptr) != twins) return "run-wise twin check differs";
    if (CheckPolytopeRunFaces(next, report.runStart, report.newCorners) != faces)
        return "face check of what is new differs";
    if (CheckPolytopeRunTwins(next, report.runStart, report.newCorners) != twins)
        return "twin check of what is new differs";
    if (!report.coplanarVertex && twins != 1) return "cut without a vertex in the plane broke the twins";
    // A result with sound twins has its numbers in range, as the carve
    // vouches to the next crop.
    for (int i = 0; i < next.mEdges.count && twins == 1; ++i) {
        const PolyEdge& e = next.mEdges.items[i];
        if (e.mVertex >= next.mVertices.count || e.mFace >= next.mPlanes.count || e.mTwin < 0 ||
            e.mTwin >= next.mEdges.count || e.mTwin == i)
            return "result with sound twins has a number out of range";
    }
    return "";
}

}  // namespace carve_detail

constexpr int kMaxFuzzCuts = 96;

// Empty when every crop and the carve behaved soundly, else what went wrong.
// With a trace, every cut's plane and outcome is appended to it.
inline std::string CheckCarveCase(const uint8_t* data, size_t size, std::string* trace = nullptr) {
    using namespace carve_detail;
    using namespace testing_support;
    FuzzReader in(data, size);
    const double relativeTolerance = in.Pick(kRelativeTolerances);
    const double unit = in.Pick(kUnits);
    const Vector3 lo = {Grid(in) * unit, Grid(in) * unit, Grid(in) * unit};
    const Vector3 hi = {lo.x + in.Pick(kExtents) * unit, lo.y + in.Pick(kExtents) * unit,
                        lo.z + in.Pick(kExtents) * unit};
    const double tolerance = relativeTolerance * Length(hi - lo);
    const double savedTolerance = gPlaneTestEpsilon;
    gPlaneTestEpsilon = tolerance;

    Polytope* current = MakeBoxPolytope(lo, hi);
    std::string problem = CheckPolytopeStructure(*current);
    if (!problem.empty()) problem = "box: " + problem;
    std::vector<Plane> planes;
    const int cuts = in.Byte() % (kMaxFuzzCuts + 1);
    for (int k = 0; k < cuts && problem.empty() && in.Remaining() > 0; ++k) {
        const Plane s = NextPlane(in, *current, tolerance);
        planes.push_back(s);
        const std::vector<unsigned char> before = Snapshot(*current);
        const bool currentPassed = CheckPolytope(*current) == 1 && CheckPolytopeTwins(*current) == 1;
        CropReport report;
        Polytope* next = CropPolytope(*current, s, &report);
        if (trace != nullptr) {
            char line[256];
            std::snprintf(line, sizeof line, "cut %d: (%.17g, %.17g, %.17g; %.17g) -> %s, %d vertices\n", k,
                          s.normal.x, s.normal.y, s.normal.z, s.dist, next ? "polytope" : "none",
                          next ? next->mVertices.count : 0);
            *trace += line;
        }
        if (Snapshot(*current) != before) problem = "crop changed its input";
        if (problem.empty() && next != nullptr && currentPassed) {
            problem = CheckReportedShortcuts(*next, report);
            if (!problem.empty()) problem = "cut " + std::to_string(k) + ": " + problem;
        }
        if (problem.empty() && next != nullptr && CheckPolytope(*next) == 1 && CheckPolytopeTwins(*next) == 1) {
            problem = CheckPolytopeStructure(*next);
            if (!problem.empty()) problem = "cut " + std::to_string(k) + ": " + problem;
        }
        const int chosen = ChooseCutPlane(planes.data(), static_cast<int>(planes.size()), *current, kMinimumCutScore);
        if (chosen < -1 || chosen >= static_cast<int>(planes.size())) problem = "chosen plane out of range";
        // Adopt the cut as the carve would, but keep a polytope with faces to cut on.
        if (problem.empty() && next != nullptr && CheckPolytope(*next) == 1 && CheckPolytopeTwins(*next) == 1 &&
            next->mEdges.count > 0) {
            DestroyPolytope(current);
            current = next;
        } else {
            DestroyPolytope(next);
        }
    }

    // The whole carve over the polytope's corners with the unit planes met so far.
    if (problem.empty()) {
        std::vector<Plane> unitPlanes;
        for (const Plane& s : planes) {
            const double length = Length(s.normal);
            if (!(length > 0) || !std::isfinite(length) || !std::isfinite(s.dist)) continue;
            unitPlanes.push_back({s.normal * (1.0 / length), s.dist / length});
        }
        const double skin = in.Pick(kSkinWidths) * unit;
        const int planeLimit = in.Byte() % 40;
        Vector3* vertices = nullptr;
        int vertexCount = -1;
        int* faceList = nullptr;
        int faceListLength = -1;
        const int carved = CarveHull(current->mVertices.items, current->mVertices.count, unitPlanes.data(),
                                     static_cast<int>(unitPlanes.size()), planeLimit, vertices, vertexCount, faceList,
                                     faceListLength, skin);
        if (carved == 1) {
            std::vector<std::vector<int>> faces = FaceListFaces(faceList, faceListLength, problem);
            if (problem.empty()) problem = CheckClosedFaces(faces, vertexCount);
            for (int v = 0; v < vertexCount && problem.empty(); ++v) {
                if (!std::isfinite(vertices[v].x) || !std::isfinite(vertices[v].y) || !std::isfinite(vertices[v].z))
                    problem = "carve: non-finite vertex";
            }
            if (!problem.empty()) problem = "carve: " + problem;
            std::free(vertices);
            std::free(faceList);
        } else if (carved != 0) {
            problem = "carve result neither 0 nor 1";
        } else if (current->mVertices.count >= 4) {
            // Refusing is right only where the grown box, or its diagonal and
            // tolerance (lengths overflow from about 1e154), leave the double range.
            double reach = 0.0;
            for (int v = 0; v < current->mVertices.count; ++v) {
                const Vector3& p = current->mVertices.items[v];
                reach = std::fmax(reach, std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z))));
            }
            if (!(reach > 1e150 || skin > 1e150)) problem = "carve refused four or more points";
        }
    }
    DestroyPolytope(current);
    gPlaneTestEpsilon = savedTolerance;
    return problem;
}

}  // namespace fuzzing
}  // namespace hullsmith

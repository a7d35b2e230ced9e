// One exact-hull fuzz case: the BuildHull case's points (the same hostile
// values, strides and grids), hulled exactly and checked by exact tests.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "exact/ExactHull.h"
#include "exact/Predicates.h"
#include "fuzz/BuildHullCase.h"
#include "hullsmith/HullBuilder.h"
#include "tests/exact/HullChecks.h"
#include "tests/exact/ReferenceHull.h"

namespace hullsmith {
namespace fuzzing {

// Point-face pairs checked in full; larger hulls check a sample of the points.
constexpr size_t kFullCheckPairs = 200000;
// Distinct points up to which the brute-force reference must agree bit for bit.
constexpr size_t kReferencePoints = 14;

// Returns an empty string when the case passes, else the first problem found. The request's
// failure contract comes first, then the public output is compared with the internal hull h, and
// from there on the checks use only h and the packed points, first by shape and then, for small
// clouds, against the reference.
inline std::string CheckExactHullCase(const BuildHullCase& c) {
    const HullRequest& r = c.request;
    ExactHullRequest request;
    request.mFlags = r.mFlags;
    request.mPointCount = r.mPointCount;
    request.mPoints = r.mPoints;
    request.mPointStride = r.mPointStride;
    ExactHullOutput out;
    out.mVertexCount = 12345;  // a failure must leave it so
    const ExactHullResult result = BuildExactHull(request, out);
    // A stride under 24 cannot hold three 8-byte doubles. The tests short-circuit, so the values
    // are looked at only once pointer, count and stride have passed.
    const bool mustFail = r.mPoints == nullptr || r.mPointCount == 0 || r.mPointStride < 24 || detail::AnyNonFinite(c);
    // Entered when failure was due or was reported, so that a disagreement between the two is
    // caught in either direction.
    if (mustFail || result == EXACT_HULL_FAIL) {
        if (!mustFail) return "BuildExactHull failed on a valid cloud";
        if (result != EXACT_HULL_FAIL) return "BuildExactHull accepted an invalid request";
        if (out.mVertexCount != 12345 || out.mVertexData != nullptr) return "a failure touched the output";
        return "";
    }
    // The points as a plain array, and the internal hull of them.
    std::vector<double> xyz(3 * static_cast<size_t>(r.mPointCount));
    const unsigned char* base = reinterpret_cast<const unsigned char*>(r.mPoints);
    // The stride need not be a multiple of 8, so the doubles may be unaligned and are copied as
    // bytes. With a stride of 28, point 2 is read from byte 56 into xyz[6] to xyz[8].
    for (size_t i = 0; i < r.mPointCount; ++i) std::memcpy(&xyz[3 * i], base + i * r.mPointStride, 24);
    exact::ExactHull h;
    exact::ComputeExactHull(xyz.data(), r.mPointCount, 24, h);
    std::string problem;
    // The counts are compared first, which keeps std::equal from reading past the end of
    // mVertexIndex. Equality is by position, so a different order counts as a difference.
    if (out.mVertexCount != h.vertices.size() || !std::equal(h.vertices.begin(), h.vertices.end(), out.mVertexIndex))
        problem = "public and internal vertices differ";
    // A comparison of bytes, so even 0.0 in place of -0.0 is reported.
    for (uint32_t v = 0; v < out.mVertexCount && problem.empty(); ++v)
        if (std::memcmp(out.mVertexData + 3 * v, base + static_cast<size_t>(out.mVertexIndex[v]) * r.mPointStride, 24))
            problem = "vertex data is not the input's";
    // Released before the early return, so that both paths free it, and only after the last read
    // of its arrays.
    FreeExactHull(out);
    if (!problem.empty()) return problem;

    const auto P = [&](uint32_t i) { return xyz.data() + 3 * static_cast<size_t>(i); };
    const uint32_t n = r.mPointCount;
    switch (h.shape) {
        case exact::HullShape::kPolytope: {
            const size_t pairs = static_cast<size_t>(n) * h.FaceCount();
            // The added 1 keeps the sample within the limit: 10000 points and 100 faces make
            // 1000000 pairs, so the step is 6 and about 166700 pairs remain.
            const uint32_t step = pairs <= kFullCheckPairs ? 1u : static_cast<uint32_t>(pairs / kFullCheckPairs + 1);
            problem = exact_test::CheckPolytope(xyz, h, step);
            // A sample can miss an outlying point, so a step above 1 calls for this further test
            // of the cloud.
            if (problem.empty() && step > 1 && !exact_test::EveryPointInsideOrOnHull(xyz, h))
                problem = "a point outside the hull";
            break;
        }
        case exact::HullShape::kPolygon: {
            const auto faces = exact_test::FacesOf(h);
            // Must precede the loop, which reads the first three corners.
            if (faces.size() != 1 || faces[0].size() < 3) return "flat cloud without its one polygon";
            const auto& f = faces[0];
            for (uint32_t q = 0; q < n && problem.empty(); ++q)
                if (exact::Orient3d(P(f[0]), P(f[1]), P(f[2]), P(q)) != 0)
                    problem = "flat cloud off its polygon's plane";
            if (problem.empty() && !exact_test::EveryPointInsideOrOnHull(xyz, h))
                problem = "a point outside the polygon";
            break;
        }
        case exact::HullShape::kSegment:
            for (uint32_t q = 0; q < n && problem.empty(); ++q)
                if (!exact::Collinear3d(P(h.vertices[0]), P(h.vertices[1]), P(q)) ||
                    !exact_test::Between(P(h.vertices[0]), P(h.vertices[1]), P(q)))
                    problem = "point off the segment";
            break;
        default:
            // Points whose bytes differ may still be equal as numbers, as 0.0 and -0.0 are, so the
            // coordinates decide.
            for (uint32_t q = 0; q < n && problem.empty(); ++q)
                if (std::memcmp(P(q), P(0), 24) && !(P(q)[0] == P(0)[0] && P(q)[1] == P(0)[1] && P(q)[2] == P(0)[2]))
                    problem = "a point differs from the single point";
            break;
    }
    if (!problem.empty()) return problem;
    // Small clouds: the brute-force hull, bit for bit.
    if (n <= kReferencePoints) {
        const auto want = exact_test::ReferenceHull(xyz);
        if (want.shape != h.shape || want.vertices != h.vertices || want.faces != exact_test::FacesOf(h) ||
            want.triangles != h.triangles)
            return "differs from the brute-force hull";
    }
    return "";
}

}  // namespace fuzzing
}  // namespace hullsmith

// One BuildHull request decoded from fuzz bytes, and the checks that every
// outcome of it must pass. Shared by the fuzzer and by the tests that replay
// its findings.
//
// Layout of the bytes (every read past the end yields 0):
//   flags, limit mode, skin mode, epsilon mode, stride, point mode, extras,
//   count (2 bytes), then the values the modes ask for, then the points.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/FuzzReader.h"
#include "hullsmith/HullBuilder.h"
#include "base/Threads.h"
#include "base/FastPaths.h"
#include "grow/HullTriangle.h"
#include "base/Vector3.h"
#include "tests/support/OutputChecks.h"

namespace hullsmith {
namespace fuzzing {

// Keeps one case within a fraction of a second even under the sanitizers;
// the clean-up alone is quadratic in the point count.
constexpr uint32_t kMaxFuzzPoints = 1024;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDenormal = std::numeric_limits<double>::denorm_min();

// Coordinates that break naive geometry: not-a-number, infinities, overflow
// and underflow, signed zero, values on the float limits, exact ties.
constexpr double kHostileValues[] = {
    0.0,      -0.0,      1.0,       -1.0,     0.5,       2.0,     1e-3,   -1e-3,
    kNaN,     kInf,      -kInf,     DBL_MAX,  -DBL_MAX,  DBL_MIN, -DBL_MIN, kDenormal,
    -kDenormal, 1e300,   -1e300,    1e-300,   1e150,     -1e150,  3.4028234663852886e+38, -3.4028234663852886e+38,
    9.999999974752427e-07, 1e-7,    1e15,     -1e15,     9007199254740993.0, 0.1,     3.0,    -3.0,
};

constexpr double kSkinWidths[] = {
    0.0,   -0.0,  0.001,  -0.001, 0.1,   -0.1,  1.0,   -1.0,  100.0, -100.0, 1e-9,
    -1e-9, 1e30,  -1e30,  1e300,  -1e300, kNaN, kInf,  -kInf, kDenormal, 3.4028234663852886e+38, 1e-300,
};

constexpr double kMergeEpsilons[] = {
    0.0010000000474974513, 0.0, -1.0, 0.01, 0.1, 0.5, 1.0, 2.0, 1e-300, kDenormal, kNaN, kInf, -kInf, 1e-9, 0.3, 1e300,
};

// Grid spacing and offset of the snapped clouds: from unit steps to steps
// far below the offset's rounding, so that whole rows collapse.
constexpr double kGridUnits[] = {1.0, 0.5, 1e-3, 1e-7, 1e6, 1e150, 1e-300, kDenormal};
constexpr double kGridOffsets[] = {0.0, 0.0, 1e6, -1e15, 0.5, 1e300, 1e16, -3.0};

enum : uint8_t {
    EXTRA_NULL_POINTS = 1,    // a null point pointer with a non-zero count
    EXTRA_CHECK_REVERSE = 2,  // also build with HULL_REVERSE_ORDER flipped and compare
    EXTRA_HUGE_COUNT = 4,     // a count beyond the int range over a zero stride
};

struct BuildHullCase {
    HullRequest request;
    std::vector<unsigned char> buffer;  // the bytes mPoints points into
    bool nullPoints = false;
    bool checkReverse = false;

    BuildHullCase() = default;
    // Not copied: request.mPoints points into buffer.
    BuildHullCase(const BuildHullCase&) = delete;
    BuildHullCase& operator=(const BuildHullCase&) = delete;
    BuildHullCase(BuildHullCase&&) = default;  // a vector's storage moves along
    BuildHullCase& operator=(BuildHullCase&&) = default;
};

inline BuildHullCase DecodeBuildHullCase(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    BuildHullCase c;
    HullRequest& r = c.request;

    const uint8_t flags = in.Byte();
    // The low bits are the options; the high ones land on bits that must be ignored.
    r.mFlags = (flags & 7u) | (static_cast<uint32_t>(flags & 0xF8u) << 24);
    const uint8_t limitMode = in.Byte();
    const uint8_t skinMode = in.Byte();
    const uint8_t epsilonMode = in.Byte();
    const uint8_t strideByte = in.Byte();
    const uint8_t pointMode = in.Byte();
    const uint8_t extras = in.Byte();
    const uint16_t requestedCount = in.U16();

    switch (limitMode & 3) {
        case 0: r.mMaxVertices = 0; break;
        case 1: r.mMaxVertices = static_cast<int8_t>(in.Byte()); break;
        case 2: r.mMaxVertices = in.Byte(); break;
        default: r.mMaxVertices = static_cast<int32_t>(in.U32()); break;
    }
    r.mSkinWidth = (skinMode & 1) ? in.Double() : in.Pick(kSkinWidths);
    r.mMergeEpsilon = (epsilonMode & 1) ? in.Double() : in.Pick(kMergeEpsilons);

    switch (strideByte >> 6) {
        case 0: r.mPointStride = 24; break;
        case 1: r.mPointStride = 24 + (strideByte & 63u); break;  // gaps, unaligned points
        case 2: r.mPointStride = strideByte & 31u; break;         // overlapping points, 0 repeats one
        default: r.mPointStride = 8u * (strideByte & 63u); break;
    }

    const int mode = pointMode & 3;
    const int levels = 2 + ((pointMode >> 2) & 15);
    const double unit = mode == 0 || mode == 2 ? 1.0 : in.Pick(kGridUnits);
    const double offset = mode == 0 || mode == 2 ? 0.0 : in.Pick(kGridOffsets);
    const size_t bytesPerPoint = mode == 0 ? 24 : 3;

    size_t count = requestedCount;
    if (count > in.Remaining() / bytesPerPoint) count = in.Remaining() / bytesPerPoint;
    if (count > kMaxFuzzPoints) count = kMaxFuzzPoints;
    r.mPointCount = static_cast<uint32_t>(count);

    auto coordinate = [&]() -> double {
        if (mode == 0) return in.Double();
        const uint8_t b = in.Byte();
        if (mode == 2 || (mode == 3 && b >= 248)) return kHostileValues[b % 32];
        return offset + unit * static_cast<double>(static_cast<int>(b % levels) - levels / 2);
    };

    if (count > 0) {
        c.buffer.assign((count - 1) * r.mPointStride + 24, 0xFF);  // gap bytes read as NaN
        for (size_t i = 0; i < count; ++i) {
            double xyz[3];
            for (double& v : xyz) v = coordinate();
            std::memcpy(&c.buffer[i * r.mPointStride], xyz, sizeof xyz);
        }
    }
    if ((extras & EXTRA_HUGE_COUNT) && r.mPointStride == 0 && count > 0) {
        r.mPointCount = 0x80000000u + requestedCount;
    }
    c.nullPoints = (extras & EXTRA_NULL_POINTS) != 0;
    c.checkReverse = (extras & EXTRA_CHECK_REVERSE) != 0;
    r.mPoints = c.nullPoints || c.buffer.empty() ? nullptr : reinterpret_cast<const double*>(c.buffer.data());
    return c;
}

namespace detail {

inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline bool AnyNonFinite(const BuildHullCase& c) {
    for (size_t at = 0; at + 24 <= c.buffer.size(); at += c.request.mPointStride) {
        double xyz[3];
        std::memcpy(xyz, &c.buffer[at], sizeof xyz);
        for (double v : xyz)
            if (!std::isfinite(v)) return true;
        if (c.request.mPointStride == 0) break;
    }
    return false;
}

// The points the plain hull is built from: cleaned, scaled back and, for a
// negative skin width, shrunk, computed exactly as BuildHull does.
inline std::vector<Vector3> PlainHullInput(const HullRequest& r) {
    std::vector<Vector3> points(r.mPointCount > 8 ? r.mPointCount : 8);
    uint32_t n = 0;
    Vector3 scale;
    HullBuilder().CleanPoints(r.mPointCount, r.mPoints, r.mPointStride, n, points.data(), r.mMergeEpsilon, &scale);
    points.resize(n);
    Vector3 lo = {0, 0, 0}, hi = {0, 0, 0};
    for (uint32_t i = 0; i < n; ++i) {
        Vector3& p = points[i];
        p.x *= scale.x;
        p.y *= scale.y;
        p.z *= scale.z;
        if (i == 0) {
            lo = hi = p;
            continue;
        }
        GrowBounds(lo, hi, p);
    }
    if ((r.mFlags & HULL_SKIN_WIDTH) != 0 && r.mSkinWidth < 0.0) {
        const Vector3 centre = lo + (hi - lo) * 0.5;
        const Vector3 half = (hi - lo) * 0.5;
        const double halfDiagonal = std::sqrt(half.z * half.z + half.y * half.y + half.x * half.x);
        double factor = 1.0 - (-r.mSkinWidth) / halfDiagonal;
        if (factor < 0.30000001192092896) factor = 0.30000001192092896;
        for (Vector3& p : points) {
            p.x = centre.x + factor * (p.x - centre.x);
            p.y = centre.y + factor * (p.y - centre.y);
            p.z = centre.z + factor * (p.z - centre.z);
        }
    }
    return points;
}

struct OwnedOutput {
    HullResultCode code = HULL_FAIL;
    HullOutput out;
    ~OwnedOutput() {
        if (code == HULL_OK) {
            std::free(out.mVertexData);
            std::free(out.mIndexData);
        }
    }
};

// Values no BuildHull writes, to see that a failure leaves the output alone.
inline void FillSentinel(HullOutput& o) {
    o.mPolygons = true;
    o.mVertexCount = 0xDEADBEEFu;
    o.mVertexData = reinterpret_cast<double*>(static_cast<uintptr_t>(0x10));
    o.mFaceCount = 0xFEEDFACEu;
    o.mIndexCount = 0xCAFEBABEu;
    o.mIndexData = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(0x20));
}

inline bool IsSentinel(const HullOutput& o) {
    return o.mPolygons && o.mVertexCount == 0xDEADBEEFu && o.mVertexData == reinterpret_cast<double*>(0x10) &&
           o.mFaceCount == 0xFEEDFACEu && o.mIndexCount == 0xCAFEBABEu &&
           o.mIndexData == reinterpret_cast<uint32_t*>(0x20);
}

inline void Build(const HullRequest& r, OwnedOutput& o) {
    FillSentinel(o.out);
    o.code = HullBuilder().BuildHull(r, o.out);
}

}  // namespace detail

// Empty when the outcome is sound, else what is wrong with it. The hooks,
// when given, are called right before and after the first build.
inline std::string CheckBuildHullCase(const BuildHullCase& c, void (*beforeBuild)() = nullptr,
                                      void (*afterBuild)() = nullptr) {
    using namespace detail;
    const HullRequest& r = c.request;
    OwnedOutput built;
    if (beforeBuild != nullptr) beforeBuild();
    Build(r, built);
    if (afterBuild != nullptr) afterBuild();

    if (WorkingTriangles.count != 0) return "working triangles left in the table";
    if (built.code != HULL_OK && built.code != HULL_FAIL) return "result code out of range";

    const bool skinFlag = (r.mFlags & HULL_SKIN_WIDTH) != 0;
    const bool mustFail = r.mPointCount == 0 || r.mPoints == nullptr || r.mPointCount > 0x7FFFFFFFu ||
                          AnyNonFinite(c) || (skinFlag && !std::isfinite(r.mSkinWidth));
    if (built.code == HULL_FAIL) return IsSentinel(built.out) ? "" : "a failed build wrote its output";
    if (mustFail) return "an unusable request was answered with a hull";

    const HullOutput& o = built.out;
    const bool reversed = (r.mFlags & HULL_REVERSE_ORDER) != 0;
    const bool plain = !skinFlag || r.mSkinWidth <= 0.0;
    if (o.mPolygons != ((r.mFlags & HULL_TRIANGLES) == 0)) return "output form does not follow HULL_TRIANGLES";
    // The growth leaves points up to its tolerance, 0.001 of the cloud's
    // diagonal (up to 0.0017 of its largest extent), outside a face; the
    // carve's plane tolerance is of the same size.
    const std::string shape = testing_support::CheckOutput(o, reversed, 2e-3);
    if (!shape.empty()) return shape;

    if (plain) {
        const int32_t limit = r.mMaxVertices;
        if (limit != 0 && o.mVertexCount > static_cast<uint32_t>(limit > 4 ? limit : 4))
            return "more vertices than the vertex limit";
        const std::vector<Vector3> input = PlainHullInput(r);
        for (uint32_t i = 0; i < o.mVertexCount; ++i) {
            const double* v = o.mVertexData + 3 * i;
            bool found = false;
            for (const Vector3& p : input) {
                if (SameBits(p.x, v[0]) && SameBits(p.y, v[1]) && SameBits(p.z, v[2])) {
                    found = true;
                    break;
                }
            }
            if (!found) return "vertex " + std::to_string(i) + " is no cleaned input point";
        }
    } else if (o.mVertexCount > 256) {
        return "carved hull with more vertices than a polytope can number";
    }

    if (c.checkReverse) {
        HullRequest flipped = r;
        flipped.mFlags ^= HULL_REVERSE_ORDER;
        OwnedOutput other;
        Build(flipped, other);
        if (other.code != HULL_OK) return "the same cloud fails with the other winding";
        const HullOutput& p = other.out;
        if (p.mVertexCount != o.mVertexCount || p.mFaceCount != o.mFaceCount || p.mIndexCount != o.mIndexCount)
            return "winding flag changed the counts";
        if (std::memcmp(p.mVertexData, o.mVertexData, sizeof(double) * 3 * o.mVertexCount) != 0)
            return "winding flag changed the vertices";
        const uint32_t stride = o.mPolygons ? 4 : 3;
        const uint32_t first = o.mPolygons ? 1 : 0;
        for (uint32_t f = 0; f < o.mFaceCount; ++f) {
            const uint32_t* a = o.mIndexData + stride * f + first;
            const uint32_t* b = p.mIndexData + stride * f + first;
            if (a[0] != b[2] || a[1] != b[1] || a[2] != b[0]) return "winding flag did not just reverse the faces";
        }
    }
    return "";
}

// Empty when the fast paths, forced onto this small cloud (the point tree
// from four points on, the tree alone or the side-by-side scans alone, the
// points set aside, the growth with or without its copies), give the very
// bytes of the straightforward paths, else what differs.
inline std::string CheckFastPathsAgree(const BuildHullCase& c) {
    using namespace detail;
    const HullRequest& r = c.request;
    if (r.mPoints == nullptr || r.mPointCount == 0 || r.mPointCount > kMaxFuzzPoints) return "";
    OwnedOutput plain, fast;
    {
        const FastPathsScope scope(CurrentFastPathsWith(&FastPaths::reference, true));
        Build(r, plain);
    }
    FastPaths forced;
    forced.treeFrom = 4;
    forced.flatMost = (r.mPointCount & 1) != 0 ? 0 : INT32_MAX;
    forced.setAsideFrom = 0;
    forced.cachedLiveMost = (r.mPointCount & 2) != 0 ? 0 : forced.cachedLiveMost;
    {
        const FastPathsScope scope(forced);
        Build(r, fast);
    }
    if (plain.code != fast.code) return "the fast paths and the plain ones disagree on success";
    if (plain.code != HULL_OK) return "";
    const HullOutput& a = plain.out;
    const HullOutput& b = fast.out;
    if (a.mPolygons != b.mPolygons || a.mVertexCount != b.mVertexCount || a.mFaceCount != b.mFaceCount ||
        a.mIndexCount != b.mIndexCount) {
        return "the fast paths give other counts than the plain ones";
    }
    if (std::memcmp(a.mVertexData, b.mVertexData, sizeof(double) * 3 * a.mVertexCount) != 0 ||
        std::memcmp(a.mIndexData, b.mIndexData, sizeof(uint32_t) * a.mIndexCount) != 0) {
        return "the fast paths give other bytes than the plain ones";
    }
    return "";
}

// Empty when the clean-up from the list of near pairs (as large clouds have
// it) keeps exactly the points of the linear search, else what differs.
inline std::string CheckNearPairsCleanUp(const BuildHullCase& c) {
    const HullRequest& r = c.request;
    if (r.mPoints == nullptr || r.mPointCount == 0 || r.mPointCount > kMaxFuzzPoints) return "";
    std::vector<Vector3> out[2];
    uint32_t kept[2] = {0, 0};
    Vector3 scale[2];
    FastPaths pairs;
    pairs.pairsFrom = 0;
    // One sweep, or the sweep split into two or three slabs of rows on threads.
    pairs.forcedJobs = 1 + static_cast<int>(r.mPointCount % 3);
    for (int reference = 0; reference < 2; ++reference) {
        FastPaths paths = pairs;
        paths.reference = reference == 1;
        const FastPathsScope scope(paths);
        out[reference].assign(r.mPointCount > 8 ? r.mPointCount : 8, Vector3{0, 0, 0});
        HullBuilder().CleanPoints(r.mPointCount, r.mPoints, r.mPointStride, kept[reference], out[reference].data(),
                                  r.mMergeEpsilon, &scale[reference]);
    }
    if (kept[0] != kept[1]) return "the merge pass from near pairs kept another number of points";
    if (std::memcmp(out[0].data(), out[1].data(), kept[0] * sizeof(Vector3)) != 0) {
        return "the merge pass from near pairs kept other points";
    }
    return "";
}

}  // namespace fuzzing
}  // namespace hullsmith

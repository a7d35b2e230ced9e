// A thin C++ layer over HullBuilder::BuildHull, header only:
//
//     struct P { double x, y, z; };           // any struct with x, y, z
//     std::vector<P> cloud = ...;
//     if (std::optional<hullsmith::Hull> hull = hullsmith::MakeHull(cloud)) {
//         for (uint32_t i = 0; i < hull->VertexCount(); ++i) use(hull->Vertex(i));
//         // hull->Indices(): hull->IndexCount() vertex numbers
//     }                                       // the blocks are freed here
//
// The hull is exactly BuildHull's: the same request, the same bytes. Points of
// three contiguous doubles (x, y, z in that order, any stride) are read where
// they lie; points of any other x, y, z struct (floats, say) are copied to
// doubles first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "hullsmith/HullBuilder.h"

namespace hullsmith {

// What BuildHull is asked besides the points; the defaults are HullRequest's.
struct HullOptions {
    uint32_t flags = HULL_TRIANGLES;       // HULL_TRIANGLES, HULL_REVERSE_ORDER, HULL_SKIN_WIDTH
    double mergeEpsilon = double(0.001f);  // per axis, in units of the axis's extent
    double skinWidth = 0.0;                // read only with HULL_SKIN_WIDTH
    int32_t maxVertices = 0;               // 0 for no limit
};

// Points of three doubles, stride bytes from one to the next.
struct PointSpan {
    const double* xyz = nullptr;
    size_t count = 0;
    size_t stride = 3 * sizeof(double);
};

// A hull that owns BuildHull's output blocks and frees them when it goes.
class Hull {
public:
    Hull() = default;
    // Takes over output's blocks (output is left empty).
    explicit Hull(HullOutput& output) noexcept : mOutput(output) { output = HullOutput(); }
    Hull(Hull&& other) noexcept : mOutput(other.mOutput) { other.mOutput = HullOutput(); }
    Hull& operator=(Hull&& other) noexcept {
        if (this != &other) {
            Free();
            mOutput = other.mOutput;
            other.mOutput = HullOutput();
        }
        return *this;
    }
    Hull(const Hull&) = delete;
    Hull& operator=(const Hull&) = delete;
    ~Hull() { Free(); }

    // False: a triangle list; true: a polygon list (per face 3, then its corners).
    bool Polygons() const { return mOutput.mPolygons; }
    uint32_t VertexCount() const { return mOutput.mVertexCount; }
    // x, y, z of every vertex.
    const double* Vertices() const { return mOutput.mVertexData; }
    Vector3 Vertex(uint32_t i) const {
        const double* v = mOutput.mVertexData + 3 * static_cast<size_t>(i);
        return {v[0], v[1], v[2]};
    }
    uint32_t FaceCount() const { return mOutput.mFaceCount; }
    uint32_t IndexCount() const { return mOutput.mIndexCount; }
    const uint32_t* Indices() const { return mOutput.mIndexData; }

    // Hands the blocks to the caller, who frees each with free().
    [[nodiscard]] HullOutput Release() noexcept {
        const HullOutput out = mOutput;
        mOutput = HullOutput();
        return out;
    }

private:
    void Free() noexcept {
        std::free(mOutput.mVertexData);
        std::free(mOutput.mIndexData);
        mOutput = HullOutput();
    }

    HullOutput mOutput;
};

// The hull of the points, or nothing where BuildHull fails (and for more
// points than a request can hold).
[[nodiscard]] inline std::optional<Hull> MakeHull(PointSpan points, const HullOptions& options = HullOptions()) {
    if (points.count > UINT32_MAX || points.stride > UINT32_MAX) return std::nullopt;
    HullRequest request;
    request.mFlags = options.flags;
    request.mPointCount = static_cast<uint32_t>(points.count);
    request.mPoints = points.xyz;
    request.mPointStride = static_cast<uint32_t>(points.stride);
    request.mMergeEpsilon = options.mergeEpsilon;
    request.mSkinWidth = options.skinWidth;
    request.mMaxVertices = options.maxVertices;
    HullOutput output;
    if (HullBuilder().BuildHull(request, output) != HULL_OK) return std::nullopt;
    return std::optional<Hull>(std::in_place, output);
}

namespace detail {

template <class P, class = void>
struct HasXyz : std::false_type {};
template <class P>
struct HasXyz<P, std::void_t<decltype(std::declval<const P&>().x), decltype(std::declval<const P&>().y),
                             decltype(std::declval<const P&>().z)>> : std::true_type {};

// Whether P's x, y and z are doubles one after the other, so that the points
// can be read where they lie.
template <class P>
constexpr bool IsXyzOfDoubles() {
    if constexpr (std::is_standard_layout<P>::value && std::is_same<decltype(P::x), double>::value &&
                  std::is_same<decltype(P::y), double>::value && std::is_same<decltype(P::z), double>::value) {
        return offsetof(P, y) == offsetof(P, x) + sizeof(double) && offsetof(P, z) == offsetof(P, y) + sizeof(double);
    } else {
        return false;
    }
}

}  // namespace detail

// The hull of count points of any struct with x, y and z.
template <class P, class = std::enable_if_t<detail::HasXyz<P>::value>>
[[nodiscard]] std::optional<Hull> MakeHull(const P* points, size_t count, const HullOptions& options = HullOptions()) {
    if constexpr (detail::IsXyzOfDoubles<P>()) {
        const double* xyz =
            count > 0 ? reinterpret_cast<const double*>(reinterpret_cast<const unsigned char*>(points) + offsetof(P, x))
                      : nullptr;
        return MakeHull(PointSpan{xyz, count, sizeof(P)}, options);
    } else {
        std::vector<double> xyz;
        xyz.reserve(3 * count);
        for (size_t i = 0; i < count; ++i) {
            xyz.push_back(static_cast<double>(points[i].x));
            xyz.push_back(static_cast<double>(points[i].y));
            xyz.push_back(static_cast<double>(points[i].z));
        }
        return MakeHull(PointSpan{xyz.empty() ? nullptr : xyz.data(), count}, options);
    }
}

// The hull of a container of such points (a std::vector, a std::array, ...).
template <class Points,
          class P = std::remove_cv_t<std::remove_reference_t<decltype(*std::declval<const Points&>().data())>>,
          class = std::enable_if_t<detail::HasXyz<P>::value>>
[[nodiscard]] std::optional<Hull> MakeHull(const Points& points, const HullOptions& options = HullOptions()) {
    return MakeHull(points.data(), points.size(), options);
}

}  // namespace hullsmith

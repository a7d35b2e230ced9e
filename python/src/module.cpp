// The hullsmith extension module: BuildHull on numpy arrays, with the
// measures the tool reports. The Python side (hullsmith/__init__.py) checks
// and converts the arguments; this side trusts their types and shapes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hullsmith/HullBuilder.h"
#include "measures/HullMeasures.h"
#include "src/exact/InsideCheck.h"

namespace py = pybind11;

namespace {

using hullsmith::HullBuilder;
using hullsmith::HullOutput;
using hullsmith::HullRequest;
using hullsmith::HullVertexSources;

// The library's diagnostics ("Cant normalize ZERO vector") would go to
// standard output, into the caller's own; they are kept here instead and
// raised as warnings once the interpreter lock is held again. The sink is one for the
// process: with hulls built side by side, a line may surface in a sibling's call.
std::mutex gDiagnosticsLock;
std::vector<std::string> gDiagnostics;

void KeepDiagnostic(void*, const char* line) {
    std::lock_guard<std::mutex> lock(gDiagnosticsLock);
    if (gDiagnostics.size() < 100) gDiagnostics.emplace_back(line);
}

// As Python warnings (RuntimeWarning), one per distinct line.
void WarnDiagnostics() {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(gDiagnosticsLock);
        lines.swap(gDiagnostics);
    }
    std::vector<std::string> seen;
    for (std::string& line : lines) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        bool again = false;
        for (const std::string& s : seen) again = again || s == line;
        if (again) continue;
        seen.push_back(line);
        const std::string message = "hull library: " + line;
        if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 2) != 0) throw py::error_already_set();
    }
}

struct Hull {
    py::array vertices;
    py::array faces;
    py::array indices;
    double volume = 0.0;
    double area = 0.0;
    py::array centroid;
    py::array inertia;
    double maxOutsideDistance = 0.0;
    // What the hull spans; an exact hull also has its facets and their planes.
    std::string shape = "polytope";
    py::object facets = py::none();
    py::object planes = py::none();
};

// A numpy array over a malloc'ed block, which it frees when it goes.
template <typename T>
py::array Adopt(T* block, std::vector<py::ssize_t> shape) {
    py::capsule owner(block, [](void* p) { std::free(p); });
    py::array a(py::dtype::of<T>(), shape, {}, block, owner);
    py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return a;
}

py::array ReadOnly(py::array a) {
    py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return a;
}

// Volume, area, centroid and inertia of the hull's solid, as read-only arrays.
void SetMassProperties(Hull& hull, const hullsmith::MassProperties& solid) {
    hull.volume = solid.volume;
    hull.area = solid.surfaceArea;
    py::array_t<double> centroid(3);
    py::array_t<double> inertia({3, 3});
    for (int i = 0; i < 3; ++i) {
        centroid.mutable_at(i) = solid.centroid[i];
        for (int j = 0; j < 3; ++j) inertia.mutable_at(i, j) = solid.inertia[i][j];
    }
    hull.centroid = ReadOnly(centroid);
    hull.inertia = ReadOnly(inertia);
}

// None when the library finds no hull. points: float64, shape (n, 3), x, y,
// z of a point 8 bytes apart and rows a positive stride apart that fits in
// 32 bits. The Python side makes them so and checks the values; the layout
// is checked again here, so that no call of this function reads astray.
py::object Build(py::array points, uint32_t maxVertices, double skinWidth, double mergeEpsilon, bool reverse) {
    const py::buffer_info info = points.request();
    if (!py::isinstance<py::array_t<double>>(points) || info.ndim != 2 || info.shape[1] != 3 || info.strides[1] != 8 ||
        info.shape[0] < 1 || info.shape[0] > INT32_MAX || info.strides[0] <= 0 || info.strides[0] > UINT32_MAX)
        throw py::value_error("build() takes a float64 (n, 3) array, rows a positive stride apart; use convex_hull");
    HullRequest request;
    request.mFlags = hullsmith::HULL_TRIANGLES;
    if (skinWidth != 0.0) request.mFlags |= hullsmith::HULL_SKIN_WIDTH;
    if (reverse) request.mFlags |= hullsmith::HULL_REVERSE_ORDER;
    request.mPointCount = static_cast<uint32_t>(info.shape[0]);
    request.mPoints = static_cast<const double*>(info.ptr);
    request.mPointStride = static_cast<uint32_t>(info.strides[0]);
    request.mMergeEpsilon = mergeEpsilon;
    request.mSkinWidth = skinWidth;
    request.mMaxVertices = static_cast<int32_t>(maxVertices);

    HullOutput output;
    HullVertexSources sources;
    hullsmith::HullResultCode code;
    hullsmith::MassProperties solid;
    double outside = 0.0;
    {
        py::gil_scoped_release unlocked;
        // Each call keeps its working state on its own thread: hulls from
        // Python threads are built side by side.
        code = HullBuilder().BuildHull(request, output, sources);
        if (code == hullsmith::HULL_OK) {
            hullsmith::SurfaceView surface;
            surface.vertices = output.mVertexData;
            surface.vertexCount = output.mVertexCount;
            surface.indices = output.mIndexData;
            surface.faceCount = output.mFaceCount;
            solid = hullsmith::MeasureSolid(surface);
            outside = hullsmith::MaxOutsideDistance(surface, request.mPoints, request.mPointCount,
                                                    request.mPointStride);
        }
    }
    // The Python side says why in a HullError.
    if (code != hullsmith::HULL_OK) {
        WarnDiagnostics();
        return py::none();
    }

    Hull hull;
    hull.vertices = Adopt(output.mVertexData, {static_cast<py::ssize_t>(output.mVertexCount), 3});
    hull.faces = Adopt(output.mIndexData, {static_cast<py::ssize_t>(output.mFaceCount), 3});
    hull.indices = Adopt(sources.mInputIndices, {static_cast<py::ssize_t>(output.mVertexCount)});
    SetMassProperties(hull, solid);
    hull.maxOutsideDistance = outside;
    py::object result = py::cast(std::move(hull));
    WarnDiagnostics();  // the arrays are owned by now, should a warning be an error
    return result;
}

// The exact hull: merged faces from the library, their fans as the
// triangles. points as for Build.
Hull BuildExact(py::array points, bool reverse) {
    const py::buffer_info info = points.request();
    hullsmith::ExactHullRequest request;
    request.mFlags = hullsmith::EXACT_HULL_MERGED_FACES | (reverse ? hullsmith::EXACT_HULL_REVERSE_ORDER : 0u);
    request.mPointCount = static_cast<uint32_t>(info.shape[0]);
    request.mPoints = static_cast<const double*>(info.ptr);
    request.mPointStride = static_cast<uint32_t>(info.strides[0]);
    hullsmith::ExactHullOutput output;
    hullsmith::ExactHullResult code;
    std::vector<uint32_t> sizes, corners, triangles;
    hullsmith::MassProperties solid;
    bool inside = true;
    {
        py::gil_scoped_release unlocked;
        code = hullsmith::BuildExactHull(request, output);
        if (code != hullsmith::EXACT_HULL_FAIL) {
            for (uint32_t f = 0, at = 0; f < output.mFaceCount; ++f) {
                const uint32_t size = output.mIndexData[at++];
                sizes.push_back(size);
                corners.insert(corners.end(), output.mIndexData + at, output.mIndexData + at + size);
                for (uint32_t k = 1; k + 1 < size; ++k)
                    triangles.insert(triangles.end(), {output.mIndexData[at], output.mIndexData[at + k],
                                                       output.mIndexData[at + k + 1]});
                at += size;
            }
            hullsmith::SurfaceView surface;
            surface.vertices = output.mVertexData;
            surface.vertexCount = output.mVertexCount;
            surface.indices = triangles.data();
            surface.faceCount = triangles.size() / 3;
            if (!triangles.empty()) solid = hullsmith::MeasureSolid(surface);
            inside = hullsmith::exact::EveryPointInsideOrOn(output.mVertexData, output.mVertexCount, sizes.data(),
                                                           corners.data(), sizes.size(), request.mPoints,
                                                           request.mPointCount, request.mPointStride);
        }
    }
    if (code == hullsmith::EXACT_HULL_FAIL) throw py::value_error("the exact hull failed");
    Hull hull;
    const py::ssize_t m = output.mVertexCount;
    py::array_t<double> vertices({m, static_cast<py::ssize_t>(3)});
    py::array_t<int32_t> indices(m);
    for (py::ssize_t v = 0; v < m; ++v) {
        for (int k = 0; k < 3; ++k) vertices.mutable_at(v, k) = output.mVertexData[3 * v + k];
        indices.mutable_at(v) = static_cast<int32_t>(output.mVertexIndex[v]);
    }
    py::array_t<uint32_t> faces({static_cast<py::ssize_t>(triangles.size() / 3), static_cast<py::ssize_t>(3)});
    std::copy(triangles.begin(), triangles.end(), faces.mutable_data());
    py::list facets;
    for (size_t f = 0, at = 0; f < sizes.size(); at += sizes[f], ++f) {
        py::array_t<uint32_t> facet(static_cast<py::ssize_t>(sizes[f]));
        std::copy(corners.begin() + at, corners.begin() + at + sizes[f], facet.mutable_data());
        facets.append(ReadOnly(facet));
    }
    py::array_t<double> planes({static_cast<py::ssize_t>(sizes.size()), static_cast<py::ssize_t>(4)});
    if (!sizes.empty()) std::copy(output.mPlaneData, output.mPlaneData + 4 * sizes.size(), planes.mutable_data());
    hull.vertices = ReadOnly(vertices);
    hull.faces = ReadOnly(faces);
    hull.indices = ReadOnly(indices);
    SetMassProperties(hull, solid);
    // Checked, not assumed: a point found outside (a fault) gets its distance.
    if (!inside) {
        hullsmith::SurfaceView surface;
        surface.vertices = output.mVertexData;
        surface.vertexCount = output.mVertexCount;
        surface.indices = triangles.data();
        surface.faceCount = triangles.size() / 3;
        hull.maxOutsideDistance = std::max(hullsmith::MaxOutsideDistance(surface, request.mPoints, request.mPointCount,
                                                                         request.mPointStride),
                                           std::numeric_limits<double>::denorm_min());
    }
    static const char* const kShapes[] = {"polytope", "polygon", "segment", "point"};
    hull.shape = kShapes[code];
    hull.facets = facets;
    hull.planes = ReadOnly(planes);
    hullsmith::FreeExactHull(output);
    return hull;
}

// ---- Without numpy ----------------------------------------------------
// For hosts whose Python may lack numpy (the Blender add-on): points as a
// buffer of float32 x, y, z in turn (a mesh's coordinates, widened exactly
// to double as the plug-in does), the hull as bytes: float32 vertices
// rounded from the library's doubles, uint32 vertex numbers.

std::vector<double> WidenFloats(const py::buffer& points) {
    const py::buffer_info info = points.request();
    if (info.format != py::format_descriptor<float>::format() || info.itemsize != 4 || info.ndim != 1 ||
        info.strides[0] != 4 || info.shape[0] < 3 || info.shape[0] % 3 != 0 || info.shape[0] / 3 > INT32_MAX)
        throw py::value_error("points must be a contiguous buffer of float32 x, y, z, at least one point");
    const float* xyz = static_cast<const float*>(info.ptr);
    std::vector<double> widened(xyz, xyz + info.shape[0]);
    for (double v : widened)
        if (!std::isfinite(v)) throw py::value_error("points has a coordinate that is not finite");
    return widened;
}

py::bytes RoundedVertices(const double* xyz, uint32_t count) {
    std::vector<float> rounded(xyz, xyz + 3 * size_t{count});
    return py::bytes(reinterpret_cast<const char*>(rounded.data()), rounded.size() * sizeof(float));
}

py::bytes Words(const uint32_t* words, size_t count) {
    return py::bytes(reinterpret_cast<const char*>(words), count * sizeof(uint32_t));
}

// (vertices, triangles) as BuildHull gives them with flags 5, as the tool
// plug-in asks (HULL_TRIANGLES | HULL_SKIN_WIDTH: a skin width of 0 gives
// the plain hull all the same); None when it finds no hull.
py::object BuildFloats(const py::buffer& points, uint32_t maxVertices, double skinWidth, double mergeEpsilon) {
    if (!std::isfinite(skinWidth)) throw py::value_error("skin_width must be finite");
    if (maxVertices > INT32_MAX) throw py::value_error("max_vertices is out of range");
    const std::vector<double> xyz = WidenFloats(points);
    HullRequest request;
    request.mFlags = hullsmith::HULL_TRIANGLES | hullsmith::HULL_SKIN_WIDTH;
    request.mPointCount = static_cast<uint32_t>(xyz.size() / 3);
    request.mPoints = xyz.data();
    request.mPointStride = 3 * sizeof(double);
    request.mMergeEpsilon = mergeEpsilon;
    request.mSkinWidth = skinWidth;
    request.mMaxVertices = static_cast<int32_t>(maxVertices);
    HullOutput output;
    hullsmith::HullResultCode code;
    {
        py::gil_scoped_release unlocked;
        code = HullBuilder().BuildHull(request, output);
    }
    WarnDiagnostics();
    if (code != hullsmith::HULL_OK) return py::none();
    py::tuple result = py::make_tuple(RoundedVertices(output.mVertexData, output.mVertexCount),
                                      Words(output.mIndexData, output.mIndexCount));
    std::free(output.mVertexData);
    std::free(output.mIndexData);
    return result;
}

// (shape, vertices, facet sizes, facet corners) of the exact hull with its
// coplanar triangles merged; shape as Hull.shape.
py::tuple BuildExactFloats(const py::buffer& points) {
    const std::vector<double> xyz = WidenFloats(points);
    hullsmith::ExactHullRequest request;
    request.mFlags = hullsmith::EXACT_HULL_MERGED_FACES;
    request.mPointCount = static_cast<uint32_t>(xyz.size() / 3);
    request.mPoints = xyz.data();
    request.mPointStride = 3 * sizeof(double);
    hullsmith::ExactHullOutput output;
    hullsmith::ExactHullResult code;
    {
        py::gil_scoped_release unlocked;
        code = hullsmith::BuildExactHull(request, output);
    }
    if (code == hullsmith::EXACT_HULL_FAIL) throw py::value_error("the exact hull failed");
    std::vector<uint32_t> sizes, corners;
    for (uint32_t f = 0, at = 0; f < output.mFaceCount; ++f) {
        const uint32_t size = output.mIndexData[at++];
        sizes.push_back(size);
        corners.insert(corners.end(), output.mIndexData + at, output.mIndexData + at + size);
        at += size;
    }
    static const char* const kShapes[] = {"polytope", "polygon", "segment", "point"};
    py::tuple result = py::make_tuple(kShapes[code], RoundedVertices(output.mVertexData, output.mVertexCount),
                                      Words(sizes.data(), sizes.size()), Words(corners.data(), corners.size()));
    hullsmith::FreeExactHull(output);
    return result;
}

}  // namespace

PYBIND11_MODULE(_hullsmith, m) {
    m.doc() = "The compiled half of hullsmith; use the functions of the hullsmith package.";
    m.attr("DEFAULT_MERGE_EPSILON") = HullRequest().mMergeEpsilon;
    hullsmith::SetDiagnosticSink(&KeepDiagnostic, nullptr);

    py::class_<Hull>(m, "Hull", R"(A convex hull built by hullsmith.convex_hull.

Attributes:
    vertices: float64 array (m, 3), the hull's vertices in the library's
        order (the order in which the faces first use them).
    faces: uint32 array (k, 3), triangles as vertex numbers, counter-clockwise
        seen from outside (clockwise when built with reverse=True).
    indices: int32 array (m,), for each vertex the index of the input point
        it stands for (the lowest such index), or -1 where the vertex is no
        input point's: the corners of the box that stands in for a cloud
        without volume, and the vertices of a hull inflated by a positive
        skin width.
    volume: the enclosed volume.
    area: the surface area.
    centroid: float64 array (3,), the centre of mass of the solid hull.
    inertia: float64 array (3, 3), the inertia tensor about the centroid for
        unit density (multiply by the density for a body's tensor).
    max_outside_distance: the largest Euclidean distance from an input point
        outside the hull to the hull, 0 when none is outside: the
        approximation error of a vertex-limited hull. For an exact hull 0,
        each point checked inside or on it by exact tests.
    shape: "polytope" (a closed hull with volume); for an exact hull also
        "polygon" (a flat cloud: one facet, wound counter-clockwise seen from
        the side of its plane's normal, which points to positive z, else
        positive y, else positive x), "segment" (collinear: the two end
        points, no faces) or "point" (one vertex, no faces).
    facets: for an exact hull, its facets (every maximal set of coplanar
        triangles merged into a convex polygon) as uint32 arrays of vertex
        numbers, wound as the faces; None otherwise.
    planes: for an exact hull, float64 array (len(facets), 4): per facet
        nx, ny, nz, d with the unit normal pointing outside and
        n . x + d = 0 on the facet (rounded); None otherwise.

All arrays are read-only; copy them to change them.)")
        .def_readonly("vertices", &Hull::vertices)
        .def_readonly("faces", &Hull::faces)
        .def_readonly("indices", &Hull::indices)
        .def_readonly("volume", &Hull::volume)
        .def_readonly("area", &Hull::area)
        .def_readonly("centroid", &Hull::centroid)
        .def_readonly("inertia", &Hull::inertia)
        .def_readonly("max_outside_distance", &Hull::maxOutsideDistance)
        .def_readonly("shape", &Hull::shape)
        .def_readonly("facets", &Hull::facets)
        .def_readonly("planes", &Hull::planes)
        .def("__repr__", [](const Hull& h) {
            return "<hullsmith.Hull: " + std::to_string(h.vertices.shape(0)) + " vertices, " +
                   std::to_string(h.faces.shape(0)) + " faces, volume " + py::repr(py::float_(h.volume)).cast<std::string>() + ">";
        });

    m.def("build", &Build, py::arg("points"), py::arg("max_vertices"), py::arg("skin_width"),
          py::arg("merge_epsilon"), py::arg("reverse"),
          "BuildHull on a checked float64 (n, 3) array; see hullsmith.convex_hull.");
    m.def("build_floats", &BuildFloats, py::arg("points"), py::arg("max_vertices"), py::arg("skin_width"),
          py::arg("merge_epsilon"),
          "BuildHull without numpy: float32 x, y, z in a buffer; (float32 vertex bytes, uint32 triangle bytes), "
          "or None when there is no hull.");
    m.def("build_exact_floats", &BuildExactFloats, py::arg("points"),
          "BuildExactHull without numpy: float32 x, y, z in a buffer; (shape, float32 vertex bytes, uint32 facet "
          "sizes, uint32 facet corners).");
    m.def("build_exact", &BuildExact, py::arg("points"), py::arg("reverse"),
          "BuildExactHull on a checked float64 (n, 3) array; see hullsmith.convex_hull(exact=True).");
}

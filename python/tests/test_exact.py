"""convex_hull(exact=True): the exact hull against Qhull (scipy) where Qhull
is exact enough (points in general position), its facets and planes on
degenerate clouds, its shapes without volume, and its refused options."""

import numpy as np
import pytest
import scipy.spatial

import hullsmith


def general(kind, n, seed):
    rng = np.random.default_rng(seed)
    if kind == "cube":
        return rng.uniform(-1.0, 1.0, size=(n, 3)) + [1e3, 0.0, 0.0]
    if kind == "gaussian":
        return rng.normal(size=(n, 3))
    d = rng.normal(size=(n, 3))
    return 2.0 * d / np.linalg.norm(d, axis=1)[:, None]


@pytest.mark.parametrize("kind", ["cube", "gaussian", "sphere"])
def test_same_vertices_and_volume_as_qhull_in_general_position(kind):
    points = general(kind, 3000, 7)
    hull = hullsmith.convex_hull(points, exact=True)
    qhull = scipy.spatial.ConvexHull(points)
    assert hull.shape == "polytope"
    assert hull.indices.tolist() == sorted(qhull.vertices.tolist())
    assert np.array_equal(hull.vertices, points[hull.indices])
    assert hull.volume == pytest.approx(qhull.volume, rel=1e-12)
    assert hull.area == pytest.approx(qhull.area, rel=1e-12)
    assert hull.max_outside_distance == 0.0
    # In general position every facet is a triangle: the faces are the facets.
    assert [f.tolist() for f in hull.facets] == hull.faces.tolist()


def test_lattice_gives_the_box_with_merged_facets():
    g = np.arange(4, dtype=np.float64)
    points = np.stack(np.meshgrid(g, g, g, indexing="ij"), axis=-1).reshape(-1, 3)
    hull = hullsmith.convex_hull(points, exact=True)
    assert hull.vertices.shape == (8, 3) and hull.faces.shape == (12, 3)
    assert len(hull.facets) == 6 and all(len(f) == 4 for f in hull.facets)
    assert hull.volume == 27.0 and hull.area == 54.0
    assert hull.max_outside_distance == 0.0
    for facet, plane in zip(hull.facets, hull.planes):
        v = hull.vertices[facet]
        assert np.allclose(v @ plane[:3] + plane[3], 0.0)
        assert np.linalg.norm(plane[:3]) == pytest.approx(1.0)
        # Counter-clockwise from outside: the first turn's normal is the plane's.
        assert np.dot(np.cross(v[1] - v[0], v[2] - v[0]), plane[:3]) > 0
    reversed_hull = hullsmith.convex_hull(points, exact=True, reverse=True)
    for f, r in zip(hull.facets, reversed_hull.facets):
        assert r.tolist() == [f[0]] + f[1:][::-1].tolist()
    assert np.array_equal(reversed_hull.planes, hull.planes)


@pytest.mark.parametrize(
    "points, shape, indices, faces",
    [
        ([[0, 0, 5], [2, 0, 5], [2, 2, 5], [1, 1, 5], [0, 2, 5]], "polygon", [0, 1, 2, 4], 2),
        ([[1, 1, 1], [3, 3, 3], [2, 2, 2], [1, 1, 1]], "segment", [0, 1], 0),
        ([[4, 5, 6], [4, 5, 6]], "point", [0], 0),
    ],
)
def test_shapes_without_volume(points, shape, indices, faces):
    hull = hullsmith.convex_hull(points, exact=True)
    assert hull.shape == shape
    assert hull.indices.tolist() == indices
    assert hull.faces.shape == (faces, 3)
    assert hull.volume == 0.0
    assert hull.max_outside_distance == 0.0
    if shape == "polygon":
        assert hull.planes.tolist() == [[0.0, 0.0, 1.0, -5.0]]


@pytest.mark.parametrize(
    "options, name",
    [({"max_vertices": 16}, "max_vertices"), ({"skin_width": 0.1}, "skin_width"), ({"merge_epsilon": 0.0}, "merge_epsilon")],
)
def test_hull_options_are_refused(options, name):
    with pytest.raises(ValueError, match=f"{name} does not apply"):
        hullsmith.convex_hull([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], exact=True, **options)
    with pytest.raises(TypeError, match="exact must be a bool"):
        hullsmith.convex_hull([[0, 0, 0]], exact=1)


def test_lod_hulls_have_no_facets():
    hull = hullsmith.convex_hull(general("gaussian", 500, 3))
    assert hull.shape == "polytope" and hull.facets is None and hull.planes is None

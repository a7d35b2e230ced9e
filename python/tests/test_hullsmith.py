import array
import math
import re
import warnings
from concurrent.futures import ThreadPoolExecutor
from decimal import Decimal
from fractions import Fraction
from pathlib import Path

import numpy as np
import pytest
import scipy.spatial

import hullsmith

HULL_TRIANGLES, HULL_REVERSE_ORDER, HULL_SKIN_WIDTH = 1, 2, 4


def sphere(n, seed, radius=1.0, centre=(0.0, 0.0, 0.0)):
    d = np.random.default_rng(seed).normal(size=(n, 3))
    return np.asarray(centre) + radius * d / np.linalg.norm(d, axis=1)[:, None]


def uniform(n, seed):
    return np.random.default_rng(seed).uniform(-1.0, 1.0, size=(n, 3)) * [3.0, 1.0, 0.2] + [100.0, 0.0, -5.0]


def flat(n, seed):
    p = np.random.default_rng(seed).uniform(0.0, 1.0, size=(n, 3))
    p[:, 2] = 5.0
    return p


def lattice(k):
    g = np.arange(k, dtype=np.float64)
    return np.stack(np.meshgrid(g, g * 0.5, g * 2.0, indexing="ij"), axis=-1).reshape(-1, 3)


def duplicates(n, seed):
    p = uniform(n, seed)
    rng = np.random.default_rng(seed + 1)
    return np.concatenate([p, p[rng.integers(0, n, size=n // 2)], p[:10] + 1e-9])[rng.permutation(n + n // 2 + 10)]


CLOUDS = {
    "uniform": uniform(4000, 1),
    "sphere": sphere(4000, 2, 3.0, (10.0, -4.0, 2.0)),
    "flat": flat(500, 3),
    "lattice": lattice(9),
    "duplicates": duplicates(3000, 4),
}


def arrays(hull):
    return hull.vertices.tobytes(), hull.faces.tobytes(), hull.indices.tobytes()


# Each cloud with every limit, and with the other settings spread over them.
@pytest.mark.parametrize(
    "cloud, limit, skin, reverse, eps",
    [
        (cloud, limit, skin, reverse, eps)
        for cloud in CLOUDS
        for limit, skin, reverse, eps in [
            (0, 0.0, False, hullsmith.DEFAULT_MERGE_EPSILON),
            (16, 0.0, True, hullsmith.DEFAULT_MERGE_EPSILON),
            (256, 0.0, False, 0.0),
            (16, 0.05, False, hullsmith.DEFAULT_MERGE_EPSILON),
            (256, -0.05, True, 0.01),
        ]
    ],
)
def test_arrays_are_the_librarys_bytes(library, cloud, limit, skin, reverse, eps):
    points = CLOUDS[cloud]
    flags = HULL_TRIANGLES | (HULL_SKIN_WIDTH if skin else 0) | (HULL_REVERSE_ORDER if reverse else 0)
    want = library.build(points, flags, eps, skin, limit)
    assert want is not None
    hull = hullsmith.convex_hull(points, max_vertices=limit, skin_width=skin, merge_epsilon=eps, reverse=reverse)
    assert arrays(hull) == want
    assert hull.vertices.dtype == np.float64 and hull.vertices.shape == (len(want[0]) // 24, 3)
    assert hull.faces.dtype == np.uint32 and hull.faces.shape[1] == 3
    assert hull.indices.dtype == np.int32


def test_no_hull_is_a_hull_error_as_in_the_library(library):
    three = [[0.0, 0.0, 0.0], [1.0, 2.0, 0.5], [2.0, 0.5, 1.0]]
    assert library.build(np.array(three), HULL_TRIANGLES, hullsmith.DEFAULT_MERGE_EPSILON, 0.0, 0) is None
    with pytest.raises(hullsmith.HullError, match="no hull for these 3 points"):
        hullsmith.convex_hull(three)
    assert issubclass(hullsmith.HullError, ValueError)


@pytest.mark.parametrize("cloud", ["uniform", "sphere", "lattice"])
def test_against_scipy(cloud):
    """With no limit and no merging, the hull stops growing once no point lies
    more than its tolerance (0.001 of the box diagonal) outside: it is Qhull's
    hull less the bumps of at most that height, its vertices are input points
    on Qhull's hull, and Qhull's other vertices lie within the tolerance
    outside it. Where points are coplanar on the hull (the lattice) the
    library may keep a point inside a flat face, which Qhull leaves out."""
    points = CLOUDS[cloud]
    ours = hullsmith.convex_hull(points, merge_epsilon=0.0)
    qhull = scipy.spatial.ConvexHull(points)
    diagonal = float(np.linalg.norm(points.max(axis=0) - points.min(axis=0)))
    d = ours.max_outside_distance
    assert d <= 0.001 * diagonal
    assert ours.volume <= qhull.volume * (1 + 1e-12)
    assert qhull.volume - ours.volume <= qhull.area * d + 1e-12 * qhull.volume
    # Steiner: the area of the hull grown by d exceeds its own by at most 4 pi (w d + d^2), w <= the diagonal.
    assert ours.area <= qhull.area * (1 + 1e-12)
    assert qhull.area - ours.area <= 4 * math.pi * (diagonal * d + d * d) + 1e-12 * qhull.area

    theirs = set(qhull.vertices.tolist())
    mine = set(ours.indices.tolist())
    # Ours off Qhull's vertex list: on Qhull's hull all the same (in a flat face).
    planes = qhull.equations
    for i in mine - theirs:
        assert np.max(planes[:, :3] @ points[i] + planes[:, 3]) > -1e-9 * diagonal
    if cloud != "lattice":
        assert mine <= theirs
    # Qhull's vertices that ours leaves out rise at most the tolerance above our faces' planes.
    missing = sorted(theirs - mine)
    v = ours.vertices
    a, b, c = v[ours.faces[:, 0]], v[ours.faces[:, 1]], v[ours.faces[:, 2]]
    normals = np.cross(b - a, c - a)
    normals /= np.linalg.norm(normals, axis=1)[:, None]
    offsets = np.einsum("fk,fk->f", normals, a)
    if missing:
        rise = (points[missing] @ normals.T - offsets).max(axis=1)
        assert rise.max() <= 0.001 * diagonal
        assert rise.max() <= d * (1 + 1e-9)


def regular_tetrahedron():
    return np.array([[1.0, 1.0, 1.0], [1.0, -1.0, -1.0], [-1.0, 1.0, -1.0], [-1.0, -1.0, 1.0]])


def rotation(z_degrees, x_degrees):
    cz, sz = math.cos(math.radians(z_degrees)), math.sin(math.radians(z_degrees))
    cx, sx = math.cos(math.radians(x_degrees)), math.sin(math.radians(x_degrees))
    return np.array([[1, 0, 0], [0, cx, -sx], [0, sx, cx]]) @ np.array([[cz, -sz, 0], [sz, cz, 0], [0, 0, 1]])


def box(size):
    a, b, c = size
    return np.array([[x, y, z] for x in (0.0, a) for y in (0.0, b) for z in (0.0, c)])


def box_inertia(size):
    a, b, c = size
    v = a * b * c
    return np.diag([v / 12 * (b * b + c * c), v / 12 * (a * a + c * c), v / 12 * (a * a + b * b)])


R = rotation(30.0, 45.0)
SHIFT = np.array([1e3, -200.0, 7.0])


@pytest.mark.parametrize(
    "name, points, volume, area, centroid, inertia",
    [
        ("box", box((2.0, 3.0, 5.0)), 30.0, 62.0, [1.0, 1.5, 2.5], box_inertia((2.0, 3.0, 5.0))),
        ("box with points inside", np.concatenate([box((2.0, 3.0, 5.0)), [[1.0, 1.0, 1.0], [0.5, 2.9, 4.0]]]),
         30.0, 62.0, [1.0, 1.5, 2.5], box_inertia((2.0, 3.0, 5.0))),
        ("regular tetrahedron", regular_tetrahedron(), 8.0 / 3.0, 8.0 * math.sqrt(3.0), [0.0, 0.0, 0.0],
         # V a^2 / 20 about every axis, edge a = 2 sqrt(2)
         np.eye(3) * (8.0 / 3.0) * 8.0 / 20.0),
        ("shifted, rotated box", box((2.0, 3.0, 5.0)) @ R.T + SHIFT, 30.0, 62.0, R @ [1.0, 1.5, 2.5] + SHIFT,
         R @ box_inertia((2.0, 3.0, 5.0)) @ R.T),
    ],
)
def test_mass_properties(name, points, volume, area, centroid, inertia):
    for reverse in (False, True):
        hull = hullsmith.convex_hull(points, merge_epsilon=0.0, reverse=reverse)
        assert hull.volume == pytest.approx(volume, rel=1e-12)
        assert hull.area == pytest.approx(area, rel=1e-12)
        np.testing.assert_allclose(hull.centroid, centroid, rtol=0, atol=1e-12 * (1 + np.abs(centroid).max()))
        np.testing.assert_allclose(hull.inertia, inertia, rtol=0, atol=1e-10 * np.abs(inertia).max())
        assert hull.max_outside_distance <= 1e-12 * (1 + np.abs(points).max())  # the rescaling's last bits


def test_outside_distance_and_indices():
    points = sphere(3000, 9)
    hull = hullsmith.convex_hull(points, max_vertices=20)
    # Every point against every face, by numpy: the distance of the points
    # outside to the nearest point of each triangle.
    v = hull.vertices
    a, b, c = v[hull.faces[:, 0]], v[hull.faces[:, 1]], v[hull.faces[:, 2]]
    normals = np.cross(b - a, c - a)
    normals /= np.linalg.norm(normals, axis=1)[:, None]
    rise = np.einsum("fk,pfk->pf", normals, points[:, None, :] - a[None])
    outside = rise.max(axis=1) > 0
    best = triangle_distances(points[outside], a, b, c).min(axis=1).max()
    assert hull.max_outside_distance == pytest.approx(best, rel=1e-9)
    assert best > 0.01  # a 20-vertex hull leaves most of the sphere outside

    # Indices: the input points the vertices stand for, up to the rescaling's last bits.
    assert np.all(hull.indices >= 0)
    np.testing.assert_allclose(points[hull.indices], hull.vertices, rtol=0, atol=4e-16)
    # A cloud without volume gives its box, whose corners are no input's.
    assert hullsmith.convex_hull(flat(50, 1)).indices.tolist() == [-1] * 8


def triangle_distances(p, a, b, c):
    """(points, triangles) distances: to the plane where the foot lies in the
    triangle, else to the nearest edge."""
    n = np.cross(b - a, c - a)
    n /= np.linalg.norm(n, axis=1)[:, None]
    rel = p[:, None, :] - a[None]
    height = np.einsum("pfk,fk->pf", rel, n)
    foot = p[:, None, :] - height[..., None] * n[None]
    inside = np.ones(height.shape, dtype=bool)
    for x, y in ((a, b), (b, c), (c, a)):
        inside &= np.einsum("pfk,fk->pf", np.cross(y - x, foot - x[None]), n) >= 0

    def segment(x, y):
        e = y - x
        t = np.clip(np.einsum("pfk,fk->pf", p[:, None, :] - x[None], e) / np.einsum("fk,fk->f", e, e), 0.0, 1.0)
        return np.linalg.norm(p[:, None, :] - (x[None] + t[..., None] * e[None]), axis=2)

    edges = np.minimum(np.minimum(segment(a, b), segment(b, c)), segment(c, a))
    return np.where(inside, np.abs(height), edges)


BASE = uniform(2000, 5)


def wide(points, extra):
    w = np.full((len(points), 3 + extra), 7.0)
    w[:, :3] = points
    return w[:, :3]


# Every form numpy turns into an (n, 3) array of reals gives the hull of the
# same float64 values; the ones marked read in place are not copied.
@pytest.mark.parametrize(
    "form, make, in_place",
    [
        ("float64 C-ordered", lambda p: np.ascontiguousarray(p), True),
        ("float64 Fortran-ordered", lambda p: np.asfortranarray(p), False),
        ("float64 every other row", lambda p: np.repeat(p, 2, axis=0)[::2], True),
        ("float64 columns of a wider array", lambda p: wide(p, 2), True),
        ("float64 field of a record, rows 28 bytes apart, unaligned", lambda p: record_field(p), True),
        ("float64 reversed rows", lambda p: p[::-1].copy()[::-1], False),
        ("float64 transposed", lambda p: np.ascontiguousarray(p.T).T, False),
        ("float64 big-endian", lambda p: p.astype(">f8"), False),
        ("float64 read-only", lambda p: read_only(p), True),
        ("list of lists", lambda p: p.tolist(), False),
        ("list of tuples", lambda p: [tuple(r) for r in p.tolist()], False),
        ("float32", lambda p: p.astype(np.float32), False),
        ("int32", lambda p: np.round(p * 100).astype(np.int32), False),
        ("int64", lambda p: np.round(p * 100).astype(np.int64), False),
        ("uint16", lambda p: np.round(p * 100 + 1000).astype(np.uint16), False),
        # numpy keeps these as objects
        ("list of Python ints beyond 64 bits", lambda p: [[round(v * 100) << 70 for v in r] for r in p.tolist()], False),
        ("list of Fractions", lambda p: [[Fraction(v) for v in r] for r in p.tolist()], False),
        ("list of Decimals", lambda p: [[Decimal(v) for v in r] for r in p.tolist()], False),
        ("object array of floats", lambda p: p.astype(object), False),
    ],
)
def test_input_forms(form, make, in_place):
    given = make(BASE)
    values = np.array(given, dtype=np.float64)
    assert (hullsmith._points(given) is given) == in_place
    want = hullsmith.convex_hull(values, max_vertices=32)
    got = hullsmith.convex_hull(given, max_vertices=32)
    assert arrays(got) == arrays(want)


def record_field(p):
    records = np.zeros(len(p), dtype=[("xyz", "<f8", 3), ("weight", "<f4")])
    records["xyz"] = p
    return records["xyz"]


def read_only(p):
    p = p.copy()
    p.flags.writeable = False
    return p


@pytest.mark.parametrize(
    "points, options, error, message",
    [
        (np.zeros((5, 2)), {}, ValueError, r"shape \(n, 3\), not \(5, 2\)"),
        (np.zeros(3), {}, ValueError, r"not \(3,\)"),
        (np.zeros((4, 3, 1)), {}, ValueError, r"not \(4, 3, 1\)"),
        (np.zeros((0, 3)), {}, ValueError, "empty"),
        ([[1, 2, 3], [4, 5]], {}, ValueError, r"\(n, 3\) array of real numbers"),
        ([["a", "b", "c"]] * 4, {}, TypeError, "real numbers"),
        (np.zeros((4, 3), dtype=complex), {}, TypeError, "complex"),
        (np.ones((4, 3), dtype=bool), {}, TypeError, "bool"),
        ([[0, 1, 2], [None, 1, 2]] * 2, {}, TypeError, r"points\[1\]\[0\] is NoneType, not a real number"),
        (np.array([[1, 2, "3"]] * 4, dtype=object), {}, TypeError, r"points\[0\]\[2\] is str"),
        (np.array([[1, True, 3]] * 4, dtype=object), {}, TypeError, r"points\[0\]\[1\] is bool"),
        (None, {}, TypeError, "not objects"),
        (np.array([[0.0, 1.0, 2.0]], dtype=object)[:, :2], {}, TypeError, "not objects"),
        ([[2**1100, 0, 0]] * 4, {}, ValueError, "too large for a double"),
        ([[Decimal("1e400"), 0, 0]] * 4, {}, ValueError, r"points\[0\].*not finite"),
        ([[Decimal("sNaN"), 0, 0]] * 4, {}, ValueError, "not finite"),
        (np.array([[0, 0, 0], [1, 1, 1], [math.nan, 0, 1], [0, 1, 0]]), {}, ValueError, r"points\[2\].*not finite"),
        (np.array([[0, 0, 0], [1, 1, -math.inf], [0, 1, 0]]), {}, ValueError, r"points\[1\]"),
        (BASE, {"skin_width": math.nan}, ValueError, "skin_width must be finite"),
        (BASE, {"skin_width": math.inf}, ValueError, "skin_width must be finite"),
        (BASE, {"skin_width": "0.1"}, TypeError, "skin_width must be a real number"),
        (BASE, {"merge_epsilon": None}, TypeError, "merge_epsilon must be a real number"),
        (BASE, {"max_vertices": -1}, ValueError, "max_vertices"),
        (BASE, {"max_vertices": 2**31}, ValueError, "max_vertices"),
        (BASE, {"max_vertices": 1.5}, TypeError, "max_vertices must be an integer"),
        (BASE, {"max_vertices": True}, TypeError, "max_vertices must be an integer"),
        (BASE, {"reverse": 1}, TypeError, "reverse must be a bool"),
        ([[0.0, 0.0, 0.0], [1.0, 2.0, 0.5], [2.0, 0.5, 1.0]], {}, hullsmith.HullError, "no hull"),
    ],
)
def test_bad_input(points, options, error, message):
    with pytest.raises(error, match=message):
        hullsmith.convex_hull(points, **options)


def test_positional_options_are_refused():
    with pytest.raises(TypeError):
        hullsmith.convex_hull(BASE, 16)


def test_reverse_flips_every_face():
    plain = hullsmith.convex_hull(BASE, max_vertices=40)
    flipped = hullsmith.convex_hull(BASE, max_vertices=40, reverse=True)
    assert plain.vertices.tobytes() == flipped.vertices.tobytes()
    assert np.array_equal(plain.faces[:, ::-1], flipped.faces)
    assert plain.volume == flipped.volume
    assert not plain.vertices.flags.writeable


def test_threads_give_the_results_computed_alone():
    # Two clouds large enough for the library's own helper threads as well.
    clouds = [sphere(20000, 100 + i, 1.0 + i) for i in range(3)] + [uniform(20000, 200 + i) for i in range(3)]
    clouds += [sphere(50000, 300), uniform(50000, 301)]
    settings = [dict(max_vertices=64), dict(), dict(skin_width=0.05, max_vertices=32), dict(skin_width=-0.1)]
    jobs = [(c, settings[i % len(settings)]) for i, c in enumerate(clouds)]

    def run(job):
        hull = hullsmith.convex_hull(job[0], **job[1])
        return arrays(hull) + (hull.volume, hull.max_outside_distance)

    alone = [run(job) for job in jobs]
    with ThreadPoolExecutor(max_workers=8) as pool:
        for _ in range(3):
            assert list(pool.map(run, jobs)) == alone


def test_readme_example_prints_volume_and_error(capsys):
    readme = Path(__file__).resolve().parents[2] / "README.md"
    (example,) = re.findall(r"```python\n(.*?)```", readme.read_text(), re.S)
    exec(compile(example, "README.md", "exec"), {})
    volume, error = map(float, capsys.readouterr().out.split())
    # 64 vertices of a gaussian cloud of 100,000: inside it, short of its hull.
    full = hullsmith.convex_hull(np.random.default_rng(1).normal(size=(100_000, 3)))
    assert 0.8 * full.volume < volume <= full.volume and 0 < error < 0.1


# The numpy-free calls of the compiled half (for hosts without numpy, the
# Blender add-on): float32 coordinates in, the hull rounded to float32 out.
def test_numpy_free_calls_give_the_module_s_hulls():
    points = BASE.astype(np.float32)
    flat = array.array("f", points.tobytes())
    # Flags 5 as the plug-in's: a skin width of 0 (or -0) is the plain hull.
    for limit, skin, eps in ((0, 0.0, hullsmith.DEFAULT_MERGE_EPSILON), (256, -0.0, hullsmith.DEFAULT_MERGE_EPSILON),
                             (16, 0.05, 0.0), (64, -0.1, 0.01)):
        vertices, triangles = hullsmith._hullsmith.build_floats(flat, limit, skin, eps)
        hull = hullsmith.convex_hull(points, max_vertices=limit, skin_width=skin, merge_epsilon=eps)
        assert vertices == hull.vertices.astype(np.float32).tobytes()
        assert triangles == hull.faces.tobytes()
    exact = hullsmith.convex_hull(points, exact=True)
    shape, vertices, sizes, corners = hullsmith._hullsmith.build_exact_floats(flat)
    assert (shape, vertices) == (exact.shape, exact.vertices.astype(np.float32).tobytes())
    assert sizes == np.array([len(f) for f in exact.facets], np.uint32).tobytes()
    assert corners == np.concatenate(exact.facets).tobytes()
    assert hullsmith._hullsmith.build_exact_floats(array.array("f", [0, 0, 0, 1, 1, 1, 2, 2, 2]))[0] == "segment"
    three = array.array("f", [0, 0, 0, 1, 2, 0.5, 2, 0.5, 1])
    assert hullsmith._hullsmith.build_floats(three, 0, 0.0, 0.001) is None


@pytest.mark.parametrize(
    "points, options, error",
    [
        (array.array("d", [0.0] * 12), {}, ValueError),  # not float32
        (array.array("f", [0.0] * 10), {}, ValueError),  # not whole points
        (array.array("f"), {}, ValueError),
        (np.zeros((8, 3), np.float32)[::2], {}, ValueError),  # not contiguous
        (b"\0" * 48, {}, ValueError),
        (array.array("f", [0, 0, math.nan] * 4), {}, ValueError),
        ([0.0] * 12, {}, TypeError),  # no buffer
        (array.array("f", [0.0] * 12), {"skin_width": math.inf}, ValueError),
        (array.array("f", [0.0] * 12), {"max_vertices": 2**31}, ValueError),
        (array.array("f", [0.0] * 12), {"max_vertices": -1}, TypeError),
    ],
)
def test_numpy_free_calls_refuse_bad_input(points, options, error):
    settings = dict(max_vertices=0, skin_width=0.0, merge_epsilon=0.001) | options
    with pytest.raises(error):
        hullsmith._hullsmith.build_floats(points, *settings.values())
    if not options:
        with pytest.raises(error):
            hullsmith._hullsmith.build_exact_floats(points)


def test_help_shows_the_api():
    doc = hullsmith.convex_hull.__doc__
    for word in ("max_vertices", "skin_width", "merge_epsilon", "reverse", "HullError"):
        assert word in doc
    assert "max_outside_distance" in hullsmith.Hull.__doc__


def test_library_messages_are_warnings_not_output(capfd):
    # From about 1e77 on, the library meets a zero vector and says so; the
    # line must not land in the caller's standard output.
    with pytest.warns(RuntimeWarning, match="hull library: Cant normalize ZERO vector"):
        with pytest.raises(hullsmith.HullError):
            hullsmith.convex_hull(np.random.default_rng(1).normal(size=(100, 3)) * 1e77)
    assert capfd.readouterr().out == ""


# Below 1e-6 the cloud has no volume and gives its box; from about 1e77 the
# library finds no hull; in between the measures' cubes and fifth powers
# would overflow or vanish unless taken in units of the hull's size.
@pytest.mark.parametrize("scale", [1e-300, 1e-5, 1e60, 1e76, 1e300])
@pytest.mark.parametrize("settings", [dict(), dict(max_vertices=8), dict(skin_width=0.05)])
def test_extreme_scales_give_a_hull_or_a_hull_error(scale, settings):
    points = sphere(500, 3) * scale
    if "skin_width" in settings:
        settings = dict(skin_width=settings["skin_width"] * scale)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        try:
            hull = hullsmith.convex_hull(points, **settings)
        except hullsmith.HullError:
            return
    assert np.isfinite(hull.vertices).all()
    assert hull.faces.max() < len(hull.vertices)
    # Measures in units of the hull's size: nothing overflows that need not.
    assert hull.area > 0 and not math.isnan(hull.volume) and not np.isnan(hull.inertia).any()
    np.testing.assert_allclose(hull.centroid / scale, 0.0, atol=0.2)  # of the unit sphere, or an 8-vertex hull of it
    assert hull.max_outside_distance <= 0.5 * scale
    if 1e-5 <= scale <= 1e76:
        assert len(hull.vertices) > 8 or settings.get("max_vertices") == 8
        assert 1.6 < hull.volume / scale**3 < 5.2


@pytest.mark.parametrize(
    "points",
    [np.zeros((5, 2)), np.zeros((4, 3), dtype=np.float32), np.zeros((0, 3)), np.zeros((4, 6))[:, ::2],
     np.zeros((4, 3))[::-1]],
)
def test_the_compiled_half_checks_the_layout_too(points):
    with pytest.raises(ValueError, match="use convex_hull"):
        hullsmith._hullsmith.build(points, 0, 0.0, 0.001, False)

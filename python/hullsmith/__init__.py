"""Convex hulls of point clouds, in double precision.

    >>> import numpy as np, hullsmith
    >>> hull = hullsmith.convex_hull(np.random.default_rng(1).normal(size=(10000, 3)), max_vertices=64)
    >>> hull.vertices.shape[0] <= 64
    True

The hull is the HullSmith library's, byte for byte: the points are cleaned
(normalised per axis, points closer than the merge epsilon on every axis
merged), the hull grows from a start tetrahedron until no point lies more
than a small tolerance (about 0.1 % of the cloud's size) outside or the
vertex limit is reached, and a skin width inflates it (positive) or shrinks
the cloud first (negative). A cloud without volume (flat, a line, a point,
or smaller than 1e-6 on an axis) gives the box around it instead.

With exact=True the hull is the exact convex hull of the points as given
instead: its vertices are exactly the extreme points, every point is inside
or on it, and its facets come merged, each with its plane, all decided by
exact orientation tests.
"""

from __future__ import annotations

import decimal
import numbers
import operator

try:
    import numpy as np
except ImportError:  # a host without numpy (Debian's Blender) uses only the compiled half's *_floats calls
    np = None

from . import _hullsmith
from ._hullsmith import Hull

__all__ = ["convex_hull", "Hull", "HullError", "DEFAULT_MERGE_EPSILON"]

#: The library's default merge epsilon: 0.001 in single precision.
DEFAULT_MERGE_EPSILON: float = _hullsmith.DEFAULT_MERGE_EPSILON

_MAX_POINTS = 2**31 - 1
_MAX_STRIDE = 2**32 - 1


class HullError(ValueError):
    """The library found no hull for the points (for example three points
    that span a solid: fewer than four remain after the clean-up)."""


def _real(name: str, value: object) -> float:
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, not {type(value).__name__}")
    return float(value)


def _object_reals(array: np.ndarray) -> np.ndarray:
    """An (n, 3) object array of real numbers as float64: numpy keeps Python
    ints beyond 64 bits, Fractions and Decimals as objects."""
    if array.ndim != 2 or array.shape[1] != 3:
        raise TypeError("points must be an (n, 3) array of real numbers, not objects")
    for at, value in enumerate(array.flat):
        if isinstance(value, (bool, np.bool_)) or not isinstance(value, (numbers.Real, decimal.Decimal)):
            raise TypeError(f"points[{at // 3}][{at % 3}] is {type(value).__name__}, not a real number")
    try:
        return array.astype(np.float64)
    except OverflowError:
        raise ValueError("points has a coordinate too large for a double") from None
    except ValueError:  # a signalling NaN Decimal
        raise ValueError("points has a coordinate that is not finite") from None


def _points(points: object) -> np.ndarray:
    """The points as a float64 (n, 3) array the library can read in place:
    x, y, z of a point adjacent, points a fixed positive stride apart."""
    if isinstance(points, np.ndarray):
        array = points
    else:
        try:
            array = np.asarray(points)
        except ValueError as e:  # ragged nesting
            raise ValueError(f"points must be an (n, 3) array of real numbers: {e}") from None
    if array.dtype.kind == "O":
        array = _object_reals(array)
    if array.dtype.kind not in "fiu":
        raise TypeError(f"points must be real numbers (float or integer), not {array.dtype}")
    if array.ndim != 2 or array.shape[1] != 3:
        raise ValueError(f"points must have shape (n, 3), not {array.shape}")
    n = array.shape[0]
    if n == 0:
        raise ValueError("points is empty: a hull needs at least one point")
    if n > _MAX_POINTS:
        raise ValueError(f"too many points: {n} (the library takes at most {_MAX_POINTS})")
    in_place = (
        array.dtype == np.float64
        and array.dtype.isnative
        and array.strides[1] == 8
        and 0 < array.strides[0] <= _MAX_STRIDE
    )
    if not in_place:
        array = np.ascontiguousarray(array, dtype=np.float64)
    finite = np.isfinite(array).all(axis=1)
    if not finite.all():
        bad = int(np.argmin(finite))
        raise ValueError(f"points[{bad}] has a coordinate that is not finite: {array[bad].tolist()}")
    return array


def convex_hull(
    points,
    *,
    max_vertices: int = 0,
    skin_width: float = 0.0,
    merge_epsilon: float = DEFAULT_MERGE_EPSILON,
    reverse: bool = False,
    exact: bool = False,
) -> Hull:
    """The convex hull of points, as the HullSmith library builds it.

    Args:
        points: anything numpy turns into an (n, 3) array of real numbers
            (float64, float32 or integer arrays, lists of triples, strided or
            Fortran-ordered views; Python ints beyond 64 bits, Fractions and
            Decimals too, which numpy keeps as objects). A float64 array whose rows lie a fixed
            stride apart, with x, y, z adjacent, is read where it lies.
        max_vertices: the vertex limit of the hull's growth; 0 for none.
        skin_width: in the points' units; positive inflates the hull by it
            (carving the hull's face and bevel planes pushed out, so the
            result has more vertices than the limit), negative shrinks the
            cloud towards its centre before the hull is built. 0 for neither.
        merge_epsilon: points closer than this on every axis count as one,
            as a fraction of each axis's extent; used as given (0 merges
            nothing).
        reverse: wind every face clockwise seen from outside instead.
        exact: the exact convex hull instead (no limit, skin width or
            merging: those options must keep their defaults). Its vertices
            are the extreme input points in input order, its faces the
            triangles of its facets, facets and planes the merged facets;
            shape tells a flat, collinear or single-point cloud, which give
            a hull all the same (no HullError).

    Returns:
        A Hull: vertices, faces, indices (the input point each vertex stands
        for), volume, area, centroid, inertia and max_outside_distance.

    Raises:
        TypeError: points, or an option, of the wrong type.
        ValueError: points of the wrong shape, empty, or with a coordinate
            that is not finite; a skin width that is not finite; a vertex
            limit out of range.
        HullError: the library found no hull (a ValueError).

    The hull is built with Python's global lock released, so threads can
    build hulls side by side.
    """
    if np is None:
        raise ImportError("hullsmith.convex_hull needs numpy (on Debian: apt-get install python3-numpy)")
    if isinstance(max_vertices, (bool, np.bool_)):
        raise TypeError("max_vertices must be an integer, not bool")
    try:
        limit = operator.index(max_vertices)
    except TypeError:
        raise TypeError(f"max_vertices must be an integer, not {type(max_vertices).__name__}") from None
    if not 0 <= limit <= _MAX_POINTS:
        raise ValueError(f"max_vertices must be 0 (no limit) or up to {_MAX_POINTS}, not {limit}")
    skin = _real("skin_width", skin_width)
    if not np.isfinite(skin):
        raise ValueError(f"skin_width must be finite, not {skin}")
    epsilon = _real("merge_epsilon", merge_epsilon)
    if not isinstance(reverse, (bool, np.bool_)):
        raise TypeError(f"reverse must be a bool, not {type(reverse).__name__}")
    if not isinstance(exact, (bool, np.bool_)):
        raise TypeError(f"exact must be a bool, not {type(exact).__name__}")
    if exact:
        for name, value, default in (
            ("max_vertices", limit, 0),
            ("skin_width", skin, 0.0),
            ("merge_epsilon", epsilon, DEFAULT_MERGE_EPSILON),
        ):
            if value != default:
                raise ValueError(f"exact=True computes the hull of the points as given: {name} does not apply to it")
        return _hullsmith.build_exact(_points(points), bool(reverse))
    array = _points(points)
    hull = _hullsmith.build(array, limit, skin, epsilon, bool(reverse))
    if hull is None:
        raise HullError(
            f"the library found no hull for these {array.shape[0]} points: fewer than four remain after "
            "merging, or none that span a solid"
        )
    return hull

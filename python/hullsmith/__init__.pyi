import numpy as np
import numpy.typing as npt

DEFAULT_MERGE_EPSILON: float

class HullError(ValueError): ...

class Hull:
    """A convex hull built by convex_hull (read-only arrays)."""
    @property
    def vertices(self) -> npt.NDArray[np.float64]:
        """(m, 3) hull vertices, in the order the faces first use them."""
    @property
    def faces(self) -> npt.NDArray[np.uint32]:
        """(k, 3) triangles, counter-clockwise from outside unless reversed."""
    @property
    def indices(self) -> npt.NDArray[np.int32]:
        """(m,) per vertex the input point it stands for, -1 for none."""
    @property
    def volume(self) -> float: ...
    @property
    def area(self) -> float: ...
    @property
    def centroid(self) -> npt.NDArray[np.float64]:
        """(3,) centre of mass of the solid hull."""
    @property
    def inertia(self) -> npt.NDArray[np.float64]:
        """(3, 3) inertia tensor about the centroid, unit density."""
    @property
    def max_outside_distance(self) -> float:
        """Largest distance from an input point outside the hull to it."""
    @property
    def shape(self) -> str:
        """"polytope"; for an exact hull also "polygon", "segment" or "point"."""
    @property
    def facets(self) -> list[npt.NDArray[np.uint32]] | None:
        """An exact hull's merged facets as vertex numbers, else None."""
    @property
    def planes(self) -> npt.NDArray[np.float64] | None:
        """(len(facets), 4) an exact hull's facet planes nx, ny, nz, d, else None."""

def convex_hull(
    points: npt.ArrayLike,
    *,
    max_vertices: int = 0,
    skin_width: float = 0.0,
    merge_epsilon: float = ...,
    reverse: bool = False,
    exact: bool = False,
) -> Hull: ...

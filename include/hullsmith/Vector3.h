// The point type of HullBuilder's CleanPoints and CompactVertices: three
// doubles, x, y and z, with nothing between them (24 bytes, the stride of a
// plain xyz array).
#pragma once

namespace hullsmith {

struct Vector3 {
    double x, y, z;
};

}  // namespace hullsmith

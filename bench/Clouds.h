// The synthetic clouds of the benchmark, from a fixed seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

enum class CloudKind { Cube, Ball, Sphere, Gaussian, CubeSurface, FarBall, CubeSkin };

const char* CloudName(CloudKind kind);

// count points as x, y, z triples: uniform in the cube [-1, 1]^3, uniform in
// the unit ball, uniform on the unit sphere, standard normal per axis,
// uniform on the surface of the cube (one coordinate exactly -1 or 1, so
// that every face is exactly flat and ties abound), or uniform in the unit
// ball moved to (1e10, 1e10, 1e10) (far from the origin for its size, as
// map coordinates are), or on the cube's surface again with the face
// coordinate up to 1e-12 inside (a scanned flat face: near ties that no
// exact rule settles).
std::vector<double> MakeCloud(CloudKind kind, uint32_t count, uint64_t seed);

}  // namespace bench

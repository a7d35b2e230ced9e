// The synthetic clouds of the benchmark, from a fixed seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

enum class CloudKind { Cube, Ball, Sphere, Gaussian };

const char* CloudName(CloudKind kind);

// count points as x, y, z triples: uniform in the cube [-1, 1]^3, uniform in
// the unit ball, uniform on the unit sphere, or standard normal per axis.
std::vector<double> MakeCloud(CloudKind kind, uint32_t count, uint64_t seed);

}  // namespace bench

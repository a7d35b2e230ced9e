// Reads the vertex positions of an OBJ, OFF, PLY or STL file (nothing else).
#pragma once

#include <string>
#include <vector>

namespace bench {

// x, y, z of every vertex record in file order (for STL, three per facet).
// Returns false when the file cannot be read or its format is not known.
bool ReadModelPositions(const std::string& path, std::vector<double>& xyz);

}  // namespace bench

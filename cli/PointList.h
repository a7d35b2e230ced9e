// The plain point-list format: one point per line, "x y z" separated by
// blanks or commas. Blank lines and lines starting with # are skipped;
// numbers after the third on a line (normals, colours) are ignored.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/ExitCodes.h"

namespace hullsmith {

// Reads every point of the file at path into points (x, y, z in turn).
// Errors name the file and line: EXIT_BAD_FORMAT for a line that is not a
// point, EXIT_NOT_FINITE for a coordinate that is NaN, infinite or beyond
// single precision (the output formats' precision).
bool ReadPointList(const std::string& path, std::vector<double>& points, ToolError& error);

// Writes points as "x y z" lines with enough digits to read back exactly.
bool WritePointList(FILE* stream, const std::vector<double>& points);

}  // namespace hullsmith

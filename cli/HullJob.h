// One mesh's hull: the BuildHull call the plug-in makes for a mesh, and the
// hull in the form the output and the report take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/ModelIo.h"
#include "cli/Options.h"
#include "hullsmith/HullBuilder.h"

namespace hullsmith {

// The request the plug-in's run makes: triangles with the skin width applied
// (flags 5), adjusted by --polygons and --reverse.
HullRequest RequestFor(const ToolSettings& settings);

struct HullJobResult {
    bool ok = false;
    double seconds = 0.0;  // time of the BuildHull call
    bool polygons = false;
    std::vector<double> vertices;       // the library's double vertices
    std::vector<uint32_t> faceSizes;
    std::vector<uint32_t> faceIndices;  // as the library wound them
    std::string failure;                // without a hull: why not
};

// Hulls points (x, y, z in turn) with request (its point fields are set
// here), through a builder with builder's thread settings.
HullJobResult RunHullJob(const HullRequest& request, const std::vector<double>& points,
                         const HullBuilder& builder = HullBuilder());

// The exact hull of the points, as --exact asks (polygons: merged faces). A
// cloud on a line or at one point has no hull: failure says which.
HullJobResult RunExactHullJob(const ToolSettings& settings, const std::vector<double>& points);

// Why BuildHull gives no hull for request (its point fields set): what the
// clean-up leaves of the points, or which step fails on them.
std::string DescribeHullFailure(const HullRequest& request);

}  // namespace hullsmith

// Command-line arguments of hullsmith, parsed into one settings record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/ExitCodes.h"

namespace hullsmith {

// What the user asked for. The hull values mirror the plug-in's settings:
// the skin width and the merge epsilon are taken in single precision, as the
// plug-in's dialog and run hand them to the library.
struct ToolSettings {
    std::string inputPath;               // the first input; the one a single-file run reads
    std::vector<std::string> inputPaths;  // every input, files and folders, in the order given
    int jobs = 0;                        // files hulled at once in a batch; 0: the usable cores
    std::string outputPath;              // empty: compute and report only
    std::vector<std::string> meshPatterns;  // glob patterns; empty selects every mesh
    double skinWidth = 0.0;
    int32_t maxVertices = 256;           // 0: no limit
    double mergeEpsilon = double(0.001f);
    bool polygons = false;               // ask the library for its polygon-list form
    bool reverse = false;                // faces wound clockwise seen from outside
    bool hullOnly = false;               // write the hulls alone instead of the model with them
    bool asciiOutput = false;            // STL and PLY as text instead of binary
    bool json = false;                   // the report as JSON on standard output
    bool quiet = false;                  // no text report
    bool progress = true;                // progress bar on a terminal
    bool measures = true;                // the outside distance and distinct count (the costly measures)
    bool listMeshes = false;             // print the input's meshes and stop
    bool exact = false;                  // the exact convex hull instead of the plug-in's
    bool inPlace = false;                // -o may name the input file itself
};

enum ParseOutcome {
    PARSE_RUN,
    PARSE_HELP,
    PARSE_VERSION,
    PARSE_ERROR,
};

// Fills settings from argv; on PARSE_ERROR, error holds EXIT_BAD_OPTIONS and
// a message that names the offending argument.
ParseOutcome ParseArguments(int argc, const char* const* argv, ToolSettings& settings, ToolError& error);

// The --help text.
const char* HelpText();

}  // namespace hullsmith

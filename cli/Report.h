// The per-mesh report: a text table for people, JSON for scripts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/ExitCodes.h"
#include "measures/HullMeasures.h"
#include "cli/Options.h"

namespace hullsmith {

struct MeshReport {
    std::string name;
    uint64_t inputVertices = 0;
    bool ok = false;
    std::string hullName;     // NAME_lod1, when ok
    uint32_t hullVertices = 0;
    uint32_t hullFaces = 0;
    HullMeasures measures;    // when ok
    bool measured = false;    // measures.maxOutsideDistance and distinctInputs taken
    double measureSeconds = 0.0;
    double seconds = 0.0;     // of the hull computation
    std::string failure;      // why there is no hull, when not ok
};

struct RunReport {
    std::string inputPath;
    std::string outputPath;   // empty: nothing was to be written
    bool written = false;
    ToolSettings settings;
    std::vector<MeshReport> meshes;  // the selected meshes, in model order
    ExitCode exitCode = EXIT_OK;
    std::string error;        // the failure that ended the run, if any
};

void PrintTextReport(FILE* stream, const RunReport& report);
void PrintJsonReport(FILE* stream, const RunReport& report);

// A run that stopped before any mesh was hulled, as JSON (naming the input
// when one is given: a batch's files).
void PrintJsonError(FILE* stream, const ToolError& error, const std::string& input = std::string());

// The text form of a string inside JSON quotes.
std::string JsonEscape(const std::string& text);

}  // namespace hullsmith

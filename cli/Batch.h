// Several model files in one run: folders expanded to their model files,
// the files hulled in parallel (each as a single run of its own would hull
// it), every output written whole or not at all, the reports in input order.
#pragma once

#include <cstdio>
#include <string>

#include "cli/Options.h"
#include "hullsmith/HullBuilder.h"

namespace hullsmith {

// Where one file's run writes its report and its messages. A single input
// writes to the process's streams; a batch's files to buffers of their own,
// printed in input order once the file is done.
struct ToolStreams {
    FILE* out = stdout;
    FILE* err = stderr;
    bool batch = false;  // a batch's file: a JSON error names its input
};

// One file's run: what a single input does, on io, hulling through a builder
// with builder's thread settings.
using FileRun = int (*)(const ToolSettings& settings, const ToolStreams& io, const HullBuilder& builder);

// Whether the arguments make a batch: several inputs, or a folder while -o
// names a folder (or is not given).
bool IsBatch(const ToolSettings& settings);

// Runs the batch and returns the worst exit code of its files (an internal
// error first, then the highest code); a problem with the batch itself (-o
// naming a file, two inputs of the same name) stops it before any file.
int RunBatch(const ToolSettings& settings, FileRun runFile);

}  // namespace hullsmith

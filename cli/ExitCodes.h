// Exit codes of hullsmith, one per class of failure, and the error record that
// carries a class and its message up to main.
#pragma once

#include <string>

namespace hullsmith {

enum ExitCode {
    EXIT_OK = 0,
    EXIT_INTERNAL = 1,         // a fault of the tool itself (out of memory, a library exception)
    EXIT_BAD_OPTIONS = 2,      // unknown option, bad value, no input, a pattern that matches no mesh
    EXIT_UNREADABLE = 3,       // the input is missing, a directory or not readable
    EXIT_BAD_FORMAT = 4,       // unknown extension or content, or a file the reader rejects
    EXIT_EMPTY = 5,            // no points: an empty file, no meshes, a selected mesh without vertices
    EXIT_NOT_FINITE = 6,       // a coordinate that is NaN or infinite
    EXIT_HULL_FAILED = 7,      // the hull of at least one mesh failed (the others are still written)
    EXIT_WRITE_FAILED = 8,     // the output could not be written
};

struct ToolError {
    ExitCode code = EXIT_OK;
    std::string message;  // complete sentence naming the file (and line or mesh where known)
};

}  // namespace hullsmith

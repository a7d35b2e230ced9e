// libFuzzer target: the exact hull of the BuildHull fuzzer's clouds, every
// outcome checked by exact tests (see ExactHullCase.h).
#include <cstdio>
#include <cstdlib>

#include "fuzz/ExactHullCase.h"

using namespace hullsmith::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const BuildHullCase c = DecodeBuildHullCase(data, size);
    const std::string problem = CheckExactHullCase(c);
    if (!problem.empty()) {
        std::fprintf(stderr, "exact hull fuzz finding: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}

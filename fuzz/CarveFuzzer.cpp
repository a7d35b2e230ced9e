// libFuzzer target: the polytope crop and the carve on valid polytopes cut by
// arbitrary planes (see CarveCase.h).
#include <cstdio>
#include <cstdlib>

#include "fuzz/CarveCase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem = hullsmith::fuzzing::CheckCarveCase(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "Carve fuzz finding: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}

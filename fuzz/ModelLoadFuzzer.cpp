// libFuzzer target: the command-line tool's model loading on arbitrary bytes
// under every extension it reads (see ModelLoadCase.h).
#include <pthread.h>
#include <unistd.h>
#if !HULLSMITH_FUZZ_REPLAY
#include <sanitizer/common_interface_defs.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/ReaderProbe.h"
#include "fuzz/ModelLoadCase.h"

using namespace hullsmith;

namespace {

// One scratch directory per process, in memory where the system has it.
std::string ScratchDirectory() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/hullsmith-fuzz-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) std::abort();
    return pattern;
}

const std::string& gDirectory = *new std::string(ScratchDirectory());

void RemoveDirectory() { rmdir(gDirectory.c_str()); }

// The reader's child process is no fuzzing process: a sanitizer report or a
// crash there ends the child, which the loading reports as a corrupt file,
// and must not be written up as a finding of the parent's input.
void InChild() {
#if !HULLSMITH_FUZZ_REPLAY
    __sanitizer_set_death_callback(nullptr);
#endif
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit(&RemoveDirectory);
    pthread_atfork(nullptr, nullptr, &InChild);
    // Well below libFuzzer's -timeout, which counts the child's time too.
    ReaderTimeLimitSeconds() = 2;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ToolError error;
    const std::string problem = fuzzing::CheckModelLoadCase(data, size, gDirectory, error);
    if (!problem.empty()) {
        std::fprintf(stderr, "Model load fuzz finding: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}

// libFuzzer target: BuildHull on any request, every field drawn from the
// input, with every outcome checked (see BuildHullCase.h), and the heap that
// BuildHull holds at its peak kept within the documented bound.
#include <cstdio>
#include <cstdlib>

#include "fuzz/BuildHullCase.h"
#include "fuzz/HeapWatch.h"

using namespace hullsmith;
using namespace hullsmith::fuzzing;

namespace {
// The documented bound on BuildHull's peak heap for n input points
// (docs/ROBUSTNESS.md): kHeapPerPoint bytes for each of max(n, 8) points,
// plus a fixed allowance for the carving's polytopes.
constexpr int64_t kHeapPerPoint = 256;
constexpr int64_t kHeapFixed = 64 * 1024;

int64_t gPeak = 0;
void StartWatch() { HeapWatch::Start(); }
void StopWatch() { gPeak = HeapWatch::Stop(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HeapWatch::Install();
    const BuildHullCase c = DecodeBuildHullCase(data, size);

    gPeak = 0;
    const std::string problem = CheckBuildHullCase(c, &StartWatch, &StopWatch);
    if (!problem.empty()) {
        std::fprintf(stderr, "BuildHull fuzz finding: %s\n", problem.c_str());
        std::abort();
    }
    const uint32_t count = c.request.mPointCount;
    const int64_t n = count > 8 && count <= kMaxFuzzPoints ? count : 8;
    const int64_t bound = kHeapPerPoint * n + kHeapFixed;
    if (std::getenv("HULLSMITH_FUZZ_HEAP_REPORT") != nullptr) {
        std::fprintf(stderr, "heap %lld points %lld per-point %.1f\n", static_cast<long long>(gPeak),
                     static_cast<long long>(n), static_cast<double>(gPeak) / static_cast<double>(n));
    }
    if (gPeak > bound) {
        std::fprintf(stderr, "BuildHull fuzz finding: peak heap %lld bytes for %lld points, bound %lld\n",
                     static_cast<long long>(gPeak), static_cast<long long>(n), static_cast<long long>(bound));
        std::abort();
    }
    return 0;
}

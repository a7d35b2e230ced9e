// libFuzzer target: BuildHull on any request, every field drawn from the
// input, with every outcome checked (see BuildHullCase.h), the heap that
// BuildHull holds at its peak kept within the documented bound, and the
// merge pass with marks (as large clouds take it) against the linear search.
#include <cstdio>
#include <cstdlib>

#include "fuzz/BuildHullCase.h"
#include "fuzz/HeapWatch.h"

using namespace hullsmith;
using namespace hullsmith::fuzzing;

namespace {
// The documented bound on BuildHull's peak heap (docs/ROBUSTNESS.md) for n
// input points and at most h hull vertices: kHeapPerPoint bytes for each of
// max(n, 8) points, kHeapPerVertex for each hull vertex (the working
// triangles and, when carving, their planes), and a fixed allowance for the
// carving's polytopes.
constexpr int64_t kHeapPerPoint = 128;
constexpr int64_t kHeapPerVertex = 768;
constexpr int64_t kHeapFixed = 64 * 1024;

// The most hull vertices the growth can make: the limit (at least the four
// of the start), none below it, or every point.
int64_t MostHullVertices(int64_t n, int32_t limit) {
    if (limit == 0) return n;
    if (limit < 4) return 4;
    return limit < n ? limit : n;
}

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
    const std::string merge = CheckNearPairsCleanUp(c);
    if (!merge.empty()) {
        std::fprintf(stderr, "BuildHull fuzz finding: %s\n", merge.c_str());
        std::abort();
    }
    const std::string paths = CheckFastPathsAgree(c);
    if (!paths.empty()) {
        std::fprintf(stderr, "BuildHull fuzz finding: %s\n", paths.c_str());
        std::abort();
    }
    const uint32_t count = c.request.mPointCount;
    const int64_t n = count > 8 && count <= kMaxFuzzPoints ? count : 8;
    const int64_t bound = kHeapPerPoint * n + kHeapPerVertex * MostHullVertices(n, c.request.mMaxVertices) + kHeapFixed;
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

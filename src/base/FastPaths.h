// Which fast paths the library may take, and from what size on.
//
// Every fast path is a drop-in replacement for a straightforward one and
// gives its answer bit for bit (docs/DESIGN.md lists them with the tests that
// hold them to it). The library always runs with the defaults; tests, the
// fuzzers and the benchmark choose other settings to run the plain paths,
// the narrow lanes or the split steps on small clouds, and compare.
//
// The settings in force are per thread: CurrentFastPaths() is the innermost
// FastPathsScope alive on the calling thread, else the defaults. RunJobs
// hands the caller's settings to the threads it starts.
#pragma once

#include <cstdint>

namespace hullsmith {

struct FastPaths {
    // The straightforward algorithm: the linear merge search, the plain
    // growth loop (grow/PlainGrowth.cpp) with its full extreme-point scans,
    // the plain carve steps.
    bool reference = false;
    // The scans may use four-wide lanes where the processor has them.
    bool wideLanes = true;
    // When above 0, every split step runs in this many jobs (at most
    // kMostJobs) whatever the count.
    int forcedJobs = 0;
    // Split steps run one job per usable thread from this many points on,
    // each job of at least jobLeast points.
    uint32_t jobsFrom = 32768;
    uint32_t jobLeast = 16384;
    // The growth keeps what its sweeps read of each live triangle beside its
    // list while there are at most this many live triangles.
    int32_t cachedLiveMost = 1024;
    // The growth asks the point tree from this many points on (below, the
    // plain scans are as quick).
    int32_t treeFrom = 64;
    // The merge lists its near pairs and runs from them from this many
    // points on.
    uint32_t pairsFrom = 1024;
    // The cone tests scan the searched points side by side (the flat set)
    // once at most this many are left.
    int32_t flatMost = 4096;
    // The points inside the hull of the eight diagonal extremes are set aside
    // before the tree is built from this many points on.
    int32_t setAsideFrom = 4096;
};

// The settings the calling thread runs with.
const FastPaths& CurrentFastPaths();

// The calling thread's settings with one of them changed, for a
// FastPathsScope: FastPathsScope scope(CurrentFastPathsWith(&FastPaths::reference, true)).
template <class T, class V>
FastPaths CurrentFastPathsWith(T FastPaths::*setting, V value) {
    FastPaths paths = CurrentFastPaths();
    paths.*setting = static_cast<T>(value);
    return paths;
}

// Makes paths the calling thread's settings until it goes out of scope.
class FastPathsScope {
public:
    explicit FastPathsScope(const FastPaths& paths);
    ~FastPathsScope();
    FastPathsScope(const FastPathsScope&) = delete;
    FastPathsScope& operator=(const FastPathsScope&) = delete;

private:
    FastPaths mPaths;
    const FastPaths* mOuter;
};

}  // namespace hullsmith

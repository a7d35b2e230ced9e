// Counts of the work done and time per phase, for finding where a job's time
// goes without a profiler. Compiled in only with the build option
// HULLSMITH_COUNTERS (the benchmark's --profile prints them); without it
// every HULLSMITH_COUNT and HULLSMITH_PHASE is empty and costs nothing.
#pragma once

#include <cstdint>

namespace hullsmith {
namespace counters {

enum Count : int {
    kEvaluations,        // StableFarthestPoint calls of the growth
    kConeRounds,         // candidates tried by the cone tests
    kRejections,         // of them, rejected
    kTreeQueries,        // walks of the point tree (farthest point, ranked anchor)
    kLeafPoints,         // points read in the leaves by those walks
    kNodesOpened,        // inner nodes whose children those walks and the gatherings bounded
    kGatherings,         // candidate sets gathered (tree or flat set)
    kGatherPoints,       // points tested by the tree's gatherings
    kCandidatesKept,     // points kept by the gatherings
    kCandidateScans,     // scans of a candidate set
    kCandidatesScanned,  // points read by those scans
    kFlatScans,          // scans of the flat set
    kMergeTests,         // near tests of the merge pass (grids and pair sweep)
    kMergeReplacements,  // kept points replaced by a newcomer
    kMergePairs,         // near pairs listed for the merge pass
    kPrunes,             // prunes of the tree
    kPrunedPoints,       // points they dropped
    kPruneSteps,         // cells the prunes' walks visited
    kCountKinds
};

enum Phase : int {
    kCleanUp,    // the merge pass
    kTreeBuild,  // the point tree and the set-aside
    kGrowth,     // the hull growth (with the tree, the prunes and the check)
    kPrune,      // the prunes of the tree
    kSoundness,  // the closing check of the grown mesh
    kSetAside,   // the set-aside (within the tree build)
    kRebuild,    // the tree rebuilds (within the prunes, or on a keeper's rejection)
    kFlatBuild,  // the flat sets made (within the growth)
    kPhaseKinds
};

// Whether the library was built with the counters.
bool Enabled();
// Zeroes every count and time.
void Reset();
uint64_t Value(Count c);
double Milliseconds(Phase p);
const char* NameOf(Count c);
const char* NameOf(Phase p);

void Add(Count c, uint64_t n);
void AddTime(Phase p, uint64_t nanoseconds);
uint64_t NowNanoseconds();

// Adds the time of its scope to a phase.
class PhaseTimer {
public:
    explicit PhaseTimer(Phase p) : phase_(p), start_(NowNanoseconds()) {}
    ~PhaseTimer() { AddTime(phase_, NowNanoseconds() - start_); }
    PhaseTimer(const PhaseTimer&) = delete;
    PhaseTimer& operator=(const PhaseTimer&) = delete;

private:
    Phase phase_;
    uint64_t start_;
};

}  // namespace counters
}  // namespace hullsmith

#if defined(HULLSMITH_COUNTERS)
#define HULLSMITH_COUNT(kind, n) ::hullsmith::counters::Add(::hullsmith::counters::kind, static_cast<uint64_t>(n))
#define HULLSMITH_PHASE(kind) const ::hullsmith::counters::PhaseTimer hullsmithPhase##kind(::hullsmith::counters::kind)
#else
#define HULLSMITH_COUNT(kind, n) static_cast<void>(0)
#define HULLSMITH_PHASE(kind) static_cast<void>(0)
#endif

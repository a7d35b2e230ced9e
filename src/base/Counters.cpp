#include "base/Counters.h"

#include <atomic>
#if defined(HULLSMITH_COUNTERS)
#include <chrono>
#endif

namespace hullsmith {
namespace counters {

namespace {
// Relaxed atomics: the marking adds from several threads, and the totals
// are read only once the job is done.
std::atomic<uint64_t> gCounts[kCountKinds];
std::atomic<uint64_t> gNanoseconds[kPhaseKinds];
}  // namespace

bool Enabled() {
#if defined(HULLSMITH_COUNTERS)
    return true;
#else
    return false;
#endif
}

void Reset() {
    for (auto& c : gCounts) c.store(0, std::memory_order_relaxed);
    for (auto& t : gNanoseconds) t.store(0, std::memory_order_relaxed);
}

uint64_t Value(Count c) { return gCounts[c].load(std::memory_order_relaxed); }

double Milliseconds(Phase p) { return 1e-6 * static_cast<double>(gNanoseconds[p].load(std::memory_order_relaxed)); }

const char* NameOf(Count c) {
    static const char* const kNames[kCountKinds] = {
        "evaluations",        "cone rounds",    "rejections",           "tree queries",       "leaf points read",
        "nodes opened",       "gatherings",     "points gathered from", "candidates kept",    "candidate scans",
        "candidates scanned", "flat-set scans", "merge near tests",     "merge replacements", "merge near pairs",
        "prunes",             "points pruned",  "prune walk steps"};
    return kNames[c];
}

const char* NameOf(Phase p) {
    static const char* const kNames[kPhaseKinds] = {"clean-up", "tree build", "growth", "prunes", "soundness check",
                                                         "set-aside", "tree rebuilds", "flat-set builds"};
    return kNames[p];
}

void Add(Count c, uint64_t n) { gCounts[c].fetch_add(n, std::memory_order_relaxed); }

void AddTime(Phase p, uint64_t nanoseconds) { gNanoseconds[p].fetch_add(nanoseconds, std::memory_order_relaxed); }

// The clock only in a build with the counters: on MinGW the standard
// clock comes from the threads library, which the plug-in must not link.
uint64_t NowNanoseconds() {
#if defined(HULLSMITH_COUNTERS)
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
#else
    return 0;
#endif
}

}  // namespace counters
}  // namespace hullsmith

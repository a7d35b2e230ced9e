// Work split over threads, for the few steps of a large cloud whose result
// does not depend on how it is split: each job writes what a single pass
// would write there.
//
// The jobs run on helper threads started once and kept (or on the caller's
// job runner), each with the caller's FastPaths in force. A job may run on
// another thread than the call: it must not touch the per-thread working
// state (the triangle table, the plane tolerance).
//
// Built without threads (HULLSMITH_NO_THREADS, or a standard library without
// them): there every job runs on the calling thread, one after the other.
#pragma once

#include <cstdint>

#include "base/PerThread.h"
#include "hullsmith/HullBuilder.h"

namespace hullsmith {

// How many threads this process may run at once: the CPUs it is allowed on
// (its affinity, so a process pinned to one core gets 1), at least 1.
int UsableThreads();

// The most jobs a step is split into.
constexpr int kMostJobs = 4;

// How the calls on this thread may split their steps; the builder's entry
// points set it from the builder for the length of a call.
struct JobPolicy {
    int mostHelpers = -1;  // helper threads besides the caller's; negative: no cap
    HullJobRunner runner;  // the caller's runner, or none (null mRun)
};
extern HULLSMITH_PER_THREAD JobPolicy gJobPolicy;

// Puts the builder's thread settings in force on this thread until its end.
class ScopedJobPolicy {
public:
    explicit ScopedJobPolicy(const HullBuilder& builder);
    ~ScopedJobPolicy();
    ScopedJobPolicy(const ScopedJobPolicy&) = delete;
    ScopedJobPolicy& operator=(const ScopedJobPolicy&) = delete;

private:
    JobPolicy mSaved;
};

// How many jobs a step over count points is split into: from
// FastPaths::jobsFrom (32,768) points on (below, the steps take a few hundred
// microseconds and handing them out would eat much of what it saves) one per
// usable thread, or per worker of the caller's runner, within the cap of
// helper threads; at most kMostJobs, each of at least FastPaths::jobLeast
// (16,384) points; FastPaths::forcedJobs, when set, for any count.
int JobsFor(uint32_t count);

// Runs job(0) ... job(count - 1), each once, and returns when all are done:
// through the caller's runner when there is one, else the caller takes the
// jobs in turn while up to count - 1 helper threads (within the cap) take
// them too. Helpers that cannot be started, or that are busy with another
// call's jobs, leave theirs to the caller.
void RunJobs(int count, void (*job)(void* context, int index), void* context);

// The same with any callable taking the job's index.
template <class Job>
void RunJobs(int count, Job& job) {
    RunJobs(
        count, [](void* context, int index) { (*static_cast<Job*>(context))(index); }, &job);
}

}  // namespace hullsmith

// Work split over threads, for the few steps of a large cloud whose result
// does not depend on how it is split: each job writes what a single pass
// would write there.
//
// Built without threads where the standard library has none (MinGW's win32
// thread model): there every job runs on the calling thread, one after the
// other.
#pragma once

#include <cstdint>

namespace hullsmith {

// How many threads this process may run at once: the CPUs it is allowed on
// (its affinity, so a process pinned to one core gets 1), at least 1.
int UsableThreads();

// The most jobs a step is split into.
constexpr int kMostJobs = 4;

// How many jobs a step over count points is split into: one per usable
// thread from FastPaths::jobsFrom (32,768) points on (below, the steps take a
// few hundred microseconds and a thread's start would eat much of what it
// saves), at most kMostJobs, each of at least FastPaths::jobLeast (16,384)
// points; FastPaths::forcedJobs, when set, for any count.
int JobsFor(uint32_t count);

// Runs job(0) ... job(count - 1), each on its own thread (job 0 on the
// caller's), and returns when all are done. A thread that cannot be started
// leaves its job to the caller. Every job runs with the caller's FastPaths.
void RunJobs(int count, void (*job)(void* context, int index), void* context);

// The same with any callable taking the job's index.
template <class Job>
void RunJobs(int count, Job& job) {
    RunJobs(count, [](void* context, int index) { (*static_cast<Job*>(context))(index); }, &job);
}

}  // namespace hullsmith

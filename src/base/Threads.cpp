#include "base/Threads.h"

#include <cassert>
#include <cstddef>
#include <cstdlib>

// libstdc++ declares std::thread only on a thread model it supports.
#if defined(_GLIBCXX_HAS_GTHREADS) || defined(_MSC_VER) || \
    (defined(_LIBCPP_VERSION) && !defined(_LIBCPP_HAS_NO_THREADS))
#define HULLSMITH_THREADS 1
#include <exception>
#include <new>
#include <thread>
#if defined(__linux__)
#include <sched.h>
#endif
#endif

#include "base/FastPaths.h"

namespace hullsmith {

int JobsFor(uint32_t count) {
    const FastPaths& paths = CurrentFastPaths();
    if (paths.forcedJobs > 0) return paths.forcedJobs < kMostJobs ? paths.forcedJobs : kMostJobs;
    if (count < paths.jobsFrom) return 1;
    int jobs = UsableThreads();
    if (jobs > kMostJobs) jobs = kMostJobs;
    if (static_cast<uint32_t>(jobs) > count / paths.jobLeast) jobs = static_cast<int>(count / paths.jobLeast);
    jobs = jobs < 1 ? 1 : jobs;
    assert(jobs >= 1 && jobs <= kMostJobs);
    return jobs;
}

int UsableThreads() {
#if defined(HULLSMITH_THREADS)
#if defined(__linux__) && defined(CPU_COUNT)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int allowed = CPU_COUNT(&set);
        return allowed > 0 ? allowed : 1;
    }
#endif
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(hardware) : 1;
#else
    return 1;
#endif
}

void RunJobs(int count, void (*job)(void* context, int index), void* context) {
    if (count <= 0) return;
#if defined(HULLSMITH_THREADS)
    if (count > 1) {
        std::thread* threads =
            static_cast<std::thread*>(std::malloc(static_cast<size_t>(count - 1) * sizeof(std::thread)));
        int started = 0;
        const FastPaths* paths = &CurrentFastPaths();  // outlives the jobs: the caller joins them
        if (threads != nullptr) {
            for (; started < count - 1; ++started) {
                try {
                    const int index = started + 1;
                    new (threads + started) std::thread([paths, job, context, index] {
                        const FastPathsScope scope(*paths);
                        job(context, index);
                    });
                } catch (const std::exception&) {  // no thread to be had (or no memory for its start)
                    break;
                }
            }
        }
        job(context, 0);
        for (int k = started + 1; k < count; ++k) job(context, k);
        for (int k = 0; k < started; ++k) {
            threads[k].join();
            threads[k].~thread();
        }
        std::free(threads);
        return;
    }
#endif
    for (int k = 0; k < count; ++k) job(context, k);
}

}  // namespace hullsmith

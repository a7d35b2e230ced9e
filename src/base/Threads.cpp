#include "base/Threads.h"

#include <cassert>
#include <cstddef>
#include <cstdlib>

#if defined(HULLSMITH_THREADS)
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#if defined(__linux__)
#include <sched.h>
#endif
#endif

#include "base/FastPaths.h"

namespace hullsmith {

HULLSMITH_PER_THREAD JobPolicy gJobPolicy;

ScopedJobPolicy::ScopedJobPolicy(const HullBuilder& builder) : mSaved(gJobPolicy) {
    gJobPolicy.mostHelpers = builder.HelperThreads();
    gJobPolicy.runner = builder.JobRunner();
}

ScopedJobPolicy::~ScopedJobPolicy() { gJobPolicy = mSaved; }

int JobsFor(uint32_t count) {
    const FastPaths& paths = CurrentFastPaths();
    if (paths.forcedJobs > 0) return paths.forcedJobs < kMostJobs ? paths.forcedJobs : kMostJobs;
    if (count < paths.jobsFrom) return 1;
    const JobPolicy& policy = gJobPolicy;
    int jobs;
    if (policy.runner.mRun != nullptr) {
        jobs = policy.runner.mWorkers;
    } else {
        jobs = UsableThreads();
        if (policy.mostHelpers >= 0 && jobs > policy.mostHelpers + 1) jobs = policy.mostHelpers + 1;
    }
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

namespace {

// A job with the caller's FastPaths, for whatever thread runs it.
struct PathsJob {
    const FastPaths* paths;  // the caller's: outlives the step
    void (*job)(void* context, int index);
    void* context;

    static void Run(void* self, int index) {
        const PathsJob& j = *static_cast<const PathsJob*>(self);
        const FastPathsScope scope(*j.paths);
        j.job(j.context, index);
    }
};

}  // namespace

#if defined(HULLSMITH_THREADS)
namespace {

// The jobs of one split step while its call runs them. Whoever runs a job
// first claims its index, so each runs once; the call waits until the
// helpers that joined in have left.
struct Step {
    void (*job)(void* context, int index);
    void* context;
    int count;
    int mostHelpers;
    std::atomic<int> next{0};
    int helping = 0;  // under the pool's lock
    Step* later = nullptr;

    void RunClaimed() {
        for (int i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed)) {
            job(context, i);
        }
    }
    bool Exhausted() const { return next.load(std::memory_order_relaxed) >= count; }
};

// Up to kMostJobs - 1 helper threads, started when a step first wants them
// and kept until the process ends (a thread's start and join cost about as
// much as a 16,384-point job saves). Steps of calls on several threads queue
// up; a helper joins the oldest one that still has jobs and room.
class HelperPool {
public:
    ~HelperPool() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStopping = true;
        }
        mWake.notify_all();
        for (int k = 0; k < mStarted; ++k) mThreads[k].join();
    }

    void Run(Step& step) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            StartHelpers(step.mostHelpers);
            if (mStarted > 0) Append(step);
        }
        mWake.notify_all();
        step.RunClaimed();
        // Every job is claimed now; wait for the helpers still running one.
        std::unique_lock<std::mutex> lock(mMutex);
        Remove(step);
        mLeft.wait(lock, [&] { return step.helping == 0; });
    }

private:
    void StartHelpers(int wanted) {
        if (wanted > kMostJobs - 1) wanted = kMostJobs - 1;
        while (mStarted < wanted) {
            try {
                mThreads[mStarted] = std::thread([this] { Help(); });
            } catch (const std::exception&) {  // no thread to be had: the calls do the work
                return;
            }
            ++mStarted;
        }
    }

    void Append(Step& step) {
        Step** at = &mFirst;
        while (*at != nullptr) at = &(*at)->later;
        *at = &step;
        step.later = nullptr;
    }

    void Remove(Step& step) {
        for (Step** at = &mFirst; *at != nullptr; at = &(*at)->later) {
            if (*at == &step) {
                *at = step.later;
                return;
            }
        }
    }

    // The oldest queued step with a job left and room for one more helper;
    // exhausted steps leave the queue.
    Step* Joinable() {
        Step** at = &mFirst;
        while (*at != nullptr) {
            Step* s = *at;
            if (s->Exhausted()) {
                *at = s->later;
                continue;
            }
            if (s->helping < s->mostHelpers) return s;
            at = &s->later;
        }
        return nullptr;
    }

    void Help() {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            Step* step = nullptr;
            mWake.wait(lock, [&] { return mStopping || (step = Joinable()) != nullptr; });
            if (mStopping) return;
            step->helping += 1;
            lock.unlock();
            step->RunClaimed();
            lock.lock();
            step->helping -= 1;
            if (step->helping == 0) mLeft.notify_all();
        }
    }

    std::mutex mMutex;
    std::condition_variable mWake;  // a step was queued, or the pool stops
    std::condition_variable mLeft;  // a helper left a step
    Step* mFirst = nullptr;
    bool mStopping = false;
    int mStarted = 0;
    std::thread mThreads[kMostJobs - 1];
};

HelperPool& Helpers() {
    static HelperPool pool;
    return pool;
}

}  // namespace
#endif

void RunJobs(int count, void (*job)(void* context, int index), void* context) {
    if (count <= 0) return;
    const JobPolicy& policy = gJobPolicy;
    PathsJob withPaths{&CurrentFastPaths(), job, context};
    if (count > 1 && policy.runner.mRun != nullptr) {
        policy.runner.mRun(policy.runner.mUser, count, &PathsJob::Run, &withPaths);
        return;
    }
#if defined(HULLSMITH_THREADS)
    if (count > 1 && policy.mostHelpers != 0) {
        Step step;
        step.job = &PathsJob::Run;
        step.context = &withPaths;
        step.count = count;
        step.mostHelpers = policy.mostHelpers < 0 || policy.mostHelpers > count - 1 ? count - 1 : policy.mostHelpers;
        Helpers().Run(step);
        return;
    }
#endif
    for (int k = 0; k < count; ++k) job(context, k);
}

}  // namespace hullsmith

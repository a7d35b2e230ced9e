// The work split: every job runs once whatever the threads do, and the job
// counts stay within their bounds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/Threads.h"
#include "base/FastPaths.h"

namespace hullsmith {
namespace {

TEST(Threads, RunJobsRunsEveryJobOnce) {
    for (int count : {0, 1, 2, kMostJobs, 9}) {
        // Atomics can't be moved, so the vector gets its full size here, with one spare slot when
        // count is 0.
        std::vector<std::atomic<int>> runs(static_cast<size_t>(count > 0 ? count : 1));
        for (auto& r : runs) r = 0;
        // Each job adds to the slot of its own index, so a job run twice shows as 2 and a lost one
        // as 0. Reading the slots straight after RunJobs relies on it returning only when its jobs
        // are done.
        auto job = [&](int index) { runs[static_cast<size_t>(index)] += 1; };
        RunJobs(count, job);
        for (int k = 0; k < count; ++k) {
            EXPECT_EQ(runs[static_cast<size_t>(k)].load(), 1) << count << " jobs, job " << k;
        }
    }
}

TEST(Threads, JobCountsStayWithinBounds) {
    EXPECT_GE(UsableThreads(), 1);
    // Installs default settings, so that no forced job count hides the rule based on size.
    const FastPathsScope unforced(FastPaths{});
    EXPECT_EQ(JobsFor(0), 1);
    EXPECT_EQ(JobsFor(32767), 1);
    for (uint32_t count : {32768u, 100000u, 1000000u, UINT32_MAX}) {
        EXPECT_GE(JobsFor(count), 1);
        EXPECT_LE(JobsFor(count), kMostJobs);
        EXPECT_LE(JobsFor(count), UsableThreads());
        // A split must leave each job at least 16384 items: 32768 allows 2 jobs and 100000 allows
        // 6, while 32767 is still one job.
        EXPECT_LE(static_cast<uint32_t>(JobsFor(count)), count / 16384);
    }
    {
        // A forced count overrides the size rule, so even 10 items give 3 jobs; the upper limit of
        // kMostJobs still holds, as the last check shows.
        const FastPathsScope forced(CurrentFastPathsWith(&FastPaths::forcedJobs, 3));
        EXPECT_EQ(JobsFor(10), 3);
    }
    const FastPathsScope forced(CurrentFastPathsWith(&FastPaths::forcedJobs, kMostJobs + 5));
    EXPECT_EQ(JobsFor(10), kMostJobs);
}

// Counts the jobs and runs them on the calling thread.
void RunHere(void* user, int count, HullJob job, void* context) {
    *static_cast<int*>(user) += count;
    // Runs the jobs in index order and returns after the last one, which is all the tests need
    // from a runner.
    for (int i = 0; i < count; ++i) job(context, i);
}

TEST(Threads, BuilderSettingsBoundTheSplit) {
    const FastPathsScope unforced(FastPaths{});
    int asked = 0;
    // One builder setting and the job count it allows. One helper allows 2 jobs because the
    // calling thread works too, whereas 3 workers of a runner allow just 3. Size still limits
    // both: 40000 / 16384 gives 2.
    struct Row {
        int helpers;
        int workers;  // 0: no runner
        uint32_t count;
        int most;
    };
    for (const Row& row : {Row{0, 0, 1000000, 1}, Row{1, 0, 1000000, 2}, Row{2, 0, 40000, 2},
                           Row{-1, 3, 1000000, 3}, Row{0, 7, 1000000, kMostJobs}, Row{-1, 4, 40000, 2},
                           Row{-1, 4, 32767, 1}}) {
        HullBuilder builder;
        builder.SetHelperThreads(row.helpers);
        if (row.workers > 0) builder.SetJobRunner({RunHere, &asked, row.workers});
        // Declared after the builder, so the policy is taken back before the builder goes, at the
        // end of each round.
        const ScopedJobPolicy policy(builder);
        const int jobs = JobsFor(row.count);
        // With a runner the count is exact. Without one the machine's usable threads may lower it
        // further, so only the bounds can be checked.
        if (row.workers > 0) {
            EXPECT_EQ(jobs, row.most) << row.workers << " workers, " << row.count << " points";
        } else {
            EXPECT_GE(jobs, 1);
            EXPECT_LE(jobs, row.most) << row.helpers << " helpers, " << row.count << " points";
        }
    }
    // Back to the defaults once the call's scope ends.
    EXPECT_EQ(gJobPolicy.mostHelpers, -1);
    EXPECT_EQ(gJobPolicy.runner.mRun, nullptr);
}

// A job runs with the caller's fast-path settings on whatever thread takes
// it: the library's helpers, or the caller's runner.
TEST(Threads, JobsSeeTheCallersFastPaths) {
    const FastPathsScope marked(CurrentFastPathsWith(&FastPaths::flatMost, 123));
    std::atomic<int> seen{0};
    auto job = [&](int) { seen += CurrentFastPaths().flatMost == 123 ? 1 : 0; };
    for (int step = 0; step < 20; ++step) RunJobs(kMostJobs, job);
    EXPECT_EQ(seen.load(), 20 * kMostJobs);
    seen = 0;
    std::atomic<int> calls{0};
    HullBuilder own;
    // This runner starts new threads, which begin with default settings of their own. The count of
    // matches is right only if RunJobs carries the caller's settings along with the job.
    own.SetJobRunner({[](void* user, int count, HullJob run, void* context) {
                          static_cast<std::atomic<int>*>(user)->fetch_add(1);
                          std::vector<std::thread> threads;
                          for (int i = 0; i < count; ++i) threads.emplace_back(run, context, i);
                          // The jobs use the caller's local variables, so the runner must join its
                          // threads before it returns.
                          for (std::thread& t : threads) t.join();
                      },
                      &calls, kMostJobs});
    const ScopedJobPolicy policy(own);
    RunJobs(kMostJobs, job);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(seen.load(), kMostJobs);
}

TEST(Threads, JobsRunWhereTheSettingsSay) {
    const std::thread::id caller = std::this_thread::get_id();
    // Jobs may run at the same time, and std::set can't take concurrent inserts.
    std::mutex lock;
    std::set<std::thread::id> where;
    auto job = [&](int) {
        std::lock_guard<std::mutex> hold(lock);
        where.insert(std::this_thread::get_id());
    };
    {
        HullBuilder none;
        none.SetHelperThreads(0);
        const ScopedJobPolicy policy(none);
        RunJobs(kMostJobs, job);
        EXPECT_EQ(where, std::set<std::thread::id>{caller}) << "a job left the calling thread";
    }
    {
        int asked = 0;
        HullBuilder own;
        own.SetHelperThreads(0);
        // The runner is used although helpers are set to 0, and it is handed all 3 jobs although
        // it declares 2 workers.
        own.SetJobRunner({RunHere, &asked, 2});
        const ScopedJobPolicy policy(own);
        RunJobs(3, job);
        EXPECT_EQ(asked, 3) << "the caller's runner was passed over";
    }
    // The helpers are kept: many steps in a row neither lose a job nor
    // start a thread each (their number stays within the most a step asks).
    where.clear();
    std::atomic<int> runs{0};
    auto count = [&](int index) {
        job(index);
        runs += 1;
    };
    // No policy scope is active here, so the default helper setting applies.
    for (int step = 0; step < 200; ++step) RunJobs(kMostJobs, count);
    EXPECT_EQ(runs.load(), 200 * kMostJobs);
    EXPECT_LE(where.size(), static_cast<size_t>(kMostJobs));
}

}  // namespace
}  // namespace hullsmith

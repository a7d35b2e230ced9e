// The work split: every job runs once whatever the threads do, and the job
// counts stay within their bounds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/Threads.h"
#include "base/FastPaths.h"

namespace hullsmith {
namespace {

TEST(Threads, RunJobsRunsEveryJobOnce) {
    for (int count : {0, 1, 2, kMostJobs, 9}) {
        std::vector<std::atomic<int>> runs(static_cast<size_t>(count > 0 ? count : 1));
        for (auto& r : runs) r = 0;
        auto job = [&](int index) { runs[static_cast<size_t>(index)] += 1; };
        RunJobs(count, job);
        for (int k = 0; k < count; ++k) {
            EXPECT_EQ(runs[static_cast<size_t>(k)].load(), 1) << count << " jobs, job " << k;
        }
    }
}

TEST(Threads, JobCountsStayWithinBounds) {
    EXPECT_GE(UsableThreads(), 1);
    const FastPathsScope unforced(FastPaths{});
    EXPECT_EQ(JobsFor(0), 1);
    EXPECT_EQ(JobsFor(32767), 1);
    for (uint32_t count : {32768u, 100000u, 1000000u, UINT32_MAX}) {
        EXPECT_GE(JobsFor(count), 1);
        EXPECT_LE(JobsFor(count), kMostJobs);
        EXPECT_LE(JobsFor(count), UsableThreads());
        EXPECT_LE(static_cast<uint32_t>(JobsFor(count)), count / 16384);
    }
    {
        const FastPathsScope forced(CurrentFastPathsWith(&FastPaths::forcedJobs, 3));
        EXPECT_EQ(JobsFor(10), 3);
    }
    const FastPathsScope forced(CurrentFastPathsWith(&FastPaths::forcedJobs, kMostJobs + 5));
    EXPECT_EQ(JobsFor(10), kMostJobs);
}

}  // namespace
}  // namespace hullsmith

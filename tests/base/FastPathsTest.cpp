// The fast-path settings: scopes nest and put the outer settings back, each
// thread has its own, and the jobs of a split step run with the caller's.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/FastPaths.h"
#include "base/Threads.h"

namespace hullsmith {
namespace {

TEST(FastPaths, ScopesNestAndRestore) {
    EXPECT_FALSE(CurrentFastPaths().reference);
    {
        const FastPathsScope outer(CurrentFastPathsWith(&FastPaths::reference, true));
        {
            const FastPathsScope inner(CurrentFastPathsWith(&FastPaths::flatMost, 7));
            EXPECT_TRUE(CurrentFastPaths().reference);  // kept from the outer scope
            EXPECT_EQ(CurrentFastPaths().flatMost, 7);
        }
        EXPECT_TRUE(CurrentFastPaths().reference);
        EXPECT_EQ(CurrentFastPaths().flatMost, FastPaths().flatMost);
    }
    EXPECT_FALSE(CurrentFastPaths().reference);
}

TEST(FastPaths, EachThreadHasItsOwnAndJobsGetTheCallers) {
    const FastPathsScope scope(CurrentFastPathsWith(&FastPaths::pairsFrom, 5u));
    uint32_t elsewhere = 0;
    std::thread other([&] { elsewhere = CurrentFastPaths().pairsFrom; });
    other.join();
    EXPECT_EQ(elsewhere, FastPaths().pairsFrom);

    std::atomic<int> matching{0};
    auto job = [&](int) { matching += CurrentFastPaths().pairsFrom == 5u ? 1 : 0; };
    RunJobs(kMostJobs, job);
    EXPECT_EQ(matching.load(), kMostJobs);
}

}  // namespace
}  // namespace hullsmith

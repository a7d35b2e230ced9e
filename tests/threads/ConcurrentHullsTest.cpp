// Hulls from many threads at once: every request, run on many threads at the
// same time with shared and own builders, whatever the helper threads, gives
// the bytes it gives alone; threads that end release their working state.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#if defined(__linux__)
#include <dirent.h>
#include <sched.h>
#endif

#include "hullsmith/HullBuilder.h"
#include "hullsmith/Vector3.h"

namespace hullsmith {
namespace {

// A small reproducible generator, so that every thread sees the same clouds.
class Lcg {
public:
    explicit Lcg(uint64_t seed) : mState(seed) {}
    double Next() {  // in [-1, 1)
        mState = mState * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(mState >> 11) * 0x1p-52 - 1.0;
    }

private:
    uint64_t mState;
};

enum class Shape { kCube, kBall, kSphere, kFlat };

std::vector<double> Cloud(Shape shape, uint32_t count, uint64_t seed) {
    Lcg r(seed);
    std::vector<double> xyz;
    xyz.reserve(3 * static_cast<size_t>(count));
    while (xyz.size() < 3 * static_cast<size_t>(count)) {
        double p[3] = {r.Next(), r.Next(), r.Next()};
        const double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (shape == Shape::kBall && len > 1.0) continue;
        if (shape == Shape::kSphere) {
            if (len < 1e-3) continue;
            for (double& c : p) c /= len;
        }
        if (shape == Shape::kFlat) p[2] = 0.25;
        xyz.insert(xyz.end(), p, p + 3);
    }
    return xyz;
}

struct Case {
    const char* name;
    Shape shape;
    uint32_t count;
    uint32_t flags;
    double skinWidth;
    int32_t maxVertices;
};

constexpr uint32_t kTri = HULL_TRIANGLES;
constexpr uint32_t kPoly = 0;
constexpr uint32_t kRev = HULL_REVERSE_ORDER;
constexpr uint32_t kSkin = HULL_SKIN_WIDTH;

// Plain, carved, shrunk, limited, both forms and windings, degenerate and
// tiny clouds, and clouds past the 32,768 points from which steps are split.
const Case kCases[] = {
    {"ball plain", Shape::kBall, 3000, kTri, 0.0, 0},
    {"sphere limit 24", Shape::kSphere, 2000, kTri, 0.0, 24},
    {"cube carved", Shape::kCube, 1500, kTri | kSkin, 0.05, 64},
    {"ball carved polygons", Shape::kBall, 1200, kPoly | kSkin, 0.1, 32},
    {"sphere shrunk reversed", Shape::kSphere, 1500, kTri | kRev | kSkin, -0.2, 0},
    {"ball polygons reversed", Shape::kBall, 2500, kPoly | kRev, 0.0, 100},
    {"flat cloud", Shape::kFlat, 500, kTri, 0.0, 0},
    {"four points", Shape::kCube, 4, kTri, 0.0, 0},
    {"three points", Shape::kCube, 3, kTri, 0.0, 0},
    {"ball 40000", Shape::kBall, 40000, kTri, 0.0, 256},
    {"cube 70000 carved", Shape::kCube, 70000, kTri | kSkin, 0.02, 128},
    {"sphere 50000 polygons", Shape::kSphere, 50000, kPoly | kRev, 0.0, 64},
};
constexpr int kCaseCount = static_cast<int>(sizeof(kCases) / sizeof(kCases[0]));

// Everything a call hands back, as bytes.
std::string Hull(HullBuilder& builder, const Case& c, const std::vector<double>& points) {
    HullRequest request;
    request.mFlags = c.flags;
    request.mPointCount = c.count;
    request.mPoints = points.data();
    request.mSkinWidth = c.skinWidth;
    request.mMaxVertices = c.maxVertices;
    HullOutput output;
    const HullResultCode code = builder.BuildHull(request, output);
    std::string bytes = code == HULL_OK ? "ok" : "fail";
    if (code != HULL_OK) return bytes;
    const uint32_t counts[4] = {output.mPolygons ? 1u : 0u, output.mVertexCount, output.mFaceCount, output.mIndexCount};
    bytes.append(reinterpret_cast<const char*>(counts), sizeof(counts));
    bytes.append(reinterpret_cast<const char*>(output.mVertexData), 3 * sizeof(double) * output.mVertexCount);
    bytes.append(reinterpret_cast<const char*>(output.mIndexData), sizeof(uint32_t) * output.mIndexCount);
    std::free(output.mVertexData);
    std::free(output.mIndexData);
    return bytes;
}

// The clean-up alone (its merge marks are split past 32,768 points), then
// the compaction of the first half of the kept points as an index list
// names them, as bytes.
std::string CleanAndCompact(HullBuilder& builder, const std::vector<double>& points) {
    const uint32_t count = static_cast<uint32_t>(points.size() / 3);
    std::vector<Vector3> kept(count > 8 ? count : 8);
    uint32_t keptCount = 0;
    Vector3 scale;
    if (!builder.CleanPoints(count, points.data(), 24, keptCount, kept.data(), 0.001, &scale)) return "fail";
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i < keptCount; i += 2) indices.push_back(keptCount - 1 - i);
    std::vector<Vector3> compact(keptCount);
    uint32_t compactCount = 0;
    builder.CompactVertices(kept.data(), keptCount, compact.data(), compactCount, indices.data(),
                            static_cast<uint32_t>(indices.size()));
    std::string bytes(reinterpret_cast<const char*>(&scale), sizeof scale);
    bytes.append(reinterpret_cast<const char*>(kept.data()), sizeof(Vector3) * keptCount);
    bytes.append(reinterpret_cast<const char*>(compact.data()), sizeof(Vector3) * compactCount);
    bytes.append(reinterpret_cast<const char*>(indices.data()), sizeof(uint32_t) * indices.size());
    return bytes;
}

#if defined(__linux__)
// The threads this process has now.
int ThreadsNow() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.' ? 1 : 0;
        closedir(tasks);
    }
    return count;
}

// Through BuildHull itself, past the split threshold: a cap of 0 starts no
// thread, and the default starts its helpers once and keeps them. (It runs
// before the suite below, whose set-up builds hulls with helpers.)
TEST(HelperThreads, NoneWithACapOfZeroAndStartedOnceByDefault) {
    const Case& big = kCases[10];  // "cube 70000 carved"
    const std::vector<double> points = Cloud(big.shape, big.count, 7);
    const int before = ThreadsNow();
    ASSERT_GT(before, 0);
    HullBuilder none;
    none.SetHelperThreads(0);
    const std::string bytes = Hull(none, big, points);
    ASSERT_EQ(bytes.compare(0, 2, "ok"), 0);
    EXPECT_EQ(ThreadsNow(), before) << "a cap of 0 started a thread";

    HullBuilder byDefault;
    EXPECT_EQ(Hull(byDefault, big, points), bytes);
    // (How many is Threads.JobsRunWhereTheSettingsSay's to check: a
    // sanitizer may start threads of its own.)
    const int started = ThreadsNow();
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 1) {
        EXPECT_GT(started, before) << "no helper on " << CPU_COUNT(&set) << " usable cores";
    }
    for (int call = 0; call < 5; ++call) EXPECT_EQ(Hull(byDefault, big, points), bytes);
    EXPECT_EQ(ThreadsNow(), started) << "helpers started again instead of kept";
}
#endif

// A caller's job system that runs the jobs last first, each on a thread of its own.
void RunBackwards(void* user, int count, HullJob job, void* context) {
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
    std::vector<std::thread> threads;
    for (int i = count - 1; i >= 0; --i) threads.emplace_back(job, context, i);
    for (std::thread& t : threads) t.join();
}

class ConcurrentHulls : public testing::Test {
protected:
    static void SetUpTestSuite() {
        clouds_ = new std::vector<std::vector<double>>();
        alone_ = new std::vector<std::string>();
        cleanAlone_ = new std::vector<std::string>();
        for (int i = 0; i < kCaseCount; ++i) {
            clouds_->push_back(Cloud(kCases[i].shape, kCases[i].count, 1000 + static_cast<uint64_t>(i)));
            HullBuilder builder;
            alone_->push_back(Hull(builder, kCases[i], clouds_->back()));
            cleanAlone_->push_back(CleanAndCompact(builder, clouds_->back()));
        }
    }
    static void TearDownTestSuite() {
        delete clouds_;
        delete alone_;
        delete cleanAlone_;
    }
    static std::vector<std::vector<double>>* clouds_;
    static std::vector<std::string>* alone_;
    static std::vector<std::string>* cleanAlone_;  // CleanAndCompact of each cloud
};
std::vector<std::vector<double>>* ConcurrentHulls::clouds_ = nullptr;
std::vector<std::string>* ConcurrentHulls::alone_ = nullptr;
std::vector<std::string>* ConcurrentHulls::cleanAlone_ = nullptr;

TEST_F(ConcurrentHulls, AloneResultsAreHulls) {
    for (int i = 0; i < kCaseCount; ++i) {
        const bool fails = kCases[i].count == 3;
        EXPECT_EQ((*alone_)[static_cast<size_t>(i)].compare(0, 2, "ok") == 0, !fails) << kCases[i].name;
    }
}

// Eight threads, each through every request (and, once, the clean-up and
// compaction of its cloud) in its own order; even threads
// share one builder, odd ones have their own: no helpers, one helper, or
// their own job runner.
TEST_F(ConcurrentHulls, ManyThreadsGiveTheBytesOfOneAlone) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 2;
    HullBuilder shared;
    std::atomic<int> runnerCalls{0};
    std::atomic<int> mismatches{0};
    std::vector<std::string> firstMismatch(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            HullBuilder own;
            if (t % 4 == 1) own.SetHelperThreads(0);
            if (t % 4 == 3) own.SetHelperThreads(1);
            if (t == 7) own.SetJobRunner({RunBackwards, &runnerCalls, 4});
            HullBuilder& builder = t % 2 == 0 ? shared : own;
            for (int round = 0; round < kRounds; ++round) {
                for (int k = 0; k < kCaseCount; ++k) {
                    const int i = (k * (t + 1) + round) % kCaseCount;
                    const size_t at = static_cast<size_t>(i);
                    if (Hull(builder, kCases[i], (*clouds_)[at]) != (*alone_)[at] && mismatches++ == 0) {
                        firstMismatch[static_cast<size_t>(t)] = kCases[i].name;
                    }
                    if (round == 0 && CleanAndCompact(builder, (*clouds_)[at]) != (*cleanAlone_)[at] &&
                        mismatches++ == 0) {
                        firstMismatch[static_cast<size_t>(t)] = std::string("clean-up of ") + kCases[i].name;
                    }
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(firstMismatch[static_cast<size_t>(t)].empty())
            << "thread " << t << ": " << firstMismatch[static_cast<size_t>(t)];
    }
    EXPECT_GT(runnerCalls.load(), 0) << "the caller's runner was never asked";
}

// Helper settings change nothing in the output, and a cap of 0 keeps every
// job on the calling thread, even past the split threshold.
TEST_F(ConcurrentHulls, HelperSettingsKeepTheBytes) {
    std::atomic<int> runnerCalls{0};
    struct Setting {
        int helpers;
        bool runner;
    };
    for (const Setting s : {Setting{0, false}, Setting{1, false}, Setting{3, false}, Setting{-1, true}}) {
        HullBuilder builder;
        builder.SetHelperThreads(s.helpers);
        if (s.runner) builder.SetJobRunner({RunBackwards, &runnerCalls, 3});
        for (int i = 0; i < kCaseCount; ++i) {
            EXPECT_EQ(Hull(builder, kCases[i], (*clouds_)[static_cast<size_t>(i)]), (*alone_)[static_cast<size_t>(i)])
                << kCases[i].name << ", helpers " << s.helpers << (s.runner ? ", own runner" : "");
        }
    }
    EXPECT_GT(runnerCalls.load(), 0);
}

// Many short-lived threads, each running a carve (which keeps its triangle
// table's storage for the next call) and a split cloud: the per-thread state
// goes with the thread, which LeakSanitizer checks at exit.
TEST_F(ConcurrentHulls, ShortLivedThreadsLeaveNothingBehind) {
    const int carved = 2;  // "cube carved"
    const int big = kCaseCount - 3;  // "ball 40000"
    std::atomic<int> mismatches{0};
    for (int wave = 0; wave < 12; ++wave) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back([&, t] {
                HullBuilder builder;
                const int i = (wave + t) % 3 == 0 ? big : carved;
                if (Hull(builder, kCases[i], (*clouds_)[static_cast<size_t>(i)]) != (*alone_)[static_cast<size_t>(i)]) {
                    ++mismatches;
                }
            });
        }
        for (std::thread& t : threads) t.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace hullsmith

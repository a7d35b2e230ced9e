// Exact hulls from many threads at once (this suite also runs under
// ThreadSanitizer): every request, on eight threads at the same time, gives
// the bytes it gives alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "hullsmith/HullBuilder.h"

namespace hullsmith {
namespace {

// Builds a baseline for each pairing of a point cloud with a flag set on the main thread, then
// repeats the requests from several threads and compares the copies after joining them. Build
// copies a call's output into vectors it owns and frees the original, so results can be kept until
// then. The threads share the clouds and the baselines read-only.
struct Built {
    ExactHullResult result = EXACT_HULL_FAIL;
    std::vector<double> vertices, planes;
    std::vector<uint32_t> index, indices;
};

Built Build(const std::vector<double>& xyz, uint32_t flags) {
    ExactHullRequest request;
    request.mFlags = flags;
    request.mPointCount = static_cast<uint32_t>(xyz.size() / 3);
    request.mPoints = xyz.data();
    ExactHullOutput out;
    Built b;
    b.result = BuildExactHull(request, out);
    if (b.result == EXACT_HULL_FAIL) return b;
    // Widening the count before multiplying keeps 3 * count out of 32-bit arithmetic, where it
    // could wrap.
    b.vertices.assign(out.mVertexData, out.mVertexData + 3 * static_cast<size_t>(out.mVertexCount));
    b.index.assign(out.mVertexIndex, out.mVertexIndex + out.mVertexCount);
    b.indices.assign(out.mIndexData, out.mIndexData + out.mIndexCount);
    // Without plane data the vector stays empty, and SameBytes then tells the two cases apart by
    // size.
    if (out.mPlaneData) b.planes.assign(out.mPlaneData, out.mPlaneData + 4 * static_cast<size_t>(out.mFaceCount));
    FreeExactHull(out);
    return b;
}

bool SameBytes(const Built& a, const Built& b) {
    auto same = [](const auto& x, const auto& y) {
        // Sizes are compared first, so memcmp stays within both buffers; empty vectors skip it
        // because their data() may be null. Comparing bytes is stricter than ==: 0.0 and -0.0
        // differ.
        return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0);
    };
    return a.result == b.result && same(a.vertices, b.vertices) && same(a.planes, b.planes) && same(a.index, b.index) &&
           same(a.indices, b.indices);
}

TEST(ConcurrentExactHulls, EveryRequestGivesTheBytesItGivesAlone) {
    std::mt19937_64 rng(41);
    std::normal_distribution<double> normal;
    std::vector<std::vector<double>> clouds(4);
    for (int i = 0; i < 3 * 20000; ++i) clouds[0].push_back(normal(rng));  // gaussian: past the inner ball
    for (int i = 0; i < 3000; ++i) {                                       // on a sphere: every point a vertex
        const double x = normal(rng), y = normal(rng), z = normal(rng), r = std::sqrt(x * x + y * y + z * z);
        clouds[1].insert(clouds[1].end(), {x / r, y / r, z / r});
    }
    // Multiples of 0.5 are exact in binary, so the 216 points lie exactly on shared planes.
    for (int i = 0; i < 6; ++i)  // a lattice: coplanar facets merged
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 6; ++k) clouds[2].insert(clouds[2].end(), {i * 0.5, j * 0.5, k * 0.5});
    for (int i = 0; i < 2000; ++i) clouds[3].insert(clouds[3].end(), {normal(rng), normal(rng), 2.0});  // flat
    const uint32_t flagSets[] = {0u, EXACT_HULL_MERGED_FACES, EXACT_HULL_MERGED_FACES | EXACT_HULL_REVERSE_ORDER};
    struct Job {
        const std::vector<double>* xyz;
        uint32_t flags;
        Built alone;
    };
    std::vector<Job> jobs;
    for (const auto& xyz : clouds)
        for (uint32_t flags : flagSets) jobs.push_back({&xyz, flags, Build(xyz, flags)});
    constexpr int kThreads = 8;
    // Sized before the threads start, so each thread appends only to its own element and needs no
    // lock.
    std::vector<std::vector<Built>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread in its own order, so that different requests overlap.
            for (size_t k = 0; k < jobs.size(); ++k) {
                const Job& job = jobs[(k + static_cast<size_t>(t)) % jobs.size()];
                results[t].push_back(Build(*job.xyz, job.flags));
            }
        });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t)
        for (size_t k = 0; k < jobs.size(); ++k) {
            // Undoes the rotation used by the threads: with 12 jobs, thread 3 ran job 1 at k = 10.
            const size_t j = (k + static_cast<size_t>(t)) % jobs.size();
            // Failed builds carry no data and would compare equal, so the baseline itself must
            // have succeeded, the flat cloud's included.
            EXPECT_NE(jobs[j].alone.result, EXACT_HULL_FAIL);
            EXPECT_TRUE(SameBytes(results[t][k], jobs[j].alone)) << "thread " << t << " request " << j;
        }
}

}  // namespace
}  // namespace hullsmith

// HullSmith against Qhull and CGAL on the same clouds, in one process.
//
// For every cloud: HullSmith's default job (vertex limit 256, no skin), its
// full hull (no limit), its carved hull (skin width 1% of the cloud's
// bounding-box diagonal, limit 256), Qhull "Qt" and "Qt TA252", and CGAL's
// convex_hull_3. Prints the median wall time of each in milliseconds, the
// ratios, the floor the algorithm allows where it was studied, HullSmith's
// peak heap per input byte, and the scaling of the point merge pass. Output
// is a Markdown table. A second table times the
// exact hull against Qhull "Qt" and CGAL (--exact: that table alone);
// --verify also compares the exact hull's vertices with CGAL's (with
// --exact, only that).
//
// --batch THREADS ROUNDS times the model files' default jobs, ROUNDS times
// over, on THREADS threads at once (the batch throughput).
//
// Usage: hullsmith_bench [--quick] [--reps N] [--filter TEXT] [--models DIR] [--profile default|full|carved RUNS] [--verify] [--exact] [--batch THREADS ROUNDS]
// (--profile also prints the work counts and phase times of a library built
// with -DHULLSMITH_COUNTERS=ON.)
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Clouds.h"
#include "Competitors.h"
#include "HeapMeter.h"
#include "ModelReader.h"
#include "hullsmith/HullBuilder.h"
#include "base/Counters.h"
#include "base/FastPaths.h"
#include "base/Vector3.h"
#include "exact/ExactHull.h"

namespace {

struct Options {
    bool quick = false;
    int reps = 5;
    std::string filter;
    std::string models = HULLSMITH_MODELS_DIR;
    // --profile JOB N: only HullSmith's job (default, full or carved) N times per cloud, for a profiler.
    std::string profileJob;
    int profileRuns = 0;
    // --verify: compare each job's output with the straightforward paths' (slow).
    bool verify = false;
    // --exact: only the exact hull's table.
    bool exactOnly = false;
    // --batch THREADS ROUNDS: the model files' default jobs, ROUNDS times
    // over, on THREADS threads at once (one hull per thread, no helpers).
    int batchThreads = 0;
    int batchRounds = 0;
};

struct Cloud {
    std::string name;
    std::vector<double> xyz;
};

double Milliseconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// A job shorter than this is timed in batches of this length at least, so
// that a timer tick does not make a sample.
constexpr double kShortestSampleMs = 20.0;

// Median time per run of each job over up to reps rounds, the jobs taking
// turns within a round (each a batch of runs when it is short), so that a
// slow spell of the machine falls on one round of all the jobs rather than
// on every sample of one; the rounds stop early once they took over 3 s per
// job in all. Each job runs once first, untimed, for its batch size, and
// once untimed before each of its batches.
std::vector<double> MedianMs(const Options& options, const std::vector<std::function<void()>>& jobs) {
    std::vector<int> batch;
    for (const auto& job : jobs) {
        const double first = Milliseconds(job);
        batch.push_back(first >= kShortestSampleMs ? 1 : static_cast<int>(std::ceil(kShortestSampleMs / std::max(first, 1e-3))));
    }
    std::vector<std::vector<double>> times(jobs.size());
    double total = 0.0;
    for (int r = 0; r < options.reps && total <= 3000.0 * static_cast<double>(jobs.size()); ++r) {
        for (size_t j = 0; j < jobs.size(); ++j) {
            jobs[j]();  // untimed, so that the job finds its caches as it left them, not as the last job did
            const double t = Milliseconds([&] {
                for (int k = 0; k < batch[j]; ++k) jobs[j]();
            });
            times[j].push_back(t / batch[j]);
            total += t;
        }
    }
    std::vector<double> medians;
    for (std::vector<double>& samples : times) {
        std::sort(samples.begin(), samples.end());
        medians.push_back(samples[samples.size() / 2]);
    }
    return medians;
}


double Diagonal(const std::vector<double>& xyz) {
    double lo[3] = {xyz[0], xyz[1], xyz[2]}, hi[3] = {xyz[0], xyz[1], xyz[2]};
    for (size_t i = 0; i < xyz.size(); i += 3) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], xyz[i + k]);
            hi[k] = std::max(hi[k], xyz[i + k]);
        }
    }
    return std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                     (hi[2] - lo[2]) * (hi[2] - lo[2]));
}

struct JobResult {
    uint32_t vertices = 0;
    bool ok = false;
};

// The plug-in's request (merge epsilon 0.001 in single precision) for the cloud.
hullsmith::HullRequest PlugInRequest(const std::vector<double>& xyz, int32_t limit, double skin) {
    hullsmith::HullRequest request;
    request.mFlags = hullsmith::HULL_TRIANGLES | (skin != 0.0 ? hullsmith::HULL_SKIN_WIDTH : 0u);
    request.mPointCount = static_cast<uint32_t>(xyz.size() / 3);
    request.mPoints = xyz.data();
    request.mPointStride = 24;
    request.mMergeEpsilon = 0.0010000000474974513;
    request.mSkinWidth = skin;
    request.mMaxVertices = limit;
    return request;
}

// One BuildHull with the plug-in's request.
JobResult RunHullSmith(const std::vector<double>& xyz, int32_t limit, double skin) {
    const hullsmith::HullRequest request = PlugInRequest(xyz, limit, skin);
    hullsmith::HullOutput output;
    JobResult result;
    if (hullsmith::HullBuilder().BuildHull(request, output) == hullsmith::HULL_OK) {
        result.ok = true;
        result.vertices = output.mVertexCount;
        std::free(output.mVertexData);
        std::free(output.mIndexData);
    }
    return result;
}

// The job's whole output as bytes (result, counts, vertices, indices).
std::string HullBytes(const std::vector<double>& xyz, int32_t limit, double skin) {
    const hullsmith::HullRequest request = PlugInRequest(xyz, limit, skin);
    hullsmith::HullOutput output;
    const int result = static_cast<int>(hullsmith::HullBuilder().BuildHull(request, output));
    std::string bytes(reinterpret_cast<const char*>(&result), sizeof(result));
    bytes.append(reinterpret_cast<const char*>(&output.mVertexCount), sizeof(output.mVertexCount));
    bytes.append(reinterpret_cast<const char*>(&output.mFaceCount), sizeof(output.mFaceCount));
    bytes.append(reinterpret_cast<const char*>(&output.mIndexCount), sizeof(output.mIndexCount));
    if (output.mVertexData != nullptr) {
        bytes.append(reinterpret_cast<const char*>(output.mVertexData), output.mVertexCount * 3 * sizeof(double));
    }
    if (output.mIndexData != nullptr) {
        bytes.append(reinterpret_cast<const char*>(output.mIndexData), output.mIndexCount * sizeof(uint32_t));
    }
    std::free(output.mVertexData);
    std::free(output.mIndexData);
    return bytes;
}

size_t PeakBytes(const std::function<void()>& run) {
    bench::HeapMeterReset();
    run();
    return bench::HeapMeterPeak();
}

std::string Ratio(double num, double den) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", num / den);
    return text;
}

std::string Ms(double ms) {
    char text[32];
    if (ms < 10.0) {
        std::snprintf(text, sizeof(text), "%.2f", ms);
    } else if (ms < 100.0) {
        std::snprintf(text, sizeof(text), "%.1f", ms);
    } else {
        std::snprintf(text, sizeof(text), "%.0f", ms);
    }
    return text;
}

// With a library built with HULLSMITH_COUNTERS: the work counts and phase
// times per run since the last call (then zeroed).
void PrintCounters(int runs) {
    namespace counters = hullsmith::counters;
    if (!counters::Enabled()) return;
    for (int p = 0; p < counters::kPhaseKinds; ++p) {
        const auto phase = static_cast<counters::Phase>(p);
        std::printf("  %-22s %10.3f ms\n", counters::NameOf(phase), counters::Milliseconds(phase) / runs);
    }
    for (int c = 0; c < counters::kCountKinds; ++c) {
        const auto count = static_cast<counters::Count>(c);
        std::printf("  %-22s %12.0f\n", counters::NameOf(count), static_cast<double>(counters::Value(count)) / runs);
    }
    counters::Reset();
}

// The best speed-up over Qhull `Qt TA252` that the default job can reach on
// the clouds where it was behind, from a study of the work the algorithm
// cannot skip (the evaluations, cone-test queries and steps, costed at about
// 150 ns a call, 40 ns a query over a few dozen candidates, 10 ns a point
// for the tree and 8 ns a point for a sort-based merge); 0 where not
// studied. The floor is Qhull's time over it.
double BestSpeedUp(const std::string& cloud) {
    static const std::pair<const char*, double> kStudied[] = {
        {"sphere 10000", 3.0}, {"sphere 65535", 5.0},   {"sphere 100000", 5.1},      {"ball 10000", 2.3},
        {"teapot.obj", 1.6},   {"rocker-arm.obj", 2.4}, {"ogre.obj", 3.3},           {"nefertiti.obj", 4.0},
        {"spot.obj", 1.7},     {"suzanne.obj", 0.8},    {"stanford-bunny.obj", 3.9},
    };
    for (const auto& [name, best] : kStudied)
        if (cloud == name) return best;
    return 0.0;
}

// The clouds the filter selects, made or read: the one named exactly as the
// filter if there is one ("sphere 10000" without "sphere 100000"), else every
// cloud whose name contains it (all without a filter).
std::vector<Cloud> MakeClouds(const Options& options) {
    std::vector<uint32_t> sizes = {10000, 65535, 100000, 1000000};
    if (options.quick) sizes = {10000, 65535};
    const bench::CloudKind kinds[] = {bench::CloudKind::Cube, bench::CloudKind::Ball, bench::CloudKind::Sphere,
                                      bench::CloudKind::Gaussian};
    const char* models[] = {"Cube.off", "woody.obj", "suzanne.obj", "Wuson.off", "featuretype.STL", "teapot.obj",
                            "spot.obj", "fandisk.obj", "rocker-arm.obj", "cycloidal.ply", "1002_tray_bottom.STL",
                            "stanford-bunny.obj", "nefertiti.obj", "ogre.obj", "counter.unitsmm.STL"};
    auto syntheticName = [](bench::CloudKind kind, uint32_t n) {
        return std::string(bench::CloudName(kind)) + " " + std::to_string(n);
    };
    // The synthetic clouds, each kind at every size, then the exactly flat
    // cube surface, the far-off ball and the nearly flat cube surface.
    std::vector<std::pair<bench::CloudKind, uint32_t>> synthetic;
    for (bench::CloudKind kind : kinds) {
        for (uint32_t n : sizes) synthetic.emplace_back(kind, n);
    }
    synthetic.emplace_back(bench::CloudKind::CubeSurface, 100000);
    if (!options.quick) synthetic.emplace_back(bench::CloudKind::CubeSurface, 1000000);
    synthetic.emplace_back(bench::CloudKind::FarBall, 100000);
    synthetic.emplace_back(bench::CloudKind::CubeSkin, 100000);
    if (!options.quick) synthetic.emplace_back(bench::CloudKind::CubeSkin, 1000000);
    bool exact = false;
    for (const auto& [kind, n] : synthetic) exact = exact || syntheticName(kind, n) == options.filter;
    for (const char* model : models) exact = exact || options.filter == model;
    auto wanted = [&](const std::string& name) {
        return exact ? name == options.filter : name.find(options.filter) != std::string::npos;
    };

    std::vector<Cloud> clouds;
    for (const auto& [kind, n] : synthetic) {
        Cloud c;
        c.name = syntheticName(kind, n);
        if (!wanted(c.name)) continue;
        c.xyz = bench::MakeCloud(kind, n, 12345u + n);
        clouds.push_back(std::move(c));
    }
    for (const char* model : models) {
        Cloud c;
        c.name = model;
        if (!wanted(c.name)) continue;
        if (!bench::ReadModelPositions(options.models + "/" + model, c.xyz) || c.xyz.size() < 3) {
            std::fprintf(stderr, "bench: cannot read %s/%s, skipped\n", options.models.c_str(), model);
            continue;
        }
        clouds.push_back(std::move(c));
    }
    return clouds;
}

// The exact hull's vertex coordinates, sorted as triples.
std::vector<double> ExactVertices(const std::vector<double>& xyz) {
    hullsmith::exact::ExactHull hull;
    hullsmith::exact::ComputeExactHull(xyz.data(), xyz.size() / 3, 24, hull, false);
    std::vector<std::array<double, 3>> triples;
    for (uint32_t v : hull.vertices) triples.push_back({xyz[3 * v] + 0.0, xyz[3 * v + 1] + 0.0, xyz[3 * v + 2] + 0.0});
    std::sort(triples.begin(), triples.end());
    std::vector<double> out;
    for (const auto& t : triples) out.insert(out.end(), t.begin(), t.end());
    return out;
}

// The exact hull against Qhull `Qt` and CGAL's exact hull, each cloud's three
// jobs taking turns.
void ExactTable(const Options& options, const std::vector<Cloud>& clouds) {
    std::printf("\n| exact hull | points | exact (ms) | Qt (ms) | CGAL (ms) | Qt/exact | CGAL/exact | exact verts | Qt "
                "verts | CGAL verts |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Cloud& cloud : clouds) {
        const std::vector<double>& xyz = cloud.xyz;
        hullsmith::exact::ExactHull hull;
        bench::HullSize qhull, cgal;
        const std::vector<double> t = MedianMs(
            options, {[&] { hullsmith::exact::ComputeExactHull(xyz.data(), xyz.size() / 3, 24, hull); },
                      [&] { qhull = bench::QhullHull(xyz, "Qt"); }, [&] { cgal = bench::CgalHull(xyz); }});
        std::printf("| %s | %zu | %s | %s | %s | %s | %s | %zu | %s | %u |\n", cloud.name.c_str(), xyz.size() / 3,
                    Ms(t[0]).c_str(), qhull.ok ? Ms(t[1]).c_str() : "fails", Ms(t[2]).c_str(),
                    qhull.ok ? Ratio(t[1], t[0]).c_str() : "-", Ratio(t[2], t[0]).c_str(), hull.vertices.size(),
                    qhull.ok ? std::to_string(qhull.vertices).c_str() : "-", cgal.vertices);
        std::fflush(stdout);
    }
}

// Time of the merge pass alone (the whole clean-up) on clouds of n and 2n points.
void MergeScaling(const Options& options) {
    std::printf("\n| merge pass | n | time n (ms) | time 2n (ms) | ratio 2n/n | ns/point n | ns/point 2n |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    std::vector<uint32_t> sizes = {10000, 65535, 100000, 1000000};
    if (options.quick) sizes = {10000, 65535};
    const bench::CloudKind kinds[] = {bench::CloudKind::Cube, bench::CloudKind::Ball, bench::CloudKind::Sphere};
    for (bench::CloudKind kind : kinds) {
        for (uint32_t n : sizes) {
            // The two sizes take turns, as the jobs of a cloud do.
            std::vector<double> xyz[2];
            std::vector<hullsmith::Vector3> out[2];
            std::vector<std::function<void()>> jobs;
            for (int k = 0; k < 2; ++k) {
                const uint32_t count = n << k;
                xyz[k] = bench::MakeCloud(kind, count, 777u + count);
                out[k].resize(std::max<uint32_t>(count, 8));
                jobs.push_back([&, k, count] {
                    uint32_t kept = 0;
                    hullsmith::Vector3 scale;
                    hullsmith::HullBuilder().CleanPoints(count, xyz[k].data(), 24, kept, out[k].data(),
                                                         0.0010000000474974513, &scale);
                });
            }
            const std::vector<double> times = MedianMs(options, jobs);
            std::printf("| %s | %u | %s | %s | %s | %.1f | %.1f |\n", bench::CloudName(kind), n, Ms(times[0]).c_str(),
                        Ms(times[1]).c_str(), Ratio(times[1], times[0]).c_str(), 1e6 * times[0] / n,
                        1e6 * times[1] / (2.0 * n));
            std::fflush(stdout);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            options.quick = true;
        } else if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) {
            options.reps = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--filter") == 0 && i + 1 < argc) {
            options.filter = argv[++i];
        } else if (std::strcmp(argv[i], "--verify") == 0) {
            options.verify = true;
        } else if (std::strcmp(argv[i], "--exact") == 0) {
            options.exactOnly = true;
        } else if (std::strcmp(argv[i], "--profile") == 0 && i + 2 < argc) {
            options.profileJob = argv[++i];
            options.profileRuns = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--models") == 0 && i + 1 < argc) {
            options.models = argv[++i];
        } else if (std::strcmp(argv[i], "--batch") == 0 && i + 2 < argc) {
            options.batchThreads = std::max(1, std::atoi(argv[++i]));
            options.batchRounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--reps N] [--filter TEXT] [--models DIR] [--profile default|full|carved RUNS] [--verify] [--exact] [--batch THREADS ROUNDS]\n", argv[0]);
            return 2;
        }
    }

    if (options.verify) {
        int differences = 0;
        for (const Cloud& cloud : MakeClouds(options)) {
            const double skin = 0.01 * Diagonal(cloud.xyz);
            const struct {
                const char* name;
                int32_t limit;
                double skin;
            } jobs[] = {{"default", 256, 0.0}, {"full", 0, 0.0}, {"carved", 256, skin}};
            for (const auto& job : jobs) {
                if (options.exactOnly) break;  // --verify --exact: the exact hull alone
                const std::string fast = HullBytes(cloud.xyz, job.limit, job.skin);
                std::string plain;
                {
                    hullsmith::FastPaths reference;
                    reference.reference = true;
                    const hullsmith::FastPathsScope scope(reference);
                    plain = HullBytes(cloud.xyz, job.limit, job.skin);
                }
                const bool same = fast == plain;
                differences += same ? 0 : 1;
                std::printf("%s %s: %s\n", cloud.name.c_str(), job.name, same ? "identical" : "DIFFERENT");
                std::fflush(stdout);
            }
            const bool sameVertices = ExactVertices(cloud.xyz) == bench::CgalHullVertices(cloud.xyz);
            differences += sameVertices ? 0 : 1;
            std::printf("%s exact: %s\n", cloud.name.c_str(),
                        sameVertices ? "same vertices as CGAL" : "DIFFERENT VERTICES FROM CGAL");
            std::fflush(stdout);
        }
        return differences == 0 ? 0 : 1;
    }

    if (options.profileRuns > 0) {
        hullsmith::counters::Reset();
        const uint32_t limit = options.profileJob == "full" ? 0 : 256;
        const bool carved = options.profileJob == "carved";
        for (const Cloud& cloud : MakeClouds(options)) {
            const double skin = carved ? 0.01 * Diagonal(cloud.xyz) : 0.0;
            const double t = Milliseconds([&] {
                for (int r = 0; r < options.profileRuns; ++r) RunHullSmith(cloud.xyz, limit, skin);
            });
            // Four figures: the small models' jobs take a tenth of a millisecond.
            std::printf("%s: %.4g ms per run\n", cloud.name.c_str(), t / options.profileRuns);
            PrintCounters(options.profileRuns);
        }
        return 0;
    }

    if (options.exactOnly) {
        ExactTable(options, MakeClouds(options));
        return 0;
    }

    if (options.batchThreads > 0) {
        std::vector<Cloud> models;
        for (Cloud& cloud : MakeClouds(options))
            if (cloud.name.find('.') != std::string::npos) models.push_back(std::move(cloud));
        // Largest first, so that no large cloud starts last and runs alone.
        std::sort(models.begin(), models.end(),
                  [](const Cloud& a, const Cloud& b) { return a.xyz.size() > b.xyz.size(); });
        const size_t jobs = models.size() * static_cast<size_t>(options.batchRounds);
        std::atomic<size_t> next{0};
        auto work = [&] {
            hullsmith::HullBuilder builder;
            builder.SetHelperThreads(0);
            for (size_t k = next++; k < jobs; k = next++) {
                // Round by round, each round largest first.
                const Cloud& cloud = models[k % models.size()];
                const hullsmith::HullRequest request = PlugInRequest(cloud.xyz, 256, 0.0);
                hullsmith::HullOutput output;
                if (builder.BuildHull(request, output) == hullsmith::HULL_OK) {
                    std::free(output.mVertexData);
                    std::free(output.mIndexData);
                }
            }
        };
        const double ms = Milliseconds([&] {
            std::vector<std::thread> threads;
            for (int t = 1; t < options.batchThreads; ++t) threads.emplace_back(work);
            work();
            for (std::thread& thread : threads) thread.join();
        });
        std::printf("%d threads: %s ms for %zu hulls of %zu models\n", options.batchThreads, Ms(ms).c_str(), jobs,
                    models.size());
        return 0;
    }

    std::printf("HullSmith benchmark: %u hardware threads; median of up to %d rounds (the jobs of a cloud in turn, "
                "short ones in batches of 20 ms), wall time in ms per run.\n",
                std::thread::hardware_concurrency(), options.reps);
    std::printf("default = limit 256, skin 0; full = limit 0; carved = limit 256, skin 1%% of the bounding-box "
                "diagonal; TA252 = Qhull `Qt TA252`; Qt = Qhull `Qt`; speed-up = other's time / HullSmith's.\n");
    std::printf("peak = HullSmith's peak heap during the full hull / input bytes (24 per point).\n");
    std::printf("floor = TA252 / the best speed-up the algorithm allows (studied clouds only); default/floor = "
                "the default job's time over it.\n\n");
    std::printf("| cloud | points | default | TA252 | speed-up | floor | default/floor | full | Qt | CGAL | "
                "speed-up vs Qt | carved | carved/default | verts default/full | peak |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");

    for (const Cloud& cloud : MakeClouds(options)) {
        const std::vector<double>& xyz = cloud.xyz;
        const double skin = 0.01 * Diagonal(xyz);
        JobResult def, full;
        const std::vector<double> t = MedianMs(options, {[&] { def = RunHullSmith(xyz, 256, 0.0); },
                                                        [&] { bench::QhullHull(xyz, "Qt TA252"); },
                                                        [&] { full = RunHullSmith(xyz, 0, 0.0); },
                                                        [&] { bench::QhullHull(xyz, "Qt"); },
                                                        [&] { bench::CgalHull(xyz); },
                                                        [&] { RunHullSmith(xyz, 256, skin); }});
        const double tDefault = t[0], tQhullCapped = t[1], tFull = t[2], tQhull = t[3], tCgal = t[4], tCarved = t[5];
        const size_t peak = PeakBytes([&] { RunHullSmith(xyz, 0, 0.0); });
        const double inputBytes = static_cast<double>(xyz.size() * sizeof(double));
        const double best = BestSpeedUp(cloud.name);
        const double tFloor = best > 0.0 ? tQhullCapped / best : 0.0;
        std::printf("| %s | %zu | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %u/%u | %s |\n",
                    cloud.name.c_str(), xyz.size() / 3, Ms(tDefault).c_str(), Ms(tQhullCapped).c_str(),
                    Ratio(tQhullCapped, tDefault).c_str(), best > 0.0 ? Ms(tFloor).c_str() : "-",
                    best > 0.0 ? Ratio(tDefault, tFloor).c_str() : "-", Ms(tFull).c_str(), Ms(tQhull).c_str(), Ms(tCgal).c_str(),
                    Ratio(tQhull, tFull).c_str(), Ms(tCarved).c_str(), Ratio(tCarved, tDefault).c_str(),
                    def.vertices, full.vertices, Ratio(static_cast<double>(peak), inputBytes).c_str());
        std::fflush(stdout);
    }
    ExactTable(options, MakeClouds(options));
    MergeScaling(options);
    return 0;
}

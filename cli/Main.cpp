// hullsmith: convex hulls of the meshes of a model file, computed the way the
// HullSmith plug-in computes them, written back as NAME_lod1 meshes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fnmatch.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "cli/AtomicOutput.h"
#include "cli/Batch.h"
#include "cli/ExactOutside.h"
#include "cli/ExitCodes.h"
#include "cli/HullJob.h"
#include "measures/HullMeasures.h"
#include "cli/ModelIo.h"
#include "cli/Options.h"
#include "cli/ProgressBar.h"
#include "cli/Report.h"
#include "hullsmith/HullBuilder.h"

#ifndef HULLSMITH_VERSION
// What --version prints when the build defines no version.
#define HULLSMITH_VERSION "0"
#endif

namespace hullsmith {
namespace {

// Reports on the error stream and, with --json, also as JSON on the output stream, then hands back
// the exit code so that callers can return it directly. The input path goes into the JSON just for
// a batch, where several files share the run.
int Stop(const ToolSettings& settings, const ToolError& error, const ToolStreams& io = ToolStreams()) {
    std::fprintf(io.err, "hullsmith: error: %s\n", error.message.c_str());
    if (settings.json) PrintJsonError(io.out, error, io.batch ? settings.inputPath : std::string());
    return error.code;
}

// One matching pattern is enough, and no patterns at all select every mesh. With flags 0, fnmatch
// lets * match a slash too, so mesh names with slashes need no special pattern.
bool Matches(const ToolSettings& settings, const std::string& name) {
    if (settings.meshPatterns.empty()) return true;
    for (const std::string& pattern : settings.meshPatterns)
        if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
    return false;
}

// Quotes at most 20 names to keep messages short; a model with 21 meshes ends in ", ...".
std::string MeshNames(const Model& model) {
    std::string names;
    for (size_t i = 0; i < model.meshes.size() && i < 20; ++i) names += (i ? ", '" : "'") + model.meshes[i].name + "'";
    if (model.meshes.size() > 20) names += ", ...";
    return names;
}

int ListMeshes(const ToolSettings& settings, const Model& model, const ToolStreams& io) {
    if (settings.json) {
        std::fprintf(io.out, "{\n  \"input\": \"%s\",\n  \"meshes\": [", JsonEscape(model.path).c_str());
        // The comma goes before each entry but the first, which keeps the array valid JSON for one
        // mesh or none.
        for (size_t i = 0; i < model.meshes.size(); ++i)
            std::fprintf(io.out, "%s\n    {\"name\": \"%s\", \"vertices\": %zu}", i ? "," : "",
                         JsonEscape(model.meshes[i].name).c_str(), model.meshes[i].points.size() / 3);
        std::fprintf(io.out, "\n  ]\n}\n");
        return EXIT_OK;
    }
    for (const SourceMesh& mesh : model.meshes)
        std::fprintf(io.out, "%s\t%zu\n", mesh.name.c_str(), mesh.points.size() / 3);
    return EXIT_OK;
}

// The library's diagnostics (a zero vector normalised) become warnings on
// standard error, where they cannot spoil a report on standard output. The
// first few are shown; the rest are counted.
struct LibraryWarnings {
    static constexpr int kShown = 3;
    std::atomic<int> seen{0};  // a batch's files are hulled on several threads

    static void Take(void* context, const char* line) {
        LibraryWarnings& self = *static_cast<LibraryWarnings*>(context);
        // The atomic increment gives each message its own number, so exactly the first three are
        // printed even when threads report at once. The line is printed as it comes, with no
        // newline added.
        if (self.seen++ < kShown) std::fprintf(stderr, "hullsmith: warning: hull library: %s", line);
    }
    ~LibraryWarnings() {
        // The sink holds a pointer to this object, so it is unhooked before the object goes. After
        // seven messages, the line below reports 4 more.
        SetDiagnosticSink(nullptr, nullptr);
        if (seen > kShown)
            std::fprintf(stderr, "hullsmith: warning: hull library: %d more such messages\n", seen.load() - kShown);
    }
};

// Compares device and inode rather than names, so another spelling of the path, a symbolic link or
// a hard link still counts as the same file. An output that does not exist yet is never the same.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// One input file: read, hull, write, report on io.
int Run(const ToolSettings& settings, const ToolStreams& io, const HullBuilder& builder) {
    ToolError error;
    std::string formatId;
    // The output is checked before the model is read, so a bad -o costs no loading or hulling.
    // Without -o, formatId stays empty, which the later format tests rely on.
    if (!settings.outputPath.empty()) {
        if (!FindOutputFormat(settings.outputPath, settings.asciiOutput, formatId, error))
            return Stop(settings, error, io);
        if (!settings.inPlace && SameFile(settings.inputPath, settings.outputPath))
            return Stop(settings, {EXIT_BAD_OPTIONS, "-o '" + settings.outputPath + "' is the input file '" +
                                                         settings.inputPath +
                                                         "'; add --in-place to replace the model"},
                        io);
        std::string why;
        if (!CanCreateIn(settings.outputPath, why)) return Stop(settings, {EXIT_WRITE_FAILED, why}, io);
    }

    Model model;
    if (!LoadModel(settings.inputPath, model, error)) return Stop(settings, error, io);
    // Listing comes before the selection, so --mesh patterns do not narrow the list.
    if (settings.listMeshes) return ListMeshes(settings, model, io);

    // Positions in model.meshes, in model order; they later tie each hull to its source mesh.
    std::vector<size_t> selected;
    for (size_t i = 0; i < model.meshes.size(); ++i)
        if (Matches(settings, model.meshes[i].name)) selected.push_back(i);
    if (selected.empty())
        return Stop(settings, {EXIT_BAD_OPTIONS, "no mesh of '" + settings.inputPath +
                                                     "' matches the --mesh pattern; its meshes are " +
                                                     MeshNames(model)},
                    io);
    // Some mesh was selected by now, so a pattern that matches nothing is only worth a warning.
    for (const std::string& pattern : settings.meshPatterns) {
        bool matched = false;
        for (const SourceMesh& mesh : model.meshes) matched = matched || fnmatch(pattern.c_str(), mesh.name.c_str(), 0) == 0;
        if (!matched)
            std::fprintf(io.err, "hullsmith: warning: --mesh '%s' matches no mesh of '%s'; its meshes are %s\n",
                         pattern.c_str(), settings.inputPath.c_str(), MeshNames(model).c_str());
    }
    // All selected meshes are checked before the first is hulled: one empty or non-finite mesh
    // stops the whole file with nothing written. The vertex total is the progress bar's scale.
    uint64_t totalWork = 0;
    for (const size_t i : selected) {
        const SourceMesh& mesh = model.meshes[i];
        const std::string where = "'" + settings.inputPath + "': mesh '" + mesh.name + "'";
        if (mesh.points.empty()) return Stop(settings, {EXIT_EMPTY, where + " has no vertices"}, io);
        const long bad = FirstNonFiniteVertex(mesh);
        if (bad >= 0)
            return Stop(settings, {EXIT_NOT_FINITE,
                                   where + ": " + VertexName(mesh, bad) + " has a coordinate that is not finite"},
                        io);
        totalWork += mesh.points.size() / 3;
    }
    // One hull written with --hull-only merges with nothing and gets no warning; without that
    // option the model's own meshes are merged in as well.
    if (!formatId.empty() && !FormatKeepsMeshes(formatId) && (selected.size() > 1 || !settings.hullOnly))
        std::fprintf(io.err,
                     "hullsmith: warning: %s holds a single mesh: %s are merged into one%s\n",
                     settings.outputPath.c_str(), settings.hullOnly ? "the hulls" : "the model and its hulls",
                     settings.hullOnly ? "" : " (use --hull-only for the hulls alone)");

    RunReport report;
    report.inputPath = settings.inputPath;
    report.outputPath = settings.outputPath;
    report.settings = settings;
    std::vector<HullMesh> hulls;
    // Built once for all meshes, since it depends on the settings alone; an --exact run does not
    // use it.
    const HullRequest request = RequestFor(settings);
    // The costly measures only where a report shows them.
    const bool measureAll = settings.measures && (settings.json || !settings.quiet);
    {
        // The bar lives in this block alone, so it is gone before the output is written and the
        // errors and the report are printed.
        ProgressBar progress(settings.progress && !settings.quiet, totalWork, selected.size());
        for (size_t k = 0; k < selected.size(); ++k) {
            const SourceMesh& mesh = model.meshes[selected[k]];
            progress.BeginMesh(k, mesh.name, mesh.points.size() / 3);
            HullJobResult job =
                settings.exact ? RunExactHullJob(settings, mesh.points) : RunHullJob(request, mesh.points, builder);
            MeshReport line;
            line.name = mesh.name;
            line.inputVertices = mesh.points.size() / 3;
            line.seconds = job.seconds;
            line.ok = job.ok;
            if (job.ok) {
                line.hullName = mesh.name + "_lod1";
                line.hullVertices = static_cast<uint32_t>(job.vertices.size() / 3);
                line.hullFaces = static_cast<uint32_t>(job.faceSizes.size());
                // Single precision is a millionth of the size far from the origin: worth a word.
                const double coarsened = RoundAsWritten(formatId, settings.hullOnly, model, job.vertices);
                if (coarsened > 1e-6)
                    std::fprintf(io.err,
                                 "hullsmith: warning: mesh '%s': %s holds coarser coordinates than the hull's, which move "
                                 "the hull's vertices by up to %.2g of its size; the report measures the hull as "
                                 "written (.obj and .xyz hold full precision)\n",
                                 mesh.name.c_str(), settings.outputPath.c_str(), coarsened);
                progress.BeginMeasures();
                const auto measureStart = std::chrono::steady_clock::now();
                line.measured = measureAll;
                // Volume and area are worked out in either case; measureAll false skips just the
                // outside distance, which then stays 0, and line.measured records that.
                line.measures = MeasureHull(job.vertices, job.faceSizes, job.faceIndices, mesh.points, measureAll);
                // Replaces the rounded distance, which could show a tiny excess for a point that
                // lies exactly on a face.
                if (settings.exact && measureAll)
                    line.measures.maxOutsideDistance =
                        ExactOutsideDistance(job.vertices, job.faceSizes, job.faceIndices, mesh.points);
                line.measureSeconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - measureStart).count();
                HullMesh hull;
                hull.name = line.hullName;
                // The position in the model, not among the selected: with meshes 1 and 4 selected,
                // the second hull gets 4. The writers find the mesh's placement and material
                // through it.
                hull.sourceMesh = static_cast<unsigned>(selected[k]);
                // job gives up its arrays here, so nothing after this may read them.
                hull.vertices = std::move(job.vertices);
                hull.faceSizes = std::move(job.faceSizes);
                hull.faceIndices = std::move(job.faceIndices);
                hulls.push_back(std::move(hull));
            } else {
                // A mesh without a hull does not end the run: the others are still hulled and
                // written, and this reason is printed after the loop.
                line.failure = job.failure;
            }
            report.meshes.push_back(line);
            progress.EndMesh();
        }
    }

    // One missing hull is enough for the failure code, even when the remaining hulls are written.
    report.exitCode = hulls.size() == selected.size() ? EXIT_OK : EXIT_HULL_FAILED;
    if (!settings.outputPath.empty()) {
        // With no hull the output path is left untouched. The exit code is already
        // EXIT_HULL_FAILED, because at least one mesh was selected.
        if (hulls.empty()) {
            report.error = "no mesh got a hull; " + settings.outputPath + " not written";
        } else if (WriteResult(settings.outputPath, formatId, model, hulls, settings.hullOnly, error)) {
            report.written = true;
        } else {
            // A failed write takes the place of the code set above, so it also hides a missing
            // hull in the exit code; the messages below still name both.
            report.exitCode = error.code;
            report.error = error.message;
        }
    }
    for (const MeshReport& line : report.meshes)
        if (!line.ok)
            std::fprintf(io.err, "hullsmith: error: '%s': mesh '%s': no hull: %s\n", settings.inputPath.c_str(),
                         line.name.c_str(), line.failure.c_str());
    if (!report.error.empty()) std::fprintf(io.err, "hullsmith: error: %s\n", report.error.c_str());
    // --quiet silences the text report, not the JSON one, and errors go to the error stream either
    // way.
    if (settings.json)
        PrintJsonReport(io.out, report);
    else if (!settings.quiet)
        PrintTextReport(io.out, report);
    return report.exitCode;
}

}  // namespace
}  // namespace hullsmith

int main(int argc, char** argv) {
    using namespace hullsmith;
    ToolSettings settings;
    ToolError error;
    switch (ParseArguments(argc, argv, settings, error)) {
    case PARSE_HELP:
        std::fputs(HelpText(), stdout);
        return EXIT_OK;
    case PARSE_VERSION:
        std::printf("hullsmith %s\n", HULLSMITH_VERSION);
        return EXIT_OK;
    case PARSE_ERROR:
        return Stop(settings, error);
    case PARSE_RUN:
        break;
    }
    // Declared outside the try block, so the sink stays valid until the work has ended and a
    // caught failure has been reported; the count of unseen messages comes last.
    LibraryWarnings warnings;
    SetDiagnosticSink(&LibraryWarnings::Take, &warnings);
    try {
        // A batch calls Run itself for its files, giving each its own settings, streams and
        // builder.
        if (IsBatch(settings)) return RunBatch(settings, &Run);
        return Run(settings, ToolStreams(), HullBuilder());
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so its handler has to stand first to be reached.
        std::fprintf(stderr, "hullsmith: error: out of memory\n");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "hullsmith: error: internal error: %s\n", failure.what());
    }
    // Reached only after a caught exception, since both ways through the try block return.
    return EXIT_INTERNAL;
}

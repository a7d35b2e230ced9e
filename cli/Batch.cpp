/*
 * Expands the inputs to a list of files, settles every output name, runs the files on several
 * threads and prints the collected reports. RunBatch does the checks that can refuse the whole
 * batch before any worker starts. The workers then draw positions from one atomic counter over a
 * size-sorted order, and RunOne captures each file's text and exit code in a FileResult. Results
 * are stored by input position, so the order in which files finish does not affect what is
 * printed. Printing starts only after all threads are joined.
 */
#include "cli/Batch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <vector>
#if defined(__linux__)
#include <sched.h>
#endif

#include "cli/ExitCodes.h"
#include "cli/ModelIo.h"
#include "cli/ProbeServer.h"
#include "cli/ProgressBar.h"
#include "cli/Report.h"

namespace hullsmith {

namespace {

struct BatchFile {
    std::string input;
    std::string output;  // empty: report only
    uint64_t bytes = 0;
    ToolError early;     // a fault found before the run (a folder without model files)
};

// The code starts as an internal error, so a run that ends in an exception or without buffers
// reports one without setting it.
struct FileResult {
    int code = EXIT_INTERNAL;
    std::string out;
    std::string err;
};

bool IsDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Trailing slashes are dropped first, so "parts/" gives "parts" rather than an empty name.
std::string BaseName(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The folder's files of the formats read, in name order (not its subfolders).
std::vector<std::string> ModelFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || !HasModelExtension(name)) continue;
            struct stat info;
            // stat follows links, so a link to a regular file counts, while a folder that happens
            // to be named "x.obj" does not.
            if (stat(Join(folder, name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.push_back(name);
        }
        closedir(dir);
    }
    // readdir returns names in no set order; sorting makes the report order the same from run to
    // run.
    std::sort(names.begin(), names.end());
    return names;
}

int UsableCores() {
#if defined(__linux__) && defined(CPU_COUNT)
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask can allow fewer cores than the machine has, for instance under taskset,
    // and more threads than that would only compete.
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    // hardware_concurrency may return 0 when the count is not known.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

// An internal error is the worst, then the highest code.
int Worse(int a, int b) {
    // EXIT_INTERNAL is 1, the lowest failure code, so a plain maximum would hide it: Worse(1, 8)
    // is 1, while Worse(3, 5) is 5.
    if (a == EXIT_INTERNAL || b == EXIT_INTERNAL) return EXIT_INTERNAL;
    return a > b ? a : b;
}

int StopBatch(const ToolSettings& settings, const ToolError& error) {
    std::fprintf(stderr, "hullsmith: error: %s\n", error.message.c_str());
    if (settings.json) PrintJsonError(stdout, error);
    return error.code;
}

// One file, as a single run of it would go, into buffers of its own.
FileResult RunOne(const ToolSettings& settings, const BatchFile& file, FileRun runFile, const HullBuilder& builder) {
    FileResult result;
    char* outText = nullptr;
    char* errText = nullptr;
    size_t outSize = 0, errSize = 0;
    FILE* out = open_memstream(&outText, &outSize);
    FILE* err = open_memstream(&errText, &errSize);
    if (out == nullptr || err == nullptr) {
        if (out != nullptr) std::fclose(out);
        if (err != nullptr) std::fclose(err);
        std::free(outText);
        std::free(errText);
        result.err = "hullsmith: error: '" + file.input + "': out of memory\n";
        return result;
    }
    ToolSettings one = settings;
    one.inputPath = file.input;
    // Both input fields are narrowed to this file, so that the copied settings no longer describe
    // a batch of several inputs.
    one.inputPaths = {file.input};
    one.outputPath = file.output;
    one.progress = false;  // the batch has one bar
    const ToolStreams io{out, err, true};
    if (file.early.code != EXIT_OK) {
        std::fprintf(err, "hullsmith: error: %s\n", file.early.message.c_str());
        if (settings.json) PrintJsonError(out, file.early, file.input);
        result.code = file.early.code;
    } else {
        // An exception that left a worker thread would end the whole process, so it becomes this
        // file's error and the other files go on.
        try {
            result.code = runFile(one, io, builder);
        } catch (const std::bad_alloc&) {
            std::fprintf(err, "hullsmith: error: '%s': out of memory\n", file.input.c_str());
        } catch (const std::exception& failure) {
            std::fprintf(err, "hullsmith: error: '%s': internal error: %s\n", file.input.c_str(), failure.what());
        }
    }
    // open_memstream guarantees the pointer and size only after a flush or close, so both streams
    // are closed before the text is copied. The buffers then belong to the caller and are freed
    // with free.
    std::fclose(out);
    std::fclose(err);
    result.out.assign(outText, outSize);
    result.err.assign(errText, errSize);
    std::free(outText);
    std::free(errText);
    return result;
}

}  // namespace

// One folder with -o naming a plain file is not a batch: "parts -o all.obj" gives false unless
// "all.obj" is an existing folder, while "parts -o out/" gives true even before "out" exists.
bool IsBatch(const ToolSettings& settings) {
    if (settings.inputPaths.size() > 1) return true;
    if (settings.inputPaths.size() != 1 || !IsDirectory(settings.inputPaths[0])) return false;
    const std::string& output = settings.outputPath;
    return output.empty() || output.back() == '/' || IsDirectory(output);
}

int RunBatch(const ToolSettings& settings, FileRun runFile) {
    std::vector<BatchFile> files;
    for (const std::string& input : settings.inputPaths) {
        if (!IsDirectory(input)) {
            files.push_back({input, "", 0, {}});
            continue;
        }
        const std::vector<std::string> names = ModelFilesIn(input);
        // An empty folder stays in the list as an entry with an early error, so it gets its own
        // report and counts as failed while the rest still run.
        if (names.empty())
            files.push_back({input, "", 0, {EXIT_EMPTY, "'" + input + "' holds no file of a format hullsmith reads"}});
        for (const std::string& name : names) files.push_back({Join(input, name), "", 0, {}});
    }

    if (!settings.outputPath.empty()) {
        const std::string& folder = settings.outputPath;
        struct stat info;
        const bool exists = stat(folder.c_str(), &info) == 0;
        if (exists && !S_ISDIR(info.st_mode))
            return StopBatch(settings, {EXIT_BAD_OPTIONS, "-o '" + folder +
                                                              "' is a file; with several inputs -o names a folder"});
        // Holds pointers into files, which must therefore not grow from here on.
        std::map<std::string, const BatchFile*> byName;
        for (BatchFile& file : files) {
            if (file.early.code != EXIT_OK) continue;
            const std::string name = BaseName(file.input);
            // emplace leaves an existing name alone and returns it, which gives the first input
            // for the message: "a/part.obj" and "b/part.obj" would both become "part.obj" in the
            // output folder.
            const auto seen = byName.emplace(name, &file);
            if (!seen.second)
                return StopBatch(settings, {EXIT_BAD_OPTIONS, "'" + seen.first->second->input + "' and '" +
                                                                  file.input + "' would both be written to '" +
                                                                  Join(folder, name) + "'"});
            file.output = Join(folder, name);
        }
        // Made only after the name check, so that a refused batch leaves no new folder. mkdir
        // makes one level; a missing parent is an error.
        if (!exists && mkdir(folder.c_str(), 0777) != 0)
            return StopBatch(settings, {EXIT_WRITE_FAILED, "cannot make the output folder '" + folder +
                                                               "': " + std::strerror(errno)});
    }

    uint64_t totalBytes = 0;
    for (BatchFile& file : files) {
        struct stat info;
        // Anything but a regular file counts as 0 bytes and so goes to the end of the order.
        if (stat(file.input.c_str(), &info) == 0 && S_ISREG(info.st_mode)) file.bytes = static_cast<uint64_t>(info.st_size);
        totalBytes += file.bytes;
    }
    // Largest first, so that no large file starts last and runs alone.
    std::vector<size_t> order(files.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Only the positions are sorted; files keeps the input order. Sizes 10, 30, 30 give the order
    // 1, 2, 0, equal sizes staying in input order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return files[a].bytes > files[b].bytes; });

    const int jobs = settings.jobs > 0 ? settings.jobs : UsableCores();
    // No more workers than files: 8 jobs for 3 files start 3.
    const size_t workers = std::min(static_cast<size_t>(jobs), files.size());
    // One hull per core already: the library's own helpers would only contend.
    HullBuilder builder;
    if (jobs > 1) builder.SetHelperThreads(0);

    // Each worker's reader probes fork from a server of its own, started
    // now, while the tool is small and has one thread.
    std::vector<std::unique_ptr<ProbeServer>> servers;
    for (size_t t = 0; t < workers; ++t) {
        servers.emplace_back(new ProbeServer());
        // A server that did not start leaves a null slot, so that servers[worker] still matches
        // the worker's number.
        if (!servers.back()->Start()) servers.back().reset();
    }

    // Sized before the threads start: each worker writes only the elements it drew, so the vector
    // needs no lock.
    std::vector<FileResult> results(files.size());
    {
        ProgressBar bar(settings.progress && !settings.quiet, totalBytes, files.size(), "file", "bytes");
        std::atomic<size_t> next{0};
        auto work = [&](size_t worker) {
            ProbeServer::UseOnThisThread(servers[worker].get());
            // next++ is atomic, so each position goes to exactly one worker, and a worker that
            // finishes early simply draws again.
            for (size_t k = next++; k < order.size(); k = next++) {
                const BatchFile& file = files[order[k]];
                results[order[k]] = RunOne(settings, file, runFile, builder);
                bar.FileDone(BaseName(file.input), file.bytes);
            }
            // Worker 0 is the calling thread, which lives on after the servers are destroyed, so
            // its pointer is reset.
            ProbeServer::UseOnThisThread(nullptr);
        };
        std::vector<std::thread> threads;
        // Starts at 1 because this thread does the work of worker 0 below; the batch therefore
        // finishes even if no thread can be started.
        for (size_t t = 1; t < workers; ++t) {
            try {
                threads.emplace_back(work, t);
            } catch (const std::exception&) {  // no more threads: the others share the files
                break;
            }
        }
        work(0);
        for (std::thread& thread : threads) thread.join();
    }

    int worst = EXIT_OK;
    size_t failed = 0;
    if (settings.json) std::fputs("[\n", stdout);
    for (size_t i = 0; i < files.size(); ++i) {
        const FileResult& result = results[i];
        // Messages go to stderr in every mode, quiet included.
        std::fputs(result.err.c_str(), stderr);
        if (settings.json) {
            // The newlines at the end are cut so that the comma follows the object directly; two
            // files print as "[", "{...},", "{...}", "]" on lines of their own.
            std::string object = result.out;
            while (!object.empty() && object.back() == '\n') object.pop_back();
            std::fputs(object.c_str(), stdout);
            std::fputs(i + 1 < files.size() ? ",\n" : "\n", stdout);
        } else if (!settings.quiet) {
            if (i > 0 && !result.out.empty()) std::fputs("\n", stdout);
            std::fputs(result.out.c_str(), stdout);
        }
        worst = Worse(worst, result.code);
        // Codes 0, 5, 0 give "3 files: 2 done, 1 failed" and the return value 5.
        failed += result.code != EXIT_OK ? 1 : 0;
    }
    if (settings.json) {
        std::fputs("]\n", stdout);
    } else if (!settings.quiet) {
        std::printf("\n%zu files: %zu done, %zu failed\n", files.size(), files.size() - failed, failed);
    }
    return worst;
}

}  // namespace hullsmith

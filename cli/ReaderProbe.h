// Reading a model file with Assimp once in a child process before the tool
// reads it itself. Assimp's readers crash on some corrupt files (a
// segmentation fault in the OFF reader) and never return on others (the PLY
// and binary glTF readers loop), all found by fuzzing the model loading; the
// tool must refuse such a file with a message instead of dying or hanging on
// it. The child reads under a CPU-time and a memory limit and exits with its
// verdict; only when it read the file does the tool read it again, in its own
// process, which takes the same path through the reader.
#pragma once

#include <string>

#if defined(__unix__) || defined(__APPLE__)
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#endif

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

// AddressSanitizer reserves far more address space than any memory limit.
#if defined(__SANITIZE_ADDRESS__)
#define HULLSMITH_READER_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HULLSMITH_READER_UNDER_ASAN 1
#endif
#endif
#ifndef HULLSMITH_READER_UNDER_ASAN
#define HULLSMITH_READER_UNDER_ASAN 0
#endif

namespace hullsmith {

enum class ReaderVerdict {
    Read,      // the child read the file (or no child could be made: read it directly)
    Refused,   // the reader returned no scene (its message is handed back)
    Crashed,   // the reader died of a signal
    TimedOut,  // the reader ran out of its CPU or wall time
};

// The child's exit status when the reader returned no scene.
constexpr int kRefusedExit = 3;

// A reader may take a vertex count from a header and make that many
// vertices (the OFF reader made 55 million of a 13-byte file). No format
// holds more than about 86 vertices per byte, even deflated at its best
// ratio; a mesh beyond 100 per byte plus a million is refused before the
// tool copies it. Empty when every mesh is plausible.
inline std::string ImplausibleMesh(const aiScene& scene, long long fileSize) {
    const unsigned long long most = 100ULL * static_cast<unsigned long long>(fileSize > 0 ? fileSize : 0) + 1000000ULL;
    for (unsigned i = 0; i < scene.mNumMeshes && scene.mMeshes != nullptr; ++i) {
        const aiMesh* mesh = scene.mMeshes[i];
        if (mesh != nullptr && mesh->mNumVertices > most) {
            return "mesh " + std::to_string(i) + " has " + std::to_string(mesh->mNumVertices) +
                   " vertices, more than a file of " + std::to_string(fileSize) + " bytes can hold";
        }
    }
    return "";
}

// CPU seconds the reader may take on one file; tests and fuzzing lower it.
inline unsigned& ReaderTimeLimitSeconds() {
    static unsigned seconds = 120;
    return seconds;
}

// On Refused, why holds the reader's own message (or why a mesh it made is
// implausible). The tool does not read a
// refused file again: the reader may have given up on an allocation that the
// child's memory limit refused and the tool's process would attempt.
inline ReaderVerdict ProbeAssimpRead(const std::string& path, std::string& why) {
    why.clear();
#if defined(__unix__) || defined(__APPLE__)
    const unsigned seconds = ReaderTimeLimitSeconds();
    int message[2];
    if (pipe(message) != 0) return ReaderVerdict::Read;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(message[0]);
        close(message[1]);
        return ReaderVerdict::Read;
    }
    if (child == 0) {
        close(message[0]);
        struct stat info;
        const long long fileSize = stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
        // Die of the signal itself, without any handler the process installed.
        for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGXCPU}) signal(sig, SIG_DFL);
        rlimit cpu = {static_cast<rlim_t>(seconds), static_cast<rlim_t>(seconds) + 1};
        setrlimit(RLIMIT_CPU, &cpu);
#if !HULLSMITH_READER_UNDER_ASAN
        const long long floor = 4LL << 30;
        const long long bytes = 64 * fileSize > floor ? 64 * fileSize : floor;
        rlimit memory = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        setrlimit(RLIMIT_AS, &memory);
#endif
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, 0);
        std::string error = scene != nullptr ? "" : importer.GetErrorString();
        if (scene != nullptr) {
            error = ImplausibleMesh(*scene, fileSize);
            if (error.empty()) _exit(0);
        }
        const ssize_t written = write(message[1], error.data(), error.size() < 4096 ? error.size() : 4096);
        (void)written;
        _exit(kRefusedExit);
    }
    close(message[1]);
    // The wall-clock limit catches a child that waits instead of computing.
    const long long wallLimitMs = 2000LL * seconds + 1000;
    long long waitedMs = 0;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) {
            close(message[0]);
            return ReaderVerdict::Read;
        }
        if (waitedMs >= wallLimitMs) {
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            close(message[0]);
            return ReaderVerdict::TimedOut;
        }
        // Up to 5 ms, but woken as soon as the child writes or exits (its
        // end of the pipe closes): a small file's probe then costs no pause.
        pollfd wake = {message[0], POLLIN, 0};
        if (poll(&wake, 1, 5) == 0) {
            waitedMs += 5;
        } else if ((wake.revents & (POLLHUP | POLLERR)) != 0) {
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
    }
    char text[4096];
    const ssize_t got = read(message[0], text, sizeof text);
    close(message[0]);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ReaderVerdict::Read;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kRefusedExit) {
        if (got > 0) why.assign(text, static_cast<size_t>(got));
        return ReaderVerdict::Refused;
    }
    if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL))
        return ReaderVerdict::TimedOut;
    // A signal, or an exit the reader did not choose (a sanitizer's report).
    return ReaderVerdict::Crashed;
#else
    (void)path;
    return ReaderVerdict::Read;
#endif
}

}  // namespace hullsmith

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
    Refused,   // the reader returned no scene
    Crashed,   // the reader died of a signal
    TimedOut,  // the reader ran out of its CPU or wall time
};

// CPU seconds the reader may take on one file; tests and fuzzing lower it.
inline unsigned& ReaderTimeLimitSeconds() {
    static unsigned seconds = 120;
    return seconds;
}

inline ReaderVerdict ProbeAssimpRead(const std::string& path) {
#if defined(__unix__) || defined(__APPLE__)
    const unsigned seconds = ReaderTimeLimitSeconds();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return ReaderVerdict::Read;
    if (child == 0) {
        // Die of the signal itself, without any handler the process installed.
        for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGXCPU}) signal(sig, SIG_DFL);
        rlimit cpu = {static_cast<rlim_t>(seconds), static_cast<rlim_t>(seconds) + 1};
        setrlimit(RLIMIT_CPU, &cpu);
#if !HULLSMITH_READER_UNDER_ASAN
        struct stat info;
        const long long fileSize = stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
        const long long floor = 4LL << 30;
        const long long bytes = 64 * fileSize > floor ? 64 * fileSize : floor;
        rlimit memory = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        setrlimit(RLIMIT_AS, &memory);
#endif
        Assimp::Importer importer;
        _exit(importer.ReadFile(path, 0) != nullptr ? 0 : 3);
    }
    // The wall-clock limit catches a child that waits instead of computing.
    const long long wallLimitMs = 2000LL * seconds + 1000;
    long long waitedMs = 0;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) return ReaderVerdict::Read;
        if (waitedMs >= wallLimitMs) {
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return ReaderVerdict::TimedOut;
        }
        const timespec pause = {0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        waitedMs += 5;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? ReaderVerdict::Read : ReaderVerdict::Refused;
    if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL))
        return ReaderVerdict::TimedOut;
    return ReaderVerdict::Crashed;
#else
    (void)path;
    return ReaderVerdict::Read;
#endif
}

}  // namespace hullsmith

// Output files that appear whole or not at all: each file is written to a
// temporary file in its own directory and renamed over its final name only
// when every file of the set has been written without error.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace hullsmith {

class AtomicFileSet {
public:
    AtomicFileSet() = default;
    AtomicFileSet(const AtomicFileSet&) = delete;
    AtomicFileSet& operator=(const AtomicFileSet&) = delete;
    ~AtomicFileSet();  // removes whatever was not committed

    // A new temporary file for finalPath, open for writing; null with error set
    // when it cannot be made. The set keeps ownership of the stream.
    FILE* Create(const std::string& finalPath, std::string& error);

    // Marks a stream as failed (a write error seen by its user); error is the
    // errno of the failure when known (ENOSPC: the disk is full), else 0.
    void MarkFailed(FILE* stream, int error = 0);

    // Closes every file and, when all were written well, renames them into
    // place; the file named mainPath goes last, so that its companions (a .bin
    // or .mtl) exist once it does. On false nothing of the set is left behind.
    bool Commit(const std::string& mainPath, std::string& error);

    // Removes every temporary file.
    void Abort();

    // Flushes every stream, so that the temporary files can be read back;
    // false when a write fails (Commit then reports it).
    bool Flush();

    // The temporary file that stands for finalPath, or empty when the set
    // has none.
    std::string TemporaryFor(const std::string& finalPath) const;

    // The open stream of finalPath's temporary file (to add to what a writer
    // left there), or null when the set has none.
    FILE* StreamFor(const std::string& finalPath) const;

private:
    struct Entry {
        std::string finalPath;
        std::string targetPath;  // finalPath, or the file its symbolic link names
        std::string tempPath;
        FILE* stream = nullptr;
        bool failed = false;
        int failure = 0;  // errno of the first failed write, 0 when unknown
    };
    std::vector<Entry> mEntries;
};

// Where the output for path goes: path itself, or, when path is a symbolic
// link, the file it names (as cp writes through a link, leaving the link).
// False with error set for a dangling link or a write-protected file, which
// are not replaced.
bool ResolveOutputPath(const std::string& path, std::string& target, std::string& error);

// Names a failed write: "disk full" rather than a bare error number.
std::string WriteFailure(const std::string& path, int error);

// True when a file could be created in the directory of path (and an
// existing file there may be replaced); otherwise error says why. Checked before the work starts, so that a long run does
// not end in a path mistake.
bool CanCreateIn(const std::string& path, std::string& error);

}  // namespace hullsmith

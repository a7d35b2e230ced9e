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

    // Marks a stream as failed (a write error seen by its user).
    void MarkFailed(FILE* stream);

    // Closes every file and, when all were written well, renames them into
    // place; the file named mainPath goes last, so that its companions (a .bin
    // or .mtl) exist once it does. On false nothing of the set is left behind.
    bool Commit(const std::string& mainPath, std::string& error);

    // Removes every temporary file.
    void Abort();

private:
    struct Entry {
        std::string finalPath;
        std::string tempPath;
        FILE* stream = nullptr;
        bool failed = false;
    };
    std::vector<Entry> mEntries;
};

// True when a file could be created in the directory of path; otherwise
// error says why. Checked before the work starts, so that a long run does
// not end in a path mistake.
bool CanCreateIn(const std::string& path, std::string& error);

}  // namespace hullsmith

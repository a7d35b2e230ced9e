/*
 * Carries each output file from a temporary to its final name, with the state of every file held
 * in its entry in mEntries. A non-null stream means the file is still open, and a non-empty
 * tempPath means a temporary is still on disk; Commit and Abort clear these as they go, so nothing
 * is closed or unlinked twice. Create adds entries, Flush and MarkFailed record write errors in
 * them, and Commit turns any recorded error into a refusal of the whole set. ResolveOutputPath
 * settles symbolic links and write protection for both Create and the early check CanCreateIn.
 */
#include "cli/AtomicOutput.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hullsmith {

namespace {

// "out/a.obj" gives "out", "a.obj" gives "." and "/a.obj" gives "/", so the result can always be
// followed by a slash and a name.
std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// New files get the mode an ordinary create would give; a replaced file keeps its own.
mode_t ModeFor(const std::string& finalPath) {
    struct stat existing;
    if (stat(finalPath.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) return existing.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

// After a Commit the entry list is empty, so this does nothing then.
AtomicFileSet::~AtomicFileSet() { Abort(); }

bool ResolveOutputPath(const std::string& path, std::string& target, std::string& error) {
    target = path;
    struct stat link;
    // lstat looks at the link itself; stat would follow it and make a dangling link look like a
    // new file.
    if (lstat(path.c_str(), &link) != 0) return true;  // a new file
    if (S_ISLNK(link.st_mode)) {
        char* resolved = realpath(path.c_str(), nullptr);
        if (resolved == nullptr) {
            error = "cannot write '" + path + "': it is a symbolic link to a file that cannot be reached (" +
                    std::strerror(errno) + ")";
            return false;
        }
        target = resolved;
        std::free(resolved);
    }
    struct stat existing;
    // A rename needs write permission on the directory only, so without this test a read-only file
    // would be replaced. The mode bits are tested as well as access, because access succeeds for
    // root even when no write bit is set.
    if (stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        ((existing.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0)) {
        error = "cannot write '" + path + "': '" + target +
                "' is write-protected; it is not replaced (make it writable or remove it first)";
        return false;
    }
    return true;
}

std::string WriteFailure(const std::string& path, int error) {
    if (error == ENOSPC || error == EDQUOT)
        return "cannot write '" + path + "': the disk is full (" + std::strerror(error) + ")";
    return "cannot write '" + path + "': " + std::strerror(error);
}

// The temporary lies in the directory of the resolved target, because rename cannot cross file
// systems. For "out/a.obj" the pattern is "out/.a.obj.tmp-XXXXXX".
FILE* AtomicFileSet::Create(const std::string& finalPath, std::string& error) {
    std::string target;
    if (!ResolveOutputPath(finalPath, target, error)) return nullptr;
    struct stat existing;
    if (stat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        error = "'" + finalPath + "' is a directory";
        return nullptr;
    }
    std::string pattern = DirectoryOf(target) + "/." + BaseName(target) + ".tmp-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = "cannot create a file in '" + DirectoryOf(target) + "': " + std::strerror(errno);
        return nullptr;
    }
    // mkstemp makes the file with mode 0600, which the rename would carry over to the final file.
    // With a umask of 022 a new file gets 0644 instead.
    fchmod(fd, ModeFor(target));
    // The descriptor belongs to the stream once fdopen succeeds; until then a failure has to close
    // it and unlink the file here. The mode allows reading as well as writing.
    FILE* stream = fdopen(fd, "w+b");
    if (stream == nullptr) {
        error = std::string("cannot open a temporary file: ") + std::strerror(errno);
        close(fd);
        unlink(name.data());
        return nullptr;
    }
    Entry entry;
    // finalPath stays as the caller spelled it, since Commit, TemporaryFor and StreamFor find
    // entries by comparing that text; only the rename uses targetPath.
    entry.finalPath = finalPath;
    entry.targetPath = target;
    entry.tempPath = name.data();
    entry.stream = stream;
    mEntries.push_back(entry);
    return stream;
}

void AtomicFileSet::MarkFailed(FILE* stream, int error) {
    for (Entry& entry : mEntries) {
        if (entry.stream != stream) continue;
        // Only the first failure sets the number, so a later error that merely follows from it
        // does not hide the cause.
        if (!entry.failed) entry.failure = error;
        entry.failed = true;
    }
}

// Works in two stages: every stream is flushed, synced and closed first, and only when all of that
// succeeded does the first rename happen.
bool AtomicFileSet::Commit(const std::string& mainPath, std::string& error) {
    bool ok = true;
    bool hasMain = false;
    for (const Entry& entry : mEntries) hasMain = hasMain || entry.finalPath == mainPath;
    if (!hasMain) {
        ok = false;
        error = "cannot write '" + mainPath + "': the writer made no file";
    }
    for (Entry& entry : mEntries) {
        if (entry.stream == nullptr) continue;
        FILE* stream = entry.stream;
        // Cleared before the close, so that a later Abort does not close the same stream again.
        entry.stream = nullptr;
        // A failure marked without an errno becomes EIO, so that zero can mean "no failure" in the
        // tests below, each of which keeps the first error found.
        int failure = entry.failed ? (entry.failure != 0 ? entry.failure : EIO) : 0;
        if (std::fflush(stream) != 0 && failure == 0) failure = errno;
        // Catches a write that failed earlier even though the last flush had nothing left to
        // report.
        if (std::ferror(stream) != 0 && failure == 0) failure = EIO;
        // Durable before the rename, so that a crash cannot leave a renamed but empty file.
        if (fsync(fileno(stream)) != 0 && errno != EINVAL && errno != EROFS && failure == 0) failure = errno;
        if (std::fclose(stream) != 0 && failure == 0) failure = errno;
        // Only the first bad file is named, but the loop goes on so that the remaining streams are
        // closed too.
        if (failure != 0 && ok) {
            ok = false;
            error = WriteFailure(entry.finalPath, failure);
        }
    }
    if (!ok) {
        Abort();
        return false;
    }
    // Companions first, the main file last.
    for (int pass = 0; pass < 2 && ok; ++pass) {
        for (Entry& entry : mEntries) {
            const bool isMain = entry.finalPath == mainPath;
            // Pass 0 skips the main file (true == true) and pass 1 skips the others (false ==
            // false).
            if ((pass == 0) == isMain || entry.tempPath.empty()) continue;
            if (std::rename(entry.tempPath.c_str(), entry.targetPath.c_str()) != 0) {
                error = "cannot replace '" + entry.finalPath + "': " + std::strerror(errno);
                ok = false;
                break;
            }
            // The temporary no longer exists under this name; the empty path keeps Abort from
            // unlinking it.
            entry.tempPath.clear();
        }
    }
    if (!ok) Abort();
    mEntries.clear();
    return ok;
}

bool AtomicFileSet::Flush() {
    bool ok = true;
    for (Entry& entry : mEntries) {
        if (entry.stream == nullptr) continue;
        // Zeroed so that an error left by some earlier call is not recorded as the cause of this
        // one.
        errno = 0;
        if (std::fflush(entry.stream) != 0) {
            MarkFailed(entry.stream, errno);
            ok = false;
        }
    }
    return ok;
}

std::string AtomicFileSet::TemporaryFor(const std::string& finalPath) const {
    for (const Entry& entry : mEntries)
        if (entry.finalPath == finalPath) return entry.tempPath;
    return std::string();
}

FILE* AtomicFileSet::StreamFor(const std::string& finalPath) const {
    for (const Entry& entry : mEntries)
        if (entry.finalPath == finalPath) return entry.stream;
    return nullptr;
}

void AtomicFileSet::Abort() {
    for (Entry& entry : mEntries) {
        // The result of the close is ignored because the data is thrown away next.
        if (entry.stream != nullptr) std::fclose(entry.stream);
        entry.stream = nullptr;
        if (!entry.tempPath.empty()) unlink(entry.tempPath.c_str());
        entry.tempPath.clear();
    }
    mEntries.clear();
}

bool CanCreateIn(const std::string& path, std::string& error) {
    std::string target;
    if (!ResolveOutputPath(path, target, error)) return false;
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = "'" + path + "' is a directory";
        return false;
    }
    // Takes the directory of the resolved target, not of path: for a link "out/a.obj" to
    // "/data/b.obj" the temporary would be made in "/data".
    const std::string directory = DirectoryOf(target);
    if (stat(directory.c_str(), &info) != 0) {
        error = "cannot write '" + path + "': directory '" + directory + "' does not exist";
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = "cannot write '" + path + "': '" + directory + "' is not a directory";
        return false;
    }
    // Making an entry in a directory needs both write and search permission.
    if (access(directory.c_str(), W_OK | X_OK) != 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno) + " in '" + directory + "'";
        return false;
    }
    return true;
}

}  // namespace hullsmith

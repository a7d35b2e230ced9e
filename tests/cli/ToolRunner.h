// Runs the hullsmith binary in a scratch directory and reads its report.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace hullsmith::testing {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

inline bool FileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDir {
public:
    ScratchDir() {
        char pattern[] = "/tmp/hullsmith-cli-XXXXXX";
        mPath = mkdtemp(pattern);
    }
    ~ScratchDir() { std::system(("rm -rf '" + mPath + "'").c_str()); }
    const std::string& Path() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

    // Every entry of the directory, hidden ones (temporary files) included.
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        if (DIR* dir = opendir(mPath.c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") names.insert(name);
            }
            closedir(dir);
        }
        return names;
    }

private:
    std::string mPath;
};

// Runs a program (argvStrings[0], a path) with its arguments; standard output
// and error are captured through files.
inline ToolRun RunProgram(std::vector<std::string> argvStrings) {
    char outName[] = "/tmp/hullsmith-out-XXXXXX";
    char errName[] = "/tmp/hullsmith-err-XXXXXX";
    const int outFd = mkstemp(outName);
    const int errFd = mkstemp(errName);
    std::vector<char*> argv;
    for (std::string& arg : argvStrings) argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    ToolRun run;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    close(outFd);
    close(errFd);
    run.out = ReadFile(outName);
    run.err = ReadFile(errName);
    unlink(outName);
    unlink(errName);
    return run;
}

// Runs hullsmith with args.
inline ToolRun RunTool(const std::vector<std::string>& args) {
    std::vector<std::string> argvStrings = {HULLSMITH_TOOL};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    return RunProgram(argvStrings);
}

// The lines of a --json report that describe meshes, one mesh per line.
inline std::vector<std::string> JsonMeshLines(const std::string& json) {
    std::vector<std::string> lines;
    std::istringstream in(json);
    std::string line;
    while (std::getline(in, line))
        if (line.find("{\"name\": ") != std::string::npos) lines.push_back(line);
    return lines;
}

// A number field of one line of the JSON report; NaN when absent.
inline double JsonNumber(const std::string& line, const std::string& key) {
    const std::string label = "\"" + key + "\": ";
    const size_t at = line.find(label);
    if (at == std::string::npos) return std::nan("");
    const char* begin = line.c_str() + at + label.size();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    return end == begin ? std::nan("") : value;
}

// A text field (without escapes) of one line of the JSON report; empty when absent.
inline std::string JsonText(const std::string& line, const std::string& key) {
    const std::string label = "\"" + key + "\": \"";
    const size_t at = line.find(label);
    if (at == std::string::npos) return std::string();
    const size_t begin = at + label.size();
    return line.substr(begin, line.find('"', begin) - begin);
}

}  // namespace hullsmith::testing

// Several inputs in one run: each file hulled and written as it would be
// alone, the reports in input order whatever the scheduling, a failed file
// reported while the others are done, the worst exit code.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/ToolRunner.h"

namespace hullsmith::testing {
namespace {

const char* kTetra = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";

// A point cloud of n points on a twisted band: many hull vertices, and a file
// size that grows with n (the batch starts the largest files first).
std::string Cloud(int n) {
    std::string text;
    char line[96];
    for (int i = 0; i < n; ++i) {
        const double t = i * 0.37;
        std::snprintf(line, sizeof line, "%.9f %.9f %.9f\n", std::cos(t) * (1 + 0.001 * i), std::sin(t), 0.01 * i);
        text += line;
    }
    return text;
}

// The "input" of every object of a --json array, in order.
std::vector<std::string> Inputs(const std::string& json) {
    std::vector<std::string> inputs;
    const std::string label = "\"input\": \"";
    for (size_t at = json.find(label); at != std::string::npos; at = json.find(label, at + 1)) {
        const size_t begin = at + label.size();
        inputs.push_back(json.substr(begin, json.find('"', begin) - begin));
    }
    return inputs;
}

TEST(Batch, FilesAndFoldersAreHulledAsAloneAndReportedInInputOrder) {
    ScratchDir dir;
    mkdir((dir / "models").c_str(), 0777);
    WriteFile(dir / "small.obj", kTetra);
    WriteFile(dir / "large.xyz", Cloud(3000));
    WriteFile(dir / "models/b.xyz", Cloud(1500));
    WriteFile(dir / "models/a.obj", kTetra);
    WriteFile(dir / "models/notes.txt", "not a model\n");
    const std::vector<std::string> inputs = {dir / "small.obj", dir / "large.xyz", dir / "models"};
    const std::vector<std::string> expected = {dir / "small.obj", dir / "large.xyz", dir / "models/a.obj",
                                               dir / "models/b.xyz"};
    for (const char* jobs : {"1", "3"}) {
        const std::string out = dir / (std::string("out") + jobs);
        std::vector<std::string> args = inputs;
        args.insert(args.end(), {"-o", out + "/", "--json", "-j", jobs});
        const ToolRun run = RunTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.front(), '[');
        EXPECT_EQ(Inputs(run.out), expected) << "-j " << jobs;
        // Each output is the file a single run writes.
        mkdir((dir / "alone").c_str(), 0777);
        for (const std::string& input : expected) {
            const std::string name = input.substr(input.find_last_of('/') + 1);
            const std::string alone = dir / ("alone/" + name);
            ASSERT_EQ(RunTool({input, "-o", alone, "-q"}).exitCode, 0);
            EXPECT_EQ(ReadFile(out + "/" + name), ReadFile(alone)) << name << ", -j " << jobs;
        }
        EXPECT_FALSE(FileExists(out + "/notes.txt"));
    }
}

TEST(Batch, AFailedFileIsReportedAndTheOthersAreDone) {
    ScratchDir dir;
    WriteFile(dir / "good.obj", kTetra);
    WriteFile(dir / "corrupt.stl", "this is no stl\n");
    WriteFile(dir / "nan.obj", "o spike\nv 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n");
    const ToolRun run = RunTool({dir / "good.obj", dir / "corrupt.stl", dir / "missing.obj", dir / "nan.obj", "-o",
                                 dir / "out", "--json"});
    EXPECT_EQ(run.exitCode, 6) << "the highest of 0, 4, 3 and 6";
    EXPECT_EQ(Inputs(run.out),
              (std::vector<std::string>{dir / "good.obj", dir / "corrupt.stl", dir / "missing.obj", dir / "nan.obj"}));
    for (const char* part : {"corrupt.stl", "missing.obj", "nan.obj"}) EXPECT_NE(run.err.find(part), std::string::npos);
    EXPECT_TRUE(FileExists(dir / "out/good.obj"));
    EXPECT_FALSE(FileExists(dir / "out/corrupt.stl"));
    EXPECT_FALSE(FileExists(dir / "out/nan.obj"));
}

// A batch that cannot be run as asked stops before any file is read or written.
TEST(Batch, RefusesBeforeAnyWork) {
    struct Case {
        const char* name;
        std::vector<std::string> inputs;  // under the scratch folder
        const char* output;               // under the scratch folder
        int exitCode;
        const char* message;
    };
    for (const Case& c : {Case{"output is a file", {"a/t.obj", "a/u.obj"}, "taken.obj", 2, "names a folder"},
                          Case{"two inputs, one name", {"a/t.obj", "b/t.obj"}, "out", 2, "would both be written"}}) {
        ScratchDir dir;
        mkdir((dir / "a").c_str(), 0777);
        mkdir((dir / "b").c_str(), 0777);
        for (const char* name : {"a/t.obj", "a/u.obj", "b/t.obj"}) WriteFile(dir / name, kTetra);
        WriteFile(dir / "taken.obj", "# an earlier result\n");
        std::vector<std::string> args;
        for (const std::string& input : c.inputs) args.push_back(dir / input);
        args.insert(args.end(), {"-o", dir / c.output});
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        EXPECT_FALSE(FileExists(dir / "out")) << c.name;
        EXPECT_EQ(ReadFile(dir / "taken.obj"), "# an earlier result\n") << c.name;
    }
}

}  // namespace
}  // namespace hullsmith::testing

// What happens to the user's files: the input is not replaced unless asked,
// a write-protected file is left alone, a symbolic link is written through
// (as cp does), a full disk is named as such, and a --mesh pattern that
// selects nothing is warned about.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "cli/ToolRunner.h"

namespace hullsmith::testing {
namespace {

const char* kTetra = "o tetra\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";

std::string LinkTarget(const std::string& path) {
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    return length < 0 ? std::string() : std::string(target, static_cast<size_t>(length));
}

struct OutputCase {
    const char* name;
    // Prepares the scratch directory (it holds in.obj) and names the output.
    std::string (*prepare)(const ScratchDir& dir);
    std::vector<std::string> options;
    int exitCode;
    const char* message;  // on standard error
    bool inputReplaced;   // in.obj now holds the model with its hull
};
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class OutputSafety : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputSafety, ReplacesOnlyWhatTheUserMeant) {
    const OutputCase& c = GetParam();
    ScratchDir dir;
    WriteFile(dir / "in.obj", kTetra);
    const std::string output = c.prepare(dir);
    std::vector<std::string> args = {dir / "in.obj", "-o", output, "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(dir / "in.obj").find("tetra_lod1") != std::string::npos, c.inputReplaced);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputSafety,
    ::testing::Values(
        OutputCase{"input_as_output", [](const ScratchDir& dir) { return dir / "in.obj"; }, {}, 2,
                   "is the input file", false},
        OutputCase{"input_through_another_name",
                   [](const ScratchDir& dir) {
                       mkdir((dir / "sub").c_str(), 0755);
                       return dir / "sub/../in.obj";
                   },
                   {}, 2, "add --in-place", false},
        OutputCase{"in_place_asked", [](const ScratchDir& dir) { return dir / "in.obj"; }, {"--in-place"}, 0, "",
                   true},
        OutputCase{"write_protected",
                   [](const ScratchDir& dir) {
                       WriteFile(dir / "out.obj", "# keep me\n");
                       chmod((dir / "out.obj").c_str(), 0444);
                       return dir / "out.obj";
                   },
                   {}, 8, "write-protected", false},
        OutputCase{"dangling_link",
                   [](const ScratchDir& dir) {
                       symlink("nowhere/out.obj", (dir / "out.obj").c_str());
                       return dir / "out.obj";
                   },
                   {}, 8, "symbolic link", false},
        OutputCase{"pattern_matching_nothing", [](const ScratchDir& dir) { return dir / "out.obj"; },
                   {"--mesh", "tet*", "--mesh", "typo"}, 0, "--mesh 'typo' matches no mesh", false}));

TEST(OutputSafety, WritesThroughASymbolicLinkAndKeepsIt) {
    ScratchDir dir;
    WriteFile(dir / "in.obj", kTetra);
    mkdir((dir / "real").c_str(), 0755);
    WriteFile(dir / "real/hull.obj", "# an earlier result\n");
    symlink("real/hull.obj", (dir / "hull.obj").c_str());
    const ToolRun run = RunTool({dir / "in.obj", "-o", dir / "hull.obj", "-q", "--hull-only"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(LinkTarget(dir / "hull.obj"), "real/hull.obj");
    EXPECT_NE(ReadFile(dir / "real/hull.obj").find("tetra_lod1"), std::string::npos);
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"in.obj", "real", "hull.obj"}));
}

// A tiny file system of its own (a mount namespace with a 16 KiB tmpfs)
// stands in for a full disk; where namespaces are not allowed the test skips.
TEST(OutputSafety, SaysTheDiskIsFull) {
    ScratchDir dir;
    // A cloud whose point list does not fit.
    std::string big;
    for (int i = 0; i < 4000; ++i)
        big += std::to_string(i % 17) + " " + std::to_string(i % 23) + " " + std::to_string(i % 29) + "\n";
    WriteFile(dir / "in.xyz", big);
    mkdir((dir / "disk").c_str(), 0755);
    const std::string script = "mount -t tmpfs -o size=16k tmpfs '" + dir / "disk" + "' 2>/dev/null || exit 99; exec '" +
                               HULLSMITH_TOOL + "' '" + dir / "in.xyz" + "' -q -o '" + dir / "disk/out.xyz" + "'";
    const ToolRun run = RunProgram({"/usr/bin/unshare", "-m", "/bin/sh", "-c", script});
    if (run.exitCode == 99 || run.exitCode == 127 || run.exitCode == 1) GTEST_SKIP() << "no private mounts here";
    EXPECT_EQ(run.exitCode, 8) << run.err;
    EXPECT_NE(run.err.find("the disk is full"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace hullsmith::testing

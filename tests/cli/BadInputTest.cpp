// Bad input: each class of fault has its exit code and a message that names
// the file (and line or mesh), and no output appears or is changed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <unistd.h>

#include "cli/ToolRunner.h"

namespace hullsmith::testing {
namespace {

// Builds a one-facet binary STL of 134 bytes: an 80-byte header, a 4-byte facet count, twelve
// floats and a 2-byte attribute field. The header is filled with spaces so that it cannot start
// with "solid", the mark of a text STL. The floats are the normal and then three corners, so badX
// becomes the x of corner 1, counted from 0. Both numbers are copied in host byte order, which
// must be little-endian to match the format.
std::string BinaryStl(float badX) {
    std::string data(80, ' ');
    const uint32_t count = 1;
    data.append(reinterpret_cast<const char*>(&count), 4);
    const float facet[12] = {0, 0, 1, 0, 0, 0, badX, 0, 0, 0, 1, 0};
    data.append(reinterpret_cast<const char*>(facet), sizeof facet);
    data.append(2, '\0');
    return data;
}

// Valid input with outward-wound faces, so a case using it can fail only through its options. It
// has no "o" line, which is why the pattern case expects the reader's own name 'defaultobject'.
const char* kTetra = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";

struct BadCase {
    const char* name;
    const char* input;       // file name in the scratch directory; empty: none is written
    // Empty contents leave the file unwritten, except in the case named empty_file.
    std::string contents;
    // Appended after the test's own "-o out.obj", so a case may pass a second -o to name a bad
    // output.
    std::vector<std::string> options;
    // Grouped by fault: 2 for options, 3 for a file that cannot be opened, 4 for its format, 5 for
    // nothing in it, 6 for numbers that are not finite floats, 8 for the output.
    int exitCode;
    std::vector<std::string> message;  // every part must appear on standard error
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }


class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, ExitsWithItsCodeAndLeavesTheOutputAlone) {
    const BadCase& c = GetParam();
    ScratchDir dir;
    const std::string input = dir / c.input;
    // The case name decides here, because empty contents otherwise mean "no file". Renaming
    // empty_file in the table would turn it into a missing file, with exit code 3 instead of 5.
    if (!c.contents.empty() || std::strcmp(c.name, "empty_file") == 0) WriteFile(input, c.contents);
    // An earlier result is in place and must survive.
    WriteFile(dir / "out.obj", "# an earlier result\n");
    // Taken after both writes and before the run, so a temporary or partial file left by the tool
    // shows up as an extra name.
    const std::set<std::string> before = dir.Entries();

    std::vector<std::string> args = {input, "-o", dir / "out.obj"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    for (const std::string& part : c.message) EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // Names alone would not reveal an overwritten out.obj, hence the comparison of its contents as
    // well.
    EXPECT_EQ(dir.Entries(), before);
    EXPECT_EQ(ReadFile(dir / "out.obj"), "# an earlier result\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        BadCase{"missing_file", "nowhere.obj", "", {}, 3, {"nowhere.obj", "No such file"}},
        BadCase{"directory", "", "", {}, 3, {"directory"}},
        BadCase{"unknown_extension", "model.qqq", "whatever\n", {}, 4, {"model.qqq", "unknown format"}},
        BadCase{"corrupt_stl", "part.stl", "this is no stl\n", {}, 4, {"part.stl", "cannot be read"}},
        BadCase{"truncated_ply_header", "scan.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty fl", {}, 4,
                {"scan.ply", "end_header"}},
        BadCase{"obj_index_out_of_range", "bad.obj", "v 0 0 0\nv 1 0 0\nf 1 2 7\n", {}, 4, {"bad.obj"}},
        BadCase{"point_list_word", "cloud.xyz", "0 0 0\n1 0 0\n1 one 0\n", {}, 4, {"cloud.xyz:3:", "'one'"}},
        BadCase{"point_list_short_line", "cloud.xyz", "# points\n0 0 0\n\n1 2\n", {}, 4,
                {"cloud.xyz:4:", "found 2 numbers"}},
        BadCase{"empty_file", "empty.obj", "", {}, 5, {"empty.obj", "empty"}},
        BadCase{"stl_without_facets", "none.stl", "solid none\nendsolid none\n", {}, 5,
                {"none.stl", "mesh 'none'", "no vertices"}},
        BadCase{"point_list_without_points", "cloud.xyz", "# nothing here\n\n", {}, 5, {"cloud.xyz", "no points"}},
        // The reader numbers the face's corners (the NaN is its first); the message numbers the file's vertices.
        BadCase{"obj_nan", "nan.obj", "o spike\nv 0 0 0\nv nan 0 0\nv 0 1 0\nf 2 3 1\n", {}, 6,
                {"nan.obj", "mesh 'spike'", "vertex 2 of the file", "not finite"}},
        BadCase{"stl_infinity", "inf.stl", BinaryStl(INFINITY), {}, 6, {"inf.stl", "vertex 1", "not finite"}},
        BadCase{"point_list_infinity", "cloud.xyz", "0 0 0\n1 inf 0\n", {}, 6, {"cloud.xyz:2:", "'inf'"}},
        BadCase{"point_list_beyond_float", "cloud.xyz", "0 0 0\n1 0 1e39\n", {}, 6, {"cloud.xyz:2:", "1e39"}},
        BadCase{"negative_vertex_limit", "t.obj", kTetra, {"--max-vertices", "-1"}, 2, {"--max-vertices"}},
        BadCase{"skin_width_not_a_number", "t.obj", kTetra, {"--skin-width", "wide"}, 2, {"--skin-width", "wide"}},
        BadCase{"unknown_option", "t.obj", kTetra, {"--frobnicate"}, 2, {"--frobnicate"}},
        BadCase{"no_jobs", "t.obj", kTetra, {"-j", "0"}, 2, {"-j", "at least 1"}},
        BadCase{"jobs_not_a_number", "t.obj", kTetra, {"--jobs", "many"}, 2, {"--jobs", "many"}},
        BadCase{"unwritable_format", "t.obj", kTetra, {"-o", "/tmp/hull.qqq"}, 2, {"hull.qqq", "no writer"}},
        BadCase{"pattern_matches_nothing", "t.obj", kTetra, {"--mesh", "crate*"}, 2,
                {"t.obj", "--mesh", "'defaultobject'"}},
        BadCase{"missing_output_directory", "t.obj", kTetra, {"-o", "/nonexistent-dir/out.obj"}, 8,
                {"/nonexistent-dir", "does not exist"}}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(BadInput, UnreadableFileIsReportedAsSuch) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    ScratchDir dir;
    WriteFile(dir / "locked.obj", kTetra);
    // Mode 0 can be set only once the file has been written.
    chmod((dir / "locked.obj").c_str(), 0);
    const ToolRun run = RunTool({dir / "locked.obj", "-o", dir / "out.obj"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("locked.obj"), std::string::npos);
    EXPECT_FALSE(FileExists(dir / "out.obj"));
}

// Three points span no solid: that mesh gets no hull, the others do.
const char* kTriangleAndBox =
    "o sliver\nv 0 0 0\nv 1 2 0.5\nv 2 0.5 1\nf 1 2 3\n"
    "o box\nv 5 0 0\nv 6 0 0\nv 6 1 0\nv 5 1 0\nv 5 0 1\nv 6 0 1\nv 6 1 1\nv 5 1 1\n"
    "f 4 7 6 5\nf 8 9 10 11\nf 4 5 9 8\nf 5 6 10 9\nf 6 7 11 10\nf 7 4 8 11\n";

// Exit code 7 does not mean that nothing was written: the box hull is in the output, and the JSON
// lists both meshes in file order. The search is for the suffixed name sliver_lod1, since that is
// the name a hull would carry.
TEST(FailedHull, IsReportedAndTheOtherMeshesAreWritten) {
    ScratchDir dir;
    WriteFile(dir / "mixed.obj", kTriangleAndBox);
    const ToolRun run = RunTool({dir / "mixed.obj", "-o", dir / "out.obj", "--json"});
    EXPECT_EQ(run.exitCode, 7);
    EXPECT_NE(run.err.find("mesh 'sliver'"), std::string::npos) << run.err;
    const std::vector<std::string> meshes = JsonMeshLines(run.out);
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_NE(meshes[0].find("\"ok\": false"), std::string::npos);
    EXPECT_EQ(JsonText(meshes[1], "hull_name"), "box_lod1");
    const std::string written = ReadFile(dir / "out.obj");
    EXPECT_NE(written.find("box_lod1"), std::string::npos);
    EXPECT_EQ(written.find("sliver_lod1"), std::string::npos);
}

// Comparing the whole folder rules out a leftover temporary file as well as out.obj.
TEST(FailedHull, OfEveryMeshWritesNothing) {
    ScratchDir dir;
    WriteFile(dir / "sliver.obj", "v 0 0 0\nv 1 2 0.5\nv 2 0.5 1\nf 1 2 3\n");
    const ToolRun run = RunTool({dir / "sliver.obj", "-o", dir / "out.obj"});
    EXPECT_EQ(run.exitCode, 7);
    EXPECT_NE(run.err.find("not written"), std::string::npos) << run.err;
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"sliver.obj"});
}

// A mesh without a hull is reported with what happened to its points.
TEST(FailedHull, SaysWhyThereIsNoHull) {
    // One case per stage at which a hull can fail: too few points, too few after merging, no
    // volume after merging. In the second, the last two of five points lie within 0.0002 of the
    // first on each axis, leaving 3. In the third, all points satisfy z = (x + y) / 2. The plane
    // is tilted so that each axis spans 1, because a cloud flat along an axis is turned into a box
    // and does get a hull.
    const struct {
        const char* name;
        const char* points;
        std::vector<std::string> options;
        const char* reason;
    } cases[] = {
        {"three vertices", "0 0 0\n1 2 0.5\n2 0.5 1\n", {}, "the mesh has only 3 vertices"},
        {"merged to three", "0 0 0\n1 1 1\n1 0 0.5\n0.0001 0 0\n0.0002 0.0001 0\n", {},
         "merging the points closer than the merge epsilon leaves only 3"},
        {"a tilted plane", "0 0 0\n1 1 1\n1 0 0.5\n0 1 0.5\n0.5 0.5 0.5\n0.25 0.75 0.5\n", {"--skin-width", "0.1"},
         "the points span no solid: after merging they lie in one plane or on one line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteFile(dir / "points.xyz", c.points);
        std::vector<std::string> args = {dir / "points.xyz", "-o", dir / "out.obj"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, 7);
        EXPECT_NE(run.err.find(std::string("no hull: ") + c.reason), std::string::npos) << run.err;
    }
}

// Assimp's X3D writer gives up half-way on a mesh of points: what it wrote
// must vanish, and the earlier file stay.
TEST(Output, OfAWriterThatFailsHalfWayIsDiscarded) {
    ScratchDir dir;
    WriteFile(dir / "cloud.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nv 0.2 0.2 0.2\n");
    WriteFile(dir / "out.x3d", "an earlier result");
    const ToolRun run = RunTool({dir / "cloud.obj", "-o", dir / "out.x3d"});
    EXPECT_EQ(run.exitCode, 8);
    EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
    // Exactly the two files from before: a partial file under another name would be a third entry.
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"cloud.obj", "out.x3d"}));
    EXPECT_EQ(ReadFile(dir / "out.x3d"), "an earlier result");
}

TEST(Output, ReplacesAnEarlierResultWholeWithItsCompanions) {
    ScratchDir dir;
    WriteFile(dir / "t.obj", kTetra);
    WriteFile(dir / "out.gltf", "{}");
    const ToolRun run = RunTool({dir / "t.obj", "-o", dir / "out.gltf"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"t.obj", "out.gltf", "out.bin"}));
    // The glTF refers to its buffer by file name, so it must hold the final name out.bin; a
    // temporary name would leave the reference dangling.
    EXPECT_NE(ReadFile(dir / "out.gltf").find("\"out.bin\""), std::string::npos);
}

TEST(Usage, HelpNamesTheUsageAndEveryExitCode) {
    const ToolRun run = RunTool({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("hullsmith [options] INPUT -o OUTPUT"), std::string::npos);
    // The spaces around each code match it as a column of the help text, so a digit inside a
    // sentence does not count.
    for (const char* code : {"  0  ", "  2  ", "  3  ", "  4  ", "  5  ", "  6  ", "  7  ", "  8  "})
        EXPECT_NE(run.out.find(code), std::string::npos) << code;
    // What surprises a new user is explained: the growth tolerance, the box
    // rule for small clouds, the skin width's bevels, writing over the input.
    for (const char* part : {"0.1 %", "1e-6", "+-0.01", "bevels", "--in-place"})
        EXPECT_NE(run.out.find(part), std::string::npos) << part;
    // Without arguments the tool reports a usage error on standard error, whereas requested help
    // goes to standard output with exit code 0.
    const ToolRun none = RunTool({});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.err.find("no input file"), std::string::npos);
}

}  // namespace
}  // namespace hullsmith::testing

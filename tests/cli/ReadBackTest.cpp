// A written file that cannot be read back never replaces the output: the
// binary FBX writer of the Assimp we build with (which .fbx no longer uses)
// is the broken writer at hand.
#include <gtest/gtest.h>

#include "cli/ModelIo.h"
#include "cli/ToolRunner.h"

namespace hullsmith::testing {
namespace {

TEST(ReadBack, RefusesWhatTheWriterMadeUnreadable) {
    ScratchDir dir;
    WriteFile(dir / "out.fbx", "an earlier result");
    HullMesh tetra;
    tetra.name = "tetra_lod1";
    tetra.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    tetra.faceSizes = {3, 3, 3, 3};
    tetra.faceIndices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    Model model;
    ToolError error;
    struct Case {
        const char* format;
        bool readable;
    };
    for (const Case c : {Case{"fbx", false}, Case{"fbxa", true}}) {
        SCOPED_TRACE(c.format);
        const bool written = WriteResult(dir / "out.fbx", c.format, model, {tetra}, true, error);
        EXPECT_EQ(written, c.readable) << error.message;
        if (!c.readable) {
            EXPECT_EQ(error.code, EXIT_WRITE_FAILED);
            EXPECT_NE(error.message.find("cannot be read back"), std::string::npos) << error.message;
            EXPECT_EQ(ReadFile(dir / "out.fbx"), "an earlier result");
        } else {
            EXPECT_NE(ReadFile(dir / "out.fbx").find("FBX"), std::string::npos);
        }
        EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.fbx"});
    }
}

}  // namespace
}  // namespace hullsmith::testing

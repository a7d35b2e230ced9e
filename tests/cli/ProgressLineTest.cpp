// The progress bar's line fits the terminal at every width (a wrapped line
// would leave a stale copy behind on every redraw).
#include <gtest/gtest.h>

#include <cstring>

#include "cli/ProgressBar.h"

namespace hullsmith {
namespace {

// Calls ProgressLine directly with fixed arguments and inspects the returned string, so no
// terminal is needed. One test sweeps widths for the size limit, and the others pin the wording at
// chosen widths.
TEST(ProgressLine, NeverReachesTheLastColumn) {
    // The third name holds bytes above 0x7f, including a run of lead bytes with no continuation,
    // so shortening has to cope with text that is not valid UTF-8.
    const std::string names[] = {"rock", std::string(64, 'n'), "\xc3\xa9" + std::string(40, '\xc3') + "x"};
    for (const std::string& name : names) {
        for (int columns = 1; columns <= 200; ++columns) {
            for (const bool measuring : {false, true}) {
                const std::string line = ProgressLine(columns, 0.5, 11, 120, name, 1234567890, 123.4, measuring);
                // Strictly less: at 80 columns at most 79 bytes, and at 1 column the line must be
                // empty.
                EXPECT_LT(line.size(), static_cast<size_t>(columns)) << columns;
                EXPECT_EQ(line.find('\n'), std::string::npos);
            }
        }
    }
}

TEST(ProgressLine, ShowsTheBarWhereItFitsAndDropsItWhereNot) {
    struct Case {
        int columns;
        const char* starts;
    };
    // Half of 40 cells fills 20 and half of 10 fills 5; at 45 columns the bar is gone. Index 11
    // counts from zero, so it shows as 12/120.
    for (const Case c : {Case{120, "[####################--------------------]  50%"}, Case{60, "[#####-----]  50%"},
                         Case{45, "  50%  mesh 12/120 'rock'"}, Case{12, "  50%  mesh"}}) {
        const std::string line = ProgressLine(c.columns, 0.5, 11, 120, "rock", 960, 1.5);
        EXPECT_EQ(line.compare(0, std::strlen(c.starts), c.starts), 0) << c.columns << ": " << line;
    }
}

TEST(ProgressLine, CountsABatchsFiles) {
    const std::string line = ProgressLine(120, 0.25, 2, 15, "ogre.obj", 7340032, 3.5, false, "file", "bytes");
    EXPECT_NE(line.find("  25%  file 3/15 'ogre.obj' (7340032 bytes)"), std::string::npos) << line;
}

TEST(ProgressLine, SaysWhenTheMeshIsBeingMeasured) {
    const std::string line = ProgressLine(120, 0.5, 11, 120, "rock", 960, 1.5, true);
    EXPECT_NE(line.find("  50%  measuring mesh 12/120 'rock'"), std::string::npos) << line;
}

}  // namespace
}  // namespace hullsmith

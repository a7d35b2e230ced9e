// Model loading on files found by the model-load fuzzer: Assimp's readers
// crashed on some (the OFF and LXO readers), never returned on others (the
// PLY reader), asked for 45 GB (the OFF reader again) or made 55 million
// vertices of a 13-byte file, which the tool then tried to copy. The loading must refuse them as corrupt files within the
// reader's time limit. The fuzzer's whole seed corpus is replayed too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/ReaderProbe.h"
#include "fuzz/ModelLoadCase.h"

namespace hullsmith {
namespace {

const std::filesystem::path kCorpus = std::filesystem::path(HULLSMITH_SOURCE_DIR) / "fuzz" / "corpus" / "model_load";

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class HostileModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = ReaderTimeLimitSeconds();
        ReaderTimeLimitSeconds() = 2;
        char pattern[] = "/tmp/hullsmith-hostile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        ReaderTimeLimitSeconds() = saved_;
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
    unsigned saved_ = 0;
};

}  // namespace

TEST_F(HostileModelTest, ReaderCrashesAndHangsAreCorruptFiles) {
    for (const char* name :
         {"crash-off-reader", "crash-lxo-reader", "hang-ply-reader", "hang-ply-reader-2", "oom-off-reader",
          "oom-off-vertex-count"}) {
        const std::vector<uint8_t> bytes = ReadBytes(kCorpus / name);
        ASSERT_FALSE(bytes.empty()) << name;
        ToolError error;
        EXPECT_EQ(fuzzing::CheckModelLoadCase(bytes.data(), bytes.size(), dir_, error), "") << name;
        EXPECT_EQ(error.code, EXIT_BAD_FORMAT) << name << ": " << error.message;
        EXPECT_NE(error.message.find("cannot be read"), std::string::npos) << name << ": " << error.message;
    }
}

TEST_F(HostileModelTest, FuzzCorpusReplays) {
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kCorpus)) {
        const std::vector<uint8_t> bytes = ReadBytes(entry.path());
        ToolError error;
        EXPECT_EQ(fuzzing::CheckModelLoadCase(bytes.data(), bytes.size(), dir_, error), "") << entry.path();
        ++replayed;
    }
    EXPECT_GT(replayed, 5);
}

}  // namespace hullsmith

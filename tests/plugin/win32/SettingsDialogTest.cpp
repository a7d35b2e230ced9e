// The real settings dialog, created from the library's resources and
// answered through the messages that typing and clicking produce.
#include "PlugInTestSupport.h"

namespace {

class SettingsDialogTest : public PlugInTest {
protected:
    void SetUp() override {
        PlugInTest::SetUp();
        AddMesh(mModel, "box", CubeCorners(0, 1), true);
    }
};

TEST_F(SettingsDialogTest, OpensWithZeroAnd256InEnabledFields) {
    EXPECT_EQ(0, Run(mModel));
    ASSERT_TRUE(mAnswer.answered) << "the dialog never appeared";
    EXPECT_STREQ("0", mAnswer.fields[0].seenText);
    EXPECT_STREQ("256", mAnswer.fields[1].seenText);
    EXPECT_TRUE(mAnswer.fields[0].seenEnabled);
    EXPECT_TRUE(mAnswer.fields[1].seenEnabled);
}

struct ConfirmCase {
    const char* name;
    DialogScript script;
    float skinWidth;
    int32_t maxVertices;
};

class SettingsConfirmTest : public SettingsDialogTest, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(SettingsConfirmTest, StoresTheConvertedTexts) {
    const ConfirmCase& c = GetParam();
    EXPECT_EQ(0, Run(mModel, c.script));
    ASSERT_TRUE(mAnswer.answered);
    const PlugInFields fields = ReadFields(mPlugIn.object);
    EXPECT_EQ(c.skinWidth, fields.mSkinWidth);
    EXPECT_EQ(c.maxVertices, fields.mMaxVertices);
    EXPECT_EQ(2, mModel->meshCount) << "a confirmed dialog goes on with the run";
}

const ConfirmCase kConfirmCases[] = {
    {"Untouched", {DIALOG_PRESS_OK, nullptr, nullptr}, 0.0f, 256},
    {"Typed", {DIALOG_PRESS_OK, "2", "1000"}, 2.0f, 1000},
    {"TenDigitLimitKeepsNine", {DIALOG_PRESS_OK, nullptr, "1234567890"}, 0.0f, 123456789},
    {"EnterKeyIsOk", {DIALOG_PRESS_ENTER, "3", "12"}, 3.0f, 12},
    // Pasted text is not filtered: the leading number counts, none gives 0.
    {"PastedFraction", {DIALOG_PRESS_OK, "0.5", "-1"}, 0.5f, -1},
    {"LongSkinWidthIsCutAtNine", {DIALOG_PRESS_OK, "0.12345678999", "8"}, static_cast<float>(0.1234567), 8},
    {"EmptyTexts", {DIALOG_PRESS_OK, "", ""}, 0.0f, 0},
    {"NoLeadingNumber", {DIALOG_PRESS_OK, "x1", "y2"}, 0.0f, 0},
};

INSTANTIATE_TEST_SUITE_P(Dialog, SettingsConfirmTest, ::testing::ValuesIn(kConfirmCases),
                         [](const ::testing::TestParamInfo<ConfirmCase>& info) { return info.param.name; });

// Typed key by key, as a person types: the skin width takes a decimal number
// (digits, one point, a leading minus), the vertex limit digits only.
struct TypedCase {
    const char* name;
    const char* skinKeys;
    const char* limitKeys;
    const char* skinShown;  // the field's text after the typing
    const char* limitShown;
    float skinWidth;
    int32_t maxVertices;
};

class SettingsTypedTest : public SettingsDialogTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(SettingsTypedTest, KeepsWhatADecimalNumberTakes) {
    const TypedCase& c = GetParam();
    DialogScript script;
    script.typedSkinWidth = c.skinKeys;
    script.typedMaxVertices = c.limitKeys;
    EXPECT_EQ(0, Run(mModel, script));
    ASSERT_TRUE(mAnswer.answered);
    EXPECT_STREQ(c.skinShown, mAnswer.fields[0].typedText);
    EXPECT_STREQ(c.limitShown, mAnswer.fields[1].typedText);
    const PlugInFields fields = ReadFields(mPlugIn.object);
    EXPECT_EQ(c.skinWidth, fields.mSkinWidth);
    EXPECT_EQ(c.maxVertices, fields.mMaxVertices);
}

const TypedCase kTypedCases[] = {
    {"Fraction", "0.05", "64", "0.05", "64", 0.05f, 64},
    {"Negative", "-1.5", "8", "-1.5", "8", -1.5f, 8},
    {"LeadingPoint", ".5", "12", ".5", "12", 0.5f, 12},
    {"SecondPointIgnored", "1.2.3", "4", "1.23", "4", 1.23f, 4},
    {"MinusOnlyFirst", "2-5", "9", "25", "9", 25.0f, 9},
    {"SecondMinusIgnored", "--3", "9", "-3", "9", -3.0f, 9},
    {"LettersIgnored", "a1b", "1x0", "1", "10", 1.0f, 10},
    {"Backspace", "0.55", "123", "0.5", "12", 0.5f, 12},
    {"VertexLimitTakesDigitsOnly", "1", "-0.5", "1", "05", 1.0f, 5},
};

INSTANTIATE_TEST_SUITE_P(Dialog, SettingsTypedTest, ::testing::ValuesIn(kTypedCases),
                         [](const ::testing::TestParamInfo<TypedCase>& info) { return info.param.name; });

struct DismissCase {
    const char* name;
    DialogPress press;
};

class SettingsDismissTest : public SettingsDialogTest, public ::testing::WithParamInterface<DismissCase> {};

TEST_P(SettingsDismissTest, LeavesTheModelAndTheRunsPresetsAlone) {
    const std::vector<MeshBytes> before = SnapshotMeshes(mModel);
    DialogScript script;
    script.press = GetParam().press;
    script.skinWidth = "5";  // typed, then thrown away
    script.maxVertices = "9";
    EXPECT_EQ(0, Run(mModel, script));
    ASSERT_TRUE(mAnswer.answered);
    const PlugInFields fields = ReadFields(mPlugIn.object);
    EXPECT_EQ(0.0f, fields.mSkinWidth);
    EXPECT_EQ(4096, fields.mMaxVertices);
    EXPECT_EQ(1, mModel->meshCount);
    EXPECT_TRUE(before == SnapshotMeshes(mModel));
}

INSTANTIATE_TEST_SUITE_P(Dialog, SettingsDismissTest,
                         ::testing::Values(DismissCase{"CancelButton", DIALOG_PRESS_CANCEL},
                                           DismissCase{"EscapeKey", DIALOG_PRESS_ESCAPE},
                                           DismissCase{"CloseBox", DIALOG_PRESS_CLOSE_BOX}),
                         [](const ::testing::TestParamInfo<DismissCase>& info) { return info.param.name; });

// Every opening starts from the fixed texts, whatever the last run read.
TEST_F(SettingsDialogTest, ReopensWithTheFixedTexts) {
    DialogScript script;
    script.skinWidth = "7";
    script.maxVertices = "99";
    EXPECT_EQ(0, Run(mModel, script));
    EXPECT_EQ(0, Run(mModel));
    EXPECT_STREQ("0", mAnswer.fields[0].seenText);
    EXPECT_STREQ("256", mAnswer.fields[1].seenText);
    EXPECT_EQ(256, ReadFields(mPlugIn.object).mMaxVertices);
}

}  // namespace

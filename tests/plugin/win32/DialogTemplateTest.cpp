// Dialog template 101 as the library's resources hold it, field by field.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "PlugInTestSupport.h"

namespace {

// Reads a DLGTEMPLATEEX and its DLGITEMTEMPLATEEX records.
class TemplateReader {
public:
    // Keeps the pointer without copying, so the block must outlive the reader.
    TemplateReader(const BYTE* data, size_t size) : mData(data), mSize(size) {}
    WORD Word() { return Read<WORD>(); }
    DWORD Dword() { return Read<DWORD>(); }
    short Short() { return Read<short>(); }
    BYTE Byte() { return Read<BYTE>(); }
    // A string or an ordinal (0xFFFF then the number), as text: "#128" for an ordinal.
    std::string NameOrOrdinal() {
        // Looks before consuming, since the first word decides the form: 0xFFFF, 128 gives "#128",
        // while a lone 0 goes to Text and comes back as "".
        if (Peek() == 0xFFFF) {
            Word();
            return "#" + std::to_string(Word());
        }
        return Text();
    }
    std::string Text() {
        std::string text;
        // A read past the end yields 0, so the loop stops even when the terminator is missing.
        // Non-ASCII units become '?', which makes them fail against the plain expected texts.
        for (WORD c; (c = Word()) != 0;) text += c < 0x80 ? static_cast<char>(c) : '?';
        return text;
    }
    // Rounds the offset up to the next multiple of four: 57 becomes 60, and 60 stays 60.
    void AlignToDword() { mAt = (mAt + 3) & ~size_t{3}; }
    void Skip(size_t bytes) { mAt += bytes; }
    size_t At() const { return mAt; }
    bool Overrun() const { return mOverrun; }

private:
    // Moves nothing and sets no flag. Near the end it gives 0, which sends NameOrOrdinal to Text,
    // whose own read then records the overrun.
    WORD Peek() {
        WORD value = 0;
        if (mAt + 2 <= mSize) std::memcpy(&value, mData + mAt, 2);
        return value;
    }
    template <typename T>
    T Read() {
        T value{};
        // A field that does not fit gives zero and leaves the position where it was. Since many
        // expected values are zero too, only the sticky mOverrun tells a short template from a
        // right one.
        if (mAt + sizeof(T) > mSize) {
            mOverrun = true;
            return value;
        }
        // Copied rather than cast, as a field may lie at an offset its type is not aligned for.
        std::memcpy(&value, mData + mAt, sizeof(T));
        mAt += sizeof(T);
        return value;
    }
    const BYTE* mData;
    size_t mSize;
    size_t mAt = 0;
    bool mOverrun = false;
};

struct ExpectedControl {
    DWORD id;
    const char* windowClass;
    const char* text;
    short x, y, cx, cy;
    DWORD style;
};

constexpr DWORD kEditStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL;
constexpr DWORD kLabelStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;

// Rows stand in the order of the template's records, because the test reads both in step. Classes
// are in NameOrOrdinal's form: #128 is a button, #129 an edit field, #130 a static text.
const ExpectedControl kControls[] = {
    {IDOK, "#128", "OK", 15, 63, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "#128", "Cancel", 79, 63, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    // The skin width filters its typing itself (decimal numbers), so it is not ES_NUMBER.
    {1001, "#129", "", 63, 7, 61, 14, kEditStyle & ~static_cast<DWORD>(ES_NUMBER)},
    {0xFFFFFFFFu, "#130", "SKIN WIDTH", 15, 7, 42, 10, kLabelStyle},
    {0xFFFFFFFFu, "#130", "Max Vertices", 14, 24, 42, 10, kLabelStyle},
    {1003, "#129", "", 63, 26, 62, 12, kEditStyle},
};

// The last argument carries the caller's vector. Returning TRUE keeps the enumeration going; FALSE
// would end it at the first language and hide a second one.
BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR languages) {
    reinterpret_cast<std::vector<WORD>*>(languages)->push_back(language);
    return TRUE;
}

class DialogTemplateTest : public PlugInTest {};

TEST_F(DialogTemplateTest, Template101IsTheSettingsDialogInUsEnglishOnly) {
    std::vector<WORD> languages;
    EnumResourceLanguagesA(mPlugIn.module, MAKEINTRESOURCEA(5) /* RT_DIALOG */, MAKEINTRESOURCEA(101),
                           CollectLanguage, reinterpret_cast<LONG_PTR>(&languages));
    // 1033 is 0x0409, US English. Comparing the whole list fails on a missing language as well as
    // on an additional one.
    ASSERT_EQ(std::vector<WORD>{1033}, languages);

    HRSRC found = FindResourceExA(mPlugIn.module, MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(101), 1033);
    ASSERT_NE(nullptr, found);
    // The pointer leads into the loaded module, so it needs no freeing but is good only while the
    // library stays loaded.
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(mPlugIn.module, found)));
    TemplateReader reader(data, SizeofResource(mPlugIn.module, found));

    EXPECT_EQ(1, reader.Word());       // dlgVer
    EXPECT_EQ(0xFFFF, reader.Word());  // extended template
    EXPECT_EQ(0u, reader.Dword());     // help id
    EXPECT_EQ(0u, reader.Dword());     // extended style
    EXPECT_EQ(static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS),
              reader.Dword());
    const WORD controlCount = reader.Word();
    // Fatal on a mismatch, since the loop below reads exactly one record per row of kControls.
    ASSERT_EQ(6, controlCount);
    EXPECT_EQ(0, reader.Short());
    EXPECT_EQ(0, reader.Short());
    EXPECT_EQ(153, reader.Short());
    EXPECT_EQ(84, reader.Short());
    EXPECT_EQ("", reader.NameOrOrdinal());  // no menu
    EXPECT_EQ("", reader.NameOrOrdinal());  // the standard dialog class
    EXPECT_EQ("HullSmith", reader.Text());
    // These font fields are present only because the style checked above has DS_SETFONT.
    EXPECT_EQ(8, reader.Word());    // points
    EXPECT_EQ(400, reader.Word());  // weight
    EXPECT_EQ(0, reader.Byte());    // not italic
    EXPECT_EQ(1, reader.Byte());    // character set
    EXPECT_EQ("MS Shell Dlg", reader.Text());

    for (const ExpectedControl& expected : kControls) {
        SCOPED_TRACE(expected.text);
        // Item records start on DWORD boundaries, but the strings before them end at any even
        // offset.
        reader.AlignToDword();
        EXPECT_EQ(0u, reader.Dword());  // help id
        EXPECT_EQ(0u, reader.Dword());  // extended style
        EXPECT_EQ(expected.style, reader.Dword());
        EXPECT_EQ(expected.x, reader.Short());
        EXPECT_EQ(expected.y, reader.Short());
        EXPECT_EQ(expected.cx, reader.Short());
        EXPECT_EQ(expected.cy, reader.Short());
        EXPECT_EQ(expected.id, reader.Dword());
        EXPECT_EQ(expected.windowClass, reader.NameOrOrdinal());
        EXPECT_EQ(expected.text, reader.NameOrOrdinal());
        // Byte count of the creation data that follows; skipping it keeps the next record in step
        // even if the check fails.
        const WORD extra = reader.Word();
        EXPECT_EQ(0, extra);
        reader.Skip(extra);
    }
    EXPECT_FALSE(reader.Overrun());
}

}  // namespace

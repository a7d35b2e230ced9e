// The plug-in object as the host sees it: four thiscall slots called by
// position from C (PlugInSlots.c), kind and title, independent objects, and
// destruction through slot 0.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ImportPatch.h"
#include "PlugInTestSupport.h"

namespace {

std::vector<void*> gFreed;
void(__cdecl* gRealFree)(void*) = nullptr;

void __cdecl RecordingFree(void* block) {
    gFreed.push_back(block);
    gRealFree(block);
}

bool WasFreed(const void* block) {
    for (void* freed : gFreed)
        if (freed == block) return true;
    return false;
}

class PlugInObjectTest : public PlugInTest {};

TEST_F(PlugInObjectTest, KindAndTitleHoldBeforeAndAfterRuns) {
    PlugInObject* plugIn = mPlugIn.object;
    const char* title = PlugInTitle(plugIn);
    EXPECT_EQ(3, PlugInKind(plugIn));
    EXPECT_STREQ("HullSmith", title);
    // The title is the object's own buffer, right after the dispatch pointer.
    EXPECT_EQ(reinterpret_cast<const char*>(plugIn) + sizeof(void*), title);

    AddMesh(mModel, "box", CubeCorners(0, 1), true);
    DialogScript cancel;
    cancel.press = DIALOG_PRESS_CANCEL;
    EXPECT_EQ(0, Run(mModel, cancel));
    EXPECT_EQ(0, Run(mModel));
    EXPECT_EQ(0, Run(mModel));
    EXPECT_EQ(3, mModel->meshCount);  // box and two box_lod1: a hull mesh is never selected

    EXPECT_EQ(3, PlugInKind(plugIn));
    EXPECT_EQ(title, PlugInTitle(plugIn));
    EXPECT_STREQ("HullSmith", PlugInTitle(plugIn));
}

TEST_F(PlugInObjectTest, EveryCreateGivesAnIndependentObject) {
    LoadedPlugIn second;
    ASSERT_TRUE(LoadPlugIn("HullSmith.dll", &second));
    ASSERT_NE(mPlugIn.object, second.object);
    EXPECT_NE(PlugInTitle(mPlugIn.object), PlugInTitle(second.object));
    EXPECT_EQ(PlugInSlot(mPlugIn.object, PLUG_IN_SLOT_RUN), PlugInSlot(second.object, PLUG_IN_SLOT_RUN));

    // A run on one object sets its settings only.
    AddMesh(mModel, "box", CubeCorners(0, 1), true);
    DialogScript script;
    script.skinWidth = "2";
    script.maxVertices = "77";
    const PlugInFields before = ReadFields(second.object);
    EXPECT_EQ(0, Run(mModel, script));
    EXPECT_EQ(77, ReadFields(mPlugIn.object).mMaxVertices);
    const PlugInFields after = ReadFields(second.object);
    EXPECT_EQ(0, std::memcmp(&before, &after, sizeof(before)));

    // Destroying one leaves the other usable.
    UnloadPlugIn(&second);
    EXPECT_EQ(3, PlugInKind(mPlugIn.object));
    EXPECT_STREQ("HullSmith", PlugInTitle(mPlugIn.object));
    EXPECT_EQ(0, Run(mModel));
    EXPECT_EQ(3, mModel->meshCount);
}

TEST_F(PlugInObjectTest, SlotZeroFreesTheObjectOnlyWhenBitZeroIsSet) {
    gFreed.clear();
    ScopedImportPatch patch(mPlugIn.module, "free", reinterpret_cast<void*>(&RecordingFree));
    ASSERT_NE(nullptr, patch.Original()) << "HullSmith.dll imports no free";
    gRealFree = reinterpret_cast<void(__cdecl*)(void*)>(patch.Original());
    auto create = reinterpret_cast<CreatePlugInFunction>(
        reinterpret_cast<void*>(GetProcAddress(mPlugIn.module, "CreatePlugIn")));
    ASSERT_NE(nullptr, create);

    PlugInObject* kept = create();
    ASSERT_NE(nullptr, kept);
    EXPECT_EQ(kept, PlugInDestroy(kept, 0));  // destroys in place: the storage stays
    EXPECT_FALSE(WasFreed(kept));

    PlugInObject* released = create();
    ASSERT_NE(nullptr, released);
    EXPECT_EQ(released, PlugInDestroy(released, PLUG_IN_DELETE_FREES));
    EXPECT_TRUE(WasFreed(released));
    EXPECT_EQ(1u, gFreed.size());

    // The other flag bits do not matter.
    PlugInObject* third = create();
    PlugInDestroy(third, 0xFFFFFFFFu);
    EXPECT_TRUE(WasFreed(third));
    gRealFree(kept);  // the block slot 0 left allocated
}

// The slot table as a host built with another compiler reads it: four
// distinct entries, all inside HullSmith.dll.
TEST_F(PlugInObjectTest, DispatchTableHoldsFourOperationsOfTheLibrary) {
    HMODULE module = mPlugIn.module;
    const auto* image = reinterpret_cast<const BYTE*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
    const BYTE* end = image + nt->OptionalHeader.SizeOfImage;
    for (int slot = 0; slot < PLUG_IN_SLOT_COUNT; ++slot) {
        const auto* entry = static_cast<const BYTE*>(PlugInSlot(mPlugIn.object, slot));
        EXPECT_TRUE(entry >= image && entry < end) << "slot " << slot;
        for (int other = 0; other < slot; ++other) EXPECT_NE(entry, PlugInSlot(mPlugIn.object, other));
    }
}

}  // namespace

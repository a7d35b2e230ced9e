// The HullSmith tool: asks for a skin width and a vertex limit, then adds the
// convex hull of every selected mesh to the model as a new mesh.
#pragma once

#include <windows.h>

#include <cstdint>

#include "plugin/PlugInBase.h"

namespace hullsmith {

constexpr int32_t HULL_TOOL_KIND = 3;

class HullToolPlugIn final : public PlugInBase {
public:
    HullToolPlugIn();
    ~HullToolPlugIn() = default;

    void* HULLSMITH_THISCALL ScalarDeletingDestructor(unsigned int flags) override;
    int32_t HULLSMITH_THISCALL PlugInKind() override;
    const char* HULLSMITH_THISCALL PlugInTitle() override;
    int32_t HULLSMITH_THISCALL RunOnModel(vlModel* model) override;

    // The settings dialog's message handling (SettingsDialogProc forwards here).
    INT_PTR HandleSettingsMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    char mTitle[64];
    float mSkinWidth;       // as read from the dialog by the last run
    int32_t mMaxVertices;   // as read from the dialog by the last run
};

}  // namespace hullsmith

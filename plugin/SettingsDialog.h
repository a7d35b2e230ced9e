// The settings dialog's procedure and the plug-in whose run has it open.
#pragma once

#include <windows.h>

#include "plugin/HullToolPlugIn.h"
#include "plugin/SettingsDialogIds.h"

namespace hullsmith {

// Set by RunOnModel while its dialog is open, null otherwise.
extern HullToolPlugIn* gCurrentPlugIn;

// Hands every message to gCurrentPlugIn's HandleSettingsMessage.
INT_PTR CALLBACK SettingsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace hullsmith

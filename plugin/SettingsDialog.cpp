#include "plugin/SettingsDialog.h"

#include <cstdlib>

namespace hullsmith {

HullToolPlugIn* gCurrentPlugIn = nullptr;

namespace {
// Nine characters and the terminating zero: longer texts are cut.
constexpr int kSettingTextSize = 10;
}  // namespace

INT_PTR CALLBACK SettingsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only a run opens this dialog, and it sets gCurrentPlugIn first.
    if (!gCurrentPlugIn) return 0;
    return gCurrentPlugIn->HandleSettingsMessage(window, message, wParam, lParam);
}

INT_PTR HullToolPlugIn::HandleSettingsMessage(HWND window, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    if (message == WM_INITDIALOG) {
        SendMessageA(GetDlgItem(window, IDC_SKIN_WIDTH), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("0"));
        SendMessageA(GetDlgItem(window, IDC_MAX_VERTICES), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("256"));
        EnableWindow(GetDlgItem(window, IDC_SKIN_WIDTH), TRUE);
        EnableWindow(GetDlgItem(window, IDC_MAX_VERTICES), TRUE);
        return 0;  // no initial keyboard focus
    }
    if (message != WM_COMMAND) return 0;
    // Exact comparison: a notification carries its code in the upper half.
    if (wParam == IDCANCEL) {
        EndDialog(window, IDCANCEL);
        return IDCANCEL;
    }
    if (wParam == IDOK) {
        char text[kSettingTextSize];
        GetDlgItemTextA(window, IDC_SKIN_WIDTH, text, kSettingTextSize);
        mSkinWidth = static_cast<float>(std::atof(text));
        GetDlgItemTextA(window, IDC_MAX_VERTICES, text, kSettingTextSize);
        mMaxVertices = std::atoi(text);
        EndDialog(window, IDOK);
        return IDOK;
    }
    return 0;
}

}  // namespace hullsmith

#include "plugin/SettingsDialog.h"

#include <cstdlib>
#include <string>

namespace hullsmith {

HullToolPlugIn* gCurrentPlugIn = nullptr;

namespace {
// Nine characters and the terminating zero: longer texts are cut.
constexpr int kSettingTextSize = 10;

// The skin-width field takes what a person types for a decimal number:
// digits, one decimal point and a leading minus (a digits-only field turned
// a typed 0.05 into 5). Its own edit procedure is kept as a window property.
const char kEditProcProperty[] = "HullSmithEditProc";

bool IsDecimalText(const std::string& text) {
    size_t at = text.compare(0, 1, "-") == 0 ? 1 : 0;
    bool point = false;
    for (; at < text.size(); ++at) {
        if (text[at] == '.' && !point) {
            point = true;
        } else if (text[at] < '0' || text[at] > '9') {
            return false;
        }
    }
    return true;
}

LRESULT CALLBACK DecimalEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    const WNDPROC own = reinterpret_cast<WNDPROC>(GetPropA(edit, kEditProcProperty));
    if (message == WM_CHAR && wParam >= 0x20) {
        // The text as it would be with the key typed over the selection.
        const int length = GetWindowTextLengthA(edit);
        std::string text(static_cast<size_t>(length) + 1, '\0');
        GetWindowTextA(edit, &text[0], length + 1);
        text.resize(static_cast<size_t>(length));
        DWORD start = 0, end = 0;
        SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        if (start > text.size()) start = static_cast<DWORD>(text.size());
        if (end < start || end > text.size()) end = start;
        const std::string typed = text.substr(0, start) + static_cast<char>(wParam) + text.substr(end);
        if (!IsDecimalText(typed)) {
            MessageBeep(MB_OK);
            return 0;
        }
    }
    if (message == WM_NCDESTROY) {
        RemovePropA(edit, kEditProcProperty);
        SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
    }
    return CallWindowProcA(own, edit, message, wParam, lParam);
}

void FilterAsDecimal(HWND edit) {
    if (edit == nullptr || GetPropA(edit, kEditProcProperty) != nullptr) return;
    const LONG_PTR own = SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DecimalEditProc));
    SetPropA(edit, kEditProcProperty, reinterpret_cast<HANDLE>(own));
}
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
        FilterAsDecimal(GetDlgItem(window, IDC_SKIN_WIDTH));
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

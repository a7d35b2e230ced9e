/*
 * Waits on a thread timer for a visible dialog with a given caption, fills in its fields and
 * presses a button or key. Arming stores the caller's record in a file-level pointer and starts
 * the timer; a tick looks through the thread's windows, lets the requested delay run out and then
 * answers. One record is held at a time, and arming again replaces it.
 */
#include "DialogAnswer.h"

#include <windows.h>

#include <string.h>

#define POLL_INTERVAL_MS 20

static DialogAnswer* gAnswer;
static UINT_PTR gTimer;
static DWORD gFoundAt;
static int gFound;

int DialogPressFromName(const char* name, DialogPress* press) {
    static const struct {
        const char* name;
        DialogPress press;
    } kPresses[] = {{"ok", DIALOG_PRESS_OK},
                    {"cancel", DIALOG_PRESS_CANCEL},
                    {"esc", DIALOG_PRESS_ESCAPE},
                    {"enter", DIALOG_PRESS_ENTER},
                    {"close", DIALOG_PRESS_CLOSE_BOX}};
    for (size_t i = 0; i < sizeof kPresses / sizeof kPresses[0]; ++i) {
        if (strcmp(name, kPresses[i].name) == 0) {
            *press = kPresses[i].press;
            return 1;
        }
    }
    return 0;
}

/* Returns FALSE to end the enumeration at the first match and TRUE to go on. The caption read here
   is cut to 63 characters, so a longer wanted caption does not match. */
static BOOL CALLBACK MatchDialog(HWND window, LPARAM found) {
    char className[16];
    char caption[DIALOG_TEXT_SIZE];
    if (!IsWindowVisible(window)) return TRUE;
    if (!GetClassNameA(window, className, sizeof className) || strcmp(className, "#32770") != 0) return TRUE;
    GetWindowTextA(window, caption, sizeof caption);
    if (strcmp(caption, gAnswer->caption) != 0) return TRUE;
    *(HWND*)found = window;
    return FALSE;
}

static void PostKey(HWND dialog, WPARAM key) {
    /* Keystrokes go to the window with the focus; the dialog itself when none has it. */
    HWND target = GetFocus();
    if (!target || (target != dialog && !IsChild(dialog, target))) target = dialog;
    UINT scanCode = MapVirtualKeyA((UINT)key, 0 /* MAPVK_VK_TO_VSC */);
    /* The low word is a repeat count of 1 and the scan code starts at bit 16; the key-up adds bits
       30 (was down) and 31 (released). Esc, scan code 1, gives 0x00010001 and then 0xC0010001.
       Posting leaves the keys to the dialog's modal loop, which turns Esc and Enter into button
       commands. */
    PostMessageA(target, WM_KEYDOWN, key, (LPARAM)(1u | (scanCode << 16)));
    PostMessageA(target, WM_KEYUP, key, (LPARAM)(1u | (scanCode << 16) | (1u << 30) | (1u << 31)));
}

static void Answer(HWND dialog) {
    for (int i = 0; i < gAnswer->fieldCount; ++i) {
        DialogField* field = &gAnswer->fields[i];
        HWND control = GetDlgItem(dialog, field->controlId);
        if (!control) continue;
        /* Read before any change, so the record shows what the dialog itself had put there. */
        GetWindowTextA(control, field->seenText, sizeof field->seenText);
        field->seenEnabled = IsWindowEnabled(control) ? 1 : 0;
        if (field->text) SendMessageA(control, WM_SETTEXT, 0, (LPARAM)field->text);
        if (field->typed) {
            /* A person selects the text and types over it. */
            SetFocus(control);
            /* 0 to -1 selects the whole text, so the first character replaces it. */
            SendMessageA(control, EM_SETSEL, 0, -1);
            for (const char* key = field->typed; *key; ++key)
                SendMessageA(control, WM_CHAR, (WPARAM)(unsigned char)*key, 1);
        }
        GetWindowTextA(control, field->typedText, sizeof field->typedText);
    }
    switch (gAnswer->press) {
    case DIALOG_PRESS_OK:
        SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        break;
    case DIALOG_PRESS_CANCEL:
        SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
        break;
    case DIALOG_PRESS_ESCAPE:
        PostKey(dialog, VK_ESCAPE);
        break;
    case DIALOG_PRESS_ENTER:
        PostKey(dialog, VK_RETURN);
        break;
    case DIALOG_PRESS_CLOSE_BOX:
        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    }
    gAnswer->answered = 1;
}

static VOID CALLBACK Poll(HWND window, UINT message, UINT_PTR timer, DWORD now) {
    (void)window;
    (void)message;
    (void)timer;
    if (!gAnswer || gAnswer->answered) return;
    HWND dialog = NULL;
    EnumThreadWindows(GetCurrentThreadId(), MatchDialog, (LPARAM)&dialog);
    if (!dialog) return;
    /* The delay counts from the first sighting, not from arming. The unsigned difference survives
       a wrap of the tick count: found at 0xFFFFFFF0 and now 0x10 gives 32 ms. */
    if (!gFound) {
        gFound = 1;
        gFoundAt = now;
    }
    if (now - gFoundAt < gAnswer->delayMs) return;
    Answer(dialog);
}

int DialogAnswerArm(DialogAnswer* answer) {
    /* Ends an earlier arming first, so that its timer is not left running when gTimer is
       overwritten. */
    DialogAnswerDisarm();
    answer->answered = 0;
    gAnswer = answer;
    gFound = 0;
    gTimer = SetTimer(NULL, 0, POLL_INTERVAL_MS, Poll);
    if (!gTimer) gAnswer = NULL;
    return gTimer != 0;
}

void DialogAnswerDisarm(void) {
    /* May be called with nothing armed: gTimer is then 0 and no timer is touched. */
    if (gTimer) KillTimer(NULL, gTimer);
    gTimer = 0;
    gAnswer = NULL;
}

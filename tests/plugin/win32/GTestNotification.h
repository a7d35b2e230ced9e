// GoogleTest's Notification for the win32 thread model, which has no
// std::mutex to build GoogleTest's own on: a manual-reset Windows event.
// Force-included into GoogleTest and the test programs (GoogleTest uses it
// only for threads of its own tests; ours run on one thread).
#pragma once

#include <windows.h>

namespace testing {
namespace internal {

class Notification {
public:
    Notification() : mEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Notification() { CloseHandle(mEvent); }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;
    void Notify() { SetEvent(mEvent); }
    void WaitForNotification() { WaitForSingleObject(mEvent, INFINITE); }

private:
    HANDLE mEvent;
};

}  // namespace internal
}  // namespace testing

#define GTEST_HAS_NOTIFICATION_ 1

// Measures the heap that a stretch of code holds at its peak, through the
// sanitizer allocator's hooks (the fuzzers always run under AddressSanitizer).
// Without the sanitizers (the replay build for valgrind) it measures nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#if !HULLSMITH_FUZZ_REPLAY
#include <sanitizer/allocator_interface.h>
#endif

namespace hullsmith {
namespace fuzzing {

class HeapWatch {
public:
    // Installs the hooks once per process.
    static void Install() {
#if !HULLSMITH_FUZZ_REPLAY
        static bool installed = false;
        if (!installed) __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree);
        installed = true;
#endif
    }

    static void Start() {
        sLive = 0;
        sPeak = 0;
        sWatching = true;
    }

    // Peak bytes held above the level at Start.
    static int64_t Stop() {
        sWatching = false;
        return sPeak;
    }

private:
    static void OnMalloc(const volatile void*, size_t size) {
        if (!sWatching) return;
        sLive += static_cast<int64_t>(size);
        if (sLive > sPeak) sPeak = sLive;
    }
    static void OnFree(const volatile void* p) {
#if !HULLSMITH_FUZZ_REPLAY
        if (sWatching && p != nullptr) sLive -= static_cast<int64_t>(__sanitizer_get_allocated_size(p));
#else
        (void)p;
#endif
    }

    static inline bool sWatching = false;
    static inline int64_t sLive = 0;
    static inline int64_t sPeak = 0;
};

}  // namespace fuzzing
}  // namespace hullsmith

// Measures the heap that a stretch of code holds at its peak, through the
// sanitizer allocator's hooks (the fuzzers always run under AddressSanitizer).
#pragma once

#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>

namespace hullsmith {
namespace fuzzing {

class HeapWatch {
public:
    // Installs the hooks once per process.
    static void Install() {
        static bool installed = false;
        if (!installed) __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree);
        installed = true;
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
        if (sWatching && p != nullptr) sLive -= static_cast<int64_t>(__sanitizer_get_allocated_size(p));
    }

    static inline bool sWatching = false;
    static inline int64_t sLive = 0;
    static inline int64_t sPeak = 0;
};

}  // namespace fuzzing
}  // namespace hullsmith

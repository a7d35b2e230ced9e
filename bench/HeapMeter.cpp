// Interposes malloc and friends for the whole process (glibc only) and keeps
// the number of live bytes and its peak, so that the benchmark can report the
// peak memory of one hull computation whatever allocator path it takes.
#include "HeapMeter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {
std::atomic<long long> gLive{0};
std::atomic<long long> gPeak{0};
std::atomic<long long> gBase{0};

void Added(void* p) {
    if (p == nullptr) return;
    const long long now = gLive.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                          static_cast<long long>(malloc_usable_size(p));
    long long peak = gPeak.load();
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
}
void Removed(void* p) {
    if (p != nullptr) gLive.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    Added(p);
    return p;
}
void* calloc(size_t n, size_t size) {
    void* p = __libc_calloc(n, size);
    Added(p);
    return p;
}
void* realloc(void* old, size_t n) {
    Removed(old);
    void* p = __libc_realloc(old, n);
    if (p != nullptr) {
        Added(p);
    } else if (old != nullptr && n != 0) {
        Added(old);  // the old block stays
    }
    return p;
}
void free(void* p) {
    Removed(p);
    __libc_free(p);
}
void* memalign(size_t alignment, size_t n) {
    void* p = __libc_memalign(alignment, n);
    Added(p);
    return p;
}
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
int posix_memalign(void** out, size_t alignment, size_t n) {
    void* p = memalign(alignment, n);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
}

namespace bench {

void HeapMeterReset() {
    gBase.store(gLive.load());
    gPeak.store(gLive.load());
}
size_t HeapMeterPeak() { return static_cast<size_t>(gPeak.load() - gBase.load()); }

}  // namespace bench

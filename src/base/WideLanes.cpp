/*
 * Decides at run time whether the AVX code may run.
 */
#include "base/WideLanes.h"

#include "base/FastPaths.h"

namespace hullsmith {

#if defined(HULLSMITH_WIDE_LANES)
bool HasWideLanes() {
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    // Only the processor's answer is cached; the switch is consulted afresh.
    return wide && CurrentFastPaths().wideLanes;
}
#endif

}  // namespace hullsmith

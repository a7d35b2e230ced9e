#include "base/WideLanes.h"

namespace hullsmith {

HULLSMITH_PER_THREAD bool gAllowWideLanes = true;

#if defined(HULLSMITH_WIDE_LANES)
bool HasWideLanes() {
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return wide && gAllowWideLanes;
}
#endif

}  // namespace hullsmith

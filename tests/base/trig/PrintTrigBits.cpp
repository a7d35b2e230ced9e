// Prints the bits of RoundedSin and RoundedCos at the cone-probe angles, the
// carving angles and a fixed pseudo-random sweep, one line per argument, so
// that the outputs of two builds (native and i686 mingw under wine) can be diffed.
#include "base/Trig.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

uint64_t Bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double FromBits(uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

uint64_t SplitMix64(uint64_t& state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

void Print(double x) {
    std::printf("%016" PRIx64 " %016" PRIx64 " %016" PRIx64 "\n", Bits(x), Bits(hullsmith::RoundedSin(x)),
                Bits(hullsmith::RoundedCos(x)));
}

}  // namespace

int main() {
    const double k = 0.017453293005625408;
    for (int theta = -40; theta <= 360; theta += 5) Print(theta * k);
    Print(3 * k);
    Print(120 * k);
    uint64_t state = 1;
    for (int i = 0; i < 20000; ++i) {
        // Uniform in [-8, 8), then arbitrary finite doubles of every magnitude.
        Print((static_cast<double>(SplitMix64(state) >> 11) * 0x1p-53 - 0.5) * 16);
        const double any = FromBits(SplitMix64(state));
        if (any - any == 0) Print(any);
    }
    return 0;
}

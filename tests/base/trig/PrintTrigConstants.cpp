// Prints the constant tables of src/base/Trig.cpp from MPFR, so that they can
// be regenerated and checked: build the target trig_constants and run it.
#include <mpfr.h>

#include <cstdio>

namespace {

constexpr mpfr_prec_t kPrecision = 2000;

// Peels off the double nearest to v and leaves the rest in v.
double TakeDouble(mpfr_t v) {
    const double d = mpfr_get_d(v, MPFR_RNDN);
    mpfr_sub_d(v, v, d, MPFR_RNDN);
    return d;
}

void PrintPiOverTwoWords() {
    mpfr_t v;
    mpfr_init2(v, kPrecision);
    mpfr_const_pi(v, MPFR_RNDN);
    mpfr_div_2ui(v, v, 1, MPFR_RNDN);
    std::printf("// pi/2 as a sum of doubles, each the nearest double to what is left.\n");
    std::printf("constexpr double kPiOverTwo[4] = {\n");
    for (int i = 0; i < 4; ++i) std::printf("    %a,\n", TakeDouble(v));
    std::printf("};\n\n");
    mpfr_clear(v);
}

void PrintTwoOverPi() {
    mpfr_t v;
    mpfr_init2(v, kPrecision);
    mpfr_const_pi(v, MPFR_RNDN);
    mpfr_ui_div(v, 2, v, MPFR_RNDN);
    std::printf("constexpr double kTwoOverPi = %a;\n\n", mpfr_get_d(v, MPFR_RNDN));
    std::printf("// 2/pi = sum of kTwoOverPiChunks[j] * 2^(-24 (j + 1)); every chunk is an integer below 2^24.\n");
    std::printf("constexpr int kTwoOverPiChunkCount = 56;\n");
    std::printf("constexpr double kTwoOverPiChunks[kTwoOverPiChunkCount] = {");
    for (int j = 0; j < 56; ++j) {
        mpfr_mul_2ui(v, v, 24, MPFR_RNDN);
        const unsigned long chunk = mpfr_get_ui(v, MPFR_RNDZ);
        mpfr_sub_ui(v, v, chunk, MPFR_RNDN);
        std::printf("%s%lu.0,", j % 6 == 0 ? "\n    " : " ", chunk);
    }
    std::printf("\n};\n\n");
    mpfr_clear(v);
}

// (-1)^k / (2k + offset)!, the Taylor coefficients of sin(r)/r (offset 1) and cos(r) (offset 0).
void PrintSeries(const char* name, int offset, int count, int pairCount) {
    mpfr_t v;
    mpfr_init2(v, kPrecision);
    std::printf("constexpr double %sHi[%d] = {\n", name, count);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) std::printf("constexpr double %sLo[%d] = {\n", name, pairCount);
        for (int k = 0; k < (pass == 0 ? count : pairCount); ++k) {
            mpfr_fac_ui(v, 2 * k + offset, MPFR_RNDN);
            mpfr_ui_div(v, 1, v, MPFR_RNDN);
            if (k % 2 == 1) mpfr_neg(v, v, MPFR_RNDN);
            const double hi = TakeDouble(v);
            std::printf("    %a,\n", pass == 0 ? hi : mpfr_get_d(v, MPFR_RNDN));
        }
        std::printf("};\n");
    }
    std::printf("\n");
    mpfr_clear(v);
}

}  // namespace

int main() {
    PrintPiOverTwoWords();
    PrintTwoOverPi();
    PrintSeries("kSinSeries", 1, 16, 9);
    PrintSeries("kCosSeries", 0, 17, 9);
    return 0;
}

// RoundedSin and RoundedCos must return exactly MPFR's round-to-nearest result.
#include "base/Trig.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace hullsmith {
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

std::string Describe(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%a (%.17g)", v, v);
    return text;
}

// MPFR's correctly rounded sin or cos of x at double precision.
class Reference {
public:
    Reference() { mpfr_inits2(53, in_, out_, static_cast<mpfr_ptr>(nullptr)); }
    ~Reference() { mpfr_clears(in_, out_, static_cast<mpfr_ptr>(nullptr)); }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    double Sin(double x) {
        mpfr_set_d(in_, x, MPFR_RNDN);
        mpfr_sin(out_, in_, MPFR_RNDN);
        return mpfr_get_d(out_, MPFR_RNDN);
    }
    double Cos(double x) {
        mpfr_set_d(in_, x, MPFR_RNDN);
        mpfr_cos(out_, in_, MPFR_RNDN);
        return mpfr_get_d(out_, MPFR_RNDN);
    }

    // The double nearest to multiple * pi / divisor.
    double NearestMultipleOfPi(double multiple, unsigned long divisor) {
        mpfr_t pi;
        mpfr_init2(pi, 1200);
        mpfr_const_pi(pi, MPFR_RNDN);
        mpfr_mul_d(pi, pi, multiple, MPFR_RNDN);
        mpfr_div_ui(pi, pi, divisor, MPFR_RNDN);
        const double v = mpfr_get_d(pi, MPFR_RNDN);
        mpfr_clear(pi);
        return v;
    }

private:
    mpfr_t in_;
    mpfr_t out_;
};

// Compares both functions bit for bit over all arguments and lists the first few differences.
void ExpectMatchesReference(const std::vector<double>& arguments) {
    Reference reference;
    int mismatches = 0;
    for (const double x : arguments) {
        const double wantSin = reference.Sin(x);
        const double wantCos = reference.Cos(x);
        const double gotSin = RoundedSin(x);
        const double gotCos = RoundedCos(x);
        if (Bits(gotSin) != Bits(wantSin)) {
            if (++mismatches <= 10)
                ADD_FAILURE() << "sin(" << Describe(x) << ") = " << Describe(gotSin) << ", want " << Describe(wantSin);
        }
        if (Bits(gotCos) != Bits(wantCos)) {
            if (++mismatches <= 10)
                ADD_FAILURE() << "cos(" << Describe(x) << ") = " << Describe(gotCos) << ", want " << Describe(wantCos);
        }
    }
    EXPECT_EQ(mismatches, 0) << "out of " << 2 * arguments.size() << " values";
}

// x and its neighbours up to `steps` ulps away on either side.
void AddNeighbours(std::vector<double>& out, double x, int steps) {
    out.push_back(x);
    double up = x;
    double down = x;
    for (int i = 0; i < steps; ++i) {
        up = std::nextafter(up, std::numeric_limits<double>::infinity());
        down = std::nextafter(down, -std::numeric_limits<double>::infinity());
        out.push_back(up);
        out.push_back(down);
    }
}

TEST(RoundedTrig, ConeProbeAndCarvingAngles) {
    std::vector<double> angles;
    for (int theta = -40; theta <= 360; theta += 5) angles.push_back(theta * kDegreesToRadians);
    angles.push_back(3 * kDegreesToRadians);
    angles.push_back(120 * kDegreesToRadians);
    ExpectMatchesReference(angles);
    // The bevel threshold the carving relies on.
    EXPECT_EQ(RoundedCos(120 * kDegreesToRadians), -0.5000000504735648);
}

TEST(RoundedTrig, ZerosInfinitiesAndNaN) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Bits(RoundedSin(0.0)), Bits(0.0));
    EXPECT_EQ(Bits(RoundedSin(-0.0)), Bits(-0.0));
    EXPECT_EQ(RoundedCos(0.0), 1.0);
    EXPECT_EQ(RoundedCos(-0.0), 1.0);
    for (const double bad : {inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_TRUE(std::isnan(RoundedSin(bad))) << bad;
        EXPECT_TRUE(std::isnan(RoundedCos(bad))) << bad;
    }
}

TEST(RoundedTrig, RandomArgumentsOfModerateSize) {
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> small(-8.0, 8.0);
    std::uniform_real_distribution<double> medium(-1e5, 1e5);
    std::vector<double> arguments;
    for (int i = 0; i < 40000; ++i) arguments.push_back(small(random));
    for (int i = 0; i < 20000; ++i) arguments.push_back(medium(random));
    ExpectMatchesReference(arguments);
}

// Random significands and signs at every exponent, from subnormal to the largest double.
TEST(RoundedTrig, RandomArgumentsOfEveryMagnitude) {
    std::mt19937_64 random(7);
    std::vector<double> arguments;
    for (int exponent = -1074; exponent <= 1023; ++exponent) {
        for (int i = 0; i < 12; ++i) {
            const double significand = 1.0 + static_cast<double>(random() >> 12) * 0x1p-52;
            const double x = std::ldexp(significand, exponent);  // rounds into the subnormals
            arguments.push_back((random() & 1) ? -x : x);
        }
        arguments.push_back(std::ldexp(1.0, exponent));
    }
    for (int i = 0; i < 20000; ++i) {
        const double x = FromBits(random());
        if (std::isfinite(x)) arguments.push_back(x);
    }
    ExpectMatchesReference(arguments);
}

// The hardest arguments for the reduction: doubles next to multiples of pi/2,
// and next to odd multiples of pi/4 where the quadrant changes.
TEST(RoundedTrig, ArgumentsNearMultiplesOfPiOverFour) {
    Reference reference;
    std::vector<double> arguments;
    for (int n = 1; n <= 3000; ++n) {
        AddNeighbours(arguments, reference.NearestMultipleOfPi(n, 2), 2);
        AddNeighbours(arguments, -reference.NearestMultipleOfPi(n, 2), 1);
        AddNeighbours(arguments, reference.NearestMultipleOfPi(2 * n - 1, 4), 1);
    }
    std::mt19937_64 random(99);
    for (int i = 0; i < 3000; ++i) {
        // Multiples far out, in both reduction methods.
        const double n = std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 60));
        AddNeighbours(arguments, reference.NearestMultipleOfPi(std::floor(n) + 1, 2), 1);
    }
    // The double closest to a multiple of pi/2 (within about 2^-61 of it).
    AddNeighbours(arguments, std::ldexp(6381956970095103.0, 797), 2);
    ExpectMatchesReference(arguments);
}

// For each binary exponent e, doubles m * 2^e with m * 2^e * 2/pi within
// about 2^-53 of an integer or closer: multiples of the denominators of the
// continued-fraction convergents of frac(2^e * 2/pi). Their reduced argument
// is tiny, so they need every word of pi/2 and every chunk of 2/pi.
std::vector<double> CloseToMultiplesOfPiOverTwo(int lowestExponent, int highestExponent) {
    constexpr double kTwoTo52 = 0x1p+52;
    constexpr double kTwoTo53 = 0x1p+53;
    std::vector<double> out;
    mpfr_t beta, t;
    mpfr_inits2(2400, beta, t, static_cast<mpfr_ptr>(nullptr));
    for (int e = lowestExponent; e <= highestExponent; ++e) {
        mpfr_const_pi(beta, MPFR_RNDN);
        mpfr_ui_div(beta, 2, beta, MPFR_RNDN);
        if (e >= 0) mpfr_mul_2ui(beta, beta, e, MPFR_RNDN); else mpfr_div_2ui(beta, beta, -e, MPFR_RNDN);
        mpfr_frac(beta, beta, MPFR_RNDN);
        double qPrevious = 0;
        double q = 1;
        std::vector<double> denominators;
        for (int step = 0; step < 200 && !mpfr_zero_p(beta); ++step) {
            mpfr_ui_div(t, 1, beta, MPFR_RNDN);
            mpfr_floor(beta, t);
            const double a = mpfr_get_d(beta, MPFR_RNDZ);
            mpfr_sub(beta, t, beta, MPFR_RNDN);
            if (a > kTwoTo53 / q) break;
            const double next = a * q + qPrevious;  // exact below 2^53
            if (next >= kTwoTo53) break;
            qPrevious = q;
            q = next;
            denominators.push_back(q);
        }
        const size_t keep = denominators.size() < 4 ? denominators.size() : 4;
        for (size_t i = denominators.size() - keep; i < denominators.size(); ++i) {
            const double d = denominators[i];
            for (double c = std::ceil(kTwoTo52 / d), k = 0; k < 3 && c * d < kTwoTo53; c += 1, k += 1)
                out.push_back(std::ldexp(c * d, e));
        }
    }
    mpfr_clears(beta, t, static_cast<mpfr_ptr>(nullptr));
    return out;
}

TEST(RoundedTrig, ClosestApproachesToMultiplesOfPiOverTwo) {
    const std::vector<double> arguments = CloseToMultiplesOfPiOverTwo(-52, 971);
    ASSERT_GT(arguments.size(), 5000u);
    ExpectMatchesReference(arguments);
}

TEST(RoundedTrig, BoundariesBetweenMethods) {
    std::vector<double> arguments;
    for (const double x : {0x1p-27, 0x1p-26, 0x1p+20, 0x1p+52, 0x1p+53, 0x1p+63, 1e5, 1e6, DBL_MAX, DBL_MIN}) {
        AddNeighbours(arguments, x, 3);
        AddNeighbours(arguments, -x, 3);
    }
    for (int i = 1; i <= 1000; ++i) arguments.push_back(i);
    arguments.push_back(std::numeric_limits<double>::denorm_min());
    ExpectMatchesReference(arguments);
}

}  // namespace
}  // namespace hullsmith

// The growth's plane tests in lanes must answer as the plain tests do, entry
// by entry, in every lane width and for counts that leave a tail.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "base/FastPaths.h"
#include "base/Vector3.h"
#include "grow/PlaneLanes.h"

using namespace hullsmith;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Planes {
    std::vector<double> term[7];
    growth::PlaneColumns Columns() const {
        return {term[0].data(), term[1].data(), term[2].data(), term[3].data(),
                term[4].data(), term[5].data(), term[6].data()};
    }
    void Add(const Vector3& c, const Vector3& a, double limit) {
        const double v[7] = {c.x, c.y, c.z, a.x, a.y, a.z, limit};
        for (int t = 0; t < 7; ++t) term[t].push_back(v[t]);
    }
};

// Planes around the origin and a point, with every kind of answer: surely
// above, surely not, too close to tell (a square within the margin of the
// limit, exactly on it), no limit (-1), a zero limit, and a NaN term.
Planes Mixed(const Vector3& p, int count, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Planes planes;
    for (int k = 0; k < count; ++k) {
        const Vector3 c = {u(rng), u(rng), u(rng)};
        const Vector3 a = {u(rng), u(rng), u(rng)};
        const double along = Dot(c, p - a);
        double limit = 0.0;
        switch (k % 7) {
            case 0: limit = along * along * 0.5; break;             // above
            case 1: limit = along * along * 2.0; break;             // not above
            case 2: limit = along * along * (1.0 + 0.5e-6); break;  // too close
            case 3: limit = along * along; break;                   // on the limit
            case 4: limit = -1.0; break;                            // no limit
            case 5: limit = 0.0; break;                             // any rise is above
            default: limit = k % 2 == 0 ? 0.25 : kNaN; break;       // plain, or not a number
        }
        planes.Add(k % 11 == 10 ? Vector3{kNaN, c.y, c.z} : c, a, limit);
    }
    return planes;
}

TEST(PlaneLanes, SettleAnswersAsThePlainTestEntryByEntry) {
    const Vector3 p = {0.3, -0.2, 0.7};
    for (const bool wide : {true, false}) {
        const FastPathsScope scope(CurrentFastPathsWith(&FastPaths::wideLanes, wide));
        for (const int count : {0, 1, 3, 4, 7, 64, 65, 130}) {
            const Planes planes = Mixed(p, count, 40 + count);
            std::vector<uint64_t> maybe((count + 63) / 64 + 1, ~uint64_t{0}), sure(maybe);
            growth::SettleAgainst(planes.Columns(), count, p, maybe.data(), sure.data());
            for (int k = 0; k < count; ++k) {
                const int plain = AboveTriangleSettledBy({planes.term[3][k], planes.term[4][k], planes.term[5][k]},
                                                         {planes.term[0][k], planes.term[1][k], planes.term[2][k]}, p,
                                                         planes.term[6][k]);
                const bool mayBe = ((maybe[k / 64] >> (k % 64)) & 1) != 0;
                const bool isSure = ((sure[k / 64] >> (k % 64)) & 1) != 0;
                EXPECT_EQ(plain != 0, mayBe) << "wide " << wide << ", count " << count << ", entry " << k;
                EXPECT_EQ(plain == 1, isSure) << "wide " << wide << ", count " << count << ", entry " << k;
            }
            // Bits past the count are clear: the sweep walks every set bit.
            if (count % 64 != 0) {
                EXPECT_EQ(0u, maybe[count / 64] >> (count % 64));
                EXPECT_EQ(0u, sure[count / 64] >> (count % 64));
            }
        }
    }
}

TEST(PlaneLanes, AnyAboveFindsTheOnePointAboveWherevereItStands) {
    const Vector3 n = {0.0, 0.6, 0.8};
    const Vector3 a = {1.0, 2.0, 3.0};
    const double epsilon = 1e-3;
    for (const bool wide : {true, false}) {
        const FastPathsScope scope(CurrentFastPathsWith(&FastPaths::wideLanes, wide));
        for (const int count : {1, 5, 8, 13, 40}) {
            for (int at = -1; at < count; ++at) {
                // Points on the plane, one of them epsilon and a hair above (or exactly
                // epsilon above, which is not above), and NaN points that are above nothing.
                std::vector<double> xs(count, 1.5), ys(count, 2.0), zs(count, 3.0);
                for (int v = 0; v < count; v += 3) xs[v] = kNaN;
                bool expected = false;
                if (at >= 0) {
                    const double rise = at % 2 == 0 ? 2 * epsilon : 0.0;
                    xs[at] = 1.5;
                    ys[at] = 2.0 + n.y * rise;
                    zs[at] = 3.0 + n.z * rise;
                    expected = Dot(n, Vector3{xs[at], ys[at], zs[at]} - a) > epsilon;
                }
                EXPECT_EQ(expected, growth::AnyAbove(xs.data(), ys.data(), zs.data(), count, n, a, epsilon))
                    << "wide " << wide << ", count " << count << ", point " << at;
            }
        }
    }
}

TEST(PlaneLanes, GreatestValueRefusesNotANumberAnywhere) {
    for (const bool wide : {true, false}) {
        const FastPathsScope scope(CurrentFastPathsWith(&FastPaths::wideLanes, wide));
        for (const int count : {0, 1, 7, 8, 9, 33}) {
            std::vector<double> values(count);
            for (int k = 0; k < count; ++k) values[k] = std::sin(1.0 + k);
            double plain = -HUGE_VAL;
            for (const double v : values) plain = v > plain ? v : plain;
            double high = 0.0;
            ASSERT_TRUE(growth::GreatestValue(values.data(), count, high));
            EXPECT_EQ(plain, high) << "wide " << wide << ", count " << count;
            for (int k = 0; k < count; ++k) {
                std::vector<double> poisoned = values;
                poisoned[k] = kNaN;
                EXPECT_FALSE(growth::GreatestValue(poisoned.data(), count, high))
                    << "wide " << wide << ", count " << count << ", at " << k;
            }
        }
    }
}

}  // namespace

/*
 * Finds the point with the greatest dot product along a direction by scanning the whole cloud. The
 * stable search repeats the masked scan for directions tilted around a narrow cone. Its verdicts
 * go into the caller's allow array, so they carry over to later searches given the same array.
 */
#include "hull/core/FarthestPoint.h"

#include "hull/core/Trig.h"

namespace hullsmith {

namespace {
constexpr double kDegreesToRadians = 0.017453293005625408;  // float(pi) / 180
constexpr double kConeRadius = 0.02500000037252903;         // 0.025f

// dir tilted by the cone radius towards sin(theta) u + cos(theta) v.
Vector3 Probe(const Vector3& dir, const Vector3& u, const Vector3& v, double degrees) {
    const double angle = degrees * kDegreesToRadians;
    const double s = RoundedSin(angle);
    const double c = RoundedCos(angle);
    return dir + (u * s + v * c) * kConeRadius;
}
}  // namespace

// The strict comparison lets the lowest index win a tie; an empty cloud still returns 0.
int FarthestPoint(const Vector3* points, int count, const Vector3& dir) {
    int best = 0;
    for (int i = 1; i < count; ++i) {
        if (Dot(points[best], dir) < Dot(points[i], dir)) best = i;
    }
    return best;
}

int FarthestAllowedPoint(const Vector3* points, int count, const Vector3& dir, const int32_t* allow) {
    int best = -1;
    for (int i = 0; i < count; ++i) {
        if (allow[i] == 0) continue;
        if (best == -1 || Dot(points[best], dir) < Dot(points[i], dir)) best = i;
    }
    return best;
}

int StableFarthestPoint(const Vector3* points, int count, const Vector3& dir, int32_t* allow) {
    for (;;) {
        const int m = FarthestAllowedPoint(points, count, dir, allow);
        if (m < 0) return -1;
        // An earlier call may have confirmed m for another direction; it is not probed again.
        if (allow[m] == ALLOW_CONFIRMED) return m;

        const Vector3 u = Orthogonal(dir);
        const Vector3 v = Cross(u, dir);
        // Confirmed as soon as two successive probes, main or sweep, both answer m.
        int prev = -1;
        // If m answers at 0 and 45, two probes suffice; if 45 answers differently, the sweep tries
        // 5, 10, ... 45, and m at 5 confirms it.
        for (double x = 0.0; x <= 360.0; x += 45.0) {
            const int a = FarthestAllowedPoint(points, count, Probe(dir, u, v, x), allow);
            if (prev == m && a == m) {
                allow[m] = ALLOW_CONFIRMED;
                return m;
            }
            if (prev != -1 && prev != a) {
                // The answer changed since the last main probe: sweep the gap in 5 degree steps.
                for (double y = x - 40.0; y <= x; y += 5.0) {
                    const int b = FarthestAllowedPoint(points, count, Probe(dir, u, v, y), allow);
                    if (prev == m && b == m) {
                        allow[m] = ALLOW_CONFIRMED;
                        return m;
                    }
                    prev = b;
                }
            }
            prev = a;
        }
        // Each pass that gets here takes one point out of the scans, so the loop ends, with -1
        // once none is left.
        allow[m] = ALLOW_REJECTED;
    }
}

}  // namespace hullsmith

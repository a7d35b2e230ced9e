#include "grow/FarthestPoint.h"

#include "grow/ConeProbe.h"

namespace hullsmith {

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
        if (allow[m] == ALLOW_CONFIRMED) return m;

        const Vector3 u = Orthogonal(dir);
        const Vector3 v = Cross(u, dir);
        // Confirmed as soon as two successive probes, main or sweep, both answer
        // m. Probe steps are 5 degrees: main probes every kConeSweepSteps of
        // them, 0 to 360 degrees, the sweep back over the last gap.
        int prev = -1;
        for (int x = 0; x < kConeProbeCount; x += kConeSweepSteps) {
            const int a = FarthestAllowedPoint(points, count, ConeProbe(dir, u, v, x), allow);
            if (prev == m && a == m) {
                allow[m] = ALLOW_CONFIRMED;
                return m;
            }
            if (prev != -1 && prev != a) {
                // The answer changed since the last main probe: sweep the gap in 5 degree steps.
                for (int y = x - kConeSweepSteps + 1; y <= x; ++y) {
                    const int b = FarthestAllowedPoint(points, count, ConeProbe(dir, u, v, y), allow);
                    if (prev == m && b == m) {
                        allow[m] = ALLOW_CONFIRMED;
                        return m;
                    }
                    prev = b;
                }
            }
            prev = a;
        }
        allow[m] = ALLOW_REJECTED;
    }
}

}  // namespace hullsmith

#include "runtime/math/bounds.h"

#include <cmath>
#include <numbers>

void AngleRange::include(float from, float to) {
    constexpr double kTurn = 2.0 * std::numbers::pi;
    double f = from, t = to;
    if (f < 0.0) {
        // Whole turns up to the first from >= 0 at once: a loop of 2 pi steps would never end for
        // a huge or infinite from.
        double wrapped = std::fmod(f, kTurn);
        if (wrapped < 0.0) wrapped += kTurn;
        t += wrapped - f;
        f = wrapped;
    }
    if (!std::isfinite(f) || !std::isfinite(t)) return;
    double l = lo, h = hi;
    if (f < l && l <= t) {
        l = f;
    } else if (f < l + kTurn && l + kTurn <= t) {
        l = f;
        h += kTurn;
    }
    if (f <= h && h < t) {
        h = t;
    } else if (f + kTurn <= h && h < t + kTurn) {
        h = t + kTurn;
    }
    lo = static_cast<float>(l);
    hi = static_cast<float>(h);
}

void BoundCircle::include(const Vector2& c, float r) {
    if (r > largestIncluded) largestIncluded = r;
    double dx = double(c.a) - centre.a, dz = double(c.b) - centre.b;
    double d = std::sqrt(dx * dx + dz * dz);
    double big = radius;
    if (d < 0.001) {
        if (r > big) radius = r;
        return;
    }
    double grow = d + r - big;
    if (grow <= 0.0) return;  // already inside
    if (r - big >= d) {
        // This circle lies inside the new one, which is then the bound; the half-way step below
        // would overshoot past the new centre and leave part of the new circle outside.
        centre = c;
        radius = r;
        return;
    }
    double k = grow / (2.0 * d);
    centre.a = static_cast<float>(centre.a + k * dx);
    centre.b = static_cast<float>(centre.b + k * dz);
    radius = static_cast<float>(big + 0.5 * grow);
}

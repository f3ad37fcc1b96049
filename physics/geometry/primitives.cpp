/*
 * Box growth and segment entry fractions, worked out from the arguments alone with no state
 * between calls. Both segment tests reject misses first, and their later arithmetic relies on
 * those rejections.
 */
#include "physics/geometry/primitives.h"

#include "physics/geometry/vec.h"

#include <algorithm>
#include <cmath>

void growBoxBySphere(Vector3& min, Vector3& max, const Vector3& centre, float radius) {
    const Vector3 r{radius, radius, radius};
    min = vec::min(min, vec::sub(centre, r));
    max = vec::max(max, vec::add(centre, r));
}

float segmentBoxFraction(const Vector3& p, const Vector3& q, float hx, float hy, float hz) {
    const float h[3] = {hx, hy, hz};
    for (int i = 0; i < 3; ++i) {
        const float a = vec::component(p, i), b = vec::component(q, i);
        // With these gone, no axis can put the entry past 1 or the exit before 0, so neither is
        // tested below.
        if ((a > h[i] && b > h[i]) || (a < -h[i] && b < -h[i])) return -1.0f;
    }
    float tIn = -INFINITY, tOut = INFINITY;
    for (int i = 0; i < 3; ++i) {
        const float qi = vec::component(q, i);
        const float d = vec::component(p, i) - qi;
        // Not moving along this axis: the quick rejection has kept it inside the slab.
        if (d == 0.0f) continue;
        const float s = d > 0.0f ? 1.0f : -1.0f;
        // s picks the face met first: h 1, q 3, p -1 give d -4, entry (1 - 3) / -4 = 0.5 and exit
        // 1.
        tIn = std::max(tIn, (-h[i] * s - qi) / d);
        tOut = std::min(tOut, (h[i] * s - qi) / d);
    }
    if (tOut < tIn) return -1.0f;
    return std::max(tIn, 0.0f);
}

float intersectRaySphere(const Vector3& origin, const Vector3& direction, float length, const Vector3& centre,
                         float radius) {
    const Vector3 w = vec::sub(centre, origin);
    const float e = vec::dot(w, direction);
    const float d2 = vec::dot(w, w) - e * e;
    const float r2 = radius * radius;
    if (e < -radius || e > length + radius || d2 > r2) return -1.0f;
    if (e < 0.0f && d2 + e * e > r2) return -1.0f;
    // A segment of no length is its one point, inside or not.
    if (length <= 0.0f) return d2 + e * e <= r2 ? 0.0f : -1.0f;
    if (e > length && (e - length) * (e - length) + d2 > r2) return -1.0f;
    // The crossing farthest from origin is met first from F: length 10, e 4, radius 1, d2 0 give
    // (10 - 4 - 1) / 10 = 0.5.
    const float s = (length - e - std::sqrt(r2 - d2)) / length;
    return s > 0.0f ? s : 0.0f;
}

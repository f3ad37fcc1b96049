// Classification of bound records against a sphere or a box. Single precision throughout; no
// square roots: every comparison is of squared lengths, and each test leaves at the first axis
// that decides. The containment test between a sphere and a box compares the squared radius with
// the squared centre offset plus the squared half extents, without the cross terms.
#include "resources/resource_types.h"

#include "runtime/math/vector.h"

#include <cmath>

namespace {
float squared3(const float a[3]) { return a[0] * a[0] + a[1] * a[1] + a[2] * a[2]; }
}  // namespace

std::int32_t BoundVolume::classifySphere(const Vector3& centre, float r) const {
    const float c[3] = {centre.x, centre.y, centre.z};
    if (mode == kBoundSphere) {
        const float d[3] = {v[0] - c[0], v[1] - c[1], v[2] - c[2]};
        const float d2 = squared3(d);
        const float R = v[3];
        if (d2 > (r + R) * (r + R)) return 1;
        if (d2 >= (R - r) * (R - r)) return 2;
        return R >= r ? 8 : 4;
    }
    if (mode == kBoundBox) {
        const float* H = v + 3;
        float a[3];
        for (int i = 0; i < 3; ++i) {
            a[i] = std::fabs(c[i] - v[i]);
            if (r + H[i] < a[i]) return 1;
        }
        if (H[0] - r > a[0] && H[1] - r > a[1] && H[2] - r > a[2]) return 8;
        return r * r > squared3(a) + squared3(H) ? 4 : 2;
    }
    return 0;
}

std::int32_t BoundVolume::classifyBox(const Vector3& centre, const Vector3& extents) const {
    const float c[3] = {centre.x, centre.y, centre.z};
    const float e[3] = {extents.x, extents.y, extents.z};
    if (mode == kBoundBox) {
        const float* H = v + 3;
        float a[3];
        for (int i = 0; i < 3; ++i) {
            a[i] = std::fabs(c[i] - v[i]);
            if (e[i] + H[i] < a[i]) return 1;
        }
        if (e[0] - H[0] > a[0] && e[1] - H[1] > a[1] && e[2] - H[2] > a[2]) return 4;
        if (H[0] - e[0] > a[0] && H[1] - e[1] > a[1] && H[2] - e[2] > a[2]) return 8;
        return 2;
    }
    if (mode == kBoundSphere) {
        const float R = v[3];
        float a[3];
        for (int i = 0; i < 3; ++i) {
            a[i] = std::fabs(c[i] - v[i]);
            if (e[i] + R < a[i]) return 1;
        }
        if (e[0] - R > a[0] && e[1] - R > a[1] && e[2] - R > a[2]) return 4;
        return R * R > squared3(a) + squared3(e) ? 8 : 2;
    }
    return 0;
}

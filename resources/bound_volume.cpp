// Classification of bound records against a sphere, a box or a plane, and their merges. Single
// precision throughout; the tests take no square roots: every comparison is of squared lengths,
// and each test leaves at the first axis that decides. The containment test between a sphere and a box compares the squared radius with
// the squared centre offset plus the squared half extents, without the cross terms.
#include "resources/resource_types.h"

#include "runtime/math/vector.h"

#include <algorithm>
#include <cmath>

namespace {
float squared3(const float a[3]) { return a[0] * a[0] + a[1] * a[1] + a[2] * a[2]; }
}  // namespace

// The result is 1 when the two are apart, 2 when they cross or can't be told apart from crossing,
// 4 when this bound lies inside the given shape, 8 when it encloses the shape, and 0 when the mode
// is neither sphere nor box. A sphere keeps its centre in v[0] to v[2] and its radius in v[3]; a
// box keeps its half extents in v[3] to v[5].
std::int32_t BoundVolume::classifySphere(const Vector3& centre, float r) const {
    const float c[3] = {centre.x, centre.y, centre.z};
    if (mode == kBoundSphere) {
        const float d[3] = {v[0] - c[0], v[1] - c[1], v[2] - c[2]};
        const float d2 = squared3(d);
        const float R = v[3];
        if (d2 > (r + R) * (r + R)) return 1;
        // Touching counts as crossing, from outside or inside. With R 5 and r 1, a distance of 5
        // gives 25, between 16 and 36, so 2; a distance of 2 gives 4, below 16, so 8.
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
        // Strict comparisons on all three axes, so two equal boxes give 2. With e 4 and H 1 on
        // each axis, an offset of 2 is contained (3 > 2) but an offset of 3 is not.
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

std::int32_t BoundVolume::classifyPlane(const float p[4]) const {
    // Signed distance of the centre from the plane, positive on the outer side. Comparing it with
    // a radius needs p[0] to p[2] to be of unit length.
    const float s = p[0] * v[0] + p[1] * v[1] + p[2] * v[2] - p[3];
    if (mode == kBoundSphere) {
        if (s > v[3]) return 1;
        if (s < -v[3]) return 4;
        return 2;
    }
    if (mode == kBoundBox) {
        const float* H = v + 3;
        // Early exit when the centre is further out than the box's half diagonal. The sign is
        // tested first because squaring loses it.
        if (s > 0.0f && s * s > squared3(H)) return 1;
        float nearSide = -p[3], farSide = -p[3];
        for (int i = 0; i < 3; ++i) {
            // Picks the corners lying least and furthest along the normal. For the plane 1, 0, 0,
            // 10 and a box at x 12 with half extents 1, 2, 2, the early exit fails (4 against 9),
            // but nearSide is 11 - 10 = 1, so the box is outside.
            const float h = p[i] > 0.0f ? H[i] : -H[i];
            nearSide += p[i] * (v[i] - h);
            farSide += p[i] * (v[i] + h);
        }
        if (nearSide > 0.0f) return 1;
        if (farSide < 0.0f) return 4;
        return 2;
    }
    return 0;
}

void BoundVolume::mergeSphere(const Vector3& centre, float r) {
    const float c[3] = {centre.x, centre.y, centre.z};
    if (mode == kBoundSphere) {
        const float d[3] = {v[0] - c[0], v[1] - c[1], v[2] - c[2]};
        const float d2 = squared3(d);
        const float R = v[3];
        // True when neither sphere holds the other, which also means D can't be 0 in the division
        // below. Radii of 1 at x 0 and x 4 give a merged radius of 3 and a centre at 0 + 1 * (3 -
        // 1) = 2, covering -1 to 5.
        if (d2 > (R - r) * (R - r)) {
            const float D = std::sqrt(d2);
            const float merged = (D + r + R) * 0.5f;
            for (int i = 0; i < 3; ++i) v[i] = c[i] + d[i] / D * (merged - r);
            v[3] = merged;
        } else if (R < r) {
            for (int i = 0; i < 3; ++i) v[i] = c[i];
            v[3] = r;
        }
        return;
    }
    // A box grows by the cube around the sphere and stays a box.
    if (mode == kBoundBox) mergeBox(centre, Vector3{r, r, r});
}

void BoundVolume::mergeBox(const Vector3& centre, const Vector3& extents) {
    const float c[3] = {centre.x, centre.y, centre.z};
    const float e[3] = {extents.x, extents.y, extents.z};
    if (mode == kBoundSphere) {
        // A sphere stays a sphere and takes in the one through the box's corners: extents 1, 2, 2
        // give a radius of 3.
        mergeSphere(centre, std::sqrt(squared3(e)));
        return;
    }
    if (mode != kBoundBox) return;
    for (int i = 0; i < 3; ++i) {
        const float lo = std::min(c[i] - e[i], v[i] - v[i + 3]);
        const float hi = std::max(c[i] + e[i], v[i] + v[i + 3]);
        v[i] = (lo + hi) * 0.5f;
        // Uses the centre just written. Spans of -1 to 1 and 2 to 6 give centre 2.5 and half
        // extent 3.5.
        v[i + 3] = hi - v[i];
    }
}

// This bound keeps its own shape unless the other is infinite, which makes it infinite too; later
// merges then change nothing.
void BoundVolume::merge(const BoundVolume& other) {
    switch (other.mode) {
    case kBoundSphere: mergeSphere(Vector3{other.v[0], other.v[1], other.v[2]}, other.v[3]); break;
    case kBoundBox: mergeBox(Vector3{other.v[0], other.v[1], other.v[2]}, Vector3{other.v[3], other.v[4], other.v[5]}); break;
    case kBoundInfinite: mode = kBoundInfinite; break;
    default: break;
    }
}

/*
 * Geometry of the shapes: constructors derive edges, unit normals and plane offsets, and the const
 * methods only read them, so a corner changed later leaves those values stale. generate() takes
 * its numbers from the generator shared by the whole process, so changing how many draws a shape
 * makes shifts every later result for the same seed. BounceAction relies on the sign of t from
 * intersect(), which goes negative once the start has passed the surface.
 */
#include "render/scene/effects/particle_domain.h"

#include "render/scene/effects/particle_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace pmath;

// The mask keeps 15 bits, so the range is the same whatever RAND_MAX is; the largest result is
// 32767 / 32768.
float particleRandom() { return static_cast<float>(std::rand() & 0x7FFF) / 32768.0f; }

// Shapes that do not override this never report a hit, and leave normal and t untouched.
int ParticleDomain::intersect(Vector3&, float&, const Vector3&, const Vector3&) const { return 0; }

// d is the whole edge, not a unit vector, so a draw in [0, 1) spans the segment.
LineDomain::LineDomain(const Vector3& a, const Vector3& b) : p0(a), d(sub(b, a)) {}

void LineDomain::generate(Vector3& out) const { out = add(p0, mul(d, particleRandom())); }

// Members are initialised in the order they are declared: n needs u and v, and d needs n, so the
// fields must not be reordered.
TriangleDomain::TriangleDomain(const Vector3& a, const Vector3& b, const Vector3& c)
    : p0(a), u(sub(b, a)), v(sub(c, a)), uLength(length(u)), vLength(length(v)), n(unit(cross(unit(u), unit(v)))),
      d(-dot(a, n)) {}

void TriangleDomain::generate(Vector3& out) const {
    float a = particleRandom();
    float b = particleRandom();
    // Folds the far half of the parallelogram back into the triangle: 0.75 and 0.5 become 0.25 and
    // 0.5. The spread stays even and the cost is always two draws.
    if (a + b > 1.0f) {
        a = 1.0f - a;
        b = 1.0f - b;
    }
    out = add(p0, add(mul(u, a), mul(v, b)));
}

PlaneDomain::PlaneDomain(const Vector3& point, const Vector3& normal) : p(point), n(unit(normal)), d(-dot(n, point)) {}

int PlaneDomain::within(const Vector3& x) const { return dot(n, x) + d >= 0.0f ? 1 : 0; }

int PlaneDomain::intersect(Vector3& normal, float& t, const Vector3& start, const Vector3& direction) const {
    const float speed = length(direction);
    if (!(speed > 0.0f)) return 0;  // a particle at rest crosses nothing
    const float m = dot(n, direction);
    // m / speed is the cosine against the normal, so motion away from the plane, or within about 6
    // degrees of it, is no hit. This also keeps m from being zero in the division below.
    if (m / speed > -0.1f) return 0;
    // Counted in steps of direction: from 1 above the plane with a step of 0.5 straight down, t is
    // 2.
    t = dot(n, sub(p, start)) / m;
    normal = n;
    return 1;
}

RectangleDomain::RectangleDomain(const Vector3& corner, const Vector3& a, const Vector3& b)
    : p(corner), u(a), v(b), uLength(length(a)), vLength(length(b)), n(unit(cross(unit(a), unit(b)))),
      d(-dot(corner, n)) {}

// Tests only the side of the rectangle's plane; the edges play no part.
int RectangleDomain::within(const Vector3& x) const { return dot(n, x) + d >= 0.0f ? 1 : 0; }

void RectangleDomain::generate(Vector3& out) const {
    const float a = particleRandom();
    const float b = particleRandom();
    out = add(p, add(mul(u, a), mul(v, b)));
}

// Sorting each axis lets the two corners be given in any order.
BoxDomain::BoxDomain(const Vector3& a, const Vector3& b)
    : min{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
      max{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)} {}

int BoxDomain::within(const Vector3& x) const {
    return x.x >= min.x && x.x <= max.x && x.y >= min.y && x.y <= max.y && x.z >= min.z && x.z <= max.z ? 1 : 0;
}

void BoxDomain::generate(Vector3& out) const {
    const float a = particleRandom();
    const float b = particleRandom();
    const float c = particleRandom();
    out = {min.x + a * (max.x - min.x), min.y + b * (max.y - min.y), min.z + c * (max.z - min.z)};
}

// The radii may come in either order; the squares follow in declaration order because they are
// built from the sorted values.
SphereDomain::SphereDomain(const Vector3& centre, float r1, float r2)
    : c(centre), outer(std::max(r1, r2)), inner(std::min(r1, r2)), outer2(outer * outer), inner2(inner * inner) {}

int SphereDomain::within(const Vector3& x) const {
    const float q = x.distanceSquared(c);
    return q >= inner2 && q <= outer2 ? 1 : 0;
}

void SphereDomain::generate(Vector3& out) const {
    const float ex = 2.0f * particleRandom() - 1.0f;
    const float ey = 2.0f * particleRandom() - 1.0f;
    const float ez = 2.0f * particleRandom() - 1.0f;
    const Vector3 e{ex, ey, ez};
    // Equal radii take three draws and differing ones four, the last choosing the scale: radii 2
    // and 4 with a draw of 0.5 give 3.
    if (outer == inner) {
        out = add(c, mul(e, outer));
        return;
    }
    const float radius = inner + particleRandom() * (outer - inner);
    out = add(c, mul(e, radius));
}

int SphereDomain::intersect(Vector3& normal, float& t, const Vector3& start, const Vector3& direction) const {
    const float speed = length(direction);
    if (!(speed > 0.0f)) return 0;
    const Vector3 e = mul(direction, 1.0f / speed);
    const Vector3 l = sub(c, start);
    const float a = dot(l, e);
    // The centre lies behind the motion, so a particle that is leaving is not hit again.
    if (a < 0.0f) return 0;
    const float q = dot(l, l) - a * a;
    if (q > outer2) return 0;
    // Nearest crossing of the outer sphere; the inner radius is ignored. With radius 2 and the
    // centre 5 straight ahead, t is 3; from inside, 1 short of the centre, it is -1.
    t = a - std::sqrt(std::max(0.0f, outer2 - q));
    normal = unit(sub(add(start, mul(e, t)), c));
    return 1;
}

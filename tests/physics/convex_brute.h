// A brute-force distance of two convex polyhedra over their features, to compare the
// closest-feature search with, and random rotations for the poses.
#pragma once

#include "tools/convex_shapes.h"

#include <random>

namespace convex {

// ---- Brute force over the built polyhedron, in world coordinates ----

struct World {
    std::vector<Vector3> vertices;
    std::vector<std::array<Vector3, 2>> edges;
    struct Face {
        Vector3 normal;
        std::vector<std::array<Vector3, 2>> sides;
        Vector3 centre;
    };
    std::vector<Face> faces;
};

inline World place(const Polyhedron& p, const BodyState& pose) {
    auto w = [&](const Vector3& x) { return vec::add(vec::rotate(pose.rotation, x), pose.position); };
    World out;
    for (int i = 0; i < p.featureCount; ++i) {
        const PolyFeature& f = p.features[i];
        if (f.kind == kFeatureVertex) out.vertices.push_back(w(*f.point));
        if (f.kind == kFeatureEdge) out.edges.push_back({w(*f.point), w(f.head())});
        if (f.kind == kFeatureFace) {
            World::Face face;
            face.normal = vec::rotate(pose.rotation, f.direction);
            Vector3 c{};
            for (int k = 0; k < f.planeCount; ++k) {
                const PolyFeature* e = f.planes[k].neighbour;
                face.sides.push_back({w(*e->point), w(e->head())});
                c = vec::add(c, vec::add(w(*e->point), w(e->head())));
            }
            face.centre = vec::scale(c, 0.5f / f.planeCount);
            out.faces.push_back(face);
        }
    }
    return out;
}

inline double segmentSegment(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1) {
    // Closest points of two segments by the clamped parameters (Ericson's method), in double.
    const double d1[3] = {double(p1.x) - p0.x, double(p1.y) - p0.y, double(p1.z) - p0.z};
    const double d2[3] = {double(q1.x) - q0.x, double(q1.y) - q0.y, double(q1.z) - q0.z};
    const double r[3] = {double(p0.x) - q0.x, double(p0.y) - q0.y, double(p0.z) - q0.z};
    auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
    double s = 0, t = 0;
    if (a <= 1e-18 && e <= 1e-18) {
    } else if (a <= 1e-18) {
        t = std::clamp(f / e, 0.0, 1.0);
    } else {
        const double c = dot(d1, r);
        if (e <= 1e-18) {
            s = std::clamp(-c / a, 0.0, 1.0);
        } else {
            const double b = dot(d1, d2), den = a * e - b * b;
            s = den > 1e-18 ? std::clamp((b * f - c * e) / den, 0.0, 1.0) : 0.0;
            t = (b * s + f) / e;
            if (t < 0) {
                t = 0;
                s = std::clamp(-c / a, 0.0, 1.0);
            } else if (t > 1) {
                t = 1;
                s = std::clamp((b - c) / a, 0.0, 1.0);
            }
        }
    }
    double d2s = 0;
    for (int i = 0; i < 3; ++i) {
        const double x = r[i] + d1[i] * s - d2[i] * t;
        d2s += x * x;
    }
    return std::sqrt(d2s);
}

// The distance of x from a face, when its projection falls inside the face (else infinity).
inline double pointFace(const Vector3& x, const World::Face& f) {
    for (const auto& s : f.sides) {
        const Vector3 e = vec::sub(s[1], s[0]);
        const float side = vec::dot(vec::cross(e, vec::sub(x, s[0])), f.normal);
        const float inner = vec::dot(vec::cross(e, vec::sub(f.centre, s[0])), f.normal);
        if (side * inner < 0) return INFINITY;
    }
    return std::fabs(vec::dot(vec::sub(x, f.sides[0][0]), f.normal));
}

// The least overlap of the two along the axes that can separate them (face normals, cross products
// of edges): positive when they overlap, 0 or less when some axis separates them.
inline float leastOverlap(const World& a, const World& b) {
    std::vector<Vector3> axes;
    for (const auto& f : a.faces) axes.push_back(f.normal);
    for (const auto& f : b.faces) axes.push_back(f.normal);
    for (const auto& ea : a.edges)
        for (const auto& eb : b.edges) {
            const Vector3 c = vec::cross(vec::sub(ea[1], ea[0]), vec::sub(eb[1], eb[0]));
            if (vec::length2(c) > 1e-10f) axes.push_back(vec::unit(c));
        }
    if (a.faces.empty() && b.faces.empty()) return -1;  // points and segments: by distance alone
    float least = INFINITY;
    for (const Vector3& n : axes) {
        float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
        const World* both[2] = {&a, &b};
        for (int k = 0; k < 2; ++k)
            for (const Vector3& v : both[k]->vertices) {
                lo[k] = std::min(lo[k], vec::dot(v, n));
                hi[k] = std::max(hi[k], vec::dot(v, n));
            }
        least = std::min(least, std::min(hi[0] - lo[1], hi[1] - lo[0]));
    }
    return least;
}

// The distance of two convex polyhedra, or a negative number when they overlap.
inline double distance(const Polyhedron& pa, const BodyState& a, const Polyhedron& pb, const BodyState& b) {
    const World A = place(pa, a), B = place(pb, b);
    double best = INFINITY;
    for (const Vector3& v : A.vertices)
        for (const auto& f : B.faces) best = std::min(best, pointFace(v, f));
    for (const Vector3& v : B.vertices)
        for (const auto& f : A.faces) best = std::min(best, pointFace(v, f));
    auto asSegments = [](const World& w) {
        std::vector<std::array<Vector3, 2>> s = w.edges;
        for (const Vector3& v : w.vertices) s.push_back({v, v});
        return s;
    };
    for (const auto& ea : asSegments(A))
        for (const auto& eb : asSegments(B)) best = std::min(best, segmentSegment(ea[0], ea[1], eb[0], eb[1]));
    const float overlap = leastOverlap(A, B);
    if (overlap > 1e-4f) return -overlap;
    return overlap > -1e-4f ? std::min(best, 0.0) : best;
}

inline Matrix34 randomRotation(std::mt19937& rng) {
    std::normal_distribution<float> n(0, 1);
    Quaternion q{n(rng), n(rng), n(rng), n(rng)};
    q.normalize();
    Matrix34 m;
    m.fromQuaternion(q);
    return m;
}

}  // namespace convex

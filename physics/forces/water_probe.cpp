/*
 * Sums the submerged volume of a geometry, the centre of that volume and the drag on its faces,
 * one triangle at a time. setPlane has to come first, because measure clips against the stored
 * plane, which stays in force for later calls. measure clears the results and hands triangles to
 * addTriangle, which sets sign_ and flow_ for the addClipped and addTetrahedron calls beneath it.
 * The results stay in the public fields until the next measure, so a caller must read them before
 * the shared probe is used again.
 */
#include "physics/forces/water_probe.h"

#include "physics/geometry/vec.h"
#include "physics/shape/collision_geometry.h"

#include <algorithm>
#include <cmath>

WaterProbe& waterProbe() {
    static WaterProbe probe;
    return probe;
}

void WaterProbe::setPlane(const Vector3& normal, const Vector3& point) {
    N_ = normal;
    P_ = point;
}

float WaterProbe::height(const Vector3& x) const { return vec::dot(vec::sub(x, P_), N_); }

void WaterProbe::measure(const CollisionGeometry* g, const Vector3& u, const Vector3& w) {
    u_ = u;
    w_ = w;
    volume = 0.0f;
    centroid = dragForce = dragTorque = Vector3{};
    if (!g) return;
    if (g->kind == kGeometryBox) {
        const float a = g->dimension1, b = g->dimension2, c = g->dimension3;
        // Bits 0, 1 and 2 of i pick the positive side in x, y and z: corner(5) is (a, -b, c).
        auto corner = [&](int i) { return vec::make(i & 1 ? a : -a, i & 2 ? b : -b, i & 4 ? c : -c); };
        // Each face as two triangles wound so that (a1 - a0) x (a2 - a0) points out of the box.
        static const int quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
        for (const auto& q : quads) {
            addTriangle(corner(q[0]), corner(q[1]), corner(q[2]));
            addTriangle(corner(q[0]), corner(q[2]), corner(q[3]));
        }
    } else if ((g->kind == kGeometryConvexMesh || g->kind == kGeometryTriangleMesh) && g->vertices && g->faces) {
        for (int f = 0; f < g->faceCount; ++f) {
            const PolyFace& face = g->faces[f];
            const int i0 = face.index[0], i1 = face.index[1], i2 = face.index[2];
            if (i0 < 0 || i1 < 0 || i2 < 0 || i0 >= g->vertexCount || i1 >= g->vertexCount || i2 >= g->vertexCount)
                continue;
            addTriangle(g->vertices[i0], g->vertices[i1], g->vertices[i2]);
        }
    }
    // Up to here centroid is a sum of centres weighted by volume; only this division turns it into
    // a point.
    if (volume != 0.0f) centroid = vec::scale(centroid, 1.0f / volume);
}

void WaterProbe::addTriangle(const Vector3& a0, const Vector3& a1, const Vector3& a2) {
    // The factors are swapped, so for an outward-wound triangle m points into the body.
    const Vector3 m = vec::cross(vec::sub(a2, a0), vec::sub(a1, a0));
    const float D = vec::dot(m, N_);
    // The triangle stands edge-on to the surface or has no area, so no volume lies between it and
    // the plane. Returning also keeps a zero m away from unit().
    if (D == 0.0f) return;
    sign_ = D < 0.0f ? 1.0f : -1.0f;
    // As m points inward, a positive product means that the water meets the outside of the face; a
    // face in the lee gets 0.
    flow_ = std::max(0.0f, vec::dot(vec::unit(m), u_));
    const Vector3* v[3] = {&a0, &a1, &a2};
    float h[3] = {height(a0), height(a1), height(a2)};
    // Lowest J, middle M, highest K.
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int x, int y) { return h[x] < h[y]; });
    const Vector3& vJ = *v[order[0]];
    const Vector3& vM = *v[order[1]];
    const Vector3& vK = *v[order[2]];
    const float J = h[order[0]], M = h[order[1]], K = h[order[2]];
    if (K <= 0.0f) {
        addClipped(vK, vM, vJ);
    } else if (M >= 0.0f) {
        if (J >= 0.0f) return;
        // J < 0 <= M <= K holds here, so neither divisor is 0. With J = -1 and K = 3 the factor is
        // 0.25: the cut lies a quarter of the way from vJ to vK.
        const Vector3 cJK = vec::madd(vJ, vec::sub(vK, vJ), J / (J - K));
        const Vector3 cJM = vec::madd(vJ, vec::sub(vM, vJ), J / (J - M));
        addClipped(cJK, cJM, vJ);
    } else {
        // Two corners under the surface leave a quad, which is split into two triangles sharing
        // the line from cMK to vJ.
        const Vector3 cMK = vec::madd(vM, vec::sub(vK, vM), M / (M - K));
        const Vector3 cJK = vec::madd(vJ, vec::sub(vK, vJ), J / (J - K));
        addClipped(cMK, vM, vJ);
        addClipped(cMK, cJK, vJ);
    }
}

void WaterProbe::addClipped(const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    const float h = height(p0);
    const Vector3 p1f = vec::madd(p1, N_, h - height(p1));
    const Vector3 p2f = vec::madd(p2, N_, h - height(p2));
    addTetrahedron(p0, p1, p1f, p2f, 0.0f);
    addTetrahedron(p0, p1, p2, p2f, flow_);
    const float area = 0.5f * vec::length(vec::cross(vec::sub(p1f, p0), vec::sub(p2f, p0)));
    if (area > 0.0f) {
        const float w = h * area * sign_;
        const Vector3 c = vec::madd(vec::scale(vec::add(vec::add(p0, p1f), p2f), 1.0f / 3.0f), N_, -h / 2);
        volume += w;
        centroid = vec::madd(centroid, c, w);
    }
}

void WaterProbe::addTetrahedron(const Vector3& q0, const Vector3& q1, const Vector3& q2, const Vector3& q3, float flow) {
    const float a = vec::length(vec::sub(q1, q0)), b = vec::length(vec::sub(q2, q1)), c = vec::length(vec::sub(q0, q2));
    const float s = 0.5f * (a + b + c);
    // Heron's formula. Rounding can push the product of a sliver below 0, so it is tested before
    // the root is taken.
    const float A2 = s * (s - a) * (s - b) * (s - c);
    if (A2 <= 0.0f) return;
    const float A = std::sqrt(A2);
    if (flow != 0.0f) {
        // The corners' motion through the water: the body's turning less the water's relative flow,
        // so that the drag opposes the motion.
        const Vector3 w0 = vec::sub(vec::cross(w_, q0), u_);
        const Vector3 w1 = vec::sub(vec::cross(w_, q1), u_);
        const Vector3 w2 = vec::sub(vec::cross(w_, q2), u_);
        // A third of the sum over the corners is their mean velocity. With flow 2, A 3 and each
        // corner moving at (1, 0, 0), L is -2 and the force (-6, 0, 0). The torque below is taken
        // about the body's origin.
        const float L = -(1.0f / 3.0f) * flow * A;
        dragForce = vec::madd(dragForce, vec::add(vec::add(w0, w1), w2), L);
        dragTorque = vec::madd(dragTorque,
                               vec::add(vec::add(vec::cross(q0, w0), vec::cross(q1, w1)), vec::cross(q2, w2)), L);
    }
    const Vector3 t = vec::unit(vec::cross(vec::sub(q1, q0), vec::sub(q2, q0)));
    const float H = vec::dot(t, vec::sub(q3, q0));
    const float w = (1.0f / 3.0f) * A * std::fabs(H) * sign_;
    const Vector3 at = vec::scale(vec::add(vec::add(q0, q1), vec::add(q2, q3)), 0.25f);
    volume += w;
    centroid = vec::madd(centroid, at, w);
}

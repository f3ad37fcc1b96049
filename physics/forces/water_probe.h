// WaterProbe: the part of a geometry below a water plane and the drag of its faces moving through
// the water, in the body frame. A box counts as its twelve triangles, convex and triangle meshes by
// their faces; spheres and rods have no triangles and so float on nothing.
//
// Each triangle is clipped to the kept side of the plane (h(x) = (x - P) . N <= 0), flattened to its
// lowest corner's height, and adds the signed volume between it and the plane: a prism plus two
// tetrahedra, signed by which way the triangle faces the plane, so that a closed outward-wound
// geometry sums to its volume below the plane. The tetrahedron under the triangle's own face
// carries its drag: the face's flow (how squarely the water meets it) times its area, applied to
// the motion of its corners through the water.
//
// One module-level probe: main thread only, not re-entrant.
#pragma once

#include "runtime/math/vector.h"

class CollisionGeometry;

class WaterProbe {
public:
    // N unit, P a point of the plane; body frame.
    void setPlane(const Vector3& normal, const Vector3& point);
    // u: the water's velocity relative to the body, w: the body's angular velocity, both body frame.
    void measure(const CollisionGeometry* geometry, const Vector3& u, const Vector3& w);

    float volume = 0.0f;     // m^3
    Vector3 centroid{};      // of that volume, body frame
    Vector3 dragForce{};     // the drag sums, body frame
    Vector3 dragTorque{};

private:
    void addTriangle(const Vector3& a0, const Vector3& a1, const Vector3& a2);
    void addClipped(const Vector3& p0, const Vector3& p1, const Vector3& p2);
    void addTetrahedron(const Vector3& q0, const Vector3& q1, const Vector3& q2, const Vector3& q3, float flow);
    float height(const Vector3& x) const;

    Vector3 N_{0, 1, 0};
    Vector3 P_{};
    Vector3 u_{};
    Vector3 w_{};
    float sign_ = 0.0f;
    float flow_ = 0.0f;
};

WaterProbe& waterProbe();

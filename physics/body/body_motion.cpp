// Interpolated poses for the time-of-impact search, and the response matrices of a body at a
// point for the contact solver.
#include "physics/body/rigid_body.h"

#include "physics/geometry/vec.h"
#include "physics/shape/physics_shape.h"

// Blends two body states into a pose between them, and builds the matrices that tell how a push at
// one point of a body moves another. The short form of interpolate derives the arc and calls the
// long one; both response methods share one helper and differ only in the time factor.
void RigidBody::interpolate(const BodyState& a, const BodyState& b, BodyState& out, float t) {
    interpolate(a, b, out, t, SlerpArc::between(b.orientation, a.orientation));
}

void RigidBody::interpolate(const BodyState& a, const BodyState& b, BodyState& out, float t, const SlerpArc& arc) {
    out.position = vec::add(vec::scale(a.position, t), vec::scale(b.position, 1.0f - t));
    out.orientation.slerp(b.orientation, a.orientation, t, arc);
    out.orientation.normalize();
    out.rotation.fromQuaternion(out.orientation);
    out.time = t * a.time + (1.0f - t) * b.time;
}

namespace {
// [a]x, the matrix of the cross product with a.
Matrix34 crossMatrix(const Vector3& a) {
    Matrix34 m;
    m.zero();
    m.at(0, 1) = -a.z;
    m.at(0, 2) = a.y;
    m.at(1, 0) = a.z;
    m.at(1, 2) = -a.x;
    m.at(2, 0) = -a.y;
    m.at(2, 1) = a.x;
    return m;
}

bool response(const RigidBody& body, Matrix34& out, const Vector3& r, const Vector3& q, float k) {
    const PhysicsShape* shape = body.getShape();
    if (!shape) return false;
    const BodyState& c = body.currentState();
    Matrix34 m;
    m.zero();
    // With r this close to the center the angular term nearly vanishes, so only the inverse mass
    // remains.
    if (vec::length2(r) >= 0.001f) {
        m.setProduct(crossMatrix(vec::rotate(c.rotation, r)), c.worldInverseInertia);
        m.postMultiply(crossMatrix(vec::rotate(c.rotation, q)));
        // The angular velocity gained is crossed with r, but r stands on the left here, which
        // flips the sign.
        m.scale(-1.0f);
    }
    for (int i = 0; i < 3; ++i) m.at(i, i) += shape->inverseMass;
    m.scale(k);
    out = m;
    return true;
}
}  // namespace

bool RigidBody::velocityResponse(Matrix34& out, const Vector3& r, const Vector3& q) const {
    return response(*this, out, r, q, responseStep);
}

// Constant acceleration over a step h moves a point by half of h squared: h = 0.02 gives the
// factor 0.0002.
bool RigidBody::positionResponse(Matrix34& out, const Vector3& r, const Vector3& q) const {
    return response(*this, out, r, q, 0.5f * responseStep * responseStep);
}

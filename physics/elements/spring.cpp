/*
 * Pulls two body points together, or holds them restLength apart, with a spring and damper force
 * worked out anew on each update. connect must fill both links first, because update answers -1
 * while either has no body. Points are carried up through carryUp before anything is measured, so
 * the forces and the waking go to the bodies it returns.
 */
#include "physics/elements/spring.h"

#include "physics/geometry/vec.h"
#include "physics/physics_world.h"

int Spring::connect(RigidBody* a, const Vector3& pa, RigidBody* b, const Vector3& pb, float k, float c, float rest) {
    type = kElementSpring;
    bodyA.moveTo(a);
    bodyB.moveTo(b);
    pointA = pa;
    pointB = pb;
    stiffness = k;
    damping = c;
    restLength = rest;
    return physicsWorld().addElement(this);
}

int Spring::detach() {
    physicsWorld().removeElement(this);
    return 1;
}

int Spring::update() {
    RigidBody* a = bodyA.owner<RigidBody>();
    RigidBody* b = bodyB.owner<RigidBody>();
    if (!a || !b) return -1;
    Vector3 pa = pointA, pb = pointB;
    RigidBody* ra = a->carryUp(pa);
    RigidBody* rb = b->carryUp(pb);
    const bool movesA = ra->canMove(), movesB = rb->canMove();
    if (!(movesA && !ra->isAsleep()) && !(movesB && !rb->isAsleep())) return 0;

    Vector3 wA, wB, vA, vB;
    ra->localToWorld(&pa, wA);
    rb->localToWorld(&pb, wB);
    ra->getPointVelocity(&pa, vA);
    rb->getPointVelocity(&pb, vB);
    const Vector3 d = vec::sub(wB, wA), dv = vec::sub(vB, vA);
    Vector3 F{};
    const float d2 = vec::length2(d);
    // Points that coincide give no direction to pull in and would divide by zero, so F stays zero.
    if (d2 > 0.0f) {
        if (restLength != 0.0f) {
            const float l = std::sqrt(d2);
            const Vector3 u = vec::scale(d, 1.0f / l);
            F = vec::scale(u, (l - restLength) * stiffness + damping * vec::dot(dv, u));
        } else {
            // Dividing by d2 saves the square root. With d 2 m, dv 1 m/s along it, stiffness 3000
            // and damping 500, F is 6000 + 500 = 6500 N.
            F = vec::madd(vec::scale(d, stiffness), d, damping * vec::dot(dv, d) / d2);
        }
    }
    if (movesA) {
        ra->addForceAtBodyPoint(F, &pa);
        if (ra->isAsleep()) ra->wake();
    }
    if (movesB) {
        rb->addForceAtBodyPoint(vec::neg(F), &pb);
        if (rb->isAsleep()) rb->wake();
    }
    return 1;
}

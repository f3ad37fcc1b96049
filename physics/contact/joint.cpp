// The contact joint's own operations: making, releasing, relaxing, and the constraint-row
// operations of the dense solve (which nothing in this engine feeds: contacts are relaxed).
#include "physics/contact/joint.h"

#include "physics/geometry/vec.h"
#include "physics/physics_world.h"
#include "physics/world/face_shape.h"

#include <cmath>

Joint::~Joint() {
    unlinkFromFirst();
    if (number_) handles().remove(number_);
}

CollisionGeometry* Joint::secondGeometry() const {
    if (FaceShape* f = faceShape.owner<FaceShape>()) return &f->geometry;
    const RigidBody* b = second();
    return b ? b->geometry() : nullptr;
}

void Joint::init(RigidBody* a, RigidBody* b, FaceShape* face, PolyFeature* fa, PolyFeature* fb, const Vector3& pa,
                 const Vector3& pb, const Vector3& n, float g, float s) {
    type = kElementNewContact;
    bodyA.moveTo(a);
    bodyB.moveTo(b);
    faceShape.moveTo(face);
    featureA = fa;
    featureB = fb;
    pointA = pa;
    pointB = pb;
    normal = n;
    gap = g;
    spare = s;
    flags = 0;
    if (face) {
        flags |= kJointOnFace;
        ++face->useCount;
    }
    const CollisionGeometry* ga = a ? a->geometry() : nullptr;
    const CollisionGeometry* gb = secondGeometry();
    if (a && b && ga && gb) {
        friction = std::fmin(ga->friction, gb->friction);
        restitution = 0.5f * (ga->collisionCoefficient + gb->collisionCoefficient);
    } else {
        friction = restitution = 0.5f;
    }
    rows = 1;
    target.resize(1);
    solution.resize(1);
    normalImpulse = normalForce = frictionForce = 0.0f;
}

int Joint::detach() {
    unlinkFromFirst();
    bodyA.unlink();
    bodyB.unlink();
    faceShape.unlink();
    target.destroy();
    solution.destroy();
    return 1;
}

int Joint::usesBody(const RigidBody* body) { return body && (body == first() || body == second()) ? 1 : 0; }

int Joint::isValid() {
    if (!first() || !second()) return 0;
    if ((flags & kJointOnFace) && !faceShape.owner()) return 0;
    return 1;
}

void Joint::linkToFirst(RigidBody* a) {
    unlinkFromFirst();
    if (!a) return;
    chainBody_ = a;
    nextOfA_ = a->firstContact;
    if (nextOfA_) nextOfA_->prevOfA_ = &nextOfA_;
    prevOfA_ = &a->firstContact;
    a->firstContact = this;
}

void Joint::unlinkFromFirst() {
    if (!prevOfA_) return;
    *prevOfA_ = nextOfA_;
    if (nextOfA_) nextOfA_->prevOfA_ = prevOfA_;
    nextOfA_ = nullptr;
    prevOfA_ = nullptr;
    chainBody_ = nullptr;
}

Handle Joint::number() {
    if (!number_) number_ = handles().add(this, kHandleKind);
    return number_;
}

Joint* Joint::ofNumber(Handle number) { return handles().get<Joint>(number); }

void Joint::feelInNext(RigidBody* root, const Vector3& J, const Vector3& p) {
    BodyState& n = root->nextState();
    const BodyState& c = root->currentState();
    n.velocity = vec::madd(n.velocity, J, root->getShape()->inverseMass);
    n.angularVelocity = vec::add(n.angularVelocity, vec::rotate(c.worldInverseInertia, vec::cross(vec::rotate(c.rotation, p), J)));
}

float Joint::inverseMassAlong(const RigidBody* root, const Vector3& p, const Vector3& dir) {
    const BodyState& c = root->currentState();
    const Vector3 r = vec::rotate(c.rotation, p);
    const Vector3 turn = vec::rotate(c.worldInverseInertia, vec::cross(r, dir));
    return root->getShape()->inverseMass + vec::dot(vec::cross(turn, r), dir);
}

int Joint::relax() {
    if (type != kElementNewContact && type != kElementContact) return 0;
    RigidBody* a = first();
    RigidBody* b = second();
    if (!a || !b) return 0;
    if (gap > 0.05f) return 0;
    Vector3 pa = pointA, pb = pointB;
    RigidBody* ra = a->carryUp(pa, true);
    RigidBody* rb = b->carryUp(pb, true);
    const bool activeA = ra->canMove(), activeB = rb->canMove();
    if (!(activeA && !ra->isAsleep()) && !(activeB && !rb->isAsleep())) return 0;
    if (ra->flags & kBodyReportOnly) {
        if (type == kElementNewContact) normalImpulse += 1.1f * ra->impactThreshold;
        return 0;
    }
    if (rb->flags & kBodyReportOnly) {
        if (type == kElementNewContact) normalImpulse += 1.1f * rb->impactThreshold;
        return 0;
    }

    PhysicsWorld& world = physicsWorld();
    const float h = world.stepLength;
    Vector3 vA, vB;
    ra->nextPointVelocity(&pa, vA);
    rb->nextPointVelocity(&pb, vB);
    const Vector3 dv = vec::sub(vA, vB);
    const float vn = vec::dot(dv, normal);

    float c = 0.0f, d = 0.0f;
    if (type == kElementNewContact) {
        if (vn < -0.2f) c = -(1.0f + restitution) * (vn + 0.2f);
    } else {
        const bool bothUpToDate = (ra->nextState().flags & kStateUpToDate) && (rb->nextState().flags & kStateUpToDate);
        const float pushSpeed = gap < 0.03f && !bothUpToDate ? (0.03f - gap) * 10.0f : 0.0f;
        // The push and the rebound are a separating speed to reach: the forces of earlier passes
        // are in vn already, so a pass adds only what is still missing, and the passes settle
        // instead of adding up.
        float target = pushSpeed;
        if (vn < -0.2f) target -= restitution * (vn + 0.2f);
        d = std::fmax(0.0f, target - vn);
    }

    int result = 0;
    float N = d;
    if (c + d > 0.0f) {
        float K = 0.0f;
        if (activeA) K += inverseMassAlong(ra, pa, normal);
        if (activeB) K += inverseMassAlong(rb, pb, normal);
        if (K > 0.0f) {
            if (c > 0.0f) {
                const float lambda = c / K;
                const Vector3 J = vec::scale(normal, lambda);
                if (activeA) {
                    ra->addImpulse(J, &pa);
                    feelInNext(ra, J, pa);
                }
                if (activeB) {
                    rb->addImpulse(vec::neg(J), &pb);
                    feelInNext(rb, vec::neg(J), pb);
                }
                normalImpulse += lambda;
            }
            if (d > 0.0f) {
                const float f = (1.0f / h) * (d / K);
                const Vector3 F = vec::scale(normal, f);
                if (activeA) {
                    ra->addForceAtBodyPoint(F, &pa);
                    feelInNext(ra, vec::scale(F, h), pa);
                }
                if (activeB) {
                    rb->addForceAtBodyPoint(vec::neg(F), &pb);
                    feelInNext(rb, vec::scale(F, -h), pb);
                }
                normalForce += f;
            }
            result = 1;
            N = (1.0f / h) * ((c + d) / K);
        }
    }

    // Friction works on the sliding the normal response left: an impulse off the centre turns
    // the body, and that changes the point's sliding too.
    if (N > 0.001f && friction > 0.0f) {
        ra->nextPointVelocity(&pa, vA);
        rb->nextPointVelocity(&pb, vB);
        const Vector3 after = vec::sub(vA, vB);
        const Vector3 vt = vec::madd(after, normal, -vec::dot(after, normal));
        const float vt2 = vec::length2(vt);
        if (vt2 > 0.001f) {
            const float speed = std::sqrt(vt2);
            const Vector3 t = vec::scale(vt, 1.0f / speed);
            float Kt = 0.0f;
            if (activeA) Kt += inverseMassAlong(ra, pa, t);
            if (activeB) Kt += inverseMassAlong(rb, pb, t);
            if (Kt > 0.0f) {
                float F = (1.0f / h) * (speed / Kt);
                if (F > N * friction) {
                    F = N * friction;
                    result = 2;
                } else {
                    result = 1;
                }
                const Vector3 Ft = vec::scale(t, F);
                if (activeA) {
                    ra->addForceAtBodyPoint(vec::neg(Ft), &pa);
                    feelInNext(ra, vec::scale(Ft, -h), pa);
                }
                if (activeB) {
                    rb->addForceAtBodyPoint(Ft, &pb);
                    feelInNext(rb, vec::scale(Ft, h), pb);
                }
                frictionForce += F;
            }
        }
    }

    if (gap < 0.021f) {
        BodyState& ca = ra->currentState();
        BodyState& cb = rb->currentState();
        const float push = (0.021f - gap) - (vec::dot(ca.correction, normal) - vec::dot(cb.correction, normal));
        if (push > 0.0f) {
            if (!activeA) {
                cb.correction = vec::madd(cb.correction, normal, -push);
            } else if (!activeB) {
                ca.correction = vec::madd(ca.correction, normal, push);
            } else {
                ca.correction = vec::madd(ca.correction, normal, push / 2);
                cb.correction = vec::madd(cb.correction, normal, -push / 2);
            }
            if (result == 0) result = 1;
        }
    }

    if (result == 0) return 0;
    if (activeA) ra->markStaleAndWake();
    if (activeB) rb->markStaleAndWake();
    ++world.relaxCount;
    return result;
}

// ---- Constraint rows ----

void Joint::computeTarget() {
    RigidBody* a = first();
    RigidBody* b = second();
    if (!a && !b) return;
    if (target.count < 1) target.resize(1);
    if (target.count < 1) return;
    const bool movesA = a && a->canMove() && !a->isAsleep();
    const bool movesB = b && b->canMove() && !b->isAsleep();
    if (!movesA && !movesB) {
        target.at(0) = 0.0f;
        return;
    }
    Vector3 vA{}, vB{};
    if (a) a->nextPointVelocity(&pointA, vA);
    if (b) b->nextPointVelocity(&pointB, vB);
    const float vn = vec::dot(vec::sub(vA, vB), normal);
    if (type == kElementNewContact) {
        if (vn < -0.2f) target.at(0) = -(1.0f + restitution) * (vn + 0.2f);
        return;
    }
    const bool bothUpToDate = a && b && (a->nextState().flags & kStateUpToDate) && (b->nextState().flags & kStateUpToDate);
    const float bias = gap < 0.03f && !bothUpToDate ? (0.03f - gap) * 10.0f : gap;
    target.at(0) = vn < -0.2f ? bias - (1.0f + restitution) * (vn + 0.4f) : bias;
}

void Joint::solveRows() {
    if (solution.count < 1) solution.resize(1);
    if (solution.count < 1 || target.count < 1) return;
    RigidBody* a = first();
    RigidBody* b = second();
    const bool movesA = a && a->canMove() && !a->isAsleep();
    const bool movesB = b && b->canMove() && !b->isAsleep();
    float K = 0.0f;
    if (movesA) K += inverseMassAlong(a, pointA, normal);
    if (movesB) K += inverseMassAlong(b, pointB, normal);
    solution.at(0) = K > 0.0f ? target.at(0) / K : 0.0f;
}

void Joint::applySolution() {
    if (solution.count < 1) return;
    const float s = solution.at(0);
    RigidBody* a = first();
    RigidBody* b = second();
    const float h = physicsWorld().stepLength;
    if (type == kElementNewContact) {
        if (a && a->canMove()) a->addImpulse(vec::scale(normal, s), &pointA);
        if (b && b->canMove()) b->addImpulse(vec::scale(normal, -s), &pointB);
    } else {
        if (a && a->canMove()) a->addForceAtBodyPoint(vec::scale(normal, s / h), &pointA);
        if (b && b->canMove()) b->addForceAtBodyPoint(vec::scale(normal, -s / h), &pointB);
    }
}

bool Joint::bodyRows(Vector3& block, const RigidBody* body, const Vector3& point) {
    RigidBody* a = first();
    RigidBody* b = second();
    if (!a || !b || !body) return false;
    const Vector3* own = body == a ? &pointA : body == b ? &pointB : nullptr;
    if (!own) return false;
    Matrix34 P, V;
    if (!body->positionResponse(P, *own, point) || !body->velocityResponse(V, *own, point)) return false;
    block = vec::add(block, vec::madd(vec::rotate(P, normal), vec::rotate(V, normal), 0.2f));
    return true;
}

bool Joint::coupling(Vector3& block, WorldElement* other) {
    RigidBody* a = first();
    RigidBody* b = second();
    if (!other) return false;
    bool any = false;
    if (a) any = other->bodyRows(block, a, pointA) || any;
    if (b) {
        Vector3 part{};
        if (other->bodyRows(part, b, pointB)) {
            block = vec::sub(block, part);
            any = true;
        }
    }
    return any;
}

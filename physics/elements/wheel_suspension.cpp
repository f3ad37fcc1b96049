/*
 * Finds the ground under a wheel from the touches of a thin rod and turns the rod's compression
 * into a force on the car and the ground. Between updates onContact keeps the closest touch, with
 * nearest (a squared distance) as the mark to beat. update then uses that touch for length, speed
 * and load, and sets nearest back for the next round. Inputs the car adds meanwhile, tyreForce and
 * extraLoad, last for one such round.
 */
#include "physics/elements/wheel_suspension.h"

#include "framework/objects/game_object.h"
#include "physics/contact/joint.h"
#include "physics/contact/relax_rules.h"
#include "physics/geometry/vec.h"
#include "physics/physics_world.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kStrutMass = 0.01f;    // kg
constexpr float kStrutRadius = 0.05f;  // m

// The inverse mass of root along dir at body point p (root frame): m^-1 + ((W (r x dir)) x r) . dir.
float inverseMassAlong(const RigidBody* root, const Vector3& p, const Vector3& dir) {
    const BodyState& c = root->currentState();
    const Vector3 r = vec::rotate(c.rotation, p);
    const Vector3 turn = vec::rotate(c.worldInverseInertia, vec::cross(r, dir));
    return root->getShape()->inverseMass + vec::dot(vec::cross(turn, r), dir);
}

}  // namespace

int WheelSuspension::create(const ResourceRef& owner, RigidBody* carBody, const Vector3& mountPoint, const Vector3*,
                            float L, float) {
    PhysicsWorld& world = physicsWorld();
    const BodyState& car = carBody->currentState();
    // A body's position is its middle, so the rod is placed half its length below the mount: for L
    // = 0.8 the centre lies 0.4 m under it.
    const Vector3 position = vec::add(car.position, vec::rotate(car.rotation, vec::sub(mountPoint, vec::make(0, L / 2, 0))));
    PhysicsShape* shape = world.createShape(kStrutMass, kGeometryRodY, L / 2, kStrutRadius, 0.0f, nullptr);
    RigidBody* body = world.createAttachedBody(carBody, shape, position, &car.rotation);
    body->flags |= kBodyWheelStrut;
    body->owner.set(owner.node());
    strut.moveTo(body);

    mount = vec::make(0, L / 2, 0);
    force = tyreForce = contactPoint = Vector3{};
    extraLoad = 0.0f;
    restLength = 0.9f;
    stiffness = 800.0f;
    bumpDamping = 200.0f;
    reboundDamping = 140.0f;
    minLength = 0.0f;
    if (L > 0.0f) {
        maxLength = acceptance = setting7 = L;
    } else {
        maxLength = acceptance = 0.9f;
        setting7 = 0.0f;
    }
    world.addElement(this);
    length = maxLength;
    materialNumber = 0;
    // Just past the square of full extension, so that update sees no contact until onContact has
    // taken a touch.
    nearest = maxLength * maxLength + 0.1f;
    normalForce = Vector3{};
    suspensionForce = velocity = damperWork = 0.0f;
    tiltGain = tiltRange = tiltOffset = 0.0f;
    strutLength = L;
    return 1;
}

void WheelSuspension::setSuspension(float k, float bump, float rest, float maxLen, float minLen, float rebound,
                                    float seventh) {
    stiffness = k;
    bumpDamping = bump;
    restLength = rest;
    // A bump damping of 200 with no rebound value gives 140, the same pair that create sets.
    reboundDamping = rebound > 0.0f ? rebound : 0.7f * bump;
    maxLength = maxLen > 0.0f ? maxLen : rest;
    minLength = minLen > 0.0f ? minLen : 0.0f;
    if (seventh > 0.0f) {
        acceptance = setting7 = seventh;
    } else {
        acceptance = rest;
        setting7 = 0.0f;
    }
}

void WheelSuspension::setMount(const Vector3* point, const Matrix34* rotation) {
    RigidBody* s = strutBody();
    if (!s || !s->attachment) return;
    BodyAttachment& a = *s->attachment;
    // The offset is the rod's centre, so the wanted top is moved half a strut length down the
    // strut's y axis.
    if (point) a.offset = vec::madd(*point, vec::column(a.matrix, 1), -strutLength / 2);
    if (rotation) {
        a.matrix = *rotation;
        a.rotation.fromMatrix(*rotation);
        a.rotation = vec::qunit(a.rotation);
    }
}

void WheelSuspension::setForce(const Vector3* v) {
    if (v) force = *v;
}

void WheelSuspension::addForce(const Vector3* v) {
    if (v) tyreForce = vec::add(tyreForce, *v);
}

void WheelSuspension::getGroundVelocity(Vector3* out) const {
    if (!out) return;
    const RigidBody* g = groundBody();
    if (g)
        g->getPointVelocity(&groundPoint, *out);
    else
        *out = Vector3{};
}

int WheelSuspension::onContact(const Joint* joint) {
    RigidBody* s = strutBody();
    if (!s || !joint) return 0;
    RigidBody* a = joint->bodyA.owner<RigidBody>();
    RigidBody* b = joint->bodyB.owner<RigidBody>();
    const bool strutIsA = a == s;
    if (!strutIsA && b != s) return 0;
    RigidBody* other = strutIsA ? b : a;
    if (!other) return 0;
    // A touch with the car itself or another body attached to it is the strut's, hence the 1, but
    // it must not become the ground.
    if (other->attachmentRoot() == s->attachmentRoot()) return 1;
    const Vector3& p = strutIsA ? joint->pointA : joint->pointB;
    const float d2 = vec::length2(vec::sub(mount, p));
    // length is still the last update's, so this refuses a touch that would shorten the strut by
    // more than acceptance at once. From 0.9 m with an acceptance of 0.5, a touch at 0.45 m passes
    // and one at 0.3 m does not. Of two equally near touches the first stays.
    if (length - std::sqrt(d2) <= acceptance && d2 < nearest) {
        nearest = d2;
        ground.moveTo(other);
        groundPoint = strutIsA ? joint->pointB : joint->pointA;
        groundNormal = joint->normal;
        if (joint->face) {
            materialNumber = joint->face->material;
            CollisionGeometry* g = other->geometry();
            // The index comes from the face and is checked against the geometry's table. Where it
            // does not fit, material links the geometry itself, so whoever reads material must
            // expect either kind.
            if (g && materialNumber >= 0 && materialNumber < g->materialCount && g->materials)
                material.moveTo(&g->materials[materialNumber]);
            else
                material.moveTo(g);
        } else {
            materialNumber = 0;
        }
    }
    return 1;
}

int WheelSuspension::detach() {
    if (RigidBody* s = strutBody()) physicsWorld().deleteBody(s);
    physicsWorld().removeElement(this);
    return 1;
}

int WheelSuspension::usesBody(const RigidBody* body) {
    return body && (body == strutBody() || body == groundBody()) ? 1 : 0;
}

int WheelSuspension::update() {
    RigidBody* s = strutBody();
    if (!s) return 0;
    normalForce = Vector3{};
    damperWork = 0.0f;
    RigidBody* g = groundBody();
    const bool strutLive = s->canMove() && !s->isAsleep();
    const bool groundLive = g && g->canMove() && !g->isAsleep();
    // These are sums for one step: left in place, they would be counted again by the next update.
    // force is set rather than added to, and stays.
    auto clearInputs = [this] {
        tyreForce = Vector3{};
        extraLoad = 0.0f;
    };
    if (!strutLive && !groundLive) {
        physicsWorld().parkedElements.append(this);
        return 0;
    }
    // The wheel hangs free at full length, without load. ground keeps its link, so usesBody and
    // getGroundVelocity go on answering for the last body touched.
    if (!g || maxLength * maxLength <= nearest) {
        length = maxLength;
        suspensionForce = velocity = 0.0f;
        nearest = strutLength * strutLength + 0.1f;
        clearInputs();
        return 0;
    }
    // setSuspension may have lowered maxLength since the last update; the clamp keeps that change
    // from counting as strut travel in damperWork.
    const float previous = std::min(length, maxLength);
    length = std::min(std::sqrt(nearest), maxLength);
    nearest = strutLength * strutLength + 0.1f;
    contactPoint = vec::sub(mount, vec::make(0, length, 0));

    Vector3 vW, vG;
    s->getPointVelocity(&contactPoint, vW);
    g->getPointVelocity(&groundPoint, vG);
    const Matrix34& R = s->currentState().rotation;
    const Vector3 up = vec::column(R, 1);
    const Vector3 n = groundNormal;
    // The strut points away from the side the ground faces, as on an overturned car, where a push
    // along it would press the car into the ground.
    if (vec::dot(up, n) < 0.0f) {
        suspensionForce = 0.0f;
        clearInputs();
        return 0;
    }
    // The approach speed along the ground normal, on the strut axis. vW - vG is already the
    // wheel's motion relative to the ground, so a moving ground counts once.
    const Vector3 dv = vec::sub(vW, vG);
    velocity = vec::dot(vec::scale(n, vec::dot(dv, n)), up);
    const float D = (velocity >= 0.0f ? reboundDamping : bumpDamping) * 2.0f * velocity;
    damperWork = std::fabs(D * (length - previous));
    // Compression makes both D and the spring term negative, so the minus turns them into load.
    // With stiffness 800, rest length 0.9, length 0.7 and no extra load, the spring gives 160 N.
    // At -0.5 m/s and bump damping 200, D is -200 and N is 360; at +0.5 m/s and rebound damping
    // 140, D is 140 and N is 20.
    const float N = extraLoad - (D + (length - restLength) * stiffness);
    suspensionForce = N;
    // A fast extension can outweigh the spring; the wheel then lets go rather than pulling the car
    // down.
    if (N < 0.0f) {
        suspensionForce = 0.0f;
        clearInputs();
        return 0;
    }

    Vector3 strutPoint = contactPoint;
    RigidBody* strutRoot = s->carryUp(strutPoint);
    Vector3 groundAt = groundPoint;
    RigidBody* groundRoot = g->carryUp(groundAt);
    // A body far lighter than the car bears its wheel as the ground would: the stiff spring,
    // squeezed through it (a prop wedged under the car), would throw it faster than a step can
    // follow. The car's own shape still shoves it.
    const bool groundHeld = groundRoot->canMove() && strutRoot->canMove() &&
                            strutRoot->getShape()->inverseMass * relax::kHeldUnderRatio < groundRoot->getShape()->inverseMass;
    // The bump stop adds the force that would end the remaining compression speed within one step:
    // -velocity / K is the impulse, and dividing by the step makes it a force. With K = 0.001 per
    // kg, -0.5 m/s and a step of 0.01 s that is 50000 N. It acts on the bodies but is not part of
    // suspensionForce or normalForce.
    float B = 0.0f;
    if (length < minLength && velocity < 0.0f) {
        float K = 0.0f;
        if (strutLive) K += inverseMassAlong(strutRoot, strutPoint, up);
        // A held ground body gets no counterforce below, so it must not soften the stop either.
        // For a 1000 kg car the ratio of 8 holds movable bodies under 125 kg.
        if (groundLive && !groundHeld) K += inverseMassAlong(groundRoot, groundAt, up);
        if (K > 0.0f) B = (1.0f / physicsWorld().stepLength) * -velocity / K;
    }
    Vector3 F = vec::scale(up, N + B);
    const Vector3 z = vec::column(R, 2);
    const float zn = vec::dot(z, n);
    // A strut leaning along its z axis would push the car along the ground, so that part of F is
    // taken out. t is not made a unit vector: a share of zn squared stays, 1% for zn = 0.1.
    if (std::fabs(zn) > 0.0001f) {
        const Vector3 t = vec::madd(z, n, -zn);
        F = vec::madd(F, t, -vec::dot(t, F));
    }
    if (vec::length2(F) <= 0.00001f) {
        clearInputs();
        return 1;
    }
    normalForce = vec::scale(n, N * vec::dot(up, n));

    Vector3 at = contactPoint;
    // Moves the point of attack along the strut's x axis as the strut leans sideways. With range
    // 0.1, gain 0.2 and c = 0.05, f is 0.5 and the shift is tiltOffset - 0.1. A range of 0 turns
    // this off and keeps the division valid.
    if (tiltRange != 0.0f) {
        const float c = vec::dot(vec::column(R, 0), n);
        const float f = std::fabs(c) <= tiltRange ? c / tiltRange : (c > 0.0f ? 1.0f : c < 0.0f ? -1.0f : 0.0f);
        at.x += tiltOffset - f * tiltGain;
    }
    RigidBody* root = s->carryUp(at);
    // Leaving before either force is applied keeps the pair balanced: the ground gets no push that
    // a sleeping car did not take.
    if (root->isAsleep()) {
        clearInputs();
        return 0;
    }
    root->addForceAtBodyPoint(F, &at);
    root->markStaleAndWake();
    if (groundRoot->canMove() && !groundHeld) {
        groundRoot->addForceAtBodyPoint(vec::neg(F), &groundAt);
        groundRoot->markStaleAndWake();
    }
    clearInputs();
    return 1;
}

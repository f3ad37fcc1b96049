// External forces of a step: linear drag, gravity, air buoyancy and water.
//
// Water acts on bodies whose shape feels it (kShapeFeelsWater), attached ones included, while the
// water is on and the body's bounding sphere reaches into it (the water lies opposite the normal
// of the surface and of every limit plane). The probe measures the submerged part in the body
// frame; buoyancy acts at its centre, the drag at the body's origin, both on the attachment root,
// whose owner hears of it through event 512. The drag never adds energy to the root: when its
// impulse alone would carry more energy than the root has, it stops the root's motion instead, and
// that happens once per root in a step however many of its parts are in the water.
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "physics/forces/water_probe.h"
#include "physics/geometry/vec.h"
#include "physics/physics_world.h"
#include "runtime/core/memory.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The roots whose motion the water stopped in the current top-level call.
std::vector<RigidBody*>& stoppedRoots() {
    static std::vector<RigidBody*> roots;
    return roots;
}

float kineticEnergy(const Vector3& v, float inverseMass) { return 0.5f * vec::length2(v) / inverseMass; }

float turningEnergy(const Vector3& wBody, const Matrix34& inertia) {
    return 0.5f * vec::dot(wBody, vec::rotate(inertia, wBody));
}

}  // namespace

bool PhysicsWorld::inWater(const Vector3& x, float r) const {
    if (vec::dot(vec::sub(waterPoint, x), waterNormal) <= -r) return false;
    for (int i = 0; i < waterLimitCount; ++i)
        if (vec::dot(vec::sub(waterLimits[i].point, x), waterLimits[i].normal) <= -r) return false;
    return true;
}

void PhysicsWorld::applyForces(RigidBody* body) {
    stoppedRoots().clear();
    applyForcesTree(body);
}

void PhysicsWorld::applyForcesTree(RigidBody* body) {
    if (!body || !(body->flags & kBodyDynamic) || (body->flags & kBodyAsleep)) return;
    PhysicsShape* shape = body->getShape();
    const bool attached = (body->flags & kBodyAttached) != 0;
    if (!shape || shape->isStatic() || (!attached && shape->inverseMass == 0.0f)) return;
    BodyState& c = body->currentState();
    body->nextState().flags &= ~kStateUpToDate;

    if (!attached) {
        if (shape->linearDrag < 0.0f) body->addForceAtBodyPoint(vec::scale(c.velocity, shape->linearDrag), nullptr);
        if (gravityOn && !(body->flags & kBodyNoGravity))
            body->addForceAtBodyPoint(vec::scale(gravity, 1.0f / shape->inverseMass), nullptr);
        if (shape->flags & kShapeAirBuoyancy)
            body->addForceAtBodyPoint(vec::scale(gravity, -(shape->volume * airDensity)), nullptr);
    }

    const CollisionGeometry* g = body->geometry();
    if (waterOn && (shape->flags & kShapeFeelsWater) && g && inWater(c.position, g->boundingRadius))
        applyWater(body);

    for (RigidBody* child = body->firstChild; child;) {
        RigidBody* next = child->nextSibling;
        applyForcesTree(child);
        child = next;
    }
}

void PhysicsWorld::applyWater(RigidBody* body) {
    const BodyState& c = body->currentState();
    const Matrix34& R = c.rotation;
    WaterProbe& probe = waterProbe();
    probe.setPlane(vec::rotateT(R, waterNormal), vec::rotateT(R, vec::sub(waterPoint, c.position)));
    probe.measure(body->geometry(), vec::rotateT(R, vec::sub(waterVelocity, c.velocity)),
                  vec::rotateT(R, c.angularVelocity));
    const float V = probe.volume;
    if (!(V > 0.0f)) return;

    Vector3 b = probe.centroid, o{};
    RigidBody* root = body->carryUp(b);
    body->carryUp(o);
    const Vector3 Fb = vec::scale(gravity, -(V * waterBuoyancy));
    Vector3 Fd = vec::scale(vec::rotate(R, probe.dragForce), waterDrag);
    Vector3 Td = vec::scale(vec::rotate(R, probe.dragTorque), waterDrag);

    const PhysicsShape* rootShape = root->getShape();
    const BodyState& rc = root->currentState();
    std::vector<RigidBody*>& stopped = stoppedRoots();
    const bool alreadyStopped = std::find(stopped.begin(), stopped.end(), root) != stopped.end();
    bool stops = false;
    if (alreadyStopped) {
        // The root's motion is stopped already in this step: more drag would drive it backwards.
        Fd = Td = Vector3{};
    } else if (rootShape && rootShape->inverseMass > 0.0f) {
        const float m1 = rootShape->inverseMass, h = stepLength;
        const Matrix34& I = rootShape->inertia;
        const Vector3 dv = vec::scale(Fd, h * m1);
        const Vector3 dL = vec::scale(Td, h);
        const Vector3 dwBody = vec::rotateT(rc.rotation, vec::rotate(rc.worldInverseInertia, dL));
        const float E1 = turningEnergy(dwBody, I) + kineticEnergy(dv, m1);
        const float E0 = turningEnergy(vec::rotateT(rc.rotation, rc.angularVelocity), I) + kineticEnergy(rc.velocity, m1);
        if (E1 < E0) {
            Vector3 v2 = vec::add(rc.velocity, dv);
            Vector3 L2 = vec::add(rc.angularMomentum, dL);
            const float Ek = kineticEnergy(v2, m1);
            const float Er = turningEnergy(vec::rotateT(rc.rotation, vec::rotate(rc.worldInverseInertia, L2)), I);
            if (Ek + Er > E0 - E1) {
                const float k = std::sqrt((E0 - E1) / (Ek + Er));
                if (Ek > 0.0f) v2 = vec::scale(v2, k);
                if (Er > 0.0f) L2 = vec::scale(L2, k);
                Fd = vec::scale(vec::sub(v2, rc.velocity), 1.0f / (m1 * h));
                Td = vec::scale(vec::sub(L2, rc.angularMomentum), 1.0f / h);
            }
        } else {
            Fd = vec::scale(rc.velocity, -1.0f / (m1 * h));
            Td = vec::scale(rc.angularMomentum, -1.0f / h);
            stopped.push_back(root);
            stops = true;
        }
    }
    root->addForceAtBodyPoint(Fb, &b);
    // The drag that stops the root acts through its centre: at a part off the centre it would set
    // the compound turning instead.
    root->addForceAtBodyPoint(Fd, stops ? nullptr : &o);
    root->addTorque(Td);

    static WaterEvent record;
    record = WaterEvent{};
    record.volume = V;
    record.buoyancyPoint = b;
    record.dragForce = Fd;
    if (root->owner.node())
        gameWorld().sendEvent(root->owner, ResourceRef(), kEventWater, EventParam::ofRecord(&record, kEventRecordWater),
                              nullptr);
}

void PhysicsWorld::setWater(float buoyancy, float drag, const Vector3* normal, const Vector3* point,
                            const Vector3* velocity) {
    waterBuoyancy = buoyancy;
    waterDrag = drag;
    if (normal) waterNormal = vec::unit(*normal);
    if (point) waterPoint = *point;
    if (velocity) waterVelocity = *velocity;
    memFree(waterLimits);
    waterLimits = nullptr;
    waterLimitCount = 0;
}

int PhysicsWorld::addWaterLimit(const Vector3& point, const Vector3& normal) {
    void* grown = memRealloc(waterLimits, static_cast<std::size_t>(waterLimitCount + 1) * sizeof(WaterPlane));
    if (!grown) return -1;
    waterLimits = static_cast<WaterPlane*>(grown);
    waterLimits[waterLimitCount] = WaterPlane{point, normal};
    return waterLimitCount++;
}

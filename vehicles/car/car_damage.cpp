// A blow on a car: every one that reaches the chassis tree costs health, and the car is wrecked once
// when it runs out; one on the body itself also dents it. The dent is one deformation field about
// the contact point (render/scene/meshes/deform.h): it pushes the mesh in, paints a dent decal,
// and moves the points the car is built on that lie inside it (the wheels' mounts, which bends
// them, the part slots, which knocks loose parts off and springs flaps open, and, for a car with
// its own drivetrain, the steering body and the driver's pose targets and cameras).
//
// Points are carried into the main body's frame, deformed there and carried back.
#include "vehicles/car/car_instance.h"

#include "framework/config_settings.h"
#include "framework/handles/handle_ops.h"
#include "physics/body/rigid_body.h"
#include "physics/contact/joint.h"
#include "physics/shape/physics_shape.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/geometry/vec.h"
#include "render/scene/gfx_engine.h"
#include "render/scene/meshes/deform.h"
#include "runtime/math/ypr.h"
#include "vehicles/parts/contact_effects.h"
#include "vehicles/drive/damage.h"
#include "vehicles/drivetrain/drivetrain.h"
#include "vehicles/parts/part_local.h"

namespace {

constexpr int kDeformRadial = 1;
constexpr float kSparksPerStrength = 1000.0f;

// A point of a body's frame in the frame of another.
Vector3 between(const RigidBody* from, const RigidBody* to, const Vector3& p) {
    Vector3 w;
    from->localToWorld(&p, w);
    return vec::rotateT(to->getRotation(), vec::sub(w, to->currentState().position));
}

// The point's place in the field: moved (and its rotation turned) when the weight is above 0.
float deformPoint(const DentStrength& d, const Vector3& p, const Vector3& direction, Vector3& point, Matrix34* rotation) {
    // A field of no extent reaches nothing (its box would take every point in as its corner).
    if (!(d.k2 > 0.0f)) return 0.0f;
    return deformPhysicsPoint(p, d.k2, direction, kDeformRadial, point, rotation);
}

// The attachment of an attached body, moved in the main body's frame.
float deformAttached(RigidBody* body, RigidBody* main, const DentStrength& d, const Vector3& p, const Vector3& direction,
                     Vector3& moved, Matrix34& rotation) {
    if (!body || !body->attachment || !body->parent) return 0.0f;
    Vector3 o = between(body->parent, main, body->attachment->offset);
    const float delta = deformPoint(d, p, direction, o, &rotation);
    if (delta > 0.0f) moved = between(main, body->parent, o);
    return delta;
}

void bendWheels(CarType* type, CarInstance* car, RigidBody* main, const DentStrength& d, const Vector3& p) {
    const float maxSteer = car->drivetrain ? car->drivetrain->maxSteerAngle : 0.0f;
    for (int i = 0; i < car->wheelCount() && i < type->wheelCount; ++i) {
        CarWheel& w = car->wheel(i);
        WheelSuspension* e = w.element();
        RigidBody* strut = e ? e->strutBody() : nullptr;
        if (!strut || !strut->attachment) continue;
        WheelDrive& drive = car->wheelDrive[static_cast<std::size_t>(i)];
        const Vector3 a = strut->attachment->offset;
        Vector3 moved = a;
        Matrix34 m = w.rotation;
        const float delta = deformAttached(strut, main, d, p, vec::scale(d.dent, w.deformFactor), moved, m);
        if (!(delta > 0.0f)) continue;
        // The wheel keeps part of its present steering as a bend.
        Matrix34 yaw;
        yaw.fromYpr(Ypr{maxSteer * car->drive.steerInput * drive.steerShare * delta, 0.0f, 0.0f});
        w.rotation.setProduct(yaw, m);
        const Vector3 shift = vec::sub(moved, a);
        w.mount = vec::add(w.mount, shift);
        if (w.mountSlot) {
            w.mountSlot->flags |= kSlotOwnPose;
            w.mountSlot->position = vec::add(w.mountSlot->position, shift);
        }
        w.state |= kWheelOwnPose;
        drive.position = w.mount;
        drive.rotation = w.rotation;
        e->setMount(&w.mount, nullptr);  // at its present steering
        WheelBend bend{w.bent, drive.bearingFriction, drive.steerShare, drive.wobbleAmplitude};
        bendWheel(bend, delta, type->wheels[i].bearingFriction);
        w.bent = bend.bent;
        drive.bearingFriction = bend.bearingFriction;
        drive.steerShare = bend.steerShare;
        drive.wobbleAmplitude = bend.wobbleAmplitude;
    }
}

void moveSlots(CarType* type, CarInstance* car, RigidBody* main, const DentStrength& d, const Vector3& p, float s) {
    int index = 0;
    for (const ListLink* l = type->slots.first(); l && index < car->slotCount(); l = l->next(), ++index) {
        const auto* def = static_cast<const PartSlot*>(l);
        SlotState& state = car->slot(index);
        RigidBody* g = parts::bodyOf(state.body);
        if (!g) continue;
        const bool own = state.flags & kSlotOwnPose;
        Vector3 x = between(g, main, own ? state.position : def->position);
        Matrix34 rotation = own ? state.rotation : def->rotation;
        const float delta = deformPoint(d, p, vec::scale(d.dent, def->deformFactor), x, &rotation);
        if (!(delta > 0.0f)) continue;
        const bool yields = !(state.flags & kSlotHangs);
        if (yields) {
            state.flags |= kSlotOwnPose;
            if (state.body.node() == car->mainBody.node()) state.position = between(main, g, x);
            state.rotation = rotation;
        }
        if (!state.part.node()) continue;
        if (yields) {
            // The part on the slot moves with it and takes its share of the blow: a loose one falls.
            if (PartOf on = partOf(state.part)) {
                on.type->realignInstalled(on.instance);
                on.type->moveInstalledParts(on.instance);
                on.type->contact(on.instance, nullptr, delta * s, -1);
            }
        }
        if (state.flap && (state.flap->flags & kFlapLocked)) unlockFlap(*state.flap);
    }
}

// The steering body, the seat, shifter and pedals and the cameras of a car's own drivetrain; true
// when a pose target of the driver moved.
bool moveCockpit(CarInstance* car, RigidBody* main, const DentStrength& d, const Vector3& p) {
    if (RigidBody* steer = car->steerBody.owner<RigidBody>(); steer && steer->attachment) {
        Vector3 moved;
        Matrix34 rotation = steer->attachment->matrix;
        if (deformAttached(steer, main, d, p, d.dent, moved, rotation) > 0.0f) {
            steer->attachment->offset = moved;
            steer->attachment->matrix = rotation;
            steer->attachment->rotation.fromMatrix(rotation);
        }
    }
    Drivetrain& own = *car->ownDrivetrain;
    const auto deform = [&](Vector3& position, Vector3& angles) {
        Matrix34 rotation;
        rotation.fromYpr(Ypr{angles.x, angles.y, angles.z});
        Vector3 at = position;
        if (!(deformPoint(d, p, d.dent, at, &rotation) > 0.0f)) return false;
        position = at;
        Ypr back;
        back.fromMatrix(rotation);
        angles = Vector3{back.y, back.p, back.r};
        return true;
    };
    bool changed = false;
    PoseTarget* const order[] = {&own.poseTargets[kPoseSeat], &own.poseTargets[kPoseShifter],
                                 &own.poseTargets[kPoseFirstPedal], &own.poseTargets[kPoseFirstPedal + 1],
                                 &own.poseTargets[kPoseFirstPedal + 2]};
    for (PoseTarget* t : order) changed |= deform(t->position, t->angles);
    for (int i = 0; i < own.cameraCount && i < Drivetrain::kCameras; ++i)
        deform(own.cameras[i].position, own.cameras[i].angles);
    return changed;
}

void dent(CarType* type, CarInstance* car, RigidBody* main, const DentStrength& d, const Vector3& p, float s) {
    // Mesh dent and dent decal.
    if (d.k1 > 0.01f && d.k2 > 0.1f) {
        if (car->mesh.node() && type->makeMeshPrivate(car)) dentMesh(car->mesh, p, d.k2, d.dent);
        const int alpha = decalAlpha(d.k1);
        if (car->texture.node() && alpha >= 0 && type->makeTexturePrivate(car) && car->renderObjectCount > 0)
            gfxEngine().addAttachment(car->renderObjects[0], car->texture, type->decalTexture,
                                      decalProjection(p, d.dent, d.k2), false, false,
                                      (static_cast<std::uint32_t>(alpha) << 24) | 0xFFFFFFu);
    }
    bendWheels(type, car, main, d, p);
    moveSlots(type, car, main, d, p, s);
}

}  // namespace

void CarType::contact(InstanceData* record, const Joint* joint, float s, int index) {
    auto* car = static_cast<CarInstance*>(record);
    if (!car || !joint) return;
    const ResourceNode* self = car->ref.node();
    RigidBody* first = joint->first();
    RigidBody* second = joint->second();
    int side = first && first->owner.node() == self ? 0 : -1;
    if (second && second->owner.node() == self) side = 1;
    RigidBody* chassis = car->chassisBody();
    RigidBody* hit = side == 0 ? first : side == 1 ? second : nullptr;
    if (!hit || !chassis || hit->attachmentRoot() != chassis->attachmentRoot()) return;
    const float e = s * car->damageMultiplier;

    RigidBody* main = parts::bodyOf(car->mainBody);
    if (index < 0 && main) {
        const Vector3 n = vec::scale(joint->normal, side == 0 ? -1.0f : 1.0f);
        const DentStrength d = dentStrength(e, engineSettings().deformation, deformFactor,
                                            vec::rotateT(hit->getRotation(), n));
        const Vector3 p = between(hit, main, side == 0 ? joint->pointA : joint->pointB);
        // Sparks.
        const int sparks = static_cast<int>(e * kSparksPerStrength);
        if (sparks > 0) {
            Vector3 at, v, dn;
            main->localToWorld(&p, at);
            main->getPointVelocity(&p, v);
            main->rotateToWorld(&d.dent, dn);
            const float length = vec::length(dn);
            const float speed = length > 0.0f ? std::fabs(vec::dot(v, dn)) / length : 0.0f;
            contactBurst(car->ref, at, v, speed, d.k2, sparks);
        }
        dent(this, car, main, d, p, s);
        if (car->ownDrivetrain && car->drivetrain == car->ownDrivetrain.get() && moveCockpit(car, main, d, p) &&
            driverSeat >= 0)
            car->driverPoseMoved = true;
    }

    const bool wrecked = damageHealth(car->condition, damageScale, damageResistance, e, chassis);
    car->drive.health = car->condition;
    if (wrecked && car->drivetrain && car->drivetrain->wreckSound.node()) {
        Vector3 at;
        chassis->localToWorld(nullptr, at);
        SfxRef::play(car->drivetrain->wreckSound, 0.0f, 1.0f, 0, &at, 0, 0.0f, nullptr, nullptr);
    }
}

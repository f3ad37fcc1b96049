// The life of a car object: its record made on a part's bodies with a root body above the chassis,
// a suspension element and wheel bodies per wheel, cameras and wings; placing it anew on its
// wheels; moving it under another parent; and its end.
#include "vehicles/car/car_instance.h"
#include "vehicles/car/car_linkage.h"
#include "vehicles/car/car_traffic.h"

#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "framework/world/replication.h"
#include "physics/body/rigid_body.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/geometry/vec.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "physics/shape/physics_shape.h"
#include "physics/world/world_element.h"
#include "render/scene/instances/render_instance.h"
#include "resources/resource_node.h"
#include "runtime/containers/event_args.h"
#include "runtime/core/format.h"
#include "vehicles/drivetrain/drivetrain.h"
#include "vehicles/parts/part_local.h"
#include "vehicles/types/car_type.h"

#include <cmath>
#include <new>

namespace {

constexpr std::uint32_t kCarWearKind = 3;
constexpr std::uint32_t kWheelBodyFlags = kBodyKeepsMass | kBodyNoCollision;
constexpr std::uint32_t kCarContactEvents = 32;  // begin-of-contact: the struts' touches
constexpr std::uint32_t kPayloadCarReady = 0x4000;
constexpr float kRollingResistance = 0.015f;
constexpr float kBoundRadius = 10.0f;
constexpr float kPi = 3.14159265f;

// Slot types by the body they sit on.
constexpr int kSlotOnMainBody = 0;
// The hundreds of a slot code choose the body and the rest the wheel. bindSlotBodies relies on the
// bands being 100 apart.
constexpr int kSlotOnSteering = 11;
constexpr int kSlotOnWheel = 101;  // then hubs from 201, arms from 301
constexpr int kSlotOnArmLast = 400;

float gravityLength() { return vec::length(physicsWorld().gravity); }

// The mass from its stored inverse; a missing body or shape, or an inverse mass of 0, gives 0
// instead of a division by 0.
float massOf(const RigidBody* body) {
    const PhysicsShape* s = body ? body->getShape() : nullptr;
    return s && s->inverseMass > 0.0f ? 1.0f / s->inverseMass : 0.0f;
}

// The chassis' weight and each wheel's share of it.
float chassisWeight(const CarInstance* car) { return massOf(car->chassisBody()) * gravityLength(); }

RigidBody* bodyOfNode(const ResourceRef& ref) { return parts::bodyOf(ref); }

// The owner of an instance node. A null node or one of another kind gives an empty reference.
ResourceRef ownerOf(ResourceNode* node) {
    InstanceNode* in = node ? node->asInstance() : nullptr;
    return in ? in->owner : ResourceRef();
}

// The record's suspension values from the wheel definition; the element gets them when it exists.
void setSuspensionValues(CarWheel& w, WheelDrive& drive, const CarWheelDef& d, float weightShare) {
    // With radius 0.3, suspension length 0.2 and compression 0.1 the strut is 0.6 and the rest
    // length 0.3. A weight share of 3000 gives a spring rate of 30000, which sags by exactly the
    // static compression under that share. A damping ratio of 0.1 then gives 3000, and 2100 on the
    // rebound.
    w.suspensionLength = d.suspensionLength;
    w.staticCompression = d.staticCompression;
    w.dampingRatio = d.dampingRatio;
    w.radius = d.radius;
    w.strutLength = d.radius + d.suspensionLength + d.staticCompression;
    drive.restLength = d.suspensionLength + d.staticCompression;
    drive.upperLimit = d.suspensionLength + 0.1f;
    drive.lowerLimit = -1.0f;
    // A wheel without compression has no spring to speak of: it carries nothing rather than a
    // division by 0.
    drive.springRate = d.staticCompression > 0.0f ? weightShare / d.staticCompression : 0.0f;
    drive.damping = drive.springRate * d.dampingRatio;
    drive.reboundDamping = 0.7f * drive.damping;
}

// Several values are held twice, a base or unworn one and a working one. Both start equal here, so
// that wear and assists can later change one and still compute from the other.
void copyDriveValues(WheelDrive& drive, const CarWheelDef& d, const TyreRecord& tyre) {
    drive.steerShare = d.steerShare;
    drive.driveValue = drive.driveWeight = d.driveShare;
    drive.brakeShare = drive.brakeWorn = d.brakeShare;
    drive.handbrakeShare = drive.handbrakeWorn = d.handbrakeShare;
    drive.bearingFriction = d.bearingFriction;
    for (int k = 0; k < 2; ++k) drive.friction[k] = drive.baseFriction[k] = d.friction[k];
    drive.tyre.radius = d.radius;
    drive.record = tyre;
    drive.record.values[13] = kRollingResistance;
}

// The pose of a wheel body in its root's frame: the strut's top lowered by the strut's length less
// the radius, turned by the steered mount and its roll about the axle.
void wheelPose(const CarWheel& w, const WheelDrive& drive, const WheelSuspension* e, Vector3& at, Matrix34& rotation) {
    Matrix34 steer;
    steer.identity();
    steer.fromAxisAngle(0.0f, 1.0f, 0.0f, drive.steerAngle);
    Matrix34 mount;
    // The steering turns about y ahead of the mount's own rotation, and the roll is applied last,
    // about the wheel's own axle. In another order a steered wheel would wobble as it rolls.
    mount.setProduct(steer, w.rotation);
    Matrix34 roll;
    roll.identity();
    roll.fromAxisAngle(1.0f, 0.0f, 0.0f, w.rollAngle);
    rotation.setProduct(mount, roll);
    // The strut length includes the radius, so the wheel's centre lies length less radius below
    // the mount: 0.5 and 0.3 put it 0.2 down. The length is capped at the strut's maximum; without
    // a strut the standing length is used.
    const float length = e ? std::fmin(e->length, e->maxLength) : w.suspensionLength + w.radius;
    at = vec::madd(w.mount, vec::column(mount, 1), w.radius - length);
}

// The angle of a rise over a run, in (-pi/2, pi/2); 0 without a run.
float slope(float rise, float run) { return run != 0.0f ? std::atan(rise / run) : 0.0f; }

// Writes the pose relative to the parent body, as matrix and as unit quaternion, which must agree.
// A missing body or one that is not attached is skipped, so callers need not check whether a wheel
// has a hub or an arm.
void setAttachment(RigidBody* body, const Vector3& offset, const Matrix34& rotation) {
    if (!body || !body->attachment) return;
    BodyAttachment& a = *body->attachment;
    a.offset = offset;
    a.matrix = rotation;
    a.rotation.fromMatrix(rotation);
    a.rotation = vec::qunit(a.rotation);
}

}  // namespace

// Climbs from the chassis to the body everything hangs from. Before buildWheels that may be the
// chassis itself, afterwards it is the added root, so the result should not be kept across
// creation.
RigidBody* CarInstance::topBody() const {
    RigidBody* c = chassisBody();
    return c ? c->attachmentRoot() : nullptr;
}

CarBodies CarInstance::bodies() {
    // The strut pointers are read anew at each call, so one that was released meanwhile is not
    // handed on. At most 16 wheels are passed, the limit used here for the array.
    for (int i = 0; i < wheelCount_ && i < 16; ++i) elements[i] = wheel(i).element();
    return CarBodies{chassisBody(), elements, wheelCount_ < 16 ? wheelCount_ : 16};
}

namespace {
template <class T> void deleteAll(List& list) {
    for (ListLink* l = list.first(); l;) {
        // The next link is read first, because it is gone once the element has been deleted. The
        // cast needs a list that holds nothing but T.
        ListLink* next = l->next();
        delete static_cast<T*>(l);
        l = next;
    }
}
}  // namespace

CarInstance::~CarInstance() {
    // The wing and moving slot records are deleted one by one here; createInstance makes the wings
    // with new and hands them over to the list.
    deleteAll<CarWing>(wings);
    deleteAll<CarMovingSlot>(movingSlots);
}

CarInstance* carOf(const ResourceRef& object) {
    // The type decides: a part's record is a CarInstance just when its type is a CarType, which
    // makes the static cast valid. For another object the result is null.
    PartOf p = partOf(object);
    return p && dynamic_cast<CarType*>(p.type) ? static_cast<CarInstance*>(p.instance) : nullptr;
}

void CarType::placeWheelBodies(CarInstance* car) {
    // Recomputes the attachments of the wheel, hub and arm bodies from strut length, steering and
    // roll. It must run after a change to one of these, or the bodies keep their old poses.
    if (!car) return;
    for (int i = 0; i < car->wheelCount(); ++i) {
        CarWheel& w = car->wheel(i);
        const WheelDrive& drive = car->wheelDrive[static_cast<std::size_t>(i)];
        Vector3 at;
        Matrix34 rotation;
        wheelPose(w, drive, w.element(), at, rotation);
        Matrix34 hub = rotation;
        Matrix34 roll;
        roll.identity();
        // Taking the roll off again leaves the steered mount, the pose in which the hub stands
        // still while the wheel turns.
        roll.fromAxisAngle(1.0f, 0.0f, 0.0f, -w.rollAngle);
        hub.postMultiply(roll);  // the hub turns with the steering, not with the wheel
        // The defaults for a wheel without linkage: the arm sits at the wheel's centre with no
        // rotation of its own.
        Vector3 armAt = at;
        Matrix34 arm;
        arm.identity();
        if (linkWheel(car, i, armAt, arm, hub)) {
            // The linkage places the hub; the wheel turns on it.
            at = armAt;
            roll.fromAxisAngle(1.0f, 0.0f, 0.0f, w.rollAngle);
            rotation.setProduct(hub, roll);
        }
        setAttachment(bodyOfNode(w.wheelBody), at, rotation);
        setAttachment(bodyOfNode(w.hubBody), at, hub);
        setAttachment(bodyOfNode(w.armBody), armAt, arm);
    }
}

// ---- Creation ----

InstanceData* CarType::createInstance(const ResourceRef& owner, const char* params) {
    auto* car = new (std::nothrow) CarInstance;
    if (!car) return nullptr;
    ++instanceCount;
    // The part's bodies come first; the chassis reference, the wheels and the slots below all
    // build on them.
    buildInstancePhysics(owner, params, car);
    car->chassisNode.set(car->physics.node());
    if (RigidBody* chassis = bodyOfNode(car->physics)) car->chassis.moveTo(chassis);

    CarDriveState& s = car->drive;
    s = CarDriveState{};
    s.flags = kCarSemiAutomatic | kCarAutoClutch;
    car->condition = 1.0f;
    car->wear = 0.0f;
    // Stored as a reciprocal so that wear can be scaled by multiplying: a limit of 50000 gives
    // 0.00002. A limit of 0 means a rate of 0, not a division by 0.
    car->wearRate = internalDamageLimit != 0.0f ? 1.0f / internalDamageLimit : 0.0f;
    car->damageMultiplier = 1.0f;
    car->sensorTime = gameWorld().simulatedTime();

    // A type with slots may have its values changed by its parts: the car works on its own copy.
    car->drivetrain = drivetrain.get();
    // Without slots the car points at the type's own drivetrain, which it shares with the type's
    // other cars. If cloning fails it keeps that shared one as well, so the pointer stays usable.
    if ((carFlags & kCarHasSlots) && drivetrain) {
        car->ownDrivetrain.reset(drivetrain->clone());
        if (car->ownDrivetrain) car->drivetrain = car->ownDrivetrain.get();
    }
    if (const Drivetrain* d = car->drivetrain) {
        car->reloadSupply = d->reloadSupply;
        car->playerValue = d->playerValue;
        s.torqueScale1 = d->torqueScale1;
        s.torqueScale2 = d->torqueScale2;
        for (int i = 0; i < d->cameraCount && i < kCarCameras; ++i) {
            const CameraDef& c = d->cameras[i];
            CameraRef::createInternal(car->cameras[i], car->mainBody, c.position, Ypr{c.angles.x, c.angles.y, c.angles.z},
                                      c.fieldOfView, 1);
        }
    }

    // The wheels are built before the sleep below, because buildWheels wakes the body and puts a
    // new root above it; topBody then finds the root that has to sleep.
    if (wheelCount > 0) buildWheels(car);
    if (driverSeat >= 0) s.flags |= kCarEngineRunning;
    if (RigidBody* top = car->topBody(); top && top->canMove() && !top->isAsleep()) top->sleep();

    for (int i = 0; i < wingCount; ++i) {
        auto* wing = new (std::nothrow) CarWing;
        if (!wing) break;
        wing->wing = &wings[i];
        // A wing acts on the chassis, so it keeps a link to that body. Running out of memory ends
        // the loop and leaves the car with the wings made so far.
        if (RigidBody* chassis = car->chassisBody()) wing->body.moveTo(chassis);
        car->wings.append(wing);
    }

    ResourceNode* node = car->ref.node();
    if (InstanceNode* in = node ? node->asInstance() : nullptr) {
        // The bounding sphere is centred on the chassis, or on the ground point for a car without
        // one. Its last three values all hold the radius.
        Vector3 centre = car->groundPoint;
        if (const RigidBody* chassis = car->chassisBody()) centre = chassis->currentState().position;
        in->bound.mode = kBoundSphere;
        const float v[6] = {centre.x, centre.y, centre.z, kBoundRadius, kBoundRadius, kBoundRadius};
        for (int k = 0; k < 6; ++k) in->bound.v[k] = v[k];
    }
    car->partState = kPartFree;
    car->wearKind = kCarWearKind;
    // Has to follow buildWheels, since slots on wheels, hubs and arms take their bodies from the
    // wheel records.
    bindSlotBodies(car);

    int lod = 0;
    if (node) {
        lod = lods.levelOf(node->keepDetail);
        if (GameInstancePayload* payload = parts::objectPayloadOf(car->ref)) lods.bandOf(lod, &payload->updateLow, &payload->updateHigh);
    }
    buildRenderObjects(car, lod);
    // Comes after the general render objects: it looks at what they made and adds just the wheel
    // definitions still absent.
    if (wheelCount > 0) buildWheelRenderObjects(car, lod);

    // The owner hears of cars with a lasting id only. destroyInstance makes the same test, so each
    // "car_add" condition has its "car_rem" counterpart.
    if ((carFlags & kCarNotify) && node && !isRuntimeId(node->id)) {
        char text[kMessageSize];
        formatText(text, "car_add %d %d", parts::asNumber(node->id), 0);
        gameWorld().sendEvent(ownerOf(node), car->ref, kEventText, EventParam::ofText(text), nullptr);
    }
    // The ready bit is set last, when bodies, slots and render objects have been built.
    if (GameInstancePayload* payload = parts::objectPayloadOf(car->ref)) payload->payloadFlags |= kPayloadCarReady;
    return car;
}

void CarType::buildWheels(CarInstance* car) {
    PhysicsWorld& world = physicsWorld();
    RigidBody* chassis = car->chassisBody();
    if (!chassis) return;
    car->wheels.reset(new (std::nothrow) CarWheel[static_cast<std::size_t>(wheelCount)]);
    car->wheelDrive.reset(new (std::nothrow) WheelDrive[static_cast<std::size_t>(wheelCount)]);
    // Both arrays or neither: if one allocation fails the other is dropped and the count, set just
    // below, is not reached. Loops over wheelCount() depend on this.
    if (!car->wheels || !car->wheelDrive) {
        car->wheels.reset();
        car->wheelDrive.reset();
        return;
    }
    car->wheelCount_ = wheelCount;
    RigidBody* top = chassis->attachmentRoot();
    if (top->isAsleep()) top->wake();

    // The root: a free 1 kg box at the chassis' pose that the chassis, the struts and the wheels
    // hang from.
    const BodyState& cs = top->currentState();
    PhysicsShape* box = world.createShape(1.0f, kGeometryBox, 0.5f, 0.5f, 0.5f, nullptr);
    RigidBody* root = world.createBody(box, cs.position, &cs.rotation);
    if (!root) return;
    car->rootNode.set(createPhysicsInstanceNode(car->ref, root, "car_root"));
    root->node.set(car->rootNode.node());
    // The root carries the car as its owner. Contact handling recognises the car's own bodies by
    // this, whichever attached body was hit.
    root->owner.set(car->ref.node());
    root->flags |= kBodyHasChildren;
    // The old top body is first taken off whatever it is attached to; then it hangs from the new
    // root and brings its own attached bodies along.
    if (top->flags & kBodyAttached) world.detachBody(top);
    top->attachTo(root);

    // The car frame (the creation pose) in the root's frame: the definition's points move by it.
    Matrix34 rt;
    // The transpose of a rotation is its inverse, so this turns a world difference into the root's
    // axes. The offset is added to the definition's points below, though not to directions or
    // lengths.
    rt.setTranspose(root->currentState().rotation);
    const Vector3 offset = vec::rotate(rt, vec::sub(car->groundPoint, root->currentState().position));
    car->fx.frameOffset = offset;
    const float weightShare = massOf(chassis) * gravityLength() / static_cast<float>(wheelCount);

    for (int i = 0; i < wheelCount; ++i) {
        const CarWheelDef& d = wheels[i];
        CarWheel& w = car->wheel(i);
        WheelDrive& drive = car->wheelDrive[static_cast<std::size_t>(i)];
        w.car = car;
        // An index outside the wheels means no linked wheel. The link may point to a wheel later
        // in the list: its record exists already but is not filled until its turn.
        w.linkedWheel = d.afterArm >= 0 && d.afterArm < wheelCount ? &car->wheel(d.afterArm) : nullptr;
        w.driveSplit = d.driveSplit;
        w.deformFactor = d.deformFactor;
        w.bonePosition = d.bonePosition;
        w.armLength = d.armLength;
        w.armAxis = d.armAxis;
        w.armPivot = vec::add(d.armPivot, offset);
        w.hubLength = d.hubLength;
        w.hubVectors[0] = d.hubVectors[0];
        w.hubVectors[1] = d.hubVectors[1];
        w.hubPoint = vec::add(d.hubPoint, offset);
        setSuspensionValues(w, drive, d, weightShare);
        copyDriveValues(drive, d, defaultTyre);
        w.mount = w.homeMount = vec::add(d.position, offset);
        drive.upperCentre = vec::add(d.instantCentres[0], offset);
        drive.lowerCentre = vec::add(d.instantCentres[1], offset);
        w.rotation.fromYpr(Ypr{d.angles.x, d.angles.y, d.angles.z});
        w.baseRotation = w.rotation;
        drive.position = w.mount;
        drive.rotation = w.rotation;
        drive.mountAxis = vec::column(w.rotation, 0);

        auto* e = new (std::nothrow) WheelSuspension;
        if (e) {
            e->create(car->ref, root, w.mount, nullptr, w.strutLength, 0.0f);
            w.suspension.moveTo(e);
            // The drive record measures its limits without the wheel's radius, while the strut's
            // length includes it, so the radius is added to both. An upper limit of 0.3 with
            // radius 0.3 becomes 0.6.
            e->setSuspension(drive.springRate, drive.damping, w.strutLength, drive.upperLimit + w.radius,
                             drive.lowerLimit + w.radius, drive.reboundDamping, w.radius);
            e->setMount(nullptr, &w.rotation);
            // Starts at the length the strut has under its weight share, radius plus suspension
            // length, so that the new car neither drops nor jumps.
            e->length = d.radius + d.suspensionLength;
        }

        const Matrix34& r = root->currentState().rotation;
        if (PhysicsShape* shape = d.shape()) {
            Vector3 local;
            Matrix34 rotation;
            // The pose comes out in the root's frame, but attached bodies are created at a world
            // pose: the point and the rotation are both taken through the root first.
            wheelPose(w, drive, e, local, rotation);
            Vector3 p;
            root->localToWorld(&local, p);
            Matrix34 world_r;
            world_r.setProduct(r, rotation);
            if (RigidBody* b = world.createAttachedBody(root, shape, p, &world_r)) {
                b->flags |= kWheelBodyFlags;
                b->owner.set(car->ref.node());
                w.wheelBody.set(createPhysicsInstanceNode(car->ref, b, "wheelbone"));
            }
        }
        if (PhysicsShape* bone = d.bone()) {
            Vector3 p;
            root->localToWorld(&w.mount, p);
            const char* names[2] = {"hub", "a_arm"};
            ResourceRef* refs[2] = {&w.hubBody, &w.armBody};
            // Hub and arm share one shape and are both created at the mount with the root's
            // rotation. That is a provisional place; placeWheelBodies at the end gives them their
            // real poses.
            for (int k = 0; k < 2; ++k) {
                RigidBody* b = world.createAttachedBody(root, bone, p, &r);
                if (!b) continue;
                b->flags |= kWheelBodyFlags;
                b->owner.set(car->ref.node());
                refs[k]->set(createPhysicsInstanceNode(car->ref, b, names[k]));
            }
        }
        for (int t = 0; t < TyreRecord::kValues; ++t) drive.record.values[t] = defaultTyre.values[t];
    }
    GameRef::setEventMask(car->ref, kCarContactEvents);
    world.rebuildCompound(chassis);
    // The root now sits at the whole car's centre of mass: the mounts follow its frame.
    for (int i = 0; i < wheelCount; ++i) {
        CarWheel& w = car->wheel(i);
        WheelSuspension* e = w.element();
        RigidBody* strut = e ? e->strutBody() : nullptr;
        if (!strut || !strut->attachment) continue;
        // The strut's body is centred half its length below the mount along its own y axis, so the
        // mount is found by going back up: 0.3 for a strut of 0.6.
        const Vector3 mount = vec::madd(strut->attachment->offset, vec::column(strut->attachment->matrix, 1), w.strutLength / 2);
        // How far the frame moved under this wheel. The other stored points of the wheel move by
        // the same amount, otherwise the linkage would no longer fit the mount.
        const Vector3 shift = vec::sub(mount, w.mount);
        w.mount = w.homeMount = mount;
        WheelDrive& drive = car->wheelDrive[static_cast<std::size_t>(i)];
        drive.position = mount;
        drive.upperCentre = vec::add(drive.upperCentre, shift);
        drive.lowerCentre = vec::add(drive.lowerCentre, shift);
        w.armPivot = vec::add(w.armPivot, shift);
        w.hubPoint = vec::add(w.hubPoint, shift);
    }
    // Waits until all mounts are final, as the wheel poses are computed from them.
    placeWheelBodies(car);
}

void CarType::bindSlotBodies(CarInstance* car) {
    // The type's slots and the car's slot states are walked side by side and must be in the same
    // order; i is the index into the second.
    int i = 0;
    for (const ListLink* l = slots.first(); l && i < car->slotCount(); l = l->next(), ++i) {
        const auto* def = static_cast<const PartSlot*>(l);
        SlotState& s = car->slot(i);
        const int code = static_cast<int>(static_cast<std::uint32_t>(def->slotType) & 0xFFFFu);
        const ResourceRef* body = nullptr;
        // Separates two cases without a body: a known code whose body does not exist empties the
        // slot's reference, while an unknown code leaves the reference as it was.
        bool known = true;
        ResourceRef steer;
        if (code == kSlotOnMainBody) {
            body = &car->mainBody;
        } else if (code == kSlotOnSteering) {
            if (RigidBody* b = car->steerBody.owner<RigidBody>()) steer.set(b->node.node());
            body = &steer;
        } else if (code >= kSlotOnWheel && code <= kSlotOnArmLast) {
            // Code 203 gives (203 - 101) / 100 = 1, a hub, and 203 - 101 - 100 = 2, the third
            // wheel. A wheel the car does not have leaves body null, which releases the slot's
            // body.
            const int band = (code - kSlotOnWheel) / 100;
            const int wheel = code - kSlotOnWheel - band * 100;
            if (wheel < car->wheelCount()) {
                CarWheel& w = car->wheel(wheel);
                body = band == 0 ? &w.wheelBody : band == 1 ? &w.hubBody : &w.armBody;
            }
        } else {
            known = false;
        }
        if (known) {
            if (body && body->node()) s.body.set(body->node());
            else s.body.release();
        }
        s.position = def->position;
        s.rotation = def->rotation;
    }
}

void CarType::buildWheelRenderObjects(CarInstance* car, int lod) {
    if (!car) return;
    // Marks definitions that already have a render object, so that running this again for another
    // level of detail adds no duplicates.
    bool present[kPartBodies] = {};
    for (int k = 0; k < car->renderObjectCount; ++k) {
        const int d = car->renderDefIndex[k];
        if (d >= 0 && d < bodyCount) present[d] = true;
    }
    for (int i = 0; i < bodyCount && car->renderObjectCount < kPartRenderObjects; ++i) {
        const PartBodyDef& b = bodies[i];
        if (b.kind != kBodyRender || present[i] || !(b.flags & kPartBodyOnWheel) || !b.showsAtLod(lod)) continue;
        // The upper bits of the flags hold the wheel's index. Without that wheel or its body there
        // is nothing to attach to.
        const int wheel = static_cast<int>(b.flags >> kPartBodyIndexShift);
        if (wheel >= car->wheelCount() || !car->wheel(wheel).wheelBody.node()) continue;
        ResourceNode* made = b.resource.node() ? createRenderInstanceNode(car->ref, b.resource, "r_wheel") : nullptr;
        if (!made) continue;
        // The place is taken only after the object has been made, so a failure leaves no gap in
        // the parallel arrays.
        const int index = car->renderObjectCount++;
        car->renderDefIndex[index] = i;
        ResourceRef& object = car->renderObjects[index];
        object.set(made);
        RenderRef::attachChild(object, RenderRef::getBoneId(object, "bone00"), &car->wheel(wheel).wheelBody, &b.position,
                               &b.orientation);
        parts::setRenderOwner(object, car->ownerId);
    }
}

// ---- Placing anew ----

void CarType::reCreate(InstanceData* record, EventArgs* args) {
    if (args) reCreateCar(static_cast<CarInstance*>(record), *args);
}

std::uint32_t CarType::reCreateCar(CarInstance* car, const EventArgs& args) {
    if (!car) return 0;
    Vector3 p{}, v{}, w{};
    float a[3] = {}, steer = 0.0f, rolled = 0.0f, extraPitch = 0.0f, indicator = 0.0f;
    unpackEventArgs(args, "fffffffffffffffd", &p.x, &p.y, &p.z, &a[0], &a[1], &a[2], &v.x, &v.y, &v.z, &w.x, &w.y, &w.z,
                    &steer, &rolled, &extraPitch, &indicator);
    CarDriveState& s = car->drive;
    const float weight = chassisWeight(car);
    // The extra pitch is added to the given one before the wheels' own tilt is worked out below.
    Ypr angles{a[0], a[1] + extraPitch, a[2]};
    const int n = car->wheelCount();
    Matrix34 r;
    // Fewer than four wheels give no ground plane to work with, so the car is placed by its centre
    // of mass.
    if (n < 4) {
        r.fromYpr(angles);
        p = vec::add(p, vec::rotate(r, centreOfMass));
    } else {
        // The first four wheels at their resting lengths make the ground the car stands on.
        Vector3 q[4];
        Vector3 c{};
        for (int k = 0; k < 4; ++k) {
            const CarWheel& wk = car->wheel(k);
            const WheelDrive& dk = car->wheelDrive[static_cast<std::size_t>(k)];
            // How far the spring gives under an equal share of the weight. The wheel's lowest
            // point is then rest length plus radius less sag under the mount: 0.3 + 0.3 - 0.1 =
            // 0.5.
            const float sag = dk.springRate > 0.0f ? weight / static_cast<float>(n) / dk.springRate : 0.0f;
            q[k] = wk.mount;
            q[k].y -= dk.restLength + wk.radius - sag;
            c = vec::add(c, vec::scale(q[k], 0.25f));
        }
        // Wheels 0 and 1 are taken as one axle and 2 and 3 as the other. The two vectors are
        // averages from axle to axle and from side to side, so one uneven wheel counts by half.
        const Vector3 along = vec::scale(vec::add(vec::sub(q[2], q[0]), vec::sub(q[3], q[1])), 0.5f);
        const Vector3 across = vec::scale(vec::add(vec::sub(q[1], q[0]), vec::sub(q[3], q[2])), 0.5f);
        // The tilt between the axles and across them, whichever way round the wheels are listed.
        angles.p += slope(along.y, along.z);
        angles.r -= slope(across.y, across.x);
        r.fromYpr(angles);
        const Vector3 rc = vec::rotate(r, c);
        const Vector3 rm = vec::rotate(r, centreOfMass);
        // Puts the middle of the four wheel points over the requested x and z. The height rises by
        // the larger of the points' depth and the turned centre of mass: 0.5 and 0.4 raise it by
        // 0.5.
        p.x -= rc.x;
        p.z -= rc.z;
        p.y -= std::fmin(rc.y, -rm.y);
    }

    // Moves the root and with it all that is attached; a car without a root is moved by its main
    // body instead.
    const int moved = GameRef::setBodyTransform(car->rootNode.node() ? car->rootNode : car->mainBody, &p, &r);
    RigidBody* top = car->topBody();
    if (moved && top) {
        for (BodyState& st : top->states) {
            st.velocity = v;
            st.setAngularVelocity(w);
        }
        Vector3 up;
        r.getColumn(1, up);
        // The plane passes 0.02 above the car's position along its own up axis, so it tilts with
        // the car.
        setGroundPlane(car, vec::madd(p, up, 0.02f), up);
    }

    s.steerInput = steer;
    s.throttle = s.brake = s.handbrake = 0.0f;
    s.gear = 0;
    s.clutch = 0.0f;
    s.autoClutchPrevious = 0.0f;
    s.engineSpeed = s.shaftSpeed = 0.0f;
    // Small differences are ignored, and the input must already be set since applySteering works
    // from the drive state. The applied value is stored so that the same angle is not worked out
    // again next time.
    if (std::fabs(s.appliedSteer - steer) > 0.001f && car->drivetrain && n > 0) {
        applySteering(s, *car->drivetrain, car->wheelDrive.get(), car->bodies());
        s.appliedSteer = steer;
    }
    if (moved || rolled != 0.0f) {
        for (int k = 0; k < n; ++k) {
            CarWheel& wk = car->wheel(k);
            WheelDrive& dk = car->wheelDrive[static_cast<std::size_t>(k)];
            dk.tyre.omega = 0.0f;
            if (WheelSuspension* e = wk.element()) {
                const Vector3 zero{};
                e->setForce(&zero);
                e->tyreForce = zero;
                e->velocity = 0.0f;
                const float sag = dk.springRate > 0.0f ? weight / static_cast<float>(n) / dk.springRate : 0.0f;
                // The same resting length that the placing above assumed; a strut more than 0.01
                // off is set to it, so the car starts in balance.
                const float target = wk.radius + dk.restLength - sag;
                if (std::fabs(e->length - target) > 0.01f) {
                    e->length = target;
                    s.flags |= kCarSteeringPoseDirty;
                }
            }
            // Rolled distance over radius is the angle: 0.6 on a radius of 0.3 turns the wheel by
            // 2. A radius of 0 is skipped, and one full turn at most is taken off to stay near -pi
            // to pi.
            if (rolled != 0.0f && wk.radius > 0.0f) {
                wk.rollAngle += rolled / wk.radius;
                if (wk.rollAngle > kPi) wk.rollAngle -= 2.0f * kPi;
                else if (wk.rollAngle < -kPi) wk.rollAngle += 2.0f * kPi;
                s.flags |= kCarWheelPoseDirty;
            }
        }
        placeWheelBodies(car);
    }
    if (top && top->canMove() && !top->isAsleep()) top->sleep();
    // Both indicators are cleared first, so a value other than -1 or 1 means none.
    s.flags &= ~(kCarIndicatorLeft | kCarIndicatorRight);
    if (indicator == -1.0f) s.flags |= kCarIndicatorLeft;
    else if (indicator == 1.0f) s.flags |= kCarIndicatorRight;
    return s.flags;
}

void CarType::reparent(InstanceData* record, const ResourceRef& newParent) {
    // The base class moves the part; the cameras are objects of their own and have to be put under
    // the new parent one by one.
    Gametype::reparent(record, newParent);
    auto* car = static_cast<CarInstance*>(record);
    if (!car) return;
    const int cameras = car->drivetrain ? car->drivetrain->cameraCount : 0;
    for (int i = 0; i < cameras && i < kCarCameras; ++i)
        if (car->cameras[i].node()) GameRef::setParent(car->cameras[i], newParent);
}

// ---- The end ----

int CarType::destroyInstance(InstanceData* record, int) {
    auto* car = static_cast<CarInstance*>(record);
    if (!car) return 1;
    ResourceNode* node = car->ref.node();
    // Sent first, while the node, its owner and the car's agent can still be asked for their ids.
    if ((carFlags & kCarNotify) && node && !isRuntimeId(node->id)) {
        char text[kMessageSize];
        formatText(text, "car_rem %d %d", parts::asNumber(node->id), static_cast<std::int32_t>(carAgentHandle(car)));
        gameWorld().sendEvent(ownerOf(node), car->ref, kEventText, EventParam::ofText(text), nullptr);
    }
    for (int i = 0; i < car->wheelCount(); ++i) {
        CarWheel& w = car->wheel(i);
        // Struts and wheel bodies hang from the root, so they go before the root body is deleted
        // below.
        releaseElement(w.suspension);
        w.wheelBody.destroy();
        w.hubBody.destroy();
        w.armBody.destroy();
    }
    if (RigidBody* top = car->topBody()) physicsWorld().deleteBody(top);
    car->rootNode.destroy();
    car->chassisNode.release();
    // The count comes from the drivetrain, which may be the car's own copy and ends with the
    // record, so the cameras are destroyed before that.
    const int cameras = car->drivetrain ? car->drivetrain->cameraCount : 0;
    for (int i = 0; i < cameras && i < kCarCameras; ++i) car->cameras[i].destroy();
    // The part's share is released while the record still exists; the record is deleted after it,
    // and the count drops to match createInstance.
    releasePartInstance(car);
    delete car;
    --instanceCount;
    return 1;
}

// The car's commands of its parts and looks: installing the car itself, repairing it, textures,
// and the records its parts announce (lights, wings, roll bars, linked objects, moving slots).
// Commands a car answers exactly as any part does go to the part's handler.
#include "vehicles/car/car_commands.h"

#include "framework/handles/handle_ops.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "physics/shape/physics_shape.h"
#include "physics/body/rigid_body.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/instance/physics_instance.h"
#include "resources/resource_node.h"
#include "resources/resource_types.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/drivetrain/drivetrain.h"
#include "vehicles/parts/part_local.h"
#include "vehicles/types/car_type.h"

#include <cstdlib>
#include <new>

namespace {

// Carries out one text command on a car: carPartCommand reads the first word, picks the branch,
// and the helpers scan the same text again, skipping that word, for their own numbers. Those
// numbers are either object ids, bound through a ResourceRef, or handle numbers, looked up by
// handleOf. The add and remove commands work in pairs: a removal finds its record by values the
// add was given and drops the first match. Repair copies the type's definition back over the car's
// own values, and restoreCarWheel offers the wheel part of that to other callers.
constexpr int kWordSize = 64;

ResourceRef gameObject(std::int32_t id) {
    ResourceRef ref;
    if (id) ref.bindTyped(static_cast<std::uint32_t>(id), U_IGAME);
    return ref;
}

// The number comes from command text, so callers must test the result for null before using it.
template <class T> T* handleOf(std::int32_t number) { return handles().get<T>(static_cast<Handle>(number)); }

float blinkPeriod(const CarInstance* car, std::uint32_t flags) {
    // The mask keeps 15 bits whatever the range of rand, so the fraction stays below 1 and the
    // period lies from 0.2 up to just under 0.6. A light that is both horn and indicator takes
    // this branch.
    if (flags & kLightHorn) return 0.2f + 0.4f * static_cast<float>(std::rand() & 0x7FFF) / 32768.0f;
    // The low four bits of the car's id set the period, from 0.4 to 0.55, so all indicators of one
    // car share it while cars can differ: an id ending in binary 0101 gives 0.45.
    if (flags & (kLightIndicatorLeft | kLightIndicatorRight))
        return 0.4f + 0.01f * static_cast<float>(car->ref.id() & 15u);
    return 0.0f;
}

void addLight(CarInstance* car, std::int32_t nodeId, std::uint32_t flags) {
    ResourceRef object;
    if (nodeId == 0 || !object.bind(static_cast<std::uint32_t>(nodeId))) return;
    const float period = blinkPeriod(car, flags);
    addCarLight(car, object, flags, period, 0.0f, period * 0.5f);
    // A light starts hidden unless it is inverted, which removeLight mirrors when it takes the
    // light away.
    if (!(flags & kLightInverted)) object.setFlags(RIF_INVISIBLE);
}

void removeLight(CarInstance* car, std::int32_t nodeId, std::uint32_t flags) {
    for (ListLink* l = car->fx.lights.first(); l; l = l->next()) {
        auto* light = static_cast<CarLight*>(l);
        if (static_cast<std::int32_t>(light->node.id()) != nodeId) continue;
        // One light can serve several kinds. Only the given bits go, and the record stays until no
        // bit is left.
        light->kind &= ~flags;
        if (light->kind) return;
        // The node is left in its unlit state: an inverted light visible, any other hidden. The
        // command's flags decide this, as kind is already 0 here.
        if (flags & kLightInverted) light->node.clearFlags(RIF_INVISIBLE);
        else light->node.setFlags(RIF_INVISIBLE);
        delete light;
        // Leaving at once also keeps the loop from reading the next link of the deleted record.
        return;
    }
}

RigidBody* bodyOfId(std::int32_t id) {
    ResourceRef ref;
    return id ? physicsBodyOf(ref.bind(static_cast<std::uint32_t>(id))) : nullptr;
}

void addWing(CarInstance* car, std::int32_t wing, std::int32_t body) {
    const WingDef* def = handleOf<WingDef>(wing);
    if (!def) return;
    auto* w = new (std::nothrow) CarWing;
    if (!w) return;
    w->wing = def;
    // A wing whose id yields no body is still added, with its body link empty.
    if (RigidBody* b = bodyOfId(body)) w->body.moveTo(b);
    car->wings.append(w);
}

void removeWing(CarInstance* car, std::int32_t wing, std::int32_t body) {
    const WingDef* def = handleOf<WingDef>(wing);
    const RigidBody* b = bodyOfId(body);
    for (ListLink* l = car->wings.first(); l; l = l->next()) {
        auto* w = static_cast<CarWing*>(l);
        // Both the definition and the body must match, since one definition may act on several
        // bodies. A null body matches a wing whose link is empty.
        if (w->wing != def || w->body.owner<RigidBody>() != b) continue;
        w->body.unlink();
        delete w;
        return;
    }
}

RollBarDef readRollBar(const char* text) {
    // Values that the text leaves out keep these defaults. "add_rollbar 0 1" thus makes a bar of
    // 10000 and 500, and "rem_rollbar 0 1" finds it again.
    RollBarDef bar{-1, -1, 10000.0f, 500.0f};
    scanText(text, "%*s %d %d %f %f", &bar.wheelA, &bar.wheelB, &bar.stiffness, &bar.damping);
    return bar;
}

void addRollBar(Drivetrain* d, const char* text) {
    if (!d || d->rollBarCount >= Drivetrain::kRollBars || d->rollBarCount < 0) return;
    d->rollBars[d->rollBarCount++] = readRollBar(text);
}

void removeRollBar(Drivetrain* d, const char* text) {
    if (!d) return;
    const RollBarDef bar = readRollBar(text);
    for (int i = 0; i < d->rollBarCount && i < Drivetrain::kRollBars; ++i) {
        const RollBarDef& b = d->rollBars[i];
        // Exact comparison of the floats works because both sides were read from text by
        // readRollBar; the removal must give the same numbers as the add.
        if (b.wheelA != bar.wheelA || b.wheelB != bar.wheelB || b.stiffness != bar.stiffness || b.damping != bar.damping)
            continue;
        // The last bar fills the gap, so the order of the bars is not kept.
        d->rollBars[i] = d->rollBars[d->rollBarCount - 1];
        --d->rollBarCount;
        return;
    }
}

// The list of linked objects of wheel w, or the car's for -1; null for a wheel the car lacks.
OwnedList* linkedListOf(CarInstance* car, std::int32_t w) {
    if (w < 0) return &car->linkedObjects;
    return w < car->wheelCount() ? &car->wheel(w).attachments : nullptr;
}

// Run before an object joins a list and again before its record goes, so both end bones are
// dropped at each end of a link's life.
void dropEndBones(const ResourceRef& object) {
    for (const char* bone : {"bone00", "bone01"}) RenderRef::removeBone(object, RenderRef::getBoneId(object, bone));
}

void addLinked(CarInstance* car, const char* text) {
    // Without a wheel number the object goes to the car's own list. The two slot handles have no
    // usable default, so a text without them adds nothing.
    std::int32_t objectId = 0, wheel = -1, a = 0, b = 0;
    scanText(text, "%*s %d %d %d %d", &objectId, &wheel, &a, &b);
    if (a == 0 || b == 0) return;
    SlotState* linkA = handleOf<SlotState>(a);
    SlotState* linkB = handleOf<SlotState>(b);
    RigidBody* bodyA = linkA ? physicsBodyOf(linkA->body.node()) : nullptr;
    RigidBody* bodyB = linkB ? physicsBodyOf(linkB->body.node()) : nullptr;
    OwnedList* list = linkedListOf(car, wheel);
    // Everything is resolved before the record is allocated, so a failed lookup leaves no
    // half-made link.
    if (!bodyA || !bodyB || !list) return;
    auto* o = new (std::nothrow) CarLinkedObject;
    if (!o) return;
    o->renderObject.bind(static_cast<std::uint32_t>(objectId));
    dropEndBones(o->renderObject);
    o->bodyA.moveTo(bodyA);
    o->bodyB.moveTo(bodyB);
    // The slots are kept as handle numbers, not pointers, so that they are looked up again when
    // needed.
    o->slotA = static_cast<Handle>(a);
    o->slotB = static_cast<Handle>(b);
    list->append(o);
}

void removeLinked(CarInstance* car, const char* text) {
    std::int32_t objectId = 0, wheel = -1;
    scanText(text, "%*s %d %d", &objectId, &wheel);
    // The wheel must be the one given at the add, because only that one list is searched. A wheel
    // the car lacks gives a null list and the loop does not run.
    OwnedList* list = linkedListOf(car, wheel);
    for (ListLink* l = list ? list->first() : nullptr; l; l = l->next()) {
        auto* o = static_cast<CarLinkedObject*>(l);
        if (static_cast<std::int32_t>(o->renderObject.id()) != objectId) continue;
        dropEndBones(o->renderObject);
        delete o;
        return;
    }
}

// A moving slot names its state and definition by handles; either one stale, forged or of
// another kind names no moving slot.
void movingSlot(CarInstance* car, std::int32_t slot, std::int32_t def, bool add) {
    SlotState* s = handleOf<SlotState>(slot);
    const PartSlot* d = handleOf<PartSlot>(def);
    if (!s || !d) return;
    if (add) addMovingSlot(car, s, d);
    else removeMovingSlot(car, s, d);
}

// The wheel back at its definition: pose, mount, drive shares and bearing.
void restoreWheel(CarType& type, CarInstance* car, int i) {
    // The index must lie within both the car's wheels and the type's; both callers check this
    // first.
    CarWheel& w = car->wheel(i);
    const CarWheelDef& def = type.wheels[i];
    WheelDrive& d = car->wheelDrive[static_cast<std::size_t>(i)];
    w.state &= ~kWheelOwnPose;
    w.rotation.fromYpr(Ypr{def.angles.x, def.angles.y, def.angles.z});
    w.baseRotation = w.rotation;
    w.mount = w.homeMount;
    // The drive values hold their own copy of the mount and rotation, which must change together
    // with the wheel's.
    d.position = w.mount;
    d.rotation = w.rotation;
    // Comes after the mount and base rotation are restored, so the element is given the new
    // values.
    if (WheelSuspension* e = w.element()) e->setMount(&w.mount, &w.baseRotation);
    d.wobbleAmplitude = 0.0f;
    w.bent = 0.0f;
    d.driveValue = def.driveShare;
    // The worn shares go back to the full shares kept beside them, which wear has not replaced.
    d.brakeWorn = d.brakeShare;
    d.handbrakeWorn = d.handbrakeShare;
    d.bearingFriction = def.bearingFriction;
    d.steerShare = def.steerShare;
}

void repair(CarType& type, CarInstance* car) {
    CarType::repairPart(car);
    if (type.mesh.node()) type.setMesh(car, type.mesh);
    car->drive.flags |= kCarSteeringPoseDirty | kCarWheelPoseDirty;
    for (int i = 0; i < car->wheelCount() && i < type.wheelCount; ++i) restoreWheel(type, car, i);
    const Drivetrain* own = type.drivetrain.get();
    Drivetrain* copy = car->drivetrain;
    // Only a private drivetrain needs this: a car still on the type's already reads the
    // definition's poses. Just cameras and pose targets are copied, so the private copy keeps its
    // other values.
    if (own && copy && copy != own) {
        for (int i = 0; i < copy->cameraCount && i < Drivetrain::kCameras; ++i) copy->cameras[i] = own->cameras[i];
        copy->poseTargets[kPoseSeat] = own->poseTargets[kPoseSeat];
        for (int i = 0; i < 3; ++i) copy->poseTargets[kPoseFirstPedal + i] = own->poseTargets[kPoseFirstPedal + i];
        copy->poseTargets[kPoseShifter] = own->poseTargets[kPoseShifter];
    }
    restoreSteeringWheel(type, car);
    // Comes last because the figure is placed from the camera position and pose targets restored
    // above, and its hands are bound to the steering wheel.
    if (type.driverSeat >= 0) type.buildDriverFigure(car, type.driverSeat);
}

}  // namespace

void restoreCarWheel(CarType& type, CarInstance* car, int wheel) {
    // An index outside the car's wheels or the type's is ignored.
    if (car && wheel >= 0 && wheel < car->wheelCount() && wheel < type.wheelCount) restoreWheel(type, car, wheel);
}

std::optional<int> carPartCommand(CarType& type, CarInstance* car, const char* text) {
    // The scan width of 63 leaves one byte for the terminator. Empty text leaves the word empty,
    // which matches no command.
    char word[kWordSize] = "";
    scanText(text, "%63s", word);
    auto is = [&](const char* name) { return strCompare(word, name, true) == 0; };
    std::int32_t a = 0, b = 0;

    if (is("install")) {
        std::int32_t spare = 0, installer = 0, holderId = 0, slot = 0;
        // The first and third numbers are read only to step over them; the second is the
        // installer, the fourth the holder and the fifth the holder's slot.
        scanText(text, "%*s %d %d %d %d %d", &spare, &installer, &spare, &holderId, &slot);
        // The previous installer is let go first, so an installer number of 0 leaves the car with
        // none.
        car->installer.release();
        if (installer) car->installer.bindTyped(static_cast<std::uint32_t>(installer), U_IGAME);
        ResourceRef holder = gameObject(holderId);
        // A result of 0 means the install did not take place; otherwise it is the car's own slot,
        // which the attachment needs.
        if (const int own = CarType::installPartOnSlot(car, holder, slot, nullptr)) type.attachToSlot(car, own, holder, slot);
    } else if (is("repair")) {
        repair(type, car);
    } else if (is("texture")) {
        std::int32_t id = 0, forward = 0;
        scanText(text, "%*s %d %d", &id, &forward);
        ResourceRef wanted;
        // The texture is set only if the id binds as a texture and the car already has one.
        if (id && wanted.bindTyped(static_cast<std::uint32_t>(id), U_TEXTURE) && car->texture.node()) type.setTexture(car, wanted);
        if (forward != 0)
            for (ListLink* l = car->installedParts.first(); l;) {
                // The next link is taken before the part is told, so the walk goes on even if the
                // part's answer removes this link. The reference is copied for the same reason.
                ListLink* next = l->next();
                const ResourceRef target = static_cast<ObjectRefNode*>(l)->ref;
                if (target.node()) parts::tell(target, nullptr, text);
                l = next;
            }
    } else if (is("updatevariables")) {
        // Only a flag is raised here, so several such commands in a row ask for one update.
        car->drive.flags |= kCarVariablesPending;
    } else if (is("add_light") || is("rem_light")) {
        scanText(text, "%*s %d %d", &a, &b);
        if (is("add_light")) addLight(car, a, static_cast<std::uint32_t>(b));
        else removeLight(car, a, static_cast<std::uint32_t>(b));
    } else if (is("add_wing") || is("rem_wing")) {
        scanText(text, "%*s %d %d", &a, &b);
        if (is("add_wing")) addWing(car, a, b);
        else removeWing(car, a, b);
    } else if (is("add_rollbar")) {
        addRollBar(car->drivetrain, text);
    } else if (is("rem_rollbar")) {
        removeRollBar(car->drivetrain, text);
    } else if (is("add_linked")) {
        addLinked(car, text);
    } else if (is("rem_linked")) {
        removeLinked(car, text);
    } else if (is("add_mslot") || is("rem_mslot")) {
        scanText(text, "%*s %d %d", &a, &b);
        movingSlot(car, a, b, is("add_mslot"));
    } else if (is("remove") || is("cancel") || is("mesh") || is("bigdecal") || is("decal") || is("paint") || is("add_part") ||
               is("rem_part") || is("filter")) {
        // As any part answers them.
        type.PartType::handleEvent(car, car->ref, kEventText, EventParam::ofText(text));
    } else {
        // No value tells the caller that the word is not one of these commands.
        return std::nullopt;
    }
    // A known word counts as answered even when its numbers named nothing and no change was made.
    return 1;
}

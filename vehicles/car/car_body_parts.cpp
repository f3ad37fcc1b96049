// What the drive step does with the car's parts after the numerics of car_step.h: the wings' forces
// (added to the drag value), the hinged parts, the slots that turn with a driver input, and the
// wear of every installed part, each tied to the car value its wear kind names.
//
// A wing is a force element by layout: its number is the element's kind (low 16 bits) and control
// id (high 16), its position, normal, drag area, lift area and efficiency the element's point,
// axis, gain, second gain and exponent. A moving slot's move mode is its control id.
#include "vehicles/car/car_instance.h"

#include "framework/config_settings.h"
#include "framework/objects/game_object.h"
#include "framework/objects/script_calls.h"
#include "framework/world/game_world.h"
#include "physics/body/rigid_body.h"
#include "physics/forces/force_element.h"
#include "physics/shape/physics_shape.h"
#include "resources/resource_node.h"
#include "vehicles/drive/body_forces.h"
#include "vehicles/drive/driver_inputs.h"
#include "vehicles/parts/part_local.h"

#include <cmath>

namespace {

constexpr float kFlapsWake = 0.001f;  // rad of flap motion that wakes a resting car

ForceElement elementOf(const WingDef& w) {
    ForceElement e;
    e.kind = static_cast<std::uint32_t>(w.number);
    e.point = w.position;
    e.axis = w.normal;
    e.gain = w.dragArea;
    e.secondGain = w.liftArea;
    e.exponent = w.efficiency;
    return e;
}

std::int32_t wingControlId(const WingDef& w) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(w.number) >> 16); }

float applyWings(CarInstance* car) {
    float drag = 0.0f;
    for (ListLink* l = car->wings.first(); l; l = l->next()) {
        const auto* w = static_cast<CarWing*>(l);
        RigidBody* body = w->body.owner<RigidBody>();
        if (!w->wing || !body) continue;
        drag += elementOf(*w->wing).apply(body, w->control);
    }
    return drag;
}

// The part that a moving slot carries: the part on the other side, or, when the slot is the one its
// own part hangs by, the part that the holder keeps on the slot's id.
PartOf carriedPart(const CarMovingSlot& m) {
    PartOf installed = partOf(m.slot->part);
    if (!(m.slot->flags & kSlotHangs) || !installed) return installed;
    const SlotState* held = installed.type->findSlotInstance(installed.instance, m.slotDef->slotId);
    return held ? partOf(held->part) : PartOf{};
}

void moveSlots(CarInstance* car) {
    for (ListLink* l = car->movingSlots.first(); l; l = l->next()) {
        auto* m = static_cast<CarMovingSlot*>(l);
        if (!m->slot || !m->slotDef || !m->slot->part.node()) continue;
        const float angle = m->slotDef->moveLimit * m->control;
        // Placing a part again rebuilds the car's compound: only when the turn changed.
        if (angle == m->placedAngle && (m->slot->flags & kSlotOwnPose)) continue;
        const Vector3& axis = m->slotDef->moveDirection;
        Matrix34 turn;
        turn.identity();
        turn.fromAxisAngle(axis.x, axis.y, axis.z, angle);
        m->slot->rotation.setProduct(turn, m->slotDef->rotation);
        m->slot->flags |= kSlotOwnPose;
        m->placedAngle = angle;
        if (PartOf carried = carriedPart(*m)) carried.type->realignInstalled(carried.instance);
    }
}

void wearParts(CarInstance* car, float dt) {
    const float internalDamage = engineSettings().internalDamage;
    for (ListLink* l = car->installedParts.first(); l;) {
        ListLink* next = l->next();
        PartOf p = partOf(static_cast<ObjectRefNode*>(l)->ref);
        l = next;
        if (!p) continue;
        PartWear w{p.instance->wearKind, p.instance->wear, p.instance->wearRate};
        bool invalid = false;
        const bool worn = updatePartWear(w, car->drive, car->wheelDrive.get(), car->wheelCount(), internalDamage, dt, invalid);
        p.instance->wear = w.wear;
        if (!worn) continue;
        if (GameInstancePayload* payload = parts::objectPayloadOf(p.instance->ref); payload && payload->scriptObject)
            callObjectScript(payload, "updateDamage");
    }
}

}  // namespace

void CarType::driveBodyParts(CarInstance* car, float dt, bool partsWear) {
    if (!car) return;
    const bool resting = car->drive.flags & kCarResting;
    if (!resting) car->drive.dragValue += applyWings(car);
    if (car->flapCount > 0 && stepFlaps(car, dt) > kFlapsWake && resting) {
        if (RigidBody* top = car->topBody(); top && top->isAsleep()) top->wake();
    }
    if (!resting) moveSlots(car);
    if (partsWear) wearParts(car, dt);
}

void CarType::bindPartsToCar(CarInstance* car) {
    if (!car) return;
    for (ListLink* l = car->installedParts.first(); l; l = l->next()) {
        const ResourceRef& ref = static_cast<ObjectRefNode*>(l)->ref;
        PartOf p = partOf(ref);
        if (!p) continue;
        const PartWear w{p.instance->wearKind, p.instance->wear, p.instance->wearRate};
        ResourceRef* bound = nullptr;
        switch (bindPartWear(w, car->drive, car->wheelDrive.get(), car->wheelCount())) {
            case kWearClutch: bound = &car->clutchPart; break;
            case kWearGearbox: bound = &car->gearboxPart; break;
            case kWearCooling: bound = &car->coolingPart; break;
            default: break;
        }
        if (bound && bound->node() != ref.node()) bound->set(ref.node());
    }
}

void addMovingSlot(CarInstance* car, SlotState* slot, const PartSlot* slotDef) {
    if (!car || !slot) return;
    auto* m = new CarMovingSlot;
    m->slot = slot;
    m->slotDef = slotDef;
    car->movingSlots.append(m);
}

void removeMovingSlot(CarInstance* car, const SlotState* slot, const PartSlot* slotDef) {
    if (!car) return;
    for (ListLink* l = car->movingSlots.first(); l; l = l->next()) {
        auto* m = static_cast<CarMovingSlot*>(l);
        if (m->slot != slot || m->slotDef != slotDef) continue;
        delete m;
        return;
    }
}

void readBodyPartControls(CarInstance* car) {
    if (!car || !car->seatReference.node()) return;
    for (ListLink* l = car->wings.first(); l; l = l->next()) {
        auto* w = static_cast<CarWing*>(l);
        if (w->wing && w->body.owner() && wingControlId(*w->wing))
            w->control = driverAxis(car->seatReference, wingControlId(*w->wing));
    }
    for (ListLink* l = car->movingSlots.first(); l; l = l->next()) {
        auto* m = static_cast<CarMovingSlot*>(l);
        if (m->slotDef && m->slotDef->moveMode) m->control = driverAxis(car->seatReference, m->slotDef->moveMode);
    }
}

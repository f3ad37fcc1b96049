// Hinged parts on a car: a part that joins on a slot with a hinge gets a flap state, which the car
// keeps in its own array and its slot points at; the state goes when the part does. The drive step
// swings the free ones; a blow or the driver's lift frees them.
#include "vehicles/car/car_instance.h"

#include "physics/body/rigid_body.h"
#include "physics/physics_world.h"
#include "resources/resource_node.h"
#include "vehicles/parts/part_local.h"

namespace {

// The car's slot state that the part hangs on, with its definition.
SlotState* carSlotOf(const CarType* type, CarInstance* car, PartInstance* part, const PartSlot** def) {
    for (int i = 0; i < part->slotCount(); ++i) {
        const SlotState& s = part->slot(i);
        if (!(s.flags & kSlotHangs) || s.part.node() != car->ref.node()) continue;
        SlotState* mine = type->findSlotInstance(car, s.otherSlot);
        *def = type->findSlotDef(s.otherSlot);
        if (mine && *def) return mine;
    }
    return nullptr;
}

void clearFlap(FlapState& f) {
    f.carBody.unlink();
    f.partBody.unlink();
    f = FlapState{};  // the links are not copied: both stay empty
}

// to takes from's values and bodies; from is left empty.
void moveFlap(FlapState& to, FlapState& from) {
    to = from;
    to.carBody.moveTo(from.carBody.owner());
    to.partBody.moveTo(from.partBody.owner());
    clearFlap(from);
}

}  // namespace

FlapState* CarType::addFlap(CarInstance* car, PartInstance* part) {
    if (!car || !part || car->flapCount >= kCarFlaps) return nullptr;
    const PartSlot* def = nullptr;
    SlotState* slot = carSlotOf(this, car, part, &def);
    if (!slot || !def->flap) return nullptr;
    FlapState& f = car->flaps[car->flapCount++];
    clearFlap(f);
    const FlapDef& hinge = *def->flap;
    f.definition = &hinge;
    f.hinge = hinge.hingePoint;
    f.radius = 1.0f;
    f.friction = hinge.params[2];
    f.driveStrength = hinge.params[4];
    f.target = hinge.params[5];
    // The hinge is in the frame of the body the slot sits on.
    f.carBody.moveTo(parts::bodyOf(slot->body));
    f.partBody.moveTo(parts::bodyOf(part->physics));
    slot->flap = &f;
    captureFlapBodies(f);
    return &f;
}

void CarType::removeFlap(CarInstance* car, const ResourceRef& part) {
    if (!car) return;
    for (int i = 0; i < car->flapCount; ++i) {
        FlapState& f = car->flaps[i];
        RigidBody* body = f.partBody.owner<RigidBody>();
        if (body && (!part.node() || body->owner.node() != part.node())) continue;
        if (body) body->flags &= ~kBodyReportOnly;
        FlapState& last = car->flaps[car->flapCount - 1];
        for (int k = 0; k < car->slotCount(); ++k) {
            SlotState& s = car->slot(k);
            if (s.flap == &f) s.flap = nullptr;
            else if (s.flap == &last) s.flap = &f;
        }
        if (&last != &f) moveFlap(f, last);
        else clearFlap(f);
        --car->flapCount;
        return;
    }
}

float CarType::stepFlaps(CarInstance* car, float dt) {
    return car ? ::stepFlaps(car->flaps, car->flapCount, physicsWorld().gravity, dt) : 0.0f;
}

void CarType::unlockFlaps(CarInstance* car) {
    for (int i = 0; car && i < car->flapCount; ++i) unlockFlap(car->flaps[i]);
}

// What a car does when a part announces itself or goes, besides listing it: the engine part (the
// one on the engine slot, or any part of a car without one) runs the engine, a wheel part with a
// mount slot moves its wheel's mount by that slot, a part on a hinged slot gets its flap (shut),
// and the part's wear is tied to the car value its kind names.
#include "vehicles/car/car_instance.h"

#include "physics/body/rigid_body.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/geometry/vec.h"
#include "physics/shape/physics_shape.h"
#include "vehicles/car/car_commands.h"
#include "vehicles/types/car_type.h"

namespace {

constexpr int kEngineSlot = 401;
constexpr std::int32_t kSlotMovesMount = 0x100000;

// The slot state of the part's type that moves a wheel's mount, or null.
SlotState* mountSlotOf(const PartOf& part) {
    int i = 0;
    for (const ListLink* l = part.type->slots.first(); l && i < part.instance->slotCount(); l = l->next(), ++i)
        if (static_cast<const PartSlot*>(l)->slotType & kSlotMovesMount) return &part.instance->slot(i);
    return nullptr;
}

bool ownsSlot(const PartInstance* part, const SlotState* slot) {
    for (int i = 0; i < part->slotCount(); ++i)
        if (&part->slotStates[static_cast<std::size_t>(i)] == slot) return true;
    return false;
}

void remount(CarWheel& w) {
    if (WheelSuspension* e = w.element()) e->setMount(&w.mount, &w.baseRotation);
}

}  // namespace

void CarType::addPart(PartInstance* instance, const ResourceRef& part) {
    PartType::addPart(instance, part);
    auto* car = static_cast<CarInstance*>(instance);  // a car type's records are cars
    if (!car || !part.node()) return;
    PartOf p = partOf(part);
    if (p) {
        if (FlapState* flap = addFlap(car, p.instance)) lockFlap(*flap);
        bindPartsToCar(car);
    }
    const SlotState* engine = findSlotInstance(car, kEngineSlot);
    if (!engine) {
        car->drive.flags |= kCarEngineRunning;
        bindCarDyno(car, car->ref);
    }
    if (engine && engine->part.node() == part.node()) {
        car->dynoScript.set(part.node());
        car->drive.flags |= kCarEngineRunning;
        bindCarDyno(car, part);
    }

    const int w = p ? wheelOfSlotCode(p.instance->slotCode) : -1;
    if (w < 0 || w >= car->wheelCount() || car->wheel(w).mountSlot) return;
    SlotState* slot = mountSlotOf(p);
    if (!slot) return;
    CarWheel& wheel = car->wheel(w);
    wheel.mountSlot = slot;
    wheel.state |= kWheelOwnPose;
    wheel.mount = vec::add(wheel.mount, slot->position);
    wheel.baseRotation = wheel.rotation;
    car->wheelDrive[static_cast<std::size_t>(w)].position = wheel.mount;
    remount(wheel);
}

void CarType::removePart(PartInstance* instance, const ResourceRef& part) {
    auto* car = static_cast<CarInstance*>(instance);  // a car type's records are cars
    if (car && part.node()) {
        removeFlap(car, part);
        // The engine slot may have let go of the part already: the car remembers its engine.
        if (car->dynoScript.node() == part.node()) {
            car->dynoScript.release();
            car->drive.flags &= ~kCarEngineRunning;
            bindCarDyno(car, ResourceRef());
        }
        PartOf p = partOf(part);
        for (int i = 0; p && i < car->wheelCount(); ++i) {
            CarWheel& wheel = car->wheel(i);
            if (!wheel.mountSlot || !ownsSlot(p.instance, wheel.mountSlot)) continue;
            wheel.mount = vec::sub(wheel.mount, wheel.mountSlot->position);
            wheel.mountSlot = nullptr;
            wheel.state &= ~kWheelOwnPose;
            wheel.rotation.fromYpr(Ypr{wheels[i].angles.x, wheels[i].angles.y, wheels[i].angles.z});
            wheel.baseRotation = wheel.rotation;
            car->wheelDrive[static_cast<std::size_t>(i)].position = wheel.mount;
            remount(wheel);
        }
    }
    PartType::removePart(instance, part);
}

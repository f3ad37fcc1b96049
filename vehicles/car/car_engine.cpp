/*
 * Ties a car's own drivetrain to the engine model its script object names, and drops modulators
 * along with their part. The model is passed on as a handle, checked when it is bound. A
 * drivetrain shared through the car type is not bound.
 */
#include "vehicles/car/car_engine.h"

#include "framework/objects/game_object.h"
#include "physics/shape/physics_shape.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/drivetrain/drivetrain.h"
#include "vehicles/engine/dyno_engine.h"
#include "vehicles/parts/part_local.h"
#include "vm/objects/field_api.h"

Handle scriptDynoEngine(const ResourceRef& object) {
    const GameInstancePayload* payload = parts::objectPayloadOf(object);
    Instance* script = payload ? payload->scriptObject : nullptr;
    // The field readers end the script on a field of another type: ask first.
    if (!script || vm_check_field(script, "dynodata", "LDynoData;") != 1) return 0;
    Instance* dyno = vm_get_instance_field(script, "dynodata", "LDynoData;");
    if (!dyno || vm_check_field(dyno, "ptr", "I") != 1) return 0;
    const auto h = static_cast<Handle>(vm_get_int_field(dyno, "ptr"));
    // A handle whose engine no longer exists is reported as 0, like a missing field.
    return DynoEngine::fromHandle(h) ? h : 0;
}

void bindDynoEngine(CarInstance* car, const ResourceRef& object) {
    // The type's drivetrain is every car's: only a car's own copy names an engine.
    if (!car || !car->ownDrivetrain || car->drivetrain != car->ownDrivetrain.get()) return;
    // When no engine is found, the one bound before stays.
    if (const Handle h = scriptDynoEngine(object)) car->drivetrain->dyno = h;
}

void releaseDynoEngine(CarInstance* car) {
    if (car && car->ownDrivetrain) car->drivetrain->dyno = 0;
}

void dropTorqueModulators(CarInstance* car, const ResourceRef& part) {
    if (!car || !part.node()) return;
    CarModulators& m = car->torqueModulators;
    const auto id = static_cast<std::int32_t>(part.id());
    // Runs backwards so that an erase shifts only entries already visited.
    for (std::size_t i = m.list.size(); i-- > 0;) {
        if (m.list[i].id != id) continue;
        m.list.erase(m.list.begin() + static_cast<std::ptrdiff_t>(i));
        // Both lists share one index, so they must shrink together.
        m.handles.erase(m.handles.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

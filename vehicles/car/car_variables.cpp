// A car's variables update (Chassis.forceUpdate; "updatevariables" at the next animate): the car's
// script pushes its engine, gearbox, sound, nitro and drag values into the car's own drivetrain,
// the wear of its installed parts comes into the car, and the AI assist is applied afresh.
//
// A car script class need not declare every value nor the method "updatevariables": a field it
// lacks keeps the drivetrain's value (the game goes on rather than ending over a script's missing
// number).
#include "vehicles/car/car_commands.h"

#include "framework/objects/game_object.h"
#include "framework/objects/script_calls.h"
#include "physics/shape/physics_shape.h"
#include "resources/resource_types.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/drivetrain/drivetrain.h"
#include "vehicles/engine/dyno_engine.h"
#include "vehicles/parts/part_local.h"
#include "vehicles/types/car_type.h"
#include "vm/classes/class.h"
#include "vm/objects/field_api.h"
#include "vm/objects/instance.h"

#include <algorithm>

namespace {

constexpr float kHeatPerEngineKilogram = 8000.0f;  // J per degree
constexpr int kFirstWheelSlot = 101;

// The number fields of the car's script object, float or int.
struct ScriptValues {
    Instance* self;

    bool read(const char* name, float& out) const {
        switch (vm_check_field(self, name, "F")) {
        case 1:
            out = vm_get_float_field(self, name);
            return true;
        case 2:
            if (vm_check_field(self, name, "I") != 1) return false;
            out = static_cast<float>(vm_get_int_field(self, name));
            return true;
        default:
            return false;
        }
    }
    bool read(const char* name, std::int32_t& out) const {
        if (vm_check_field(self, name, "I") != 1) return false;
        out = vm_get_int_field(self, name);
        return true;
    }
    // A sound resource id field bound as a sound (0 unbinds).
    void sound(const char* name, ResourceRef& ref) const {
        std::int32_t id = 0;
        if (!read(name, id)) return;
        ref.release();
        if (id) ref.bindTyped(static_cast<std::uint32_t>(id), U_SOUND);
    }
};

void engineValues(const ScriptValues& v, Drivetrain& d, CarDriveState& s) {
    v.read("engine_inertia", d.engineInertia);
    d.torqueScale1 = d.torqueScale2 = 1.0f;
    v.read("starter_torque", d.starterTorque);
    v.read("engine_friction_fwd", d.frictionForward);
    v.read("engine_friction_rev", d.frictionReverse);
    if (float idle = 0.0f; v.read("engine_rpm_idle", idle)) d.idleSpeed = idle * Drivetrain::kRpmToRadPerSecond;
    // The engine's heat capacity follows its mass; the cooling keeps its rate of heat loss.
    if (float mass = 0.0f; v.read("engine_mass", mass) && mass > 0.0f) {
        const float capacity = mass * kHeatPerEngineKilogram;
        s.coolingCoefficient = s.heatCapacity * s.coolingCoefficient / capacity;
        s.heatCapacity = capacity;
    }
    const float k = wearFactor(s.engineWear.wear);
    s.torqueScale1 = d.torqueScale1 * k;
    s.torqueScale2 = d.torqueScale2 * k;
}

void gearboxAndTheRest(const ScriptValues& v, CarType& type, CarInstance* car, Drivetrain& d) {
    if (vm_check_field(v.self, "ratio", "[F") == 1)
        if (Instance* ratios = vm_get_array_field(v.self, "ratio", "[F"))
            for (int i = 0; i < std::min(ratios->arrayLength(), Drivetrain::kRatios); ++i)
                d.ratios[i] = vm_get_float_array_element(ratios, i);
    v.read("gears", d.gearCount);
    v.read("rearend_ratio", d.finalDriveRatio);
    v.read("maxRPM", d.maxRpm);
    v.read("RPM_limit", d.rpmLimit);
    v.read("ClutchF", d.clutchStrength);
    v.sound("SFX_trans_fwd", d.transmissionForwardSound);
    v.sound("SFX_trans_rev", d.transmissionReverseSound);
    v.sound("SFX_ignition", d.ignitionSound);
    v.read("rpm_trans_fwd", d.transmissionForwardRpm);
    v.read("rpm_trans_rev", d.transmissionReverseRpm);
    v.read("sfx_starter_rpm", d.starterRpm);
    CarDriveState& s = car->drive;
    s.hornState = 0;
    v.read("tank_nitro", d.nitroTank);
    v.read("consumption_nitro", d.nitroConsumption);
    s.nitroLeft = std::min(s.nitroLeft, d.nitroTank);
    for (int i = 0; i < car->wheelCount(); ++i) {
        const SlotState* slot = type.findSlotInstance(car, kFirstWheelSlot + i);
        car->wheel(i).part.set(slot && (slot->flags & kSlotHolds) ? slot->part.node() : nullptr);
    }
    if (vm_check_field(v.self, "drag_center", "LVector3;") == 1)
        if (Instance* c = vm_get_instance_field(v.self, "drag_center", "LVector3;"))
            d.dragCentre = Vector3{vm_get_float_field(c, "x"), vm_get_float_field(c, "y"), vm_get_float_field(c, "z")};
    v.read("C_drag", d.dragCoefficient);
}

}  // namespace

void updateCarVariables(CarType& type, CarInstance* car) {
    if (!car) return;
    car->drive.flags &= ~kCarVariablesPending;
    if (!car->ownDrivetrain && type.drivetrain) {
        car->ownDrivetrain.reset(type.drivetrain->clone());
        if (car->ownDrivetrain) car->drivetrain = car->ownDrivetrain.get();
    }
    GameInstancePayload* payload = parts::objectPayloadOf(car->ref);
    if (!payload) return;
    Instance* script = payload->scriptObject;
    std::int32_t suspended = 0;
    if (script && vm_check_field(script, "suspend_update", "I") == 1) suspended = vm_get_int_field(script, "suspend_update");
    Drivetrain* d = car->drivetrain;
    if (script && !suspended && d) {
        for (int i = 0; i < car->wheelCount(); ++i) {
            WheelDrive& w = car->wheelDrive[static_cast<std::size_t>(i)];
            w.tyreWear = w.brakeWear = w.suspensionWear = WearRecord{0.0f, 0.0f};
            w.record = type.defaultTyre;
        }
        if (script->cls && script->cls->findMethod("updatevariables", "()")) callObjectScript(payload, "updatevariables");
        car->gearboxPart.release();
        type.bindPartsToCar(car);
        const ScriptValues values{script};
        engineValues(values, *d, car->drive);
        applyDynoCurves(*d, d->dynoEngine());
        gearboxAndTheRest(values, type, car, *d);
    }
    applyAiAssist(car);
}

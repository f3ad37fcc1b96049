/*
 * Lets scripts read and tune a car through native methods of the Chassis and Vehicle classes:
 * torque, mass, box, sounds, cooling, mileage, torque modulators and wheel damage. Each handler
 * calls parse, which reads the script's arguments and finds the car behind the script object, then
 * works directly on the car's drive state, drivetrain or wheels. When the car, or the type a
 * handler needs, is not found, getters return a neutral value and setters do nothing.
 * registerVehicleNatives enters the handlers in the virtual machine, together with the wheel
 * natives.
 */
#include "vehicles/car/chassis_natives.h"

#include "framework/handles/handle_ops.h"
#include "framework/script_api/script_api.h"
#include "framework/world/game_world.h"
#include "physics/body/rigid_body.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/geometry/vec.h"
#include "physics/physics_world.h"
#include "physics/shape/collision_geometry.h"
#include "physics/shape/physics_shape.h"
#include "runtime/core/format.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"
#include "vehicles/car/car_commands.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/car/car_queries.h"
#include "vehicles/car/wheel_natives.h"
#include "vehicles/drivetrain/drivetrain.h"
#include "vehicles/types/car_type.h"
#include "vm/classes/signature.h"
#include "vm/jvm.h"
#include "vm/native.h"

#include <cmath>

namespace {

constexpr const char* kChassisClass = "LChassis;";
constexpr const char* kVehicleClass = "LVehicle;";
constexpr int kDamageText = 256;
constexpr float kBoxInset = 0.1f;
constexpr float kBentBearing = 200.0f;
const float kCoolingDefaults[3] = {10.0f, 50.0f, 0.0f};

// What parse found behind a script object; the pointers are borrowed for the length of one call. A
// car can be present while type is null, so handlers that touch type must test typed() and not
// just the bool.
struct Car {
    CarType* type = nullptr;
    CarInstance* car = nullptr;
    explicit operator bool() const { return car != nullptr; }
    // A "type" native needs the car type too.
    bool typed() const { return car && type; }
    Drivetrain* drivetrain() const { return car ? car->drivetrain : nullptr; }
};

// Reads the object itself and then the arguments into outs, in the order of the native's
// descriptor. This comes before the car is looked up, so the arguments are filled even when an
// empty Car is returned; setBuck relies on that for its handle.
template <class... Out> Car parse(CallInfo* call, Out... outs) {
    Instance* self = nullptr;
    call->parseParameters(&self, outs...);
    const ResourceRef* ref = peerOf(self);
    if (!ref) return Car{};
    CarInstance* car = carOf(*ref);
    if (!car) return Car{};
    // The cast gives null when the part's type is not a CarType, which leaves typed() false while
    // the car stays usable.
    return Car{dynamic_cast<CarType*>(partOf(*ref).type), car};
}

// The index comes from a script and is used on both the type's wheel definitions and the car's
// wheels, so it must be inside both counts. typed() comes first because the other tests read
// through both pointers.
bool hasWheel(const Car& c, std::int32_t i) { return c.typed() && i >= 0 && i < c.type->wheelCount && i < c.car->wheelCount(); }

// The type's centre of mass in the chassis frame.
Vector3 centreInChassis(const Car& c) { return c.type->centreOfMass; }

const CollisionGeometry* chassisGeometry(const CarInstance* car) {
    const RigidBody* chassis = car->chassisBody();
    return chassis ? chassis->geometry() : nullptr;
}

NativeResult vectorResult(CallInfo* call, const Vector3& v) { return NativeResult(newVector3(call, v)); }

NativeResult getTorque(CallInfo* call) {
    float rpm = 0.0f, throttle = 0.0f;
    Car c = parse(call, &rpm, &throttle);
    const Drivetrain* d = c.typed() ? c.drivetrain() : nullptr;
    if (!d) return NativeResult(0.0f);
    // Two torque curves, each with its own worn scale, are mixed by the throttle. With 100 from
    // the first and 300 from the second, throttle 0.25 gives 0.75 * 100 + 0.25 * 300 = 150. The
    // throttle is not clamped here.
    const float first = d->torqueAt(rpm) * c.car->drive.torqueScale1;
    const float second = d->torque2At(rpm) * c.car->drive.torqueScale2;
    return NativeResult((1.0f - throttle) * first + throttle * second);
}

NativeResult setTorque(CallInfo* call) {
    float x = 0.0f;
    Car c = parse(call, &x);
    Drivetrain* d = c.typed() ? c.drivetrain() : nullptr;
    if (!d) return NativeResult();
    d->torqueScale1 = d->torqueScale2 = x;
    // The drivetrain holds the unworn scale and the drive state the scale after engine wear, which
    // is the one getTorque reads. Both must be written together or the new value would not show.
    // updateCarVariables sets the unworn scales back to 1 when it refreshes the engine values.
    const float k = wearFactor(c.car->drive.engineWear.wear);
    c.car->drive.torqueScale1 = d->torqueScale1 * k;
    c.car->drive.torqueScale2 = d->torqueScale2 * k;
    return NativeResult();
}

NativeResult getMass(CallInfo* call) {
    Car c = parse(call);
    const RigidBody* chassis = c.typed() ? c.car->chassisBody() : nullptr;
    const PhysicsShape* s = chassis ? chassis->getShape() : nullptr;
    // Shapes store the inverse of the mass, so 0.0008 gives 1250. An inverse of zero has no finite
    // mass to report and gives 0, as does a missing chassis or shape.
    return NativeResult(s && s->inverseMass > 0.0f ? 1.0f / s->inverseMass : 0.0f);
}

NativeResult getCM(CallInfo* call) {
    Car c = parse(call);
    RigidBody* chassis = c.typed() ? c.car->chassisBody() : nullptr;
    if (!chassis) return vectorResult(call, Vector3{0.0f, 0.0f, 0.0f});
    const Vector3 minusC = vec::neg(c.type->centreOfMass);
    Vector3 world, origin;
    chassis->localToWorld(&minusC, world);
    chassis->localToWorld(nullptr, origin);
    Vector3 local;
    // Subtracting the two world points removes the chassis position, and the inverse rotation
    // removes its turn, leaving the offset in the chassis frame. The point was negated before the
    // transform, so the result is negated back below.
    local.rotateInverse(chassis->currentState().rotation, vec::sub(world, origin));
    Vector3 cm = vec::neg(local);
    // Makes the answer relative to the geometry's own centre of mass.
    if (const CollisionGeometry* g = chassisGeometry(c.car)) cm = vec::sub(cm, g->centreOfMass);
    return vectorResult(call, cm);
}

NativeResult boxCorner(CallInfo* call, bool upper) {
    Car c = parse(call);
    if (!c.typed()) return vectorResult(call, Vector3{0.0f, 0.0f, 0.0f});
    Vector3 lo, hi;
    carExtent(c.car, lo, hi);
    const Vector3 centre = centreInChassis(c);
    // Each corner moves inwards by 0.1 on each axis: an upper x of 0.9 becomes 0.8 and a lower x
    // of -0.9 becomes -0.8, before the centre is added.
    const float inset = upper ? -kBoxInset : kBoxInset;
    const Vector3& e = upper ? hi : lo;
    return vectorResult(call, Vector3{centre.x + e.x + inset, centre.y + e.y + inset, centre.z + e.z + inset});
}

NativeResult getMin(CallInfo* call) { return boxCorner(call, false); }
NativeResult getMax(CallInfo* call) { return boxCorner(call, true); }

NativeResult getHorn(CallInfo* call) {
    Car c = parse(call);
    const Drivetrain* d = c.drivetrain();
    if (!d) return NativeResult(0);
    const int state = c.car->drive.hornState;
    // hornState is used as an index into the horn sounds, so it is checked against the range
    // first. The answer is 1 only when that slot has a sound bound.
    return NativeResult(state >= 0 && state < Drivetrain::kHorns && d->hornSounds[state].node() ? 1 : 0);
}

// A sound argument: given (not null) binds target to its node, or releases it when it has none.
void bindSound(ResourceRef& target, std::int32_t sound) {
    // A null argument leaves the bound sound alone, so setHornSFX can change the volume by itself.
    if (!sound) return;
    const ResourceRef* s = refOfPeer(sound);
    target.set(s ? s->node() : nullptr);
}

NativeResult setHornSFX(CallInfo* call) {
    std::int32_t sound = 0, index = 0;
    float volume = 0.0f;
    Car c = parse(call, &sound, &volume, &index);
    Drivetrain* d = c.drivetrain();
    // The index comes from the script and selects an entry in both the sound and the volume array.
    if (!d || index < 0 || index >= Drivetrain::kHorns) return NativeResult();
    bindSound(d->hornSounds[index], sound);
    d->hornVolumes[index] = volume;
    return NativeResult();
}

NativeResult setNitroSFX(CallInfo* call) {
    std::int32_t sound = 0;
    float volume = 0.0f;
    Car c = parse(call, &sound, &volume);
    if (Drivetrain* d = c.drivetrain()) bindSound(d->nitroSound, sound);
    return NativeResult();
}

NativeResult setCooling(CallInfo* call) {
    float v[3] = {0.0f, 0.0f, 0.0f};
    Car c = parse(call, &v[0], &v[1], &v[2]);
    Drivetrain* d = c.typed() ? c.drivetrain() : nullptr;
    if (!d) return NativeResult();
    // A negative argument selects the default for its place, while zero is a real value: (-1, 60,
    // -1) stores 10, 60 and 0.
    for (int i = 0; i < 3; ++i) d->cooling[i] = v[i] >= 0.0f ? v[i] : kCoolingDefaults[i];
    return NativeResult();
}

NativeResult forceUpdate(CallInfo* call) {
    Car c = parse(call);
    // Runs the variables update at once, within the script's call, and that update may itself call
    // the script's updatevariables method.
    if (c.typed()) updateCarVariables(*c.type, c.car);
    return NativeResult();
}

NativeResult getMileage(CallInfo* call) {
    Car c = parse(call);
    return NativeResult(c ? c.car->drive.mileage : 0.0f);
}

NativeResult setMileage(CallInfo* call) {
    float m = 0.0f;
    Car c = parse(call, &m);
    if (c) c.car->drive.mileage = m;
    return NativeResult();
}

// Walks the car's list of installed parts and compares resource ids. Entries whose reference has
// no node are passed over.
bool isInstalled(const CarInstance* car, std::int32_t partId) {
    for (const ListLink* l = car->installedParts.first(); l; l = l->next()) {
        const ResourceRef& part = static_cast<const ObjectRefNode*>(l)->ref;
        if (part.node() && static_cast<std::int32_t>(part.id()) == partId) return true;
    }
    return false;
}

// Adds, changes or removes a torque modulator that belongs to a part. A handle above 0 addresses
// an existing one, otherwise a new one is added. The script should keep the returned number as its
// handle; 0 after a removal means it holds none.
NativeResult setBuck(CallInfo* call) {
    std::int32_t part = 0, handle = 0;
    float a = 0.0f, b = 0.0f, cPerRpm = 0.0f, d = 0.0f;
    Car c = parse(call, &part, &handle, &a, &b, &cPerRpm, &d);
    if (!c) return NativeResult(handle > 0 ? handle : 0);
    CarModulators& m = c.car->torqueModulators;
    if (handle > 0) {
        for (std::size_t i = 0; i < m.list.size(); ++i) {
            // Both the handle and the part must match, so one part cannot change another's
            // modulator. With no match the handle is returned unchanged.
            if (m.handles[i] != handle || m.list[i].id != part) continue;
            // Positive values for a and b change the entry in place and leave its on state and
            // nextToggle alone, so its rhythm is not restarted. Otherwise the entry is removed.
            if (a > 0.0f && b > 0.0f) {
                TorqueModulator& t = m.list[i];
                t.baseInterval = a;
                t.duty = b;
                t.intervalPerRpm = cPerRpm;
                t.throttleFactor = d;
                return NativeResult(handle);
            }
            // list and handles run in parallel, with the same index for the same modulator, so
            // both must lose the same entry. Returning straight after also keeps the loop from
            // using shifted indices.
            m.list.erase(m.list.begin() + static_cast<std::ptrdiff_t>(i));
            m.handles.erase(m.handles.begin() + static_cast<std::ptrdiff_t>(i));
            return NativeResult(0);
        }
        return NativeResult(handle);
    }
    // A modulator is only added for a part that is on the car; otherwise the script gets back the
    // handle it passed.
    if (!isInstalled(c.car, part)) return NativeResult(handle);
    TorqueModulator t;
    t.id = part;
    t.baseInterval = a;
    t.duty = b;
    t.intervalPerRpm = cPerRpm;
    t.throttleFactor = d;
    t.on = 1;
    // Toggling is timed from the present physics time, not from zero.
    t.nextToggle = physicsWorld().time;
    // Handles count up from 1 and are never given twice on one car.
    m.list.push_back(t);
    m.handles.push_back(++m.lastHandle);
    return NativeResult(m.lastHandle);
}

// Makes one setter for each drivetrain field named in the template argument, so the table below
// can list them as plain handlers. The value is stored as given, without a range check.
template <float Drivetrain::*field> NativeResult setDrivetrainFloat(CallInfo* call) {
    float x = 0.0f;
    Car c = parse(call, &x);
    if (Drivetrain* d = c.typed() ? c.drivetrain() : nullptr) d->*field = x;
    return NativeResult();
}

NativeResult setSteerWheel(CallInfo* call) {
    float radius = 0.0f, second = 0.0f;
    Car c = parse(call, &radius, &second);
    if (Drivetrain* d = c.typed() ? c.drivetrain() : nullptr) {
        d->steeringWheelRadius = radius;
        d->steeringWheelSecond = second;
    }
    return NativeResult();
}

NativeResult hasCrime(CallInfo* call) {
    Car c = parse(call);
    // -1 tells the script that no car or type was found.
    return NativeResult(c.typed() ? c.car->drive.obstacleValue : -1.0f);
}

NativeResult getWheels(CallInfo* call) {
    Car c = parse(call);
    return NativeResult(c.typed() ? c.type->wheelCount : 0);
}

NativeResult getWheelPos(CallInfo* call) {
    std::int32_t i = 0;
    Car c = parse(call, &i);
    if (!hasWheel(c, i)) return vectorResult(call, Vector3{0.0f, 0.0f, 0.0f});
    // The definition's place, moved as the mount has moved since.
    const CarWheel& w = c.car->wheel(i);
    return vectorResult(call, vec::add(c.type->wheels[i].position, vec::sub(w.mount, w.homeMount)));
}

// Writes the wheel's pose and damage as ten comma-separated numbers in the order setWheelDamage
// reads: mount, three angles, wobble, two fixed ones, bent. A wheel without a pose of its own
// gives an empty string, which setWheelDamage takes as a request to restore the wheel, so the text
// can be saved and played back. An unknown wheel gives null.
NativeResult getWheelDamage(CallInfo* call) {
    std::int32_t i = 0;
    Car c = parse(call, &i);
    if (!hasWheel(c, i)) return NativeResult(static_cast<Instance*>(nullptr));
    const CarWheel& w = c.car->wheel(i);
    char text[kDamageText] = "";
    if (w.state & kWheelOwnPose) {
        Ypr a;
        a.fromMatrix(w.rotation);
        const WheelDrive& d = c.car->wheelDrive[static_cast<std::size_t>(i)];
        auto f = [](float v) { return static_cast<double>(v); };
        formatText(text, "%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f", f(w.mount.x), f(w.mount.y), f(w.mount.z), f(a.y),
                   f(a.p), f(a.r), f(d.wobbleAmplitude), 1.0, 1.0, f(w.bent));
    }
    return NativeResult(call->jvm->newString(text));
}

NativeResult setWheelDamage(CallInfo* call) {
    std::int32_t i = 0, textHandle = 0;
    Car c = parse(call, &i, &textHandle);
    if (!hasWheel(c, i)) return NativeResult();
    const char* text = scriptText(textHandle);
    // Null, empty or one-character text carries no pose, so the wheel is restored by
    // restoreCarWheel.
    if (!text || strLength(text) < 2) {
        restoreCarWheel(*c.type, c.car, i);
        return NativeResult();
    }
    Vector3 p{0.0f, 0.0f, 0.0f};
    Ypr a{0.0f, 0.0f, 0.0f};
    float wobble = 0.0f, unused1 = 1.0f, unused2 = 1.0f, bent = 0.0f;
    scanText(text, "%f,%f,%f,%f,%f,%f,%f,%f,%f,%f", &p.x, &p.y, &p.z, &a.y, &a.p, &a.r, &wobble, &unused1, &unused2, &bent);
    CarWheel& w = c.car->wheel(i);
    WheelDrive& d = c.car->wheelDrive[static_cast<std::size_t>(i)];
    // Marks the pose as the wheel's own; getWheelDamage writes numbers only for wheels with this
    // flag.
    w.state |= kWheelOwnPose;
    w.rotation.fromYpr(a);
    w.baseRotation = w.rotation;
    w.mount = p;
    // The pose is held in the wheel, in its drive record and in the suspension element. All three
    // are set here so that they agree; a wheel without an element skips the last.
    d.position = w.mount;
    d.rotation = w.rotation;
    if (WheelSuspension* e = w.element()) e->setMount(&w.mount, &w.baseRotation);
    d.wobbleAmplitude = wobble;
    w.bent = bent;
    // Bending adds to the friction of the wheel's definition: bent 0.05 adds 0.05 * 200 = 10. It
    // is worked out from the definition each time, so repeated calls do not pile up.
    d.bearingFriction = bent * kBentBearing + c.type->wheels[i].bearingFriction;
    return NativeResult();
}

}  // namespace

void registerChassisNatives(JVM& vm) {
    struct Entry {
        const char* cls;
        const char* name;
        const char* descriptor;
        NativeHandler handler;
    };
    static const Entry kNatives[] = {
        {kChassisClass, "getTorque", "(FF)F", getTorque},
        {kChassisClass, "setTorque", "(F)V", setTorque},
        {kChassisClass, "getMass", "()F", getMass},
        {kChassisClass, "getCM", "()LVector3;", getCM},
        {kChassisClass, "getMin", "()LVector3;", getMin},
        {kChassisClass, "getMax", "()LVector3;", getMax},
        {kVehicleClass, "getHorn", "()I", getHorn},
        {kChassisClass, "setHornSFX", "(LResourceRef;FI)V", setHornSFX},
        {kChassisClass, "setNitroSFX", "(LResourceRef;F)V", setNitroSFX},
        {kChassisClass, "setCooling", "(FFF)V", setCooling},
        {kChassisClass, "forceUpdate", "()V", forceUpdate},
        {kChassisClass, "getMileage", "()F", getMileage},
        {kChassisClass, "setMileage", "(F)V", setMileage},
        {kChassisClass, "setBuck", "(IIFFFF)I", setBuck},
        {kChassisClass, "setSfxExhaustMinVol", "(F)V", setDrivetrainFloat<&Drivetrain::exhaustMinVolume>},
        {kChassisClass, "setSteerWheelRadius", "(F)V", setDrivetrainFloat<&Drivetrain::steeringWheelRadius>},
        {kChassisClass, "setSteerWheel", "(FF)V", setSteerWheel},
        {kChassisClass, "setAckermann", "(F)V", setDrivetrainFloat<&Drivetrain::ackermannBase>},
        {kVehicleClass, "hasCrime", "()F", hasCrime},
        {kChassisClass, "getWheels", "()I", getWheels},
        {kChassisClass, "getWheelPos", "(I)LVector3;", getWheelPos},
        {kChassisClass, "getWheelDamage", "(I)LString;", getWheelDamage},
        {kChassisClass, "setWheelDamage", "(ILString;)V", setWheelDamage},
    };
    for (const Entry& e : kNatives) vm.registerNative(e.cls, e.name, e.descriptor, e.handler);
}

void registerVehicleNatives(JVM& vm) {
    const Signature first(&vm, "(FF)F");
    // getTorque stands for the whole set: when it is already registered, nothing is registered
    // again, so repeated calls do no harm.
    if (vm.natives().find(kChassisClass, "getTorque", first)) return;
    registerChassisNatives(vm);
    registerWheelNatives(vm);
}

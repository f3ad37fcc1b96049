// The natives of the script classes WheelRef and SfxTable, and the two Chassis natives that hand
// them out: scripts tune one wheel of a car (suspension, tyre, brakes, drive, geometry) and the
// engine's sound tables.
//
// A WheelRef's or SfxTable's "ptr" holds a handle of the car's record of that wheel or table
// (CarEffects), never an address: the handle goes when the car does, so a script object that
// outlives its car answers 0.0 or null and changes nothing, as one that never had a wheel.
#include "vehicles/car/wheel_natives.h"

#include "physics/shape/physics_shape.h"
#include "vehicles/car/car_instance.h"

#include "framework/handles/handle_ops.h"
#include "framework/script_api/script_api.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/geometry/vec.h"
#include "vehicles/drivetrain/drivetrain.h"
#include "vehicles/parts/part_local.h"
#include "vm/jvm.h"
#include "vm/objects/field_api.h"
#include "vm/objects/instance.h"

#include <cmath>

namespace {

constexpr const char* kWheelClass = "LWheelRef;";
constexpr const char* kTableClass = "LSfxTable;";
// Indexes 0 to 16 are accepted by setPacejka; the named setters below write fixed places of the
// same array.
constexpr int kTyreValues = 17;

// A null typed as an object pointer, so that NativeResult gets an object answer and not a number.
Instance* const kNoObject = nullptr;

// The wear derating of a share: 1 - 0.6 w^2 below full wear, then 0.1.
float derating(float wear) { return wear < 1.0f ? 1.0f - 0.6f * wear * wear : 0.1f; }

// A null object, or one without an int field "ptr", yields handle 0, which the lookups below treat
// like a stale one.
Handle handleOf(Instance* self) {
    return self && vm_check_field(self, "ptr", "I") == 1 ? static_cast<Handle>(vm_get_int_field(self, "ptr")) : 0;
}

// The wheel a WheelRef stands for, its arguments parsed into outs.
struct Wheel {
    WheelEffects* fx = nullptr;
    // Must be true before w() or d() is called, since both go through fx->car unchecked. A
    // negative index is not tested here: getWheel, which fills the record, stores only indexes
    // from 0 up.
    explicit operator bool() const { return fx && fx->car && fx->wheel < fx->car->wheelCount(); }
    CarWheel& w() const { return fx->car->wheel(fx->wheel); }
    WheelDrive& d() const { return fx->car->wheelDrive[static_cast<std::size_t>(fx->wheel)]; }
    // The suspension element with the record's values again, as at creation.
    void resuspend() const {
        // The setters change the stored values first and call this last. The limits are kept
        // without the radius, which is added here: an upper limit of 0.1 with a radius of 0.3 goes
        // to the element as 0.4. Without an element the new values just stay in the records.
        if (WheelSuspension* e = w().element())
            e->setSuspension(d().springRate, d().damping, w().strutLength, d().upperLimit + w().radius,
                             d().lowerLimit + w().radius, d().reboundDamping, w().radius);
    }
};

// The outs are pointers to the caller's variables and must stand in the order and types of the
// script descriptor. They are parsed whether or not the wheel is found, so callers test the
// returned Wheel before using them.
template <class... Out> Wheel wheel(CallInfo* call, Out... outs) {
    Instance* self = nullptr;
    call->parseParameters(&self, outs...);
    return Wheel{handles().get<WheelEffects>(handleOf(self))};
}

// Takes two steps, from the handle to the car's record and from the record to the drivetrain's
// table; either may give null.
SfxTable* tableOf(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    const CarSoundTable* t = handles().get<CarSoundTable>(handleOf(self));
    return t ? t->table() : nullptr;
}

// A float setter of the wheel: set(wheel, value).
template <auto set> NativeResult setter(CallInfo* call) {
    // The function is a template argument, so each instantiation is a plain function that fits the
    // registration table without carrying state.
    float v = 0.0f;
    if (Wheel w = wheel(call, &v)) set(w, v);
    return NativeResult();
}

// Answers 0.0 when the wheel is gone, which a script cannot tell from a stored value of 0.
template <auto get> NativeResult getter(CallInfo* call) {
    Wheel w = wheel(call);
    return NativeResult(w ? get(w) : 0.0f);
}

// The index is fixed at compile time and needs no range test, unlike the one setPacejka gets from
// a script.
template <int index> void tyreValue(const Wheel& w, float v) { w.d().record.values[index] = v; }

// ---- Chassis ----

CarInstance* carOfCall(CallInfo* call, std::int32_t* index) {
    // For natives called on a Chassis: "ptr" leads to the engine peer here, not to a wheel record.
    // The index is handed on untested, so each caller checks its range.
    Instance* self = nullptr;
    call->parseParameters(&self, index);
    const ResourceRef* ref = peerOf(self);
    return ref ? carOf(*ref) : nullptr;
}

Instance* newHolder(CallInfo* call, const char* descriptor, Handle handle) {
    // A zero handle makes no script object at all. Otherwise the handle's bits are kept in the
    // signed int field, and handleOf casts them back.
    if (!handle) return kNoObject;
    Instance* o = newScriptObject(call, descriptor);
    if (o) vm_set_int_field(o, "ptr", static_cast<std::int32_t>(handle));
    return o;
}

NativeResult getWheel(CallInfo* call) {
    std::int32_t i = -1;
    CarInstance* car = carOfCall(call, &i);
    // The index must pass both the car's own wheel count and kCarWheels before it is used on
    // fx.wheels.
    if (!car || i < 0 || i >= car->wheelCount() || i >= kCarWheels) return NativeResult(kNoObject);
    WheelEffects& fx = car->fx.wheels[i];
    fx.car = car;
    fx.wheel = i;
    // The handle is made on the first request and kept in the record, so later calls for this
    // wheel give new WheelRef objects that share one handle and one state.
    if (!fx.handle) fx.handle = handles().add(&fx, WheelEffects::kHandleKind);
    return NativeResult(newHolder(call, kWheelClass, fx.handle));
}

NativeResult getSfxTable(CallInfo* call) {
    std::int32_t i = -1;
    CarInstance* car = carOfCall(call, &i);
    // A car without a drivetrain hands out no table. A holder made earlier is tested again at each
    // use, by CarSoundTable::table.
    if (!car || !car->drivetrain || i < 0 || i >= CarEffects::kSoundTables) return NativeResult(kNoObject);
    CarSoundTable& t = car->fx.soundTables[i];
    t.car = car;
    t.which = i;
    if (!t.handle) t.handle = handles().add(&t, CarSoundTable::kHandleKind);
    return NativeResult(newHolder(call, kTableClass, t.handle));
}

// ---- WheelRef ----

NativeResult setPacejka(CallInfo* call) {
    std::int32_t i = -1;
    float v = 0.0f;
    // Indexes outside 0 to 16 are ignored. Index 2 written here changes the record alone, while
    // setFriction also resets the base and worn friction.
    if (Wheel w = wheel(call, &i, &v); w && i >= 0 && i < kTyreValues) w.d().record.values[i] = v;
    return NativeResult();
}

// Serves the two-argument setDamping, which gives the rebound value outright where the
// one-argument form derives it. Both are stored before the single resuspend, so the element never
// gets a mixed pair.
NativeResult setDamping2(CallInfo* call) {
    float bump = 0.0f, rebound = 0.0f;
    if (Wheel w = wheel(call, &bump, &rebound)) {
        w.d().damping = bump;
        w.d().reboundDamping = rebound;
        w.resuspend();
    }
    return NativeResult();
}

NativeResult setCPatch(CallInfo* call) {
    float a = 0.0f, b = 0.0f, c = 0.0f;
    Wheel w = wheel(call, &a, &b, &c);
    WheelSuspension* e = w ? w.w().element() : nullptr;
    // These three values live in the suspension element only, so a wheel without one keeps nothing
    // of the call. The second argument is an angle in radians stored as its sine: 0.5236 becomes
    // 0.5.
    if (e) {
        e->tiltGain = std::fabs(a);
        e->tiltRange = std::sin(std::fabs(b));
        e->tiltOffset = c;
    }
    return NativeResult();
}

// The spring's foot below the mount, where arm pivots and hub points are given from.
Vector3 strutFoot(const Wheel& w) {
    // Only the height changes: a mount at y 0.5 with length 0.3 and compression 0.05 puts the foot
    // at 0.15. The mount is read at the time of the call, so setArm and setHub use the place that
    // setPos last gave.
    return vec::sub(w.w().mount, vec::make(0.0f, w.w().suspensionLength + w.w().staticCompression, 0.0f));
}

NativeResult setArm(CallInfo* call) {
    float a[7] = {};
    Wheel w = wheel(call, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6]);
    if (!w) return NativeResult();
    CarWheel& cw = w.w();
    cw.armLength = a[0];
    cw.armPivot = vec::add(vec::make(a[1], a[2], a[3]), strutFoot(w));
    const Vector3 axis = vec::make(a[4], a[5], a[6]);
    // A zero axis has no direction to normalise, so the wheel keeps its former axis while the
    // length and pivot still change.
    if (vec::length(axis) != 0.0f) cw.armAxis = vec::unit(axis);
    return NativeResult();
}

NativeResult setHub(CallInfo* call) {
    float a[10] = {};
    Wheel w = wheel(call, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7], &a[8], &a[9]);
    if (!w) return NativeResult();
    CarWheel& cw = w.w();
    cw.hubLength = a[0];
    cw.hubVectors[0] = vec::make(a[1], a[2], a[3]);
    cw.hubVectors[1] = vec::make(a[4], a[5], a[6]);
    cw.hubPoint = vec::add(vec::make(a[7], a[8], a[9]), strutFoot(w));
    // With a hub length of 0 the second vector serves as a direction and is made unit length,
    // unless it is zero. The point is then moved back by the first vector: a point 0.1 along x
    // from the foot, with a first vector of (0.1, 0, 0), ends at the foot.
    if (a[0] == 0.0f) {
        if (vec::length(cw.hubVectors[1]) != 0.0f) cw.hubVectors[1] = vec::unit(cw.hubVectors[1]);
        cw.hubPoint = vec::sub(cw.hubPoint, cw.hubVectors[0]);
    }
    return NativeResult();
}

NativeResult setInstantCenter(CallInfo* call) {
    float a[6] = {};
    // The script gives both centres relative to the mount; they are stored with the mount added,
    // which is why setPos has to move them along.
    if (Wheel w = wheel(call, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5])) {
        w.d().upperCentre = vec::add(vec::make(a[0], a[1], a[2]), w.w().mount);
        w.d().lowerCentre = vec::add(vec::make(a[3], a[4], a[5]), w.w().mount);
    }
    return NativeResult();
}

NativeResult setOppWheel(CallInfo* call) {
    std::int32_t i = -1;
    // An index the car lacks, such as -1, clears the link. Only this wheel's link is written; the
    // other wheel needs a call of its own to point back.
    if (Wheel w = wheel(call, &i))
        w.w().linkedWheel = i >= 0 && i < w.fx->car->wheelCount() ? &w.fx->car->wheel(i) : nullptr;
    return NativeResult();
}

// The wheel's definition in its car's type, or null.
const CarWheelDef* definitionOf(const Wheel& w) {
    // The cast gives null for a missing type as well as for a type that is no CarType, so one test
    // covers both.
    const auto* type = dynamic_cast<const CarType*>(partOf(w.fx->car->ref).type);
    return type && w.fx->wheel < type->wheelCount ? &type->wheels[w.fx->wheel] : nullptr;
}

// Where the definition puts the wheel's mount, in the frame the mounts are kept in.
Vector3 definitionMount(const Wheel& w, const CarWheelDef& d) { return vec::add(d.position, w.fx->car->fx.frameOffset); }

NativeResult getPos(CallInfo* call) {
    Wheel w = wheel(call);
    if (!w) return NativeResult(kNoObject);
    const CarWheelDef* d = definitionOf(w);
    Vector3 p{0.0f, 0.0f, 0.0f};
    // The x and z are the definition's own, while y is how far the mount stands from its defined
    // height: a mount at 0.45 against a defined 0.40 gives 0.05. Without a definition the answer
    // is the origin.
    if (d) p = Vector3{d->position.x, w.w().mount.y - definitionMount(w, *d).y, d->position.z};
    return NativeResult(newVector3(call, p));
}

NativeResult setPos(CallInfo* call) {
    Instance* offset = nullptr;
    Wheel w = wheel(call, &offset);
    const CarWheelDef* d = w ? definitionOf(w) : nullptr;
    if (!d) return NativeResult();
    // The offset counts from the defined place and not from the present one, so repeated calls do
    // not add up, and a null offset puts the wheel back where its type has it.
    Vector3 p = definitionMount(w, *d);
    if (offset) p = vec::add(p, readVector3(offset));
    CarWheel& cw = w.w();
    // Must be taken before the mount is overwritten. Moving both centres by the same shift keeps
    // their places relative to the mount, as setInstantCenter set them.
    const Vector3 shift = vec::sub(p, cw.mount);
    w.d().upperCentre = vec::add(w.d().upperCentre, shift);
    w.d().lowerCentre = vec::add(w.d().lowerCentre, shift);
    // The place is kept twice: the car's wheel has it as mount, and the drive record has it as
    // position, whose x applySteering uses for the steering angle.
    cw.mount = w.d().position = p;
    cw.state |= kWheelOwnPose;
    if (WheelSuspension* e = cw.element()) e->setMount(&p, &cw.baseRotation);
    return NativeResult();
}

NativeResult getYpr(CallInfo* call) {
    Wheel w = wheel(call);
    if (!w) return NativeResult(kNoObject);
    Ypr ypr;
    // The angles are worked out from the matrix, so they may differ from the numbers given to
    // setYpr while meaning the same rotation.
    ypr.fromMatrix(w.w().rotation);
    return NativeResult(newYpr(call, ypr));
}

NativeResult setYpr(CallInfo* call) {
    Instance* angles = nullptr;
    Wheel w = wheel(call, &angles);
    if (!w) return NativeResult();
    Ypr ypr{0.0f, 0.0f, 0.0f};
    if (angles) {
        ypr = readYpr(angles);
    } else {
        const PartOf p = partOf(w.fx->car->ref);
        const auto* type = dynamic_cast<const CarType*>(p.type);
        // Null angles ask for those of the car's type; without a definition there is nothing to
        // return to, and the rotation stays.
        if (!type || w.fx->wheel >= type->wheelCount) return NativeResult();
        const Vector3& a = type->wheels[w.fx->wheel].angles;
        ypr = Ypr{a.x, a.y, a.z};
    }
    w.w().rotation.fromYpr(ypr);
    // Both matrices get the same value: getYpr reads rotation, and setPos hands baseRotation to
    // the suspension element.
    w.w().baseRotation = w.w().rotation;
    return NativeResult();
}

// ---- SfxTable ----

NativeResult getItems(CallInfo* call) {
    const SfxTable* t = tableOf(call);
    return NativeResult(t ? t->count : 0);
}

NativeResult clearTable(CallInfo* call) {
    if (SfxTable* t = tableOf(call)) {
        // Releases the sound of every slot, not just the counted ones, before the count returns to
        // 0 and addItem starts again at the first slot.
        for (SfxTable::Item& item : t->items) item.sound.release();
        t->count = 0;
    }
    return NativeResult();
}

NativeResult addItem(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t sound = 0;  // a ResourceRef comes as its peer
    float reference = 0.0f, lo = 0.0f, hi = 0.0f, volumeLo = 0.0f, volumeHi = 0.0f;
    call->parseParameters(&self, &sound, &reference, &lo, &hi, &volumeLo, &volumeHi);
    // tableOf parses the object alone, so this native, which has more arguments, repeats the
    // lookup after its own parse.
    const CarSoundTable* holder = handles().get<CarSoundTable>(handleOf(self));
    SfxTable* t = holder ? holder->table() : nullptr;
    // A full table ignores the new item, and a negative count is refused before it can serve as an
    // index.
    if (!t || t->count < 0 || t->count >= SfxTable::kItems) return NativeResult();
    SfxTable::Item& item = t->items[t->count];
    const ResourceRef* ref = refOfPeer(sound);
    // A reference without a node empties the slot's sound, but the item still counts and keeps its
    // pitch, range and volumes.
    if (ref && ref->node())
        item.sound.set(ref->node());
    else
        item.sound.release();
    // Stored as a reciprocal, so that a later multiplication gives 1 at the reference: 4000 is
    // kept as 0.00025. A reference of 0 is kept as 0 to avoid the division.
    item.pitch = reference != 0.0f ? 1.0f / reference : 0.0f;
    item.rangeMin = lo;
    item.rangeMax = hi;
    item.volumeAtMin = volumeLo;
    item.volumeAtMax = volumeHi;
    // Raised last, once the slot is filled.
    ++t->count;
    return NativeResult();
}

}  // namespace

SfxTable* CarSoundTable::table() const {
    // Looked up at each call instead of being stored, so the record follows whichever drivetrain
    // the car has now and gives null while it has none.
    Drivetrain* d = car ? car->drivetrain : nullptr;
    if (!d) return nullptr;
    switch (which) {
    case 0:
        return &d->engineUpSounds;
    case 1:
        return &d->engineDownSounds;
    case 2:
        return &d->exhaustSounds;
    default:
        return nullptr;
    }
}

void registerWheelNatives(JVM& vm) {
    struct Entry {
        const char* cls;
        const char* name;
        const char* descriptor;
        NativeHandler handler;
    };
    using W = const Wheel&;
    // A descriptor must agree with the order and types its handler parses. It also tells overloads
    // apart, as with the two setDamping entries.
    static const Entry kNatives[] = {
        {"LChassis;", "getWheel", "(I)LWheelRef;", getWheel},
        {"LChassis;", "getSfxTable", "(I)LSfxTable;", getSfxTable},
        {kWheelClass, "getDrive", "()F", getter<[](W w) -> float { return w.d().driveValue; }>},
        {kWheelClass, "setDrive", "(F)V", setter<[](W w, float v) { w.d().driveValue = w.d().driveWeight = v; }>},
        {kWheelClass, "getSteer", "()F", getter<[](W w) -> float { return w.d().steerShare; }>},
        {kWheelClass, "setSteer", "(F)V", setter<[](W w, float v) { w.d().steerShare = v; }>},
        {kWheelClass, "getRadius", "()F", getter<[](W w) { return w.w().radius; }>},
        {kWheelClass, "setRadius", "(F)V", setter<[](W w, float v) {
             // The radius is held by the wheel and by its tyre, and the strut length must stay
             // radius plus rest length: 0.3 and 0.2 give 0.5. All are set before resuspend reads
             // them.
             w.w().radius = w.d().tyre.radius = v;
             w.w().strutLength = v + w.d().restLength;
             w.resuspend();
         }>},
        {kWheelClass, "getBrake", "()F", getter<[](W w) { return w.d().brakeShare; }>},
        {kWheelClass, "setBrake", "(F)V", setter<[](W w, float v) {
             // The share is kept as given and also derated by the present wear: at wear 0.5 the
             // factor is 0.85, so a share of 0.6 works as 0.51.
             w.d().brakeShare = v;
             w.d().brakeWorn = v * derating(w.d().brakeWear.wear);
         }>},
        {kWheelClass, "getHBrake", "()F", getter<[](W w) { return w.d().handbrakeShare; }>},
        {kWheelClass, "setHBrake", "(F)V", setter<[](W w, float v) {
             // Uses the same brake wear record as the foot brake.
             w.d().handbrakeShare = v;
             w.d().handbrakeWorn = v * derating(w.d().brakeWear.wear);
         }>},
        {kWheelClass, "setFriction", "(F)V", setter<[](W w, float v) {
             // Sets the tyre record, the unworn base and the worn value of both friction entries
             // together, so that a worn tyre stays worn when scripts retune it. At full wear a
             // tenth of v is left.
             w.d().record.values[2] = v;
             for (int k = 0; k < 2; ++k) {
                 w.d().baseFriction[k] = v;
                 w.d().friction[k] = v * derating(w.d().tyreWear.wear);
             }
         }>},
        {kWheelClass, "setFrictn_x", "(F)V", setter<tyreValue<12>>},
        {kWheelClass, "setSliction", "(F)V", setter<tyreValue<0>>},
        {kWheelClass, "setStiffness", "(F)V", setter<tyreValue<4>>},
        {kWheelClass, "setRollRes", "(F)V", setter<tyreValue<13>>},
        {kWheelClass, "setBearing", "(F)V", setter<[](W w, float v) { w.d().bearingFriction = v; }>},
        {kWheelClass, "setMaxLoad", "(F)V", setter<tyreValue<11>>},
        {kWheelClass, "setLoadSmooth", "(F)V", setter<tyreValue<14>>},
        {kWheelClass, "setPacejka", "(IF)V", setPacejka},
        {kWheelClass, "setForce", "(F)V", setter<[](W w, float v) {
             w.d().springRate = v;
             w.resuspend();
         }>},
        {kWheelClass, "setDamping", "(F)V", setter<[](W w, float v) {
             w.d().damping = v;
             // With one argument the rebound damping follows at 0.7 of the given value: 3000 gives
             // 2100.
             w.d().reboundDamping = 0.7f * v;
             w.resuspend();
         }>},
        {kWheelClass, "setDamping", "(FF)V", setDamping2},
        {kWheelClass, "setRestLen", "(F)V", setter<[](W w, float v) {
             w.d().restLength = v;
             // Keeps the same sum as setRadius, from the other side.
             w.w().strutLength = w.w().radius + v;
             w.resuspend();
         }>},
        {kWheelClass, "setMinLen", "(F)V", setter<[](W w, float v) {
             w.d().lowerLimit = v;
             w.resuspend();
         }>},
        {kWheelClass, "setMaxLen", "(F)V", setter<[](W w, float v) {
             w.d().upperLimit = v;
             w.resuspend();
         }>},
        {kWheelClass, "setWidth", "(F)V", setter<[](W w, float v) { w.fx->markWidth = 0.5f * v; }>},
        {kWheelClass, "setCPatch", "(FFF)V", setCPatch},
        {kWheelClass, "setArm", "(FFFFFFF)V", setArm},
        {kWheelClass, "setHub", "(FFFFFFFFFF)V", setHub},
        {kWheelClass, "setInstantCenter", "(FFFFFF)V", setInstantCenter},
        {kWheelClass, "setOppWheel", "(I)V", setOppWheel},
        {kWheelClass, "getPos", "()LVector3;", getPos},
        {kWheelClass, "setPos", "(LVector3;)V", setPos},
        {kWheelClass, "getYpr", "()LYpr;", getYpr},
        {kWheelClass, "setYpr", "(LYpr;)V", setYpr},
        {kTableClass, "getItems", "()I", getItems},
        {kTableClass, "clear", "()V", clearTable},
        {kTableClass, "addItem", "(LResourceRef;FFFFF)V", addItem},
    };
    for (const Entry& e : kNatives) vm.registerNative(e.cls, e.name, e.descriptor, e.handler);
}

/*
 * Implements the native methods behind the script class Part and binds them to the virtual
 * machine. A handler reads its arguments through one shared parser, which also turns the receiver
 * into a part type and instance pair, and an empty pair leads to the fallback result. Simple
 * values are read from or written to the instance directly, while slot searches, realignment and
 * resource changes are passed on to the part type. Slots are addressed in two ways, by index and
 * by slot id, and the two must not be mixed. Nothing is kept between calls except the static
 * registration table.
 */
#include "vehicles/parts/part_natives.h"

#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/script_api/script_api.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "runtime/core/format.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"
#include "vehicles/car/chassis_natives.h"
#include "vehicles/drive/drive_state.h"
#include "vehicles/car/wheel_natives.h"
#include "vehicles/engine/dyno_natives.h"
#include "vehicles/parts/part_local.h"
#include "vehicles/types/car_type.h"
#include "vm/classes/class.h"
#include "vm/jvm.h"
#include "vm/objects/field_api.h"
#include "vm/objects/instance.h"
#include "vm/run/thread.h"

namespace {

constexpr const char* kPartClass = "LPart;";
constexpr int kPoseText = 128;

// A typed null, so that NativeResult is built from an object pointer and not from a number.
Instance* const kNoObject = nullptr;

// The part the receiver stands for, its arguments parsed into outs.
template <class... Out> PartOf parse(CallInfo* call, Out... outs) {
    // The arguments are parsed before the receiver is checked, so outs are filled even when no
    // part comes back. setWear and setTear rely on this to return the given value.
    Instance* self = nullptr;
    call->parseParameters(&self, outs...);
    const ResourceRef* ref = peerOf(self);
    return ref ? partOf(*ref) : PartOf{};
}

// The script object of a game object when its class derives from Part.
Instance* partObjectOf(const ResourceRef& object) {
    // A part without a script object gives null here, even though the engine object exists.
    auto* node = dynamic_cast<GameInstanceNode*>(object.node());
    Instance* script = node ? node->payload.scriptObject : nullptr;
    return script && script->cls && script->cls->isInheritedFromName(kPartClass) ? script : nullptr;
}

// Takes an index, not a slot id; findSlotInstance is the lookup by id.
SlotState* slotAtIndex(PartOf p, int index) {
    return index >= 0 && index < p.instance->slotCount() ? &p.instance->slot(index) : nullptr;
}

// The car a part is installed in: its holder, unless it holds itself.
const ResourceRef* carOf(PartOf p) {
    return p.instance->holder.node() && !parts::holdsItself(p.instance) ? &p.instance->holder : nullptr;
}

// Shared by the texture, mesh and render type setters. The id is bound with the expected resource
// type, and set runs only when the part already has such a resource. The script gets 1 in every
// case.
template <class Set> NativeResult setResource(CallInfo* call, int type, ResourceRef PartInstance::*field, Set&& set) {
    std::int32_t id = 0;
    PartOf p = parse(call, &id);
    if (!p) return NativeResult(1);
    ResourceRef wanted;
    wanted.bindTyped(static_cast<std::uint32_t>(id), type);
    if ((p.instance->*field).node()) set(p, wanted);
    return NativeResult(1);
}

// The field is a template argument, so each use yields a plain function that fits the handler
// table.
template <ResourceRef PartInstance::*field> NativeResult resourceId(CallInfo* call) {
    PartOf p = parse(call);
    return NativeResult(p ? parts::asNumber((p.instance->*field).id()) : 0);
}

// ---- The natives, in their order ----

NativeResult getSlots(CallInfo* call) {
    PartOf p = parse(call);
    return NativeResult(p ? p.type->slotCount : 0);
}

// A negative index asks for the slot the part hangs by. If the slot at index 2 has id 7 and is the
// first one hanging, -1 gives 7. A part that hangs nowhere, or an index past the end, gives 0.
NativeResult getSlotID(CallInfo* call) {
    std::int32_t index = 0;
    PartOf p = parse(call, &index);
    if (!p) return NativeResult(0);
    if (index >= 0) {
        const PartSlot* def = p.type->slotAt(index);
        return NativeResult(def ? def->slotId : 0);
    }
    for (int i = 0; i < p.instance->slotCount(); ++i)
        if (p.instance->slot(i).flags & kSlotHangs) return NativeResult(p.type->slotAt(i) ? p.type->slotAt(i)->slotId : 0);
    return NativeResult(0);
}

// An id the part lacks gives -1, whereas a receiver without a part gives 0.
NativeResult getSlotIndex(CallInfo* call) {
    std::int32_t id = 0;
    PartOf p = parse(call, &id);
    return NativeResult(p ? p.type->slotIndexOf(id) : 0);
}

NativeResult partOnSlot(CallInfo* call) {
    std::int32_t id = 0;
    PartOf p = parse(call, &id);
    if (!p) return NativeResult(kNoObject);
    // The id -1 stands for the part itself instead of a neighbour.
    if (id == -1) return NativeResult(partObjectOf(p.instance->ref));
    const SlotState* s = p.type->findSlotInstance(p.instance, id);
    return NativeResult(s ? partObjectOf(s->part) : kNoObject);
}

// Gives the id of the slot on the other part, the far end of the joint, not the slot asked about.
NativeResult slotIDOnSlot(CallInfo* call) {
    std::int32_t id = 0;
    PartOf p = parse(call, &id);
    const SlotState* s = p ? p.type->findSlotInstance(p.instance, id) : nullptr;
    return NativeResult(s ? s->otherSlot : 0);
}

// The text holds the position and then the three angles, such as
// "0.100,0.000,-0.250,0.000,0.000,0.000". It stays empty while the slot has no pose of its own.
NativeResult getSlotDamage(CallInfo* call) {
    std::int32_t index = 0;
    PartOf p = parse(call, &index);
    char text[kPoseText] = "";
    if (SlotState* s = p ? slotAtIndex(p, index) : nullptr; s && (s->flags & kSlotOwnPose)) {
        Ypr a;
        a.fromMatrix(s->rotation);
        formatText(text, "%.3f,%.3f,%.3f,%.3f,%.3f,%.3f", static_cast<double>(s->position.x),
                   static_cast<double>(s->position.y), static_cast<double>(s->position.z), static_cast<double>(a.y),
                   static_cast<double>(a.p), static_cast<double>(a.r));
    }
    return NativeResult(call->jvm->newString(text));
}

NativeResult setSlotDamage(CallInfo* call) {
    std::int32_t index = 0, textHandle = 0;
    PartOf p = parse(call, &index, &textHandle);
    SlotState* s = p ? slotAtIndex(p, index) : nullptr;
    if (!s) return NativeResult();
    const char* text = scriptText(textHandle);
    // An empty or one-character text drops the slot's own pose, which matches the empty text
    // getSlotDamage gives for such a slot. The stored numbers stay; only the flag changes.
    if (!text || strLength(text) <= 1) {
        s->flags &= ~kSlotOwnPose;
        return NativeResult();
    }
    Ypr a{0, 0, 0};
    // Reads the six numbers in the order getSlotDamage writes them. Only the stored pose changes
    // here; unlike setSlotPos, no part is realigned.
    scanText(text, "%f,%f,%f,%f,%f,%f", &s->position.x, &s->position.y, &s->position.z, &a.y, &a.p, &a.r);
    s->rotation.fromYpr(a);
    s->flags |= kSlotOwnPose;
    return NativeResult();
}

NativeResult setSlotPos(CallInfo* call) {
    std::int32_t id = 0;
    Instance* shift = nullptr;
    Instance* turn = nullptr;
    PartOf p = parse(call, &id, &shift, &turn);
    SlotState* s = p ? p.type->findSlotInstance(p.instance, id) : nullptr;
    const PartSlot* def = p ? p.type->findSlotDef(id) : nullptr;
    if (!s || !def) return NativeResult();
    // Starting from the type's pose keeps repeated calls from adding up: a slot defined at x = 1.0
    // and shifted by 0.2 twice ends at 1.2, not 1.4. With neither shift nor turn, the slot is back
    // at its defined pose.
    s->position = def->position;
    s->rotation = def->rotation;
    s->flags &= ~kSlotOwnPose;
    if (shift) {
        s->position.add(readVector3(shift));
        s->flags |= kSlotOwnPose;
    }
    if (turn) {
        Matrix34 r;
        r.fromYpr(readYpr(turn));
        s->rotation.preMultiply(r);
        s->flags |= kSlotOwnPose;
    }
    // A changed slot moves whichever part hangs by it. If this part hangs by the slot, this part
    // is realigned; if the slot holds another, that part is realigned first and then the parts
    // installed on it follow.
    if (s->flags & kSlotHangs) {
        p.type->realignInstalled(p.instance);
    } else if (PartOf on = partOf(s->part); on && (s->flags & kSlotHolds)) {
        on.type->realignInstalled(on.instance);
        on.type->moveInstalledParts(on.instance);
    }
    return NativeResult();
}

NativeResult getCarRef(CallInfo* call) {
    PartOf p = parse(call);
    const ResourceRef* car = p ? carOf(p) : nullptr;
    return NativeResult(car ? partObjectOf(*car) : kNoObject);
}

NativeResult getWear(CallInfo* call) {
    PartOf p = parse(call);
    return NativeResult(p ? 1.0f - p.instance->wear : 1.0f);
}

NativeResult setWear(CallInfo* call) {
    float value = 0.0f;
    PartOf p = parse(call, &value);
    // The script gives what is left: more than all of it would be a wear below 0.
    if (p && checkScriptWear("Part.setWear", 1.0f - value)) p.instance->wear = 1.0f - value;
    // The requested value is returned even when the check refused it and the stored wear stayed as
    // it was.
    return NativeResult(value);
}

// The maximum is kept as its reciprocal, a rate: a maximum of 200 becomes 0.005.
NativeResult setMaxWear(CallInfo* call) {
    float value = 0.0f;
    PartOf p = parse(call, &value);
    // A part without a maximum does not wear (rather than a rate of infinity).
    if (p && checkScriptWear("Part.setMaxWear", value)) p.instance->wearRate = value > 0.0f ? 1.0f / value : 0.0f;
    return NativeResult();
}

NativeResult getTear(CallInfo* call) {
    PartOf p = parse(call);
    return NativeResult(p ? p.instance->condition : 1.0f);
}

// The condition is stored and read as given, without the inversion that wear goes through.
NativeResult setTear(CallInfo* call) {
    float value = 0.0f;
    PartOf p = parse(call, &value);
    if (p) p.instance->condition = value;
    return NativeResult(value);
}

// Acts on the slot of the neighbouring part that is joined to the named one, not on this part's
// own slot. With nothing on the slot there is no joined slot and nothing changes.
NativeResult disableSlot(CallInfo* call) {
    std::int32_t id = 0, mode = 0;
    PartOf p = parse(call, &id, &mode);
    const SlotState* s = p ? p.type->findSlotInstance(p.instance, id) : nullptr;
    PartOf on = s ? partOf(s->part) : PartOf{};
    SlotState* joined = on ? on.type->findSlotInstance(on.instance, s->otherSlot) : nullptr;
    if (!joined) return NativeResult();
    // Both flags are cleared first, so a new mode replaces the old one: going from 2 to 1 drops
    // the busy flag, and a mode other than 1 or 2 leaves the slot unblocked.
    joined->flags &= ~(kSlotBlocked | kSlotBusy);
    if (mode == 1) joined->flags |= kSlotBlocked;
    if (mode == 2) joined->flags |= kSlotBlocked | kSlotBusy;
    return NativeResult();
}

NativeResult setTexture(CallInfo* call) {
    return setResource(call, U_TEXTURE, &PartInstance::texture,
                       [](PartOf p, const ResourceRef& r) { p.type->setTexture(p.instance, r); });
}

NativeResult setMesh(CallInfo* call) {
    return setResource(call, U_MESH, &PartInstance::mesh, [](PartOf p, const ResourceRef& r) { p.type->setMesh(p.instance, r); });
}

NativeResult setRenderType(CallInfo* call) {
    return setResource(call, U_TROBJECT, &PartInstance::renderType,
                       [](PartOf p, const ResourceRef& r) { p.type->setRenderType(p.instance, r); });
}

// The logo belongs to the type, so parts of one type give the same id.
NativeResult getLogo(CallInfo* call) {
    PartOf p = parse(call);
    return NativeResult(p ? parts::asNumber(p.type->logo.id()) : 0);
}

NativeResult getCar(CallInfo* call) {
    PartOf p = parse(call);
    const ResourceRef* car = p ? carOf(p) : nullptr;
    return NativeResult(car ? parts::asNumber(car->id()) : 0);
}

NativeResult getWheelID(CallInfo* call) {
    PartOf p = parse(call);
    return NativeResult(p ? wheelOfSlotCode(p.instance->slotCode) : -1);
}

// Mass is stored inverted: an inverse mass of 0.05 gives 20. An inverse of 0 would divide by zero
// and answers 0. The part's own body is asked, not the root it is attached to.
NativeResult getMass(CallInfo* call) {
    PartOf p = parse(call);
    const RigidBody* body = p ? parts::bodyOf(p.instance->physics) : nullptr;
    const PhysicsShape* shape = body ? body->getShape() : nullptr;
    return NativeResult(shape && shape->inverseMass > 0.0f ? 1.0f / shape->inverseMass : 0.0f);
}

NativeResult flap(CallInfo* call) {
    std::int32_t mode = 0;
    PartOf p = parse(call, &mode);
    return NativeResult(p ? p.type->flap(p.instance, mode) : 0);
}

// Finds where the part could go and returns its own slot and the holder's slot, or null if there
// is no fit. The second argument is parsed only to keep the following ones in position.
NativeResult installOk(CallInfo* call) {
    std::int32_t target = 0, unused = 0, result = 0, slot = 0;
    Instance* position = nullptr;
    PartOf p = parse(call, &target, &unused, &result, &slot, &position);
    const ResourceRef* installer = refOfPeer(target);
    if (!p || !installer) return NativeResult(kNoObject);
    // Must come before the search: the holder passed below is empty, so the search depends on the
    // installer.
    p.instance->installer.set(installer->node());
    ResourceRef holder;
    const Vector3 point = readVector3(position);
    // slot goes in as the requested holder slot, 0 for a free choice, and comes out as the one
    // found.
    const int own = CarType::installPartOnSlot(p.instance, holder, slot, position ? &point : nullptr);
    // Written before the result is tested, so a failed search leaves the script's reference bound
    // to no holder.
    if (ResourceRef* out = refOfPeer(result)) out->set(holder.node());
    if (!own) return NativeResult(kNoObject);
    Class* from = call->thread ? call->thread->currentClass() : nullptr;
    Class* ints = call->jvm->getClassByName(from, "[I", false);
    Instance* array = ints ? ints->newArray(2) : nullptr;
    if (!array) return NativeResult(kNoObject);
    // The order is own slot, then holder's slot: own slot 3 on the holder's slot 12 gives [3, 12].
    vm_set_int_array_element(array, 0, own);
    vm_set_int_array_element(array, 1, slot);
    return NativeResult(array);
}

}  // namespace

void registerPartNatives(JVM& vm) {
    struct Entry {
        const char* name;
        const char* descriptor;
        NativeHandler handler;
    };
    // A descriptor must list the arguments in the order and kinds its handler parses; the receiver
    // is not part of it. "(II)V", for example, goes with the two integers disableSlot reads.
    static const Entry kNatives[] = {
        {"getSlots", "()I", getSlots},
        {"getSlotID", "(I)I", getSlotID},
        {"getSlotIndex", "(I)I", getSlotIndex},
        {"partOnSlot", "(I)LPart;", partOnSlot},
        {"slotIDOnSlot", "(I)I", slotIDOnSlot},
        {"getSlotDamage", "(I)LString;", getSlotDamage},
        {"setSlotDamage", "(ILString;)V", setSlotDamage},
        {"setSlotPos", "(ILVector3;LYpr;)V", setSlotPos},
        {"getCarRef", "()LPart;", getCarRef},
        {"getWear", "()F", getWear},
        {"setWear", "(F)F", setWear},
        {"setMaxWear", "(F)V", setMaxWear},
        {"getTear", "()F", getTear},
        {"setTear", "(F)F", setTear},
        {"disableSlot", "(II)V", disableSlot},
        {"getTexture", "()I", resourceId<&PartInstance::texture>},
        {"setTexture", "(I)I", setTexture},
        {"getMesh", "()I", resourceId<&PartInstance::mesh>},
        {"setMesh", "(I)I", setMesh},
        {"getRenderType", "()I", resourceId<&PartInstance::renderType>},
        {"setRenderType", "(I)I", setRenderType},
        {"getLogo", "()I", getLogo},
        {"getCar", "()I", getCar},
        {"getWheelID", "()I", getWheelID},
        {"getMass", "()F", getMass},
        {"flap", "(I)I", flap},
        {"install_OK", "(LGameRef;ILGameRef;ILVector3;)[I", installOk},
    };
    for (const Entry& e : kNatives) vm.registerNative(kPartClass, e.name, e.descriptor, e.handler);
    registerDynoNatives(vm);
    registerChassisNatives(vm);
    registerWheelNatives(vm);
}

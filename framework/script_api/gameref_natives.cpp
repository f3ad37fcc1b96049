// GameRef and GameType: making game objects, placing them, asking them, their flags and script
// objects; the native half of a script-made object.
#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "framework/objects/gametype.h"
#include "framework/script_api/script_api.h"
#include "framework/world/game_world.h"
#include "resources/resource_engine.h"
#include "resources/runtime_nodes.h"
#include "runtime/containers/event_args.h"
#include "runtime/core/format.h"
#include "runtime/core/strings.h"
#include "vm/classes/class.h"
#include "vm/jvm.h"
#include "vm/objects/field_api.h"
#include "vm/objects/instance.h"
#include "vm/vm_error.h"

#include <string>

namespace {

// Most natives here fetch with kUse; the two that only look at script classes and objects,
// isScripted and getScriptInstance, add the no-update flag when they fetch an object.
constexpr std::uint32_t kUse = kUseLoadNow;
constexpr std::uint32_t kUseFetchNoUpdate = kUseLoadNow | kUseNoUpdate;
constexpr int kClassNameSize = 256;

// An empty reference with static lifetime, so orNone can return it by reference.
const ResourceRef& noRef() {
    static const ResourceRef none;
    return none;
}

const ResourceRef& orNone(const ResourceRef* ref) { return ref ? *ref : noRef(); }

// Null unless the node is a game object whose payload is a GameInstancePayload. The type is tested
// before the fetch, so a node of another type is not fetched at all; the cast also turns a failed
// fetch into null.
GameInstancePayload* objectOf(const ResourceRef& ref, std::uint32_t useFlags) {
    ResourceNode* node = ref.node();
    if (!node || node->type != U_IGAME) return nullptr;
    return dynamic_cast<GameInstancePayload*>(node->fetch(useFlags, 1.0f, 0.0f, 0.0f));
}

// The counterpart of objectOf for game types. A node has one type, so at most one of the two gives
// a payload for the same reference.
GameTypePayload* typeOf(const ResourceRef& ref) {
    ResourceNode* node = ref.node();
    return node && node->type == U_TGAME ? gameTypePayloadOf(node, kUse) : nullptr;
}

// The parent a make call stands for: none is the root game object; null when a handle was given
// whose node is gone.
const ResourceRef* parentFor(std::int32_t peer) {
    // Three outcomes: no reference behind the peer gives the root object, a live one gives itself,
    // and one whose node is gone gives null. The last keeps a new object from landing under the
    // root when its intended parent has vanished.
    ResourceRef* parent = refOfPeer(peer);
    if (!parent) return &gameWorld().rootObject();
    return parent->node() ? parent : nullptr;
}

// Both makers: the object under parent of type, this handle rebound to it. The new node, or null.
GameInstanceNode* makeObject(CallInfo* call, bool native) {
    // Used by create and createNative. The script arguments are the same for both; only the node
    // maker differs.
    Instance* self = nullptr;
    std::int32_t parent = 0, type = 0, params = 0, name = 0;
    call->parseParameters(&self, &parent, &type, &params, &name);
    ResourceRef& ref = requirePeer(self);
    const ResourceRef* under = parentFor(parent);
    // Leaves before the handle is touched, so after a dead parent it still refers to whatever it
    // did before.
    if (!under) return nullptr;
    const ResourceRef& gameType = orNone(refOfPeer(type));
    GameInstanceNode* node =
        native ? createNativeGameInstanceNode(*under, gameType, nullptr, scriptText(params), scriptText(name))
               : createGameInstanceNode(*under, gameType, scriptText(params), scriptText(name));
    // Runs even when the maker gave null, so callers judge success by the returned node.
    ref.set(node);
    return node;
}

// The position, orientation, velocity and angular velocity of a reCreate, as floats in order.
void reCreateWith(const ResourceRef& ref, const char* types, const float* v) {
    // The seventh character of types picks the form: in "ffffff" it is the terminating NUL, so six
    // floats are packed; in the twelve-letter string it is an f, so all twelve are. The string
    // must therefore have at least six characters, and v as many floats as it has letters.
    EventArgs args;
    bool packed = types[6] ? args.pack(types, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11])
                           : args.pack(types, v[0], v[1], v[2], v[3], v[4], v[5]);
    // If packing fails the object is left as it was.
    if (packed) GameRef::reCreate(ref, &args);
}

void put(float* at, const Vector3& v) {
    at[0] = v.x;
    at[1] = v.y;
    at[2] = v.z;
}

// Writes yaw-pitch-roll in the order y, p, r, which is the order the reCreate arguments use.
void put(float* at, const Ypr& o) {
    at[0] = o.y;
    at[1] = o.p;
    at[2] = o.r;
}

// Both flag natives share this body. A handle without a peer or node is ignored here, whereas the
// placing natives insist on a peer through requirePeer.
template <bool set> NativeResult flags(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t mask = 0;
    call->parseParameters(&self, &mask);
    ResourceRef* ref = peerOf(self);
    if (!ref || !ref->node()) return NativeResult();
    auto bits = static_cast<std::uint32_t>(mask);
    if (!set) {
        ref->clearFlags(bits);
        return NativeResult();
    }
    ref->setFlags(bits);
    // Setting this flag also makes the node its own reference's owner argument; the clearing path
    // has returned above and leaves the owner alone.
    if (bits & RIF_WORLDTREEROOT) ref->node()->setOwner(*ref);
    return NativeResult();
}

// Whether cls is, or inherits from, the class called name.
int isClass(Class* cls, const char* name) {
    // The order of these tests matters: no class answers 0 even without a name, while a class with
    // no name asked for answers 1, meaning "scripted at all".
    if (!cls) return 0;
    if (!name) return 1;
    // Classes are compared by descriptor, so the name Foo is looked up as LFoo; and a base class
    // matches too. The buffer has room for a name of 253 characters beside the L, the semicolon
    // and the NUL.
    char descriptor[kClassNameSize];
    formatTextN(descriptor, sizeof descriptor, "L%s;", name);
    return cls->isInheritedFromName(descriptor) ? 1 : 0;
}

}  // namespace

// ---- GameRef -------------------------------------------------------------------------------------

NativeResult nativeGameRefCreate(CallInfo* call) {
    GameInstanceNode* node = makeObject(call, false);
    if (!node) return NativeResult(static_cast<Instance*>(nullptr));
    // The script object hangs on the payload, not on the node, so the new node is fetched at once
    // to return it. A failed fetch, or a payload without a script object, answers null.
    auto* payload = dynamic_cast<GameInstancePayload*>(static_cast<ResourceNode*>(node)->fetch(kUse, 1.0f, 0.0f, 0.0f));
    return NativeResult(payload ? payload->scriptObject : nullptr);
}

NativeResult nativeGameRefCreateNative(CallInfo* call) {
    // The script gets no result; it finds the new object through its own handle, which makeObject
    // has rebound.
    makeObject(call, true);
    return NativeResult();
}

NativeResult nativeGameRefGetPos(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    ResourceRef& ref = requirePeer(self);
    // A handle without a node answers null here, while getOri and getVel answer an object in any
    // case, so scripts have to test this result.
    if (!ref.node()) return NativeResult(static_cast<Instance*>(nullptr));
    Vector3 v{0.0f, 0.0f, 0.0f};
    GameRef::getPos(ref, &v);
    return NativeResult(newVector3(call, v));
}

NativeResult nativeGameRefGetOri(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    ResourceRef& ref = requirePeer(self);
    Ypr o{0.0f, 0.0f, 0.0f};
    // A failed query sets all three angles back to zero, so nothing it may have written halfway
    // reaches the script.
    if (!GameRef::getOri(ref, &o)) o = Ypr{0.0f, 0.0f, 0.0f};
    return NativeResult(newYpr(call, o));
}

NativeResult nativeGameRefGetVel(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    ResourceRef& ref = requirePeer(self);
    // The query's result is not looked at; these zeros are the answer when it writes nothing.
    Vector3 v{0.0f, 0.0f, 0.0f};
    GameRef::getVel(ref, &v);
    return NativeResult(newVector3(call, v));
}

// Both forms: the value goes to the native type as its query's out-pointer, an int form by its
// address, a text form as the text.
NativeResult nativeGameRefGetInfo(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t code = 0, value = 0;
    call->parseParameters(&self, &code, &value);
    ResourceRef& ref = requirePeer(self);
    Value* arg = call->argument(1);
    // Both forms parse the value into the same integer, so only the argument's own type tells a
    // text handle from a plain number.
    bool text = arg && arg->type.isReference();
    GameInstancePayload* object = objectOf(ref, kUse);
    // The query is a method of the native type but works on the native instance, so both have to
    // exist; a purely scripted object answers 0.
    if (!object || !object->nativeInstance) return NativeResult(0);
    GameTypePayload* type = typeOf(object->gameType);
    if (!type || !type->nativeType) return NativeResult(0);
    // The int form points at the local copy, so the pointer is good only during this call and
    // anything written through it is dropped. The script sees only the return value.
    void* out = text ? const_cast<char*>(scriptText(value)) : static_cast<void*>(&value);
    // Tells the query what kind of pointer it is given. It is a named local so that it stays alive
    // until getInfo has returned.
    ScriptQueryScope scope(out, text ? QueryArgument::ScriptText : QueryArgument::ScriptInt);
    return NativeResult(static_cast<std::int32_t>(type->nativeType->getInfo(object->nativeInstance, code, out)));
}

NativeResult nativeGameRefGetFlags(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    ResourceRef* ref = peerOf(self);
    // A missing node answers 0, which a script cannot tell from a node with no flags set.
    return NativeResult(static_cast<std::int32_t>(ref && ref->node() ? ref->node()->flags : 0u));
}

NativeResult nativeGameRefSetActiveCollision(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    // Only queues the refresh with the physics; nothing is rebuilt during this call.
    gameWorld().physics().queueRefresh(requirePeer(self));
    return NativeResult();
}

NativeResult nativeGameRefSetParent(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t parent = 0;
    call->parseParameters(&self, &parent);
    ResourceRef& ref = requirePeer(self);
    // No parent means an empty reference here, not the root object that the make calls would
    // choose.
    GameRef::setParent(ref, orNone(refOfPeer(parent)));
    return NativeResult();
}

NativeResult nativeGameRefSetPos(CallInfo* call) {
    Instance* self = nullptr;
    Instance* position = nullptr;
    call->parseParameters(&self, &position);
    ResourceRef& ref = requirePeer(self);
    // The zeros matter: six floats are sent, so a position of 1, 2, 3 goes out as 1, 2, 3, 0, 0, 0
    // and the orientation is passed as zero with it.
    float v[12] = {};
    put(v, readVector3(position));
    reCreateWith(ref, "ffffff", v);
    return NativeResult();
}

NativeResult nativeGameRefSetMatrix(CallInfo* call) {
    Instance* self = nullptr;
    Instance *position = nullptr, *orientation = nullptr;
    call->parseParameters(&self, &position, &orientation);
    ResourceRef& ref = requirePeer(self);
    float v[12] = {};
    put(v, readVector3(position));
    // Orientation fills slots 3 to 5, straight after the position, to match the argument order
    // reCreate unpacks.
    put(v + 3, readYpr(orientation));
    reCreateWith(ref, "ffffff", v);
    return NativeResult();
}

NativeResult nativeGameRefSetState(CallInfo* call) {
    Instance* self = nullptr;
    Instance *position = nullptr, *orientation = nullptr, *velocity = nullptr, *spin = nullptr;
    call->parseParameters(&self, &position, &orientation, &velocity, &spin);
    ResourceRef& ref = requirePeer(self);
    // Filled completely below: position in 0 to 2, orientation in 3 to 5, velocity in 6 to 8 and
    // spin in 9 to 11.
    float v[12] = {};
    put(v, readVector3(position));
    put(v + 3, readYpr(orientation));
    put(v + 6, readVector3(velocity));
    put(v + 9, readVector3(spin));
    reCreateWith(ref, "ffffffffffff", v);
    return NativeResult();
}

NativeResult nativeGameRefGetDetail(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    ResourceRef& ref = requirePeer(self);
    ResourceNode* node = ref.node();
    // The read of detail below relies on vmError not returning, since node may be null here.
    if (!node || (node->type != U_IGAME && node->type != U_IRENDER)) vmError("Wrong ResourceType");
    return NativeResult(node->detail);
}

NativeResult nativeGameRefSetFlags(CallInfo* call) { return flags<true>(call); }
NativeResult nativeGameRefClearFlags(CallInfo* call) { return flags<false>(call); }

NativeResult nativeGameRefIsScripted(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t name = 0;
    call->parseParameters(&self, &name);
    ResourceRef* ref = peerOf(self);
    if (!ref) return NativeResult(0);
    const char* className = scriptText(name);
    // The reference may name an object or a game type. The object is tried first and judged by its
    // script object's class; a type is judged by the class it would instantiate.
    if (GameInstancePayload* object = objectOf(*ref, kUseFetchNoUpdate))
        return NativeResult(object->scriptObject ? isClass(object->scriptObject->cls, className) : 0);
    if (GameTypePayload* type = typeOf(*ref)) return NativeResult(type->scriptClass ? isClass(type->scriptClass, className) : 0);
    return NativeResult(0);
}

NativeResult nativeGameRefGetScriptInstance(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    ResourceRef* ref = peerOf(self);
    if (!ref) return NativeResult(static_cast<Instance*>(nullptr));
    // An object gives the script object it already has, the same one on each call. A game type has
    // none, so below it gives a new instance of its class every time.
    if (GameInstancePayload* object = objectOf(*ref, kUseFetchNoUpdate)) return NativeResult(object->scriptObject);
    if (GameTypePayload* type = typeOf(*ref))
        return NativeResult(type->scriptClass ? type->scriptClass->newInstance() : nullptr);
    return NativeResult(static_cast<Instance*>(nullptr));
}

// ---- GameType ------------------------------------------------------------------------------------

NativeResult nativeGameTypeCreateNativeInstance(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t parent = 0, typeId = 0, params = 0, name = 0;
    call->parseParameters(&self, &parent, &typeId, &params, &name);
    GameWorld& world = gameWorld();
    Class* cls = self ? self->cls : nullptr;
    auto id = static_cast<std::uint32_t>(typeId);
    // A type id given by the script wins. With 0, the type belonging to the script object's own
    // class is used.
    if (!id && cls) {
        // One run-time game type per class, made on first need and kept in the class.
        if (!cls->gameTypeId && world.rootGameType().node()) {
            ResourceNode* node = createGameTypeNode(world.rootGameType(), cls, cls->getName());
            // A failed make stores 0, so the next call for this class tries again instead of
            // keeping the failure.
            cls->gameTypeId = node ? node->id : 0;
        }
        id = cls->gameTypeId;
    }
    ResourceRef type;
    // The id can still be 0, when there is no class, no root game type or the type could not be
    // made; the node maker is called all the same.
    type.bindTyped(id, U_TGAME);
    ResourceRef* under = refOfPeer(parent);
    // A parent whose node is gone falls back to the root object here, whereas makeObject would
    // refuse to create anything.
    const ResourceRef& at = under && under->node() ? *under : world.rootObject();
    const char* alias = scriptText(name);
    // An object made without a name takes its class's name as alias.
    if (!alias && cls) alias = cls->getName();
    // The calling script object is passed along, where makeObject passes null, so the new node is
    // tied to the object that already exists.
    GameInstanceNode* node = createNativeGameInstanceNode(at, type, self, scriptText(params), alias);
    requirePeer(self).set(node);
    return NativeResult();
}

NativeResult nativeGameTypeUnregisterCallbacks(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    // Each callback list is left by unregisterCallback with its own code; this one keeps them all.
    peerOf(self);
    return NativeResult();
}

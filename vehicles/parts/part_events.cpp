// What a part object answers: detail changes, events and text commands, information queries, and
// the damage contacts do to it.
//
// Text commands read their first word into 64 bytes and their numbers with formats that begin
// "%*s"; a number the text leaves out keeps its default. Object ids in commands are game objects
// (a number that names no game object binds nothing); the parts in "add_part" and "rem_part" are
// the handles their senders print. Every known command answers 1, also when it finds nothing to
// do; an unknown one answers 0, so the event goes on to the script.
//
// Queries hand records through their out argument only to engine callers: a script's getInfo gives
// an int or a text there (framework/objects/gametype.h), which is read as such and never written.
#include "vehicles/parts/part_local.h"

#include "framework/config_settings.h"
#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "framework/world/timers.h"
#include "objects/definition.h"
#include "physics/contact/joint.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "resources/resource_node.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"
#include "physics/geometry/vec.h"
#include "render/scene/gfx_engine.h"
#include "render/scene/meshes/deform.h"
#include "vehicles/drive/damage.h"
#include "vehicles/drive/flap_step.h"
#include "vehicles/parts/contact_effects.h"
#include "vehicles/types/car_type.h"

#include <algorithm>
#include <cmath>

using namespace parts;

namespace {

// A contact of 2000 N s gives 0.2, which contact() then multiplies by the damage scale and divides
// by the resistance.
constexpr float kImpulseDamage = 0.0001f;  // condition per N s of a contact's impulse
constexpr int kTimerLooseCheck = 3;
constexpr float kLooseCheckDelay = 10.0f;  // s
constexpr std::uint32_t kHiddenBits = 0x37;
constexpr std::uint32_t kShownAnyway = 0x40;
constexpr int kWordSize = 64;

int clampToInt(double v) {
    // NaN is the one value unequal to itself and gives 0. The bounds are tested before the cast,
    // because casting a double outside the range of int is undefined.
    if (!(v == v)) return 0;
    return v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? -2147483647 - 1 : static_cast<int>(v);
}

// The out record of a query, when an engine caller gave one.
template <class T> T* recordOut(void* out) { return queryArgumentOf(out) == QueryArgument::Engine ? static_cast<T*>(out) : nullptr; }
// The text of a query: an engine caller's or a script's text, never a script's int.
const char* textOf(void* out) { return queryArgumentOf(out) == QueryArgument::ScriptInt ? nullptr : static_cast<const char*>(out); }
// The int of a query: an engine caller's or a script's int, never a script's text.
int intOf(void* out) {
    // A null pointer and a script's text both read as 0.
    return out && queryArgumentOf(out) != QueryArgument::ScriptText ? *static_cast<const std::int32_t*>(out) : 0;
}

ResourceRef gameObject(std::int32_t id) {
    ResourceRef ref;
    // The id must name a game object; 0 leaves the reference empty without a lookup.
    if (id) ref.bindTyped(static_cast<std::uint32_t>(id), U_IGAME);
    return ref;
}

ResourceRef partOfHandle(std::int32_t number) {
    ResourceRef ref;
    // The handle is looked up as a PartInstance, so a number that names none leaves the reference
    // empty.
    if (PartInstance* p = handles().get<PartInstance>(static_cast<Handle>(number))) ref.set(p->ref.node());
    return ref;
}

bool isHiddenEntry(const PartType* type, const PartInstance* instance, int index) {
    const int entry = instance->renderDefIndex[index];
    // An object without a valid entry counts as not hidden, so the filter may show it.
    if (entry < 0 || entry >= type->bodyCount) return false;
    const std::uint32_t f = type->bodies[entry].flags;
    return (f & kHiddenBits) && !(f & kShownAnyway);
}

// Forwards a command to every part the instance lists; the depth guards a list that reaches back.
int gForwardDepth = 0;
void forwardToListed(PartInstance* instance, const char* text) {
    // The counter is shared by all parts, since a listed part that gets the command may forward it
    // again from inside tell(). Depths 0 to kChainMax send, deeper ones return. Each increment
    // must meet its decrement, or forwarding would stop for good.
    if (gForwardDepth > kChainMax) return;
    ++gForwardDepth;
    for (ListLink* l = instance->installedParts.first(); l;) {
        // Link and target are taken before the message goes out, because the command may change
        // the list.
        ListLink* next = l->next();
        const ResourceRef target = static_cast<ObjectRefNode*>(l)->ref;
        if (target.node()) tell(target, instance, text);
        l = next;
    }
    --gForwardDepth;
}

// Works through the ray cast flag of the click body; a part without one is unchanged.
void setClickable(PartInstance* instance, bool clickable) {
    if (RigidBody* click = bodyOf(instance->clickBody)) {
        if (clickable) click->flags &= ~kBodyNoRayCast;
        else click->flags |= kBodyNoRayCast;
    }
}

}  // namespace

// ---- Detail ----

int PartType::selectLod(InstanceData* record, float* low, float* high, float detail) {
    auto* instance = static_cast<PartInstance*>(record);
    ResourceNode* node = instance ? instance->ref.node() : nullptr;
    // The cast gives null when the node's data is not that of a game object, and the level then
    // stays as it is.
    auto* payload = node ? dynamic_cast<GameInstancePayload*>(node->fetch(kUseLoadNow | kUseNoUpdate, 1.0f, 0.0f, 0.0f))
                         : nullptr;
    if (!payload) return 0;
    const int lod = lods.levelOf(detail);
    // Until the resources are ready nothing changes: the old objects and the old band stay, and a
    // later call can try again.
    if (!renderResourcesReady(instance, lod)) return 0;
    buildRenderObjects(instance, lod);
    lods.bandOf(lod, &payload->updateLow, &payload->updateHigh);
    // The caller's copy of the band is filled only when both pointers are given.
    if (low && high) lods.bandOf(lod, low, high);
    return 0;
}

// ---- Events and commands ----

int PartType::handleEvent(InstanceData* record, const ResourceRef&, int code, const EventParam& param) {
    auto* instance = static_cast<PartInstance*>(record);
    if (!instance) return 1;
    switch (code & static_cast<int>(kEventKindMask)) {
    case kEventContact:
        // The joint's impulse in N s is turned into condition units here. Side -1 lets the contact
        // leave a dent as well as damage.
        if (const auto* joint = static_cast<const Joint*>(param.record(kEventRecordJoint)))
            contact(instance, joint, joint->normalImpulse * kImpulseDamage, -1);
        return 1;
    case kEventImpact: {
        float impulse = 0.0f;
        unsigned number = 0;
        int side = 0;
        // The joint number is hexadecimal: "0.3,1f,-1" means impulse 0.3, joint 31, side -1. The
        // impulse is already in condition units, so kImpulseDamage is not applied.
        if (const char* text = param.text()) scanText(text, "%f,%x,%d", &impulse, &number, &side);
        // Number 0 means no joint. The condition still falls, but without a joint there is no
        // sound, no dent and no blow passed to a holder.
        contact(instance, number ? Joint::ofNumber(number) : nullptr, impulse, side);
        return 1;
    }
    case kEventTimer: {
        // Other timers answer 0 and so stay open to the script.
        if (param.asInt() != kTimerLooseCheck) return 0;
        // The check concerns free parts only. An installed or kept part sets no new timer, so its
        // checks end here.
        if (instance->partState == kPartFree) {
            const ResourceNode* node = instance->ref.node();
            // Below the visibility threshold the part is queued for destruction. Otherwise the
            // same timer is set again, so a free part that stays in view is tested every 10 s of
            // simulated time.
            if (!node || node->requestedDetail < sceneVisibilityThreshold())
                gameWorld().queueDestroy(instance->ref);
            else
                GameRef::addTimer(instance->ref, gameWorld().simulatedTime() + kLooseCheckDelay, kTimerEventCode,
                                  EventParam::ofInt(kTimerLooseCheck), nullptr);
        }
        return 1;
    }
    case kEventText:
        break;
    default:
        return 1;
    }

    const char* text = param.text();
    if (!text) return 0;
    // Starts empty, so a text without a word matches no command and answers 0.
    char word[kWordSize] = "";
    scanText(text, "%s", word);
    auto is = [&](const char* name) { return strCompare(word, name, true) == 0; };

    if (is("install")) {
        std::int32_t spare = 0, installer = 0, holderId = 0, slot = 0;
        Vector3 point{0, 0, 0};
        const int n = scanText(text, "%*s %d %d %d %d %d %f %f %f", &spare, &installer, &spare, &holderId, &slot, &point.x,
                               &point.y, &point.z);
        // Released first, so that a command naming no installer does not leave the previous one in
        // place.
        instance->installer.release();
        if (installer) instance->installer.bindTyped(static_cast<std::uint32_t>(installer), U_IGAME);
        ResourceRef holder = gameObject(holderId);
        // The result is the part's own slot, with 0 for no place found, in which case nothing is
        // attached.
        if (const int own = CarType::installPartOnSlot(instance, holder, slot, n >= 9 ? &point : nullptr))
            attachToSlot(instance, own, holder, slot);
    } else if (is("remove")) {
        std::int32_t spare = 0, remover = 0;
        scanText(text, "%*s %d %d", &spare, &remover);
        instance->installer.release();
        // Set before the removal, so that uninstall works with the remover already recorded.
        if (remover) instance->installer.bindTyped(static_cast<std::uint32_t>(remover), U_IGAME);
        uninstall(instance);
    } else if (is("cancel")) {
    } else if (is("repair")) {
        std::int32_t full = 0;
        scanText(text, "%*s %d", &full);
        CarType::repairPart(instance);
        // Going back to the type's mesh takes away the dents, which live in a private copy.
        if (mesh.node()) setMesh(instance, mesh);
        // Wear is cleared only by "repair 1"; without the number it keeps its value.
        if (full == 1) instance->wear = 0.0f;
    } else if (is("flap_toggle")) {
        flap(instance, 1);
    } else if (is("texture") || is("mesh")) {
        std::int32_t id = 0;
        scanText(text, "%*s %d", &id);
        const bool isTexture = is("texture");
        ResourceRef wanted;
        // The id must name a resource of the matching kind; anything else changes nothing.
        if (id && wanted.bindTyped(static_cast<std::uint32_t>(id), isTexture ? U_TEXTURE : U_MESH)) {
            // Only a part that already has a texture, or a mesh in the next line, takes a new one.
            if (isTexture && instance->texture.node()) setTexture(instance, wanted);
            if (!isTexture && instance->mesh.node()) setMesh(instance, wanted);
        }
    } else if (is("bigdecal")) {
        // A hanging part sends the text on to its holder unchanged. It climbs until it reaches a
        // part that holds itself, and only there does the decal start to spread downwards.
        if (!holdsItself(instance) && instance->holder.node()) {
            tell(instance->holder, instance, text);
        } else if (strLength(text) > 3) {
            // Skipping three characters drops "big": "bigdecal -1,7" becomes "decal -1,7", which
            // this part handles first and its listed parts after it.
            const char* decal = text + 3;
            handleEvent(instance, instance->ref, kEventText, EventParam::ofText(decal));
            forwardToListed(instance, decal);
        }
    } else if (is("decal")) {
        std::int32_t target = -1, textureId = 0, i1 = 0, i2 = 0;
        Vector3 p1{0, 0, 0}, p2{0, 0, 0};
        float scale = 1.0f, angle = 0.0f;
        const int n = scanText(text, "%*s %d,%d %f,%f,%f %f,%f,%f %f %f %d %d", &target, &textureId, &p1.x, &p1.y, &p1.z,
                               &p2.x, &p2.y, &p2.z, &scale, &angle, &i1, &i2);
        ResourceRef decal;
        if (textureId) decal.bindTyped(static_cast<std::uint32_t>(textureId), U_TEXTURE);
        if (n >= 9) applyDecal(instance, target, decal, p1, p2, scale, angle, i2, i1);
    } else if (is("paint")) {
        float a = 0.0f, b = 0.0f, e = 0.02f;
        std::int32_t c = -1, d = 0;
        const int n = scanText(text, "%*s %f %f %d %d %f", &a, &b, &c, &d, &e);
        // The texture is made private before it is registered with the number, so that other parts
        // sharing the type's texture keep theirs.
        if (n >= 3 && instance->texture.node() && makeTexturePrivate(instance))
            RenderRef::registerWithEngine(instance->texture, c);
    } else if (is("colorscheme")) {
        // Read straight into the instance, so a command without a number keeps the current colour
        // and applies it again.
        scanText(text, "%*s %d", &instance->createParam);
        applyColours(instance);
    } else if (is("add_part") || is("rem_part")) {
        std::int32_t number = 0;
        scanText(text, "%*s %d", &number);
        const ResourceRef part = partOfHandle(number);
        if (is("add_part")) addPart(instance, part);
        else removePart(instance, part);
    } else if (is("filter")) {
        std::int32_t categoryWanted = 0, mode = 0;
        scanText(text, "%*s %d %d", &categoryWanted, &mode);
        // Category 0 matches every part.
        if (categoryWanted == 0 || categoryWanted == category) {
            // Mode 2 hides the part, mode 1 shows it and marks it as shown, and mode 0 takes away
            // both marks. The bits are compared so that a part already in the wanted state is not
            // worked over again.
            const std::uint32_t bits = instance->flags & kPartFilterBits;
            if (mode == 2 && bits != kPartFilteredOut) {
                instance->flags |= kPartFilteredOut;
                for (int i = 0; i < instance->renderObjectCount; ++i) instance->renderObjects[i].setFlags(RIF_INVISIBLE);
                setClickable(instance, false);
            } else if ((mode == 1 && bits != kPartFilterShown) || (mode == 0 && bits)) {
                instance->flags &= ~kPartFilteredOut;
                // Entries that are hidden by their own flags stay invisible when the filter lets
                // the part back in.
                for (int i = 0; i < instance->renderObjectCount; ++i)
                    if (!isHiddenEntry(this, instance, i)) instance->renderObjects[i].clearFlags(RIF_INVISIBLE);
                setClickable(instance, true);
                instance->mainBody.touchForUpdate();
                if (mode == 1) instance->flags |= kPartFilterShown;
                else instance->flags &= ~kPartFilterShown;
            }
        }
        // Sent on even when this part's category does not match: "filter 3 2" must still reach a
        // part of category 3 that is listed by one of another category.
        forwardToListed(instance, text);
    } else {
        return 0;
    }
    return 1;
}

// ---- Queries ----

int PartType::getInfo(InstanceData* record, int code, void* out) {
    // The first three queries concern the type alone and are answered without an instance, so the
    // type must be loaded before them. The others answer 0 when there is no instance.
    if (loadCount == 0) load();
    auto* instance = static_cast<PartInstance*>(record);
    switch (code) {
    case kQueryType:
        if (auto* ref = recordOut<ResourceRef>(out)) ref->set(typeRef.node());
        return asNumber(typeRef.id());
    case kQueryKind:
        return kKindPart;
    case kQueryCategory:
        return category;
    default:
        break;
    }
    if (!instance) return 0;
    switch (code) {
    case kQueryPhysics:
        if (auto* ref = recordOut<ResourceRef>(out)) ref->set(instance->physics.node());
        return asNumber(instance->physics.id());
    case kQuerySize: {
        const RigidBody* body = bodyOf(instance->physics);
        const CollisionGeometry* g = body ? body->geometry() : nullptr;
        // Without geometry there is no size to give, and the number of free slots is answered
        // instead.
        if (!g) return slotCount - instance->installedCount;
        // A compound's bound carries no size values: the main body's geometry has them.
        if (g->dimension2 == 0.0f)
            if (const RigidBody* main = bodyOf(instance->mainBody); main && main->geometry()) g = main->geometry();
        if (auto* h = recordOut<float>(out)) *h = g->dimension2;
        // Hundredths, cut towards zero, plus one: a dimension of 0.25 gives 26, and a dimension of
        // zero still gives 1.
        return 1 + clampToInt(std::trunc(100.0 * g->dimension2));
    }
    case kQueryCondition:
        // Whole percent, cut towards zero, so 0.756 answers 75.
        return clampToInt(std::trunc(100.0 * instance->condition));
    case kQueryRenderObject:
        if (auto* ref = recordOut<ResourceRef>(out)) ref->set(instance->renderObjects[0].node());
        return asNumber(instance->renderObjects[0].id());
    case kQueryFreeSlots:
        return slotCount - instance->installedCount;
    case kQueryFreeSlotFor: {
        std::int32_t partId = 0, partSlot = 0;
        // Without a text both numbers stay 0 and the search runs with an empty part reference.
        if (const char* t = textOf(out)) scanText(t, "%d %d", &partId, &partSlot);
        return findFreeSlot(instance, gameObject(partId), partSlot, nullptr);
    }
    case kQuerySlotState:
        return slotState(instance);
    case kQueryHolder:
        if (auto* ref = recordOut<ResourceRef>(out)) ref->set(instance->holder.node());
        return asNumber(instance->holder.id());
    case kQuerySlotBody: {
        auto* query = recordOut<SlotBodyQuery>(out);
        if (!query) return 0;
        const SlotState* s = findSlotInstance(instance, query->slotId);
        // An unknown slot clears the caller's reference, so a body left from an earlier query is
        // not taken for the answer.
        query->body.set(s ? s->body.node() : nullptr);
        return asNumber(query->body.id());
    }
    case kQueryNextPart: {
        auto* ref = recordOut<ResourceRef>(out);
        if (!ref) return 0;
        // The caller's reference is the cursor: empty asks for the first part, a listed part for
        // the one after it. Entries with empty references are stepped over. At the end, or when
        // the given part is no longer listed, the reference is emptied.
        ListLink* l = instance->installedParts.first();
        if (ref->node()) {
            while (l && static_cast<ObjectRefNode*>(l)->ref.node() != ref->node()) l = l->next();
            if (l) l = l->next();
        }
        while (l && !static_cast<ObjectRefNode*>(l)->ref.node()) l = l->next();
        ref->set(l ? static_cast<ObjectRefNode*>(l)->ref.node() : nullptr);
        return asNumber(ref->id());
    }
    case kQueryConnectingSlot: {
        std::int32_t partId = 0, partSlot = 0;
        int n = 0;
        if (const char* t = textOf(out)) n = scanText(t, "%d %d", &partId, &partSlot);
        const ResourceRef part = gameObject(partId);
        // Two questions share this code. With a part and a slot, the answer is the first of this
        // type's slots that connects to that slot. With the part alone, the slots of the other
        // part are tried in turn and the first nonzero match is returned.
        if (n >= 2) {
            for (const ListLink* l = slots.first(); l; l = l->next()) {
                const int id = static_cast<const PartSlot*>(l)->slotId;
                if (canConnect(typeRef, id, part, partSlot)) return id;
            }
            return 0;
        }
        PartOf other = partOf(part);
        if (!other) return 0;
        for (const ListLink* l = other.type->slots.first(); l; l = l->next())
            if (const int id = findCompatibleSlot(part, static_cast<const PartSlot*>(l)->slotId)) return id;
        return 0;
    }
    case kQueryColourIndex: {
        // Zero, or a script's text, changes no colour: the current one is applied again and
        // returned.
        if (const int colour = intOf(out)) instance->createParam = colour;
        applyColours(instance);
        return instance->createParam;
    }
    case kQueryOwnerId:
        return asNumber(instance->ownerId);
    // Both queries look for a place without attaching the part, unlike the "install" command, and
    // answer with the id of the holder reference after the search. The first one takes a point as
    // well, used only when all seven numbers are given.
    case kQueryInstallSlot:
    case kQuerySlotPair: {
        std::int32_t installer = 0, spare = 0, holderId = 0, slot = 0;
        Vector3 point{0, 0, 0};
        int n = 0;
        if (const char* t = textOf(out))
            n = scanText(t, "%d %d %d %d %f %f %f", &installer, &spare, &holderId, &slot, &point.x, &point.y, &point.z);
        // The query also replaces the recorded installer, so asking it is not free of effects.
        instance->installer.release();
        if (installer) instance->installer.bindTyped(static_cast<std::uint32_t>(installer), U_IGAME);
        ResourceRef holder = gameObject(holderId);
        if (code == kQueryInstallSlot) CarType::installPartOnSlot(instance, holder, slot, n >= 7 ? &point : nullptr);
        else findSlotPairVia(instance, holder, slot);
        return asNumber(holder.id());
    }
    case kQueryPartState:
        return instance->partState;
    default:
        return 0;
    }
}

// ---- Damage ----

namespace {

// What a blow that the part survives leaves on it: sparks, a dent in its mesh, a scratch decal,
// and the slots the dent reaches moved (their parts re-placed, their flaps sprung). normal is the
// contact normal pointing out of the part, in the world.
void dentPart(PartType* type, PartInstance* instance, const RigidBody* body, const Vector3& point, const Vector3& at,
              const Vector3& normal, float impulse) {
    const float scale = type->deformFactor * engineSettings().deformation;
    // With scale 0.5 an impulse of 1.0 gives a depth of 0.6 * 0.5 = 0.3 and a reach of 0.65 * 0.5
    // = 0.325. The caps keep a violent blow from folding the whole mesh.
    const float depth = std::fmin(impulse, 0.6f) * scale;
    const float reach = std::fmin(0.6f * impulse + 0.05f, 1.0f) * scale;
    Vector3 v;
    body->getPointVelocity(&point, v);
    // Comes before the test on depth and reach, so a blow too weak to dent still gives its burst.
    contactBurst(instance->ref, at, v, std::fabs(vec::dot(v, normal)), reach, static_cast<int>(impulse * 1000.0f));
    // Point and mesh are in the body's frame while the normal arrives in the world's, so the
    // normal is turned back by the body's rotation.
    Vector3 n = vec::rotateT(body->getRotation(), normal);
    n.normalize();
    const Vector3 p = vec::madd(point, n, -0.1f);
    // Written as negated comparisons, so that a NaN from the blow ends here too and never reaches
    // the mesh.
    if (!(depth > 0.01f) || !(reach > 0.1f)) return;
    const Vector3 dent = vec::scale(n, depth);
    // The dent goes into a private copy; in the shared mesh it would show on every part of the
    // type. If no copy can be made, the mesh is left as it is.
    if (instance->mesh.node() && type->makeMeshPrivate(instance)) dentMesh(instance->mesh, p, reach, dent);
    // A negative alpha means no decal. Otherwise it fills the top byte over white: 128 gives
    // 0x80FFFFFF.
    const int alpha = decalAlpha(depth);
    if (instance->texture.node() && alpha >= 0 && instance->renderObjectCount > 0 && type->makeTexturePrivate(instance))
        gfxEngine().addAttachment(instance->renderObjects[0], instance->texture, type->decalTexture,
                                  decalProjection(p, dent, reach), false, false,
                                  (static_cast<std::uint32_t>(alpha) << 24) | 0xFFFFFFu);
    for (int i = 0; i < instance->slotCount(); ++i) {
        SlotState& s = instance->slot(i);
        Vector3 x = s.position;
        Matrix34 r = s.rotation;
        // A result that is not above zero means the dent did not reach the slot, which then keeps
        // its pose.
        if (!(deformPhysicsPoint(p, reach, dent, 1, x, &r) > 0.0f)) continue;
        // Marks that the pose now belongs to this instance and differs from the slot's definition.
        s.flags |= kSlotOwnPose;
        s.position = x;
        s.rotation = r;
        PartOf other = partOf(s.part);
        const SlotState* theirs = other ? other.type->findSlotInstance(other.instance, s.otherSlot) : nullptr;
        // The other slot counts only if it still points back at this part.
        if (theirs && theirs->part.node() != instance->ref.node()) theirs = nullptr;
        // The part that hangs on the slot follows it.
        if (s.flags & kSlotHangs) {
            // Here this part hangs on the slot, so it is this part that must be realigned, with
            // the parts it carries after it. In the branch below the slot carries another part,
            // and that one is moved.
            type->realignInstalled(instance);
            type->moveInstalledParts(instance);
        } else if (other && (s.flags & kSlotHolds)) {
            other.type->realignInstalled(other.instance);
            other.type->moveInstalledParts(other.instance);
        }
        // The flap may be kept on either side of the joint; this part's own slot is asked first.
        FlapState* flap = s.flap ? s.flap : theirs ? theirs->flap : nullptr;
        if (flap && (flap->flags & kFlapLocked)) unlockFlap(*flap);
    }
}

}  // namespace

void PartType::contact(InstanceData* record, const Joint* joint, float impulse, int side) {
    auto* instance = static_cast<PartInstance*>(record);
    // A part whose condition is used up takes no more damage, which also keeps a blow that comes
    // back through a holder from being counted twice.
    if (!instance || instance->condition <= 0.0f) return;
    const float resistance = damageResistance > 0.0f ? damageResistance : 1.0f;
    // With scale 1 and resistance 2 an impulse of 0.2 takes 0.1 off the condition. A resistance of
    // zero or less counts as 1, so the division is always defined.
    instance->condition -= impulse * damageScale / resistance;
    if (instance->condition > 0.0f) {
        const ResourceNode* self = instance->ref.node();
        const RigidBody* a = joint ? joint->first() : nullptr;
        const RigidBody* b = joint ? joint->second() : nullptr;
        // The part's own body is found by its owner, as it may be either one of the joint. If
        // neither belongs to this part, the damage stands but nothing is heard or dented.
        const RigidBody* mine = a && a->owner.node() == self ? a : b && b->owner.node() == self ? b : nullptr;
        if (!mine) return;
        const Vector3& point = mine == a ? joint->pointA : joint->pointB;
        Vector3 at = joint->worldPoint;
        mine->localToWorld(&point, at);
        if (material.contactSound.node())
            SfxRef::play(material.contactSound, 1.0f, impulse * 25.0f / resistance, 0, &at, asNumber(instance->ref.id()),
                         0.0f, nullptr, nullptr);
        // The normal is turned round when this part is the joint's first body, so dentPart gets
        // the same sense on either side. A side of zero or more leaves no dent.
        if (side < 0) dentPart(this, instance, mine, point, at, vec::scale(joint->normal, mine == a ? -1.0f : 1.0f), impulse);
        return;
    }

    const RigidBody* top = topBodyOf(instance->physics);
    const PhysicsShape* shape = top ? top->getShape() : nullptr;
    // A part that is not installed, or whose top body cannot move, is not torn off: its condition
    // stops at zero.
    if (instance->partState != kPartInstalled || !shape || shape->inverseMass <= 0.0f) {
        instance->condition = 0.0f;
        return;
    }
    ResourceRef holder;
    int holderSlot = 0;
    // The holder and its slot are noted before uninstall, which takes the part off. A condition of
    // exactly zero leaves nothing to pass on, so no holder is looked up.
    if (joint && instance->condition < 0.0f) {
        for (int i = 0; i < instance->slotCount(); ++i) {
            const SlotState& s = instance->slot(i);
            // A part held by its bolts passes the blow on too.
            if (!(s.flags & (kSlotHangs | kSlotPending)) || !s.part.node()) continue;
            holder.set(s.part.node());
            holderSlot = s.otherSlot;
            break;
        }
    }
    // What the part could not absorb, turned back into impulse: a condition of -0.25 with
    // resistance 2 passes on 0.5.
    const float rest = -(resistance * instance->condition);
    instance->installer.release();
    uninstall(instance);
    PartOf on = partOf(holder);
    const SlotState* slot = on ? on.type->findSlotInstance(on.instance, holderSlot) : nullptr;
    const PartSlot* def = on ? on.type->findSlotDef(holderSlot) : nullptr;
    if (slot && def && joint) {
        // The holder gets a joint of its own, with its slot's body as the first body and the
        // slot's defined position as the point. Side -1 lets it be dented. If the rest breaks the
        // holder too, the same steps carry the blow on to what it hangs on.
        Joint passed;
        passed.bodyA.moveTo(physicsBodyOf(slot->body.node()));
        passed.pointA = def->position;
        passed.normal = joint->normal;
        on.type->contact(on.instance, &passed, rest, -1);
    }
    // Set only now, because the rest was worked out from the negative value.
    instance->condition = 0.0f;
}

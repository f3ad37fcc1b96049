// What a part tells the object that holds it: that it came or went ("add_part"/"rem_part" with
// its handle), and, when the holder is a car, what it brings to the car: lights, objects stretched
// between two slots, its wing and its roll bars. Render objects are named by their node ids, slot
// states, slots and wings by their handles, the compound body by its physics node's id.
#include "vehicles/parts/part_local.h"

#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "render/scene/instances/render_instance.h"
#include "resources/resource_node.h"
#include "vehicles/types/car_type.h"

#include <algorithm>

namespace parts {

namespace {
// An entry with at least one of the low six flag bits set is treated as a light. The light
// messages carry the whole flags word, not just these bits.
constexpr std::uint32_t kLightBits = 0x3f;

// Null both for an empty reference and for a node that is not a render instance, so callers test
// the result before use.
RenderInstance* renderPayloadOf(const ResourceRef& object) {
    auto* node = dynamic_cast<RenderInstanceNode*>(object.node());
    return node ? &node->payload : nullptr;
}

bool hasWing(const WingDef& w) { return w.dragArea != 0.0f || w.liftArea != 0.0f; }

// Render objects and the type's body entries are numbered separately, and renderDefIndex maps the
// first to the second. An entry number outside the type's table gives null; index itself must be
// below renderObjectCount.
const PartBodyDef* entryOf(const PartType* type, const PartInstance* instance, int index) {
    const int entry = instance->renderDefIndex[index];
    return entry >= 0 && entry < type->bodyCount ? &type->bodies[entry] : nullptr;
}

// A slot that was not found travels as 0 in the message text.
std::int32_t handleOf(SlotState* s) { return s ? asNumber(s->number.of(s, SlotState::kHandleKind)) : 0; }
}  // namespace

// The empty holder is ruled out first, since two empty references would otherwise compare equal
// and a loose part would seem to hold itself.
bool holdsItself(const PartInstance* instance) {
    return instance->holder.node() && instance->holder.node() == instance->ref.node();
}

int holderKind(PartType* type, PartInstance* instance) {
    if (holdsItself(instance)) return type->getInfo(instance, kQueryKind, nullptr);
    return gameWorld().getInfo(instance->holder, kQueryKind, nullptr);
}

// The part is the sender on both paths. One that holds itself gets the text straight in its type's
// handler, without going through the game world.
void tellHolder(PartType* type, PartInstance* instance, const char* text) {
    if (holdsItself(instance)) {
        type->handleEvent(instance, instance->ref, kEventText, EventParam::ofText(text));
        return;
    }
    gameWorld().sendEvent(instance->holder, instance->ref, kEventText, EventParam::ofText(text), nullptr);
}

void tell(const ResourceRef& target, const PartInstance* from, const char* text) {
    static const ResourceRef none;
    gameWorld().sendEvent(target, from ? from->ref : none, kEventText, EventParam::ofText(text), nullptr);
}

void setRenderOwner(const ResourceRef& object, std::uint32_t ownerId) {
    if (RenderInstance* r = renderPayloadOf(object)) r->lightSetKey = ownerId;
}

// The plane is stored as its normal followed by the distance along it, scaled by 10: point (0, 2,
// 0) with normal (0, 1, 0) gives 0, 1, 0, 20.
void setRenderPlane(const ResourceRef& object, const Vector3& point, const Vector3& normal) {
    RenderInstance* r = renderPayloadOf(object);
    if (!r) return;
    r->receivingPlane[0] = normal.x;
    r->receivingPlane[1] = normal.y;
    r->receivingPlane[2] = normal.z;
    r->receivingPlane[3] = point.dot(normal) * 10.0f;
}

// The node's type is tested before the fetch, so only game objects are fetched here.
GameInstancePayload* objectPayloadOf(const ResourceRef& object) {
    ResourceNode* node = object.node();
    if (!node || node->type != U_IGAME) return nullptr;
    return dynamic_cast<GameInstancePayload*>(node->fetch(kUseLoadNow | kUseNoUpdate, 1.0f, 0.0f, 0.0f));
}

RigidBody* bodyOf(const ResourceRef& physicsInstance) { return physicsBodyOf(physicsInstance.node()); }

RigidBody* topBodyOf(const ResourceRef& physicsInstance) {
    RigidBody* body = bodyOf(physicsInstance);
    return body ? body->attachmentRoot() : nullptr;
}

// Expresses an entry's pose relative to the main body. With no main body in range the type's own
// pose is returned unchanged. With an unrotated main body at (1, 0, 0), centre of mass (0, 0.5, 0)
// and an entry at (1, 2, 0), the position becomes (0, 1.5, 0).
void entryPoseOnMainBody(const PartType* type, const PartBodyDef& entry, Vector3& position, Matrix34& rotation) {
    if (type->mainBody < 0 || type->mainBody >= type->bodyCount) {
        position = entry.position;
        rotation = entry.orientation;
        return;
    }
    const PartBodyDef& main = type->bodies[type->mainBody];
    Vector3 reference = main.position;
    // Only a shape with a positive inverse mass moves the reference point to its centre of mass;
    // otherwise the main entry's own position is the origin.
    if (const PhysicsShape* shape = main.shape(); shape && shape->inverseMass > 0.0f) {
        if (const CollisionGeometry* g = shape->getGeometry()) {
            Vector3 centre;
            centre.rotate(main.orientation, g->centreOfMass);
            reference.add(centre);
        }
    }
    // The transpose of a rotation is its inverse, so this takes directions from the type's frame
    // into the main body's.
    Matrix34 back;
    back.setTranspose(main.orientation);
    rotation.setProduct(back, entry.orientation);
    Vector3 d;
    d.sub(entry.position, reference);
    position.rotate(back, d);
}

// Reports one render object to the car. atCreation lets "add_linked" go out although the second
// slot is not there yet, with 0 as its handle; later a missing second slot suppresses the message.
void announceRenderObject(PartType* type, PartInstance* instance, int index, bool atCreation) {
    const PartBodyDef* entry = entryOf(type, instance, index);
    ResourceRef& object = instance->renderObjects[index];
    if (!entry || !object.node()) return;
    if (entry->flags & kLightBits) {
        object.clearFlags(RIF_INVISIBLE);
        tellHolderf(type, instance, "add_light %d %d", asNumber(object.id()), asNumber(entry->flags));
    }
    if (!(entry->flags & kPartBodyLinked)) return;
    // The linked slot ids are shifted by the wheel: on wheel 2 a linked id of 100 means slot 102.
    // A negative wheel shifts nothing, but the message still carries the negative number.
    const int w = wheelOfSlotCode(instance->slotCode);
    const int shift = std::max(w, 0);
    SlotState* first = type->findSlotRecord(instance, entry->linked[0] + shift);
    if (entry->linked[1] != 0) {
        SlotState* second = type->findSlotRecord(instance, entry->linked[1] + shift);
        if (second || atCreation)
            tellHolderf(type, instance, "add_linked %d %d %d %d", asNumber(object.id()), w, handleOf(first), handleOf(second));
    } else if (first) {
        // With a single linked slot there is nothing to stretch, so the object is hung directly on
        // that slot's body and the holder is not told.
        RenderRef::attachChild(object, RenderRef::getBoneId(object, "bone00"), &first->body, &first->position,
                               &first->rotation);
    }
}

// Undoes announceRenderObject. "rem_linked" is sent without looking the slots up, so it also goes
// out for an object whose "add_linked" was held back.
void withdrawRenderObject(PartType* type, PartInstance* instance, int index) {
    const PartBodyDef* entry = entryOf(type, instance, index);
    ResourceRef& object = instance->renderObjects[index];
    if (!entry || !object.node()) return;
    if (entry->flags & kLightBits) {
        object.setFlags(RIF_INVISIBLE);
        tellHolderf(type, instance, "rem_light %d %d", asNumber(object.id()), asNumber(entry->flags));
    }
    if (!(entry->flags & kPartBodyLinked)) return;
    if (entry->linked[1] != 0) {
        tellHolderf(type, instance, "rem_linked %d %d", asNumber(object.id()), wheelOfSlotCode(instance->slotCode));
    } else if (instance->mainBody.node()) {
        // The object is hung back on this part's own main body, so it stops following the slot it
        // was attached to.
        Vector3 p;
        Matrix34 r;
        entryPoseOnMainBody(type, *entry, p, r);
        RenderRef::attachChild(object, RenderRef::getBoneId(object, "bone00"), &instance->mainBody, &p, &r);
    }
}

}  // namespace parts

using namespace parts;

namespace {

// Every part on a holding slot of instance, with its type.
template <class F> void forEachHeldPart(PartInstance* instance, F&& visit) {
    // Goes one level down only; sendMessages reaches deeper parts by calling itself for each part
    // visited here.
    for (int i = 0; i < instance->slotCount(); ++i) {
        SlotState& s = instance->slot(i);
        if (!(s.flags & kSlotHolds)) continue;
        if (PartOf on = partOf(s.part)) visit(on);
    }
}

void sendRollBars(PartType* type, PartInstance* instance, const char* word) {
    for (int i = 0; i < type->rollBarCount && i < kPartRollBars; ++i) {
        const RollBarDef& bar = type->rollBars[i];
        tellHolderf(type, instance, "%s %d %d %f %f", word, bar.wheelA, bar.wheelB, static_cast<double>(bar.stiffness),
                    static_cast<double>(bar.damping));
    }
}

// Walks the assembly from the top part down, reporting each part to the common holder. nested is 0
// for the top part and 1 below it; depth ends the walk past kChainMax.
void sendMessages(PartInstance* instance, int nested, int depth, bool attach) {
    PartOf self = partOf(instance->ref);
    if (!self || depth > kChainMax) return;
    PartType* type = self.type;
    const bool toOther = !holdsItself(instance);
    if (toOther)
        tellHolderf(type, instance, attach ? "add_part %d" : "rem_part %d",
                    asNumber(instance->number.of(instance, PartInstance::kHandleKind)));
    // Only the top part asks the holder for the owner id. Nested parts have theirs copied from the
    // part above before their own call.
    if (attach && toOther && !nested) instance->ownerId = static_cast<std::uint32_t>(gameWorld().getInfo(instance->holder, kQueryOwnerId, nullptr));
    for (int i = 0; i < instance->renderObjectCount; ++i) setRenderOwner(instance->renderObjects[i], instance->ownerId);
    // The holder is still set at this point on detaching too; it is released only at the end,
    // after the last message.
    if (holderKind(type, instance) == kKindCar) {
        for (int i = 0; i < instance->renderObjectCount; ++i) {
            if (attach) announceRenderObject(type, instance, i, false);
            else withdrawRenderObject(type, instance, i);
        }
        if (hasWing(type->wing))
            tellHolderf(type, instance, attach ? "add_wing %d %d" : "rem_wing %d %d",
                        asNumber(type->wing.handle.of(&type->wing, WingDef::kHandleKind)), asNumber(instance->physics.id()));
        sendRollBars(type, instance, attach ? "add_rollbar" : "rem_rollbar");
    }
    forEachHeldPart(instance, [&](PartOf on) {
        if (attach) {
            // Installed parts take the car itself as holder, not the part they sit on, so their
            // messages go to the same place. This must precede the recursive call, which reads all
            // three fields.
            on.instance->holder.set(instance->holder.node());
            on.instance->slotCode = instance->slotCode;
            on.instance->ownerId = instance->ownerId;
        }
        sendMessages(on.instance, 1, depth + 1, attach);
    });
    // Sent once per assembly, after every nested part has reported, so the holder updates with the
    // complete set.
    if (!nested && toOther) tellHolder(type, instance, "updatevariables");
    // Released last because the messages above need the holder. Nested parts have already released
    // theirs by then.
    if (!attach) {
        instance->holder.release();
        instance->slotCode = 0;
    }
}

}  // namespace

// A nonzero nested leaves the owner id as it is and sends no closing "updatevariables"; a null
// instance is ignored.
void CarType::sendAttachMessages(PartInstance* instance, int nested) {
    if (instance) sendMessages(instance, nested, 0, true);
}

void CarType::sendDetachMessages(PartInstance* instance, int nested) {
    if (instance) sendMessages(instance, nested, 0, false);
}

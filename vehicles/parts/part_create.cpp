// The life of a part object: its record made from the creation text with its compound of bodies,
// its slot states and its render objects for the detail level; the stock parts a part without a
// script installs on itself; placing it anew; and its end.
//
// Bodies. A part with a main body is a compound: a 1 kg root "part_comp" without geometry of its
// own carries every solid and trigger entry as an attached body, the main one with the physics node
// "bbone", and the click body ("click"). A part with only a click body is that body alone. New parts
// sleep until something wakes them.
#include "vehicles/parts/part_local.h"

#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "framework/world/replication.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/instances/render_instance.h"
#include "resources/resource_node.h"
#include "runtime/containers/event_args.h"
#include "runtime/core/error.h"
#include "runtime/core/scan.h"
#include "vehicles/types/car_type.h"

#include <new>

namespace {

constexpr std::uint32_t kPartEventMask = 0x10295;  // contact, impact, text, timer, force record, cursor
constexpr std::uint32_t kTriggerEventMask = 96;    // collision begins and ends
constexpr std::uint32_t kTriggerBodyFlags = 0x11040;
constexpr std::uint32_t kSteeringBodyFlags = kBodyKeepsMass | kBodyNoCollision;
// An entry with a bit of 0x37 set and 0x40 clear gets an invisible render object. Flags 0x01 hide
// it, 0x41 show it, and 0x08 alone hides nothing, as that bit lies outside the mask.
constexpr std::uint32_t kHiddenBits = 0x37;  // hidden from the ground plane and light lists, unless 0x40
constexpr std::uint32_t kShownAnyway = 0x40;
constexpr float kStockPartLift = 2.0f;  // m above the main body

// Wheel entries are passed over both when render objects are built and when resources are tested
// for readiness, so one never holds back a detail change of this part.
bool isWheelEntry(const PartBodyDef& b) { return (b.flags & kPartBodyOnWheel) != 0; }

// A body of the entry at its pose in the part's frame (position, R), its centre of mass at the
// geometry's reference point, attached to the compound root.
RigidBody* attachEntryBody(RigidBody* root, const PartBodyDef& b, const Vector3& position, const Matrix34& r) {
    PhysicsShape* shape = b.shape();
    if (!shape) return nullptr;
    Vector3 local = b.position;
    // The body is placed by its centre of mass when the shape can move, by the entry's position
    // when its inverse mass is zero. An unrotated entry at (0,0,1) with its centre of mass at
    // (0,0.2,0) gives local (0,0.2,1); on an unrotated part at (10,0,0) the body then stands at
    // (10,0.2,1).
    if (shape->inverseMass > 0.0f) {
        if (const CollisionGeometry* g = shape->getGeometry()) {
            Vector3 centre;
            centre.rotate(b.orientation, g->centreOfMass);
            local.add(centre);
        }
    }
    Vector3 p;
    p.rotate(r, local);
    p.add(position);
    Matrix34 rotation;
    // Both turns are needed: the entry's orientation is relative to the part, and the part's own
    // rotation r carries it into the world.
    rotation.setProduct(r, b.orientation);
    return physicsWorld().createAttachedBody(root, shape, p, &rotation);
}

// Sleep is asked of the root of the attachment, since an attached body moves with its root. No
// body, a root that cannot move and one already asleep are left alone.
void sleepTop(RigidBody* body) {
    RigidBody* top = body ? body->attachmentRoot() : nullptr;
    if (top && top->canMove() && !top->isAsleep()) top->sleep();
}

// Destroys a run-time copy an instance made of one of its type's resources.
void destroyPrivate(ResourceRef& ref, const ResourceRef& typeOwn) {
    // Three tests guard the destruction: there is a resource, it is not the one the type holds,
    // and its id is a run-time id. A resource shared with the type fails the second test and only
    // loses this reference.
    if (ref.node() && ref.node() != typeOwn.node() && isRuntimeId(ref.id())) ref.destroy();
    ref.release();
}

}  // namespace

// ---- Creation ----

InstanceData* PartType::createInstance(const ResourceRef& owner, const char* params) {
    auto* instance = new (std::nothrow) PartInstance;
    if (!instance) return nullptr;
    // Counted only once the allocation has succeeded; destroyInstance takes the count down again.
    ++instanceCount;
    // The physics come before the render objects, which are attached to the main and steering
    // bodies and take the ground plane stored on the way.
    buildInstancePhysics(owner, params, instance);
    ResourceRef parent;
    if (ResourceNode* node = owner.node()) parent.set(node->parent());
    // The node above the owner decides the first state: under a keeper the part starts as kept,
    // anywhere else as free. Only a free part is removed by the loose check in handleEvent.
    instance->partState = gameWorld().getInfo(parent, kQueryKind, nullptr) == kKindKeeper ? kPartKept : kPartFree;
    int lod = 0;
    if (ResourceNode* node = owner.node()) {
        // The starting level comes from the detail the node keeps, and that level's band goes into
        // the payload. Without a node the part is built at level 0.
        lod = lods.levelOf(node->keepDetail);
        if (GameInstancePayload* payload = parts::objectPayloadOf(instance->ref)) lods.bandOf(lod, &payload->updateLow, &payload->updateHigh);
    }
    buildRenderObjects(instance, lod);
    return instance;
}

PartInstance* PartType::buildInstancePhysics(const ResourceRef& owner, const char* params, PartInstance* instance) {
    // Bodies, slots and levels of the type are read below, so the type must be loaded first.
    if (loadCount == 0) load();
    instance->ref.set(owner.node());
    ResourceNode* node = instance->ref.node();
    instance->ownerId = instance->ref.id();
    instance->createParam = 0;

    Vector3 position{0.0f, 0.0f, 0.0f};
    Ypr angles{0.0f, 0.0f, 0.0f};
    // Position, three angles and a whole number, parted by commas. "1,2,3,0,0,0,5" puts the part
    // at (1,2,3) unrotated with createParam 5. Values the text leaves out keep the zeros set
    // above, so a null text means the origin.
    scanText(params ? params : "", "%f,%f,%f,%f,%f,%f,%d", &position.x, &position.y, &position.z, &angles.y, &angles.p,
             &angles.r, &instance->createParam);
    Matrix34 r;
    r.fromYpr(angles);
    // Until setGroundPlane is told otherwise, the ground plane goes through the part's own
    // position with the part's up axis as its normal.
    instance->groundPoint = position;
    r.getColumn(1, instance->groundNormal);

    if (lods.count > 0 && node) node->flags |= RIF_UPDATEABLE;
    instance->installedCount = 0;
    instance->flags = 0;
    instance->renderObjectCount = 0;

    // The click body counts only when it is a trigger and has a shape; otherwise the part is built
    // as if it had none.
    const bool hasClick = clickBody.kind == kBodyTrigger && clickBody.shape();
    if (mainBody >= 0) {
        PhysicsShape* compound = physicsWorld().createShape(1.0f, kGeometryConvexMesh, 0.0f, 0.0f, 0.0f, nullptr);
        PhysicsRef::create(instance->physics, instance->ref, compound, position, &r, "part_comp");
        RigidBody* root = PhysicsRef::bodyOf(instance->physics);
        if (root) {
            root->sleep();
            root->flags |= kBodyHasChildren;
        }
        // Without a root nothing can be attached, so the loop ends at once. An entry whose shape
        // is missing is skipped and the rest are still attached.
        for (int i = 0; root && i < bodyCount; ++i) {
            const PartBodyDef& b = bodies[i];
            if (b.kind != kBodySolid && b.kind != kBodyTrigger) continue;
            RigidBody* body = attachEntryBody(root, b, position, r);
            if (!body) continue;
            body->owner.set(node);
            if (i == mainBody) instance->mainBody.set(createPhysicsInstanceNode(instance->ref, body, "bbone"));
            // The steering body gets a node of its own, because render objects that turn with the
            // steering are attached to that node instead of the main body's.
            if (i == steeringBody) {
                body->node.set(createPhysicsInstanceNode(instance->ref, body, "steer"));
                instance->steerBody.moveTo(body);
                body->flags |= kSteeringBodyFlags;
            }
            // With a click body present the other bodies ignore rays, so a pick meets only the
            // click shape. Without one, each entry body can be picked unless its flags forbid it.
            if (hasClick || (b.flags & kPartBodyNotClickable)) body->flags |= kBodyNoRayCast;
            if (b.flags & kPartBodyNoCollision) body->flags |= kBodyNoCollision;
            if (b.kind == kBodyTrigger) {
                body->flags |= kTriggerBodyFlags;
                GameRef::setEventMask(instance->ref, kTriggerEventMask);
            }
        }
        if (root && hasClick) {
            if (RigidBody* click = attachEntryBody(root, clickBody, position, r)) {
                click->owner.set(node);
                instance->clickBody.set(createPhysicsInstanceNode(instance->ref, click, "click"));
            }
        }
        // Must follow the last attachment, the click body included, so that the compound is
        // rebuilt from the full set of bodies.
        if (root) physicsWorld().rebuildCompound(root);
        // When the main entry yielded no body, the compound's node stands in for it, so slots and
        // render objects still have something to hang on.
        if (!instance->mainBody.node()) instance->mainBody.set(instance->physics.node());
    } else if (hasClick) {
        // One physics node serves as the physics, the main body and the click body at once, so
        // code using the three references needs no special case.
        PhysicsRef::create(instance->physics, instance->ref, clickBody.shape(), position, &r, "click");
        instance->mainBody.set(instance->physics.node());
        instance->clickBody.set(instance->physics.node());
        sleepTop(PhysicsRef::bodyOf(instance->physics));
    }

    // A part starts as its own holder.
    instance->holder.set(node);
    instance->slotCode = 0;
    if (slotCount > 0) {
        instance->slotStates.reset(new (std::nothrow) SlotState[static_cast<std::size_t>(slotCount)]);
        // The count is set only when the array exists. Loops bounded by slotStateCount therefore
        // do nothing after a failed allocation, although the type still has slots.
        if (instance->slotStates) instance->slotStateCount = slotCount;
        int i = 0;
        // State i belongs to the i-th slot definition in list order, so both walks must advance
        // together. The pose is copied because a dent can later move this instance's slot away
        // from its definition.
        for (const ListLink* l = slots.first(); l && i < instance->slotStateCount; l = l->next(), ++i) {
            const auto* def = static_cast<const PartSlot*>(l);
            SlotState& s = instance->slot(i);
            s.body.set(instance->mainBody.node());
            s.position = def->position;
            s.rotation = def->rotation;
        }
    }

    instance->condition = 1.0f;
    instance->wear = 0.0f;
    // The rate is the reciprocal of the limit: a limit of 200 gives 0.005. A limit of zero means
    // no wear and avoids the division.
    instance->wearRate = internalDamageLimit != 0.0f ? 1.0f / internalDamageLimit : 0.0f;
    instance->wearKind = 0;
    // The instance starts on the type's own texture, mesh and render type. Private copies replace
    // them later, and destroyPrivate tells the two apart when the part ends.
    if (texture.node() != instance->texture.node()) instance->texture.set(texture.node());
    if (mesh.node() != instance->mesh.node()) instance->mesh.set(mesh.node());
    if (firstRenderObject.node() != instance->renderType.node()) instance->renderType.set(firstRenderObject.node());

    GameRef::setEventMask(instance->ref, kPartEventMask);

    // Only a car holds itself as a car: it keeps its own moving slots.
    if (slotCount > 0 && getInfo(instance, kQueryKind, nullptr) == kKindCar) {
        int i = 0;
        for (ListLink* l = slots.first(); l && i < instance->slotStateCount; l = l->next(), ++i) {
            auto* def = static_cast<PartSlot*>(l);
            // A slot without a move mode is fixed and needs no announcement.
            if (!def->moveMode) continue;
            SlotState& s = instance->slot(i);
            parts::tellHolderf(this, instance, "add_mslot %d %d", parts::asNumber(s.number.of(&s, SlotState::kHandleKind)),
                               parts::asNumber(def->number.of(def, PartSlot::kHandleKind)));
        }
    }
    return instance;
}

// ---- Render objects ----

void PartType::buildRenderObjects(PartInstance* instance, int lod) {
    if (!instance) return;
    bool present[kPartBodies] = {};
    // Entries marked in present already have an object that suits this level and are not built a
    // second time, so the function can be called at each change of level.
    keepRenderObjectsAt(instance->renderObjects, instance->renderDefIndex, instance->renderObjectCount, bodies, bodyCount, lod,
                        present);

    const bool onCar = parts::holderKind(this, instance) == kKindCar;
    bool missingLogged = false;
    for (int i = 0; i < bodyCount && instance->renderObjectCount < kPartRenderObjects; ++i) {
        const PartBodyDef& b = bodies[i];
        if (b.kind != kBodyRender || present[i] || isWheelEntry(b) || !b.showsAtLod(lod)) continue;
        // The entry that uses the type's first render object takes the instance's render type
        // instead, which may be a private copy. Other entries share the type's resource.
        const ResourceRef& type = b.resource.node() == firstRenderObject.node() ? instance->renderType : b.resource;
        ResourceNode* made = type.node() ? createRenderInstanceNode(instance->ref, type, "part_r_o") : nullptr;
        if (!made) continue;
        const int index = instance->renderObjectCount++;
        // Objects and entries are numbered apart, so each object remembers its entry. With entry 0
        // solid and entries 1 and 2 for rendering, objects 0 and 1 store 1 and 2.
        instance->renderDefIndex[index] = i;
        ResourceRef& object = instance->renderObjects[index];
        object.set(made);
        parts::setRenderOwner(object, instance->ownerId);
        parts::setRenderPlane(object, instance->groundPoint, instance->groundNormal);

        if ((b.flags & kPartBodyOnSteering) && instance->steerBody.owner<RigidBody>()) {
            RigidBody* steer = instance->steerBody.owner<RigidBody>();
            ResourceRef steerNode;
            steerNode.set(steer->node.node());
            RenderRef::attachChild(object, RenderRef::getBoneId(object, "bone00"), &steerNode, &b.position, &b.orientation);
        } else if (instance->mainBody.node()) {
            Vector3 p;
            Matrix34 rotation;
            // The entry's pose is given in the part's frame, while the main body may sit at its
            // centre of mass, so the pose is converted before the object is attached.
            parts::entryPoseOnMainBody(this, b, p, rotation);
            RenderRef::attachChild(object, RenderRef::getBoneId(object, "bone00"), &instance->mainBody, &p, &rotation);
            // A skinned part has a second bone, placed at the same pose plus skinOffset. Only the
            // first object gets it.
            if (skinned && index == 0) {
                p.add(skinOffset);
                RenderRef::attachChild(object, RenderRef::getBoneId(object, "bone01"), &instance->mainBody, &p, &rotation);
            }
        } else if (!missingLogged) {
            logError("Missing clickdef in %08x", typeRef.id());
            missingLogged = true;
        }
        // The creation number picks the colour modulo the number of colours: 7 with three colours
        // takes index 1. The cast to an unsigned type keeps the index in range for negative
        // numbers too.
        if (!b.colors.empty())
            RenderRef::setColor(object, static_cast<std::uint32_t>(
                                            b.colors[static_cast<std::size_t>(instance->createParam) % b.colors.size()]));
        if (((b.flags & kHiddenBits) && !(b.flags & kShownAnyway)) || (instance->flags & kPartFilteredOut))
            object.setFlags(RIF_INVISIBLE);
        // Announced last, when the object is attached, coloured and has its visibility set.
        if (onCar) parts::announceRenderObject(this, instance, index, true);
    }
}

void PartType::setGroundPlane(PartInstance* instance, const Vector3& point, const Vector3& normal) {
    if (!instance) return;
    // Stored as well as applied, since objects built later at another level take their plane from
    // the instance.
    instance->groundPoint = point;
    instance->groundNormal = normal;
    for (int i = 0; i < instance->renderObjectCount; ++i) {
        const ResourceRef& object = instance->renderObjects[i];
        if (object.node() && !(object.node()->flags & RIF_INVISIBLE)) parts::setRenderPlane(object, point, normal);
    }
}

// Answers 0 while a render entry needed at this level has no technique yet. Entries already shown
// by an object are passed over, and so are those without a node or with a resource of another
// type, so neither can block the change.
int PartType::renderResourcesReady(PartInstance* instance, int lod) {
    if (!instance) return 0;
    for (int i = 0; i < bodyCount; ++i) {
        const PartBodyDef& b = bodies[i];
        if (b.kind != kBodyRender || isWheelEntry(b) || !b.showsAtLod(lod)) continue;
        bool shown = false;
        for (int k = 0; k < instance->renderObjectCount && !shown; ++k) shown = instance->renderDefIndex[k] == i;
        if (shown) continue;
        const ResourceRef& type = b.resource.node() == firstRenderObject.node() ? instance->renderType : b.resource;
        ResourceNode* node = type.node();
        if (node && node->type == U_TROBJECT && !RenderTechnique::get(type)) return 0;
    }
    return 1;
}

// ---- Placing anew, stock parts, the end ----

void PartType::reCreate(InstanceData* record, EventArgs* args) {
    auto* instance = static_cast<PartInstance*>(record);
    if (!instance || !args) return;
    Vector3 p{0, 0, 0}, v{0, 0, 0}, w{0, 0, 0};
    Ypr a{0, 0, 0};
    // Twelve numbers: position, angles, velocity and angular velocity. All start at zero.
    unpackEventArgs(*args, "ffffffffffff", &p.x, &p.y, &p.z, &a.y, &a.p, &a.r, &v.x, &v.y, &v.z, &w.x, &w.y, &w.z);
    Matrix34 m;
    m.fromYpr(a);
    GameRef::setBodyTransform(instance->mainBody, &p, &m);
    // The pose is set through the main body, but the velocities belong to the top body, which
    // carries the whole compound.
    RigidBody* top = parts::topBodyOf(instance->mainBody);
    if (!top) return;
    top->currentState().velocity = v;
    top->currentState().setAngularVelocity(w);
    // The squares are compared, so the threshold is 0.01 in speed: 0.02 m/s gives 0.0004 and wakes
    // the body, 0.005 m/s gives 0.000025 and lets it sleep.
    const bool moving = v.dot(v) > 0.0001f || w.dot(w) > 0.0001f;
    if (moving && top->isAsleep()) top->wake();
    else if (!moving && !top->isAsleep() && top->canMove()) top->sleep();
}

void PartType::postCreate(InstanceData* record) {
    auto* instance = static_cast<PartInstance*>(record);
    GameInstancePayload* payload = instance ? parts::objectPayloadOf(instance->ref) : nullptr;
    if (!payload || payload->scriptObject) return;
    Vector3 at = instance->groundPoint;
    if (const RigidBody* main = parts::bodyOf(instance->mainBody)) at = main->currentState().position;
    // Written in the form buildInstancePhysics reads, with zero angles and this part's creation
    // number, so stock parts choose their colour by the same number. A main body at height 1.25
    // gives "3.250" for y.
    char text[kMessageSize];
    formatText(text, "%.3f,%.3f,%.3f,0,0,0,%d", static_cast<double>(at.x), static_cast<double>(at.y + kStockPartLift),
               static_cast<double>(at.z), instance->createParam);
    char install[kMessageSize];
    // The second number names this part as the installer. The command ends there, so holder and
    // slot stay zero and no particular place is asked for.
    formatText(install, "install 0 %d", parts::asNumber(instance->ref.id()));
    for (ListLink* l = stockParts.first(); l; l = l->next()) {
        const ResourceRef& type = static_cast<StockPartRef*>(l)->gameType;
        if (!type.node() || !instance->ref.node()) continue;
        ResourceRef stock;
        stock.set(createNativeGameInstanceNode(instance->ref, type, nullptr, text, "sp"));
        if (!stock.node()) continue;
        parts::tell(stock, instance, install);
        // A stock part that found no place would be left lying above this one, so it is queued for
        // destruction.
        if (gameWorld().getInfo(stock, kQueryPartState, nullptr) != kPartInstalled) gameWorld().queueDestroy(stock);
    }
    // Done after the installs, so that the body is asleep once the stock parts are on.
    sleepTop(parts::bodyOf(instance->mainBody));
}

namespace {
// A part that goes while it hangs on a holder leaves no holder slot that still counts it.
void releaseHolderSlots(PartInstance* instance) {
    for (int i = 0; i < instance->slotCount(); ++i) {
        SlotState& s = instance->slot(i);
        if (!(s.flags & (kSlotHangs | kSlotPending)) || !s.part.node()) continue;
        PartOf holder = partOf(s.part);
        SlotState* other = holder ? holder.type->findSlotInstance(holder.instance, s.otherSlot) : nullptr;
        // The holder's slot is cleared only if it still points back at this part; a slot that has
        // since taken another part is left alone.
        if (!other || other->part.node() != instance->ref.node()) continue;
        // Only a slot that holds was counted. A pending one is released without touching the
        // count.
        if (other->flags & kSlotHolds) --holder.instance->installedCount;
        other->flags &= ~(kSlotHolds | kSlotPending | kSlotRemoving);
        other->part.release();
        other->otherSlot = 0;
    }
}
}  // namespace

int PartType::destroyInstance(InstanceData* record, int) {
    auto* instance = static_cast<PartInstance*>(record);
    if (!instance) return 1;
    // Must come before the delete, as it reads the slots, bodies and lists of the record.
    releasePartInstance(instance);
    delete instance;
    --instanceCount;
    return 1;
}

void PartType::releasePartInstance(PartInstance* instance) {
    // First of all, while this part's slot states still say which holder slot to clear.
    releaseHolderSlots(instance);
    // Parts held by this one's slots go with it; a slot by which this part itself hangs on a
    // holder is not meant here.
    for (int i = 0; i < instance->slotCount(); ++i)
        if ((instance->slot(i).flags & kSlotHolds) && instance->slot(i).part.node()) instance->slot(i).part.destroy();
    if (RigidBody* compound = parts::bodyOf(instance->physics)) {
        // An installed part's body may be attached to another compound, and must leave it before
        // it is deleted.
        if (compound->flags & kBodyAttached) physicsWorld().detachBody(compound);
        physicsWorld().deleteBody(compound);
    }
    instance->physics.destroy();
    instance->clickBody.destroy();
    for (int i = 0; i < instance->renderObjectCount; ++i) instance->renderObjects[i].destroy();
    // Freed only after both passes over the slots above.
    instance->slotStates.reset();
    instance->slotStateCount = 0;
    // The type's own resource is passed along, so that only a copy private to this instance is
    // destroyed.
    destroyPrivate(instance->texture, texture);
    destroyPrivate(instance->mesh, mesh);
    destroyPrivate(instance->renderType, firstRenderObject);
    for (ListLink* l = instance->installedParts.first(); l;) {
        // The next link is read first because the entry is deleted within the turn.
        ListLink* next = l->next();
        auto* entry = static_cast<ObjectRefNode*>(l);
        if (entry->ref.node()) gameWorld().queueDestroy(entry->ref);
        delete entry;
        l = next;
    }
    unlinkNetRecord(instance);
}

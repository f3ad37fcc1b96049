// Putting a part on a slot and taking it off: the join of the two slot states, the part's compound
// hung from its holder's and freed again, the parts installed on it carried along, and the
// messages and script calls on the way.
//
// Bodies. An installed part's compound hangs from the compound that carries its holder's slot
// body (the nearest of that body and its ancestors with a shape of its own), not from the slot body
// itself: a body made from a definition entry shares its type's shape, and rebuilding that shape
// around the part would change every instance of the type. A part taken off by hand is kept static
// and asleep at the origin under whoever took it; a part that falls off lies loose and dynamic,
// and checks every 10 s whether it is still seen.
#include "vehicles/parts/part_local.h"

#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/objects/script_calls.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "framework/world/timers.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "resources/resource_node.h"
#include "vehicles/drive/flap_step.h"
#include "vehicles/types/car_type.h"
#include "vm/classes/class.h"
#include "vm/jvm.h"
#include "vm/objects/instance.h"

using namespace parts;

namespace {

// All bits set in one 16-bit half of a damage mode: that half is to be left as it is.
constexpr std::uint32_t kNoMode = 0xFFFF;
constexpr int kTimerLooseCheck = 3;
constexpr float kLooseCheckDelay = 10.0f;  // s

void callScript(const PartInstance* instance, const char* method) {
    GameInstancePayload* payload = objectPayloadOf(instance->ref);
    if (payload && payload->scriptObject) callObjectScript(payload, method);
}

// The script method with a new GameRef on part (none when the object has no script or there is no
// GameRef class).
void callScriptWithPart(const PartInstance* instance, const char* method, const ResourceRef& part) {
    GameInstancePayload* payload = objectPayloadOf(instance->ref);
    Instance* self = payload ? payload->scriptObject : nullptr;
    if (!self) return;
    Class* cls = self->jvm()->getClassByName(self->cls, "LGameRef;", true);
    Instance* ref = cls ? cls->newInstance() : nullptr;
    if (!ref) return;
    giveScriptPeer(ref, part.node());
    callObjectScript(payload, method, ScriptArg::ofObject(ref));
}

// Replaces the low and the high half of kind separately. Kind 0x00020005 with mode 0xFFFF0003
// gives 0x00020003: the low half is taken over and the high half stays. Mode -1 returns kind
// unchanged.
std::uint32_t withDamageMode(std::uint32_t kind, std::int32_t mode) {
    const auto m = static_cast<std::uint32_t>(mode);
    if ((m & 0xffff) != kNoMode) kind = (kind & 0xffff0000u) | (m & 0xffff);
    if ((m >> 16) != kNoMode) kind = (kind & 0xffffu) | (m & 0xffff0000u);
    return kind;
}

// The search starts at the slot body itself and climbs only across attached bodies. It gives null
// when none of them has a shape of its own; installPart then leaves the part's body where it is.
RigidBody* hangingBody(RigidBody* slotBody) {
    for (RigidBody* b = slotBody; b; b = (b->flags & kBodyAttached) ? b->parent : nullptr)
        if (const PhysicsShape* s = b->getShape(); s && (s->flags & kShapeDeletedWithBody)) return b;
    return nullptr;
}

// The holder side of one of instance's slots, when it is the other half of the join.
SlotState* otherSide(const PartInstance* instance, const SlotState& s, PartOf* holder) {
    *holder = partOf(s.part);
    // The join counts only if the other slot names this instance in return, so a reference left on
    // one side gives null. *holder may be set even then, so callers test the returned slot.
    SlotState* other = *holder ? holder->type->findSlotInstance(holder->instance, s.otherSlot) : nullptr;
    return other && other->part.node() == instance->ref.node() ? other : nullptr;
}

void placeSkin(PartType* type, PartInstance* instance) {
    if (!type->skinned || !instance->mainBody.node() || instance->renderObjectCount <= 0) return;
    // renderDefIndex leads from a render object back to its entry in the type's bodies. The range
    // is checked because that entry supplies the pose.
    const int entry = instance->renderDefIndex[0];
    if (entry < 0 || entry >= type->bodyCount) return;
    Vector3 p;
    Matrix34 r;
    entryPoseOnMainBody(type, type->bodies[entry], p, r);
    // The offset is added after the pose has been worked out relative to the main body, so it is
    // measured along the main body's axes.
    p.add(type->skinOffset);
    ResourceRef& object = instance->renderObjects[0];
    RenderRef::attachChild(object, RenderRef::getBoneId(object, "bone01"), &instance->mainBody, &p, &r);
}

void moveParts(PartInstance* instance, int depth);

// An attached body taken out of its compound, the compound woken for it first; the compound's top
// and whether it slept, to put it back to sleep.
struct Detached {
    RigidBody* top;
    bool slept;
};
Detached detachAwake(RigidBody* body) {
    // The root has to be noted before the detach; afterwards the body no longer leads to the
    // compound it came from.
    Detached from{body->attachmentRoot(), false};
    from.slept = from.top->isAsleep();
    if (from.slept) from.top->wake();
    physicsWorld().detachBody(body);
    return from;
}

}  // namespace

// ---- Installing ----

void PartType::attachToSlot(PartInstance* instance, int ownSlot, const ResourceRef& holderRef, int holderSlot) {
    if (!instance) return;
    PartOf holder = partOf(holderRef);
    SlotState* mine = findSlotInstance(instance, ownSlot);
    SlotState* theirs = holder ? holder.type->findSlotInstance(holder.instance, holderSlot) : nullptr;
    // Both slots are looked up before anything is written, so an unknown slot number on either
    // side leaves both parts as they were.
    if (!mine || !theirs) return;
    if (instance->installer.node()) GameRef::setParent(instance->ref, instance->installer);
    instance->partState = kPartInstalled;
    Vector3 position{0, 0, 0};
    Matrix34 rotation;
    rotation.identity();
    // Besides the pose this yields the number of bolts, which decides at the end whether the join
    // is completed at once or stays pending until installPart is called.
    const int bolts = computeSlotPose(instance, ownSlot, holderRef, holderSlot, position, rotation);
    GameRef::setBodyTransform(instance->mainBody.node() ? instance->mainBody : instance->physics, &position, &rotation);
    // Each side records the other, and otherSide relies on that. Joining own slot 1 to the
    // holder's slot 4 stores 4 in this part's state and 1 in the holder's.
    mine->flags |= kSlotPending;
    mine->part.set(holderRef.node());
    mine->otherSlot = holderSlot;
    theirs->flags |= kSlotPending;
    theirs->part.set(instance->ref.node());
    theirs->otherSlot = ownSlot;
    if (skinned && instance->mainBody.node() && instance->renderObjectCount > 0) {
        ResourceRef& object = instance->renderObjects[0];
        // For now the skin hangs from the body of the joining slot, at that slot's pose; placeSkin
        // moves it to the main body when it next runs.
        RenderRef::attachChild(object, RenderRef::getBoneId(object, "bone01"), &mine->body, &mine->position, &mine->rotation);
    }
    if (bolts == 0) CarType::installPart(instance);
}

// Completes the joins that attachToSlot left pending: flags and counts first, then the bodies,
// then the parts carried along, and last the messages and the script.
void CarType::installPart(PartInstance* instance) {
    PartOf self = partOf(instance ? instance->ref : ResourceRef());
    if (!self) return;
    PartType* type = self.type;
    SlotState* first = nullptr;
    PartOf firstHolder;
    for (int i = 0; i < instance->slotCount(); ++i) {
        SlotState& s = instance->slot(i);
        if (!(s.flags & kSlotPending)) continue;
        PartOf holder;
        SlotState* other = otherSide(instance, s, &holder);
        s.flags = (s.flags & ~kSlotPending) | kSlotHangs;
        // A join adds one to the count at both ends, and detachFromHolder takes both off again.
        // This side is counted even if the other half no longer matches.
        ++instance->installedCount;
        if (!other) continue;
        other->flags = (other->flags & ~kSlotPending) | kSlotHolds;
        ++holder.instance->installedCount;
        const PartSlot* def = holder.type->findSlotDef(s.otherSlot);
        // The holder's slot can override the wear kind that the part inherits from its holder.
        // Parts further out are visited only if the result differs from what this part had.
        const std::uint32_t kind = withDamageMode(holder.instance->wearKind, def ? def->damageMode : -1);
        const bool changed = kind != instance->wearKind;
        instance->wearKind = kind;
        if (changed) type->propagateWearKind(instance);
        // A part may join at several slots, but its body hangs from one holder only, and the first
        // complete join decides which.
        if (!first) {
            first = &s;
            firstHolder = holder;
        }
    }
    // Without a complete join there is no holder to hang from, so the bodies, messages and script
    // are left alone.
    if (!first) return;

    // The compound hangs from the holder's.
    SlotBodyQuery query;
    query.slotId = first->otherSlot;
    gameWorld().getInfo(first->part, kQuerySlotBody, &query);
    RigidBody* part = bodyOf(instance->physics);
    RigidBody* holderBody = hangingBody(physicsBodyOf(query.body.node()));
    // All three tests are needed: either body may be missing, and a body must not be attached to
    // itself.
    if (part && holderBody && holderBody != part) {
        RigidBody* top = part->attachmentRoot();
        // A part kept in hand was made static and not dynamic by detachFromHolder; both changes
        // are undone before it joins a moving compound.
        if (PhysicsShape* shape = top->getShape()) shape->flags &= ~kShapeStatic;
        top->flags |= kBodyDynamic;
        RigidBody* holderTop = holderBody->attachmentRoot();
        const bool holderSlept = holderTop->isAsleep();
        if (top->isAsleep()) top->wake();
        // Both compounds are awake while the attachment changes. The holder is put back to sleep
        // afterwards if it slept, so fitting a part does not set a resting car moving.
        if (holderSlept) holderTop->wake();
        if (part->flags & kBodyAttached) physicsWorld().detachBody(part);
        part->attachTo(holderBody);
        // The holder's compound is rebuilt only after the attach, so that it takes the new part
        // in.
        physicsWorld().rebuildCompound(holderBody);
        if (holderSlept) holderTop->sleep();
    }

    // This has to come before the installer is released at the end, because moveParts hands the
    // installer on to the parts carried by this one.
    type->moveInstalledParts(instance);
    // The old holder is told first, while instance->holder still names it; the query on the next
    // line overwrites that reference.
    if (instance->holder.node()) sendDetachMessages(instance, 0);
    gameWorld().getInfo(first->part, kQueryHolder, &instance->holder);
    if (instance->holder.node()) {
        instance->slotCode = type->slotCategory(instance, 0) & 0xffff;
        sendAttachMessages(instance, 0);
    }
    callScript(instance, "install");
    instance->installer.release();
}

// ---- Taking off ----

void PartType::uninstall(PartInstance* instance) {
    // Marks each hanging slot and its other half for removal, then takes the part off at once if
    // no bolts hold it. Otherwise the marks stay until detachFromHolder is called.
    if (!instance || instance->partState != kPartInstalled) return;
    int bolts = 0;
    for (int i = 0; i < instance->slotCount(); ++i) {
        SlotState& s = instance->slot(i);
        if (!(s.flags & kSlotHangs)) continue;
        s.flags |= kSlotRemoving;
        if (const PartSlot* own = slotAt(i)) bolts += own->boltCount;
        PartOf holder;
        if (SlotState* other = otherSide(instance, s, &holder)) {
            other->flags |= kSlotRemoving;
            if (const PartSlot* def = holder.type->findSlotDef(s.otherSlot)) bolts += def->boltCount;
        }
    }
    // The bolts of both slot definitions count over all joins: 2 on the part's slot and 1 on the
    // holder's make 3, and the part stays on.
    if (bolts == 0) detachFromHolder(instance);
}

// Undoes the marked joins on both sides, then settles the part as kept or loose. It acts only on
// slots with kSlotRemoving, so uninstall or another caller must have set that first.
void PartType::detachFromHolder(PartInstance* instance) {
    if (!instance) return;
    bool marked = false;
    for (int i = 0; i < instance->slotCount(); ++i) {
        SlotState& s = instance->slot(i);
        if (!(s.flags & kSlotRemoving)) continue;
        marked = true;
        PartOf holder;
        if (SlotState* other = otherSide(instance, s, &holder)) {
            // A join that was still pending never raised the counts, so they go down only where
            // kSlotHolds or kSlotHangs shows that installPart completed it.
            if (other->flags & kSlotHolds) --holder.instance->installedCount;
            other->flags &= ~(kSlotHolds | kSlotRemoving);
            other->part.release();
            other->otherSlot = 0;
            if (FlapState* f = other->flap) {
                // The car drops the state itself when it hears the part went.
                if (RigidBody* b = f->partBody.owner<RigidBody>()) b->flags &= ~kBodyReportOnly;
                f->partBody.unlink();
            }
            other->flap = nullptr;
        }
        if (s.flags & kSlotHangs) --instance->installedCount;
        s.flags &= ~(kSlotHangs | kSlotRemoving);
        s.part.release();
        s.otherSlot = 0;
    }
    instance->wearKind = 0;
    if (!marked) return;

    RigidBody* body = bodyOf(instance->physics);
    // The installer decides between the two endings: with one set the part was taken by hand,
    // without one it fell off.
    const bool byHand = instance->installer.node() != nullptr;
    if (byHand) {
        callScript(instance, "remove");
        if (body && (body->flags & kBodyAttached)) {
            const Detached from = detachAwake(body);
            PhysicsShape* shape = body->getShape();
            // An inverse mass above 0 means a finite mass. Only such a body is handed to the
            // world's active root here.
            if (shape && shape->inverseMass > 0.0f) {
                shape->flags |= kShapeStatic;
                body->flags &= ~kBodyDynamic;
                body->attachTo(physicsWorld().activeRoot);
            }
            body->sleep();
            // The compound left behind goes back to sleep only if it slept before; the part
            // itself, kept in hand, sleeps in either case.
            if (from.slept) from.top->sleep();
        }
        GameRef::setBodyTransform(instance->mainBody.node() ? instance->mainBody : instance->physics, nullptr, nullptr);
        GameRef::setParent(instance->ref, instance->installer);
        instance->partState = kPartKept;
    } else {
        if (GameInstancePayload* payload = objectPayloadOf(instance->ref); payload && payload->scriptObject) {
            callObjectScript(payload, "falloff");
            // The script may have let the object go meanwhile.
            if (GameInstancePayload* still = objectPayloadOf(instance->ref); still && still->scriptObject) still->scriptObject->pin();
        }
        if (body && (body->flags & kBodyAttached)) {
            const Detached from = detachAwake(body);
            PhysicsShape* shape = body->getShape();
            if (shape && shape->inverseMass > 0.0f) {
                shape->flags &= ~kShapeStatic;
                body->flags |= kBodyDynamic;
                body->attachTo(physicsWorld().activeRoot);
            } else if (shape) {
                // A shape of infinite mass cannot fall, so it is made static and is not attached
                // to the active root.
                shape->flags |= kShapeStatic;
                body->flags &= ~kBodyDynamic;
            }
            // The loose part takes over the state of the compound it left: off a sleeping car it
            // sleeps, off a moving one it stays awake and can fall.
            if (from.slept) {
                from.top->sleep();
                body->sleep();
            }
        }
        // The node moves up one level, to its parent's parent, so the part no longer belongs to
        // the object it fell from. If there is no such level it stays where it is.
        if (ResourceNode* node = instance->ref.node(); node && node->parent() && node->parent()->parent()) {
            ResourceRef up;
            up.set(node->parent()->parent());
            GameRef::setParent(instance->ref, up);
        }
        instance->partState = kPartFree;
        // The delay runs in simulated time: a part that falls off at 42 s is due for its check at
        // 52 s.
        GameRef::addTimer(instance->ref, gameWorld().simulatedTime() + kLooseCheckDelay, kTimerEventCode,
                          EventParam::ofInt(kTimerLooseCheck), nullptr);
    }
    placeSkin(this, instance);

    // The new state, parent and installer must be in place by now, since moveParts copies them to
    // the parts still sitting on this one.
    moveInstalledParts(instance);
    instance->ownerId = instance->ref.id();
    if (instance->holder.node()) CarType::sendDetachMessages(instance, 0);
    // A part without a holder is its own holder. The detach message goes out before this
    // assignment and the attach message after it.
    instance->holder.set(instance->ref.node());
    CarType::sendAttachMessages(instance, 0);
    instance->installer.release();
}

// ---- Parts on parts ----

namespace {
void moveParts(PartInstance* instance, int depth) {
    // The limit ends the recursion even if the slots of some parts lead round in a circle.
    if (depth > kChainMax) return;
    ResourceRef parent;
    // Carried parts go under the same parent node as this part, as its siblings and not as its
    // children.
    if (ResourceNode* node = instance->ref.node()) parent.set(node->parent());
    for (int i = 0; i < instance->slotCount(); ++i) {
        SlotState& s = instance->slot(i);
        if (!(s.flags & kSlotHolds)) continue;
        PartOf on = partOf(s.part);
        if (!on) continue;
        on.type->realignInstalled(on.instance);
        // The installer is lent for the recursion, so that deeper parts receive it in the same
        // way, and is released again straight after.
        on.instance->installer.set(instance->installer.node());
        if (parent.node()) GameRef::setParent(on.instance->ref, parent);
        on.instance->partState = instance->partState;
        moveParts(on.instance, depth + 1);
        on.instance->installer.release();
    }
}
}  // namespace

void PartType::moveInstalledParts(PartInstance* instance) {
    if (instance) moveParts(instance, 0);
}

// Puts the part back on the pose of its joins. The whole sequence runs once for each slot by which
// it hangs, so with several joins the last one settles the pose.
void PartType::realignInstalled(PartInstance* instance) {
    if (!instance) return;
    for (int i = 0; i < instance->slotCount(); ++i) {
        SlotState& s = instance->slot(i);
        if (!(s.flags & kSlotHangs)) continue;
        const PartSlot* own = slotAt(i);
        const int ownSlot = own ? own->slotId : 0;
        Vector3 position{0, 0, 0};
        Matrix34 rotation;
        rotation.identity();
        computeSlotPose(instance, ownSlot, s.part, s.otherSlot, position, rotation);
        RigidBody* compound = bodyOf(instance->physics);
        RigidBody* parent = compound && (compound->flags & kBodyAttached) ? compound->parent : nullptr;
        // The body is moved while free, then attached to the same parent again, after which the
        // parent's compound is rebuilt around the new pose. A body that was not attached just gets
        // the transform.
        if (parent) physicsWorld().detachBody(compound);
        GameRef::setBodyTransform(instance->mainBody.node() ? instance->mainBody : instance->physics, &position, &rotation);
        if (parent) {
            compound->attachTo(parent);
            physicsWorld().rebuildCompound(parent);
            compound->placeAttached();
        }
        placeSkin(this, instance);
    }
}

void PartType::propagateWearKind(PartInstance* instance) {
    if (!instance) return;
    int index = 0;
    // The definitions are a list and the states are indexed, so both are walked in step: the n-th
    // definition belongs to the n-th state.
    for (const ListLink* l = slots.first(); l && index < instance->slotCount(); l = l->next(), ++index) {
        SlotState& s = instance->slot(index);
        if (!(s.flags & kSlotHolds)) continue;
        PartOf on = partOf(s.part);
        if (!on) continue;
        const std::uint32_t kind = withDamageMode(instance->wearKind, static_cast<const PartSlot*>(l)->damageMode);
        // An unchanged kind ends the walk on this branch. Otherwise a part of kind 0x00010002 with
        // slot mode 0xFFFF0005 passes on 0x00010005, and the parts beyond follow from that.
        if (kind == on.instance->wearKind) continue;
        on.instance->wearKind = kind;
        on.type->propagateWearKind(on.instance);
    }
}

// ---- Repair and hinges ----

namespace {

// The hinge state of a slot: its own, else the one of the matching state on the other side.
FlapState* hingeOf(const PartInstance* instance, SlotState& s, PartOf* other) {
    // The other side is looked up even when this slot has its own hinge, because closeHinge needs
    // to know the part found there.
    SlotState* theirs = otherSide(instance, s, other);
    return s.flap ? s.flap : theirs ? theirs->flap : nullptr;
}

// The part that hangs on the slot re-placed on it, its hinge captured there and locked.
void closeHinge(PartType* type, PartInstance* instance, const SlotState& s, const PartOf& other, FlapState& f) {
    // Only the hanging side of a join can be re-placed: this part if it hangs here, else the part
    // on the other side.
    if (s.flags & kSlotHangs) type->realignInstalled(instance);
    else if (other) other.type->realignInstalled(other.instance);
    // The capture must follow the re-placing, or the hinge would be locked in the pose it was open
    // in.
    captureFlapBodies(f);
    lockFlap(f);
}

}  // namespace

// Resets each slot to the pose in its definition and seats whatever is joined there again. The
// result is the number of slots gone through, not of those that needed it.
int CarType::repairPart(PartInstance* instance) {
    PartOf self = partOf(instance ? instance->ref : ResourceRef());
    if (!self) return 0;
    int index = 0;
    for (const ListLink* l = self.type->slots.first(); l && index < instance->slotCount(); l = l->next(), ++index) {
        const auto* def = static_cast<const PartSlot*>(l);
        SlotState& s = instance->slot(index);
        // The pose is reset before the parts are placed, since the placing is worked out from the
        // slots; empty slots are reset too.
        s.flags &= ~kSlotOwnPose;
        s.position = def->position;
        s.rotation = def->rotation;
        if (!s.part.node()) continue;
        PartOf other;
        FlapState* f = hingeOf(instance, s, &other);
        // An unlocked hinge is closed and locked, which re-places the part as well. Joins with a
        // locked hinge or none are only re-placed.
        if (f && !(f->flags & kFlapLocked)) {
            closeHinge(self.type, instance, s, other, *f);
        } else if (s.flags & kSlotHangs) {
            self.type->realignInstalled(instance);
        } else if (PartOf on = partOf(s.part)) {
            on.type->realignInstalled(on.instance);
        }
    }
    return instance->slotCount();
}

// Mode 2 opens, mode 3 closes, mode 1 switches over, and other values only ask. The answer is the
// state before the call: 1 locked, 2 unlocked, 0 no hinge. Mode 1 on a locked hinge opens it and
// gives 1.
int PartType::flap(PartInstance* instance, int mode) {
    if (!instance) return 0;
    for (int i = 0; i < instance->slotCount(); ++i) {
        SlotState& s = instance->slot(i);
        if (!(s.flags & (kSlotHangs | kSlotHolds))) continue;
        PartOf other;
        FlapState* f = hingeOf(instance, s, &other);
        if (!f) continue;
        const bool locked = f->flags & kFlapLocked;
        if (mode == 2 || (mode == 1 && locked)) {
            unlockFlap(*f);
            f->flags |= kFlapOpening;
        } else if (mode == 3 || mode == 1) {
            closeHinge(this, instance, s, other, *f);
        }
        // The loop ends at the first joined slot with a hinge, so further hinges on the same part
        // are not moved.
        return locked ? 1 : 2;
    }
    return 0;
}

// ---- The lists of announced parts ----

void PartType::addPart(PartInstance* instance, const ResourceRef& part) {
    if (!instance || !part.node()) return;
    // The list is extended before the script is called. There is no check for repeats, so a part
    // announced twice is listed twice.
    instance->installedParts.append(new ObjectRefNode(part.node()));
    callScriptWithPart(instance, "addpart", part);
}

void PartType::removePart(PartInstance* instance, const ResourceRef& part) {
    if (!instance || !part.node()) return;
    for (ListLink* l = instance->installedParts.first(); l; l = l->next()) {
        auto* entry = static_cast<ObjectRefNode*>(l);
        if (entry->ref.node() != part.node()) continue;
        // The entry is gone after this, so the loop must not step on from it. One call removes one
        // entry, and a part listed twice needs two.
        delete entry;
        break;
    }
    // The script hears of the removal even if the part was not in the list.
    callScriptWithPart(instance, "rempart", part);
}

// Finding slots: which slot of a part fits which slot of a holder, by the slots' attach and
// compatible lists, which of them are free, and where a part goes when it sits on one.
//
// Two slots fit when one's attach list names the other's type and slot, or an attach entry of one
// equals a compatible entry of the other. A slot is free when nothing is on it and it is not
// blocked; a part is busy while one of the slots it hangs by is blocked and busy, or a part on it
// is. The searches walk chains of parts installed on parts; a chain longer than kChainMax (no real
// assembly comes near it) is taken as the end of the walk, so a damaged chain cannot loop.
#include "vehicles/parts/part_local.h"

#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "framework/world/game_world.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "resources/resource_node.h"
#include "vehicles/types/car_type.h"

namespace {

constexpr int kChainMax = parts::kChainMax;
// The walks over a car's listed parts stop after this many (a part listed twice would loop).
constexpr int kListedMax = 1024;
// This equals a distance of 10 km; a slot that far away or farther is not chosen when a point is
// given.
constexpr float kFarAway = 1.0e8f;  // m^2, the starting bound of the nearest-slot searches

// The part type of a game type node or of a game object's type.
PartType* typeBehind(const ResourceRef& ref) {
    // Accepts either kind of node, so canConnect can compare types that have no object in the
    // world as well as installed parts.
    ResourceNode* node = ref.node();
    if (!node) return nullptr;
    if (node->type == U_IGAME) return partOf(node).type;
    if (node->type != U_TGAME) return nullptr;
    GameTypePayload* type = gameTypePayloadOf(node, kUseLoadNow);
    return type ? dynamic_cast<PartType*>(type->nativeType) : nullptr;
}

bool sameLink(const SlotLink* a, const SlotLink* b) { return a->partType == b->partType && a->number == b->number; }

bool listHas(const List& list, std::int32_t type, std::int32_t number) {
    for (const ListLink* l = list.first(); l; l = l->next()) {
        const auto* link = static_cast<const SlotLink*>(l);
        if (link->partType == type && link->number == number) return true;
    }
    return false;
}

// Compares each attach entry with each compatible entry; an empty list on either side meets
// nothing.
bool listsMeet(const List& attach, const List& compatible) {
    for (const ListLink* a = attach.first(); a; a = a->next())
        for (const ListLink* c = compatible.first(); c; c = c->next())
            if (sameLink(static_cast<const SlotLink*>(a), static_cast<const SlotLink*>(c))) return true;
    return false;
}

bool isFree(const SlotState& s) { return !s.part.node() && !(s.flags & kSlotBlocked); }

}  // namespace

// Fetches the object and its type, and fills both members of the result or neither. The cast of
// the instance is sound only because the dynamic cast has first shown the type to be a part type,
// so the order matters.
PartOf partOf(const ResourceNode* node) {
    PartOf out;
    if (!node || node->type != U_IGAME) return out;
    auto* payload = dynamic_cast<GameInstancePayload*>(
        const_cast<ResourceNode*>(node)->fetch(kUseLoadNow | kUseNoUpdate, 1.0f, 0.0f, 0.0f));
    if (!payload || !payload->nativeInstance) return out;
    GameTypePayload* type = gameTypePayloadOf(payload->gameType.node(), kUseLoadNow);
    out.type = type ? dynamic_cast<PartType*>(type->nativeType) : nullptr;
    if (out.type) out.instance = static_cast<PartInstance*>(payload->nativeInstance);
    return out;
}

PartOf partOf(const ResourceRef& object) { return partOf(object.node()); }

// ---- Slots of a type and an instance ----

PartSlot* PartType::findSlotDef(int slotId) const {
    // If two slots had the same id, the first in the list would win, here and in slotIndexOf.
    for (ListLink* l = slots.first(); l; l = l->next())
        if (static_cast<PartSlot*>(l)->slotId == slotId) return static_cast<PartSlot*>(l);
    return nullptr;
}

// Position in this list is also the index of the slot's state in the instance, so the list order
// and the instance's slots have to stay in step. A negative index or one past the end gives null.
PartSlot* PartType::slotAt(int index) const {
    int i = 0;
    for (ListLink* l = slots.first(); l; l = l->next(), ++i)
        if (i == index) return static_cast<PartSlot*>(l);
    return nullptr;
}

int PartType::slotIndexOf(int slotId) const {
    int i = 0;
    for (const ListLink* l = slots.first(); l; l = l->next(), ++i)
        if (static_cast<const PartSlot*>(l)->slotId == slotId) return i;
    return -1;
}

// Goes from id to index through the type and from index to state through the instance. The count
// is checked again because the instance may have fewer slots than the type lists.
SlotState* PartType::findSlotInstance(PartInstance* instance, int slotId) const {
    const int i = instance ? slotIndexOf(slotId) : -1;
    return i >= 0 && i < instance->slotCount() ? &instance->slot(i) : nullptr;
}

namespace {
// Searches the part's own slots first, then those of each held part in turn, depth first. The
// first match wins, so an id on an upper part hides the same id further down.
SlotState* findRecord(PartInstance* instance, PartType* type, int slotId, int depth) {
    if (!instance || !type || depth > kChainMax) return nullptr;
    if (SlotState* s = type->findSlotInstance(instance, slotId)) return s;
    for (int i = 0; i < instance->slotCount(); ++i) {
        SlotState& s = instance->slot(i);
        if (!(s.flags & kSlotHolds)) continue;
        PartOf on = partOf(s.part);
        if (SlotState* found = findRecord(on.instance, on.type, slotId, depth + 1)) return found;
    }
    return nullptr;
}
}  // namespace

SlotState* PartType::findSlotRecord(PartInstance* instance, int slotId) const {
    // The id 0 means no slot and ends the search before any part is walked.
    if (slotId == 0) return nullptr;
    return findRecord(instance, const_cast<PartType*>(this), slotId, 0);
}

// ---- Fitting ----

int PartType::canConnect(const ResourceRef& a, int slotA, const ResourceRef& b, int slotB) {
    // Refuses a slot joined to itself, by id and slot. Two parts of one type can still join
    // through different slots.
    if (a.id() == b.id() && slotA == slotB) return 0;
    PartType* ta = typeBehind(a);
    PartType* tb = typeBehind(b);
    const PartSlot* sa = ta ? ta->findSlotDef(slotA) : nullptr;
    const PartSlot* sb = tb ? tb->findSlotDef(slotB) : nullptr;
    const auto idA = static_cast<std::int32_t>(a.id()), idB = static_cast<std::int32_t>(b.id());
    // One side naming the other is enough, and the named side needs no definition of that slot. If
    // a's slot lists type 40 with slot 3, then b with id 40 and slot 3 fits. The ids compared are
    // those of the references passed in.
    if (sa && listHas(sa->attach, idB, slotB)) return 1;
    if (sb && listHas(sb->attach, idA, slotA)) return 1;
    if (sa && sb && (listsMeet(sa->attach, sb->compatible) || listsMeet(sb->attach, sa->compatible))) return 1;
    return 0;
}

// Returns the first fitting slot in list order. Only the types are compared, so whether the slot
// is free is left to the caller.
int PartType::findCompatibleSlot(const ResourceRef& other, int otherSlot) const {
    for (const ListLink* l = slots.first(); l; l = l->next()) {
        const int id = static_cast<const PartSlot*>(l)->slotId;
        if (canConnect(typeRef, id, other, otherSlot)) return id;
    }
    return 0;
}

namespace {
// The walk goes down through held parts, so one busy joint makes every part above it busy too.
// Mode 2 of the script's disableSlot sets just this pair of flags on the joined slot. Past the
// depth limit the answer is not busy.
int busy(PartInstance* instance, int depth) {
    if (!instance || depth > kChainMax) return 0;
    for (int i = 0; i < instance->slotCount(); ++i) {
        const SlotState& s = instance->slot(i);
        if ((s.flags & kSlotHangs) && (s.flags & kSlotBlocked) && (s.flags & kSlotBusy)) return 1;
        if ((s.flags & kSlotHolds) && busy(partOf(s.part).instance, depth + 1)) return 1;
    }
    return 0;
}

// The world position of a slot: its body's position plus the slot's position turned by the body.
bool slotWorldPosition(const SlotState& s, Vector3& out) {
    const RigidBody* body = physicsBodyOf(s.body.node());
    if (!body) return false;
    body->localToWorld(&s.position, out);
    return true;
}

// Whether other hangs on instance, directly or down a chain of installed parts.
bool holdsDown(PartInstance* instance, const ResourceNode* other, int depth) {
    if (!instance || depth > kChainMax) return false;
    for (int i = 0; i < instance->slotCount(); ++i) {
        const SlotState& s = instance->slot(i);
        if (!(s.flags & kSlotHolds) || !s.part.node()) continue;
        if (s.part.node() == other || holdsDown(partOf(s.part).instance, other, depth + 1)) return true;
    }
    return false;
}
}  // namespace

int PartType::isBusy(PartInstance* instance) { return busy(instance, 0); }

// Without a point the first free fitting slot is taken. With one, the nearest is: slots 2 m and 3
// m away give squared distances 4 and 9, and the first wins. On a tie the earlier slot stays.
int PartType::findFreeSlot(PartInstance* instance, const ResourceRef& part, int partSlot, const Vector3* point) {
    if (!instance || isBusy(instance)) return 0;
    int best = 0;
    float nearest = kFarAway;
    int i = 0;
    // The type's list and the instance's states are walked together, since the id comes from one
    // and the occupancy from the other.
    for (const ListLink* l = slots.first(); l && i < instance->slotCount(); l = l->next(), ++i) {
        const SlotState& s = instance->slot(i);
        const int id = static_cast<const PartSlot*>(l)->slotId;
        if (!isFree(s) || !canConnect(typeRef, id, part, partSlot)) continue;
        if (!point) return id;
        Vector3 at;
        // A slot without a physics body has no world position, so it can be chosen only when no
        // point is given.
        if (!slotWorldPosition(s, at)) continue;
        const float d = at.distanceSquared(*point);
        if (d < nearest) {
            nearest = d;
            best = id;
        }
    }
    return best;
}

// Answers -1 when the part is busy or a slot it hangs by is blocked, otherwise the id of the first
// part it holds, or 0 when it holds none. The blocked test has its own loop so that it outranks a
// held part at a lower index.
int PartType::slotState(PartInstance* instance) {
    if (!instance || isBusy(instance)) return -1;
    for (int i = 0; i < instance->slotCount(); ++i)
        if ((instance->slot(i).flags & kSlotBlocked) && (instance->slot(i).flags & kSlotHangs)) return -1;
    for (int i = 0; i < instance->slotCount(); ++i)
        if (instance->slot(i).flags & kSlotHolds) return static_cast<int>(instance->slot(i).part.id());
    return 0;
}

namespace {
// Climbs from holder to holder and answers for the slot used at the top. With A on slot 5 of B,
// and B on slot 9 of C which hangs nowhere, the result is the type of C's slot 9; the slotId first
// given counts only for a part that hangs on nothing.
int chainSlotType(PartInstance* instance, PartType* type, int slotId, int depth) {
    if (!instance || !type) return 0;
    if (depth <= kChainMax) {
        for (int i = 0; i < instance->slotCount(); ++i) {
            const SlotState& s = instance->slot(i);
            if (!(s.flags & kSlotHangs) || !s.part.node()) continue;
            PartOf holder = partOf(s.part);
            // The holder's slot replaces the one asked about. If the node is not a usable part,
            // the next hanging slot is tried.
            if (holder) return chainSlotType(holder.instance, holder.type, s.otherSlot, depth + 1);
        }
    }
    const PartSlot* def = type->findSlotDef(slotId);
    // Only the low 16 bits are the category: 0x20003 gives 3.
    return def ? def->slotType & 0xffff : 0;
}
}  // namespace

int PartType::slotCategory(PartInstance* instance, int slotId) { return chainSlotType(instance, this, slotId, 0); }

// ---- Pairs ----

int PartType::findSlotPair(PartInstance* instance, const ResourceRef& holderRef, int& partSlot, const Vector3* point) {
    // Returns this part's slot and, through partSlot, the holder's. A nonzero partSlot on entry
    // demands that very slot; 0 leaves the choice to the search. On failure the result is 0 and
    // partSlot is unchanged.
    if (!instance || !holderRef.node() || holderRef.node() == instance->ref.node()) return 0;
    if (gameWorld().getInfo(holderRef, kQueryFreeSlots, nullptr) <= 0) return 0;
    PartOf holder = partOf(holderRef);
    // A holder that hangs on this part, however far down, would close a loop.
    if (!holder || holdsDown(instance, holderRef.node(), 0)) return 0;
    const ResourceRef& holderType = holder.type->typeRef;
    if (partSlot != 0) {
        SlotState* wanted = holder.type->findSlotInstance(holder.instance, partSlot);
        // The busy test is made here because this branch does not go through findFreeSlot, which
        // makes it for the free search below.
        if (!wanted || !isFree(*wanted) || holder.type->isBusy(holder.instance)) return 0;
        int i = 0;
        for (const ListLink* l = slots.first(); l && i < instance->slotCount(); l = l->next(), ++i) {
            const int id = static_cast<const PartSlot*>(l)->slotId;
            if (isFree(instance->slot(i)) && canConnect(typeRef, id, holderType, partSlot)) return id;
        }
        return 0;
    }
    int own = 0, best = 0;
    float nearest = kFarAway;
    int i = 0;
    for (const ListLink* l = slots.first(); l && i < instance->slotCount(); l = l->next(), ++i) {
        if (!isFree(instance->slot(i))) continue;
        const int id = static_cast<const PartSlot*>(l)->slotId;
        // For each free slot of this part the holder offers its nearest fitting slot, and the loop
        // keeps the closest of those offers. Without a point the first pair found ends the search.
        const int found = holder.type->findFreeSlot(holder.instance, typeRef, id, point);
        if (!found) continue;
        if (!point) {
            partSlot = found;
            return id;
        }
        Vector3 at;
        const SlotState* s = holder.type->findSlotInstance(holder.instance, found);
        if (!s || !slotWorldPosition(*s, at)) continue;
        const float d = at.distanceSquared(*point);
        if (d < nearest) {
            nearest = d;
            own = id;
            best = found;
        }
    }
    // Written only on success, so a caller can pass the same request on to another holder.
    if (own) partSlot = best;
    return own;
}

namespace {
// The world position of a holder's slot, for the nearest-pair rule.
bool holderSlotPosition(const ResourceRef& holder, int slotId, Vector3& out) {
    PartOf h = partOf(holder);
    const SlotState* s = h ? h.type->findSlotInstance(h.instance, slotId) : nullptr;
    return s && slotWorldPosition(*s, out);
}
}  // namespace

// Only searches: the given holder first, then the installer and, for a car, the parts it lists. It
// attaches nothing. holderRef and partSlot are changed only when a pair is found.
int CarType::installPartOnSlot(PartInstance* instance, ResourceRef& holderRef, int& partSlot, const Vector3* point) {
    PartOf self = partOf(instance ? instance->ref : ResourceRef());
    if (!self) return 0;
    PartType* type = self.type;
    // The request is kept apart because partSlot also carries the answer; each candidate starts
    // from it anew.
    const int requested = partSlot;
    if (holderRef.node()) {
        int slot = requested;
        // No point is passed for a holder that was named outright, so its first fitting pair
        // counts, not the nearest.
        if (const int own = type->findSlotPair(instance, holderRef, slot, nullptr)) {
            partSlot = slot;
            return own;
        }
    }
    const ResourceRef installer = instance->installer;
    const int kind = installer.node() ? gameWorld().getInfo(installer, kQueryKind, nullptr) : 0;
    if (kind != kKindPart && kind != kKindCar) return 0;

    int bestOwn = 0, bestSlot = 0;
    float nearest = kFarAway;
    ResourceRef bestHolder;
    // The installer first, then (for a car) every part it lists.
    auto consider = [&](const ResourceRef& candidate, bool listed) {
        // Returns true when the search can stop, which happens only without a point. With a point
        // every candidate has to be measured before the nearest is known.
        int slot = requested;
        const int own = type->findSlotPair(instance, candidate, slot, point);
        if (!own) return false;
        float d = 0.0f;
        if (point) {
            Vector3 at;
            if (!holderSlotPosition(candidate, slot, at)) return false;
            d = at.distanceSquared(*point);
            // The installer needs only to be within the far bound, while a listed part must be
            // strictly nearer than the best so far: after a squared distance of 4, one of 2.25
            // takes over and another of 4 does not.
            if (listed ? d >= nearest : d >= kFarAway) return false;
        }
        bestOwn = own;
        bestSlot = slot;
        nearest = d;
        bestHolder.set(candidate.node());
        return point == nullptr;
    };
    bool done = consider(installer, false);
    if (!done && kind == kKindCar) {
        ResourceRef listed;
        for (int guard = 0; guard < kListedMax && !done; ++guard) {
            // The same reference is handed back each round as the place to continue from, so it
            // must not be changed inside the loop; the best candidate is kept in bestHolder.
            if (!gameWorld().getInfo(installer, kQueryNextPart, &listed) || !listed.node()) break;
            done = consider(listed, true);
        }
    }
    if (!bestOwn) return 0;
    holderRef.set(bestHolder.node());
    partSlot = bestSlot;
    return bestOwn;
}

// Compares types only: neither occupied, blocked nor busy slots are ruled out, unlike in
// findSlotPair. The first match counts, in the order of this part's slots and then the holder's.
int PartType::findSlotPairFrom(PartInstance* instance, const ResourceRef& holderRef, int& holderSlot) {
    if (!instance || holderRef.node() == instance->ref.node()) return 0;
    PartOf holder = partOf(holderRef);
    if (!holder) return 0;
    for (const ListLink* l = slots.first(); l; l = l->next()) {
        const int own = static_cast<const PartSlot*>(l)->slotId;
        for (const ListLink* h = holder.type->slots.first(); h; h = h->next()) {
            const int other = static_cast<const PartSlot*>(h)->slotId;
            if (!canConnect(typeRef, own, holder.type->typeRef, other)) continue;
            holderSlot = other;
            return own;
        }
    }
    return 0;
}

// Tries the given holder, the installer and then the car's listed parts, and stops at the first
// pair. There is no distance rule, so the order of the candidates decides.
int PartType::findSlotPairVia(PartInstance* instance, ResourceRef& holderRef, int& holderSlot) {
    if (!instance) return 0;
    auto attempt = [&](const ResourceRef& candidate) {
        int slot = holderSlot;
        const int own = candidate.node() ? findSlotPairFrom(instance, candidate, slot) : 0;
        if (!own) return 0;
        holderRef.set(candidate.node());
        holderSlot = slot;
        return own;
    };
    if (holderRef.node()) {
        // A copy is needed because attempt writes to holderRef while still reading its candidate;
        // without it the two would be the same object.
        const ResourceRef given = holderRef;
        if (const int own = attempt(given)) return own;
    }
    const ResourceRef installer = instance->installer;
    const int kind = installer.node() ? gameWorld().getInfo(installer, kQueryKind, nullptr) : 0;
    if (kind != kKindPart && kind != kKindCar) return 0;
    if (const int own = attempt(installer)) return own;
    if (kind != kKindCar) return 0;
    ResourceRef listed;
    for (int guard = 0; guard < kListedMax; ++guard) {
        if (!gameWorld().getInfo(installer, kQueryNextPart, &listed) || !listed.node()) break;
        if (const int own = attempt(listed)) return own;
    }
    return 0;
}

// ---- Poses ----

int PartType::computeSlotPose(PartInstance* instance, int ownSlot, const ResourceRef& holderRef, int holderSlot,
                              Vector3& position, Matrix34& rotation) {
    // Works out where the part must be for its slot to lie on the holder's slot. The return value
    // is the bolt count of both slots together, given even when no pose can be found; position and
    // rotation are then left untouched.
    const PartSlot* own = findSlotDef(ownSlot);
    PartOf holder = partOf(holderRef);
    const PartSlot* other = holder ? holder.type->findSlotDef(holderSlot) : nullptr;
    const int bolts = (own ? own->boltCount : 0) + (other ? other->boltCount : 0);
    SlotBodyQuery query;
    query.slotId = holderSlot;
    // The holder is asked for the body that carries this slot, which the pose below is measured
    // from.
    gameWorld().getInfo(holderRef, kQuerySlotBody, &query);
    const RigidBody* body = physicsBodyOf(query.body.node());
    // The slot states are used, not the type's definitions, so a slot that was shifted or bent
    // counts with its current pose.
    const SlotState* at = holder ? holder.type->findSlotInstance(holder.instance, holderSlot) : nullptr;
    const SlotState* mine = findSlotInstance(instance, ownSlot);
    if (!body || !at || !mine) return bolts;
    // The holder's slot in the world, and the part turned so that its own slot lies on it.
    Vector3 slotAt;
    body->localToWorld(&at->position, slotAt);
    Matrix34 slotRotation;
    slotRotation.setProduct(body->getRotation(), at->rotation);
    Matrix34 back;
    // Undoing the part's own slot rotation first makes the two slots coincide once the part is
    // turned: rotation times the own slot's rotation equals the holder slot's rotation in the
    // world.
    back.setTranspose(mine->rotation);
    rotation.setProduct(slotRotation, back);
    Vector3 offset;
    // The own slot's offset is turned with the part and then subtracted. Without any rotation, a
    // holder slot at (2, 0, 1) and an own slot at (0.5, 0, 0) put the part at (1.5, 0, 1).
    offset.rotate(rotation, mine->position);
    position.sub(slotAt, offset);
    return bolts;
}

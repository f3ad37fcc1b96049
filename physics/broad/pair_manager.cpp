/*
 * Finds the pairs of objects whose boxes overlap on x and z by keeping their box ends in one
 * sorted list per axis, and passes each moving object's pairs to the narrow phase. touchObject()
 * makes a record active and stamps it with the current counter; addObject() makes passive records,
 * and a container whose children have records of their own becomes expanded. When update() moves
 * an end past another, the pair is tested and a link from the active record is made or dropped.
 * update() then hands off the active records stamped since the last one, so an object has to be
 * touched before each update it is to be tested in. Records point at each other with raw pointers,
 * and the incoming and owned counts tell when one may be deleted.
 */
#include "physics/broad/pair_manager.h"

#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "framework/objects/gametype.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "physics/instance/physics_instance.h"
#include "physics/narrow/narrow_local.h"
#include "physics/narrow/node_bounds.h"
#include "physics/physics_world.h"
#include "resources/frame_counter.h"
#include "resources/resource_engine.h"

#include <cmath>
#include <vector>

namespace {

// An active record stamped at counter 100 is kept through the update at counter 110 and retired in
// the one at 111.
constexpr int kStaleUpdates = 10;
// Added to each half extent of the box given to the walk, so a half width of 2 becomes 7; the
// sweep itself uses the box as it is.
constexpr float kQueryGrowth = 5.0f;  // m, around a mover's box

// A record can outlast its node: forget() empties the reference while links or owned records still
// point at the record, so this is asked before the node is read.
bool alive(const ProximityRecord* r) { return r && r->node.node() != nullptr; }

// Gives 0 for null and for a node that is no instance, so a caller comparing with root.id() must
// rule out a root id of 0 or see to it that such nodes do no harm.
std::uint32_t ownerIdOf(const ResourceNode* n) {
    const InstanceNode* i = n ? n->asInstance() : nullptr;
    return i ? i->owner.id() : 0;
}

void askLoad(ResourceNode* n, float priority) {
    if (!n || n->isLoaded() || (n->state & kNodeLoadFailed) || (n->flags & RIF_IN_LOAD_QUEUE)) return;
    narrow::callingOutside();
    resourceEngine().requestLoad(n, n->requestedDetail, 0.0f, priority);
}

// Whether a mover's link to partner finds nothing: the partner handed its pairs off already, or
// the mover's walk of a partner's children tested its lone body and nothing has run since.
bool passedBy(const ProximityRecord* partner, const ResourceNode* mover, const PhysicsWorld& world) {
    // Two active records may be linked both ways; the done flag, set at the end of handOff() and
    // cleared in the next update, lets the pair be tested from the first of them only. The second
    // case holds only while every one of the remembered counts is unchanged.
    return (partner->flags & kRecordMoverDone) ||
           (partner->walkedBy == mover && partner->walkedUpdate == world.pairUpdates &&
            partner->walkedOutside == narrow::outsideCalls && partner->walkedMeshes == narrow::meshWalks &&
            partner->walkedRouted == routedEvents());
}

void touchThisFrame(ResourceNode* n) {
    if (n && n->lastUse != frameCounter) resourceEngine().touch(n);
}

// The endpoint values of a node's bound: x min, x max, z min, z max.
void boxEnds(const ResourceNode* n, float out[4]) {
    Vector3 c, h;
    // A node without a box spans the whole axis on both x and z, so its ends go to the far ends of
    // the lists.
    if (!nodeBox(n, c, h)) {
        out[0] = out[2] = -kUnboundedCoordinate;
        out[1] = out[3] = kUnboundedCoordinate;
        return;
    }
    out[0] = c.x - h.x;
    out[1] = c.x + h.x;
    out[2] = c.z - h.z;
    out[3] = c.z + h.z;
}

// Reads the nodes' bounds, not the coordinates kept in the endpoints, so a test made halfway
// through moving a record's four ends does not mix old and new ends.
bool overlapXZ(const ResourceNode* a, const ResourceNode* b) {
    return narrow::instancesOverlapOn(a->asInstance(), b->asInstance(), 0) && narrow::instancesOverlapOn(a->asInstance(), b->asInstance(), 2);
}

// No list is kept for y. A link therefore says only that x and z overlap, and handleLink() asks
// this before doing any work.
bool overlapY(const ResourceNode* a, const ResourceNode* b) {
    return narrow::instancesOverlapOn(a->asInstance(), b->asInstance(), 1);
}

// Endpoint slots: x min, z min, x max, z max map to ends[0], [2], [3], [5].
constexpr int kSlot[4] = {0, 2, 3, 5};
// The axis for each index into kSlot: 0 is the x list, 1 the z list. ends[1] and ends[4] are the y
// ends and are not hooked into either.
constexpr int kAxisOf[4] = {0, 1, 0, 1};

// Leaves both pointers null, which removeEndpoints() relies on to tell a free endpoint.
// endpointCount is left to the caller, as moveEndpoint() hooks the endpoint in again at once.
void unhook(PairManager& pm, SweepEndpoint* e, int axis) {
    if (e->prev) e->prev->next = e->next; else pm.first[axis] = e->next;
    if (e->next) e->next->prev = e->prev; else pm.last[axis] = e->prev;
    e->prev = e->next = nullptr;
}

// A null at means the end of the list; for hookAfter() below it means the front.
void hookBefore(PairManager& pm, SweepEndpoint* e, SweepEndpoint* at, int axis) {
    e->next = at;
    e->prev = at ? at->prev : pm.last[axis];
    if (e->prev) e->prev->next = e; else pm.first[axis] = e;
    if (at) at->prev = e; else pm.last[axis] = e;
}

void hookAfter(PairManager& pm, SweepEndpoint* e, SweepEndpoint* at, int axis) {
    hookBefore(pm, e, at ? at->next : pm.first[axis], axis);
}

}  // namespace

PairManager& pairManager() {
    static PairManager pm;
    return pm;
}

// The map is keyed by address, and an address may be used again for another node. An entry whose
// record no longer refers to this very node counts as no record.
ProximityRecord* PairManager::recordOf(const ResourceNode* node) const {
    auto it = byNode_.find(node);
    if (it == byNode_.end() || it->second->node.node() != node) return nullptr;
    return it->second;
}

// ---- Records ----

ProximityRecord* PairManager::makeRecord(ResourceNode* node, List& list, ProximityRecord* owner) {
    // The caller raises the count of the list it passes. The reference has to be set before
    // insertEndpoints(), which reads the bound through it.
    auto* r = new ProximityRecord;
    r->node.set(node);
    list.append(r);
    for (int i = 0; i < 6; ++i) {
        // Low ends get kinds 4, 5, 6 and high ends 8, 9, 10 for x, y, z: ends[5] gets 8 + 2 = 10.
        r->ends[i].record = r;
        r->ends[i].kind = (i < 3 ? 4 : 8) + i % 3;
    }
    insertEndpoints(r, owner);
    byNode_[node] = r;
    r->mapKey = node;
    flat_.noteRecord(node, r);
    return r;
}

void PairManager::forget(ProximityRecord* r) {
    if (r->mapKey) {
        auto it = byNode_.find(r->mapKey);
        // makeRecord() overwrites the entry of an earlier record at the same address, so the entry
        // is erased only while it is still this record's.
        if (it != byNode_.end() && it->second == r) {
            byNode_.erase(it);
            flat_.noteRecord(r->mapKey, nullptr);
        }
        r->mapKey = nullptr;
    }
    r->node.release();
}

// To be called only with incoming and owned both 0, since other records would otherwise keep
// pointers to freed memory. count must be that of the list r is in.
void PairManager::deleteRecord(ProximityRecord* r, int& count) {
    deleteLinks(r);
    setOwner(r, nullptr);
    removeEndpoints(r);
    forget(r);
    r->unlink(0);
    --count;
    delete r;
}

// The link vector, the linked_ set and the partners' incoming counts describe the same links and
// have to change together, here as in link() and dropLink().
void PairManager::deleteLinks(ProximityRecord* r) {
    for (const ProximityLink& l : r->links) {
        linked_.erase(r, l.partner);
        --l.partner->incoming;
    }
    r->links.clear();
}

// Later links move down by one, so index i then names the link that followed; handleLink() returns
// i again for that reason.
void PairManager::dropLink(ProximityRecord* from, std::size_t i) {
    ProximityRecord* partner = from->links[i].partner;
    linked_.erase(from, partner);
    --partner->incoming;
    from->links.erase(from->links.begin() + static_cast<std::ptrdiff_t>(i));
}

void PairManager::setOwner(ProximityRecord* r, ProximityRecord* owner) {
    if (r->owner == owner) return;
    if (r->owner) --r->owner->owned;
    r->owner = owner;
    if (owner) ++owner->owned;
}

// Appends at the end and leaves the flags to the caller. A loop over the list r leaves must have
// taken the next entry beforehand.
void PairManager::moveTo(ProximityRecord* r, List& from, int& fromCount, List& to, int& toCount) {
    (void)from;
    r->unlink(0);
    --fromCount;
    to.append(r);
    ++toCount;
}

// ---- Links ----

void PairManager::link(ProximityRecord* from, ProximityRecord* to) {
    ProximityLink& l = from->links.emplace_back();
    l.partner = to;
    l.created = counter;
    ++to->incoming;
    linked_.insert(from, to);
    // A new link reaches a container that was to be collapsed. If a child has already been
    // dropped, its children's records are incomplete and the collapse is finished now; otherwise
    // it is called off and the container stays expanded.
    if (to->flags & kRecordCollapsePending) {
        if (to->flags & kRecordChildDropped)
            collapse(to);
        else
            to->flags &= ~kRecordCollapsePending;
    }
    askLoad(to->node.node(), 10.0f);
}

bool PairManager::hasLink(const ProximityRecord* from, const ProximityRecord* to) const {
    return linked_.contains(from, to);
}

void PairManager::unlinkPair(ProximityRecord* from, ProximityRecord* to) {
    // The set answers first, so the scan of the links runs only when there is one to find.
    if (!hasLink(from, to)) return;
    for (std::size_t i = 0; i < from->links.size(); ++i) {
        if (from->links[i].partner == to) {
            dropLink(from, i);
            return;
        }
    }
}

// True only when a link was made, which tells passEndpoint() that link() may have run a load or a
// collapse.
bool PairManager::linkCheck(ProximityRecord* a, ProximityRecord* b, bool overlap) {
    const bool linked = hasLink(a, b);
    if (overlap && !linked) {
        link(a, b);
        return true;
    }
    if (!overlap && linked) unlinkPair(a, b);
    return false;
}

void PairManager::passEndpoint(ProximityRecord* r, ProximityRecord* other, bool mover) {
    if (other == r || !alive(other) || !alive(r)) return;
    // Links start only at active records, so a passive record passing another passive or expanded
    // one changes nothing. When both are active, the two checks below keep a link in each
    // direction.
    if (!mover && !(other->flags & kRecordActive)) return;
    bool overlap = overlapXZ(other->node.node(), r->node.node());
    if (other->flags & kRecordActive) {
        // A new link may load a node or collapse a container: what the second check reads is read again.
        if (linkCheck(other, r, overlap) && mover) {
            if (!alive(other) || !alive(r)) return;
            overlap = overlapXZ(r->node.node(), other->node.node());
        }
    }
    if (mover) linkCheck(r, other, overlap);
}

// A record that becomes active already has its ends in place and passes nobody, so its partners
// are looked for directly. Active ones are left out: they hold links to it already or get them
// from linkFromActive().
void PairManager::linkToNeighbours(ProximityRecord* r) {
    ResourceNode* n = r->node.node();
    if (!n || !n->isLoaded()) return;
    for (List* list : {&passive, &expanded}) {
        for (ListLink* l = list->first(); l;) {
            // link() may collapse the other record and so move it from expanded to passive; its
            // successor is taken first.
            ListLink* next = l->next();
            auto* other = static_cast<ProximityRecord*>(l);
            if (other != r && alive(other) && overlapXZ(n, other->node.node()) && !hasLink(r, other)) link(r, other);
            l = next;
        }
    }
}

// The counterpart for a record just put into the lists: insertion passes no endpoint, so movers
// already overlapping it would otherwise not be linked until an end crossed.
void PairManager::linkFromActive(ProximityRecord* r) {
    ResourceNode* n = r->node.node();
    if (!n) return;
    for (ListLink* l = active.first(); l; l = l->next()) {
        auto* other = static_cast<ProximityRecord*>(l);
        if (other != r && alive(other) && overlapXZ(other->node.node(), n) && !hasLink(other, r)) link(other, r);
    }
}

// The children lose node and owner but are not deleted, as links may still point at them; the
// passive or expanded pass of a later update deletes them. Active records need no search, because
// touchObject() clears the owner when it makes a record active.
void PairManager::collapse(ProximityRecord* r) {
    for (List* list : {&passive, &expanded}) {
        for (ListLink* l = list->first(); l && r->owned > 0; l = l->next()) {
            auto* other = static_cast<ProximityRecord*>(l);
            if (other->owner != r) continue;
            forget(other);
            setOwner(other, nullptr);
        }
    }
    // Only an expanded record is in the expanded list; moving another one would put both counts
    // wrong.
    const bool wasExpanded = (r->flags & kRecordExpanded) != 0;
    r->flags &= ~(kRecordExpanded | kRecordCollapsePending | kRecordChildDropped);
    if (wasExpanded) moveTo(r, expanded, expandedCount, passive, passiveCount);
}

// ---- Endpoints ----

void PairManager::insertEndpoints(ProximityRecord* r, ProximityRecord* owner) {
    float v[4];
    boxEnds(r->node.node(), v);
    const float value[4] = {v[0], v[2], v[1], v[3]};  // x min, z min, x max, z max
    for (int k = 0; k < 4; ++k) {
        const int axis = kAxisOf[k];
        const bool isMin = k < 2;
        SweepEndpoint* e = &r->ends[kSlot[k]];
        e->coordinate = value[k];
        // Ascending order, before every endpoint of equal coordinate.
        SweepEndpoint* at = owner ? &owner->ends[kSlot[k]] : (isMin ? first[axis] : last[axis]);
        // The search runs from its start in whichever direction is needed, and a child starts at
        // its owner's end, which is likely to be near. In 1, 3, 3, 7 a new 3 goes before the first
        // 3 whether the start is the 1 or the 7.
        if (!at) {
            hookBefore(*this, e, nullptr, axis);
        } else if (at->coordinate >= e->coordinate) {
            while (at->prev && at->prev->coordinate >= e->coordinate) at = at->prev;
            hookBefore(*this, e, at, axis);
        } else {
            while (at && at->coordinate < e->coordinate) at = at->next;
            hookBefore(*this, e, at, axis);
        }
        ++endpointCount[axis];
    }
}

void PairManager::removeEndpoints(ProximityRecord* r) {
    for (int k = 0; k < 4; ++k) {
        SweepEndpoint* e = &r->ends[kSlot[k]];
        const int axis = kAxisOf[k];
        // The only endpoint of a list has neither neighbour, so it is recognised by being the
        // first.
        if (e->prev || e->next || first[axis] == e) {
            unhook(*this, e, axis);
            --endpointCount[axis];
        }
    }
}

// Takes k as an index into kSlot and keeps the list sorted. Moving from 8 to 3 among 1, 4, 6
// passes 6 and then 4, stops at 1 and hooks the end in before 4. Ends equal to the new value are
// not passed.
void PairManager::moveEndpoint(ProximityRecord* r, int k, float value, bool mover) {
    SweepEndpoint* e = &r->ends[kSlot[k]];
    const int axis = kAxisOf[k];
    const float old = e->coordinate;
    if (value == old) return;
    // One sweep for both directions: down walks prev and passes coordinates above value, up the
    // mirror image.
    const bool down = value < old;
    auto step = [down](const SweepEndpoint* p) { return down ? p->prev : p->next; };
    auto before = [down](float c, float bound) { return down ? c > bound : c < bound; };
    SweepEndpoint* passed = nullptr;
    // The endpoint stays hooked at its old place during the walk. A collapse started by a new link
    // leaves all endpoints in their lists, so p still leads on.
    for (SweepEndpoint* p = step(e); p && before(p->coordinate, value); p = step(p)) {
        passEndpoint(r, p->record, mover);
        passed = p;
    }
    if (passed) {
        unhook(*this, e, axis);
        if (down)
            hookBefore(*this, e, passed, axis);
        else
            hookAfter(*this, e, passed, axis);
    }
    if (mover && unloadedObjects_ && !(r->flags & kRecordNoLookAhead)) {
        // Looks 5 m plus five times the shift beyond the new value: from 9 to 10 the limit is 20,
        // from 10 to 9 it is -1. A faster object asks for loads from further away.
        const float limit = down ? value + 5.0f * (value - old) - 5.0f : value + 5.0f * (value - old + 1.0f);
        for (SweepEndpoint* p = step(e); p && before(p->coordinate, limit); p = step(p))
            if (p->record != r && alive(p->record)) askLoad(p->record->node.node(), 10.0f);
    }
    e->coordinate = value;
}

// ---- Entry points ----

ProximityRecord* PairManager::touchObject(const ResourceRef& ref) {
    ResourceNode* n = ref.node();
    // The root id is checked for 0 because ownerIdOf() also gives 0, and two zeros would pass as a
    // match.
    if (!n || n->type != U_IGAME || !root.id() || ownerIdOf(n) != root.id()) return nullptr;
    ProximityRecord* r = recordOf(n);
    if (r) {
        if (r->flags & kRecordActive) {
            r->stamp = counter;
        } else if (r->flags & kRecordExpanded) {
            // An expanded container stays in its list even when touched, so it is stamped but not
            // handed off as a mover.
            r->stamp = counter;
        } else {
            // From passive to active: the owner goes, so that a collapse of the container cannot
            // empty a moving object's record, and the leaf mark goes with it, to be decided anew.
            setOwner(r, nullptr);
            moveTo(r, passive, passiveCount, active, activeCount);
            r->flags = (r->flags & ~kRecordLeaf) | kRecordActive;
            linkToNeighbours(r);
            r->stamp = counter;
        }
        return r;
    }
    r = makeRecord(n, active, nullptr);
    ++activeCount;
    r->flags = kRecordActive;
    r->stamp = counter;
    linkToNeighbours(r);
    linkFromActive(r);
    return r;
}

ProximityRecord* PairManager::addObject(const ResourceRef& ref, ProximityRecord* owner) {
    ResourceNode* n = ref.node();
    if (!n || n->type != U_IGAME) return nullptr;
    // An unloaded node is let in without the owner test; the passive pass of update() applies it
    // later.
    if (n->isLoaded() && ownerIdOf(n) != root.id()) return nullptr;
    ProximityRecord* r = recordOf(n);
    auto updateOwner = [&] {
        // Changes or clears an owner but does not give one to a record that has none. The owner
        // must be the record of the node's present parent, compared by id.
        if (r->owner && owner && owner != r->owner) setOwner(r, owner);
        ResourceNode* up = n->parent();
        if (r->owner && (!up || !r->owner->node.node() || up->id != r->owner->node.id())) setOwner(r, nullptr);
    };
    if (r) {
        if (r->flags & kRecordActive) return r;
        updateOwner();
        if (r->flags & kRecordExpanded) {
            // An expanded container added again becomes passive at once if it owns nothing;
            // otherwise it waits until the passive pass has dropped its children.
            if (r->owned > 0) {
                r->flags |= kRecordCollapsePending;
            } else {
                r->flags &= ~(kRecordExpanded | kRecordCollapsePending | kRecordChildDropped);
                moveTo(r, expanded, expandedCount, passive, passiveCount);
            }
        }
        return r;
    }
    r = makeRecord(n, passive, owner);
    ++passiveCount;
    // One update back, so that it does not count as moved in this one.
    r->stamp = counter - 1;
    setOwner(r, owner);
    if (owner) r->flags |= owner->flags & kRecordPolygons;
    linkFromActive(r);
    return r;
}

void PairManager::retire(ProximityRecord* r) {
    r->flags &= ~kRecordActive;
    deleteLinks(r);
    // A dead record that is still pointed at goes to the passive list instead, where it is deleted
    // once its counts reach 0.
    if (!alive(r) && r->incoming == 0 && r->owned == 0) {
        deleteRecord(r, activeCount);
        return;
    }
    moveTo(r, active, activeCount, passive, passiveCount);
}

int PairManager::update() {
    // What the walks read of the world in the last update no longer holds (the flat phase's read
    // may, when nothing ran since it but the physics).
    const std::uint64_t outsideBefore = narrow::outsideCalls;
    narrow::callingOutside();
    flat_.updateBegins(outsideBefore);
    // The look-ahead asks for loads of game objects that are not loaded; while none is, it would
    // only walk the endpoints.
    unloadedObjects_ = resourceEngine().firstInList(U_IGAME, 2) != nullptr;
    // 1. Active records follow their nodes.
    for (ListLink* l = active.first(); l;) {
        ListLink* next = l->next();
        auto* r = static_cast<ProximityRecord*>(l);
        l = next;
        // An empty id retires the record at once. An id whose node cannot be had is only skipped
        // below, and keeps its links until the stamp is too old.
        if (!r->node.id() || r->stamp + kStaleUpdates < counter) {
            retire(r);
            continue;
        }
        ResourceNode* n = r->node.node();
        if (!n) continue;
        if (ownerIdOf(n) != root.id()) {
            // Emptied before retiring, so that retire() sees a dead record and can delete it.
            forget(r);
            retire(r);
            continue;
        }
        r->flags &= ~kRecordMoverDone;
        float v[4];
        boxEnds(n, v);
        moveEndpoint(r, 0, v[0], true);
        moveEndpoint(r, 1, v[2], true);
        moveEndpoint(r, 2, v[1], true);
        moveEndpoint(r, 3, v[3], true);
    }

    // 2. Passive records: drop the dead, follow moving objects, keep the linked ones used.
    for (ListLink* l = passive.first(); l;) {
        ListLink* next = l->next();
        auto* r = static_cast<ProximityRecord*>(l);
        l = next;
        ResourceNode* n = r->node.node();
        const bool ownerDead = r->owner && !alive(r->owner);
        bool drop = !n || ownerDead || ownerIdOf(n) != root.id();
        // A container is collapsed by dropping its children here. The mark on the owner tells
        // link() that some are gone already and that the collapse can no longer be called off.
        if (!drop && r->owner && (r->owner->flags & kRecordCollapsePending)) {
            r->owner->flags |= kRecordChildDropped;
            drop = true;
        }
        if (drop) {
            // While links or children still point at it, the record is only emptied. handleLink()
            // drops links to such records, and a later pass deletes it.
            if (r->incoming == 0 && r->owned == 0) {
                deleteRecord(r, passiveCount);
            } else {
                setOwner(r, nullptr);
                forget(r);
            }
            continue;
        }
        // Only loaded nodes with this flag are followed; the others keep the coordinates they last
        // had.
        if (n->isLoaded() && (n->flags & RIF_OBJECT)) {
            float v[4];
            boxEnds(n, v);
            moveEndpoint(r, 0, v[0], false);
            moveEndpoint(r, 1, v[2], false);
            moveEndpoint(r, 2, v[1], false);
            moveEndpoint(r, 3, v[3], false);
        }
        if (r->incoming > 0) touchThisFrame(n);
    }

    // 3. Expanded records: collapse the containers nothing moves near any more.
    std::vector<ProximityRecord*> emptied;
    for (ListLink* l = expanded.first(); l;) {
        ListLink* next = l->next();
        auto* r = static_cast<ProximityRecord*>(l);
        l = next;
        ResourceNode* n = r->node.node();
        if (!n || (r->owner && !alive(r->owner))) {
            // Taken first, because deleting the record or clearing its owner loses it.
            ProximityRecord* owner = r->owner;
            if (r->incoming == 0 && r->owned == 0) {
                deleteRecord(r, expandedCount);
            } else {
                setOwner(r, nullptr);
                forget(r);
            }
            if (owner && owner->owned == 0 && (owner->flags & kRecordExpanded)) emptied.push_back(owner);
            continue;
        }
        if (r->incoming == 0 && r->owned > 0) r->flags |= kRecordCollapsePending;
        // With no links and 3 children it stays, marked above, until the passive pass of the next
        // update drops them. With 2 links it goes back once it has no children or its node is
        // unloaded.
        const bool toPassive = r->incoming == 0 ? r->owned == 0 : (r->owned == 0 || !n->isLoaded());
        if (toPassive) {
            r->flags &= ~(kRecordExpanded | kRecordCollapsePending | kRecordChildDropped);
            moveTo(r, expanded, expandedCount, passive, passiveCount);
        }
    }
    for (ProximityRecord* r : emptied) {
        // An owner the loop passed already, or one it may still reach (it then moves either way).
        if (!(r->flags & kRecordExpanded) || r->owned != 0) continue;
        r->flags &= ~(kRecordExpanded | kRecordCollapsePending | kRecordChildDropped);
        moveTo(r, expanded, expandedCount, passive, passiveCount);
    }

    // 4. The narrow-phase hand-off of every object that moved in this update.
    int result = 0;
    // handleLink() keeps the last collision owner it resolved, so that partners sharing one
    // resolve it once; each update starts afresh.
    resolvedOwner_ = 0;
    resolvedBody_.release();
    // The successor is read after the hand-off, so an object touched meanwhile, appended with the
    // current stamp, gets its turn in this update too.
    for (ListLink* l = active.first(); l; l = l->next()) {
        auto* r = static_cast<ProximityRecord*>(l);
        if (r->stamp == counter && alive(r)) handOff(r, result);
    }

    // With root empty, touchObject() returns null until it is set again.
    if (active.isEmpty()) root.release();
    ++counter;
    return result;
}

void PairManager::handOff(ProximityRecord* r, int& result) {
    ResourceNode* mover = r->node.node();
    float query[6];
    {
        Vector3 c, h;
        if (nodeBox(mover, c, h)) {
            const float v[6] = {c.x, c.y, c.z, h.x + kQueryGrowth, h.y + kQueryGrowth, h.z + kQueryGrowth};
            for (int i = 0; i < 6; ++i) query[i] = v[i];
        } else {
            // A mover without a box reaches everywhere: centre 0 and unbounded half extents.
            for (int i = 0; i < 3; ++i) {
                query[i] = 0.0f;
                query[i + 3] = kUnboundedCoordinate;
            }
        }
    }
    PhysicsWorld& world = physicsWorld();
    const bool flagged = world.beginTrafficPass(r->node, mover);
    // The endpoints have moved already in this update, so the look-ahead is left out from the next
    // one on.
    if (flagged) r->flags |= kRecordNoLookAhead;

    for (std::size_t i = 0; i < r->links.size();) {
        // Most links lead to partners done already or tested by the mover's walk of the root.
        if (const ProximityRecord* p = r->links[i].partner; alive(p) && passedBy(p, mover, world)) {
            ++i;
            continue;
        }
        // The index returned is the link to handle next, which is i again after a drop or an
        // expansion. The size is read on each round, so links added meanwhile are handled as well.
        i = handleLink(r, i, flagged, query, result);
        if (!r->node.node()) return;
    }

    for (ResourceNode* c = mover->firstChild(); c; c = c->nextSibling()) {
        if (c->type != U_IPHYSICS) continue;
        if (c->use(0, 0.0f, 0.0f) != 0) continue;
        RigidBody* b = physicsBodyOf(c);
        if (!b || !b->parent || (b->flags & (kBodyAttached | kBodyNoCollision | kBodyAsleep))) continue;
        const PhysicsShape* s = b->getShape();
        // Static shapes and those of infinite mass (inverse mass 0) are not marked as tested.
        if (!s || s->isStatic() || s->inverseMass == 0.0f) continue;
        b->nextState().flags |= kStatePairsTested;
    }
    // Set last: from here on, movers later in the list pass by their links to this one.
    r->flags |= kRecordMoverDone;
}

std::size_t PairManager::handleLink(ProximityRecord* r, std::size_t i, bool flagged, const float query[6],
                                    int& result) {
    PhysicsWorld& world = physicsWorld();
    ResourceNode* mover = r->node.node();
    ProximityRecord* partner = r->links[i].partner;
    const std::size_t next = i + 1;
    if (!alive(partner)) {
        dropLink(r, i);
        return i;
    }
    if (passedBy(partner, mover, world) || !overlapY(mover, partner->node.node())) return next;
    ResourceNode* pn = partner->node.node();
    const bool trafficOpen = world.trafficPassOn();

    // The children of an expanded container have records and links of their own, so walking it
    // would test them twice. Once a collapse is pending its children may be gone, and it is walked
    // as a whole.
    if ((partner->flags & kRecordExpanded) && !(partner->flags & kRecordCollapsePending)) {
        if (trafficOpen && pn->isLoaded()) {
            touchThisFrame(pn);
            if (isRoadObject(pn)) world.reportObstacle(pn);
        }
        return next;
    }
    if (!pn->isLoaded()) {
        const float priority = flagged ? 10.0f : 0.0f;
        // At priority 0 a node already in the load queue is asked for again; at 10 it is not.
        const bool skip = (pn->state & kNodeLoadFailed) || ((pn->flags & RIF_IN_LOAD_QUEUE) && priority != 0.0f) ||
                          (flagged && (partner->flags & kRecordPolygons));
        if (!skip) {
            narrow::callingOutside();
            resourceEngine().requestLoad(pn, pn->requestedDetail, 0.0f, priority);
        }
        // The request may have loaded the node or done away with it, so both are looked at again.
        if (!partner->node.node() || !pn->isLoaded()) return next;
    }
    touchThisFrame(pn);
    GameInstancePayload* payload = narrow::gamePayload(pn->getPayload(1.0f));
    if (!payload) return next;

    RigidBody* meshBody = nullptr;
    if ((pn->flags & RIF_UPDATEABLE) && (payload->payloadFlags & kGameObjectQueueUpdates) && payload->nativeInstance) {
        narrow::callingOutside();
        if (GameTypePayload* type = gameTypePayloadOf(payload->gameType.node(), 0))
            if (type->nativeType) type->nativeType->update(payload->nativeInstance, 1.0f);
        // The native update may have removed the partner's node, and pn would then point at
        // nothing valid.
        if (!partner->node.node()) return next;
    }
    if (trafficOpen && isRoadObject(pn)) world.reportObstacle(pn);
    if (ResourceNode* owner = payload->collisionOwner.node()) {
        if (owner->id != resolvedOwner_) {
            resolvedOwner_ = owner->id;
            resolvedBody_.release();
            world.collisionOwnerInstance(owner, resolvedBody_);
        }
        meshBody = physicsBodyOf(resolvedBody_.node());
    }
    if (payload->polygonCount > 0) partner->flags |= kRecordPolygons;
    const narrow::WalkStart start = narrow::walkStart(world);
    if (payload->faceCount > 0 && !flagged) result += world.collideNodeMesh(mover, pn, payload, meshBody);
    if (!partner->node.node()) return next;

    if (pn->firstChild() && pn->isLoaded()) {
        // A leaf is walked as one object and not split into records. The mark is kept, so its
        // children are not searched again for each mover.
        if (pn->type != U_IGAME || payload->faceCount > 0 || (pn->flags & RIF_OBJECT) || isRuntimeId(pn->id))
            partner->flags |= kRecordLeaf;
        if (!(partner->flags & (kRecordExpanded | kRecordLeaf)) && !(flagged && (partner->flags & kRecordPolygons)) &&
            !(partner->flags & kRecordActive)) {
            bool gameChild = false, bodyChild = false;
            for (ResourceNode* c = pn->firstChild(); c; c = c->nextSibling()) {
                if (c->type == U_IGAME && c != mover && !isRuntimeId(c->id)) gameChild = true;
                if (c->type == U_IPHYSICS && !(c->flags & RIF_NOCOLLISION)) bodyChild = true;
            }
            // Only a container of game objects without a colliding body of its own is split: an
            // expanded partner is not walked, so such a body would go untested.
            if (gameChild && !bodyChild) {
                for (ResourceNode* c = pn->firstChild(); c;) {
                    ResourceNode* next = c->nextSibling();
                    if (c->type == U_IGAME && c != mover) {
                        ResourceRef ref;
                        ref.set(c);
                        addObject(ref, partner);
                    }
                    c = next;
                }
                partner->flags |= kRecordExpanded;
                moveTo(partner, passive, passiveCount, expanded, expandedCount);
                // The second visit passes it by as expanded. addObject() has linked the
                // overlapping children from the active movers, this one included, and those links
                // stand at the end of r->links, where the loop in handOff() comes to them.
                return i;  // the same link again, now to an expanded partner
            }
            partner->flags |= kRecordLeaf;
        }
    }
    if (flagged && (partner->flags & kRecordPolygons)) return next;
    if (narrow::walkedAlready(world, mover, pn)) return next;
    float reach[6];
    for (int i = 0; i < 6; ++i) reach[i] = query[i];
    // The links may grow while the walk calls out (an object made, a load): the walk reads its
    // link's kept candidates before it does.
    if (pn != root.node() || !flat_.collideRootChildren(world, mover, pn, partner->node, meshBody, reach, result))
        result += narrow::collideChildren(world, mover, pn, partner->node, meshBody, reach, partner->children, &r->links[i].walk);
    // Noted only for a partner without mesh faces, whose child walk is all there was to test.
    if (partner->node.node() && payload->faceCount <= 0) narrow::walkedInFull(world, mover, pn, start);
    return next;
}

void PairManager::reset() {
    // Links first, so that no link outlives the record it counts on.
    for (List* list : {&active, &passive, &expanded})
        for (ListLink* l = list->first(); l; l = l->next()) deleteLinks(static_cast<ProximityRecord*>(l));
    // Deleted directly, without deleteRecord(): the endpoint lists, the map and the set are
    // emptied as a whole below, so nothing needs to be taken out one by one.
    for (List* list : {&active, &passive, &expanded})
        while (ListLink* l = list->first()) {
            auto* r = static_cast<ProximityRecord*>(l);
            r->unlink(0);
            delete r;
        }
    activeCount = passiveCount = expandedCount = 0;
    first[0] = first[1] = last[0] = last[1] = nullptr;
    endpointCount[0] = endpointCount[1] = 0;
    byNode_.clear();
    linked_.clear();
    flat_.reset();
    root.release();
    resolvedBody_.release();
    resolvedOwner_ = 0;
    counter = 0;
}

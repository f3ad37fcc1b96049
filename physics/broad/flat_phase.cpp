#include "physics/broad/flat_phase.h"

#include "framework/objects/game_object.h"
#include "framework/world/events.h"
#include "physics/broad/pair_manager.h"
#include "physics/instance/physics_instance.h"
#include "physics/narrow/lone_tests.h"
#include "physics/narrow/narrow_local.h"
#include "physics/physics_world.h"
#include "physics/tree/world_tree.h"
#include "resources/frame_counter.h"
#include "resources/resource_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace broad {

namespace {

constexpr float kFat = 0.04f;     // m, around an object's box
// A box that left its kept box is kept again stretched ahead of its motion since the last read
// (this many times it, up to kAheadMost): a falling box would leave a box fattened evenly in
// nearly every update.
constexpr float kAhead = 4.0f;
constexpr float kAheadMost = 1.0f;  // m
constexpr float kCell = 2.0f;     // m, the grid's squares on x and z
constexpr int kBigCells = 4;      // a box over more squares than this on x or z is kept apart
constexpr float kFar = 1.0e5f;    // m: boxes reaching farther are kept apart too
constexpr float kWideHalf = 8.0f;  // m: containers wider on x are looked at by every near-load search
enum : std::uint8_t { kTest = 1, kTouch = 2, kNearLoads = 3 };

// A box given as centre, half extents as low x, y, z, high x, y, z; false when it is not finite and near.
bool lowHigh(const float box[6], float out[6]) {
    for (int k = 0; k < 3; ++k) {
        const float c = box[k], h = box[3 + k];
        out[k] = c - h;
        out[3 + k] = c + h;
        if (!(std::fabs(out[k]) < kFar && std::fabs(out[3 + k]) < kFar && h >= 0.0f)) return false;
    }
    return true;
}

// The node's box as low x, y, z, high x, y, z; false when it has none that is finite and near.
bool boxOf(const ResourceNode* n, float out[6]) {
    const InstanceNode* i = n->asInstance();
    if (!i || !narrow::isBoxBound(i->bound)) return false;
    float box[6];
    for (int k = 0; k < 3; ++k) {
        box[k] = i->bound.v[k];
        box[3 + k] = narrow::boundHalf(i->bound, k);
    }
    return lowHigh(box, out);
}

bool meets(const float a[6], const float b[6]) {
    return a[0] <= b[3] && b[0] <= a[3] && a[1] <= b[4] && b[1] <= a[4] && a[2] <= b[5] && b[2] <= a[5];
}

bool within(const float box[6], const float fat[6]) {
    return box[0] >= fat[0] && box[1] >= fat[1] && box[2] >= fat[2] && box[3] <= fat[3] && box[4] <= fat[4] &&
           box[5] <= fat[5];
}

int cellOf(float v) { return static_cast<int>(std::floor(v / kCell)); }

std::uint64_t key(int x, int z) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) | static_cast<std::uint32_t>(z);
}

void eraseOne(std::vector<std::uint32_t>& v, std::uint32_t x) {
    const auto it = std::find(v.begin(), v.end(), x);
    if (it == v.end()) return;
    *it = v.back();
    v.pop_back();
}

}  // namespace

void FlatPhase::reset() {
    slots_.clear();
    free_.clear();
    byNode_.clear();
    grid_.clear();
    big_.clear();
    containers_.clear();
    order_.clear();
    steps_.clear();
    loadSteps_.clear();
    containersSorted_ = false;
    bigOrder_ = 0;
    root_ = nullptr;
    blocker_.release();
    update_ = -1;
    plain_ = false;
    readsThisUpdate_ = 0;
    escapes = walks = 0;
}

bool FlatPhase::current(const PhysicsWorld& world, const ResourceNode* root) const {
    return root_ == root && update_ == world.pairUpdates && outside_ == narrow::outsideCalls && routed_ == routedEvents();
}

void FlatPhase::noteRecord(const ResourceNode* node, ProximityRecord* record) {
    if (const auto it = byNode_.find(node); it != byNode_.end()) {
        slots_[it->second].record = record;
        ++recordChanges_;
    }
}

void FlatPhase::updateBegins(std::uint64_t outside) {
    carried_ = plain_ && outside_ == outside;
    if (carried_) outside_ = narrow::outsideCalls;
}

std::uint32_t FlatPhase::lastRead(const ResourceNode* node, std::uint32_t rank) const {
    std::uint32_t i;
    if (rank < order_.size() && slots_[order_[rank]].node == node) {
        i = order_[rank];
    } else {
        const auto it = byNode_.find(node);
        if (it == byNode_.end()) return kNone;
        i = it->second;
    }
    return slots_[i].read + 1 == reads_ ? i : kNone;
}

// Most reads meet the nodes in the order of the last one.
std::uint32_t FlatPhase::slotOf(ResourceNode* node, std::uint32_t rank) {
    if (rank < order_.size() && slots_[order_[rank]].node == node) return order_[rank];
    if (rank >= order_.size()) order_.resize(rank + 1, 0);
    if (const auto it = byNode_.find(node); it != byNode_.end()) return order_[rank] = it->second;
    std::uint32_t i;
    if (!free_.empty()) {
        i = free_.back();
        free_.pop_back();
    } else {
        i = static_cast<std::uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    slots_[i].node = node;
    slots_[i].record = pairManager().recordOf(node);
    byNode_[node] = i;
    return order_[rank] = i;
}

void FlatPhase::addNear(Slot& s, std::uint32_t i) {
    s.near.push_back({slots_[i].rank, i});
    s.nearOrder = 0;
}

void FlatPhase::dropNear(Slot& s, std::uint32_t i) {
    for (Near& n : s.near)
        if (n.slot == i) {
            n = s.near.back();
            s.near.pop_back();
            s.nearOrder = 0;
            return;
        }
}

void FlatPhase::inOrder(Slot& s) {
    if (s.nearOrder == rankOrder_) return;
    s.nearOrder = rankOrder_;
    for (Near& n : s.near) n.rank = slots_[n.slot].rank;
    std::sort(s.near.begin(), s.near.end(), [](const Near& a, const Near& b) { return a.rank < b.rank; });
}

void FlatPhase::bigInOrder() {
    if (bigOrder_ == rankOrder_) return;
    bigOrder_ = rankOrder_;
    std::sort(big_.begin(), big_.end(), [this](std::uint32_t a, std::uint32_t b) { return slots_[a].rank < slots_[b].rank; });
}

void FlatPhase::unplace(std::uint32_t i) {
    Slot& s = slots_[i];
    if (!s.placed) return;
    s.placed = false;
    if (s.big) {
        eraseOne(big_, i);
        bigOrder_ = 0;
        return;
    }
    for (int x = s.cells[0]; x <= s.cells[2]; ++x)
        for (int z = s.cells[1]; z <= s.cells[3]; ++z) eraseOne(grid_[key(x, z)], i);
    for (const Near& n : s.near) dropNear(slots_[n.slot], i);
    s.near.clear();
}

void FlatPhase::place(std::uint32_t i, const float motion[3]) {
    Slot& s = slots_[i];
    float box[6];
    s.big = !boxOf(s.node, box);
    if (!s.big) {
        for (int k = 0; k < 3; ++k) {
            const float ahead = motion ? std::clamp(kAhead * motion[k], -kAheadMost, kAheadMost) : 0.0f;
            s.fat[k] = box[k] - kFat + std::min(ahead, 0.0f);
            s.fat[3 + k] = box[3 + k] + kFat + std::max(ahead, 0.0f);
        }
        s.cells[0] = cellOf(s.fat[0]);
        s.cells[1] = cellOf(s.fat[2]);
        s.cells[2] = cellOf(s.fat[3]);
        s.cells[3] = cellOf(s.fat[5]);
        s.big = s.cells[2] - s.cells[0] >= kBigCells || s.cells[3] - s.cells[1] >= kBigCells;
    }
    s.placed = true;
    if (s.big) {
        for (int k = 0; k < 3; ++k) {
            s.fat[k] = -INFINITY;
            s.fat[3 + k] = INFINITY;
        }
        big_.push_back(i);
        bigOrder_ = 0;
        return;
    }
    s.nearOrder = 0;
    const std::uint32_t mark = ++marks_;
    for (int x = s.cells[0]; x <= s.cells[2]; ++x)
        for (int z = s.cells[1]; z <= s.cells[3]; ++z) {
            std::vector<std::uint32_t>& cell = grid_[key(x, z)];
            for (std::uint32_t j : cell) {
                Slot& o = slots_[j];
                if (o.mark == mark) continue;
                o.mark = mark;
                // Containers meet movers only.
                if ((s.kind == kContainer && o.kind == kContainer) || !meets(s.fat, o.fat)) continue;
                s.near.push_back({o.rank, j});
                addNear(o, i);
            }
            cell.push_back(i);
        }
}

void FlatPhase::drop(std::uint32_t i) {
    unplace(i);
    byNode_.erase(slots_[i].node);
    slots_[i] = Slot{};
    free_.push_back(i);
}

int FlatPhase::classify(ResourceNode* c, std::uint32_t rootId, ResourceNode*& body) const {
    if (c->flags & RIF_NOCOLLISION) return kSkipped;
    if (c->type == U_IPHYSICS) return kBlocks;
    if (c->type != U_IGAME) return kSkipped;
    const InstanceNode* inst = c->asInstance();
    // Whatever would call out of the physics in the walk (a load, an update, an object of
    // another owner) keeps the tree walk.
    if (!inst || inst->owner.id() != rootId || !c->isLoaded() || (c->flags & RIF_UPDATEABLE) ||
        c->detail < std::min(c->requestedDetail, 1.0f))
        return kBlocks;
    body = narrow::loneBody(c);
    if (body) return kPlain;
    const GameInstancePayload* payload = narrow::gamePayload(c->getPayload(1.0f));
    if (payload && (payload->faceCount > 0 || payload->polygonCount > 0 || payload->collisionOwner.node())) return kBlocks;
    if (pairManager().recordOf(c)) return kBlocks;
    for (ResourceNode* g = c->firstChild(); g; g = g->nextSibling())
        if (g->type == U_IPHYSICS && !(g->flags & RIF_NOCOLLISION)) return kBlocks;
    return kContainer;
}

bool FlatPhase::readBelow(ResourceNode* parent, std::uint32_t parentSlot, std::uint32_t rootId, std::uint32_t& rank) {
    for (ResourceNode* c = parent->firstChild(); c; c = c->nextSibling()) {
        ResourceNode* body = nullptr;
        const std::uint32_t known = kindsHold_ ? lastRead(c, rank) : kNone;
        const int kind = known != kNone ? slots_[known].kind : classify(c, rootId, body);
        if (known != kNone) body = slots_[known].body;
        if (kind == kSkipped) continue;
        if (kind == kBlocks) {
            blocker_.set(c);
            return false;
        }
        if (parentSlot == kNone)
            ++rootGames_;
        else
            ++slots_[parentSlot].games;
        std::uint32_t i = known;
        if (i == kNone) {
            i = slotOf(c, rank);
        } else {
            if (rank >= order_.size()) order_.resize(rank + 1, 0);
            order_[rank] = i;
        }
        Slot& s = slots_[i];
        s.read = reads_;
        s.ahead[0] = c->nextSibling();
        if (s.rank != rank && ++rankOrder_ == 0) rankOrder_ = 1;
        s.rank = rank++;
        s.parent = parentSlot;
        s.games = 0;
        s.served = false;
        if (known == kNone) {
            s.body = body;
            s.rigid = body ? physicsBodyOf(body) : nullptr;
            const PhysicsShape* shape = s.rigid ? s.rigid->getShape() : nullptr;
            const InstanceNode* bi = body ? body->asInstance() : nullptr;
            s.ahead[1] = bi ? &bi->bound : nullptr;
            s.ahead[2] = shape;
            s.ahead[3] = shape ? shape->getGeometry() : nullptr;
        }
        if (s.kind != kind) {
            unplace(i);
            s.kind = static_cast<Kind>(kind);
        }
        readBox(i, c->asInstance());
        if (kind == kContainer) {
            containers_.push_back(i);
            if (!readBelow(c, i, rootId, rank)) return false;
        }
    }
    return true;
}

void FlatPhase::readBox(std::uint32_t i, const InstanceNode* inst) {
    Slot& s = slots_[i];
    float motion[3] = {};
    for (int k = 0; k < 3; ++k) motion[k] = inst->bound.v[k] - s.box[k];
    s.bounded = narrow::isBoxBound(inst->bound);
    for (int k = 0; k < 3; ++k) {
        s.box[k] = inst->bound.v[k];
        s.box[3 + k] = s.bounded ? narrow::boundHalf(inst->bound, k) : 0.0f;
    }
    float box[6];
    if (!s.placed || (s.bounded && lowHigh(s.box, box) ? !within(box, s.fat) : !s.big)) {
        const bool moved = s.placed && s.bounded && std::isfinite(motion[0] + motion[1] + motion[2]);
        if (s.placed) ++escapes;
        unplace(i);
        place(i, moved ? motion : nullptr);
    }
}

bool FlatPhase::kindsHold(const PhysicsWorld& world, const ResourceNode* root) const {
    return carried_ && plain_ && root_ == root && update_ + 1 == world.pairUpdates && step_ == world.stepCounter &&
           outside_ == narrow::outsideCalls && handled_ == eventsHandled() && recordsAtRead_ == recordChanges_;
}

void FlatPhase::readBoxes(const PhysicsWorld& world) {
    // As a read made now: events routed since reached no handler.
    carried_ = false;
    update_ = world.pairUpdates;
    routed_ = routedEvents();
    for (std::uint32_t r = 0; r < order_.size(); ++r) {
        const std::uint32_t i = order_[r];
        Slot& s = slots_[i];
        if (s.read != reads_ || s.rank != r) continue;
        const float was[6] = {s.box[0], s.box[1], s.box[2], s.box[3], s.box[4], s.box[5]};
        readBox(i, s.node->asInstance());
        if (s.kind == kContainer && std::memcmp(was, s.box, sizeof was) != 0) containersSorted_ = false;
    }
}

bool FlatPhase::read(PhysicsWorld& world, ResourceNode* root, bool kindsHold) {
    kindsHold_ = kindsHold;
    root_ = root;
    update_ = world.pairUpdates;
    step_ = world.stepCounter;
    moves_ = treeMoves();
    recordsAtRead_ = recordChanges_;
    handled_ = eventsHandled();
    carried_ = false;
    outside_ = narrow::outsideCalls;
    routed_ = routedEvents();
    if (++reads_ == 0) {
        for (Slot& s : slots_) s.read = 0;
        reads_ = 1;
    }
    rootGames_ = 0;
    containers_.clear();
    containersSorted_ = false;
    // What kept the world from being plain last time most often still does.
    if (ResourceNode* b = blocker_.node()) {
        ResourceNode* body = nullptr;
        const ResourceNode* up = b->parent();
        while (up && up != root) up = up->parent();
        if (up && classify(b, root->id, body) == kBlocks) return false;
    }
    blocker_.release();
    std::uint32_t rank = 0;
    const bool plain = readBelow(root, kNone, root->id, rank);
    // Slots of objects no longer below the root go; after a read cut short, the rest stay (their
    // nodes are read again before any is used).
    if (plain)
        for (std::uint32_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].node && slots_[i].read != reads_) drop(i);
    return plain;
}

void FlatPhase::sortContainers() {
    if (containersSorted_) return;
    containersSorted_ = true;
    nearByX_.clear();
    nearCentresX_.clear();
    nearWide_.clear();
    nearWidest_ = 0.0f;
    for (std::uint32_t k : containers_) {
        const Slot& s = slots_[k];
        if (s.bounded && std::isfinite(s.box[0]) && std::isfinite(s.box[3]) && s.box[3] >= 0.0f && s.box[3] <= kWideHalf) {
            nearByX_.push_back(k);
            nearWidest_ = std::max(nearWidest_, s.box[3]);
        } else {
            nearWide_.push_back(k);
        }
    }
    std::sort(nearByX_.begin(), nearByX_.end(), [this](std::uint32_t a, std::uint32_t b) { return slots_[a].box[0] < slots_[b].box[0]; });
    for (std::uint32_t k : nearByX_) nearCentresX_.push_back(slots_[k].box[0]);
}

// Something outside the physics ran at the walk's step at: what the walk read may no longer
// hold. The walk goes on as the tree walk would: past the node of that step among its siblings,
// then past each container it was in, in the live tree.
void FlatPhase::goOnLive(PhysicsWorld& world, ResourceNode* mover, const ResourceRef& rootRef, RigidBody* meshBody,
                         const float reach[6], std::uint32_t slot, std::size_t at, int& result) {
    ResourceNode* next = slots_[slot].after;
    for (std::uint32_t p = slots_[slot].parent; p != kNone; p = slots_[p].parent) {
        const ResourceRef& self = slots_[p].held;
        for (ResourceNode* c = next; c && self.node();) {
            ResourceNode* after = c->nextSibling();
            if (!(c->flags & RIF_NOCOLLISION)) {
                const InstanceNode* ci = c->asInstance();
                if (c->type == U_IGAME && c != mover && (ci ? ci->owner.id() : 0) != mover->id)
                    result += world.collideNodeTree(mover, c, meshBody, 1, reach);
                else if (c->type == U_IPHYSICS)
                    result += world.collideNodeBodies(mover, c);
            }
            c = after;
        }
        next = slots_[p].after;
    }
    if (rootRef.node()) result += narrow::walkChildrenFrom(world, mover, next, rootRef, meshBody, reach);
    for (std::size_t k = 0; k < at; ++k) slots_[steps_[k].slot].held.release();
}

bool FlatPhase::collideRootChildren(PhysicsWorld& world, ResourceNode* mover, ResourceNode* root,
                                    const ResourceRef& rootRef, RigidBody* meshBody, const float reach[6], int& result) {
    if (!enabled) return false;
    if (!current(world, root)) {
        if (update_ != world.pairUpdates) readsThisUpdate_ = 0;
        // A world where something calls out again and again is walked as a tree.
        if (root_ == root && update_ == world.pairUpdates && readsThisUpdate_ >= 2) return false;
        ++readsThisUpdate_;
        const bool holds = kindsHold(world, root);
        if (holds && moves_ == treeMoves())
            readBoxes(world);
        else
            plain_ = read(world, root, holds);
    }
    if (!plain_ || world.trafficPassOn()) return false;
    const auto found = byNode_.find(mover);
    if (found == byNode_.end()) return false;
    const std::uint32_t m = found->second;
    if (slots_[m].read != reads_ || slots_[m].kind != kPlain) return false;

    // What the tree walk would do below the root, in its order: the plain objects whose boxes
    // meet the mover's are tested, the containers that meet it are visited (and their objects
    // met in turn), those only within reach asked for near loads.
    steps_.clear();
    loadSteps_.clear();
    const std::uint32_t mark = ++marks_;
    const Slot& ms = slots_[m];
    // The bound test of the walk (narrow::boundsMeet) on the bounds as read.
    auto meetsMover = [&ms](const Slot& s) {
        if (!ms.bounded || !s.bounded) return true;
        for (int k = 0; k < 3; ++k)
            if (!(std::fabs(ms.box[k] - s.box[k]) <= ms.box[3 + k] + s.box[3 + k])) return false;
        return true;
    };
    // The candidates come in the walk's order, a container before the objects in it, so that an
    // object's test reads whether the walk reaches the container it lies in.
    auto reached = [&](const Slot& s) { return s.parent == kNone || slots_[s.parent].hit == mark; };
    auto take = [&](std::uint32_t j) {
        Slot& s = slots_[j];
        if (j == m || s.read != reads_ || !meetsMover(s) || !reached(s)) return;
        if (s.kind == kPlain) {
            steps_.push_back({s.rank, j, kTest});
        } else {
            s.hit = mark;
            steps_.push_back({s.rank, j, kTouch});
        }
    };
    if (ms.big) {
        for (std::uint32_t r = 0; r < order_.size(); ++r)
            if (slots_[order_[r]].rank == r) take(order_[r]);
    } else {
        inOrder(slots_[m]);
        bigInOrder();
        auto n = ms.near.begin();
        const auto nearEnd = ms.near.end();
        // The near slots lie scattered: the one some candidates ahead is asked for (what take reads
        // of it, and a test its pointers, lie from its start to hit).
        constexpr std::ptrdiff_t kNearAhead = 8;
        auto takeNear = [&](std::vector<Near>::const_iterator it) {
            if (nearEnd - it > kNearAhead) {
                const Slot& t = slots_[it[kNearAhead].slot];
                __builtin_prefetch(&t);
                __builtin_prefetch(&t.read);
                __builtin_prefetch(&t.hit);
            }
            take(it->slot);
        };
        for (const std::uint32_t b : big_) {
            const std::uint32_t rank = slots_[b].rank;
            for (; n != nearEnd && n->rank < rank; ++n) takeNear(n);
            take(b);
        }
        for (; n != nearEnd; ++n) takeNear(n);
    }
    if (narrow::nearLoadsDue()) {
        bool servedSeen = false;
        auto nearLoads = [&](std::uint32_t k) {
            const Slot& s = slots_[k];
            if (s.parent == kNone && s.served) {
                servedSeen = true;
                return;
            }
            if (s.hit == mark || !reached(s)) return;
            bool within = true;
            if (s.bounded)
                for (int a = 0; a < 3 && within; ++a) within = std::fabs(s.box[a] - reach[a]) <= s.box[3 + a] + reach[3 + a];
            if (!within || meetsMover(s)) return;
            loadSteps_.push_back({s.rank, k, kNearLoads});
        };
        // Only the containers whose centre lies near enough on x can meet the reach box.
        sortContainers();
        for (std::uint32_t k : nearWide_) nearLoads(k);
        const float span = reach[3] + nearWidest_;
        const float margin = 0.01f + 1.0e-3f * (span + std::fabs(reach[0]));
        const float lo = reach[0] - span - margin, hi = reach[0] + span + margin;
        if (!(std::isfinite(lo) && std::isfinite(hi))) {
            for (std::uint32_t k : nearByX_) nearLoads(k);
        } else {
            const auto first = std::lower_bound(nearCentresX_.begin(), nearCentresX_.end(), lo);
            const auto last = std::upper_bound(first, nearCentresX_.end(), hi);
            for (auto it = first; it != last; ++it) nearLoads(nearByX_[static_cast<std::size_t>(it - nearCentresX_.begin())]);
        }
        // A container of the root served stays served until the next read: no later search needs it.
        if (servedSeen) {
            std::size_t to = 0;
            for (std::size_t i = 0; i < nearByX_.size(); ++i) {
                const Slot& s = slots_[nearByX_[i]];
                if (s.parent == kNone && s.served) continue;
                nearByX_[to] = nearByX_[i];
                nearCentresX_[to++] = nearCentresX_[i];
            }
            nearByX_.resize(to);
            nearCentresX_.resize(to);
        }
    }
    if (!loadSteps_.empty()) {
        auto byRank = [](const Step& a, const Step& b) { return a.rank < b.rank; };
        std::sort(loadSteps_.begin(), loadSteps_.end(), byRank);
        const auto was = static_cast<std::ptrdiff_t>(steps_.size());
        steps_.insert(steps_.end(), loadSteps_.begin(), loadSteps_.end());
        std::inplace_merge(steps_.begin(), steps_.begin() + was, steps_.end(), byRank);
    }

    const ResourceNode* up = mover->parent();
    std::int32_t visits = static_cast<std::int32_t>(rootGames_) - (up == root ? 1 : 0);
    ResourceNode* own = narrow::onlyBodyNode(mover);
    RigidBody* ownBody = own ? physicsBodyOf(own) : nullptr;
    // A pair test's reads (its mark, the partner's node, body, states, shape and geometry) lie
    // scattered: they are asked for some tests ahead, from what the slot keeps (no load waits on
    // another).
    constexpr std::size_t kFetchAhead = 4;
    auto fetchAhead = [&](std::size_t k) {
        if (k >= steps_.size() || steps_[k].what != kTest) return;
        const Slot& t = slots_[steps_[k].slot];
        __builtin_prefetch(t.node);
        __builtin_prefetch(&t.node->lastUse);
        __builtin_prefetch(t.record);
        __builtin_prefetch(&t.after, 1);
        for (const void* p : t.ahead) __builtin_prefetch(p);
        if (!own || !t.record || !t.rigid) return;
        narrow::prefetchPairMark(ownBody, t.rigid);
        __builtin_prefetch(t.rigid, 1);
        __builtin_prefetch(&t.rigid->flags);
        __builtin_prefetch(&t.rigid->current);
        __builtin_prefetch(&t.rigid->states[0].flags);
        __builtin_prefetch(&t.rigid->states[1].flags);
        __builtin_prefetch(t.body);
    };
    for (std::size_t k = 0; k < kFetchAhead && k < steps_.size(); ++k) fetchAhead(k);
    for (std::size_t at = 0; at < steps_.size(); ++at) {
        fetchAhead(at + kFetchAhead);
        const Step step = steps_[at];
        Slot& s = slots_[step.slot];
        s.after = s.node->nextSibling();
        if (step.what == kTouch) s.held.set(s.node);
        if (step.what == kTest) {
            --visits;  // counted there
            if (own && s.record) {
                // As collideLone: while the walk holds, nothing outside the physics ran and no event
                // was routed since the read, and a lone test that makes no body test runs nothing.
                ++world.nodeVisits;
                ++world.nodeOverlaps;
                if (s.node->lastUse != frameCounter) resourceEngine().touch(s.node);
                const std::uint64_t meshes = narrow::meshWalks;
                const bool tested = narrow::mayTestBody(s.rigid) &&
                                    narrow::testLone(world, mover, own, ownBody, s.body, s.rigid, outside_, routed_, result);
                if (!tested || (narrow::outsideCalls == outside_ && routedEvents() == routed_ && narrow::meshWalks == meshes))
                    s.record->walked(mover, outside_, routed_, meshes, world.pairUpdates);
                if (!tested) continue;
            } else {
                result += narrow::collideLone(world, mover, s.node, s.body, s.record);
            }
        } else if (step.what == kTouch) {
            ++world.nodeOverlaps;
            if (s.node->lastUse != frameCounter) resourceEngine().touch(s.node);
            visits += static_cast<std::int32_t>(s.games) - (up == s.node ? 1 : 0);
        } else {
            world.requestNearLoads(mover, s.node, nullptr, 0, reach);
            if (s.parent == kNone) s.served = narrow::allUsedThisFrame(s.node);
        }
        if (!current(world, root)) {
            world.nodeVisits += visits;
            goOnLive(world, mover, rootRef, meshBody, reach, step.slot, at + 1, result);
            ++walks;
            return true;
        }
    }
    for (const Step& step : steps_)
        if (step.what == kTouch) slots_[step.slot].held.release();
    world.nodeVisits += visits;
    ++walks;
    return true;
}

}  // namespace broad

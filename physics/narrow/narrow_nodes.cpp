// The node side of the narrow phase: the pair update that hands the moved objects to the broad
// phase, the walk of a partner's node tree, the bodies of physics instances, the traffic pass and
// the loads asked for near a moving object. What a mover's walk of a partner's children read is
// kept for the next movers of the same pair update while nothing outside the physics ran
// (narrow::collideChildren), so that a mover tests only the children near it.
#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "framework/objects/gametype.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "physics/broad/pair_manager.h"
#include "physics/geometry/vec.h"
#include "physics/instance/physics_instance.h"
#include "physics/narrow/lone_tests.h"
#include "physics/narrow/narrow_local.h"
#include "physics/narrow/node_bounds.h"
#include "physics/narrow/traffic.h"
#include "physics/physics_world.h"
#include "physics/tree/world_tree.h"
#include "resources/frame_counter.h"
#include "resources/resource_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <functional>
#include <typeinfo>

GameInstancePayload* narrow::gamePayload(NodePayload* payload) {
    if (!payload) return nullptr;
    return typeid(*payload) == typeid(GameInstancePayload) ? static_cast<GameInstancePayload*>(payload)
                                                            : dynamic_cast<GameInstancePayload*>(payload);
}

namespace {

constexpr std::uint32_t kRootObjectId = 4;  // the root game object of "system.rpk"
constexpr std::uint32_t kPayloadIgnoresMeshes = 0x10000;
constexpr float kTooLarge2 = 10000.0f;  // (100 m)^2

struct TrafficPass {
    bool on = false;
    bool ignoresMeshes = false;
    ResourceRef mover;
    Vector3 position{};
    Vector3 velocity{};
    Matrix34 orientation{};
    float size = 2.0f;
};

TrafficPass& trafficPass() {
    static TrafficPass pass;
    return pass;
}

constexpr std::uint32_t kNoFrame = 0xFFFFFFFFu;
std::uint32_t lastNearLoadFrame = kNoFrame;

GameInstancePayload* objectPayload(ResourceNode* n) {
    return n && n->type == U_IGAME ? narrow::gamePayload(n->getPayload(1.0f)) : nullptr;
}

std::uint32_t ownerIdOf(const ResourceNode* n) {
    const InstanceNode* i = n ? n->asInstance() : nullptr;
    return i ? i->owner.id() : 0;
}

[[gnu::always_inline]] inline bool nodesOverlap(const ResourceNode* a, const ResourceNode* b) {
    const InstanceNode* ia = a ? a->asInstance() : nullptr;
    const InstanceNode* ib = b ? b->asInstance() : nullptr;
    return ia && ib && narrow::boundsMeet(ia->bound, ib->bound);
}

void runNativeUpdate(ResourceNode* n, GameInstancePayload* payload) {
    if (!(n->flags & RIF_UPDATEABLE) || !(payload->payloadFlags & kGameObjectQueueUpdates) || !payload->nativeInstance)
        return;
    narrow::callingOutside();
    if (GameTypePayload* type = gameTypePayloadOf(payload->gameType.node(), 0))
        if (type->nativeType) type->nativeType->update(payload->nativeInstance, 1.0f);
}

}  // namespace

TrafficHooks& trafficHooks() {
    static TrafficHooks hooks;
    return hooks;
}

bool PhysicsWorld::trafficPassOn() const { return trafficPass().on; }

int PhysicsWorld::updatePairs() {
    PairManager& pm = pairManager();
    List& queue = nodeRefreshQueue();
    while (ListLink* l = queue.first()) {
        auto* entry = static_cast<NodeQueueEntry*>(l);
        if (ResourceNode* n = entry->ref.node()) {
            n->flags &= ~RIF_UPDATECOLLISION;
            if (nodeHasMovingBody(n)) {
                ++nodeRefreshes;
                const InstanceNode* inst = n->asInstance();
                const std::uint32_t ownerId = inst ? inst->owner.id() : 0;
                if (!pm.root.node() && inst && inst->owner.node() && ownerId != kRootObjectId) {
                    pm.root.set(inst->owner.node());
                    ResourceRef rootRef;
                    rootRef.set(pm.root.node());
                    pm.addObject(rootRef, nullptr);
                }
                if (ownerId && ownerId == pm.root.id()) pm.touchObject(entry->ref);
            }
        }
        dropNodeQueueEntry(entry);
    }
    ++pairUpdates;
    const int result = pm.update();
    lastNearLoadFrame = frameCounter;
    return result;
}

bool PhysicsWorld::nodeHasMovingBody(ResourceNode* node) {
    const InstanceNode* inst = node ? node->asInstance() : nullptr;
    if (!inst || (node->flags & RIF_NOCOLLISION)) return false;
    Vector3 c, h;
    if (boundBox(inst->bound, c, h) && vec::length2(h) > kTooLarge2) return false;
    for (ResourceNode* child = node->firstChild(); child; child = child->nextSibling()) {
        if (child->type != U_IPHYSICS || (child->flags & RIF_NOCOLLISION) || !child->isLoaded()) continue;
        const RigidBody* b = physicsBodyOf(child);
        if (b && !(b->flags & (kBodyAsleep | kBodyNoCollision))) return true;
    }
    return false;
}

bool PhysicsWorld::collisionOwnerInstance(ResourceNode* owner, ResourceRef& instance) {
    narrow::callingOutside();
    ResourceRef ref;
    ref.set(owner);
    instance.release();
    gameWorld().getInfo(ref, 1, &instance);
    return physicsBodyOf(instance.node()) != nullptr;
}

bool PhysicsWorld::beginTrafficPass(const ResourceRef& moverRef, ResourceNode* moverNode) {
    TrafficPass& t = trafficPass();
    t.on = false;
    t.ignoresMeshes = false;
    t.mover.release();
    const TrafficHooks& hooks = trafficHooks();
    if (moverNode && moverNode->type == U_IGAME) {
        if (hooks.managerExists && hooks.managerExists()) {
            narrow::callingOutside();
            GameWorld& game = gameWorld();
            t.on = game.getInfo(moverRef, 62, nullptr) != 0;
            if (t.on && !game.getInfo(moverRef, 2, &t.position)) t.on = false;
            if (t.on) {
                if (!game.getInfo(moverRef, 3, &t.velocity)) t.velocity = Vector3{};
                t.orientation.identity();
                game.getInfo(moverRef, 50, &t.orientation);
                t.size = 2.0f;
                if (!game.getInfo(moverRef, 11, &t.size)) t.size = 2.0f;
                t.mover.set(moverRef.node());
                if (hooks.unregisterObstacle) hooks.unregisterObstacle(t.mover);
            }
        }
        if (GameInstancePayload* p = objectPayload(moverNode)) t.ignoresMeshes = (p->payloadFlags & kPayloadIgnoresMeshes) != 0;
    }
    return t.ignoresMeshes;
}

void PhysicsWorld::reportObstacle(ResourceNode* node) {
    TrafficPass& t = trafficPass();
    const TrafficHooks& hooks = trafficHooks();
    if (!t.on || !t.mover.node() || !hooks.managerExists || !hooks.managerExists() || !hooks.elementOf ||
        !hooks.registerObstacle)
        return;
    narrow::callingOutside();
    GameInstancePayload* payload = objectPayload(node);
    void* element = payload ? hooks.elementOf(payload) : nullptr;
    if (!element) return;
    static unsigned char out[kObstacleRecordBytes];
    std::memset(out, 0, sizeof out);
    hooks.registerObstacle(element, t.mover, t.position, t.velocity, t.size, out);
    gameWorld().sendEvent(t.mover, ResourceRef(), kEventObstacle, EventParam::ofRecord(out, kEventRecordObstacle), nullptr);
}

void PhysicsWorld::requestNearLoads(ResourceNode*, ResourceNode* node, RigidBody*, int, const float reach[6]) {
    for (ResourceNode* c = node ? node->firstChild() : nullptr; c; c = c->nextSibling()) {
        const InstanceNode* ci = c->asInstance();
        if (c->type != U_IGAME || !ci || !narrow::boundMeetsBox(ci->bound, reach)) continue;
        if (!c->isLoaded()) {
            narrow::callingOutside();
            c->fetch(0, 1.0f, 0.0f, 10.0f);
        } else if (c->lastUse != frameCounter) {
            // A loaded object at its detail that takes no updates is only marked used: nothing
            // outside the physics runs, and what the walks read still holds.
            if ((c->flags & RIF_UPDATEABLE) || c->detail < std::min(c->requestedDetail, 1.0f)) narrow::callingOutside();
            c->use(0, 0.0f, 10.0f);
        }
    }
}

int PhysicsWorld::collideNodeTree(ResourceNode* mover, ResourceNode* node, RigidBody* meshBody, int depth,
                                  const float reach[6]) {
    if (!mover || !node) return 0;
    ++nodeVisits;
    if (!nodesOverlap(mover, node)) {
        const InstanceNode* ni = node->asInstance();
        if (lastNearLoadFrame != frameCounter && ni && narrow::boundMeetsBox(ni->bound, reach))
            requestNearLoads(mover, node, meshBody, 0, reach);
        return 0;
    }
    ++nodeOverlaps;
    int result = 0;
    TrafficPass& t = trafficPass();
    ResourceRef self;
    self.set(node);
    if (!node->isLoaded()) {
        const float priority = t.ignoresMeshes ? 10.0f : 0.0f;
        const bool skip = (node->state & kNodeLoadFailed) || ((node->flags & RIF_IN_LOAD_QUEUE) && priority == 10.0f);
        if (!skip) {
            narrow::callingOutside();
            resourceEngine().requestLoad(node, node->requestedDetail, 0.0f, priority);
        }
    }
    if (!self.node()) return 0;
    GameInstancePayload* payload = nullptr;
    if (node->isLoaded()) {
        if (node->lastUse != frameCounter) resourceEngine().touch(node);
        payload = objectPayload(node);
        if (payload) {
            runNativeUpdate(node, payload);
            if (!self.node()) return 0;
            if (t.on && isRoadObject(node)) reportObstacle(node);
            ResourceRef instance;
            if (payload->collisionOwner.node() == node && collisionOwnerInstance(node, instance))
                meshBody = physicsBodyOf(instance.node());
            if (t.ignoresMeshes && payload->polygonCount > 0) return 0;
        }
    }
    if (narrow::walkedAlready(*this, mover, node)) return 0;
    const narrow::WalkStart start = narrow::walkStart(*this);
    if (payload && payload->faceCount > 0) {
        result = collideNodeMesh(mover, node, payload, meshBody);
        if (!self.node()) return result;
    }
    for (ResourceNode* c = node->firstChild(); c && self.node();) {
        ResourceNode* next = c->nextSibling();
        if (!(c->flags & RIF_NOCOLLISION)) {
            if (c->type == U_IGAME && c != mover && ownerIdOf(c) != mover->id)
                result += collideNodeTree(mover, c, meshBody, depth + 1, reach);
            else if (c->type == U_IPHYSICS)
                result += collideNodeBodies(mover, c);
        }
        c = next;
    }
    if (self.node()) narrow::walkedInFull(*this, mover, node, start);
    return result;
}

namespace {

// The walks of the mover of the moment that are made in full and still hold: a small table of
// the nodes walked, probed by address, emptied by a new generation.
class FullWalks {
public:
    void add(const PhysicsWorld& world, const ResourceNode* mover, const ResourceNode* node, const narrow::WalkStart& start) {
        const narrow::WalkStart now = narrow::walkStart(world);
        if (now.outside != start.outside || now.routed != start.routed || now.meshes != start.meshes ||
            now.update != start.update)
            return;
        if (!holds(now, mover)) {
            mover_ = mover;
            at_ = now;
            count_ = 0;
            if (++generation_ == 0) {
                for (Slot& s : slots_) s.generation = 0;
                generation_ = 1;
            }
        }
        if (count_ >= kSlots / 2) return;
        for (std::size_t i = home(node);; i = (i + 1) & (kSlots - 1)) {
            Slot& s = slots_[i];
            if (s.generation != generation_) {
                s = {node, now.visits - start.visits, now.overlaps - start.overlaps, generation_};
                ++count_;
                return;
            }
            if (s.node == node) return;
        }
    }
    const narrow::WalkStart* find(const PhysicsWorld& world, const ResourceNode* mover, const ResourceNode* node) {
        if (count_ == 0 || mover != mover_ || narrow::outsideCalls != at_.outside || narrow::meshWalks != at_.meshes ||
            world.pairUpdates != at_.update || routedEvents() != at_.routed)
            return nullptr;
        for (std::size_t i = home(node);; i = (i + 1) & (kSlots - 1)) {
            const Slot& s = slots_[i];
            if (s.generation != generation_) return nullptr;
            if (s.node == node) {
                found_.visits = s.visits;
                found_.overlaps = s.overlaps;
                return &found_;
            }
        }
    }

private:
    static constexpr std::size_t kSlots = 256;
    struct Slot {
        const ResourceNode* node = nullptr;
        std::int32_t visits = 0, overlaps = 0;
        std::uint32_t generation = 0;  // a slot of another generation is free
    };
    static std::size_t home(const ResourceNode* node) {
        std::uint64_t h = reinterpret_cast<std::uintptr_t>(node) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> 40) & (kSlots - 1);
    }
    bool holds(const narrow::WalkStart& now, const ResourceNode* mover) const {
        return mover == mover_ && now.outside == at_.outside && now.routed == at_.routed && now.meshes == at_.meshes &&
               now.update == at_.update;
    }
    const ResourceNode* mover_ = nullptr;
    narrow::WalkStart at_{};
    narrow::WalkStart found_{};
    Slot slots_[kSlots];
    std::size_t count_ = 0;
    std::uint32_t generation_ = 1;
};

FullWalks& fullWalks() {
    static FullWalks walks;
    return walks;
}

}  // namespace

narrow::WalkStart narrow::walkStart(const PhysicsWorld& world) {
    return {outsideCalls, routedEvents(), meshWalks, world.pairUpdates, world.nodeVisits, world.nodeOverlaps};
}

void narrow::walkedInFull(const PhysicsWorld& world, const ResourceNode* mover, const ResourceNode* node,
                          const WalkStart& start) {
    fullWalks().add(world, mover, node, start);
}

bool narrow::walkedAlready(PhysicsWorld& world, const ResourceNode* mover, const ResourceNode* node) {
    const WalkStart* w = fullWalks().find(world, mover, node);
    if (!w) return false;
    world.nodeVisits += w->visits;
    world.nodeOverlaps += w->overlaps;
    return true;
}

namespace {

bool walkHolds(const narrow::ChildWalk& walk, const ResourceNode* pn) {
    return walk.of == pn && walk.outside == narrow::outsideCalls && walk.routed == routedEvents();
}

// What a mover does at a child besides passing it by (a visit of the tree walk for a game object,
// nothing for a physics instance): near-load requests, or the tests of a child whose box meets the
// mover's (the mover itself among them, which the caller takes out).
enum : std::uint8_t { kNear = 1, kHit = 2 };


// m: how far a child's kept box and a mover's reach beyond the boxes they were made around.
constexpr float kChildFat = 0.15f;
constexpr float kMoverFat = 0.15f;
// Escapes a kept candidate list takes in one by one; past them it is made again.
constexpr std::uint64_t kCatchUp = 24;

bool finite6(const float v[6]) {
    for (int k = 0; k < 6; ++k)
        if (!std::isfinite(v[k])) return false;
    return true;
}

// Whether box {centre, half} lies within the fattened box kept.
bool within(const float box[6], const float fat[6]) {
    for (int k = 0; k < 3; ++k)
        if (!(box[k] - box[3 + k] >= fat[k] - fat[3 + k] && box[k] + box[3 + k] <= fat[k] + fat[3 + k])) return false;
    return true;
}

void fatten(const float box[6], float margin, float out[6]) {
    for (int k = 0; k < 3; ++k) {
        out[k] = box[k];
        out[3 + k] = box[3 + k] + margin;
    }
}

void keepFat(narrow::ChildWalk& walk, std::size_t i) {
    float v[6], f[6];
    for (int k = 0; k < 6; ++k) v[k] = walk.box[k][i];
    const bool bounded = (walk.kinds[i] & narrow::kChildBox) && finite6(v) && v[3] >= 0.0f && v[4] >= 0.0f && v[5] >= 0.0f;
    if (bounded) {
        fatten(v, kChildFat, f);
    } else {
        for (int k = 0; k < 3; ++k) {
            f[k] = 0.0f;
            f[3 + k] = INFINITY;
        }
    }
    for (int k = 0; k < 6; ++k) walk.fat[k][i] = f[k];
}

}  // namespace

bool narrow::allUsedThisFrame(ResourceNode* node) {
    for (ResourceNode* c = node->firstChild(); c; c = c->nextSibling())
        if (c->type == U_IGAME && c->asInstance() && (!c->isLoaded() || c->lastUse != frameCounter)) return false;
    return true;
}

bool narrow::nearLoadsDue() { return lastNearLoadFrame != frameCounter; }

ResourceNode* narrow::loneBody(ResourceNode* c) {
    if (c->type != U_IGAME || !c->isLoaded()) return nullptr;
    const GameInstancePayload* payload = objectPayload(c);
    if (!payload || payload->faceCount > 0 || payload->polygonCount > 0 || payload->collisionOwner.node() ||
        ((c->flags & RIF_UPDATEABLE) && (payload->payloadFlags & kGameObjectQueueUpdates) && payload->nativeInstance))
        return nullptr;
    ResourceNode* body = nullptr;
    for (ResourceNode* g = c->firstChild(); g; g = g->nextSibling()) {
        if (g->type == U_IGAME) return nullptr;
        if (g->type != U_IPHYSICS || (g->flags & RIF_NOCOLLISION)) continue;
        if (body) return nullptr;
        body = g;
    }
    return body;
}

int narrow::collideLone(PhysicsWorld& world, ResourceNode* mover, ResourceNode* child, ResourceNode* body,
                        ProximityRecord* record) {
    ++world.nodeVisits;
    ++world.nodeOverlaps;
    if (child->lastUse != frameCounter) resourceEngine().touch(child);
    if (!record) {
        const narrow::WalkStart start = narrow::walkStart(world);
        const int result = world.collideNodeBodies(mover, body);
        narrow::walkedInFull(world, mover, child, start);
        return result;
    }
    const std::uint64_t outside = narrow::outsideCalls, routed = routedEvents(), meshes = narrow::meshWalks;
    const int result = world.collideNodeBodies(mover, body);
    if (narrow::outsideCalls == outside && routedEvents() == routed && narrow::meshWalks == meshes)
        record->walked(mover, outside, routed, meshes, world.pairUpdates);
    return result;
}

namespace {

// The index of node among the children read, or their count.
std::uint32_t indexOf(narrow::ChildWalk& walk, const ResourceNode* node) {
    std::vector<narrow::ChildWalk::At>& at = walk.byAddress;
    auto before = [](const narrow::ChildWalk::At& a, const ResourceNode* n) { return std::less<const ResourceNode*>()(a.node, n); };
    if (!walk.addressed) {
        walk.addressed = true;
        at.clear();
        for (std::size_t i = 0; i < walk.nodes.size(); ++i) at.push_back({walk.nodes[i], static_cast<std::uint32_t>(i)});
        std::sort(at.begin(), at.end(), [&before](const narrow::ChildWalk::At& a, const narrow::ChildWalk::At& b) { return before(a, b.node); });
    }
    const auto it = std::lower_bound(at.begin(), at.end(), node, before);
    return it != at.end() && it->node == node ? it->index : static_cast<std::uint32_t>(walk.nodes.size());
}

// The children read are not the last read's: the kept boxes of those still there (of the same
// kind) go with them to their new places, the others' are made anew and count as escapes, and the
// escapes logged so far are moved to the new places, so that a mover's kept candidates are
// carried over through remap rather than made again.
void carryOver(narrow::ChildWalk& walk) {
    const std::size_t was = walk.lastNodes.size(), n = walk.nodes.size();
    walk.remap.assign(was, narrow::kGone);
    // Children are mostly dropped or put in one by one, the others staying in order: each last
    // child is looked for a few places on, and one not found there counts as gone (and, if it is
    // still read, as new).
    constexpr std::size_t kLookAhead = 4;
    for (std::size_t i = 0, j = 0; i < was && j < n; ++i) {
        for (std::size_t k = j; k < n && k <= j + kLookAhead; ++k) {
            if (walk.nodes[k] != walk.lastNodes[i]) continue;
            if (walk.lastKinds[i] == walk.kinds[k]) walk.remap[i] = static_cast<std::uint32_t>(k);
            j = k + 1;
            break;
        }
    }
    for (std::uint32_t& e : walk.escapes) e = e < was ? walk.remap[e] : narrow::kGone;
    std::vector<std::uint8_t>& carried = walk.laid;
    carried.assign(n, 0);
    for (int k = 0; k < 6; ++k) {
        walk.fatWas[k].swap(walk.fat[k]);
        walk.fat[k].assign(n, 0.0f);
        for (std::size_t i = 0; i < was; ++i)
            if (walk.remap[i] != narrow::kGone) walk.fat[k][walk.remap[i]] = walk.fatWas[k][i];
    }
    for (std::size_t i = 0; i < was; ++i)
        if (walk.remap[i] != narrow::kGone) carried[walk.remap[i]] = 1;
    for (std::size_t j = 0; j < n; ++j) {
        if (carried[j]) continue;
        keepFat(walk, j);
        if (walk.kinds[j] & narrow::kChildInstance) {
            walk.escapes.push_back(static_cast<std::uint32_t>(j));
            ++walk.escapeCount;
        }
    }
    ++walk.order;
    walk.fatSorted = false;
}

void readChildren(narrow::ChildWalk& walk, ResourceNode* pn) {
    walk.lastNodes.swap(walk.nodes);
    walk.lastKinds.swap(walk.kinds);
    walk.nodes.clear();
    walk.nextOf.clear();
    walk.kinds.clear();
    for (std::vector<float>& column : walk.box) column.clear();
    for (ResourceNode* c = pn->firstChild(); c; c = c->nextSibling()) {
        if ((c->flags & RIF_NOCOLLISION) || (c->type != U_IGAME && c->type != U_IPHYSICS)) continue;
        std::uint8_t kind = c->type == U_IGAME ? narrow::kChildGame : 0;
        for (ResourceNode* g = c->firstChild(); g; g = g->nextSibling())
            if (g->type == U_IGAME) {
                kind |= narrow::kChildHasObjects;
                break;
            }
        float v[6] = {};
        if (const InstanceNode* i = c->asInstance()) {
            kind |= narrow::kChildInstance;
            if (narrow::isBoxBound(i->bound)) {
                kind |= narrow::kChildBox;
                for (int k = 0; k < 3; ++k) {
                    v[k] = i->bound.v[k];
                    v[3 + k] = narrow::boundHalf(i->bound, k);
                }
            }
        }
        walk.nodes.push_back(c);
        walk.nextOf.push_back(c->nextSibling());
        walk.kinds.push_back(kind);
        for (int k = 0; k < 6; ++k) walk.box[k].push_back(v[k]);
    }
    const std::size_t n = walk.nodes.size();
    walk.lone.resize(n);
    walk.records.resize(n);
    walk.loneRead.resize(n);
    walk.seenRead.resize(n);
    if (++walk.reads == 0) {
        std::fill(walk.loneRead.begin(), walk.loneRead.end(), 0u);
        std::fill(walk.seenRead.begin(), walk.seenRead.end(), 0u);
        walk.reads = 1;
    }
    walk.gamesBefore.assign(n + 1, 0);
    walk.served.assign(n, 0);
    walk.nearOnes.clear();
    for (std::size_t i = 0; i < n; ++i) {
        walk.gamesBefore[i + 1] = walk.gamesBefore[i] + ((walk.kinds[i] & narrow::kChildGame) ? 1 : 0);
        if ((walk.kinds[i] & narrow::kChildGame) && (walk.kinds[i] & narrow::kChildHasObjects))
            walk.nearOnes.push_back(static_cast<std::uint32_t>(i));
    }
    walk.sorted = false;
    walk.addressed = false;
    // The kept boxes: made anew for another node's children, carried over to where the same
    // children are now, renewed for those that left theirs.
    const bool sameParent = walk.of == pn && walk.fat[0].size() == walk.lastNodes.size();
    if (!sameParent || walk.escapes.size() > 4 * n + 64) {
        ++walk.layout;
        walk.escapes.clear();
        walk.escapeCount = 0;
        for (std::vector<float>& column : walk.fat) column.assign(n, 0.0f);
        for (std::size_t i = 0; i < n; ++i) keepFat(walk, i);
        walk.fatSorted = false;
    } else {
        if (walk.nodes != walk.lastNodes || walk.kinds != walk.lastKinds) carryOver(walk);
        for (std::size_t i = 0; i < n; ++i) {
            if (!(walk.kinds[i] & narrow::kChildInstance)) continue;
            float v[6], f[6];
            for (int k = 0; k < 6; ++k) {
                v[k] = walk.box[k][i];
                f[k] = walk.fat[k][i];
            }
            if (std::isinf(f[3]) || within(v, f)) continue;
            keepFat(walk, i);
            walk.escapes.push_back(static_cast<std::uint32_t>(i));
            ++walk.escapeCount;
            walk.fatSorted = false;
        }
    }
    walk.of = pn;
    walk.outside = narrow::outsideCalls;
    walk.routed = routedEvents();
}

// The children with an instance record (those that meet movers) by the centres on x of boxes
// given as columns (cx, hx): those of a narrow finite box in byX, the others in wide.
void sortByX(const narrow::ChildWalk& walk, const std::vector<float>& cx, const std::vector<float>& hx,
             std::vector<std::uint32_t>& byX, std::vector<float>& centres, std::vector<std::uint32_t>& wide,
             float& widest) {
    byX.clear();
    centres.clear();
    wide.clear();
    widest = 0.0f;
    for (std::size_t i = 0, n = walk.nodes.size(); i < n; ++i) {
        if (!(walk.kinds[i] & narrow::kChildInstance)) continue;
        const bool narrowBox = (walk.kinds[i] & narrow::kChildBox) && std::isfinite(cx[i]) && std::isfinite(hx[i]) &&
                               hx[i] >= 0.0f && hx[i] <= narrow::kWideHalf;
        if (narrowBox) {
            byX.push_back(static_cast<std::uint32_t>(i));
            widest = std::max(widest, hx[i]);
        } else {
            wide.push_back(static_cast<std::uint32_t>(i));
        }
    }
    std::sort(byX.begin(), byX.end(), [&cx](std::uint32_t a, std::uint32_t b) { return cx[a] < cx[b]; });
    for (std::uint32_t i : byX) centres.push_back(cx[i]);
}

// byX and the rest, for a mover that goes by the boxes.
void sortChildren(narrow::ChildWalk& walk) {
    if (walk.sorted) return;
    walk.sorted = true;
    sortByX(walk, walk.box[0], walk.box[3], walk.byX, walk.centresX, walk.wide, walk.widest);
}

// The same over the kept boxes (an unbounded child's is infinite, so it goes with the wide ones).
void sortFat(narrow::ChildWalk& walk) {
    if (walk.fatSorted) return;
    walk.fatSorted = true;
    sortByX(walk, walk.fat[0], walk.fat[3], walk.fatByX, walk.fatCentresX, walk.fatWide, walk.fatWidest);
    walk.fatInOrder.resize(walk.fatByX.size());
    for (std::size_t j = 0; j < walk.fatByX.size(); ++j) {
        narrow::ChildWalk::Fat& f = walk.fatInOrder[j];
        f.index = walk.fatByX[j];
        for (int k = 0; k < 6; ++k) f.box[k] = walk.fat[k][f.index];
    }
    const std::size_t m = walk.fatInOrder.size();
    walk.runByZ.resize(m);
    walk.runCentresZ.resize(m);
    walk.runWidestZ.assign((m + narrow::kFatRun - 1) / narrow::kFatRun, 0.0f);
    for (std::size_t start = 0, run = 0; start < m; start += narrow::kFatRun, ++run) {
        const std::size_t end = std::min(start + narrow::kFatRun, m);
        bool finite = true;
        float widest = 0.0f;
        for (std::size_t j = start; j < end; ++j) {
            const float* box = walk.fatInOrder[j].box;
            finite = finite && std::isfinite(box[2]) && std::isfinite(box[5]);
            widest = std::max(widest, box[5]);
            walk.runByZ[j] = static_cast<std::uint32_t>(j);
        }
        if (!finite) {
            walk.runWidestZ[run] = NAN;
            continue;
        }
        walk.runWidestZ[run] = widest;
        std::sort(walk.runByZ.begin() + static_cast<std::ptrdiff_t>(start), walk.runByZ.begin() + static_cast<std::ptrdiff_t>(end),
                  [&walk](std::uint32_t a, std::uint32_t b) { return walk.fatInOrder[a].box[2] < walk.fatInOrder[b].box[2]; });
        for (std::size_t j = start; j < end; ++j) walk.runCentresZ[j] = walk.fatInOrder[walk.runByZ[j]].box[2];
    }
}

// Whether the i-th child read meets box ({centre x, y, z, half x, y, z}); a child without a box
// bound meets every box.
[[gnu::always_inline]] inline bool childMeetsBox(const narrow::ChildWalk& walk, std::uint32_t i, const float box[6]) {
    if (!(walk.kinds[i] & narrow::kChildBox)) return true;
    // All three axes are tested without branching: the walk runs this over every child.
    const unsigned x = std::fabs(box[0] - walk.box[0][i]) <= box[3] + walk.box[3][i];
    const unsigned y = std::fabs(box[1] - walk.box[1][i]) <= box[4] + walk.box[4][i];
    const unsigned z = std::fabs(box[2] - walk.box[2][i]) <= box[5] + walk.box[5][i];
    return (x & y & z) != 0;
}

// Near-load requests go to a child's game objects that are not all served yet: without any they
// do nothing.
bool wantsNearLoads(const narrow::ChildWalk& walk, std::uint32_t i) {
    const unsigned kind = walk.kinds[i];
    return (kind & narrow::kChildGame) && (kind & narrow::kChildHasObjects) && !walk.served[i];
}

// Back into sibling order: a few picks are sorted, many are laid out by their index.
void inSiblingOrder(narrow::ChildWalk& walk) {
    std::vector<narrow::ChildWalk::Pick>& picks = walk.picks;
    const std::size_t n = walk.nodes.size();
    if (picks.size() * 8 < n) {
        std::sort(picks.begin(), picks.end(),
                  [](const narrow::ChildWalk::Pick& a, const narrow::ChildWalk::Pick& b) { return a.index < b.index; });
        return;
    }
    std::vector<std::uint8_t>& laid = walk.laid;
    laid.assign(n, 0);
    for (const narrow::ChildWalk::Pick& p : picks) laid[p.index] = p.verdict;
    picks.clear();
    for (std::size_t i = 0; i < n; ++i)
        if (laid[i]) picks.push_back({static_cast<std::uint32_t>(i), laid[i]});
}

// The picks of a mover with a box: only the children whose centre lies near enough on x to the
// mover's box (or, when near loads are due, to the reach box) are tested, since a box farther away
// can meet neither. The tests are those of judgeChildren.
void judgeNearby(narrow::ChildWalk& walk, const BoundVolume& mb, const float* reach) {
    sortChildren(walk);
    float m[6];
    for (int k = 0; k < 3; ++k) {
        m[k] = mb.v[k];
        m[3 + k] = narrow::boundHalf(mb, k);
    }
    auto test = [&](std::uint32_t i) {
        if (childMeetsBox(walk, i, m))
            walk.picks.push_back({i, kHit});
        else if (reach && wantsNearLoads(walk, i) && childMeetsBox(walk, i, reach))
            walk.picks.push_back({i, kNear});
    };
    for (std::uint32_t i : walk.wide) test(i);
    // The window on x, with a margin for the rounding of its ends.
    auto window = [&walk](float centre, float half, float& lo, float& hi) {
        const float span = half + walk.widest;
        const float margin = 0.01f + 1.0e-3f * (span + std::fabs(centre));
        lo = centre - span - margin;
        hi = centre + span + margin;
    };
    float lo, hi;
    window(m[0], m[3], lo, hi);
    if (reach) {
        float rlo, rhi;
        window(reach[0], reach[3], rlo, rhi);
        lo = std::min(lo, rlo);
        hi = std::max(hi, rhi);
    }
    if (!(std::isfinite(lo) && std::isfinite(hi))) {
        for (std::uint32_t i : walk.byX) test(i);
    } else {
        const auto first = std::lower_bound(walk.centresX.begin(), walk.centresX.end(), lo);
        const auto last = std::upper_bound(first, walk.centresX.end(), hi);
        for (auto it = first; it != last; ++it) test(walk.byX[static_cast<std::size_t>(it - walk.centresX.begin())]);
    }
    inSiblingOrder(walk);
}

// A mover's picks among the children read, in order.
void judgeChildren(narrow::ChildWalk& walk, const ResourceNode* mover, const float reach[6], bool nearLoads) {
    walk.picks.clear();
    const InstanceNode* mi = mover->asInstance();
    if (!mi && !nearLoads) return;  // no box meets a mover without an instance record
    if (mi && narrow::isBoxBound(mi->bound)) return judgeNearby(walk, mi->bound, nearLoads ? reach : nullptr);
    // As nodesOverlap(mover, child): a mover whose bound is not a box meets every child with an
    // instance record, a mover without an instance record none.
    const std::uint32_t n = static_cast<std::uint32_t>(walk.nodes.size());
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!(walk.kinds[i] & narrow::kChildInstance)) continue;
        if (mi)
            walk.picks.push_back({i, kHit});
        else if (nearLoads && wantsNearLoads(walk, i) && childMeetsBox(walk, i, reach))
            walk.picks.push_back({i, kNear});
    }
}

// The picks of a link's mover, from the candidates it keeps: made again over the kept boxes when
// the mover left its own, the children read are others, or too many escaped since; else the
// children that escaped since are taken in. Only the candidates are tested against the mover's
// box (and the children that take near loads against the reach box, when near loads are due).
void judgeKept(narrow::ChildWalk& walk, narrow::PairWalk& pair, const ResourceNode* mover, const float m[6],
               const float* reach) {
    // Whether a kept box meets the mover's kept box q, with a margin e for rounding (a candidate too
    // many is only tested); z and y first, since the window below is on x.
    auto meetsFat = [](const float box[6], const float q[6], const float e[3]) {
        return std::fabs(q[2] - box[2]) <= 1.001f * (q[5] + box[5]) + e[2] &&
               std::fabs(q[1] - box[1]) <= 1.001f * (q[4] + box[4]) + e[1] &&
               std::fabs(q[0] - box[0]) <= 1.001f * (q[3] + box[3]) + e[0];
    };
    float slack[3];
    auto meetsKept = [&walk, &slack, &pair, &meetsFat](std::uint32_t i) {
        float box[6];
        for (int k = 0; k < 6; ++k) box[k] = walk.fat[k][i];
        return meetsFat(box, pair.fat, slack);
    };
    auto setSlack = [&slack, &pair] {
        for (int k = 0; k < 3; ++k) slack[k] = 0.01f + 1.0e-3f * std::fabs(pair.fat[k]);
    };
    setSlack();
    std::vector<std::uint32_t>& kept = pair.candidates;
    const std::size_t n = walk.nodes.size();
    bool current = pair.walk == &walk && pair.of == walk.of && pair.layout == walk.layout;
    if (current && pair.order != walk.order) {
        // The children changed since the candidates were kept: once, they are carried over.
        current = pair.order + 1 == walk.order;
        if (current) {
            std::erase_if(kept, [&walk](std::uint32_t& i) {
                i = i < walk.remap.size() ? walk.remap[i] : narrow::kGone;
                return i == narrow::kGone;
            });
            std::sort(kept.begin(), kept.end());
            pair.order = walk.order;
            pair.moverAt = mover->parent() == walk.of ? indexOf(walk, mover) : static_cast<std::uint32_t>(n);
            std::erase(kept, pair.moverAt);
        }
    }
    const bool holds = current && within(m, pair.fat) && walk.escapes.size() - pair.escapesSeen <= kCatchUp;
    if (holds) {
        for (std::size_t e = pair.escapesSeen; e < walk.escapes.size(); ++e) {
            const std::uint32_t i = walk.escapes[e];
            if (i == narrow::kGone || i == pair.moverAt || !meetsKept(i)) continue;
            const auto at = std::lower_bound(kept.begin(), kept.end(), i);
            if (at == kept.end() || *at != i) kept.insert(at, i);
        }
    } else {
        pair.walk = &walk;
        pair.of = walk.of;
        pair.layout = walk.layout;
        pair.order = walk.order;
        fatten(m, kMoverFat, pair.fat);
        setSlack();
        // The mover is most often where it was among the children (it left its box, and they stayed).
        const std::uint32_t was = pair.moverAt;
        pair.moverAt = static_cast<std::uint32_t>(n);
        if (mover->parent() == walk.of)
            pair.moverAt = was < n && walk.nodes[was] == mover
                               ? was
                               : indexOf(walk, mover);
        sortFat(walk);
        kept.clear();
        for (std::uint32_t i : walk.fatWide)
            if (meetsKept(i)) kept.push_back(i);
        const float span = pair.fat[3] + walk.fatWidest;
        const float margin = 0.01f + 1.0e-3f * (span + std::fabs(pair.fat[0]));
        const auto first = std::lower_bound(walk.fatCentresX.begin(), walk.fatCentresX.end(), pair.fat[0] - span - margin);
        const auto last = std::upper_bound(first, walk.fatCentresX.end(), pair.fat[0] + span + margin);
        const std::size_t from = static_cast<std::size_t>(first - walk.fatCentresX.begin());
        const std::size_t to = static_cast<std::size_t>(last - walk.fatCentresX.begin());
        // The mover's box and the slack in locals: the candidates written between two tests could alias them.
        const float q[6] = {pair.fat[0], pair.fat[1], pair.fat[2], pair.fat[3], pair.fat[4], pair.fat[5]};
        const float e[3] = {slack[0], slack[1], slack[2]};
        auto take = [&](const narrow::ChildWalk::Fat& f) {
            if (meetsFat(f.box, q, e)) kept.push_back(f.index);
        };
        // The runs the window covers whole are read on their z window (wider than meetsFat's
        // reach on z, with room for rounding); the ends of the window and runs not finite on z
        // are read in full. The candidates are put in order below.
        for (std::size_t j = from; j < to;) {
            const std::size_t run = j / narrow::kFatRun, start = run * narrow::kFatRun;
            const std::size_t end = std::min(start + narrow::kFatRun, walk.fatInOrder.size());
            const float widest = walk.runWidestZ[run];
            if (j != start || end > to || !std::isfinite(widest)) {
                for (const std::size_t stop = std::min(end, to); j < stop; ++j) take(walk.fatInOrder[j]);
                continue;
            }
            const float reachZ = q[5] + widest;
            const float slackZ = 0.02f + 2.0e-3f * (reachZ + std::fabs(q[2]));
            const float* centres = walk.runCentresZ.data();
            const float* lo = std::lower_bound(centres + start, centres + end, q[2] - reachZ - slackZ);
            const float* hi = std::upper_bound(lo, centres + end, q[2] + reachZ + slackZ);
            for (const float* c = lo; c != hi; ++c) take(walk.fatInOrder[walk.runByZ[static_cast<std::size_t>(c - centres)]]);
            j = end;
        }
        std::sort(kept.begin(), kept.end());
        std::erase(kept, pair.moverAt);
    }
    pair.escapesSeen = walk.escapes.size();

    walk.picks.clear();
    for (std::uint32_t i : kept)
        if (childMeetsBox(walk, i, m)) walk.picks.push_back({i, kHit});
    if (!reach) return;
    bool near = false;
    for (std::uint32_t i : walk.nearOnes) {
        if (i == pair.moverAt || !wantsNearLoads(walk, i) || childMeetsBox(walk, i, m) || !childMeetsBox(walk, i, reach))
            continue;
        walk.picks.push_back({i, kNear});
        near = true;
    }
    if (near) inSiblingOrder(walk);
}

// The mover's box, when it has a finite one.
bool moverBox(const ResourceNode* mover, float m[6]) {
    const InstanceNode* mi = mover->asInstance();
    if (!mi || !narrow::isBoxBound(mi->bound)) return false;
    for (int k = 0; k < 3; ++k) {
        m[k] = mi->bound.v[k];
        m[3 + k] = narrow::boundHalf(mi->bound, k);
    }
    return finite6(m);
}

}  // namespace

int narrow::collideChildren(PhysicsWorld& world, ResourceNode* mover, ResourceNode* pn, const ResourceRef& partner,
                            RigidBody* meshBody, const float reach[6], ChildWalk& walk, PairWalk* pair) {
    int result = 0;
    if (!walkHolds(walk, pn)) readChildren(walk, pn);
    const bool nearLoads = lastNearLoadFrame != frameCounter;
    // The mover among the children is passed over, whatever its box, and is no visit.
    std::size_t moverAt = walk.nodes.size();
    float m[6];
    if (pair && moverBox(mover, m)) {
        judgeKept(walk, *pair, mover, m, nearLoads ? reach : nullptr);
        moverAt = pair->moverAt;
    } else {
        judgeChildren(walk, mover, reach, nearLoads);
        if (mover->parent() == pn) {
            moverAt = indexOf(walk, mover);
            std::erase_if(walk.picks, [moverAt](const ChildWalk::Pick& p) { return p.index == moverAt; });
        }
    }
    // The game objects before the i-th that the mover only passes by.
    auto visitsBefore = [&walk, moverAt](std::size_t i, std::size_t picked) {
        std::uint32_t count = walk.gamesBefore[i] - (moverAt < i ? 1 : 0);
        for (std::size_t k = 0; k < picked; ++k) count -= (walk.kinds[walk.picks[k].index] & kChildGame) ? 1 : 0;
        return static_cast<int>(count);
    };
    ResourceNode* c = nullptr;  // where the live walk goes on, once the copy no longer holds
    const bool trafficOn = trafficPass().on;  // obstacles are reported along the full walk
    const std::size_t n = walk.nodes.size();
    const std::size_t picks = walk.picks.size();
    for (std::size_t p = 0;; ++p) {
        if (p == picks) {
            world.nodeVisits += visitsBefore(n, picks);
            break;
        }
        const std::size_t i = walk.picks[p].index;
        const std::uint8_t verdict = walk.picks[p].verdict;
        ResourceNode* child = walk.nodes[i];
        const bool game = walk.kinds[i] & kChildGame;
        // What collideNodeTree and collideNodeBodies do for a child away from the mover is done
        // above; the rest goes to them.
        ResourceNode* next = walk.nextOf[i];
        if (verdict == kNear) {
            ++world.nodeVisits;
            world.requestNearLoads(mover, child, meshBody, 0, reach);
            walk.served[i] = allUsedThisFrame(child);
        } else if (game) {
            // Asked at a child's second pick of a read: the children are read again after every
            // event, and a read that few movers use would ask it for nothing.
            ResourceNode* lone = nullptr;
            if (!(walk.kinds[i] & kChildHasObjects)) {
                if (walk.loneRead[i] != walk.reads && walk.seenRead[i] == walk.reads) {
                    walk.loneRead[i] = walk.reads;
                    walk.lone[i] = loneBody(child);
                    walk.records[i] = walk.lone[i] ? pairManager().recordOf(child) : nullptr;
                }
                walk.seenRead[i] = walk.reads;
                if (walk.loneRead[i] == walk.reads) lone = walk.lone[i];
            }
            if (lone && !trafficOn && nodesOverlap(mover, child))
                result += collideLone(world, mover, child, lone, walk.records[i]);
            else
                result += world.collideNodeTree(mover, child, meshBody, 0, reach);
        } else {
            result += world.collideNodeBodies(mover, child);
        }
        const bool partnerGone = !partner.node();
        if (partnerGone || !walkHolds(walk, pn)) {
            world.nodeVisits += visitsBefore(i, p);
            if (partnerGone) return result;
            c = next;
            break;
        }
    }
    return result + walkChildrenFrom(world, mover, c, partner, meshBody, reach);
}

int narrow::walkChildrenFrom(PhysicsWorld& world, ResourceNode* mover, ResourceNode* c, const ResourceRef& partner,
                             RigidBody* meshBody, const float reach[6]) {
    int result = 0;
    for (; c;) {
        ResourceNode* next = c->nextSibling();
        if (!(c->flags & RIF_NOCOLLISION)) {
            if (c->type == U_IGAME && c != mover)
                result += world.collideNodeTree(mover, c, meshBody, 0, reach);
            else if (c->type == U_IPHYSICS)
                result += world.collideNodeBodies(mover, c);
        }
        if (!partner.node()) break;
        c = next;
    }
    return result;
}

namespace {

// The body pairs tested in this pair update while nothing outside the physics ran. A mover meets
// many of its partners twice, through its link to the partner and among the children of a
// partner it walks (the world root's, a container's); tested again with nothing changed, the pair
// would find what it found, or only the contact it made already.
class TestedPairs {
public:
    // Whether (a, b) is tested for the first time since the marks were last valid.
    bool first(const void* a, const void* b, std::int32_t update) {
        return first(a, b, update, narrow::outsideCalls, routedEvents());
    }
    // The same, told narrow::outsideCalls and routedEvents().
    [[gnu::always_inline]] bool first(const void* a, const void* b, std::int32_t update, std::uint64_t outside,
                                      std::uint64_t routed) {
        if (update != update_ || outside != outside_ || routed != routed_) {
            update_ = update;
            outside_ = outside;
            routed_ = routed;
            for (std::uint32_t i : used_) slots_[i] = Slot{};
            used_.clear();
        }
        if ((used_.size() + 1) * 2 > slots_.size()) grow();
        for (std::size_t i = home(a, b);; i = (i + 1) & (slots_.size() - 1)) {
            Slot& s = slots_[i];
            if (!s.a) {
                s = {a, b};
                used_.push_back(static_cast<std::uint32_t>(i));
                return true;
            }
            if (s.a == a && s.b == b) return false;
        }
    }
    // The pairs' slots are spread over the table: the one of (a, b) asked for early is read from
    // the cache when its turn comes.
    void prefetch(const void* a, const void* b) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[home(a, b)]);
    }

private:
    struct Slot {
        const void* a = nullptr;  // null: free
        const void* b = nullptr;
    };
    std::size_t home(const void* a, const void* b) const {
        std::uint64_t h = reinterpret_cast<std::uintptr_t>(a) * 0x9E3779B97F4A7C15ull;
        h ^= reinterpret_cast<std::uintptr_t>(b) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
        return static_cast<std::size_t>(h) & (slots_.size() - 1);
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 1024 : 2 * old.size(), Slot{});
        for (std::uint32_t& u : used_) {
            const Slot s = old[u];
            std::size_t i = home(s.a, s.b);
            while (slots_[i].a) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = s;
            u = static_cast<std::uint32_t>(i);
        }
    }
    // Slots are freed one by one when the marks lapse: a pair update fills few of them.
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> used_;
    std::int32_t update_ = -1;
    std::uint64_t outside_ = 0, routed_ = 0;
};

// At namespace scope: a pair update asks it millions of times, a local static's guard each time.
TestedPairs g_testedPairs;

TestedPairs& testedPairs() { return g_testedPairs; }

// Whether a mover's body a is tested against a body b that narrow::mayTestBody passed.
bool moverTests(const RigidBody* a, const RigidBody* b) {
    return a && a != b && !(a->flags & (kBodyAttached | kBodyNoCollision)) && a->geometry() && a->canMove() &&
           !(a->nextState().flags & kStatePairsTested);
}

}  // namespace

int PhysicsWorld::collideNodeBodies(ResourceNode* mover, ResourceNode* physicsNode) {
    if (!mover || !physicsNode || !nodesOverlap(mover, physicsNode)) return 0;
    RigidBody* b = physicsBodyOf(physicsNode);
    if (!narrow::mayTestBody(b)) return 0;
    const CollisionGeometry* gb = b->geometry();
    if (!gb || gb->kind == kGeometryNone) return 0;
    int result = 0;
    CountedLink hold;
    hold.moveTo(b);
    for (ResourceNode* c = mover->firstChild(); c && hold.owner();) {
        ResourceNode* next = c->nextSibling();
        if (c->type == U_IPHYSICS && nodesOverlap(c, physicsNode)) {
            RigidBody* a = physicsBodyOf(c);
            testedPairs().prefetch(a, b);
            if (moverTests(a, b)) {
                // As in testLone: a pair apart at the bounds is not marked.
                if (narrow::apartAtBounds(a, b)) {
                    ++bodyTests;
                } else if (testedPairs().first(a, b, pairUpdates)) {
                    ++bodyTests;
                    result += collideBodiesPastBounds(a, b);
                }
            }
        }
        c = next;
    }
    return result;
}

ResourceNode* narrow::onlyBodyNode(ResourceNode* mover) {
    ResourceNode* only = nullptr;
    for (ResourceNode* c = mover->firstChild(); c; c = c->nextSibling()) {
        if (c->type != U_IPHYSICS) continue;
        if (only) return nullptr;
        only = c;
    }
    return only;
}

// What collideNodeBodies does past its first checks, for a mover whose one physics instance is own
// (of body a) at a body node (of body b): its loop over the mover's children has that one to test.
bool narrow::testLone(PhysicsWorld& world, ResourceNode* mover, ResourceNode* own, RigidBody* a, ResourceNode* body,
                      RigidBody* b, std::uint64_t outside, std::uint64_t routed, int& result) {
    testedPairs().prefetch(a, b);
    if (!nodesOverlap(mover, body)) return false;
    const CollisionGeometry* gb = b->geometry();
    if (!gb || gb->kind == kGeometryNone || !nodesOverlap(own, body) || !moverTests(a, b)) return false;
    // A pair apart at the bounds ends so whenever it is tested in the update: it needs no mark.
    if (narrow::apartAtBounds(a, b)) {
        ++world.bodyTests;
        return true;
    }
    if (!testedPairs().first(a, b, world.pairUpdates, outside, routed)) return false;
    CountedLink hold;
    hold.moveTo(b);
    ++world.bodyTests;
    result += world.collideBodiesPastBounds(a, b);
    return true;
}

void narrow::prefetchPairMark(const RigidBody* a, const RigidBody* b) { testedPairs().prefetch(a, b); }

// A world started anew owes no frame its near loads: the frame counter may have started again.
void forgetNearLoadFrame() { lastNearLoadFrame = kNoFrame; }

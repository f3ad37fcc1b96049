// The node side of the narrow phase: the pair update that hands the moved objects to the broad
// phase, the walk of a partner's node tree, the bodies of physics instances, the traffic pass and
// the loads asked for near a moving object.
#include "framework/events.h"
#include "framework/game_object.h"
#include "framework/game_type.h"
#include "framework/game_world.h"
#include "framework/gametype.h"
#include "physics/broad/pair_manager.h"
#include "physics/geometry/vec.h"
#include "physics/instance/physics_instance.h"
#include "physics/narrow/narrow_local.h"
#include "physics/narrow/node_bounds.h"
#include "physics/narrow/traffic.h"
#include "physics/physics_world.h"
#include "physics/tree/world_tree.h"
#include "resources/frame_counter.h"
#include "resources/resource_engine.h"

#include <cstring>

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

std::uint32_t lastNearLoadFrame = 0xFFFFFFFFu;

GameInstancePayload* objectPayload(ResourceNode* n) {
    return n && n->type == U_IGAME ? dynamic_cast<GameInstancePayload*>(n->getPayload(1.0f)) : nullptr;
}

std::uint32_t ownerIdOf(const ResourceNode* n) {
    const InstanceNode* i = n ? n->asInstance() : nullptr;
    return i ? i->owner.id() : 0;
}

bool nodesOverlap(const ResourceNode* a, const ResourceNode* b) {
    const InstanceNode* ia = a ? a->asInstance() : nullptr;
    const InstanceNode* ib = b ? b->asInstance() : nullptr;
    return ia && ib && narrow::boundsMeet(ia->bound, ib->bound);
}

void runNativeUpdate(ResourceNode* n, GameInstancePayload* payload) {
    if (!(n->flags & RIF_UPDATEABLE) || !(payload->payloadFlags & kGameObjectQueueUpdates) || !payload->nativeInstance)
        return;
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
        if (!c->isLoaded())
            c->fetch(0, 1.0f, 0.0f, 10.0f);
        else if (c->lastUse != frameCounter)
            c->use(0, 0.0f, 10.0f);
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
        if (!skip) resourceEngine().requestLoad(node, node->requestedDetail, 0.0f, priority);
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
            if (payload->faceCount > 0) result = collideNodeMesh(mover, node, payload, meshBody);
            if (!self.node()) return result;
        }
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
    return result;
}

int PhysicsWorld::collideNodeBodies(ResourceNode* mover, ResourceNode* physicsNode) {
    if (!mover || !physicsNode || !nodesOverlap(mover, physicsNode)) return 0;
    RigidBody* b = physicsBodyOf(physicsNode);
    if (!b || (b->flags & (kBodyAttached | kBodyNoCollision)) || (b->nextState().flags & kStatePairsTested)) return 0;
    const CollisionGeometry* gb = b->geometry();
    if (!gb || gb->kind == kGeometryNone) return 0;
    int result = 0;
    CountedLink hold;
    hold.moveTo(b);
    for (ResourceNode* c = mover->firstChild(); c && hold.owner();) {
        ResourceNode* next = c->nextSibling();
        if (c->type == U_IPHYSICS && nodesOverlap(c, physicsNode)) {
            RigidBody* a = physicsBodyOf(c);
            if (a && a != b && !(a->flags & (kBodyAttached | kBodyNoCollision)) && a->geometry() && a->canMove() &&
                !(a->nextState().flags & kStatePairsTested))
                result += collideBodies(a, b);
        }
        c = next;
    }
    return result;
}

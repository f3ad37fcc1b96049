// Scene-node bounds and world-tree placement (see world_tree.h).
#include "physics/tree/world_tree.h"

#include "framework/objects/game_object.h"
#include "physics/geometry/vec.h"
#include "physics/physics_world.h"
#include "resources/resource_engine.h"

#include <algorithm>
#include <cmath>

namespace {

BoundVolume* boundOf(ResourceNode* n) {
    InstanceNode* i = n ? n->asInstance() : nullptr;
    return i ? &i->bound : nullptr;
}

Vector3 centreOf(const BoundVolume& b) { return vec::make(b.v[0], b.v[1], b.v[2]); }

// A sphere bound keeps its radius in the first extent word.
Vector3 extentsOf(const BoundVolume& b) {
    return b.mode == kBoundSphere ? vec::make(b.v[3], b.v[3], b.v[3]) : vec::make(b.v[3], b.v[4], b.v[5]);
}

// Whether the bound of holder contains the bound of node; an infinite bound on either side does.
bool contains(ResourceNode* holder, ResourceNode* node) {
    const BoundVolume* outer = boundOf(holder);
    const BoundVolume* inner = boundOf(node);
    if (!outer || !inner) return false;
    if (outer->mode == kBoundInfinite || inner->mode == kBoundInfinite) return true;
    const int relation = inner->mode == kBoundBox ? outer->classifyBox(centreOf(*inner), extentsOf(*inner))
                                                  : outer->classifySphere(centreOf(*inner), inner->v[3]);
    return (relation & 8) != 0;
}

bool hasPolygons(ResourceNode* n) {
    auto* payload = dynamic_cast<GameInstancePayload*>(n->getPayload(1.0f));
    return payload && payload->polygonCount > 0;
}

void fitIntoSceneTree(ResourceNode* node) {
    SpatialTree::updateNode(node);
    while (SpatialTree::relocateNode(node)) {
    }
}

}  // namespace

void RigidBody::updateNodeBounds(RigidBody* body) {
    ResourceNode* n = body ? body->node.node() : nullptr;
    BoundVolume* bound = boundOf(n);
    if (!bound) return;
    const CollisionGeometry* g = body->geometry();
    const float r = g ? g->boundingRadius : 0.0f;
    const Vector3& p = body->currentState().position;
    const Vector3& q = body->nextState().position;
    bound->mode = kBoundBox;
    bound->v[0] = 0.5f * (p.x + q.x);
    bound->v[1] = 0.5f * (p.y + q.y);
    bound->v[2] = 0.5f * (p.z + q.z);
    bound->v[3] = r + 0.5f * std::fabs(p.x - q.x);
    bound->v[4] = r + 0.5f * std::fabs(p.y - q.y);
    bound->v[5] = r + 0.5f * std::fabs(p.z - q.z);
    if (n->flags & RIF_UPDATEABLE) resourceEngine().requestUpdate(n, 0.1f, 0.0f, 1.0f);
}

void SpatialTree::updateNode(ResourceNode* node) {
    BoundVolume* bound = boundOf(node);
    if (!bound) return;
    Vector3 lo{}, hi{};
    bool any = false;
    for (ResourceNode* c = node->firstChild(); c; c = c->nextSibling()) {
        const BoundVolume* b = c->type == U_IPHYSICS ? boundOf(c) : nullptr;
        if (!b || (b->mode != kBoundSphere && b->mode != kBoundBox)) continue;
        const Vector3 centre = centreOf(*b), e = extentsOf(*b);
        const Vector3 a = vec::sub(centre, e), z = vec::add(centre, e);
        lo = any ? vec::min(lo, a) : a;
        hi = any ? vec::max(hi, z) : z;
        any = true;
    }
    if (!any) return;
    bound->mode = kBoundBox;
    const Vector3 centre = vec::scale(vec::add(lo, hi), 0.5f), half = vec::scale(vec::sub(hi, lo), 0.5f);
    bound->v[0] = centre.x;
    bound->v[1] = centre.y;
    bound->v[2] = centre.z;
    bound->v[3] = half.x;
    bound->v[4] = half.y;
    bound->v[5] = half.z;
}

int SpatialTree::relocateNode(ResourceNode* node) {
    const BoundVolume* bound = boundOf(node);
    ResourceNode* parent = node ? node->parent() : nullptr;
    if (!bound || bound->mode == kBoundInfinite || !parent) return 0;
    ResourceNode* candidate = parent;
    while (candidate->parent() && !(candidate->flags & (RIF_WORLDTREEROOT | RIF_OBJECT))) {
        if (contains(candidate, node)) break;
        candidate = candidate->parent();
    }
    bool moved = false;
    if (candidate->id != parent->id && node->moveToEndOf(candidate)) {
        moved = true;
        if (GameObjectHooks& hooks = gameObjectHooks(); hooks.addToBroadPhase) {
            ResourceRef ref;
            ref.set(node);
            hooks.addToBroadPhase(ref);
        }
    }
    for (ResourceNode* c = node->parent()->firstChild(); c && c != node && !(c->flags & RIF_OBJECT);
         c = c->nextSibling()) {
        // The bound first: it is cheap, and few siblings hold the node.
        if (c->type != U_IGAME || !contains(c, node) || hasPolygons(c)) continue;
        moved = node->moveToEndOf(c) || moved;
        break;
    }
    if (moved && node->id != 0 && !isRuntimeId(node->id)) {
        if (std::uint32_t id = resourceEngine().allocRuntimeId()) node->setId(id);
    }
    return moved ? 1 : 0;
}

std::uint32_t SpatialTree::refreshSubtree(ResourceNode* node) {
    for (ResourceNode* c = node->firstChild(); c;) {
        ResourceNode* next = c->nextSibling();
        if (c->type == U_IGAME) refreshSubtree(c);
        c = next;
    }
    updateNode(node);
    relocateNode(node);
    return node->flags;
}

// ---- The node refresh queue ----

List& nodeRefreshQueue() {
    static List queue;
    return queue;
}

void queueNodeRefresh(const ResourceRef& ref) {
    ResourceNode* n = ref.node();
    if (!n || (n->flags & RIF_UPDATECOLLISION)) return;
    n->flags |= RIF_UPDATECOLLISION;
    auto* entry = new NodeQueueEntry;
    entry->ref.set(n);
    nodeRefreshQueue().append(entry);
}

void dropNodeQueueEntry(NodeQueueEntry* entry) {
    if (ResourceNode* n = entry->ref.node()) n->flags &= ~RIF_UPDATECOLLISION;
    delete entry;
}

void clearNodeQueue() {
    while (ListLink* link = nodeRefreshQueue().first()) dropNodeQueueEntry(static_cast<NodeQueueEntry*>(link));
}

void PhysicsWorld::processNodeQueue() {
    for (ListLink* link = nodeRefreshQueue().first(); link;) {
        ListLink* next = link->next();
        auto* entry = static_cast<NodeQueueEntry*>(link);
        ResourceNode* n = entry->ref.node();
        if (!n) {
            dropNodeQueueEntry(entry);
        } else {
            for (ResourceNode* c = n->firstChild(); c;) {
                ResourceNode* after = c->nextSibling();
                if (c->type == U_IGAME) SpatialTree::refreshSubtree(c);
                c = after;
            }
            SpatialTree::updateNode(n);
            SpatialTree::relocateNode(n);
            // The mark goes with the entry, so that the node can be queued again later.
            if (n->flags & RIF_NOCOLLISION) dropNodeQueueEntry(entry);
        }
        link = next;
    }
}

void installWorldTreeHooks() { gameObjectHooks().fitIntoSceneTree = fitIntoSceneTree; }

void removeWorldTreeHooks() {
    if (gameObjectHooks().fitIntoSceneTree == fitIntoSceneTree) gameObjectHooks().fitIntoSceneTree = nullptr;
}

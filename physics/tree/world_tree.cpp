// Scene-node bounds and world-tree placement (see world_tree.h).
#include "physics/tree/world_tree.h"

#include "framework/objects/game_object.h"
#include "framework/world/events.h"
#include "physics/geometry/vec.h"
#include "physics/instance/physics_instance.h"
#include "physics/narrow/narrow_local.h"
#include "physics/physics_world.h"
#include "resources/resource_engine.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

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

// The children a node's way down the tree tests, for a parent with many (the world root holds
// every container cell): read once per run of the node queue, while nothing outside the physics
// ran and nothing the queue did changed them, the game objects before the parent's first object
// (RIF_OBJECT) and the extents of their bounds. A holder contains a node only when the node's
// centre lies within its extents, so only those are classified.
struct Holders {
    std::uint64_t run = 0;  // the node-queue run it was read in, 0 when it must be read again
    std::uint64_t outside = 0, routed = 0;
    bool few = false;                    // too few to keep: the scan tests them
    const ResourceNode* end = nullptr;   // the first child with RIF_OBJECT, or null
    std::vector<ResourceNode*> nodes;    // the game objects among the children before it, in order
    std::vector<float> lo[3], hi[3];     // their bounds' extents (an infinite bound's are infinite)
    // A grid on x and z over the finite ones: each square lists, in order, the holders whose
    // extents reach it; those unbounded on x or z are listed apart (everywhere).
    int side = 0;
    float x0 = 0.0f, z0 = 0.0f, perX = 0.0f, perZ = 0.0f;  // squares per metre
    std::vector<std::uint32_t> squareStart, squareItems, everywhere;

    int square(float v, float origin, float per) const {
        const float at = (v - origin) * per;
        if (!(at >= 0.0f)) return 0;
        return at >= static_cast<float>(side) ? side - 1 : static_cast<int>(at);
    }
    void makeGrid();
};

void Holders::makeGrid() {
    squareStart.clear();
    squareItems.clear();
    everywhere.clear();
    const std::size_t n = nodes.size();
    float xl = INFINITY, xh = -INFINITY, zl = INFINITY, zh = -INFINITY;
    auto bounded = [this](std::size_t i) {
        return std::isfinite(lo[0][i]) && std::isfinite(hi[0][i]) && std::isfinite(lo[2][i]) && std::isfinite(hi[2][i]);
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (!bounded(i)) continue;
        xl = std::min(xl, lo[0][i]);
        xh = std::max(xh, hi[0][i]);
        zl = std::min(zl, lo[2][i]);
        zh = std::max(zh, hi[2][i]);
    }
    side = std::max(1, static_cast<int>(std::sqrt(static_cast<float>(n))));
    x0 = xl;
    z0 = zl;
    perX = xh > xl ? static_cast<float>(side) / (xh - xl) : 0.0f;
    perZ = zh > zl ? static_cast<float>(side) / (zh - zl) : 0.0f;
    if (!std::isfinite(perX) || !std::isfinite(perZ)) perX = perZ = 0.0f;
    std::vector<std::uint32_t> count(static_cast<std::size_t>(side * side) + 1, 0);
    auto each = [&](std::size_t i, auto&& f) {
        const int xa = square(lo[0][i], x0, perX), xb = square(hi[0][i], x0, perX);
        const int za = square(lo[2][i], z0, perZ), zb = square(hi[2][i], z0, perZ);
        for (int z = za; z <= zb; ++z)
            for (int x = xa; x <= xb; ++x) f(static_cast<std::size_t>(z * side + x));
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (bounded(i)) each(i, [&count](std::size_t q) { ++count[q + 1]; });
        else everywhere.push_back(static_cast<std::uint32_t>(i));
    }
    for (std::size_t q = 1; q < count.size(); ++q) count[q] += count[q - 1];
    squareStart = count;
    squareItems.resize(count.back());
    for (std::size_t i = 0; i < n; ++i)
        if (bounded(i)) each(i, [&](std::size_t q) { squareItems[count[q]++] = static_cast<std::uint32_t>(i); });
}

constexpr std::size_t kFewHolders = 24;
std::uint64_t queueRun = 0, runs = 0;  // the node queue's current run, 0 outside one
std::unordered_map<const ResourceNode*, Holders>& holdersByParent() {
    static std::unordered_map<const ResourceNode*, Holders> map;
    return map;
}

void forgetHolders(const ResourceNode* parent) {
    if (!queueRun || !parent) return;
    auto& map = holdersByParent();
    if (auto it = map.find(parent); it != map.end()) it->second.run = 0;
}

Holders* holdersOf(ResourceNode* parent) {
    Holders& h = holdersByParent()[parent];
    if (h.run == queueRun && h.outside == narrow::outsideCalls && h.routed == routedEvents()) return h.few ? nullptr : &h;
    h.run = queueRun;
    h.outside = narrow::outsideCalls;
    h.routed = routedEvents();
    h.end = nullptr;
    h.nodes.clear();
    for (int k = 0; k < 3; ++k) {
        h.lo[k].clear();
        h.hi[k].clear();
    }
    for (ResourceNode* c = parent->firstChild(); c; c = c->nextSibling()) {
        if (c->flags & RIF_OBJECT) {
            h.end = c;
            break;
        }
        if (c->type != U_IGAME) continue;
        const BoundVolume* b = boundOf(c);
        float lo[3], hi[3];
        if (!b || (b->mode != kBoundInfinite && b->mode != kBoundBox && b->mode != kBoundSphere)) continue;  // holds nothing
        for (int k = 0; k < 3; ++k) {
            const float e = b->mode == kBoundInfinite ? INFINITY : b->v[b->mode == kBoundSphere ? 3 : 3 + k];
            lo[k] = b->mode == kBoundInfinite ? -INFINITY : b->v[k] - e;
            hi[k] = b->mode == kBoundInfinite ? INFINITY : b->v[k] + e;
        }
        h.nodes.push_back(c);
        for (int k = 0; k < 3; ++k) {
            h.lo[k].push_back(lo[k]);
            h.hi[k].push_back(hi[k]);
        }
    }
    h.few = h.nodes.size() < kFewHolders;
    if (!h.few) h.makeGrid();
    return h.few ? nullptr : &h;
}

// The first game object among node's siblings before the first object that holds node (and has
// no polygons), as the scan would find it; node itself is an object.
ResourceNode* firstHolder(Holders& h, ResourceNode* node) {
    const BoundVolume* b = boundOf(node);
    const float c[3] = {b->v[0], b->v[1], b->v[2]};
    const float* lo[3] = {h.lo[0].data(), h.lo[1].data(), h.lo[2].data()};
    const float* hi[3] = {h.hi[0].data(), h.hi[1].data(), h.hi[2].data()};
    auto holds = [&](std::size_t i) {
        return c[0] >= lo[0][i] && c[0] <= hi[0][i] && c[2] >= lo[2][i] && c[2] <= hi[2][i] && c[1] >= lo[1][i] &&
               c[1] <= hi[1][i] && contains(h.nodes[i], node) && !hasPolygons(h.nodes[i]);
    };
    // A bounded holder whose extents hold the centre is listed in the centre's square (the squares
    // of its extents' ends bracket it); the two lists are merged in order.
    const std::uint32_t* a = nullptr;
    const std::uint32_t* aEnd = nullptr;
    if (std::isfinite(c[0]) && std::isfinite(c[2])) {
        const std::size_t q = static_cast<std::size_t>(h.square(c[2], h.z0, h.perZ) * h.side + h.square(c[0], h.x0, h.perX));
        a = h.squareItems.data() + h.squareStart[q];
        aEnd = h.squareItems.data() + h.squareStart[q + 1];
    }
    const std::uint32_t* e = h.everywhere.data();
    const std::uint32_t* eEnd = e + h.everywhere.size();
    while (a != aEnd || e != eEnd) {
        const std::uint32_t i = e == eEnd || (a != aEnd && *a < *e) ? *a++ : *e++;
        if (holds(i)) return h.nodes[i];
    }
    return nullptr;
}

// Moves node to the end of parent's children; the holders read of either parent that the move
// changes are read again.
std::uint64_t moves = 0;

bool moveNode(ResourceNode* node, ResourceNode* parent) {
    ++moves;
    ResourceNode* from = node->parent();
    if (queueRun) {
        auto& map = holdersByParent();
        if (auto it = map.find(from); it != map.end() && (!(node->flags & RIF_OBJECT) || it->second.end == node))
            it->second.run = 0;
        if (auto it = map.find(parent); it != map.end() && !it->second.end) it->second.run = 0;
    }
    return node->moveToEndOf(parent);
}

// A box round the body's current and next positions, grown by its geometry's radius.
void boxAround(const RigidBody* body, BoundVolume* bound) {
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
}

// A physics node made for a body that keeps another scene node (a car's wheel, a part's body
// hanging from the car's root) is not refreshed with the body: it is brought to the body before
// its object is refitted round it. Left where it was made, it would stretch the object's bound
// over every place the object was taken to, until the object is too large to count as moving,
// and the render objects on it would stay there.
void followBody(ResourceNode* physicsNode) {
    const RigidBody* body = physicsBodyOf(physicsNode);
    BoundVolume* bound = boundOf(physicsNode);
    if (!body || !bound || body->node.node() == physicsNode || bound->mode == kBoundInfinite || !body->geometry()) return;
    boxAround(body, bound);
    // Placed while asleep (nothing steps it), its update is what moves the render objects on it.
    if (body->isAsleep() && (physicsNode->flags & RIF_UPDATEABLE)) resourceEngine().requestUpdate(physicsNode, 0.1f, 0.0f, 1.0f);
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
    boxAround(body, bound);
    if (n->flags & RIF_UPDATEABLE) resourceEngine().requestUpdate(n, 0.1f, 0.0f, 1.0f);
}

void SpatialTree::updateNode(ResourceNode* node) {
    BoundVolume* bound = boundOf(node);
    if (!bound) return;
    Vector3 lo{}, hi{};
    bool any = false;
    for (ResourceNode* c = node->firstChild(); c; c = c->nextSibling()) {
        if (c->type == U_IPHYSICS) followBody(c);
        const BoundVolume* b = c->type == U_IPHYSICS ? boundOf(c) : nullptr;
        if (!b || (b->mode != kBoundSphere && b->mode != kBoundBox)) continue;
        const Vector3 centre = centreOf(*b), e = extentsOf(*b);
        const Vector3 a = vec::sub(centre, e), z = vec::add(centre, e);
        lo = any ? vec::min(lo, a) : a;
        hi = any ? vec::max(hi, z) : z;
        any = true;
    }
    if (!any) return;
    // A container refitted may hold other nodes now, or no longer.
    if (!(node->flags & RIF_OBJECT)) forgetHolders(node->parent());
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
    if (candidate->id != parent->id && moveNode(node, candidate)) {
        moved = true;
        if (GameObjectHooks& hooks = gameObjectHooks(); hooks.addToBroadPhase) {
            ResourceRef ref;
            ref.set(node);
            hooks.addToBroadPhase(ref);
        }
    }
    ResourceNode* up = node->parent();
    Holders* holders = queueRun && (node->flags & RIF_OBJECT) && (bound->mode == kBoundBox || bound->mode == kBoundSphere)
                           ? holdersOf(up)
                           : nullptr;
    if (holders) {
        if (ResourceNode* holder = firstHolder(*holders, node)) moved = moveNode(node, holder) || moved;
    } else {
        for (ResourceNode* c = up->firstChild(); c && c != node && !(c->flags & RIF_OBJECT); c = c->nextSibling()) {
            // The bound first: it is cheap, and few siblings hold the node.
            if (c->type != U_IGAME || !contains(c, node) || hasPolygons(c)) continue;
            moved = moveNode(node, c) || moved;
            break;
        }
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

std::uint64_t treeMoves() { return moves; }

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
    queueRun = ++runs;
    if (holdersByParent().size() > 64) holdersByParent().clear();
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
    queueRun = 0;
}

void installWorldTreeHooks() { gameObjectHooks().fitIntoSceneTree = fitIntoSceneTree; }

void removeWorldTreeHooks() {
    if (gameObjectHooks().fitIntoSceneTree == fitIntoSceneTree) gameObjectHooks().fitIntoSceneTree = nullptr;
}

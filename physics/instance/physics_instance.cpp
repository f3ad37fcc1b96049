/*
 * Ties a rigid body to the resource tree through a node whose payload mirrors the body's pose and
 * links the instances to refresh. Run-time creation gives a loaded node with its body bound, while
 * load takes only flags from a definition. An update copies the current pose into the payload
 * first, then queues the linked instances. Unloading, which the destructor forces, drops the links
 * and gives up the body.
 */
#include "physics/instance/physics_instance.h"

#include "physics/instance/handle_ops_physics.h"
#include "physics/physics_world.h"
#include "resources/frame_counter.h"
#include "resources/resource_engine.h"
#include "resources/runtime_nodes.h"
#include "resources/typed/definition_text.h"
#include "runtime/core/scan.h"

#include <new>
#include <typeinfo>

PhysicsInstanceHooks& physicsInstanceHooks() {
    static PhysicsInstanceHooks hooks;
    return hooks;
}

PhysicsInstancePayload::PhysicsInstancePayload() { rotation.identity(); }

// Deleting a link takes it off the list, so first() advances on each pass until the list is empty.
PhysicsInstancePayload::~PhysicsInstancePayload() {
    while (ListLink* l = linked.first()) delete l;
}

InstanceLink* PhysicsInstancePayload::linkParent(const ResourceRef& instance) {
    ResourceNode* n = instance.node();
    if (!n) return nullptr;
    auto* link = new InstanceLink;
    link->node.set(n);
    linked.append(link);
    n->flags |= RIF_REGISTEREDUPDATE;
    return link;
}

void PhysicsInstancePayload::worldMatrix(Matrix44& out) const { out.fromMatrix34(rotation, position); }

PhysicsInstanceNode::PhysicsInstanceNode(const ResourceDescriptor& desc, const BoundVolume* bound, int extra)
    : InstanceNode(desc, bound, extra) {
    payload.nodeId = desc.id;
}

// Unloading has to happen here: once the base destructor runs, the payload is gone and virtual
// calls no longer reach this class.
PhysicsInstanceNode::~PhysicsInstanceNode() { unload(kUnloadForced); }

NodePayload* PhysicsInstanceNode::getPayload(float) { return &payload; }

int PhysicsInstanceNode::request(float detail, float b, float c) {
    // A node with no linked instances has nothing to refresh and is not queued, so this path does
    // not renew its payload pose either.
    if ((flags & RIF_IN_UPDATE_QUEUE) || payload.linked.isEmpty()) return 0;
    return ResourceNode::request(detail, b, c);
}

float PhysicsInstanceNode::load(void* data, float) {
    if (isLoaded()) return 1.0f;
    if (data && dataLength > 0) {
        DefinitionText text(data, dataLength);
        // The format skips the keyword, so "flags 1" stores 1; without such a line the flags keep
        // their value.
        while (text.next())
            if (text.is("flags")) scanText(text.line(), "%*s %d", &payload.flags);
    }
    setLoaded(1);
    return data ? 1.0f : 0.0f;
}

int PhysicsInstanceNode::update(float, RefreshList* refresh) {
    if (const RigidBody* b = payload.getBody()) {
        const BodyState& c = b->currentState();
        payload.position = c.position;
        // This compares the whole value, not a bit: flags of 3 would still copy the rotation.
        if (payload.flags == kInstanceFollowsPosition)
            payload.rotation.identity();
        else
            payload.rotation = c.rotation;
    }
    for (ListLink* l = payload.linked.first(); l;) {
        // The next link is read first because this one may be deleted below, when its node is
        // gone.
        ListLink* next = l->next();
        auto* link = static_cast<InstanceLink*>(l);
        ResourceNode* n = link->node.node();
        if (!n) {
            delete link;
        } else if (isOwnerByParentType(n->type) && !(n->flags & (RIF_UPDATEWTN | RIF_INVISIBLE)) && refresh) {
            // The mark is tested above, so an instance linked from several places is not listed
            // again while it is set.
            n->flags |= RIF_UPDATEWTN;
            if (InstanceNode* inst = n->asInstance()) {
                const PhysicsInstanceHooks& hooks = physicsInstanceHooks();
                if (hooks.refreshLast && hooks.refreshLast(n))
                    refresh->append(inst);
                else
                    refresh->prepend(inst);
            }
        }
        l = next;
    }
    requestStamp = frameCounter;
    return 1;
}

void PhysicsInstanceNode::release() {
    while (ListLink* l = payload.linked.first()) delete l;
    // The payload lets go of the body before the world deletes it, leaving no link to a dead body.
    // If the world is not initialized, only the link is dropped.
    if (RigidBody* b = payload.getBody()) {
        payload.body.unlink();
        if (physicsWorld().isInitialized()) physicsWorld().deleteBody(b);
    }
}

int PhysicsInstanceNode::unload(int) {
    releaseRenderRecords();
    // An explicit unload followed by the destructor stops here the second time, so the body is
    // released once.
    if (!isLoaded()) return 0;
    release();
    setLoaded(0);
    --resourceEngine().livePhysicsInstances;
    return 0;
}

RigidBody* physicsBodyOf(const ResourceNode* node) {
    if (!node || node->type != U_IPHYSICS) return nullptr;
    // The pair update asks this of every physics node it passes: the exact class is told apart
    // without the cast's walk of the class tree.
    auto* instance = typeid(*node) == typeid(PhysicsInstanceNode) ? static_cast<const PhysicsInstanceNode*>(node)
                                                                  : dynamic_cast<const PhysicsInstanceNode*>(node);
    return instance ? instance->payload.getBody() : nullptr;
}

ResourceNode* createPhysicsInstanceNode(const ResourceRef& parent, RigidBody* body, const char* name) {
    ResourceNode* made = createRuntimeNode(parent, U_IPHYSICS, RIF_INSTANCE, name ? name : "_physinst", nullptr, 0);
    auto* node = dynamic_cast<PhysicsInstanceNode*>(made);
    if (!node) {
        delete made;
        return nullptr;
    }
    node->flags |= RIF_UNREPRODUCABLE;
    // Marking the node loaded makes a later load return at once, which keeps the values set below.
    node->setLoaded(1);
    node->detail = 1.0f;
    ++resourceEngine().livePhysicsInstances;
    node->payload.flags = kInstanceFollowsPose;
    node->payload.body.moveTo(body);
    if (body) {
        const CollisionGeometry* g = body->geometry();
        const BodyState& c = body->currentState();
        node->payload.position = c.position;
        node->payload.rotation = c.rotation;
        if (g) {
            // The sphere keeps its centre in the first three values and repeats the radius in the
            // rest: a body at (1, 2, 3) with radius 0.5 gives 1, 2, 3, 0.5, 0.5, 0.5.
            BoundVolume& b = node->bound;
            b.mode = kBoundSphere;
            b.v[0] = c.position.x;
            b.v[1] = c.position.y;
            b.v[2] = c.position.z;
            b.v[3] = b.v[4] = b.v[5] = g->boundingRadius;
        }
    }
    return node;
}

namespace {

ResourceNode* makeNode(const ResourceDescriptor& d, const BoundVolume* bound, int extra) {
    return new (std::nothrow) PhysicsInstanceNode(d, bound, extra);
}

RigidBody* bodyOfPayload(NodePayload* payload) {
    // A handle may lead to another kind of payload; the checked cast turns that, and null, into no
    // body.
    auto* p = dynamic_cast<PhysicsInstancePayload*>(payload);
    return p ? p->getBody() : nullptr;
}

}  // namespace

void registerPhysicsInstanceNodes() {
    resourceEngine().setNodeMaker(U_IPHYSICS, makeNode);
    physicsHandleHooks().createInstance = createPhysicsInstanceNode;
    physicsHandleHooks().bodyOf = bodyOfPayload;
}

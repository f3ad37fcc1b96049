// Physics instances: the resource nodes (type 2) that tie a rigid body to the node tree. A physics
// instance lives under the game object its body belongs to; its bound is the body's box (kept by
// the step), its payload the body's pose as a transform and the instance nodes it refreshes when it
// updates (render instances attached to it). Made at run time for every body a script or a native
// type makes (createPhysicsInstanceNode), or read from a pack, whose definition gives only the
// transform's flags: the owners then link their body to it.
//
// Unloading deletes the body from the world.
#pragma once

#include "resources/instance_node.h"
#include "runtime/containers/counted_list.h"
#include "runtime/containers/list.h"
#include "runtime/math/matrix.h"
#include "runtime/math/vector.h"

#include <cstdint>

class RigidBody;

// PhysicsInstancePayload::flags.
inline constexpr std::int32_t kInstanceFollowsPose = 0;      // position and orientation
inline constexpr std::int32_t kInstanceFollowsPosition = 1;  // position only, identity rotation

// A link from a physics instance to an instance node it refreshes; deleting it unlinks it.
struct InstanceLink : public ListLink {
    ResourceRef node;
};

class PhysicsInstancePayload : public NodePayload {
public:
    PhysicsInstancePayload();
    ~PhysicsInstancePayload() override;

    RigidBody* getBody() const { return body.owner<RigidBody>(); }
    // Appends a link to instance and gives its node RIF_REGISTEREDUPDATE; the link, which its
    // holder deletes to undo it, or null without a node.
    InstanceLink* linkParent(const ResourceRef& instance);
    // The world matrix of the transform (rows 0 to 2 the rotation's columns, row 3 the position
    // times 10).
    void worldMatrix(Matrix44& out) const;

    std::int32_t flags = kInstanceFollowsPose;
    Matrix34 rotation{};
    Vector3 position{};
    CountedLink body;
    List linked;
};

class PhysicsInstanceNode : public InstanceNode {
public:
    PhysicsInstanceNode(const ResourceDescriptor& desc, const BoundVolume* bound, int extra);
    ~PhysicsInstanceNode() override;

    NodePayload* getPayload(float detail) override;
    int request(float detail, float b, float c) override;
    int unload(int flags) override;
    float load(void* data, float detail) override;
    int update(float detail, RefreshList* refresh) override;

    PhysicsInstancePayload payload;

private:
    void release();
};

// The body of a physics instance node, or null.
RigidBody* physicsBodyOf(const ResourceNode* node);
// A loaded run-time physics instance of body under parent (alias "_physinst" when name is null);
// null when no run-time id is left.
ResourceNode* createPhysicsInstanceNode(const ResourceRef& parent, RigidBody* body, const char* name);
// Makes PhysicsInstanceNode the node kind of type 2 and installs the handle operations' hooks.
void registerPhysicsInstanceNodes();

// Whether a refreshed instance goes to the tail of the refresh list (render instances whose IK
// targets follow others); the scene installs it.
struct PhysicsInstanceHooks {
    bool (*refreshLast)(ResourceNode* instance) = nullptr;
};
PhysicsInstanceHooks& physicsInstanceHooks();

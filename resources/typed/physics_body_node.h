// Physics-body definitions (type 9): "shape" (the mesh file whose collision geometry is read),
// "type" (geometry kind, 7), "friction" (0.6), "coll_coeff" (0.2), "skin" (0.0), "mass" (0.0: a
// static shape); "inertia" is accepted and ignored. The geometry and the shape on it are the
// physics subsystem's: it builds them from the definition and the mass values worked out here.
#pragma once

#include "resources/typed/typed_node.h"

#include <cstdint>

struct PhysicsBodyDefinition {
    char shapeFile[256] = {};
    std::int32_t kind = 7;
    float friction = 0.6f;
    float collisionCoefficient = 0.2f;
    float skin = 0.0f;
    float mass = 0.0f;
};

// What the shape gets from the mass: a solid sphere of radius 1 m for its inertia.
struct PhysicsBodyMass {
    float inverseMass = 0.0f;
    float linearDrag = 0.0f;
    float angularDrag = 0.0f;
    float inverseInertia = 0.0f;  // on each of the three axes
    std::uint32_t shapeFlags = 0;

    static PhysicsBodyMass of(float mass);
};

inline constexpr std::uint32_t kShapeDeletedWithBody = 0x1;
inline constexpr std::uint32_t kShapeStatic = 0x4;

class PhysicsBodyPayload : public NodePayload {
public:
    ~PhysicsBodyPayload() override;
    void release();

    PhysicsBodyDefinition definition;
    PhysicsBodyMass massValues;
    CollisionGeometry* geometry = nullptr;
    PhysicsShape* shape = nullptr;
};

class PhysicsBodyNode : public DefinitionNode {
public:
    explicit PhysicsBodyNode(const ResourceDescriptor& desc);
    ~PhysicsBodyNode() override;

    NodePayload* getPayload(float) override { return &payload; }
    int unload(int flags) override;
    float load(void* data, float detail) override;

    PhysicsBodyPayload payload;
};

// PhysicsShape: the mass properties of one or more bodies and the link to their geometry. Mass
// properties are in the body frame (centre of mass at the origin): inverseMass in 1/kg, inertia in
// kg m^2. A static shape has inverse mass 0 and zero inertia matrices.
#pragma once

#include "physics/shape/collision_geometry.h"
#include "resources/typed/physics_body_node.h"
#include "runtime/containers/counted_list.h"
#include "runtime/containers/list.h"
#include "runtime/math/matrix.h"

#include <cstdint>

// Bits of PhysicsShape::flags (the owners set the ones not made here); 0x1 deleted with its last
// body (kShapeDeletedWithBody) and 0x4 static (kShapeStatic) come with the physics-body node, whose
// mass values carry them.
inline constexpr std::uint32_t kShapeNoGravity = 0x2;
inline constexpr std::uint32_t kShapeNoCollision = 0x8;
inline constexpr std::uint32_t kShapeNoMeshTests = 0x20;
inline constexpr std::uint32_t kShapeSimple = 0x40;
inline constexpr std::uint32_t kShapeAirBuoyancy = 0x80;
inline constexpr std::uint32_t kShapeRoot = 0x100;
inline constexpr std::uint32_t kShapeExplicit = 0x200;
inline constexpr std::uint32_t kShapeOwnsGeometry = 0x400;
inline constexpr std::uint32_t kShapeFeelsWater = 0x800;

class PhysicsShape : public ListLink, public CountedList {
public:
    PhysicsShape() = default;
    ~PhysicsShape() override = default;

    CollisionGeometry* getGeometry() const { return geometry.owner<CollisionGeometry>(); }
    bool isStatic() const { return (flags & kShapeStatic) != 0; }
    // Zero mass: static, no drag, zero inertia matrices.
    void makeStatic();
    // inverseMass = 1/mass and the drag factors of that mass; the inertia is left alone.
    void setMass(float mass);

    float inverseMass = 0.0f;
    Matrix34 inverseInertia{};
    Matrix34 inertia{};
    CountedLink geometry;
    float linearDrag = 0.0f;   // N s/m per unit velocity; mass x -0.005
    float angularDrag = 0.0f;  // mass x -0.01
    float volume = 0.0f;       // m^3
    std::int32_t bodyCount = 0;
    std::uint32_t flags = 0;
};

// A shape on a physics-body resource's geometry (linked, not owned), of the mass: 1/mass, the drag
// factors of that mass and the inertia of a solid sphere of radius 1 m; static for mass 0. It is
// in no list: the caller files or owns it.
PhysicsShape* shapeOnNodeGeometry(CollisionGeometry* geometry, float mass);

// PhysicsShape: the mass properties of one or more bodies and the link to their geometry. Mass
// properties are in the body frame (centre of mass at the origin): inverseMass in 1/kg, inertia in
// kg m^2. A static shape has inverse mass 0 and zero inertia matrices.
#pragma once

#include "physics/shape/collision_geometry.h"
#include "runtime/containers/counted_list.h"
#include "runtime/containers/list.h"
#include "runtime/math/matrix.h"

#include <cstdint>

// Bits of PhysicsShape::flags (the owners set the ones not made here).
inline constexpr std::uint32_t kShapeDeleteWithBody = 0x1;
inline constexpr std::uint32_t kShapeNoGravity = 0x2;
inline constexpr std::uint32_t kShapeStatic = 0x4;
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

// CollisionGeometry: what a shape collides with. Kinds 1 to 5 are defined by up to three
// dimensions; kinds 6 and 7 by a vertex array and a face array (body frame, metres). Every
// geometry embeds the Polyhedron that the closest-feature search walks, built on first use.
//
// The surface fields (friction, restitution, the skid references and words) are shared with the
// ground's surface materials, which are records of this same layout in the material table; the
// physics engine reads friction and the collision coefficient and only releases the references.
#pragma once

#include "physics/geometry/polyhedron.h"
#include "resources/resource_ref.h"
#include "runtime/containers/counted_list.h"
#include "runtime/math/vector.h"

#include <cstdint>

// Geometry kinds.
enum GeometryKind : std::int32_t {
    kGeometryNone = 0,
    kGeometrySphere = 1,
    kGeometryRodX = 2,
    kGeometryRodY = 3,
    kGeometryRodZ = 4,
    kGeometryBox = 5,
    kGeometryConvexMesh = 6,
    kGeometryTriangleMesh = 7,
};

// The padding of every bound, m.
inline constexpr float kGeometryMargin = 0.05f;

class CollisionGeometry : public CountedList {
public:
    CollisionGeometry() = default;
    ~CollisionGeometry();

    // Releases the references of this record and of its material records, recursively.
    void release();
    // Builds the polyhedron from the kind; false when it could not be built.
    bool buildPolyhedron();
    // Frees the polyhedron and the vertex and face arrays (of kinds 6 and 7).
    void freeMesh();
    bool isRod() const { return kind >= kGeometryRodX && kind <= kGeometryRodZ; }
    // The axis (0 x, 1 y, 2 z) of a rod.
    int rodAxis() const { return kind - kGeometryRodX; }

    std::int32_t kind = kGeometryNone;
    float boundingRadius = 0.0f;  // m, about the body origin, margin included
    float skin = 0.0f;            // m, subtracted by the distance queries
    Vector3 halfExtents{};        // m, of the body-frame bounding box, margin included
    Polyhedron polyhedron;
    Vector3 centreOfMass{};       // m, the shift of a centred convex mesh
    float volume = 0.0f;          // m^3
    float friction = 0.6f;
    float rollingResistance = 0.0f;
    float collisionCoefficient = 0.2f;  // restitution of contacts
    ResourceRef skidParticles;
    ResourceRef skidSound;
    ResourceRef skidMarks;
    std::uint32_t skidMarkColor = 0;
    float skidSoundVolume = 0.0f;
    std::int32_t materialCount = 0;
    CollisionGeometry* materials = nullptr;  // the owner's surface materials; not freed here
    // Kinds 1 to 5: the dimensions given at creation.
    float dimension1 = 0.0f;
    float dimension2 = 0.0f;
    float dimension3 = 0.0f;
    // Kinds 6 and 7: body-frame vertices and the face records (count 3, indices, unit normal).
    std::int32_t vertexCount = 0;
    Vector3* vertices = nullptr;
    std::int32_t faceCount = 0;
    PolyFace* faces = nullptr;
};

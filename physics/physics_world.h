// The physics engine: one world of rigid bodies, their shapes and the elements stepped with them.
//
// What it owns. PhysicsWorld (physicsWorld()) owns every rigid body, every shape with the collision
// geometry it made, every world element (springs, wheel suspensions, contact joints), the collision
// pairs, the feature caches and the face-shape cache. Everyone else holds these objects through
// CountedLinks in the target's own list: deleting a body, shape, geometry or element nulls every
// link to it, and holders test their link before use. Geometries of physics-body resources belong
// to the resource; a shape that uses one does not free it.
//
// Bodies. A body has two state buffers: the current one holds the start-of-step values and
// collects forces; the next one is recomputed by every integration of a step, and the step's end
// swaps them. Every awake free dynamic body is a child of the active root, every sleeping one of
// the sleeping root; static bodies belong to no tree and are found through their scene nodes.
// Attached bodies are the parts of a compound: they follow their parent's pose, and the parent's
// mass, centre and inertia are rebuilt from them (rebuildCompound).
//
// Units. Metres, seconds, kilograms, newtons, radians; y is up. Positions of bodies are centres of
// mass; collision geometry, polyhedra and mesh vertices are in the body frame; mesh positions read
// from mesh files are scaled by 0.01. Segment primitives answer a fraction from 0 to 1 or -1 for a
// miss. Distances of the closest-feature search are positive apart and negative in penetration,
// the normal pointing from the second shape toward the first.
//
// Where things live: body/ (bodies, their state operations, compounds), shape/ (shapes, collision
// geometry, collision meshes), geometry/ (polyhedra, mass properties, segment primitives, the
// closest-feature search), tree/ (scene-node bounds and world-tree placement), world/ (elements and
// feature caches). Everything runs on the main thread.
#pragma once

#include "physics/body/rigid_body.h"
#include "physics/shape/physics_shape.h"
#include "physics/world/feature_cache.h"
#include "physics/world/world_element.h"
#include "runtime/containers/list.h"
#include "runtime/math/dense.h"

#include <cstdint>

inline constexpr float kWorldMaxStep = 0.02f;          // s
inline constexpr float kWorldMinStep = 0.0001f;        // s, shorter time is carried over
inline constexpr float kStaticImpactThreshold = 1000.0f;  // N s

// A water limit: the water lies on the side of the plane opposite to its normal.
struct WaterPlane {
    Vector3 point;
    Vector3 normal;
};

class PhysicsWorld {
public:
    PhysicsWorld() = default;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // The defaults, empty lists and the two roots. Installs the world tree's hook of game objects.
    void init();
    // Deletes both roots with their trees, every element and contact, every face shape and every
    // shape that is left, and the water limits.
    void shutdown();
    bool isInitialized() const { return activeRoot != nullptr; }

    // ---- Shapes ----
    // A shape of its own geometry of the kind: 0 none, 1 sphere (radius d1), 2 to 4 rods along x,
    // y, z (half length d1, radius d2), 5 box (half extents d1, d2, d3), 6 convex mesh and 7
    // triangle mesh (from meshFile, which may be null). Mass 0 makes it static.
    PhysicsShape* createShape(float mass, int kind, float d1, float d2, float d3, const char* meshFile);
    // A shape on the collision geometry of a physics-body resource (shared, not owned); null when
    // the node is missing or its data is not available this frame.
    PhysicsShape* createShapeFromNode(float mass, const ResourceRef& bodyNodeRef);
    void deleteShape(PhysicsShape* shape);

    // ---- Bodies ----
    // A free body; a dynamic one becomes the first child of the active root. A null rotation is
    // the identity. Position and rotation are world values.
    RigidBody* createBody(PhysicsShape* shape, const Vector3& position, const Matrix34* rotation);
    // The same body, attached to parent at its current relative pose.
    RigidBody* createAttachedBody(RigidBody* parent, PhysicsShape* shape, const Vector3& position,
                                  const Matrix34* rotation);
    // Makes an attached body free, keeping its world motion; its former parent is rebuilt.
    void detachBody(RigidBody* body);
    // Mass, centre and inertia from the attached parts, and the geometry around them.
    void rebuildCompound(RigidBody* body);
    // Deletes the body and its subtree; 0 for a null body, else 1.
    int deleteBody(RigidBody* body);

    // ---- Elements ----
    // Appends to the element list; 1.
    int addElement(WorldElement* element);
    // Unlinks the element from whichever list holds it and deletes it.
    void removeElement(WorldElement* element);

    // ---- Scene-node queue (tree/world_tree.h) ----
    void processNodeQueue();

    // ---- Fields ----
    float time = 0.0f;      // s, simulated
    float pending = 0.0f;   // s, handed to the step and not yet simulated
    float maxStep = kWorldMaxStep;
    float stepLength = kWorldMaxStep;
    std::int32_t passCount = 0;
    std::int32_t relaxCount = 0;
    std::int32_t contactsMade = 0;
    std::int32_t contactsDropped = 0;
    float cost = 0.0f;  // real seconds per simulated second
    // Smoothed timings, s (x += 0.1 (new - x)).
    float stepTime = 0.0f;
    float pairTime = 0.0f;
    float nodeQueueTime = 0.0f;
    float driveTime = 0.0f;
    float forceTime = 0.0f;
    float elementTime = 0.0f;
    // Diagnostic counters.
    std::int32_t narrowQueries = 0;
    std::int32_t refreshQueries = 0;
    std::int32_t integrations = 0;
    std::int32_t pairUpdates = 0;
    std::int32_t nodeVisits = 0;
    std::int32_t nodeOverlaps = 0;
    std::int32_t meshTests = 0;
    std::int32_t bodyTests = 0;
    std::int32_t nodeRefreshes = 0;
    // Counts.
    std::int32_t bodyCount = 0;
    std::int32_t elementCount = 0;  // active and parked
    std::int32_t constraintCount = 0;
    std::int32_t contactCount = 0;
    std::int32_t pairCount = 0;
    std::int32_t faceShapeCount = 0;
    std::int32_t featureCacheCount = 0;
    std::int32_t shapeCount = 0;
    std::int32_t ownedGeometryCount = 0;
    std::int32_t gravityOn = 1;
    std::int32_t waterOn = 0;
    RigidBody* activeRoot = nullptr;
    RigidBody* sleepingRoot = nullptr;
    FeatureCache* featureCacheHead = nullptr;
    List elements;        // stepped every step
    List constraints;     // solved as one dense system
    List parkedElements;  // elements whose bodies all sleep
    List contacts;        // contact joints
    List faceShapes;
    List collisionPairs;
    List shapes;          // every PhysicsShape
    Vector3 gravity{0.0f, -9.81f, 0.0f};  // m/s^2
    float airDensity = 1.2928f;           // kg/m^3
    Vector3 waterPoint{0.0f, -7.0f, 0.0f};
    Vector3 waterNormal{0.0f, -1.0f, 0.0f};
    WaterPlane* waterLimits = nullptr;
    std::int32_t waterLimitCount = 0;
    Vector3 waterVelocity{};
    float waterBuoyancy = 300.0f;
    float waterDrag = 550.0f;
    std::int32_t done = 0;
    DenseVector solverTarget;
    DenseVector solverSolution;
    DenseMatrix solverMatrix;

private:
    RigidBody* makeBody(PhysicsShape* shape, const Vector3& position, const Matrix34* rotation);
    void resetFields();
};

// The one world of the program.
PhysicsWorld& physicsWorld();

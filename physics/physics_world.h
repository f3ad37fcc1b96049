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
// The step (step/). The game world hands the world sub-steps of at most 0.02 s; shorter than
// 0.0001 s is carried over. One step: the external forces (forces/: drag, gravity, air and water),
// the elements' updates (elements/: springs and wheel suspensions), the objects' drive calls, and
// the integration of every awake body into its next state. Then up to ten solver passes: the
// contacts (contact/) are refreshed at the next states and relaxed while any is close; in the passes
// where nothing was left to relax the moved objects' nodes are refitted and handed to the broad
// phase (broad/), whose narrow phase (narrow/) makes the new contacts, each body tree keeping only
// its earliest of the step, relaxed at once with restitution; bodies that any of this changed are
// integrated again. The step ends with the expiry of collision pairs, the sleep test and the swap of
// every body's two state buffers.
//
// Contacts are single points between the roots of two attachment chains, made at their time of
// impact and relaxed by impulses (restitution), forces (a push while closer than 0.03 m, friction)
// and a position correction that keeps 0.021 m between the shapes. Game objects hear of them as
// events: 1 an impact, 32 a touch or a pair that begins, 64 a pair that ends, 512 a body in water.
//
// Collision goes through the scene nodes: a body is found by the broad phase through its physics
// instance node (instance/) under its game object, and a game object's collision mesh collides
// through pooled one-triangle face shapes. Segment casts (cast/) walk the same tree.
//
// Where things live: body/ (bodies, their state operations, compounds), shape/ (shapes, collision
// geometry, collision meshes), geometry/ (polyhedra, mass properties, segment primitives, the
// closest-feature search), tree/ (scene-node bounds and world-tree placement), world/ (the element
// base, feature caches and face shapes), and the parts of the step named above. Everything runs on
// the main thread; the static scratch records assume one step, cast or query at a time.
#pragma once

#include "physics/body/rigid_body.h"
#include "physics/cast/ray_cast.h"
#include "physics/contact/joint.h"
#include "physics/narrow/narrow_phase.h"
#include "physics/shape/physics_shape.h"
#include "physics/world/feature_cache.h"
#include "physics/world/world_element.h"
#include "runtime/containers/list.h"
#include "runtime/math/dense.h"

#include <cstdint>
#include <vector>

inline constexpr float kWorldMaxStep = 0.02f;          // s
inline constexpr float kWorldMinStep = 0.0001f;        // s, shorter time is carried over
inline constexpr float kStaticImpactThreshold = 1000.0f;  // N s

// A water limit: the water lies on the side of the plane opposite to its normal.
struct WaterPlane {
    Vector3 point;
    Vector3 normal;
};

// The parameter of event 512: a body of the receiver's tree in water.
struct WaterEvent {
    float volume = 0.0f;  // m^3 under water
    float unused[3] = {};
    Vector3 buoyancyPoint{};  // in the frame of the body's attachment root
    Vector3 dragForce{};      // N, world
};
inline constexpr std::uint16_t kEventRecordWater = 0x0501;

class CollisionPair;
class GameInstancePayload;
struct FaceShape;
struct PhysicsFace;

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

    // ---- The step (step/) ----
    // 0 when dt was only carried over (less than 0.0001 s pending), else 1.
    int step(float dt);
    // One body alone (the game camera): control, forces, drive, integration, its node refitted,
    // the end of its step. 0 when dt < 0.0001 s.
    int stepObject(float dt, RigidBody* body);
    // The next step clears every contact's frame impulse sums first.
    void markNewFrame();
    // The body and its subtree into their next states.
    void integrate(RigidBody* body, float h);
    // The sleep test and the swap of the state buffers, for the body and its subtree.
    void postStep(RigidBody* body);
    // The dense solve of the constraint list (which nothing fills).
    void solveConstraints();

    // ---- Forces (forces/) ----
    // Drag, gravity, air buoyancy and water for an awake dynamic body and its subtree.
    void applyForces(RigidBody* body);
    // The water's factors and, for the arguments given, its plane and velocity; the limits are
    // dropped. waterOn is the caller's to set.
    void setWater(float buoyancy, float drag, const Vector3* normal, const Vector3* point, const Vector3* velocity);
    // Another limit plane; its index, or -1 when memory ran out.
    int addWaterLimit(const Vector3& point, const Vector3& normal);
    // Whether a sphere at x of radius r reaches into the water.
    bool inWater(const Vector3& x, float r) const;

    // ---- Contacts (contact/) ----
    // A new contact under the earliest-contact rule; null when refused.
    Joint* addContact(RigidBody* bodyA, RigidBody* bodyB, FaceShape* faceShape, PolyFeature* featureA,
                      PolyFeature* featureB, const Vector3& pointA, const Vector3& pointB, const Vector3& normal,
                      float gap, float spare, float timeOfImpact, const Vector3& worldPoint);
    // The refresh of every contact at the next states; clears done while a contact is close.
    void collide();
    // Relaxes the new contacts and sends their impact events; the sum of the relax results.
    int resolveNewContacts();
    // A touch that needs no contact: event 32, once per pair for bodies that track their pairs.
    int addCollisionPair(RigidBody* a, RigidBody* b, PhysicsFace* face, const Vector3& pointA, const Vector3& pointB,
                         const Vector3& normal, float gap);
    void expireCollisions();
    void endCollision(CollisionPair* pair);
    // Whether another contact of the joint's two bodies stands on its features.
    static bool contactHolds(const Joint* joint);

    // ---- Broad and narrow phase (broad/, narrow/) ----
    // The moved nodes to the broad phase and its update; non-zero when new contacts were made.
    int updatePairs();
    bool nodeHasMovingBody(ResourceNode* node);
    // The traffic pass of a mover; true when the mover ignores meshes.
    bool beginTrafficPass(const ResourceRef& moverRef, ResourceNode* moverNode);
    bool trafficPassOn() const;
    void reportObstacle(ResourceNode* node);
    void requestNearLoads(ResourceNode* mover, ResourceNode* node, RigidBody* meshBody, int depth, const float reach[6]);
    // The physics instance that a collision owner's native type names (getInfo code 1).
    bool collisionOwnerInstance(ResourceNode* owner, ResourceRef& instance);
    int collideNodeTree(ResourceNode* mover, ResourceNode* node, RigidBody* meshBody, int depth, const float reach[6]);
    int collideNodeBodies(ResourceNode* mover, ResourceNode* physicsNode);
    int collideNodeMesh(ResourceNode* mover, ResourceNode* meshNode, GameInstancePayload* payload, RigidBody* meshBody);
    // 1 when a contact was made (or a compound child made one).
    int collideBodies(RigidBody* a, RigidBody* b);
    void narrowPhaseWheel(RigidBody* strut, RigidBody* other, const BodyState& strutState, const BodyState& otherState,
                          CollisionGeometry* strutGeometry, CollisionGeometry* otherGeometry);
    // mask, when given, holds one int per triangle, non-zero to skip it. vertexCount, when known,
    // bounds the triangles' vertex numbers.
    int collideBodyMesh(RigidBody* body, const float (*vertices)[3], PhysicsFace* triangles, RigidBody* meshBody,
                        const BoundVolume* meshBound, int triangleCount, const std::int32_t* mask, int vertexCount = -1);
    int collideBodyFace(RigidBody* body, CollisionGeometry* geometry, FaceShape* faceShape, RigidBody* meshBody);
    FaceShape* getFaceShape();
    void setFaceShape(FaceShape* faceShape, PhysicsFace* triangle, const float (*vertices)[3]);
    void dropFaceShape(FaceShape* faceShape);
    void releaseFaceShape(FaceShape* faceShape);
    // The static body that stands in for a collision mesh without a body of its own.
    RigidBody* meshStandIn();

    // ---- Segment casts (cast/) ----
    // Without fractionOut: 1 when anything below root is hit. With it: 1 when a hit was found, its
    // fraction written and the cast record holding the nearest hit.
    int rayCast(const Segment& segment, const ResourceRef& rootRef, float* fractionOut);
    int castSegmentNode(ResourceNode* node);
    int castSegmentBody(RigidBody* body);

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
    std::int32_t newFrame = 0;
    std::int32_t stepCounter = 0;
    float passAverage = 0.0f;
    // collideBodies for a pair that narrow::apartAtBounds let through, not counted in bodyTests.
    int collideBodiesPastBounds(RigidBody* a, RigidBody* b);
    // The contact list in order, as the refresh last walked it or made a contact, while
    // contactsMade and contactsDropped are refreshMade and refreshDropped: a walk over it can load
    // the joints ahead, which the list's links cannot (contacts.cpp).
    std::vector<Joint*> refreshOrder;
    std::int32_t refreshMade = -1;
    std::int32_t refreshDropped = -1;
    // The places in refreshOrder of the contacts a refresh measures, its first walk over them found.
    std::vector<std::uint32_t> refreshDue;

private:
    RigidBody* makeBody(PhysicsShape* shape, const Vector3& position, const Matrix34* rotation);
    void resetFields();
    void applyForcesTree(RigidBody* body);
    void applyWater(RigidBody* body);
    void dropContact(Joint* joint);
    // Steps 8 to 10 of a body pair (or a body and a face shape): the time-of-impact search from the
    // cached features, the features kept, and the contact at the time found.
    // held: a side already holds its new contact of the step (the other is static); the contact is
    // then made established (addHeldContact).
    int timeOfImpactContact(RigidBody* a, RigidBody* b, CollisionGeometry* ga, CollisionGeometry* gb, FaceShape* face,
                            FeatureCache* cache, bool keepFeatures, bool held = false);
    // The features of a contact of a and b (or of a on the face shape), when there is one.
    static void contactFeatures(const RigidBody* a, const RigidBody* b, const FaceShape* face, PolyFeature*& fa,
                                PolyFeature*& fb);
    // A contact joint appended to the list, unless the two bodies' features have one already.
    Joint* makeContact(RigidBody* bodyA, RigidBody* bodyB, FaceShape* faceShape, PolyFeature* featureA,
                       PolyFeature* featureB, const Vector3& pointA, const Vector3& pointB, const Vector3& normal,
                       float gap, float spare, float timeOfImpact, const Vector3& worldPoint);
    Joint* addHeldContact(RigidBody* bodyA, RigidBody* bodyB, FaceShape* faceShape, PolyFeature* featureA,
                          PolyFeature* featureB, const Vector3& pointA, const Vector3& pointB, const Vector3& normal,
                          float gap, float timeOfImpact, const Vector3& worldPoint);
    // Contacts at the other corners of a face of one shape that rests on a face of the other, beside
    // a new contact of the two (resting_contacts.cpp).
    void addRestingContacts(Joint* leader, RigidBody* a, RigidBody* b, CollisionGeometry* ga, CollisionGeometry* gb,
                            FaceShape* face, const BodyState& sa, const BodyState& sb, PolyFeature* fa, PolyFeature* fb,
                            float t);
    std::vector<std::int32_t>& candidateMask(int count) {
        if (static_cast<int>(candidateMask_.size()) < count) candidateMask_.resize(static_cast<std::size_t>(count));
        return candidateMask_;
    }
    // The refresh's copy of the contact list's order (refreshOrder): a contact dropped outside its
    // walk, and the copy brought up to the list.
    void dropOutOfOrder(Joint* joint);
    void followContacts();

    RigidBody* meshStandIn_ = nullptr;
    std::vector<std::int32_t> candidateMask_;
};

// The one world of the program (inline: the relaxation and the walks ask for it per contact).
inline PhysicsWorld& physicsWorld() {
    static PhysicsWorld world;
    return world;
}

// The game objects' hooks into the broad phase and the face-shape cache, which the world installs
// when it starts and removes when it shuts down.
void installBroadPhaseHooks();
void removeBroadPhaseHooks();
// The near loads of the next pair update are asked for whatever frame the last world reached.
void forgetNearLoadFrame();

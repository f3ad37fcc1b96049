// RigidBody: a body of the one physics world, free or attached to a parent, with its two state
// buffers. Bodies form trees: every awake free dynamic body is a child of the world's active root,
// every sleeping one a child of the sleeping root, and attached bodies (the parts of a compound)
// hang below the body they are attached to. Static bodies belong to no tree.
//
// Every pointer held across steps to a body goes through a CountedLink in the body's own list
// (RigidBody derives from CountedList): deleting the body nulls every such link.
//
// The body operations read and change the current state (states[current]) unless their name says
// next. Forces and torques collect in the current state and act at the next integration; impulses
// change the current velocities at once. None of them wakes a body or marks its next state stale.
#pragma once

#include "physics/body/body_state.h"
#include "physics/shape/physics_shape.h"
#include "resources/resource_ref.h"
#include "runtime/containers/counted_list.h"

#include <cstdint>

class PhysicsShape;
class CollisionGeometry;
class Joint;
struct FeatureCache;

// Bits of RigidBody::flags (those marked owner are set by the objects that own the body).
inline constexpr std::uint32_t kBodyDynamic = 0x1;          // the shape is not static
inline constexpr std::uint32_t kBodyNoGravity = 0x2;        // from shape flag 0x2
inline constexpr std::uint32_t kBodyAttached = 0x4;         // has a BodyAttachment; follows its parent
inline constexpr std::uint32_t kBodyHasChildren = 0x8;      // has attached children
inline constexpr std::uint32_t kBodyGroup = 0x10;           // position is the centroid of its children
inline constexpr std::uint32_t kBodyNoCollision = 0x20;     // from shape flag 0x8 (owner)
inline constexpr std::uint32_t kBodyWheelStrut = 0x40;      // a wheel's strut
inline constexpr std::uint32_t kBodyAsleep = 0x80;
inline constexpr std::uint32_t kBodySimple = 0x100;         // from shape flag 0x40: no rotation dynamics
inline constexpr std::uint32_t kBodyPendingContact = 0x400;  // the tree has its earliest contact of the step
inline constexpr std::uint32_t kBodySweptPoint = 0x800;     // collides as the segment of its motion (owner)
inline constexpr std::uint32_t kBodyTracksPairs = 0x1000;   // begin and end events once per pair (owner)
inline constexpr std::uint32_t kBodyNoRayCast = 0x4000;     // (owner)
inline constexpr std::uint32_t kBodyKeepsMass = 0x8000;     // keeps its mass properties on rebuild (owner)
inline constexpr std::uint32_t kBodyWholePartner = 0x10000;  // with 0x40: compound partners tested whole (owner)
inline constexpr std::uint32_t kBodyReportOnly = 0x20000;   // contacts raise events and apply nothing (owner)

class RigidBody;

// The pose of an attached body in its parent's body frame.
struct BodyAttachment {
    RigidBody* body = nullptr;  // the attached body
    Vector3 offset{};           // m, the body's position in the parent's frame
    Quaternion rotation{0, 0, 0, 1};
    Matrix34 matrix{};          // from rotation
};

// The feature caches (a narrow-phase record) that name a body, chained through the records.
struct FeatureCacheChain {
    FeatureCache* first = nullptr;
    int count = 0;
};

class RigidBody : public CountedList {
public:
    RigidBody();
    RigidBody(const RigidBody&) = delete;
    RigidBody& operator=(const RigidBody&) = delete;
    ~RigidBody();

    BodyState& currentState() { return states[current]; }
    const BodyState& currentState() const { return states[current]; }
    BodyState& nextState() { return states[current ^ 1]; }
    const BodyState& nextState() const { return states[current ^ 1]; }
    PhysicsShape* getShape() const { return shape.owner<PhysicsShape>(); }
    // The shape's geometry, or null.
    CollisionGeometry* geometry() const {
        PhysicsShape* s = getShape();
        return s ? s->getGeometry() : nullptr;
    }
    // The body at the top of its attachment chain (the body itself when it is free).
    RigidBody* attachmentRoot() {
        RigidBody* b = this;
        while ((b->flags & kBodyAttached) && b->parent) b = b->parent;
        return b;
    }
    // The same, but a body with kBodyReportOnly is a root of its own (the contacts' rule).
    RigidBody* contactRoot() {
        RigidBody* b = this;
        while ((b->flags & kBodyAttached) && !(b->flags & kBodyReportOnly) && b->parent) b = b->parent;
        return b;
    }
    // Carries the body point p up the attachment chain (p = attachment matrix p + offset at each
    // step) and gives the body it ends at; with reportOnlyStops the walk stops at a body with
    // kBodyReportOnly, as contacts do.
    RigidBody* carryUp(Vector3& p, bool reportOnlyStops = false) {
        return (flags & kBodyAttached) ? carryUpChain(p, reportOnlyStops) : this;
    }
    bool isAsleep() const { return (flags & kBodyAsleep) != 0; }
    // Whether the body's shape has mass (a body without a shape has none).
    bool canMove() const {
        const PhysicsShape* s = getShape();
        return s && !s->isStatic();
    }
    // The next state must be integrated again; a sleeping body is woken.
    void markStaleAndWake();

    // ---- Tree ----
    // Makes the body the first child of newParent; under a body whose shape is not a root shape it
    // becomes attached at its current relative pose.
    void attachTo(RigidBody* newParent);

    // ---- Reading (current state unless named next) ----
    const Matrix34& getRotation() const { return currentState().rotation; }
    // out = R p + position; a null p gives the position.
    void localToWorld(const Vector3* p, Vector3& out) const;
    // out = R d; a null d gives zero.
    void rotateToWorld(const Vector3* d, Vector3& out) const;
    // World velocity of body point p (null: the centre of mass). An attached body asks its parent.
    void getPointVelocity(const Vector3* p, Vector3& out) const;
    void nextLocalToWorld(const Vector3* p, Vector3& out) const;
    void nextPointVelocity(const Vector3* p, Vector3& out) const;

    // ---- Accumulating into the current state ----
    // F world, p body frame (null: at the centre of mass).
    void addForceAtBodyPoint(const Vector3& F, const Vector3* p);
    // F world, r a world offset from the centre of mass (null: at the centre).
    void addForceAtOffset(const Vector3& F, const Vector3* r);
    // F and p in the body frame.
    void addLocalForce(const Vector3& F, const Vector3* p);
    void addTorque(const Vector3& t);
    void addLocalTorque(const Vector3& t);
    // J world (N s) at body point p (null: at the centre of mass): the velocities change at once.
    void addImpulse(const Vector3& J, const Vector3* p);
    // W = R I^-1 R^T of the current state from the shape.
    void updateWorldInertia();

    // ---- Placing attached bodies ----
    // An attached body takes its pose from its parent, each state buffer from the parent's same
    // buffer (so that a placement survives the swap of the buffers), then its children follow. A
    // free body and its subtree are left alone.
    void placeAttached();
    // After a body was placed by hand: attached bodies take the parent's current pose into both
    // buffers, every child (free ones too) the same, then the scene node is refitted and relocated.
    void placeAttachedBoth();

    // ---- Waking and sleeping ----
    void wake();
    void sleep();

    // ---- Motion and response (collision primitives) ----
    // out.position = t a + (1 - t) b; orientation by spherical interpolation from b to a by t;
    // rotation from it; time likewise. Nothing else of out is written.
    static void interpolate(const BodyState& a, const BodyState& b, BodyState& out, float t);
    // The same along the arc of turn from b to a (SlerpArc::between(b.orientation, a.orientation)).
    static void interpolate(const BodyState& a, const BodyState& b, BodyState& out, float t, const SlerpArc& arc);
    // out = h (m^-1 1 - [R r]x W [R q]x) for body points r and q: the velocity change at r per
    // impulse at q, times the response step h (h^2/2 for the position response). false, out left
    // alone, without a shape.
    bool velocityResponse(Matrix34& out, const Vector3& r, const Vector3& q) const;
    bool positionResponse(Matrix34& out, const Vector3& r, const Vector3& q) const;

    // ---- Integration (step/integrator.cpp) ----
    // next from current over dt seconds, by the body's flags and shape.
    void integrateState(const BodyState& current, BodyState& next, float dt) const;

    // ---- Scene node ----
    // The node's bound becomes the box around the current and next positions grown by the
    // geometry's bounding radius; an updateable node asks for an update.
    static void updateNodeBounds(RigidBody* body);

    // ---- Fields ----
    float responseStep = 0.02f;     // s
    Vector3 smoothedForce{};        // N
    float impactThreshold = 0.0f;   // N s
    BodyAttachment* attachment = nullptr;
    RigidBody* parent = nullptr;
    RigidBody* firstChild = nullptr;
    RigidBody* nextSibling = nullptr;
    FeatureCacheChain featureCaches;
    ResourceRef owner;  // the game object the body belongs to
    ResourceRef node;   // the scene node whose bound follows the body
    std::uint32_t flags = 0;
    CountedLink shape;  // to the PhysicsShape
    BodyState states[2];
    int current = 0;
    float pendingTime = 0.0f;
    Joint* pendingContact = nullptr;
    // The contact joints whose first body this is (Joint::nextOfA), for the duplicate test.
    Joint* firstContact = nullptr;
    // Counts the contact relaxation's changes to the body, so that a contact whose bodies nothing
    // changed since its last relaxation in a pass need not be relaxed again.
    std::uint32_t relaxVersion = 0;
    // The body's island of contacts settled in a pass of step quietStep with the body at
    // relaxVersion quietVersion: until something changes the body, its contacts with other such
    // bodies are left out of the step's later passes.
    std::int32_t quietStep = -1;
    std::uint32_t quietVersion = 0;
    // A root that takes part in a pass's contacts: dynamic, with mass, awake.
    bool movesInContacts() const { return (flags & kBodyDynamic) && canMove() && !isAsleep(); }
    // Its island settled in step stepNo and nothing changed it since.
    bool settledIn(int stepNo) const { return quietStep == stepNo && quietVersion == relaxVersion; }
    // A root that takes no part in the pass: !movesInContacts() || settledIn(stepNo), with the tests
    // that read only the root first (most roots a pass leaves out have settled or sleep, and their
    // shapes need not be read).
    bool quietIn(int stepNo) const { return settledIn(stepNo) || !(flags & kBodyDynamic) || isAsleep() || !canMove(); }
    // The relaxation sweeps the body's islands ran in step sweepStep.
    std::int32_t sweepStep = -1;
    std::int32_t sweepsSpent = 0;
    // The root's place among the pass's island slots, valid while islandPass is the world's
    // island pass.
    std::uint32_t islandPass = 0;
    std::int32_t islandSlot = -1;
    // The last step in which a contact with a body that does not move held the body up, and that
    // contact's normal (toward the body).
    std::int32_t groundStep = -2;
    Vector3 groundNormal{};
    // The body's place among the packed copies of a pass's relaxation sweeps, valid while
    // packLoad is their load's (physics/contact/contact_sweeps.h).
    std::int32_t packSlot = -1;
    std::uint32_t packLoad = 0;

private:
    friend class PhysicsWorld;

    // carryUp for an attached body.
    RigidBody* carryUpChain(Vector3& p, bool reportOnlyStops);

    // Unlinks the body from its parent's child list (parent cleared); the attachment stays.
    void unlinkFromParent();
    // Links the body as the first child of p.
    void linkUnder(RigidBody* p);
    // Makes or refreshes the attachment from the current poses of body and parent.
    void attachAtCurrentPose();
    void pointVelocity(int which, const Vector3* p, Vector3& out) const;

    RigidBody* prevSibling_ = nullptr;  // for unlinking without a walk of the siblings
};

// Joint: a contact between two bodies, kept in the world's contact list. The narrow phase makes it
// new (type 6) at the earliest time of impact of its body tree in a step; the same pass relaxes it
// once with restitution and it becomes established (type 7); every later pass refreshes its gap at
// the bodies' next states and relaxes it again (contacts.cpp) until the bodies part.
//
// Relaxation works on the roots of the two attachment chains (a report-only body is a root of its
// own): an impulse for a new contact's restitution, a force for the push of a close contact (a
// pseudo-velocity of 10 x (0.03 - gap)), friction up to friction x normal load, and a position
// correction that keeps 0.021 m between the shapes (at most 0.03 m a step between two moving
// bodies). Impulses in N s, forces in N, lengths in m.
//
// Joints also serve as the parameter of contact events (kinds 1, 32, 64); a game object reads the
// bodies, points, normal and the frame impulse sums from it.
#pragma once

#include "physics/body/rigid_body.h"
#include "physics/world/world_element.h"
#include "runtime/containers/counted_list.h"
#include "runtime/core/handle_kinds.h"
#include "runtime/math/vector.h"

#include <cstdint>
#include <vector>

struct FaceShape;
struct PhysicsFace;
struct PolyFeature;

// Joint::flags.
inline constexpr std::uint8_t kJointOnFace = 0x1;

// The record kind of a Joint as an event parameter (EventParam::ofRecord).
inline constexpr std::uint16_t kEventRecordJoint = 0x0500;

class Joint : public WorldElement {
public:
    Joint() = default;
    ~Joint() override;

    // A new contact (type 6) between a and b (b's shape is the face shape's geometry when one is
    // given); friction is the smaller of the two geometries' (0.5 without a body), restitution
    // their mean collision coefficient (0.5 without a body).
    void init(RigidBody* a, RigidBody* b, FaceShape* faceShape, PolyFeature* featureA, PolyFeature* featureB,
              const Vector3& pointA, const Vector3& pointB, const Vector3& normal, float gap, float spare);

    // Releases the body and face-shape links and frees the row vectors (before deletion).
    int detach() override;
    // 0 nothing changed, 1 a body was changed, 2 a body was changed and friction reached its limit.
    int relax() override;
    int usesBody(const RigidBody* body) override;
    // 1 while both bodies (and the face shape of a face contact) are there.
    int isValid() override;
    void computeTarget() override;
    void solveRows() override;
    void applySolution() override;
    bool bodyRows(Vector3& block, const RigidBody* body, const Vector3& point) override;
    bool coupling(Vector3& block, WorldElement* other) override;

    RigidBody* first() const { return bodyA.owner<RigidBody>(); }
    RigidBody* second() const { return bodyB.owner<RigidBody>(); }
    // The geometry of the second side: the face shape's for a face contact.
    class CollisionGeometry* secondGeometry() const;
    // A number that names this joint in texts (an impact's "%x"), made on first use; 0 when the
    // handle table is full.
    Handle number();
    // The joint a number names, or null.
    static Joint* ofNumber(Handle number);

    CountedLink bodyA;
    CountedLink bodyB;
    CountedLink faceShape;
    PhysicsFace* face = nullptr;  // the touched mesh triangle of a touch event, or null
    PolyFeature* featureA = nullptr;
    PolyFeature* featureB = nullptr;
    Vector3 pointA{};  // bodyA's frame
    Vector3 pointB{};  // bodyB's frame
    Vector3 normal{};  // world, from B toward A
    Vector3 worldPoint{};
    float gap = 0.0f;  // m, after the skins
    float spare = 0.0f;
    float friction = 0.5f;
    float restitution = 0.5f;
    std::uint8_t flags = 0;
    // Since the frame began.
    float normalImpulse = 0.0f;  // N s
    float normalForce = 0.0f;    // N
    float frictionForce = 0.0f;  // N
    // The joint's place among those whose sums a relaxation touched (noteFrameSums), or -1; beside
    // the sums, which that relaxation writes.
    std::int32_t sumsSlot = -1;
    float timeOfImpact = 0.0f;   // of the step, 0 to 1
    // What the relaxation of an established contact has applied in its step (world stepCounter
    // solvedStep): the normal force and the friction force on A. The next step starts from them,
    // so that a resting contact holds its load from the first pass instead of finding it again.
    int solvedStep = -1;
    float load = 0.0f;  // N
    Vector3 grip{};     // N

    static constexpr HandleKind kHandleKind = kHandlePhysicsContact;

    // The relaxation sweeps of a solver pass: a new round begins with each pass; within it a
    // contact whose last relaxation changed nothing, and whose bodies nothing changed since, is
    // settled.
    static void beginRelaxRound() { ++relaxRound_; }
    // What settled compares, for a sweep that keeps it beside the contact: whether the last
    // relaxation was in this round and changed nothing, and the roots it saw with their versions
    // (no roots: out of reach, nothing to see).
    struct Seen {
        const RigidBody* rootA;
        const RigidBody* rootB;
        std::uint32_t versionA, versionB;
        bool inRound;

        bool settled() const {
            return inRound && (!rootA || (rootA->relaxVersion == versionA && rootB->relaxVersion == versionB));
        }
    };
    Seen seenInRound() const { return {seenRootA_, seenRootB_, seenA_, seenB_, seenRound_ == relaxRound_}; }
    bool settledInRound() const { return seenInRound().settled(); }
    // Whether its relaxation has anything to work on: both bodies, within 0.05 m.
    bool withinReach() const { return first() && second() && gap <= 0.05f; }

    // Whether neither body can take part in step stepNo's pass: each is static, asleep, or of an
    // island that settled in an earlier pass of the step and unchanged since.
    bool quietIn(int stepNo) const;

    // The frame sums above change only in a relaxation: the joints whose sums it may have made
    // other than zero since the last clearFrameSums are noted, so that a new frame clears those
    // alone instead of walking every contact.
    void noteFrameSums() {
        if (sumsSlot >= 0) return;
        sumsSlot = static_cast<std::int32_t>(summed().size());
        summed().push_back(this);
    }
    static void clearFrameSums();

private:
    friend class PhysicsWorld;
    friend class RigidBody;
    friend class ContactSweeps;
    // The chain of joints of bodyA (RigidBody::firstContact).
    void linkToFirst(RigidBody* a);
    void unlinkFromFirst();
    // The inverse mass of root along dir at body point p: m^-1 + ((W (r x dir)) x r) . dir.
    static float inverseMassAlong(const RigidBody* root, const Vector3& p, const Vector3& dir);
    // What an impulse J at body point p does to the root's velocities goes into its next state at
    // once, so that what relaxes after it in the same pass meets the velocities it left (the state
    // is integrated again before it is used).
    static void feelInNext(RigidBody* root, const Vector3& J, const Vector3& p);
    // The two roots as the relaxation works on them (joint.cpp).
    struct Sides;
    // The new contact's rebound impulse and friction; the relax result.
    int strike(Sides& s, const Vector3& pa, const Vector3& pb, float h);

    // The relaxation between the roots the contact points were carried up to.
    int relaxRoots(RigidBody* ra, const Vector3& pa, RigidBody* rb, const Vector3& pb);
    // What this relaxation has seen of the roots (for settledInRound).
    void seen(const RigidBody* ra, const RigidBody* rb);

    // A side's lever to the contact point, and the turning part of its inverse mass along the
    // normal, as worked out in round leverRound_ (0: none).
    struct Lever {
        Vector3 r{};
        float turn = 0.0f;
    };
    // Forgets the levers: the points or the normal changed within the round.
    void forgetLevers() { leverRound_ = 0; }

    static inline std::uint32_t relaxRound_ = 1;
    std::uint32_t leverRound_ = 0;
    const RigidBody* leverRoots_[2] = {nullptr, nullptr};
    Lever levers_[2];
    std::uint32_t seenRound_ = 0, seenA_ = 0, seenB_ = 0;
    const RigidBody* seenRootA_ = nullptr;
    const RigidBody* seenRootB_ = nullptr;
    Joint* nextOfA_ = nullptr;
    Joint** prevOfA_ = nullptr;
    RigidBody* chainBody_ = nullptr;
    Handle number_ = 0;
    // Never destroyed: a joint may be deleted at exit.
    static std::vector<Joint*>& summed() {
        static auto* joints = new std::vector<Joint*>;
        return *joints;
    }
};

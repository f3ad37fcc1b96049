// The later relaxation sweeps of a solver pass. The first sweep relaxes every open contact on its
// joint and bodies; the later ones, which go over the contacts within reach again and again until
// they settle, work on copies of what a relaxation reads and writes, packed in sweep order: per
// contact its two roots' places, normal, levers, bounds and what it holds, per root its next
// velocities, inverse mass and inertia and what the relaxation accumulates. The copies are made
// once a pass (the refresh between passes moves the points) and written back when the sweeps end.
// The arithmetic is relax_rules.h's, as on the joints: the results are the same bit for bit.
#pragma once

#include "physics/contact/joint.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ContactSweeps {
public:
    // A contact within reach as the later sweeps read it: what its last relaxation saw of its
    // roots, and the island the step counts its relaxations in (or null).
    struct InReach {
        Joint* joint;
        Joint::Seen seen;
        RigidBody* island;
    };

    // What relax gives for a contact whose relaxation may wake a sleeping body: that one, and the
    // rest of the sweeps, are left to the joints (after store).
    static constexpr int kToJoints = -1;

    // Copies the contacts and their roots; false (nothing copied) when one of them is not an
    // established contact.
    bool load(const std::vector<InReach>& contacts, int stepNo, float h);
    // Whether contact i's last relaxation changed nothing and nothing changed its roots since.
    bool settled(std::size_t i) const {
        const Contact& c = contacts_[i];
        return c.seen && bodies_[c.a].version == c.seenA && bodies_[c.b].version == c.seenB;
    }
    // Relaxes contact i as Joint::relax would; its result, or kToJoints.
    int relax(std::size_t i);
    // Writes what the sweeps changed back to the bodies and joints, and what each contact's last
    // relaxation saw into contacts.
    void store(std::vector<InReach>& contacts);

    struct Body {
        Vector3 velocity{}, angularVelocity{};  // next state
        Matrix34 inverseInertia{};              // current state
        Vector3 force{}, torque{}, correction{};
        float m1 = 0.0f;
        float mass = 0.0f;
        std::uint32_t version = 0;
        std::int32_t groundStep = 0;
        Vector3 groundNormal{};
        bool upToDate = false, canMove = false, asleep = false, reportOnly = false;
    };
    struct Contact {
        std::int32_t a = 0, b = 0;  // places in bodies_
        Vector3 normal{};
        float gap = 0.0f, friction = 0.0f, restitution = 0.0f;
        Vector3 r[2]{}, rn[2]{};
        float turn[2]{};
        std::int32_t solvedStep = 0;
        float load = 0.0f;
        Vector3 grip{};
        float normalForce = 0.0f, frictionForce = 0.0f;
        std::uint32_t seenA = 0, seenB = 0;
        bool seen = false;
    };

private:
    std::int32_t placeOf(RigidBody* root);

    std::vector<Body> bodies_;
    std::vector<RigidBody*> roots_;
    std::vector<Contact> contacts_;
    int stepNo_ = 0;
    float h_ = 0.0f;
    static inline std::uint32_t loads_ = 0;
};

// The relaxation sweeps of a solver pass work on copies of what a relaxation reads and writes,
// packed in sweep order: per contact within reach its two roots' places, normal, levers and their
// responses, bounds and what it holds, per root its next velocities, inverse mass and what the
// relaxation accumulates. The copies are made once a pass (the refresh between passes moves the
// points and the normal) and written back when the sweeps end.
//
// The steps are relax_rules.h's, as on the joints, but the poses stay put within a pass, so each
// side's angular response to an impulse (W [r]x) and the turning part of its inverse mass along
// any direction ([r]x^T W [r]x) are worked out once a pass, and the forces and torques the
// sweeps apply are summed per contact and added to the roots when the copies are written back.
// That changes the rounding of the results, nothing else.
#pragma once

#include "physics/contact/joint.h"
#include "physics/geometry/lanes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ContactSweeps {
public:
    // A contact within reach as the sweeps read it: what its last relaxation in the round saw of
    // its roots.
    struct InReach {
        Joint* joint;
        Joint::Seen seen;
    };

    // What relax gives for a contact whose relaxation may wake a sleeping body: that one, and the
    // rest of the sweeps, are left to the joints (after store).
    static constexpr int kToJoints = -1;

    // Whether the step runs its sweeps here (off: on the joints).
    static inline bool enabled = true;
    // Diagnostics since the program began: relaxations made here, and loads handed back to the
    // joints.
    static inline std::uint64_t relaxations = 0, handedBack = 0;

    // Copies the contacts and their roots; false (nothing copied) when one of them is not an
    // established contact.
    bool load(const std::vector<InReach>& contacts, int stepNo, float h);
    // Whether contact i's last relaxation changed nothing and nothing changed its roots since.
    bool settled(std::size_t i) const {
        const Contact& c = contacts_[i];
        return c.seen && bodies_[c.a].version == c.seenA && bodies_[c.b].version == c.seenB;
    }
    // Relaxes the contacts from from on in order, past those settled when skipSettled, adding their
    // results to changed, until one is left to the joints: its index, or the count when none is.
    std::size_t sweep(std::size_t from, bool skipSettled, int& changed);
    // What the last sweep gave contact i: its result, or kPassedBy.
    static constexpr std::int8_t kPassedBy = -2;
    std::int8_t resultOf(std::size_t i) const { return results_[i]; }
    // Writes what the sweeps changed back to the bodies and joints, and what each contact's last
    // relaxation saw into contacts.
    void store(std::vector<InReach>& contacts);
    // Relaxes contact i, which sweep left to the joints, on its joint (contact_sweeps_wake.cpp):
    // its two roots' copies and its own go back to them first, and what the relaxation changed
    // comes back into the copies, with the sleep state of every packed root it woke; the sweeps
    // then go on here from i + 1. Its result.
    int relaxOnJoint(std::size_t i, Joint* joint);

    // A root's copy: what a relaxation reads and changes first, then what it reads once a load.
    struct Body {
        lanes::Vec velocity, angularVelocity;  // next state
        lanes::Vec correction;                 // current state
        lanes::Vec groundNormal;
        float m1 = 0.0f;
        float mass = 0.0f;
        std::uint32_t version = 0;
        std::int32_t groundStep = 0;
        bool upToDate = false, canMove = false, asleep = false, reportOnly = false;
        lanes::Vec inverseInertia[3];  // current state, by columns
    };
    // The responses of the sides that take part, summed: the turning parts of the inverse masses
    // T = [r]x^T W [r]x (xx, yy, zz and xy, xz, yz), the inverse masses, the inverse mass along the
    // normal and the response along it.
    struct Terms {
        lanes::Vec turning, turningCross;
        float m1 = 0.0f, alongNormal = 0.0f;
        lanes::Vec response;
    };
    struct Contact {
        // First what the settled test reads.
        std::int32_t a = 0, b = 0;  // places in bodies_
        std::uint32_t seenA = 0, seenB = 0;
        bool seen = false;
        bool worked = false;  // the arms' responses, worked out when first relaxed here
        std::uint8_t sides = 0;  // what the roots' flags make of the contact (kTakesPart...)
        std::int32_t solvedStep = 0;
        lanes::Vec normal;
        float gap = 0.0f, friction = 0.0f, restitution = 0.0f, load = 0.0f;
        // Per side: the lever, the angular response W [r]x by columns and the force the sweeps
        // applied to the root through it.
        lanes::Vec r[2];
        lanes::Vec response[2][3];
        lanes::Vec pushed[2];
        Terms terms;
        lanes::Vec grip;
        float normalForce = 0.0f;
        float frictionBase = 0.0f;  // the frame's friction sum less the grip's size
    };

private:
    std::int32_t placeOf(RigidBody* root);
    // Root k's copy to the body and back (contact_sweeps_wake.cpp).
    void writeBack(std::int32_t k);
    void readBack(std::int32_t k);
    // After a wake: the contacts whose roots' sleep changed take their sides anew, and work out
    // their responses again (contact_sweeps.cpp).
    void sidesAfterWake();
    // Relaxes contact i as Joint::relax would; its result, or kToJoints.
    int relax(std::size_t i);
    // The arms' responses, once a load.
    void workOut(Contact& c);

    std::vector<Body> bodies_;
    std::vector<RigidBody*> roots_;
    std::vector<Contact> contacts_;
    std::vector<std::int8_t> results_;
    Terms held_;  // a contact's responses while one side is held as the ground holds it
    int stepNo_ = 0;
    float h_ = 0.0f;
    static inline std::uint32_t loads_ = 0;
};

// Hinged body parts (doors, bonnets, boot lids): while a flap is locked its part stays rigidly on
// the car; while free, every drive step swings it as a point mass on a circle about its hinge axis
// (gravity, damping, air drag, hinge friction, the angle limits with a bounce, and a drive toward
// a target angle), and the part body's attachment follows.
//
// The state keeps the mass point and its velocity in the world; capture takes them from the part
// body's current pose, with the part's orientation and origin stored relative to the flap frame
// (hinge axis, radial direction, their cross product), so that a captured flap that does not move
// is placed exactly where it was. The numerics here read the car body's motion from a plain
// record (CarMotion); the car instance fills it and applies the attachment.
//
// Angles in radians, positions and velocities in the world unless named.
#pragma once

#include "runtime/containers/counted_list.h"
#include "runtime/math/matrix.h"
#include "runtime/math/vector.h"

#include <cstdint>

struct FlapDef;

// FlapState::flags.
inline constexpr std::uint32_t kFlapLocked = 0x1;
inline constexpr std::uint32_t kFlapOpening = 0x2;

// The car body's pose and motion.
struct CarMotion {
    Vector3 position{};  // the centre the angular velocity turns about
    Matrix34 rotation{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}};
    Vector3 velocity{};
    Vector3 angularVelocity{};
    // The velocity of the body at a world point.
    Vector3 pointVelocity(const Vector3& p) const;
    // A car-frame point in the world.
    Vector3 toWorld(const Vector3& local) const;
};

struct FlapState {
    const FlapDef* definition = nullptr;
    Vector3 hinge{};       // car-body frame
    Vector3 mass{};        // world
    Vector3 velocity{};    // world
    float radius = 1.0f;   // L
    float angle = 0.0f;
    CountedLink carBody;   // the bodies it moves and reads
    CountedLink partBody;
    Matrix34 relative{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}};  // the part's rotation in the flap frame
    Vector3 offset{};      // the part's origin from the mass point, flap frame
    float friction = 0.0f;
    float driveStrength = 0.0f;
    float target = 0.5f;
    std::uint32_t flags = 0;
};

// The flap frame's rotation: columns u x A, A, u (u normalised).
Matrix34 flapFrame(const Vector3& axis, const Vector3& radial);

// Takes the state from the part body's current pose (position, rotation, velocity). False when the
// mass point lies on the hinge axis (no radius): the state is left as it was.
bool captureFlap(FlapState& flap, const CarMotion& car, const Vector3& partPosition, const Matrix34& partRotation,
                 const Vector3& partVelocity);

// One step of a free flap; the part body's new world pose goes to partPosition and partRotation.
// Returns |the angle's change|; a locked flap returns 0 and leaves the outputs alone.
float stepFlap(FlapState& flap, const CarMotion& car, const Vector3& gravity, float dt, Vector3& partPosition,
               Matrix34& partRotation);

class RigidBody;

// The same on the state's bodies (carBody and partBody): the car body's motion, the part body's
// pose and velocity; the part body's attachment is rewritten from the step. Nothing without both
// bodies.
bool captureFlapBodies(FlapState& flap);
// Frees a locked flap: captured from its bodies, and its part body reports contacts without
// answering them. False when it was not locked or could not be captured.
bool unlockFlap(FlapState& flap);
// Holds a free flap where it is: its part body answers contacts again.
void lockFlap(FlapState& flap);
// Steps every free flap and places its part body; the sum of the angle changes (0 when all are
// locked).
float stepFlaps(FlapState* flaps, int count, const Vector3& gravity, float dt);

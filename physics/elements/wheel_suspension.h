// WheelSuspension: the world element of one car wheel. It owns a light strut body (a rod along y
// of mass 0.01 kg, attached to the car) whose touches with the ground the car hands back through
// onContact; each step the nearest touch becomes the ground contact, and update turns it into the
// spring, damper and bump-stop force along the strut, applied to the car and to the ground. The
// tyre forces are the car's: the suspension keeps what the car writes (force, tyreForce,
// extraLoad) and applies none of it but the extra load.
//
// Units: m, m/s, N, N/m, N s/m. The strut frame's y axis points up the strut; the mount is the
// strut's top, (0, strutLength/2, 0) in its frame, and the contact point lies length below it.
#pragma once

#include "physics/world/world_element.h"
#include "resources/resource_ref.h"
#include "runtime/containers/counted_list.h"
#include "runtime/math/matrix.h"
#include "runtime/math/vector.h"

class Joint;

class WheelSuspension : public WorldElement {
public:
    WheelSuspension() = default;

    // The strut body attached to carBody with its top at mount (car frame), and the element added
    // to the world; 1. direction and spare are not used.
    int create(const ResourceRef& owner, RigidBody* carBody, const Vector3& mount, const Vector3* direction,
               float strutLength, float spare);
    // Non-positive rebound damping gives 0.7 x bump damping; non-positive max and min lengths give
    // the rest length and 0; a positive setting7 is also the acceptance, else the rest length is.
    void setSuspension(float stiffness, float bumpDamping, float restLength, float maxLength, float minLength,
                       float reboundDamping, float setting7);
    // Either may be null: the strut's offset in the car (its top at point) and its rotation.
    void setMount(const Vector3* point, const Matrix34* rotation);
    void setForce(const Vector3* v);
    void addForce(const Vector3* v);
    const Vector3& getContactPoint() const { return contactPoint; }
    // The ground body's velocity at the ground point (zero without ground); ignored for null.
    void getGroundVelocity(Vector3* out) const;
    // A touch of the strut (the temporary joint of a collision event): the nearest acceptable one of
    // the step becomes the ground contact. 1 when the joint is the strut's, else 0.
    int onContact(const Joint* joint);

    // Deletes the strut body, then removes the element from the world; 1.
    int detach() override;
    // Once per step: the suspension force from this step's contact; never negative.
    int update() override;
    int usesBody(const RigidBody* body) override;

    RigidBody* strutBody() const { return strut.owner<RigidBody>(); }
    RigidBody* groundBody() const { return ground.owner<RigidBody>(); }

    float strutLength = 0.0f;
    float restLength = 0.9f;
    float maxLength = 0.9f;
    float minLength = 0.0f;
    float setting7 = 0.0f;
    float stiffness = 800.0f;       // N/m
    float bumpDamping = 200.0f;     // N s/m, while compressing
    float reboundDamping = 140.0f;  // N s/m, while extending
    float acceptance = 0.9f;        // m
    Vector3 mount{};                // strut frame
    Vector3 force{};                // the owner's
    Vector3 tyreForce{};            // strut frame, the owner's; cleared by every update
    float extraLoad = 0.0f;         // N, added to the spring force by the next update
    CountedLink strut;
    float tiltGain = 0.0f;
    float tiltRange = 0.0f;
    float tiltOffset = 0.0f;
    std::int32_t materialNumber = 0;
    CountedLink material;  // the surface record of the ground contact
    float nearest = 0.0f;  // m^2
    Vector3 groundPoint{};   // ground body frame
    Vector3 groundNormal{};  // world
    CountedLink ground;
    Vector3 contactPoint{};  // strut frame
    Vector3 normalForce{};   // N, output
    float length = 0.0f;     // m, output
    float suspensionForce = 0.0f;  // N, output
    float velocity = 0.0f;   // m/s, extension speed, output
    float damperWork = 0.0f;  // output
};

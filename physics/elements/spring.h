// Spring: a damped spring between a point of each of two bodies, stepped by the world before the
// bodies are integrated. The car's "stop" command pins a car with one (stiffness 3000 N/m, damping
// 500 N s/m, rest length 0, a point-to-point pull).
#pragma once

#include "physics/world/world_element.h"
#include "runtime/containers/counted_list.h"
#include "runtime/math/vector.h"

class Spring : public WorldElement {
public:
    Spring() { type = kElementSpring; }

    // Sets the spring between body point pointA of a and pointB of b (each in its body's frame) and
    // adds it to the world; 1. restLength 0 pulls the points together with stiffness N/m.
    int connect(RigidBody* a, const Vector3& pointA, RigidBody* b, const Vector3& pointB, float stiffness,
                float damping, float restLength);

    // Takes the spring out of the world and deletes it; 1.
    int detach() override;
    // -1 when a body is gone (the step deletes the spring), 0 when neither side can move while
    // awake, else 1: both sides get the force at their points, and a sleeping one is woken.
    int update() override;

    CountedLink bodyA;
    CountedLink bodyB;
    Vector3 pointA{};
    Vector3 pointB{};
    float restLength = 0.0f;  // m; 0 pulls point to point
    float stiffness = 0.0f;   // N/m
    float damping = 0.0f;     // N s/m
};

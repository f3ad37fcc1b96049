// Tests on canonical scenes: a fresh world with the scene's resource side, and a recorder of a
// swing about its rest (the times it passes the rest and the largest excursion between passes).
#pragma once

#include "physics/physics_fixture.h"
#include "tools/physics_scenes.h"

#include <cmath>
#include <vector>

class SceneTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        s.start();
    }
    void TearDown() override {
        s.stop();
        PhysicsTest::TearDown();
    }
    scene::Scene s;
};

struct Swing {
    explicit Swing(float start) : previous(start) {}
    // The excursion from the rest after a step of h.
    void add(float x, float h) {
        t += h;
        peak = std::fmax(peak, std::fabs(x));
        if ((previous > 0.0f) != (x > 0.0f)) {
            crossings.push_back(t - h * x / (x - previous));
            peaks.push_back(peak);
            peak = 0.0f;
        }
        previous = x;
    }
    float previous, t = 0.0f, peak = 0.0f;
    std::vector<float> crossings, peaks;  // peaks[i]: the largest excursion before crossing i
};

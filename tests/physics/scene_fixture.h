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

// Boxes dropped in side x side columns 0.6 m apart, a layer every layerGap above the one below it
// from 0.5 m up, each layer a little off the one below and every fifth box a little longer, so that
// they do not land square on each other.
inline std::vector<RigidBody*> dropColumns(scene::Scene& s, int count, int side, float layerGap) {
    std::vector<RigidBody*> boxes;
    const float middle = 0.5f * static_cast<float>(side - 1);
    for (int i = 0; i < count; ++i) {
        const int layer = i / (side * side);
        const float x = (static_cast<float>(i % side) - middle) * 0.6f + 0.05f * static_cast<float>(layer % 3);
        const float z = (static_cast<float>((i / side) % side) - middle) * 0.6f - 0.05f * static_cast<float>(layer % 2);
        Matrix34 r;
        r.identity();
        r.fromAxisAngle(0, 1, 0, 0.3f * static_cast<float>(i % 7));
        boxes.push_back(s.box("crate", {i % 5 == 0 ? 0.4f : 0.25f, 0.25f, 0.25f}, 10.0f,
                              {x, 0.5f + layerGap * static_cast<float>(layer), z}, &r));
    }
    return boxes;
}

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

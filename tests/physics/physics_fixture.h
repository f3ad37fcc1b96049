// The physics tests' fixture: a fresh world per test (and the file layer, for mesh files), static
// bodies that the test makes deleted at its end, and helpers that build shapes and poses.
#pragma once

#include "physics/geometry/vec.h"
#include "physics/physics_world.h"
#include "runtime/core/sync.h"
#include "runtime/files/loader.h"
#include "runtime/files/osfile.h"
#include "runtime/files/vfs.h"
#include "support/error_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

class PhysicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        initSemaphoreTable();
        initTempFolder();
        AsyncLoader::start();
        Vfs::init();
        world.init();
    }
    void TearDown() override {
        for (RigidBody* b : statics) world.deleteBody(b);
        world.shutdown();
        Vfs::shutdown();
        AsyncLoader::stop();
        closeTempFolder();
        closeAllSemaphores();
    }

    // A free body; static ones are deleted at the end of the test (the world does not own them).
    RigidBody* body(PhysicsShape* shape, Vector3 position = {}, const Matrix34* rotation = nullptr) {
        RigidBody* b = world.createBody(shape, position, rotation);
        if (!b->parent) statics.push_back(b);
        return b;
    }

    PhysicsWorld& world = physicsWorld();
    ErrorCapture capture;
    std::vector<RigidBody*> statics;
};

inline Matrix34 rotationOf(float ax, float ay, float az, float angle) {
    Matrix34 m;
    m.identity();
    m.fromAxisAngle(ax, ay, az, angle);
    return m;
}

inline BodyState poseAt(Vector3 position, const Matrix34* rotation = nullptr) {
    BodyState s;
    s.reset();
    s.position = position;
    if (rotation) {
        s.rotation = *rotation;
        s.orientation.fromMatrix(*rotation);
    }
    return s;
}

#define EXPECT_VEC_NEAR(v, ex, ey, ez, tol)  \
    do {                                     \
        EXPECT_NEAR((v).x, (ex), (tol));     \
        EXPECT_NEAR((v).y, (ey), (tol));     \
        EXPECT_NEAR((v).z, (ez), (tol));     \
    } while (0)

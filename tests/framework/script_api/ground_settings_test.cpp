// The ground takes the world's gravity and its own friction from the game's settings when it is
// made: a negative gravity leaves the world's as it was, and a friction of 0 or less counts as 1.
#include "tests/framework/script_api/ground_world.h"
#include "world/ground/ground_type.h"

#include <string>

namespace {

class GroundSettings : public GroundWorld {};

TEST_F(GroundSettings, GravityAndFrictionComeFromTheSettings) {
    struct Case {
        const char* gravity;
        const char* friction;
        float wantGravity;  // y of the world's gravity afterwards
        float wantFriction;
    } cases[] = {
        {"-1.0", "1.25", -3.0f, 1.25f},  // -3: what the world had
        {"0.0", "0.0", 0.0f, 1.0f},
        {"9.81", "-2.0", -9.81f, 1.0f},
    };
    GameInstanceNode* owner = createGameInstanceNode(gameWorld().rootObject(), ResourceRef(), "", "owner");
    ASSERT_NE(owner, nullptr);
    ResourceRef ownerRef;
    ownerRef.set(owner);
    GroundType type;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.gravity);
        ASSERT_EQ(probe(std::string("Config.current.gravity = ") + k.gravity + "; Config.current.ground_friction = " +
                        k.friction + ";"),
                  "");
        physicsWorld().gravity = Vector3{0.0f, -3.0f, 0.0f};
        auto* g = static_cast<GroundInstance*>(type.createInstance(ownerRef, "0x0,0,0,0,0,0,0"));
        ASSERT_NE(g, nullptr);
        EXPECT_FLOAT_EQ(physicsWorld().gravity.x, 0.0f);
        EXPECT_FLOAT_EQ(physicsWorld().gravity.y, k.wantGravity);
        EXPECT_FLOAT_EQ(physicsWorld().gravity.z, 0.0f);
        EXPECT_FLOAT_EQ(g->groundFriction, k.wantFriction);
        EXPECT_FLOAT_EQ(g->shape()->getGeometry()->friction, k.wantFriction) << "the ground's faces grip as much";
        type.destroyInstance(g, 0);
    }
    physicsWorld().gravity = Vector3{0.0f, -9.81f, 0.0f};
}

}  // namespace

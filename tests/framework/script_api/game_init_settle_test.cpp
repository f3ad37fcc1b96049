// The compact as GameInit puts it down in the city settles on its springs: its dampers calm a
// roll within a second instead of rocking it from side to side.
#include "physics/body/rigid_body.h"
#include "physics/geometry/vec.h"
#include "tests/framework/script_api/game_init_world.h"

#include <algorithm>
#include <cmath>

namespace {

class GameInitSettle : public GameInitWorld {
protected:
    void editData() override { ASSERT_TRUE(withoutRivals()); }

    // The angular velocity about the car's own forward axis (rad/s).
    static float rollRate(const CarInstance* car) {
        const BodyState& s = car->topBody()->currentState();
        return vec::dot(s.angularVelocity, vec::column(s.rotation, 2));
    }
};

TEST_F(GameInitSettle, AKickInRollDiesOutWithinASecond) {
    gameWorld().beginRun();
    runFor(1.0f);
    CarInstance* car = findCar();
    ASSERT_NE(car, nullptr) << "GameInit made no car";
    RigidBody* body = car->topBody();

    // 1 rad/s of roll, as a kerb or a side blow gives it. Dampers too stiff for the step throw
    // the roll back the other way at once (faster than half the kick) before it creeps back.
    body->markStaleAndWake();
    BodyState& s = body->currentState();
    s.setAngularVelocity(vec::scale(vec::column(s.rotation, 2), 1.0f));
    float back = 0.0f, late = 0.0f;
    const float start = physicsWorld().time;
    while (physicsWorld().time < start + 1.5f && !gameWorld().quit) {
        frames(1);
        const float r = rollRate(car);
        back = std::max(back, -r);
        if (physicsWorld().time > start + 1.0f) late = std::max(late, std::fabs(r));
    }
    EXPECT_LT(back, 0.5f) << "thrown back by its dampers";
    EXPECT_LT(late, 0.05f) << "still rolling after a second";
    EXPECT_EQ(readWholeFile("error.log"), "");
}

}  // namespace

// GameInit's car among the city's pedestrians, on the real physics: GameInit makes its car one of
// the objects the walkers avoid. Rolled across the street and up onto a pavement straight at a
// walker, the real car finds nobody in its way: the walkers step aside along the pavement as it
// comes. (The city's pavements are walled strips 3 m wide along x beside the streets.)
#include "framework/handles/handle_ops.h"
#include "physics/body/rigid_body.h"
#include "physics/cast/ray_cast.h"
#include "runtime/containers/event_args.h"
#include "runtime/core/handles.h"
#include "tests/framework/script_api/game_init_world.h"
#include "tools/city_layout.h"
#include "world/pedestrians/pedestrian_manager.h"
#include "world/pedestrians/walkway.h"

#include <cmath>

namespace {

class GameInitWalkers : public GameInitWorld {
protected:
    // The car placed on the ground at p, facing along +z or -z, rolling that way at speed.
    static void roll(CarInstance* car, const Vector3& p, float direction, float speed) {
        const float yaw = direction > 0.0f ? 3.1415927f : 0.0f;  // forward is -z turned by the yaw
        EventArgs args;
        ASSERT_TRUE(args.pack("ffffffffffff", p.x, p.y, p.z, yaw, 0.0f, 0.0f, 0.0f, 0.0f, direction * speed, 0.0f, 0.0f,
                              0.0f));
        ResourceRef ref;
        ref.set(car->ref.node());
        GameRef::reCreate(ref, &args);
        car->topBody()->wake();
    }
    // The surface material of the city's ground at (x, z).
    int surfaceAt(float x, float z) const {
        float fraction = 1.0f;
        if (!physicsWorld().rayCast(Segment{Vector3{x, -1.0f, z}, Vector3{x, 10.0f, z}}, city(), &fraction)) return -1;
        return rayCastRecord().material;
    }
};

// Where a point lies in the car's footprint frame: along its heading and across it (metres).
struct InCar {
    float along, across;
};
InCar inCar(const CarInstance* car, const Vector3& p) {
    const BodyState& s = car->topBody()->currentState();
    const float fx = -s.rotation.at(0, 2), fz = -s.rotation.at(2, 2);
    const float n = std::hypot(fx, fz);
    const float dx = p.x - s.position.x, dz = p.z - s.position.z;
    return InCar{(dx * fx + dz * fz) / n, (dz * fx - dx * fz) / n};
}

TEST_F(GameInitWalkers, WalkersStepAsideFromTheCarComingAtThemOverTheStreet) {
    gameWorld().beginRun();
    frames(60);
    PedestrianManager* pm = pedestrians();
    ASSERT_NE(pm, nullptr);
    CarInstance* car = findCar();
    ASSERT_NE(car, nullptr);

    // The fullest pavement and its walker nearest the middle of its length; the car in the far
    // lane of the street beside it, 10.5 m from the pavement's edge, rolling at 7 m/s at the place
    // the walker would reach by the time the car is there.
    const Walkway* walkway = nullptr;
    int most = 0;
    for (const Walkway* w = pm->walkways(); w; w = w->next) {
        int n = 0;
        for (const Walker* k = w->walkers; k; k = k->next) ++n;
        if (w->active && n > most) {
            most = n;
            walkway = w;
        }
    }
    ASSERT_NE(walkway, nullptr);
    const float middle = walkway->originX + std::fabs(walkway->area) / 6.0f;
    const Walker* target = walkway->walkers;
    for (const Walker* k = walkway->walkers; k; k = k->next)
        if (std::fabs(walkway->pointToWorld(k->x, k->z).x - middle) <
            std::fabs(walkway->pointToWorld(target->x, target->z).x - middle))
            target = k;
    const Vector3 aim = walkway->pointToWorld(target->x, target->z);
    const float below = walkway->originZ - 10.5f, above = walkway->originZ + 3.0f + 10.5f;
    const bool fromBelow = surfaceAt(aim.x, below) == static_cast<int>(kSurfaceAsphalt);
    ASSERT_TRUE(fromBelow || surfaceAt(aim.x, above) == static_cast<int>(kSurfaceAsphalt)) << "no street beside it";
    // Where the walker would be when the car gets there, had it not seen the car (the car slows
    // from 7 m/s to some 6 on its way).
    const float start = fromBelow ? below : above;
    const float arrival = std::fabs(aim.z - start) / 6.5f;
    const float meet = aim.x + target->velX * arrival;
    roll(car, Vector3{meet, aim.y, start}, fromBelow ? 1.0f : -1.0f, 7.0f);

    // The compact is some 4 m long and 1.7 m wide; no walker's simulated place comes inside it
    // while it crosses the pavement, and the walker it came at keeps its distance.
    int inside = 0;
    float nearest = 1e9f;
    const float beyond = fromBelow ? walkway->originZ + 5.0f : walkway->originZ - 2.0f;
    const auto past = [&] {
        const float z = car->topBody()->currentState().position.z;
        return fromBelow ? z > beyond : z < beyond;
    };
    for (int i = 0; i < 300 && !past() && !gameWorld().quit; ++i) {
        frames(1);
        for (const Walkway* w = pm->walkways(); w; w = w->next)
            for (const Walker* k = w->walkers; k; k = k->next) {
                const InCar at = inCar(car, w->pointToWorld(k->x, k->z));
                if (std::fabs(at.along) < 2.2f && std::fabs(at.across) < 0.9f) ++inside;
                if (k == target) nearest = std::fmin(nearest, std::hypot(at.along, at.across));
            }
    }
    EXPECT_TRUE(past()) << "the car crossed the pavement";
    EXPECT_EQ(inside, 0) << "walker-frames inside the car";
    // Unwarned it walks into the car (within 0.4 m of its centre).
    EXPECT_GT(nearest, 2.5f) << "the walker it came at kept clear of it";
    EXPECT_EQ(readWholeFile("error.log"), "");
}

}  // namespace

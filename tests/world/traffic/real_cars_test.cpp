// Traffic of real cars in the default city: the default data's compact as the traffic's car type,
// on the real physics, with the city's road pieces switched on by a viewer that sees the pieces
// within 150 m. Cars materialise on the lanes round the viewer, stand on the ground and drive
// their lanes, hang in the ground's world with the other objects (a crate dropped on one lands on
// its roof), and are parked again when the viewer leaves. A car driven into one of the city's
// buildings stops at its wall. A car outside traffic standing in a lane is one of its obstacles.
#include "physics/body/rigid_body.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/geometry/vec.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "physics/service/physics_service.h"
#include "tests/framework/script_api/real_physics_world.h"
#include "tools/physics_scenes.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/types/part_type.h"
#include "world/ground/ground_type.h"
#include "world/roads/road_elements.h"
#include "world/roads/road_type.h"
#include "world/traffic/traffic_agent.h"
#include "world/traffic/traffic_manager.h"
#include "world/world.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

class RealTrafficCars : public RealPhysicsWorld {
protected:
    void SetUp() override {
        RealPhysicsWorld::SetUp();
        std::srand(11);
        ASSERT_GE(resourceEngine().registerPack("world.rpk"), 0);
        ASSERT_GE(resourceEngine().registerPack("cars.rpk"), 0);
        ASSERT_TRUE(city.bindTyped(resourceEngine().idOf("world.rpk", 20), U_IGAME));
        ASSERT_NE(city.fetch(kUseLoadNow | 1u, 1.0f, 0.0f, 0.0f), nullptr);
        auto* g = static_cast<GroundInstance*>(static_cast<GameInstanceNode*>(city.node())->payload.nativeInstance);
        ASSERT_NE(g, nullptr);
        tm = g->trafficManager.get();
        ASSERT_NE(tm, nullptr);
        for (ResourceNode* n = city.node()->firstChild(); n; n = n->nextSibling()) {
            if (n->type != U_IGAME || !n->fetch(kUseLoadNow | kUseNoUpdate, 1.0f, 0.0f, 0.0f)) continue;
            auto* payload = &static_cast<GameInstanceNode*>(n)->payload;
            if (payload->gameType.id() == static_cast<std::uint32_t>(roadTypeId()) && payload->nativeInstance)
                pieces.push_back(static_cast<GameInstanceNode*>(n));
        }
        ASSERT_TRUE(carType.bindTyped(resourceEngine().idOf("cars.rpk", 401), U_TGAME));
    }
    void TearDown() override {
        tm = nullptr;
        pieces.clear();
        city.release();
        carType.release();
        RealPhysicsWorld::TearDown();
    }

    // Agents of the compact on random roads.
    std::vector<TrafficAgent*> addAgents(int count) {
        std::vector<TrafficAgent*> made;
        for (int tries = 0; static_cast<int>(made.size()) < count && tries < 1000; ++tries) {
            RoadSegment* road = &tm->network.roads[static_cast<std::size_t>(std::rand()) % tm->network.roads.count];
            if (TrafficAgent* a = TrafficAgent::create(road, 1.0f, 2.6f, 3.0f, 1.0f)) {
                a->desiredSpeed = 10.0f;
                a->acceleration = 2.0f;
                a->carType = carType;
                a->refreshCar();
                made.push_back(a);
            }
        }
        return made;
    }
    // A frame of the world with the pieces near the viewer seen, as the scene asks for updates of
    // what it sees.
    void frame() {
        gameWorld().listenerPosition = viewer;
        for (GameInstanceNode* p : pieces) {
            const BoundVolume& b = p->bound;
            const Vector3 centre{b.v[0], 0.0f, b.v[2]};
            if (centre.distanceSquared(viewer) > 150.0f * 150.0f) continue;
            p->setKeepDetail(1.0f);
            resourceEngine().requestUpdate(p, 1.0f, 0.0f, 20.0f);
        }
        gameWorld().frame();
    }
    void runFor(float seconds) {
        const float end = physicsWorld().time + seconds;
        for (int i = 0; i < 5000 && physicsWorld().time < end; ++i) frame();
    }
    static CarInstance* carOfAgent(const TrafficAgent* a) { return a->car.node() ? carOf(a->car) : nullptr; }
    // A pooled agent of the compact put on the lane with its front `remaining` from the lane's end.
    TrafficAgent* agentOn(TrafficLane* lane, float remaining, float speed) {
        TrafficAgent* a = nullptr;
        for (int tries = 0; tries < 100 && (!a || a->currentTrack.element != lane); ++tries) {
            if (a) a->release();
            a = TrafficAgent::create(lane->road, 1.0f, 2.6f, 3.0f, 1.0f);
        }
        if (!a || a->currentTrack.element != lane) return nullptr;
        a->owner->removeAgent(a);
        a->remaining = remaining;
        a->desiredSpeed = a->speed = speed;
        a->acceleration = 2.0f;
        a->carType = carType;
        lane->insertAgent(a);
        a->refreshCar();
        return a;
    }
    // The lowest and highest point where the car's struts meet the ground, and whether every wheel
    // carries load (its strut shorter than full length).
    static bool wheelContacts(const CarInstance* car, float* lo, float* hi) {
        *lo = 1e9f;
        *hi = -1e9f;
        bool loaded = car->wheelCount() > 0;
        for (int i = 0; i < car->wheelCount(); ++i) {
            const WheelSuspension* e = car->wheel(i).element();
            const RigidBody* strut = e ? e->strutBody() : nullptr;
            if (!strut) return false;
            const BodyState& st = strut->currentState();
            const float y = vec::add(vec::rotate(st.rotation, e->contactPoint), st.position).y;
            *lo = std::fmin(*lo, y);
            *hi = std::fmax(*hi, y);
            loaded = loaded && e->groundBody() && e->length < e->maxLength - 0.01f;
        }
        return loaded;
    }
    static Vector3 where(const CarInstance* c) { return c->topBody()->currentState().position; }

    ResourceRef city, carType;
    TrafficManager* tm = nullptr;
    std::vector<GameInstanceNode*> pieces;
    Vector3 viewer{0.0f, 0.0f, 0.0f};
};

TEST_F(RealTrafficCars, CarsMaterialiseStandDriveAndParkWhenTheViewerLeaves) {
    EXPECT_EQ(pieces.size(), tm->network.roads.count + tm->network.crossings.count + tm->network.lightCrossings.count)
        << "a piece for every road and crossing";
    const std::vector<TrafficAgent*> agents = addAgents(60);
    ASSERT_EQ(agents.size(), 60u);
    runFor(8.0f);

    std::vector<TrafficAgent*> driven;
    for (TrafficAgent* a : agents) {
        if (!a->materialised || !a->car.node()) continue;
        CarInstance* car = carOfAgent(a);
        ASSERT_NE(car, nullptr) << "a real car";
        EXPECT_EQ(car->trafficAgent, a);
        bool inCity = false;
        for (ResourceNode* up = a->car.node()->parent(); up && !inCity; up = up->parent()) inCity = up == city.node();
        EXPECT_TRUE(inCity) << "below the ground";
        EXPECT_EQ(a->car.node()->asInstance()->owner.id(), city.id()) << "in the ground's world";
        driven.push_back(a);
    }
    ASSERT_GE(driven.size(), 5u) << "cars round the viewer";

    // Each stands on the ground where its agent is, and drives on along its lane.
    struct Seen {
        TrafficAgent* agent;
        Vector3 at;
    };
    std::vector<Seen> before;
    for (TrafficAgent* a : driven) {
        const CarInstance* car = carOfAgent(a);
        const Vector3 p = where(car);
        const Vector3 front = a->front;
        EXPECT_LT(std::hypot(p.x - front.x, p.z - front.z), 3.0f) << "the car is at its agent";
        // The wheels rest on the faces: the chassis rides at its height on its springs.
        float lowest = 1e9f;
        for (int i = 0; i < car->wheelCount(); ++i) {
            const RigidBody* w = PhysicsRef::bodyOf(car->wheel(i).wheelBody);
            if (w) lowest = std::fmin(lowest, w->currentState().position.y - car->wheel(i).radius);
        }
        EXPECT_NEAR(lowest, 0.0f, 0.15f) << "the tyres touch the ground";
        before.push_back({a, p});
    }
    runFor(2.0f);
    int moved = 0;
    for (const Seen& s : before) {
        const CarInstance* car = carOfAgent(s.agent);
        if (!car) continue;
        const Vector3 p = where(car);
        EXPECT_NEAR(p.y, s.at.y, 0.2f) << "it neither sank nor fell";
        const float dx = p.x - s.at.x, dz = p.z - s.at.z, d = std::hypot(dx, dz);
        if (d < 3.0f) continue;
        ++moved;
        // Forward is the car's -z: the way it went, and its roof up.
        Vector3 back, up;
        car->chassisBody()->currentState().rotation.getColumn(2, back);
        car->chassisBody()->currentState().rotation.getColumn(1, up);
        EXPECT_LT((back.x * dx + back.z * dz) / d, -0.5f) << "it drives forward";
        EXPECT_GT(up.y, 0.95f) << "on its wheels";
    }
    EXPECT_GE(moved, 3) << "cars drove on";

    // The viewer leaves: the lanes go quiet and every car is parked far below, in the container.
    viewer = Vector3{0.0f, 0.0f, 5000.0f};
    runFor(3.0f);
    for (TrafficAgent* a : agents) {
        EXPECT_FALSE(a->materialised);
        EXPECT_EQ(a->car.node(), nullptr);
    }
    EXPECT_GE(tm->parkedCount(), driven.size());
    for (ResourceNode* c = tm->carContainer.node()->firstChild(); c; c = c->nextSibling()) {
        ResourceRef ref;
        ref.set(c);
        if (const CarInstance* car = carOf(ref)) {
            EXPECT_LT(where(car).y, -9000.0f);
        }
    }
    EXPECT_EQ(tm->carContainer.node()->parent(), city.node()) << "the parked cars stay in the ground's world";
    EXPECT_EQ(readWholeFile("error.log"), "");
}

// A traffic car is a body of the ground's world: a crate dropped on a car that stands still lands
// on its roof instead of falling through it to the ground.
TEST_F(RealTrafficCars, ACrateDroppedOnATrafficCarRestsOnIt) {
    const std::vector<TrafficAgent*> agents = addAgents(60);
    runFor(6.0f);
    TrafficAgent* still = nullptr;
    for (TrafficAgent* a : agents)
        if (a->materialised && carOfAgent(a)) {
            still = a;
            break;
        }
    ASSERT_NE(still, nullptr);
    still->desiredSpeed = 0.0f;
    runFor(4.0f);
    ASSERT_NE(carOfAgent(still), nullptr);
    ASSERT_LT(still->speed, 0.05f);
    const Vector3 top = where(carOfAgent(still));
    GameInstanceNode* crate = createGameInstanceNode(city, ResourceRef(), "", "crate");
    ASSERT_NE(crate, nullptr);
    RigidBody* body = scene::Scene::body(crate, physicsWorld().createShape(20.0f, kGeometryBox, 0.3f, 0.3f, 0.3f, nullptr),
                                         Vector3{top.x, top.y + 3.0f, top.z});
    body->wake();
    // Falling free it would lie on the ground after 0.83 s.
    runFor(1.0f);
    EXPECT_GT(body->currentState().position.y, top.y + 0.3f) << "held up by the car, not fallen through it";
    EXPECT_LT(std::hypot(body->currentState().position.x - top.x, body->currentState().position.z - top.z), 2.5f);
}

// A car its agent lets go of (something touched it) is woken where the agent left it and stands
// there on its wheels: cars taken from the parked ones below the map as well as cars driven far
// from where they were made.
TEST_F(RealTrafficCars, ACarLetGoByItsAgentStandsOnTheGroundWhereItWas) {
    const std::vector<TrafficAgent*> agents = addAgents(60);
    runFor(8.0f);
    // Away and back: the cars are parked at y -10000 and taken again for the agents round the viewer.
    viewer = Vector3{0.0f, 0.0f, 5000.0f};
    runFor(3.0f);
    viewer = Vector3{0.0f, 0.0f, 0.0f};
    runFor(6.0f);
    std::vector<CarInstance*> let;
    for (TrafficAgent* a : agents)
        if (CarInstance* car = a->materialised ? carOfAgent(a) : nullptr) let.push_back(car);
    ASSERT_GE(let.size(), 5u);
    for (CarInstance* car : let) {
        gameWorld().sendEvent(car->ref, ResourceRef(), kEventContact, EventParam(), nullptr);
        ASSERT_EQ(car->trafficAgent, nullptr) << "it left its agent";
        ASSERT_FALSE(car->topBody()->isAsleep());
    }
    runFor(2.0f);
    for (CarInstance* car : let) {
        const Vector3 p = where(car);
        SCOPED_TRACE(testing::Message() << "car at " << p.x << ", " << p.z);
        float lowest = 1e9f;
        for (int i = 0; i < car->wheelCount(); ++i)
            if (const RigidBody* w = PhysicsRef::bodyOf(car->wheel(i).wheelBody))
                lowest = std::fmin(lowest, w->currentState().position.y - car->wheel(i).radius);
        EXPECT_NEAR(lowest, 0.0f, 0.15f) << "its tyres on the ground";
        EXPECT_GT(p.y, 0.2f) << "not through it";
    }
}

// Two agents of a lane into a crossing, braking for its end or standing there, have their cars
// made as they come into view and let go of them (touched) soon after. Each car settles on its
// wheels where it was: every strut on the ground within 2 cm, upright within two degrees, clear
// of the other car.
TEST_F(RealTrafficCars, CarsLetGoSoonAfterTheyWereMadeSettleOnTheirWheels) {
    TrafficLane* lane = nullptr;
    for (TrafficLane& l : tm->network.lanes) {
        const Vector3 end = l.path.pointAt(0.0f, 0.0f);
        if (l.path.length > 60.0f && l.endCrossing() && std::hypot(end.x, end.z) < 40.0f) lane = &l;
    }
    ASSERT_NE(lane, nullptr);
    struct Case {
        const char* what;
        float lead, follow;  // m from the lane's end
        float speed;         // m/s
        float wait;          // s from the cars being made to the let-go
    };
    const Case cases[] = {
        {"braking", 14.0f, 24.0f, 6.0f, 0.0f},
        {"standing at the crossing", 1.0f, 6.0f, 0.0f, 0.5f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TrafficAgent* lead = agentOn(lane, k.lead, k.speed);
        TrafficAgent* follow = agentOn(lane, k.follow, k.speed);
        ASSERT_TRUE(lead && follow);
        lead->desiredSpeed = follow->desiredSpeed = 0.0f;
        for (int i = 0; i < 10 && !(carOfAgent(lead) && carOfAgent(follow)); ++i) frame();
        ASSERT_TRUE(carOfAgent(lead) && carOfAgent(follow)) << "the cars are made one a frame";
        runFor(k.wait);
        CarInstance* cars[2] = {carOfAgent(lead), carOfAgent(follow)};
        for (CarInstance* car : cars) {
            ASSERT_NE(car, nullptr);
            gameWorld().sendEvent(car->ref, ResourceRef(), kEventContact, EventParam(), nullptr);
            ASSERT_EQ(car->trafficAgent, nullptr);
        }
        runFor(4.0f);
        for (CarInstance* car : cars) {
            const Vector3 p = where(car);
            SCOPED_TRACE(testing::Message() << "car at " << p.x << ", " << p.y << ", " << p.z);
            float lo = 0.0f, hi = 0.0f;
            EXPECT_TRUE(wheelContacts(car, &lo, &hi)) << "every wheel carries the car";
            EXPECT_GT(lo, -0.02f) << "its wheels on the ground";
            EXPECT_LT(hi, 0.02f) << "its wheels on the ground";
            Vector3 up;
            car->chassisBody()->currentState().rotation.getColumn(1, up);
            EXPECT_GT(up.y, std::cos(2.0f * 3.14159265f / 180.0f)) << "upright";
        }
        const Vector3 a = where(cars[0]), b = where(cars[1]);
        EXPECT_GT(std::hypot(a.x - b.x, a.z - b.z), 4.2f) << "clear of each other (a car is 4 m long)";
        // Out of the way of the next case.
        for (CarInstance* car : cars) gameWorld().queueDestroy(car->ref);
        runFor(0.2f);
    }
}

// The building of the block between the crossings (0, -240) and (120, -120) stands 20 m wide
// round (60, -180); a car 15 m in front of its wall, full throttle at it, stops there.
TEST_F(RealTrafficCars, ACarDrivenIntoABuildingStopsAtItsWall) {
    GameInstanceNode* node = createGameInstanceNode(city, carType, "60,0.5,-205,3.1415927,0,0,0", "compact");
    ASSERT_NE(node, nullptr);
    ResourceRef ref;
    ref.set(node);
    CarInstance* car = carOf(ref);
    ASSERT_NE(car, nullptr);
    car->drive.flags = (car->drive.flags & ~kCarSemiAutomatic) | kCarAutomatic | kCarNoWear;
    runFor(1.0f);
    DriverInputs in;
    in.shift = 1.0f;
    setDriverInputs(car, in);
    runFor(0.4f);
    in.shift = 0.0f;
    in.throttle = 1.0f;
    setDriverInputs(car, in);
    float farthest = -1e9f;
    for (int i = 0; i < 60; ++i) {
        runFor(0.1f);
        farthest = std::fmax(farthest, where(car).z);
    }
    EXPECT_GT(farthest, -195.0f) << "it reached the wall";
    EXPECT_LT(farthest, -190.0f) << "and did not drive into the building";
}

// A car outside traffic standing in a lane near the viewer (asleep where it was put, as the
// player's car is at the start) is an obstacle of the lane: the agent coming up behind it stops
// short of it or passes it in the other lane, and never drives into it.
TEST_F(RealTrafficCars, AnAgentStopsBehindOrPassesACarStandingInItsLane) {
    TrafficLane* lane = nullptr;
    for (TrafficLane& l : tm->network.lanes) {
        const Vector3 at = l.path.pointAt(20.0f, 0.0f);
        if (l.path.length > 80.0f && std::hypot(at.x, at.z) < 60.0f) lane = &l;
    }
    ASSERT_NE(lane, nullptr);
    const Vector3 at = lane->path.pointAt(20.0f, 0.0f);
    const Vector3 back = lane->path.directionAt(20.0f);
    char params[96];
    std::snprintf(params, sizeof params, "%g,0.5,%g,%g,0,0,0", at.x, at.z, std::atan2(back.x, back.z));
    GameInstanceNode* node = createGameInstanceNode(city, carType, params, "compact");
    ASSERT_NE(node, nullptr);
    ResourceRef standing;
    standing.set(node);
    // As the game makes the player's car one of the ground's observers.
    char text[32];
    std::snprintf(text, sizeof text, "obs_add %d", static_cast<int>(standing.id()));
    gameWorld().sendEvent(city, ResourceRef(), kEventText, EventParam::ofText(text), nullptr);
    runFor(1.0f);
    ASSERT_NE(carOf(standing), nullptr);
    const Vector3 put = where(carOf(standing));

    TrafficAgent* a = agentOn(lane, 75.0f, 10.0f);
    ASSERT_NE(a, nullptr);
    float closest = 1e9f;
    bool left = false;
    for (int i = 0; i < 100; ++i) {
        runFor(0.1f);
        if (a->currentTrack.element == lane) closest = std::fmin(closest, a->remaining - a->frontLength - 20.0f);
        else left = true;
    }
    EXPECT_GT(closest, 2.0f) << "its front stays behind the standing car in that lane";
    EXPECT_TRUE(left || a->speed < 0.1f) << "it passed in another lane or waits";
    ASSERT_NE(carOfAgent(a), nullptr);
    EXPECT_EQ(carOfAgent(a)->trafficAgent, a) << "never let go by a touch";
    const Vector3 now = where(carOf(standing));
    EXPECT_LT(std::hypot(now.x - put.x, now.z - put.z), 0.05f) << "the standing car was not pushed";
}

}  // namespace

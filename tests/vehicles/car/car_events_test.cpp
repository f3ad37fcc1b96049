// A car's seats and views from its script (render, hide, next, prev, corpse, osd), its timers,
// and the events the engine sends it: contacts (with leaving traffic), force and obstacle reports.
#include "tests/vehicles/car/fake_traffic_side.h"
#include "tests/vehicles/car/car_scripts.h"

#include "physics/body/rigid_body.h"
#include "physics/contact/joint.h"
#include "physics/physics_world.h"
#include "framework/script_api/engine_values.h"
#include "render/scene/instances/render_instance.h"
#include "resources/runtime_nodes.h"
#include "resources/typed/render_type_nodes.h"
#include "vehicles/car/car_commands.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <cmath>

namespace {

class CarEvents : public CarScripts {
protected:
    ResourceNode* newViewport() { return createRuntimeNode(ResourceRef(), U_VIEWPORT, 0, "_viewport", nullptr, 0); }
    static std::string joined(const std::vector<std::string>& lines) {
        std::string s;
        for (const std::string& l : lines) s += (s.empty() ? "" : "\n") + l;
        return s;
    }
};

TEST_F(CarEvents, SeatsAndViewsFollowTheScriptsCommands) {
    start({send("activate \" + a + \" 0 \" + b + \""),  // 0: occupant a, figure b
           send("render \" + a + \" \" + b + \" \" + c + \""),  // 1: viewport a, occupant b, camera c
           send("hide \" + a + \" \" + b + \""),  // 2
           send("next \" + a + \""),  // 3
           send("prev \" + a + \""),  // 4
           send("corpse \" + a + \" \" + b + \""),  // 5
           send("osd \" + a + \" \" + b + \"")});  // 6
    ASSERT_FALSE(HasFatalFailure());
    GameInstanceNode* node = spawnCar();
    CarInstance* car = carIn(node);
    ASSERT_NE(car, nullptr);
    GameInstanceNode* rider = spawn(riderType_, "rider");
    GameInstanceNode* figure = spawn(riderType_, "figure");
    const auto rid = static_cast<std::int32_t>(rider->id);
    run(node, 0, rid, static_cast<std::int32_t>(figure->id));
    ASSERT_EQ(car->seats[0].occupant.node(), rider);
    EXPECT_EQ(car->seats[0].figure.node(), figure);
    EXPECT_EQ(car->seatReference.node(), rider) << "the first occupied seat drives";

    // The car made its cameras: render instances of camera types of their own.
    ASSERT_NE(car->cameras[1].node(), nullptr);
    auto* instance = dynamic_cast<RenderInstanceNode*>(car->cameras[1].node());
    ASSERT_NE(instance, nullptr);
    auto* view = dynamic_cast<RenderCameraPayload*>(instance->payload.type.node()->getPayload(1.0f));
    ASSERT_NE(view, nullptr);
    // Camera index 5 is capped at the last of the car's two cameras; seat 0 sees through camera 1.
    ResourceNode* viewport = newViewport();
    const auto vid = static_cast<std::int32_t>(viewport->id);
    view->farPlane = 1.0f;
    view->fogStart = -5.0f;
    run(node, 1, vid, rid, 5);
    CarSeat& seat = car->seats[0];
    EXPECT_EQ(seat.viewport.node(), viewport);
    ASSERT_EQ(seat.viewCamera.node(), car->cameras[1].node());
    const std::string cam = std::to_string(car->cameras[1].id()), vp = std::to_string(viewport->id);
    EXPECT_EQ(joined(views.calls), "camera " + cam + " in " + vp + "\nshow " + vp);
    EXPECT_FLOAT_EQ(view->farPlane, 7000.0f) << "camera_int_viewrange x 10";
    EXPECT_FLOAT_EQ(view->fogStart, engineValues().fogNear);
    ASSERT_EQ(world().listenerCount, 1);
    EXPECT_EQ(world().listeners[0].ref.node(), car->physics.node()) << "the car listens";

    // Rendering again takes the old view down first; camera 0 is the seat's first.
    views.calls.clear();
    run(node, 1, vid, rid, 0);
    EXPECT_EQ(seat.viewCamera.node(), car->cameras[0].node());
    EXPECT_EQ(joined(views.calls), "unshow " + vp + "\nuncamera " + cam + " in " + vp + "\ncamera " +
                                       std::to_string(car->cameras[0].id()) + " in " + vp + "\nshow " + vp);

    // Hiding by another viewport leaves it; by its own takes it down.
    views.calls.clear();
    run(node, 2, vid + 1000, 0);
    EXPECT_TRUE(views.calls.empty());
    run(node, 2, vid, 0);
    EXPECT_EQ(seat.viewCamera.node(), nullptr);
    EXPECT_EQ(seat.viewport.node(), nullptr);
    views.calls.clear();
    run(node, 2, 0, 0);
    EXPECT_TRUE(views.calls.empty()) << "nothing shown, nothing taken down";

    // next moves the occupant to the free seat after its own; prev back (wrapping round).
    run(node, 3, rid);
    EXPECT_EQ(car->seats[0].occupant.node(), nullptr);
    EXPECT_EQ(car->seats[1].occupant.node(), rider);
    EXPECT_EQ(car->seatReference.node(), rider);
    run(node, 4, rid);
    EXPECT_EQ(car->seats[0].occupant.node(), rider);
    EXPECT_EQ(car->seats[1].occupant.node(), nullptr);
    run(node, 3, 12345);
    EXPECT_EQ(car->seats[0].occupant.node(), rider) << "an occupant that has no seat moves nowhere";

    // corpse: a seat out of range does nothing; seat 1 takes the figure.
    run(node, 5, 7, rid);
    run(node, 5, 1, static_cast<std::int32_t>(figure->id));
    EXPECT_EQ(car->seats[1].figure.node(), figure);

    // osd: the seat of the occupant takes the display object; a forged occupant has no seat.
    GameInstanceNode* osd = spawn(riderType_, "osd");
    run(node, 6, static_cast<std::int32_t>(osd->id), 0x7ffffff0);
    EXPECT_EQ(car->seats[0].osdObject.node(), nullptr);
    run(node, 6, static_cast<std::int32_t>(osd->id), rid);
    EXPECT_EQ(car->seats[0].osdObject.node(), osd);
    EXPECT_TRUE(gWorldLog.empty()) << "every seat command is handled";

    // The word in capitals and the ids in hexadecimal work as their plain forms.
    run(node, 3, rid);
    char text[64];
    std::snprintf(text, sizeof text, "DEACTIVATE 0x%x", rider->id);
    tell(node, text);
    EXPECT_EQ(car->seats[1].occupant.node(), nullptr);
    std::snprintf(text, sizeof text, "ACTIVATE 0x%x", rider->id);
    tell(node, text);
    EXPECT_EQ(car->seats[0].occupant.node(), rider);
    EXPECT_TRUE(gWorldLog.empty());
}

TEST_F(CarEvents, TimersDestroyTheCarOrReachTheScript) {
    start({"addTimer(0.0, a);"});
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        int param;
        const char* log;
        bool gone;
    } cases[] = {{0, "", false}, {7, "timer 7", false}, {1, "", true}, {3, "", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.param);
        GameInstanceNode* obj = spawnCar();
        ASSERT_NE(obj, nullptr);
        const std::uint32_t id = obj->id;
        gWorldLog.clear();
        run(obj, 0, k.param);
        gameWorld().fireTimers();
        gameWorld().processPending();
        EXPECT_EQ(joined(gWorldLog), k.log);
        EXPECT_EQ(node(id) == nullptr, k.gone);
        if (ResourceNode* still = node(id)) {
            gameWorld().queueDestroy(refTo(still));
            gameWorld().processPending();
        }
    }
}

// A car that tells of its coming and going ("notify") names the traffic agent it drives for as it
// goes, 0 outside traffic; only cars of a pack tell.
TEST_F(CarEvents, AGoingCarTellsItsOwnerTheAgentItDroveFor) {
    const std::uint32_t keeperType = addType("Keeper", "class Keeper extends GameType {\n  Keeper(int id) { }\n"
                                                       "  void handleEvent(GameRef s, int k, String t) { World.log(\"keeper \" + t); }\n}\n");
    start({}, carText(kSeatsAndCameras) + "notify\n");
    ASSERT_FALSE(HasFatalFailure());
    GameInstanceNode* keeper = spawn(keeperType, "keeper");
    ASSERT_NE(keeper, nullptr);
    keeper->flags |= RIF_WORLDTREEROOT;
    keeper->computeOwner(nullptr);
    GameRef::setEventMask(refTo(keeper), kEventText);
    FakeTrafficSide traffic;
    struct Case {
        bool inTraffic;
        const char* agent;
    };
    std::uint32_t packId = 0x00007F01;
    for (const Case& k : {Case{true, "5"}, Case{false, "0"}}) {
        SCOPED_TRACE(k.agent);
        GameInstanceNode* obj = spawnCar();
        ASSERT_NE(obj, nullptr);
        ASSERT_EQ(GameRef::setParent(refTo(obj), refTo(keeper)), 1);
        obj->setId(packId);  // as a car placed in a level
        if (k.inTraffic) carIn(obj)->trafficAgent = traffic.agent(5);
        gWorldLog.clear();
        gameWorld().queueDestroy(refTo(obj));
        gameWorld().processPending();
        EXPECT_EQ(joined(gWorldLog), "keeper car_rem " + std::to_string(packId) + " " + k.agent);
        ++packId;
    }
}

TEST_F(CarEvents, AContactHurtsTheCarIsRememberedAndTakesItOutOfTraffic) {
    start({});
    ASSERT_FALSE(HasFatalFailure());
    GameInstanceNode* obj = spawnCar();
    CarInstance* car = carIn(obj);
    ASSERT_NE(car, nullptr);
    gameWorld().processPending();

    // A contact of the car's chassis with a static box: a record with side 0 and the damage.
    RigidBody* wall = physicsWorld().createBody(physicsWorld().createShape(0.0f, kGeometryBox, 1.0f, 1.0f, 1.0f, nullptr),
                                                Vector3{5.0f, 0.0f, 0.0f}, nullptr);
    Joint joint;
    joint.bodyA.moveTo(car->chassisBody());
    joint.bodyB.moveTo(wall);
    joint.normalImpulse = 1000.0f;
    FakeTrafficSide traffic;
    car->trafficAgent = traffic.agent(5);
    gWorldLog.clear();
    gameWorld().sendEvent(refTo(obj), ResourceRef(), kEventContact, EventParam::ofRecord(&joint, kEventRecordJoint), nullptr);
    ASSERT_FALSE(car->fx.obstacles.isEmpty());
    const auto* record = static_cast<const CarObstacle*>(car->fx.obstacles.first());
    EXPECT_EQ(record->joint.owner<Joint>(), &joint);
    EXPECT_EQ(record->side, 0);
    EXPECT_EQ(record->car, car);
    EXPECT_LT(car->condition, 1.0f) << "the impulse hurt it";

    // Out of traffic: agent released, the car rolls on at the agent's speed, and without a car
    // type of its own the script hears it left.
    EXPECT_EQ(car->trafficAgent, nullptr);
    EXPECT_EQ(traffic.released, 1);
    const Vector3 v = car->topBody()->currentState().velocity;
    EXPECT_NEAR(v.z, -10.0f, 1e-3f) << "forward is -z: -(speed) times the third column";
    EXPECT_FALSE(car->topBody()->isAsleep());
    char expected[96];
    std::snprintf(expected, sizeof expected, "script ai_info_leavetraffic 0x5 0x%x 0x0", obj->id);
    EXPECT_EQ(joined(gWorldLog), expected);

    // A car the traffic knew by type brakes, steers a little and waits for a driver.
    traffic.carTypes[0].set(node(carType_));
    car->trafficAgent = traffic.agent(5);
    gWorldLog.clear();
    const int timers = gameWorld().timerCount;
    gameWorld().sendEvent(refTo(obj), ResourceRef(), kEventContact, EventParam(), nullptr);
    EXPECT_TRUE(gWorldLog.empty());
    EXPECT_TRUE(car->drive.flags & kCarBrakeLock);
    EXPECT_LE(std::fabs(car->drive.steerInput), 0.6f);
    EXPECT_EQ(car->autopilotType.node(), node(carType_));
    EXPECT_EQ(car->createParam, 3) << "the agent's colour";
    EXPECT_EQ(gameWorld().timerCount, timers + 1);
    // Timer 2 without a ground under the car only lets the brake go.
    gameWorld().sendEvent(refTo(obj), ResourceRef(), kEventTimer, EventParam::ofInt(2), nullptr);
    EXPECT_FALSE(car->drive.flags & kCarBrakeLock);

    // A joint between two other bodies is no contact of the car's; the same joint again is kept
    // once.
    auto records = [&] {
        int n = 0;
        for (const ListLink* l = car->fx.obstacles.first(); l; l = l->next()) ++n;
        return n;
    };
    auto contact = [&](const Joint& j) {
        gameWorld().sendEvent(refTo(obj), ResourceRef(), kEventContact, EventParam::ofRecord(&j, kEventRecordJoint), nullptr);
    };
    Joint other;
    other.bodyA.moveTo(wall);
    contact(other);
    contact(joint);
    EXPECT_EQ(records(), 1);
    {
        Joint second;
        second.bodyA.moveTo(wall);
        second.bodyB.moveTo(car->chassisBody());
        contact(second);
        EXPECT_EQ(records(), 2);
        EXPECT_EQ(static_cast<const CarObstacle*>(car->fx.obstacles.last())->side, 1);
    }
    EXPECT_EQ(static_cast<const CarObstacle*>(car->fx.obstacles.last())->joint.owner(), nullptr) << "its joint went";
    physicsWorld().deleteBody(wall);
}

TEST_F(CarEvents, TheObstacleSensorKeepsTheNearestReportOfAStep) {
    start({"World.log(\"\" + hasCrime());"});
    ASSERT_FALSE(HasFatalFailure());
    GameInstanceNode* obj = spawnCar();
    CarInstance* car = carIn(obj);
    ASSERT_NE(car, nullptr);
    auto report = [&](float now, const CarSensorReport& r) {
        physicsWorld().time = now;
        gameWorld().sendEvent(refTo(obj), ResourceRef(), kEventObstacle, EventParam::ofRecord(&r, kEventRecordCarSensor), nullptr);
    };
    GameRef::setEventMask(refTo(obj), kEventObstacle);
    CarSensorReport at2;
    at2.object = 77;
    at2.distance = 2.0f;
    at2.direction = Vector3{-1.0f, 0.0f, 0.0f};
    at2.value = 12.0f;
    at2.point = Vector3{1.0f, 2.0f, 3.0f};
    report(1.0f, at2);
    EXPECT_TRUE(car->drive.flags & kCarObstacle) << "at 2.0 it counts";
    EXPECT_EQ(car->obstacleObject, 77u);
    EXPECT_FLOAT_EQ(car->drive.obstacleHeading, std::atan2(1.0f, 0.0f));
    EXPECT_FLOAT_EQ(car->drive.obstacleValue, 12.0f);
    EXPECT_FLOAT_EQ(car->obstaclePoint.z, 3.0f);

    CarSensorReport farther = at2;
    farther.object = 78;
    farther.distance = 1.5f;
    report(1.0f, farther);
    EXPECT_EQ(car->obstacleObject, 78u) << "nearer in the same step";
    farther.object = 79;
    farther.distance = 1.8f;
    report(1.0f, farther);
    EXPECT_EQ(car->obstacleObject, 78u) << "farther in the same step";
    farther.distance = 2.01f;
    report(2.0f, farther);
    EXPECT_EQ(car->obstacleObject, 78u) << "at 2.01 it is ignored";

    CarSensorReport body;
    body.hasBody = true;
    body.reach = 5.0f;
    body.distance = 4.0f;
    report(3.0f, body);
    EXPECT_FALSE(car->drive.flags & kCarObstacle);
    EXPECT_EQ(car->obstacleObject, 0u);
    EXPECT_FLOAT_EQ(car->drive.obstacleDistance, 4.0f);
    EXPECT_FLOAT_EQ(car->drive.obstacleValue, 12.0f) << "a body keeps the value";

    report(4.0f, CarSensorReport{});
    EXPECT_FLOAT_EQ(car->drive.obstacleValue, -1.0f) << "nothing ahead";
    car->drive.obstacleValue = 30.0f;
    report(4.0f, CarSensorReport{});
    EXPECT_FLOAT_EQ(car->drive.obstacleValue, 30.0f) << "not new: nothing";
    gWorldLog.clear();
    run(obj, 0);
    EXPECT_EQ(joined(gWorldLog), "30.000");

    // The force record of the physics world.
    WaterEvent force;
    force.dragForce = Vector3{3.0f, 4.0f, 0.0f};
    gameWorld().sendEvent(refTo(obj), ResourceRef(), kEventWater, EventParam::ofRecord(&force, kEventRecordWater), nullptr);
    EXPECT_FLOAT_EQ(car->lastForce, 5.0f);
}

}  // namespace

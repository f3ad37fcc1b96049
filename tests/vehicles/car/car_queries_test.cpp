// A car's answers to information queries: from its script (the int answers, with outputs that a
// script cannot give written nowhere), from engine callers with their records, from its type
// without an instance, and joining and leaving traffic.
#include "tests/vehicles/car/fake_traffic_side.h"
#include "tests/vehicles/car/car_scripts.h"

#include "physics/body/rigid_body.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/geometry/vec.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/physics_world.h"
#include "resources/resource_node.h"
#include "resources/runtime_nodes.h"
#include "vehicles/car/car_commands.h"
#include "vehicles/car/car_queries.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <cmath>
#include <functional>

namespace {

// Asks a car for information by three routes and checks both what is answered and what is written.
// A script's `ask()` line passes a code and a number, and the int it gets back is read from
// `gWorldLog`. An engine caller goes through `gameWorld().getInfo()` with a pointer to a record,
// which the query fills besides returning its int. The type's `getInfo()` is also called with no
// instance, where only answers taken from the definition are possible. Tests write the car's
// fields directly to set up a state, then query it, and the last one uses query 56 to move a car
// in and out of traffic.
class CarQueries : public CarScripts {
protected:
    // The out pointer is untyped, so the caller must pass what the code expects: a Vector3 for 3
    // and 4, a Matrix34 for 50, six floats for 65. The compiler cannot catch a mismatch.
    static int engineQuery(CarInstance* car, int code, void* out) {
        return gameWorld().getInfo(car->ref, code, out);
    }
    // Writes the rotation into every stored state of the body, so the answer does not depend on
    // which state a query reads. The turn is about +y, and a car at yaw 0 faces -z.
    static void setYaw(CarInstance* car, float yaw) {
        Matrix34 r;
        r.identity();
        r.fromAxisAngle(0.0f, 1.0f, 0.0f, yaw);
        for (BodyState& s : car->topBody()->states) s.rotation = r;
    }
};

TEST_F(CarQueries, TheScriptGetsTheIntAnswers) {
    using Setup = std::function<void(CarInstance*)>;
    using Answer = std::function<int(CarInstance*)>;
    // Wraps a fixed number. Other rows compute their answer from the car, because ids are known
    // only after it has been spawned.
    auto is = [](int v) { return Answer([v](CarInstance*) { return v; }); };
    const Setup none = [](CarInstance*) {};
    // `value` is the number the script hands over with the query: a control's number for 25, a
    // colour for 60. `setup` runs after the spawn and before the question; `answer` is worked out
    // from the same car afterwards.
    struct Case {
        const char* name;
        int code, value;
        Setup setup;
        Answer answer;
    };
    // Fractions are cut off, not rounded: condition 0.899 gives 89, throttle 0.5 * 127 = 63.5
    // gives 63, and handbrake 0.25 * 127 = 31.75 gives 31. Steering keeps its sign, so full left
    // is -127. The aid bits row also sets the engine's running bit, to show that it is masked out
    // of the answer.
    const Case cases[] = {
        {"main body", 1, 0, none, [](CarInstance* c) { return static_cast<int>(c->mainBody.id()); }},
        {"ground point, nowhere to write", 2, 0, none, is(1)},
        {"velocity", 3, 0, none, is(1)},
        {"heading north is 360, never 0", 4, 0, none, is(360)},
        {"kind", 7, 0, none, is(5)},
        {"wants control", 8, 0, none, is(1)},
        {"wants drive", 9, 0, none, is(1)},
        {"free seats", 10, 0, none, is(2)},
        {"an autopilot seat is not free", 10, 0, [](CarInstance* c) { c->seats[1].autopilot = 1; }, is(1)},
        {"a wreck has no free seat", 10, 0, [](CarInstance* c) { c->condition = 0.0f; }, is(0)},
        {"condition 0.899", 15, 0, [](CarInstance* c) { c->condition = 0.899f; }, is(89)},
        {"team", 21, 0, [](CarInstance* c) { c->team = 7; }, is(7)},
        {"no driver", 24, 0, none, is(0)},
        {"control 2 is none", 25, 2, [](CarInstance* c) { c->drive.steerInput = -1.0f; }, is(0)},
        {"full left steering", 25, 1, [](CarInstance* c) { c->drive.steerInput = -1.0f; }, is(-127)},
        {"half throttle", 25, 28, [](CarInstance* c) { c->drive.throttle = 0.5f; }, is(63)},
        {"brake", 25, 29, [](CarInstance* c) { c->drive.brake = 1.0f; }, is(127)},
        {"handbrake", 25, 48, [](CarInstance* c) { c->drive.handbrake = 0.25f; }, is(31)},
        {"wants animate", 28, 0, none, is(1)},
        {"first camera", 34, 0,
         [](CarInstance* c) { c->cameras[0].set(createRuntimeNode(ResourceRef(), U_TRCAMERA, 0, "cam", nullptr, 0)); },
         [](CarInstance* c) { return static_cast<int>(c->cameras[0].id()); }},
        {"free slots", 39, 0, none, is(0)},
        {"itself", 46, 0, none, [](CarInstance* c) { return static_cast<int>(c->ref.id()); }},
        {"slot record, not from a script", 47, 0, none, is(0)},
        {"camera positions", 48, 0, none, is(2)},
        {"next part, not from a script", 49, 0, none, is(0)},
        {"rotation", 50, 0, none, is(1)},
        {"angular velocity", 51, 0, none, is(1)},
        {"front wheels steered and driven", 52, 0, none, is(2)},
        {"wheel record, not from a script", 53, 0, none, is(0)},
        {"gear", 54, 0, [](CarInstance* c) { c->drive.gear = 3; }, is(3)},
        {"category", 55, 0, none, is(2)},
        {"agent: a script only asks", 56, 1234, none, is(0)},
        {"colour set", 60, 4, none, is(4)},
        {"colour asked", 60, 0, [](CarInstance* c) { c->createParam = 6; }, is(6)},
        {"outside traffic", 62, 0, none, is(1)},
        {"inside traffic", 62, 0, [](CarInstance* c) { static char token; c->trafficAgent = reinterpret_cast<TrafficAgent*>(&token); }, is(0)},
        {"owner id", 63, 0, none, [](CarInstance* c) { return static_cast<int>(c->ownerId); }},
        {"wheelbase, nowhere to write", 64, 0, none, is(0)},
        {"box, nowhere to write", 65, 0, none, is(0)},
        {"aid bits", 66, 0, [](CarInstance* c) { c->drive.flags = kCarAbs | kCarEsp | kCarEngineRunning | kCarAutoClutch; },
         is(static_cast<int>(kCarAbs | kCarEsp | kCarAutoClutch))},
        {"no notify", 69, 0, none, is(0)},
        {"axle place, nowhere to write", 70, 0, none, is(0)},
        {"an id no car answers", 99, 5, none, is(0)},
    };
    // Built from the same table in the same order, so script line i asks the question of case i.
    std::vector<std::string> lines;
    for (const Case& c : cases) lines.push_back(ask(c.code, c.value));
    start(lines);
    ASSERT_FALSE(HasFatalFailure());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // A fresh car for each case keeps one row's setup from colouring the next row's answer.
        GameInstanceNode* node = spawnCar();
        CarInstance* car = carIn(node);
        ASSERT_NE(car, nullptr);
        c.setup(car);
        // Drops whatever was logged before the question, so the single entry expected below is the
        // answer itself.
        gWorldLog.clear();
        run(node, i);
        ASSERT_EQ(gWorldLog.size(), 1u);
        EXPECT_EQ(gWorldLog[0], std::to_string(c.answer(car)));
        // The traffic row points this at a lone char, not a real agent, so it must be cleared
        // before the car is destroyed.
        car->trafficAgent = nullptr;
        gameWorld().queueDestroy(refTo(node));
        // The destroy above is only queued; this carries it out before the next case spawns its
        // car.
        gameWorld().processPending();
    }
}

TEST_F(CarQueries, EngineCallersGetTheRecords) {
    start({});
    ASSERT_FALSE(HasFatalFailure());
    GameInstanceNode* node = spawnCar("2,0.5,-3,0,0,0");
    CarInstance* car = carIn(node);
    ASSERT_NE(car, nullptr);

    // Heading and forward: yaw -90 degrees is 270.
    setYaw(car, -1.5707964f);
    Vector3 forward;
    EXPECT_EQ(engineQuery(car, 4, &forward), 270);
    // Forward is (-sin yaw, 0, -cos yaw): at -90 degrees that is (1, 0, 0), and the heading -90 +
    // 360 = 270. At yaw 0 the heading comes out as 360.
    EXPECT_NEAR(forward.x, 1.0f, 1e-5f);
    EXPECT_NEAR(forward.z, 0.0f, 1e-5f);
    setYaw(car, 0.0f);
    EXPECT_EQ(engineQuery(car, 4, &forward), 360);
    EXPECT_NEAR(forward.z, -1.0f, 1e-6f) << "forward is -z";

    // Velocity, rotation and the angular velocity in the chassis frame.
    setYaw(car, 1.5707964f);
    // All states again, for the same reason as in `setYaw()`.
    for (BodyState& s : car->topBody()->states) {
        s.velocity = Vector3{1.0f, 2.0f, 3.0f};
        s.angularVelocity = Vector3{1.0f, 0.0f, 0.0f};
    }
    Vector3 v;
    EXPECT_EQ(engineQuery(car, 3, &v), 1);
    EXPECT_EQ(v.z, 3.0f);
    Matrix34 r;
    EXPECT_EQ(engineQuery(car, 50, &r), 1);
    // For a turn of +90 degrees about y, the element at row 0, column 2 is sin 90 = 1. Bringing
    // the world vector (1, 0, 0) into the chassis frame picks out that row, so the angular
    // velocity below lands on z.
    EXPECT_NEAR(r.at(0, 2), 1.0f, 1e-5f);
    Vector3 w;
    EXPECT_EQ(engineQuery(car, 51, &w), 1);
    EXPECT_NEAR(w.z, 1.0f, 1e-5f) << "world x is the chassis' z when turned a quarter left";
    // A null record is accepted: the answer is still 1 and nothing is written.
    EXPECT_EQ(engineQuery(car, 2, nullptr), 1);

    // The ground point: the main body's place, lowered to where the wheels stand at rest.
    Vector3 ground;
    EXPECT_EQ(engineQuery(car, 2, &ground), 1);
    Vector3 main;
    PhysicsRef::bodyOf(car->mainBody)->localToWorld(nullptr, main);
    // Dividing by the inverse mass multiplies by the mass, so 1000 kg gives 9810 N.
    const float weight = 9.81f / car->chassisBody()->getShape()->inverseMass;
    float sum = 0.0f;
    // Each wheel carries a quarter of the weight, which shortens its spring by weight / (4 *
    // rate). With 9810 N and a rate of 24525 that is 0.1. The shortened spring plus 0.3 reaches
    // down from the mount, and the mean over the four wheels is the ground's height relative to
    // the main body.
    for (int i = 0; i < 4; ++i) {
        const WheelDrive& d = car->wheelDrive[static_cast<std::size_t>(i)];
        sum += car->wheel(i).mount.y - (d.restLength + 0.3f - weight / (4.0f * d.springRate));
    }
    EXPECT_NEAR(ground.x, main.x, 1e-5f);
    EXPECT_NEAR(ground.y, main.y + sum / 4.0f, 1e-4f);

    // Gear ratio and index.
    car->drive.gear = 2;
    // Index and ratio are separate fields, set by hand here without a shift: the index is returned
    // and the ratio is written to the float.
    car->drive.gearRatio = 1.95f;
    float ratio = 0.0f;
    EXPECT_EQ(engineQuery(car, 54, &ratio), 2);
    EXPECT_FLOAT_EQ(ratio, 1.95f);

    // Wheelbase and the origin's place between the axles from the definition's wheels.
    float f = 0.0f;
    // Both answers rest on the figures 2.4 and 2.5: half their sum is 2.45, and 2.4 as a share of
    // 4.9 is about 0.49, which puts the origin nearly midway.
    EXPECT_EQ(engineQuery(car, 64, &f), 1);
    EXPECT_FLOAT_EQ(f, (2.4f + 2.5f) * 0.5f);
    EXPECT_EQ(engineQuery(car, 70, &f), 1);
    EXPECT_FLOAT_EQ(f, 2.4f / 4.9f);

    // The box: the chassis box about the centre of mass's place relative to the main body.
    float box[6] = {};
    EXPECT_EQ(engineQuery(car, 65, box), 1);
    // The lower corner comes first, then the upper one. In y the box is centred at -0.12 - 0.55 =
    // -0.67 with a half height of 0.3, so it spans -0.97 to -0.37.
    const float expected[6] = {-0.85f, -0.12f - 0.55f - 0.3f, -1.95f, 0.85f, -0.12f - 0.55f + 0.3f, 1.95f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(box[i], expected[i], 0.06f) << i;  // the geometry's margin

    // The wheels: at rest in the air, no load and no grip.
    car->wheelDrive[1].tyre.omega = 4.0f;
    // Different wheels get different values, so a mixed-up row would show. Column 0 holds the
    // spin, and the contact velocity's x and z are found in columns 3 and 5.
    car->wheelDrive[2].tyre.contactVelocity = Vector3{0.5f, 0.0f, 2.0f};
    CarWheelInfo wheels;
    EXPECT_EQ(engineQuery(car, 53, &wheels), 1);
    EXPECT_EQ(wheels.count, 4);
    EXPECT_EQ(wheels.values[1][0], 4.0f);
    EXPECT_EQ(wheels.values[2][3], 0.5f);
    EXPECT_EQ(wheels.values[2][5], 2.0f);

    // Driver and camera references.
    GameInstanceNode* rider = spawn(riderType_, "rider");
    // Activating the rider puts it in the driver's seat. Query 24, which answers 0 for an empty
    // car, now returns the rider's id and fills the reference too.
    tell(node, "activate " + id(rider));
    ResourceRef driver;
    EXPECT_EQ(engineQuery(car, 24, &driver), static_cast<int>(rider->id));
    EXPECT_EQ(driver.node(), rider);
    ResourceRef self;
    EXPECT_EQ(engineQuery(car, 46, &self), static_cast<int>(node->id));
    EXPECT_EQ(self.node(), node);
}

TEST_F(CarQueries, TheTypeAloneAnswersOnlyWhatNeedsNoCar) {
    start({});
    ASSERT_FALSE(HasFatalFailure());
    GameInstanceNode* node = spawnCar();
    ASSERT_NE(carIn(node), nullptr);
    auto* type = dynamic_cast<CarType*>(partOf(refTo(node)).type);
    ASSERT_NE(type, nullptr);
    // Kind, the animate wish, the camera count and the category are the same for every car of the
    // type. Codes such as 10, 21 and 25 depend on one car's state and give 0 without it. That
    // holds for the heading as well, although a car facing north answers 360.
    const struct {
        int code, answer;
    } cases[] = {{7, 5}, {28, 1}, {48, 2}, {55, 2}, {69, 0}, {10, 0}, {21, 0}, {25, 0}, {62, 0}, {4, 0}, {15, 0}};
    for (const auto& c : cases) EXPECT_EQ(type->getInfo(nullptr, c.code, nullptr), c.answer) << c.code;
    // The same 2.45 as with a car, since it is measured from the definition's wheels.
    float f = 0.0f;
    EXPECT_EQ(type->getInfo(nullptr, 64, &f), 1);
    EXPECT_FLOAT_EQ(f, 2.45f);
    ResourceRef typeRef;
    EXPECT_EQ(type->getInfo(nullptr, 6, &typeRef), static_cast<int>(carType_));
}

TEST_F(CarQueries, WithoutWheelsTheAxleQueriesWriteTwo) {
    start({}, carText("driver 0 1\n", 0));
    ASSERT_FALSE(HasFatalFailure());
    GameInstanceNode* node = spawnCar();
    CarInstance* car = carIn(node);
    ASSERT_NE(car, nullptr);
    for (int code : {64, 70}) {
        // The answer 0 says there is no wheelbase, yet the float is still overwritten with 2.
        // Starting it at 0 makes that write visible.
        float f = 0.0f;
        EXPECT_EQ(engineQuery(car, code, &f), 0);
        EXPECT_EQ(f, 2.0f);
    }
    EXPECT_EQ(engineQuery(car, 53, nullptr), 0);
    EXPECT_EQ(engineQuery(car, 52, nullptr), 0) << "no driven wheels";
}

TEST_F(CarQueries, JoiningAndLeavingTraffic) {
    start({});
    ASSERT_FALSE(HasFatalFailure());
    GameInstanceNode* node = spawnCar();
    CarInstance* car = carIn(node);
    ASSERT_NE(car, nullptr);
    FakeTrafficSide traffic;
    // The list entry, the awake body, the sounding horn and the colour below give joining
    // something to change or hand over.
    gameWorld().addToList(refTo(node), kWantsControl);
    car->topBody()->wake();
    car->drive.hornState = 2;
    car->autopilotType.set(node->parent());
    car->createParam = 2;

    // Query 56 takes a pointer to an agent pointer. A non-null agent means join, a null agent
    // means leave, and no pointer at all only asks.
    TrafficAgent* agent = traffic.agent(5);
    EXPECT_EQ(engineQuery(car, 56, &agent), 5);
    EXPECT_EQ(car->trafficAgent, agent);
    EXPECT_TRUE(car->topBody()->isAsleep());
    // The body sleeps, yet its next state still carries a velocity of 10 along -z, the car's
    // forward direction.
    EXPECT_NEAR(car->topBody()->nextState().velocity.z, -10.0f, 1e-5f);
    EXPECT_TRUE(node->flags & RIF_UPDATEABLE);
    EXPECT_EQ(car->drive.hornState, 0);
    EXPECT_FLOAT_EQ(car->drive.engineSpeed, car->drivetrain->idleSpeed);
    EXPECT_EQ(traffic.carTypes[0].node(), node->parent()) << "the agent keeps the car's type";
    EXPECT_EQ(traffic.variants[0], 2);
    EXPECT_EQ(engineQuery(car, 56, &agent), 5) << "the same agent changes nothing";

    // Another agent takes the type and colour over.
    TrafficAgent* other = traffic.agent(6);
    EXPECT_EQ(engineQuery(car, 56, &other), 6);
    EXPECT_EQ(traffic.carTypes[1].node(), node->parent());

    // Leaving: the car takes its type and colour back from the agent, no longer updated by it.
    traffic.variants[1] = 8;
    // The agent's colour was changed to 8 just above while the car still has 2, so finding 8
    // afterwards proves it was read back from the agent.
    TrafficAgent* leave = nullptr;
    EXPECT_EQ(engineQuery(car, 56, &leave), 0);
    EXPECT_EQ(car->trafficAgent, nullptr);
    EXPECT_FALSE(node->flags & RIF_UPDATEABLE);
    EXPECT_EQ(car->createParam, 8);
    // Set to a third value, so a second take-over of the agent's 8 would be noticed.
    car->createParam = 1;
    EXPECT_EQ(engineQuery(car, 56, &leave), 0);
    EXPECT_EQ(car->createParam, 1) << "leaving twice does nothing the second time";
    EXPECT_EQ(engineQuery(car, 56, nullptr), 0);
    // Takes the car off both lists, so the test leaves no entry for it behind.
    gameWorld().removeFromList(refTo(node), kWantsControl);
    gameWorld().removeFromList(refTo(node), kWantsDrive);
}

}  // namespace

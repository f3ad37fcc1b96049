// The traffic pass: a moving object that answers query 62 takes part, with its position, velocity
// and size from its answers, and every road object near it registers it as an obstacle and tells
// it so with event 0x400000 and the traffic manager's record.
#include "physics/event_fixture.h"
#include "physics/narrow/node_bounds.h"
#include "physics/narrow/traffic.h"

#include <cstring>
#include <vector>

namespace {

// A stand-in traffic manager that keeps what it is asked.
struct Traffic {
    bool exists = true;
    // The hooks hold this field's address, so a test that writes another id here changes what
    // isRoadObject compares with at once.
    std::int32_t roadType = -1;
    GameInstancePayload* road = nullptr;  // the payload that carries the element
    // Only the address counts: it is handed out as the opaque element and compared with the one
    // that comes back in a registration.
    int element = 0;
    struct Registration {
        void* element;
        ResourceNode* mover;
        Vector3 position, velocity;
        float size;
    };
    std::vector<Registration> registered;
    // Bare node pointers, kept to compare identity; the recorder holds no reference to the movers.
    std::vector<ResourceNode*> unregistered;
};
// The hooks below capture nothing and reach the recorder through this one object, so SetUp has to
// reset it before each test.
Traffic traffic;
constexpr unsigned char kRecordByte = 0x5A;
constexpr std::uint32_t kRoadTypeId = 0x00020001;  // a pack's, as the road type's is

void installTraffic() {
    TrafficHooks& h = trafficHooks();
    h.managerExists = [] { return traffic.exists; };
    // Just the payload chosen in SetUp carries an element; for any other object the answer is
    // null, which makes it no obstacle.
    h.elementOf = [](GameInstancePayload* p) -> void* { return p == traffic.road ? &traffic.element : nullptr; };
    h.registerObstacle = [](void* element, const ResourceRef& mover, const Vector3& position, const Vector3& velocity,
                            float size, void* out) {
        traffic.registered.push_back({element, mover.node(), position, velocity, size});
        // The whole record is filled, so a test that finds this byte at both ends of an event's
        // record knows that the manager's output was passed on.
        std::memset(out, kRecordByte, kObstacleRecordBytes);
    };
    h.unregisterObstacle = [](const ResourceRef& mover) { traffic.unregistered.push_back(mover.node()); };
    h.roadTypeId = &traffic.roadType;
}

class TrafficPassTest : public EventTest {
protected:
    void SetUp() override {
        EventTest::SetUp();
        // The reset comes before the road's type and payload are recorded below, as it would wipe
        // them. Assigning keeps the object's address, so the pointer to roadType given to the
        // hooks stays good.
        traffic = Traffic{};
        installTraffic();
        roadType = makeType("road", new Gametype, kRoadTypeId);
        ASSERT_NE(roadType, nullptr);
        traffic.roadType = static_cast<std::int32_t>(roadType->id);
        road = s.object("road", nullptr, scene::refTo(roadType));
        BoundVolume& b = road->bound;
        b.mode = kBoundBox;
        // Centre, then half extents: the road covers x from -20 to 20, y from -1 to 1 and z from
        // -4 to 4, so cars at x = -5 and x = 5 are both on it.
        const float v[6] = {0, 0, 0, 20, 1, 4};
        std::memcpy(b.v, v, sizeof v);
        pairManager().addObject(scene::refTo(road), nullptr);
        traffic.road = &road->payload;
    }
    void TearDown() override {
        // Default hooks go back in so that later suites do not call into this file's recorder.
        trafficHooks() = TrafficHooks{};
        EventTest::TearDown();
    }
    // A car gliding along the road, gravity off, awake.
    GameInstanceNode* car(const char* name, float x) {
        GameInstanceNode* o = hearing(name);
        PhysicsShape* shape = world.createShape(1.0f, kGeometryBox, 0.5f, 0.5f, 0.5f, nullptr);
        shape->linearDrag = 0.0f;
        RigidBody* b = scene::Scene::body(o, shape, {x, 0.5f, 0});
        // Both states get the velocity, so the two agree before the first step.
        b->currentState().velocity = b->nextState().velocity = {1, 0, 0};
        return o;
    }
    void takesPart(GameInstanceNode* o) { listener->answer(o, 62, 1); }
    int obstacleEvents(const ResourceNode* o) const { return static_cast<int>(listener->of(o, kEventObstacle).size()); }

    GameType* roadType = nullptr;
    GameInstanceNode* road = nullptr;
};

// Each of the first three cases lacks one condition: a manager, an answer to query 62, or a
// position from query 2. All three are needed to turn the pass on.
TEST_F(TrafficPassTest, AMoverTakesPartWhenItSaysSoAndTellsWhereItIs) {
    struct Case {
        const char* name;
        bool manager, answers62, answers2, on;
    };
    world.gravityOn = 0;
    for (const Case& c : {Case{"no manager", false, true, true, false}, Case{"not asked", true, false, true, false},
                          Case{"no position", true, true, false, false}, Case{"taking part", true, true, true, true}}) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so that answers and events recorded for an earlier one do
        // not count here.
        GameInstanceNode* o = hearing("car");
        traffic.exists = c.manager;
        traffic.registered.clear();
        traffic.unregistered.clear();
        if (c.answers62) takesPart(o);
        if (c.answers2) listener->answer(o, 2, Vector3{5, 0, 7});
        // The result does not tell whether the mover takes part: it is false even in the case that
        // does. It tells whether the mover ignores meshes, and trafficPassOn tells the rest.
        EXPECT_FALSE(world.beginTrafficPass(scene::refTo(o), o));
        EXPECT_EQ(world.trafficPassOn(), c.on);
        EXPECT_EQ(traffic.unregistered.size(), c.on ? 1u : 0u) << "its old registrations are cleared";
        // The report is made by hand here, without a step, so the count depends on the state that
        // beginTrafficPass left in the world.
        world.reportObstacle(road);
        ASSERT_EQ(traffic.registered.size(), c.on ? 1u : 0u);
        ASSERT_EQ(obstacleEvents(o), c.on ? 1 : 0);
        if (!c.on) continue;
        const Traffic::Registration& r = traffic.registered[0];
        EXPECT_EQ(r.element, &traffic.element);
        EXPECT_EQ(r.mover, o);
        EXPECT_VEC_NEAR(r.position, 5.0f, 0.0f, 7.0f, 0.0f);
        EXPECT_VEC_NEAR(r.velocity, 0.0f, 0.0f, 0.0f, 0.0f);  // no answer: at rest
        EXPECT_FLOAT_EQ(r.size, 2.0f) << "no answer: the default size";
        const auto* record = static_cast<const unsigned char*>(listener->of(o, kEventObstacle)[0].record);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record[0], kRecordByte) << "the traffic manager's record";
        EXPECT_EQ(record[kObstacleRecordBytes - 1], kRecordByte);
    }
}

TEST_F(TrafficPassTest, AMoversVelocityAndSizeComeFromItsAnswers) {
    GameInstanceNode* o = hearing("car");
    takesPart(o);
    listener->answer(o, 2, Vector3{1, 2, 3});
    listener->answer(o, 3, Vector3{4, 5, 6});
    // Query 3 gives the velocity and query 11 the size; both may go unanswered, unlike the
    // position.
    listener->answer(o, 11, 3.5f);
    world.beginTrafficPass(scene::refTo(o), o);
    world.reportObstacle(road);
    ASSERT_EQ(traffic.registered.size(), 1u);
    EXPECT_VEC_NEAR(traffic.registered[0].velocity, 4.0f, 5.0f, 6.0f, 0.0f);
    EXPECT_FLOAT_EQ(traffic.registered[0].size, 3.5f);

    // An object that carries no traffic element is no obstacle to report; the next mover's pass
    // replaces this one's.
    GameInstanceNode* other = hearing("kerb");
    world.reportObstacle(other);
    EXPECT_EQ(traffic.registered.size(), 1u);
    GameInstanceNode* quiet = hearing("quiet");
    // This object does not answer query 62, so beginning its pass turns the pass off, and the same
    // road reported again adds no registration.
    world.beginTrafficPass(scene::refTo(quiet), quiet);
    EXPECT_FALSE(world.trafficPassOn());
    world.reportObstacle(road);
    EXPECT_EQ(traffic.registered.size(), 1u);
}

TEST_F(TrafficPassTest, AMoverWhoseObjectSaysSoIgnoresMeshes) {
    GameInstanceNode* o = hearing("ghost");
    EXPECT_FALSE(world.beginTrafficPass(scene::refTo(o), o));
    // The flag is read from the payload on each call, so setting it changes the answer for the
    // same object. The object never answers query 62, which keeps the two questions apart.
    o->payload.payloadFlags |= 0x10000;
    EXPECT_TRUE(world.beginTrafficPass(scene::refTo(o), o)) << "whether or not it takes part in the pass";
}

TEST_F(TrafficPassTest, ACarOnARoadIsItsObstacleInEveryStep) {
    world.gravityOn = 0;
    GameInstanceNode* driving = car("driving", -5.0f);
    takesPart(driving);
    // The answer is fixed while the body glides on at 1 m/s; the test counts registrations and
    // does not check their positions.
    listener->answer(driving, 2, Vector3{-5, 0.5f, 0});
    // Despite its name this car moves at 1 m/s like the other. What keeps it out is that it never
    // answers query 62.
    GameInstanceNode* parked = car("parked", 5.0f);  // on the road too, but not in the pass
    constexpr int kFrames = 5;
    scene::Scene::run(kFrames);
    EXPECT_EQ(obstacleEvents(driving), kFrames);
    EXPECT_EQ(obstacleEvents(parked), 0);
    for (const Traffic::Registration& r : traffic.registered) EXPECT_EQ(r.mover, driving);
    // One registration a frame: five frames give five, all for the driving car, so the road is
    // reported once in each pass.
    EXPECT_EQ(static_cast<int>(traffic.registered.size()), kFrames);
}

TEST_F(TrafficPassTest, ARoadObjectIsToldByItsGameTypesIdWhereverThatTypeComesFrom) {
    // A road game type made at run time has an id at or above 0xFFFF0000, negative as the
    // recorded 32-bit number; only -1 means that no road type has loaded.
    GameType* runTime = makeType("road2", new Gametype);
    ASSERT_NE(runTime, nullptr);
    // The lowest such id, 0xFFFF0000, reads as -65536 when signed. Taking every negative number
    // for a missing road type would lose these roads.
    ASSERT_GE(runTime->id, 0xFFFF0000u);
    GameInstanceNode* runTimeRoad = s.object("road2", nullptr, scene::refTo(runTime));
    struct Case {
        const char* name;
        std::int32_t recorded;
        const GameInstanceNode* node;
        bool road;
    };
    // The third case records the run-time type but asks about the pack's road, so an object counts
    // only while its own type's id is the recorded one.
    for (const Case& c : {Case{"a pack's road type", static_cast<std::int32_t>(kRoadTypeId), road, true},
                          Case{"a run-time road type", static_cast<std::int32_t>(runTime->id), runTimeRoad, true},
                          Case{"another type's object", static_cast<std::int32_t>(runTime->id), road, false},
                          Case{"no road type loaded", -1, road, false}}) {
        SCOPED_TRACE(c.name);
        traffic.roadType = c.recorded;
        EXPECT_EQ(isRoadObject(c.node), c.road);
    }
    // A null pointer is a different state from a recorded -1: there is no id to read at all, and
    // the answer must still be false.
    trafficHooks().roadTypeId = nullptr;
    EXPECT_FALSE(isRoadObject(road)) << "no traffic system";
}

}  // namespace

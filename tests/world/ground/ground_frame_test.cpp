// The ground's answers and its frame: its info queries name its body, its render instance and the
// origin; a splash lies on the contact, lifted off the surface, facing along the way the other
// body slid, and the impact sound plays there; the objects it observes are the pedestrians' obstacles while there are walkers, and
// an observed object that went is dropped.
#include "framework/handles/handle_ops.h"
#include "framework/world/event_param.h"
#include "framework/world/events.h"
#include "physics/body/rigid_body.h"
#include "physics/contact/joint.h"
#include "physics/instance/handle_ops_physics.h"
#include "runtime/sound/voice.h"
#include "support/sound_nodes.h"
#include "tests/world/ground/ground_fixture.h"
#include "tests/world/pedestrians/walkway_fixture.h"
#include "tests/world/roads/network_fixture.h"
#include "world/pedestrians/pedestrian_manager.h"

#include <cstdio>
#include <string>

namespace {

// Checks a ground by calling its type directly and looking at what it leaves behind. One test
// reads its info answers, one sends it an impact text and inspects the splash and the voice that
// result, and one runs its frame with observed objects and pedestrians. The base fixture makes the
// ground and destroys it; packs or road files a test adds are written before makeGround(). The
// splash test also starts and ends with a fresh voice manager, because voices are shared state.
class GroundFrame : public GroundTest {};

TEST_F(GroundFrame, InfoNamesTheBodyTheRenderInstanceAndTheOrigin) {
    // The first field picks render object 5 and the second puts the body at x 10.
    GroundInstance* g = makeGround("0x5,10,0,0,0,0,0");
    ASSERT_NE(g, nullptr);
    GroundType* type = typeOf(g);
    ResourceRef out;
    ASSERT_NE(g->physics.id(), 0u);
    EXPECT_EQ(type->getInfo(g, 1, &out), static_cast<int>(g->physics.id()));
    EXPECT_EQ(out.node(), g->physics.node());
    ASSERT_NE(g->renderInstance.id(), 0u) << "render object 5 of the ground's pack";
    EXPECT_EQ(type->getInfo(g, 23, &out), static_cast<int>(g->renderInstance.id()));
    EXPECT_EQ(out.node(), g->renderInstance.node());
    // Starts away from zero, so the checks below prove that the answer was written. It is zero
    // although the body stands at x 10.
    Vector3 origin{1.0f, 2.0f, 3.0f};
    EXPECT_EQ(type->getInfo(g, 2, &origin), 1);
    EXPECT_FLOAT_EQ(origin.x, 0.0f);
    EXPECT_FLOAT_EQ(origin.y, 0.0f);
    EXPECT_FLOAT_EQ(origin.z, 0.0f);
    EXPECT_EQ(type->getInfo(g, 7, nullptr), 0);
    EXPECT_EQ(type->getInfo(g, 57, nullptr), 0) << "no traffic without a road network";

    const RigidBody* body = PhysicsRef::bodyOf(g->physics);
    ASSERT_NE(body, nullptr);
    EXPECT_FLOAT_EQ(body->currentState().position.x, 10.0f) << "the body stands where the text puts it";
    // The ground's body is not a dynamic one.
    EXPECT_EQ(body->flags & kBodyDynamic, 0u);
    EXPECT_NE(g->physics.node()->flags & RIF_NOCOLLISION, 0u);
}

TEST_F(GroundFrame, ASplashLiesOnTheContactFacingTheWayTheOtherBodySlid) {
    writeNumberedPack("system.rpk", U_TROBJECT, {3});
    GroundInstance* g = makeGround("0x0,10,0,0,0,0,0");
    ASSERT_NE(g, nullptr);
    RigidBody* ground = PhysicsRef::bodyOf(g->physics);
    ASSERT_NE(ground, nullptr);
    VoiceManager::init();
    // The 5 is the slot by which the playing voice is found again below.
    ASSERT_TRUE(g->materials[0].impactSound.bindTyped(loadedSoundNode(5, 1.0f), U_SOUND));
    RigidBody other;
    // Taking away the part along the normal leaves (3, 0, 0), so the slide's direction is (1, 0,
    // 0) in both cases.
    other.currentState().velocity = Vector3{3.0f, 4.0f, 0.0f};
    other.currentState().angularVelocity = Vector3{0.0f, 0.0f, 0.0f};
    // The same contact normal serves twice: it is the up direction as it stands when the ground is
    // second, and is turned round when the ground is first. The side follows, as (1,0,0) x
    // (0,-1,0) = (0,0,-1).
    struct Case {
        bool groundFirst;
        Vector3 normal;     // of the contact, from the first body to the second
        Vector3 up;         // the surface's normal, out of the ground
        Vector3 side;       // slide x up
    } cases[] = {
        {false, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
        {true, {0.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.groundFirst ? "the ground first" : "the ground second");
        Joint joint;
        (k.groundFirst ? joint.bodyA : joint.bodyB).moveTo(ground);
        (k.groundFirst ? joint.bodyB : joint.bodyA).moveTo(&other);
        joint.normal = k.normal;
        (k.groundFirst ? joint.pointA : joint.pointB) = Vector3{1.0f, 0.0f, 2.0f};  // on the ground's body
        char text[64];
        // The event names the joint by its number in hex, so the joint must stay alive until the
        // event is handled.
        std::snprintf(text, sizeof text, "1.0,0x%x,0", joint.number());
        // Read before the event, since it names the slot this impact will fill.
        const int slot = g->splashIndex;
        ASSERT_EQ(typeOf(g)->handleEvent(g, ResourceRef(), kEventImpact, EventParam::ofText(text)), 1);
        const ResourceRef& splash = g->splashes[slot];
        ASSERT_TRUE(splash.node());
        Matrix44 m;
        ResourceRef parent;
        ASSERT_EQ(RenderRef::getBoneMatrix(splash, RenderRef::getBoneId(splash, "bone00"), &parent, &m), 1);
        EXPECT_EQ(parent.node(), g->physics.node()) << "it hangs from the ground's body";
        // Rows: slide x up, the slide (the other body's velocity along the surface), up; then the
        // place on the body, 5 cm off the surface, in render units.
        const Vector3 rows[3] = {k.side, {1.0f, 0.0f, 0.0f}, k.up};
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(m.at(r, 0), rows[r].x, 1e-5f) << "row " << r;
            EXPECT_NEAR(m.at(r, 1), rows[r].y, 1e-5f) << "row " << r;
            EXPECT_NEAR(m.at(r, 2), rows[r].z, 1e-5f) << "row " << r;
        }
        // Render units are ten to the metre: the contact (1, 0, 2) becomes 10 and 20, and the 5 cm
        // lift 0.5. The place is relative to the ground's body, so its x of 10 m is not in it.
        EXPECT_NEAR(m.at(3, 0), 10.0f, 1e-4f);
        EXPECT_NEAR(m.at(3, 1), 10.0f * 0.05f * k.up.y, 1e-4f);
        EXPECT_NEAR(m.at(3, 2), 20.0f, 1e-4f);

        const Voice* impact = nullptr;
        for (int i = 0; i < kVoiceCount; ++i)
            if (VoiceManager::voice(i).state != kVoiceFree && VoiceManager::voice(i).slot == 5) impact = &VoiceManager::voice(i);
        ASSERT_NE(impact, nullptr) << "the impact sound plays";
        EXPECT_EQ(impact->owner, static_cast<int>(g->ref.id()));
        // The sound is placed in the world and in metres: the body's 10 plus the contact's 1.
        EXPECT_NEAR(impact->params.position.x, 11.0f, 1e-4f) << "at the splash";
        EXPECT_NEAR(impact->params.position.y, 0.05f * k.up.y, 1e-4f);
        EXPECT_NEAR(impact->params.position.z, 2.0f, 1e-4f);
        // Both links are undone before the joint goes out of scope, since the ground's body lives
        // on into the next case.
        joint.bodyA.unlink();
        joint.bodyB.unlink();
    }
    g->materials[0].impactSound.release();
    VoiceManager::init();
}

TEST_F(GroundFrame, ObservedObjectsAreThePedestriansObstaclesWhileThereAreWalkers) {
    writeWholeFile("city.roads", writeRoadNetwork(smallNetwork()));
    // The ninth field names the road file written above; with it the ground has a pedestrian
    // manager.
    GroundInstance* g = makeGround("0x0,0,0,0,0,0,0,,city.roads");
    ASSERT_NE(g, nullptr);
    PedestrianManager* pm = g->pedestrianManager.get();
    ASSERT_NE(pm, nullptr);
    GameInstanceNode* kept = spawn("0,0,0", 1);
    GameInstanceNode* going = spawn("0,0,0", 1);
    ASSERT_TRUE(kept && going);
    GroundType* type = typeOf(g);
    for (GameInstanceNode* o : {kept, going}) {
        const std::string add = "obs_add " + std::to_string(o->id);
        type->handleEvent(g, ResourceRef(), kEventText, EventParam::ofText(add.c_str()));
    }
    ASSERT_EQ(members(g->observers), 2);

    // Both objects are already observed here, so the empty list comes from the lack of walkers.
    type->animate(g, 0.0f);
    EXPECT_TRUE(pm->obstacles.empty()) << "no walker to keep away";

    // The density is set before the walkway is added, and the walkway must then bring walkers.
    pm->setDensity(1.0f, 0.0f);
    WalkwayData data;
    WalkwayFault fault;
    ASSERT_TRUE(readWalkText(walkText(1, squareWalkway(1, 30.0f, 50.0f, 50.0f)), &data, &fault)) << fault.what;
    ASSERT_NE(pm->addWalkway(1, data, ResourceRef()), nullptr);
    ASSERT_GT(pm->walkerCount(), 0);
    ResourceRef goingRef;
    goingRef.set(going);
    // Destroyed while still on the ground's list; the next animate() has to notice and drop it.
    destroyNow(goingRef);
    type->animate(g, 0.0f);
    EXPECT_EQ(members(g->observers), 1) << "the one that went is dropped";
    ASSERT_EQ(pm->obstacles.size(), 1u);
    EXPECT_FLOAT_EQ(pm->obstacles[0].radius, kObserverRadius);
    EXPECT_FLOAT_EQ(pm->obstacles[0].x, 0.0f) << "where it answers it is";
    EXPECT_FLOAT_EQ(pm->obstacles[0].speed, 0.0f) << "an object that gives no velocity stands";
}

}  // namespace

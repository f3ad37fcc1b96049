// The game camera from scripts with the physics world in place: its commands (text in, state
// out), its queries, what it asks of the scene, the chase through a player's axes, and the spring
// and the aiming that pull it behind and toward its targets.
#include "physics/body/rigid_body.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/physics_world.h"
#include "physics/service/physics_service.h"
#include "tests/world/player/player_fixture.h"
#include "world/player/camera_type.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Drives a native camera by script and then checks its C++ state. A test runs a script that
// creates objects and queues text commands to them, finds the camera instance by its script name,
// and compares fields, recorded scene calls or the motion of its rigid body. Tests of motion step
// by hand: controlObject lets the camera set its forces, then the physics service moves the body.
// Objects are found through names, which is cleared before a script creates new ones so that K
// means the latest camera.
class Cameras : public PlayerWorld {
protected:
    void SetUp() override {
        physicsService().init();
        PlayerWorld::SetUp();
        gameWorld().setPhysics(&physicsService());
        cameraType = nativeType("camera");
    }
    // The world goes first, while the physics service is still attached and running, because the
    // cameras in it hold bodies that belong to that service.
    void TearDown() override {
        PlayerWorld::TearDown();
        gameWorld().setPhysics(nullptr);
        physicsService().shutdown();
    }
    // Goes from the script name to the node, fetches its payload and takes the native instance out
    // of it. Null comes back when the node or a game payload is missing, so the tests assert the
    // result before they read a field.
    CameraInstance* camera(const std::string& name) {
        ResourceRef ref;
        ref.bind(idOf(name));
        auto* payload = ref.node() ? dynamic_cast<GameInstancePayload*>(ref.node()->fetch(kUseLoadNow, 1.0f, 0, 0)) : nullptr;
        return payload ? static_cast<CameraInstance*>(payload->nativeInstance) : nullptr;
    }
    // Builds script source, not a call: who must be a variable of the same script. Commands that
    // need another object's id are written out in the cases instead, since the id is known only
    // while the script runs and has to be joined to the text there.
    static std::string send(const std::string& who, const std::string& text) {
        return who + ".queueEvent(null, 16, \"" + text + "\");\n";
    }
    std::uint32_t cameraType = 0;
};

TEST_F(Cameras, CommandsSetTheirFieldsAndIdsNameNodesOnly) {
    // The check is a std::function because some of the lambdas capture the fixture to look up ids,
    // which a plain function pointer could not do.
    struct Case {
        const char* name;
        std::string commands;  // sent to K; X is a thing, P a player
        std::function<void(CameraInstance*)> check;
    } cases[] = {
        {"zoom is held to 5..120", send("K", "zoom 200 1"),
         [](CameraInstance* c) { EXPECT_EQ(c->aovTarget, 120.0f); EXPECT_EQ(c->zoomRate, 1.0f); }},
        {"zoom below 5", send("K", "zoom 1 1"), [](CameraInstance* c) { EXPECT_EQ(c->aovTarget, 5.0f); }},
        {"move lowers the least distance and raises the greatest",
         "K.queueEvent(null, 16, \"move \" + X.id() + \" 0,2,4 1.0 0,0,0.5\");",
         [this](CameraInstance* c) {
             EXPECT_EQ(c->moveTarget.id(), idOf("X"));
             // The distance widens the allowed range just far enough to contain itself. Here 1
             // lowers the least distance and leaves the greatest at 10; in the next case 20 raises
             // the greatest and leaves the least at 2.5.
             EXPECT_EQ(c->distance, 1.0f);
             EXPECT_EQ(c->minDistance, 1.0f);
             EXPECT_EQ(c->maxDistance, 10.0f);
             EXPECT_EQ(c->moveOffset.z, 4.0f);
             EXPECT_EQ(c->mountPoint.z, 0.5f);
             EXPECT_NE(c->cameraFlags & kCameraMoveRestart, 0u);
         }},
        {"move far", "K.queueEvent(null, 16, \"move \" + X.id() + \" 0,0,0 20.0\");",
         [](CameraInstance* c) { EXPECT_EQ(c->maxDistance, 20.0f); EXPECT_EQ(c->minDistance, 2.5f); }},
        {"a forged id leaves the target empty", send("K", "move 0x7ffffff0 0,0,0 3.0") + send("K", "look 0x7ffffff1 0,0,0 0,0,0"),
         [](CameraInstance* c) { EXPECT_EQ(c->moveTarget.node(), nullptr); EXPECT_EQ(c->lookTarget.node(), nullptr); }},
        {"look: the direction normalised, a zero one is -z, torque above 0 replaces",
         "K.queueEvent(null, 16, \"look \" + X.id() + \" 0,1,-5 0,3,0 2.5\");" + send("K", "pitch -0.2") +
             "K.queueEvent(null, 16, \"look \" + X.id() + \" 0,1,-5 0,0,0 -1\");",
         [this](CameraInstance* c) {
             EXPECT_EQ(c->lookTarget.id(), idOf("X"));
             // The second look decides this: its zero direction cannot be normalised and becomes
             // -z, replacing the +y that 0,3,0 gave.
             EXPECT_EQ(c->viewDirection.z, -1.0f);
             // The second look carries -1, which is not above 0, so the 2.5 of the first one
             // survives.
             EXPECT_EQ(c->torque, 2.5f);
             EXPECT_EQ(c->cameraFlags & kCameraPitchHold, 0u) << "look clears the pitch hold";
         }},
        {"pitch 2 turns the hold off, height 0.5 lowers the pitch limit", send("K", "pitch -0.2") + send("K", "pitch 2") + send("K", "height 0.5"),
         [](CameraInstance* c) { EXPECT_EQ(c->cameraFlags & kCameraPitchHold, 0u); EXPECT_EQ(c->maxPitch, 0.3f); EXPECT_EQ(c->pitch, 2.0f); }},
        {"height 0 gives the limit back, maxpitch sets it", send("K", "height 0.5") + send("K", "height 0") + send("K", "maxpitch 0.7"),
         [](CameraInstance* c) { EXPECT_EQ(c->maxPitch, 0.7f); }},
        {"dist, smooth, torque, force, roll",
         send("K", "dist 1 5") + send("K", "smooth 0.2 0.3") + send("K", "torque 4") + send("K", "force 1 2 3") + send("K", "roll 0.1"),
         [](CameraInstance* c) {
             EXPECT_EQ(c->minDistance, 1.0f);
             EXPECT_EQ(c->maxDistance, 5.0f);
             EXPECT_EQ(c->lookSmooth, 0.2f);
             EXPECT_EQ(c->moveSmooth, 0.3f);
             EXPECT_EQ(c->torque, 4.0f);
             // These are the second and third numbers of the force command; the first is not
             // checked here.
             EXPECT_EQ(c->springDamping, 2.0f);
             EXPECT_EQ(c->perpDamping, 3.0f);
             EXPECT_EQ(c->roll, 0.1f);
         }},
        {"autozoom on and off, simulate", send("K", "autozoom 1 2 0.5 1") + send("K", "simulate 1"),
         [](CameraInstance* c) {
             EXPECT_NE(c->cameraFlags & kCameraAutozoom, 0u);
             EXPECT_EQ(c->zoomSize, 2.0f);
             EXPECT_EQ(c->zoomBlend, 0.5f);
             EXPECT_NE(c->cameraFlags & kCameraSimulate, 0u);
         }},
        {"follow binds both and zeroes the offsets", "K.queueEvent(null, 16, \"follow \" + X.id());" + send("K", "autozoom 0 0 1 0"),
         [this](CameraInstance* c) {
             // One command sets both targets, so the camera moves after X and looks at it too.
             EXPECT_EQ(c->moveTarget.id(), idOf("X"));
             EXPECT_EQ(c->lookTarget.id(), idOf("X"));
             EXPECT_EQ(c->moveOffset.y, 0.0f);
             EXPECT_EQ(c->lookOffset.z, 0.0f);
             EXPECT_EQ(c->cameraFlags & kCameraAutozoom, 0u);
         }},
        {"angle with a start keeps it", send("K", "angle 0.5 2 1 4"),
         [](CameraInstance* c) { EXPECT_EQ(c->orbitAngle, 0.5f); EXPECT_EQ(c->orbitGain, 2.0f); EXPECT_EQ(c->orbitStart, 4.0f); }},
        {"activate takes a player and drops the targets, deactivate frees it",
         "K.queueEvent(null, 16, \"follow \" + X.id()); K.queueEvent(null, 16, \"activate \" + P.id());",
         [this](CameraInstance* c) {
             EXPECT_EQ(c->controller.id(), idOf("P"));
             EXPECT_NE(c->flags & kCameraActivated, 0u);
             // The follow just before had bound X, so an empty target here is the work of
             // activate.
             EXPECT_EQ(c->moveTarget.node(), nullptr);
         }},
        {"deactivate", "K.queueEvent(null, 16, \"activate \" + P.id());" + send("K", "deactivate") + send("K", "jump 4"),
         [](CameraInstance* c) { EXPECT_EQ(c->controller.node(), nullptr); EXPECT_EQ(c->flags & kCameraActivated, 0u); }},
        {"missing numbers read as the defaults",
         "K.queueEvent(null, 16, \"move \" + X.id() + \" 0,0,0 20.0\"); K.queueEvent(null, 16, \"move \" + X.id());" +
             send("K", "smooth 0.2 0.3") + send("K", "smooth") + send("K", "pitch 2") + send("K", "pitch"),
         [](CameraInstance* c) {
             // The commands with numbers come first so that the bare ones have something to
             // overwrite; otherwise a bare command that did nothing could pass for one that
             // restores the defaults.
             EXPECT_EQ(c->lookSmooth, 0.5f);
             EXPECT_EQ(c->moveSmooth, 0.5f);
             EXPECT_EQ(c->pitch, -0.3f);
             EXPECT_NE(c->cameraFlags & kCameraPitchHold, 0u);
             EXPECT_EQ(c->moveOffset.y, 1.0f);
             EXPECT_EQ(c->moveOffset.z, 3.0f);
             EXPECT_EQ(c->distance, 0.0f) << "no spring";
             // A missing distance reads as 0, and the range stretches down to it just as it does
             // for a given distance.
             EXPECT_EQ(c->minDistance, 0.0f);
         }},
        {"control sets the controller only", "K.queueEvent(null, 16, \"control \" + P.id());",
         [this](CameraInstance* c) { EXPECT_EQ(c->controller.id(), idOf("P")); EXPECT_EQ(c->flags & kCameraActivated, 0u); }},
    };
    // A new camera, thing and player are made for each case, so no setting carries over from the
    // case before. The checks read the fields straight after run, which therefore has to return
    // with the queued commands already carried out.
    for (const Case& c : cases) {
        names.clear();
        run(made("K", cameraType, "0,2,10,0,0,0,1") + made("X", thingType) + made("P", plainPlayerType) + c.commands);
        CameraInstance* k = camera("K");
        ASSERT_NE(k, nullptr) << c.name;
        SCOPED_TRACE(c.name);
        c.check(k);
    }
}

TEST_F(Cameras, QueriesAndWhatRenderAndHideAskOfTheScene) {
    names.clear();
    const std::string printed = run(made("K", cameraType, "0,2,10,0,0,0,3") +
                                    "out(K.getInfo(8, 0) + \" \" + K.getInfo(9, 0) + \" \" + K.getInfo(28, 0) + \" \" +"
                                    " K.getInfo(48, 0) + \" \" + K.getInfo(10, 0) + \" \" + K.getInfo(2, 0) + \" \" + K.getInfo(77, 0) +"
                                    " \" \" + (K.getInfo(1, 0) != 0));\n"
                                    "Viewport V = new Viewport(); V.create(0, 0.0, 0.0, 1.0, 1.0); out(\"V=\" + V.id());\n" +
                                    "K.queueEvent(null, 16, \"render \" + V.id() + \" 0 0 -5 0\");"
                                    "K.queueEvent(null, 16, \"hide \" + V.id()); K.queueEvent(null, 16, \"hide 0\");");
    // The script also prints a V= line, yet it is absent here: run keeps such lines out of its
    // result, and the name can then be looked up through idOf.
    EXPECT_EQ(printed, "1 1 1 1 1 0 0 1");
    CameraInstance* k = camera("K");
    ASSERT_NE(k, nullptr);
    // This guards the step back of five from the end below. Just the tail is compared, because the
    // scene may have recorded other calls before the render command.
    ASSERT_GE(scene.viewCalls.size(), 5u);
    char v[16];
    std::snprintf(v, sizeof v, "%08X", idOf("V"));
    const std::vector<std::string> tail(scene.viewCalls.end() - 5, scene.viewCalls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"attach camera " + std::string(v), "show camera " + std::string(v) + " 0",
                                               "hide camera " + std::string(v), "detach camera " + std::string(v),
                                               RecordingScene::formatted("deactivate %08X", k->viewInstance.id())}))
        << "an order in -65535..-1 becomes 0; hide 0 takes the view away";
    EXPECT_EQ(gameWorld().listenerCount, 0) << "render attached the listener (creation flag 2) and hide let it go";

    ResourceRef body;
    ResourceRef ref;
    ref.bind(idOf("K"));
    // Query 1 answers twice, with the body's id as the return value and through the reference
    // passed in, and the two must agree.
    const auto answered = static_cast<std::uint32_t>(gameWorld().getInfo(ref, 1, &body));
    EXPECT_EQ(answered, body.id());
    RigidBody* b = PhysicsRef::bodyOf(body);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->flags & kBodyNoGravity, 0u);
    EXPECT_EQ(b->flags & kBodyNoCollision, 0u) << "it collides unless its creation flags say no";
    Vector3 at{0, 0, 0};
    // The script got 0 from query 2 because it passed no place for the answer; with a vector to
    // fill, the query returns 1 and writes the position from the creation text.
    EXPECT_EQ(gameWorld().getInfo(ref, 2, &at), 1);
    EXPECT_EQ(at.y, 2.0f);
    EXPECT_EQ(at.z, 10.0f);
}

TEST_F(Cameras, ASpringPullsItBehindItsTargetAndItTurnsToLookAtIt) {
    names.clear();
    run(made("K", cameraType, "0,2,20,0,0,0,16") +
        "ResourceRef up = new ResourceRef(); up.set(" + std::to_string(gameWorld().rootObject().id()) + ");"
        " PhysicsRef T = new PhysicsRef(); T.createBox(up, 1.0, 1.0, 1.0, \"target\"); out(\"T=\" + T.id());\n"
        "K.queueEvent(null, 16, \"move \" + T.id() + \" 0,0,0 4.0\");"
        "K.queueEvent(null, 16, \"look \" + T.id() + \" 0,0,0 0,0,-1\");");
    CameraInstance* k = camera("K");
    ASSERT_NE(k, nullptr);
    RigidBody* b = PhysicsRef::bodyOf(k->body);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->flags & kBodyNoCollision, 0u) << "creation flag 16";
    ResourceRef self;
    self.bind(idOf("K"));
    // This is 12 s of world time. Control comes before the physics step so that the step acts on
    // the forces for the current position.
    for (int i = 0; i < 600; ++i) {
        gameWorld().controlObject(0.02f, self);
        physicsService().step(0.02f);
    }
    const Vector3& p = b->currentState().position;
    // The box is created without a position, so the distance from the origin stands for the
    // distance to the target. It starts at about 20.1, the length of (0, 2, 20).
    const float reach = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    EXPECT_LT(reach, 8.0f) << "pulled from 20 m toward the rest distance of 4";
    EXPECT_GT(reach, 2.0f);
    Vector3 facing;
    facing.rotate(b->currentState().rotation, Vector3{0.0f, 0.0f, -1.0f});
    // The camera looks along its local -z. The vector p runs from the target to the camera, so
    // looking straight at the target gives -1, and -0.8 allows about 37 degrees of error.
    EXPECT_LT((facing.x * p.x + facing.y * p.y + facing.z * p.z) / reach, -0.8f) << "it looks back at the target";
}

TEST_F(Cameras, AChasingCameraReadsItsPlayersAxesAndAnActivatedOneFlies) {
    names.clear();
    run(made("K", cameraType, "0,2,10,0,0,0,0") + made("P", plainPlayerType) + send("P", "device 0") +
        "K.queueEvent(null, 16, \"control \" + P.id()); K.queueEvent(null, 16, \"move \" + P.id() + \" 0,0,0 5.0\");");
    CameraInstance* k = camera("K");
    ASSERT_NE(k, nullptr);
    ResourceRef self;
    self.bind(idOf("K"));
    pushKey(SDL_SCANCODE_H, SDLK_h, true);  // axis 7 up to 0.1
    // An axis moves over several frames, so 40 of them let it reach its end value before control
    // reads it.
    for (int i = 0; i < 40; ++i) inputFrame();
    gameWorld().controlObject(0.02f, self);
    // With the axis at 0.1 the product is -40, well past the limit, so the result is the limit
    // itself with its sign kept.
    EXPECT_NEAR(k->inputForce.x, -10.0f, 1e-4f) << "-400 a(7), cut to length 10";
    EXPECT_EQ(k->inputTorque.y, 0.0f) << "no look target: no torque";
    EXPECT_FLOAT_EQ(k->distance, 5.0f);

    // This is a new script without the variables of the first, so K and P are bound again by id to
    // the same objects.
    run("GameRef K = new GameRef(); K.set(" + std::to_string(idOf("K")) + "); GameRef P = new GameRef(); P.set(" +
        std::to_string(idOf("P")) + "); K.queueEvent(null, 16, \"activate \" + P.id());");
    pushKey(SDL_SCANCODE_H, SDLK_h, false);
    pushKey(SDL_SCANCODE_W, SDLK_w, true);  // axis 6
    // These frames also let the released H axis fall back to 0, which the check of x below relies
    // on.
    for (int i = 0; i < 40; ++i) inputFrame();
    gameWorld().controlObject(0.02f, self);
    EXPECT_NEAR(k->inputForce.z, -6.0f, 1e-3f) << "3 x -2 a(6) forward";
    EXPECT_EQ(k->inputForce.x, 0.0f);
}

TEST_F(Cameras, SimulatingItKeepsRealTimeWhileTheGameRunsSlowed) {
    names.clear();
    run(made("K", cameraType, "0,2,10,0,0,0,0") + send("K", "zoom 30 3") + send("K", "simulate 1"));
    CameraInstance* k = camera("K");
    ASSERT_NE(k, nullptr);
    // The angle is read instead of assumed, so the expected value holds wherever the zoom stands
    // after the script.
    const float start = k->aov;
    gameWorld().setTimeScale(0.25f);
    // At a scale of 0.25 the game gets 0.01 s of these 0.04 s, and the camera makes up the other
    // 0.03 s itself. The gap to 30 shrinks by 0.94 x 0.97 = 0.9118.
    gameWorld().animateAll(0.04f);
    gameWorld().setTimeScale(1.0f);
    // 0.75 x 0.04 s of real time in steps of at most the world's 0.02 s: 0.02 s, then 0.01 s, each
    // running the camera's control, which closes the zoom by 3 x the step.
    const float expected = 30.0f - (30.0f - start) * (1.0f - 3.0f * 0.02f) * (1.0f - 3.0f * 0.01f);
    EXPECT_NEAR(k->aov, expected, 1e-4f);

    run("GameRef K = new GameRef(); K.set(" + std::to_string(idOf("K")) + ");" + send("K", "simulate 0"));
    // Read after the script, so that nothing the script did to the zoom counts. An unchanged angle
    // then shows that the movement measured above came from the camera's own steps.
    const float before = k->aov;
    gameWorld().setTimeScale(0.25f);
    gameWorld().animateAll(0.04f);
    gameWorld().setTimeScale(1.0f);
    EXPECT_EQ(k->aov, before) << "not simulating: no steps of its own";
}

// The aiming torque turns a body of 0.00045 kg m^2 that the step's angular drag slows by
// 1 - 20 h per step: held over a step of 0.02 s at the camera's default torque of 1, it overshot
// a little more every step and the camera spun at its turning limit. It must settle at any step
// the world takes and at the torques the game and scripts give.
TEST_F(Cameras, ItsAimSettlesOnAStillTargetAtTheWorldsStep) {
    struct Case {
        float step, torque;
    } cases[] = {{0.02f, 1.0f}, {1.0f / 60.0f, 1.0f}, {0.02f, 4.0f}, {0.01f, 1.0f}, {0.02f, 0.02f}};
    // The drag factor 1 - 20 h is 0.6 at 0.02 s, about 0.67 at 1/60 s and 0.8 at 0.01 s, so the
    // cases cover different damping as well as weak and strong torque.
    for (const Case& c : cases) {
        SCOPED_TRACE("step " + std::to_string(c.step) + " torque " + std::to_string(c.torque));
        names.clear();
        // The camera 10 m behind the target, turned 1.2 rad away from it, no spring.
        run(made("K", cameraType, "0,0,10,1.2,0,0,16") + "ResourceRef up = new ResourceRef(); up.set(" +
            std::to_string(gameWorld().rootObject().id()) +
            "); PhysicsRef T = new PhysicsRef(); T.createBox(up, 1.0, 1.0, 1.0, \"target\"); out(\"T=\" + T.id());\n"
            "K.queueEvent(null, 16, \"look \" + T.id() + \" 0,0,0 0,0,-1 " + std::to_string(c.torque) + "\");");
        CameraInstance* k = camera("K");
        ASSERT_NE(k, nullptr);
        RigidBody* b = PhysicsRef::bodyOf(k->body);
        ASSERT_NE(b, nullptr);
        ResourceRef self;
        self.bind(idOf("K"));
        float worstLate = 0.0f;
        // The simulated time is 6 s whatever the step, about 300 steps at 0.02 s and 600 at 0.01
        // s.
        const int steps = static_cast<int>(6.0f / c.step);
        for (int i = 0; i < steps; ++i) {
            gameWorld().controlObject(c.step, self);
            physicsService().step(c.step);
            // The first half is left out because the camera must turn quickly there to reach its
            // aim. Keeping the largest speed of the second half catches a swing that happens to be
            // at rest on the last step.
            if (i > steps / 2) worstLate = std::max(worstLate, b->currentState().angularVelocity.length());
        }
        const Vector3& p = b->currentState().position;
        Vector3 facing;
        facing.rotate(b->currentState().rotation, Vector3{0.0f, 0.0f, -1.0f});
        const float reach = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        // The minus sign makes this the cosine of the aiming error: 1 when facing the target, and
        // about 0.36 at the starting 1.2 rad.
        const float along = -(facing.x * p.x + facing.y * p.y + facing.z * p.z) / reach;
        EXPECT_GT(along, std::cos(0.05f)) << "it faces the target within 0.05 rad";
        EXPECT_LT(worstLate, 0.1f) << "and has stopped turning (rad/s)";
    }
}

}  // namespace

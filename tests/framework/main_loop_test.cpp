// The main loop frame by frame on the test's clock: the order of a frame's steps, how the frame time
// is capped and cut into sub-steps, the control threshold, the scripts' budget, the loader
// priority, the frame-time rings and the sound listener.
#include "world_recorder.h"
#include "platform/os/os.h"
#include "runtime/sound/sound.h"
#include "vm/vm_fixture.h"
#include "world_fixture.h"

#include <algorithm>

namespace {

// A recording physics world, scene and set of hooks write each step of a frame to one shared log,
// which the tests compare with the expected order. Time is simulated: rendering and load steps
// move the test clock on, so a frame's length is chosen by the test and is simulated by the frame
// after it. Most tests call start(), spawn recorder objects and then run frame(), which clears the
// log first; some set frameTime and call simulate() directly to look at the sub-steps alone.
class RecordingPhysics : public BodilessPhysics {
public:
    void markNewFrame() override { gWorldLog.push_back("new frame"); }
    int step(float dt) override {
        gWorldLog.push_back("step " + seconds(dt));
        return BodilessPhysics::step(dt);
    }
};

class RecordingScene : public SteppingScene {
public:
    // beginPump reports work only while this is above 0, and pumpOne counts it down.
    int waiting = 0;  // load steps waiting
    // Clock time one load step takes; 0 lets a burst run without moving the clock.
    double stepSeconds = 0.0;
    bool inWindow = false, inTexture = false;
    // The frame counter as each load step saw it, one entry for each step.
    std::vector<std::uint32_t> stepFrames;

    void renderFrame() override {
        // Logged before the base call, which moves the clock on by frameSeconds.
        gWorldLog.push_back("render");
        SteppingScene::renderFrame();
    }
    bool movieInWindow() override { return inWindow; }
    bool movieInTexture() override { return inTexture; }
    bool beginPump() override { return waiting > 0; }
    bool pumpOne() override {
        stepFrames.push_back(frameCounter);
        gSeconds += stepSeconds;
        // True while more steps wait, so the call that does the last one returns false.
        return --waiting > 0;
    }
    // Logged even in frames where beginPump returned false, so "end pump" closes a frame's log
    // with or without loading.
    void endPump() override { gWorldLog.push_back("end pump"); }
};

class MainLoopTest : public WorldTest {
protected:
    RecordingPhysics physics;
    RecordingScene recordingScene;
    // Milliseconds asked of the sleep hook. Static, so that the lambda needs no capture, and
    // therefore cleared in SetUp for each test.
    static inline std::vector<float> sleeps;

    void SetUp() override {
        WorldTest::SetUp();
        sleeps.clear();
        recorder_ = addDataType("Recorder", "native trigger\n");
    }
    // The recorders replace the world's physics, scene and hooks once startWorld has run. run is
    // false only for the test that calls run() itself.
    void start(bool run = true) {
        startWorld();
        useWorldRecorder();
        world().setPhysics(&physics);
        world().setScene(&recordingScene);
        world().hooks.updateInput = [](float t) { gWorldLog.push_back("input " + seconds(t)); };
        world().hooks.setListener = [](const SoundListener&) { gWorldLog.push_back("listener"); };
        world().hooks.updateVoices = [] { gWorldLog.push_back("voices"); };
        world().hooks.sleep = [](float ms) { sleeps.push_back(ms); };
        if (run) world().beginRun();
    }
    GameInstanceNode* recorder(const char* name) { return spawn(recorder_, name); }
    // One frame that takes the given time (its render moves the clock on).
    void frame(double seconds) {
        recordingScene.frameSeconds = seconds;
        gWorldLog.clear();
        world().frame();
    }

    std::uint32_t recorder_ = 0;
};

TEST_F(MainLoopTest, AFrameRunsItsStepsInOrderAndCutsTheSimulatedTimeIntoSubSteps) {
    start();
    GameInstanceNode* a = recorder("A");
    GameInstanceNode* b = recorder("B");
    ASSERT_TRUE(a && b);
    GameRef::setEventMask(refTo(a), kEventTimer);
    GameRef::setEventMask(refTo(b), kEventRemoved);
    // With sub-steps of 0.02, 0.015 and 0.015 the timer is due in the second, at 0.035 s. Its
    // event comes after that sub-step's drives, so B is still driven there and is missing from the
    // third.
    GameRef::addTimer(refTo(a), 0.03f, kTimerEventCode, EventParam::ofInt(7), nullptr);
    // A's timer destroys B; the destruction waits for the pending removals after that sub-step.
    static ResourceRef bRef;
    // Static, because the event hook's lambda captures nothing.
    bRef.set(b);
    WorldRecorder::onEvent = [](const std::string& alias, int code) {
        if (alias == "A" && code == kEventTimer) gameWorld().queueDestroy(bRef);
    };

    // The first frame has no frame time yet: nothing is simulated or controlled.
    frame(0.05);
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"input 0.0000", "new frame", "animate A 0.0000", "animate B 0.0000",
                                                    "listener", "voices", "render", "end pump"}));

    // The log shows the 0.05 s of the frame before; the 0.35 s given here is seen by the next one.
    frame(0.35);
    std::vector<std::string> expected{"input 0.0500", "control A 0.0500", "control B 0.0500", "new frame",
                                      "step 0.0200", "drive A 0.0200", "drive B 0.0200",
                                      "step 0.0150", "drive A 0.0150", "drive B 0.0150",
                                      "event A 128 int 7", "event B 2", "destroyInstance B",
                                      "step 0.0150", "drive A 0.0150",
                                      "animate A 0.0500", "listener", "voices", "render", "end pump"};
    EXPECT_EQ(gWorldLog, expected);
    EXPECT_EQ(bRef.node(), nullptr);

    // A frame of 0.35 s is simulated and animated as 0.1 s. Sub-steps are 0.02 s until the
    // remainder is two steps or less, which is halved (0.04: 0.02, and its 0.02 halved again).
    frame(0.05);
    // Input gets the uncapped 0.35 s, while control and animate get the capped 0.1 s.
    expected = {"input 0.3500", "control A 0.1000", "new frame"};
    for (const char* step : {"0.0200", "0.0200", "0.0200", "0.0200", "0.0100", "0.0100"}) {
        expected.push_back(std::string("step ") + step);
        expected.push_back(std::string("drive A ") + step);
    }
    for (const char* line : {"animate A 0.1000", "listener", "voices", "render", "end pump"}) expected.push_back(line);
    EXPECT_EQ(gWorldLog, expected);
    EXPECT_EQ(world().driveCount, 1) << "B's entries went at the passes after its death";
    // The timer fired once and left its list.
    EXPECT_EQ(world().timerCount, 0);
}

// A remainder above 0.04 gives up a step of 0.02, one from 0.02 to 0.04 is halved, and a smaller
// one is taken whole. So 0.07 runs 0.02, leaving 0.05, then 0.02, leaving 0.03, and that splits
// into two steps of 0.015.
TEST_F(MainLoopTest, SubStepsShareTheLastTwoStepsOfAFrame) {
    start();
    struct Case {
        double frame;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {0.05, {"step 0.0200", "step 0.0150", "step 0.0150"}},
        {0.03, {"step 0.0150", "step 0.0150"}},
        {0.01, {"step 0.0100"}},
        {0.04, {"step 0.0200", "step 0.0100", "step 0.0100"}},
        {0.02, {"step 0.0100", "step 0.0100"}},
        {0.07, {"step 0.0200", "step 0.0200", "step 0.0150", "step 0.0150"}},
    };
    for (const Case& c : cases) {
        world().frameTime = static_cast<float>(c.frame);
        gWorldLog.clear();
        world().simulate();
        std::vector<std::string> steps;
        // Keeps the lines that begin with "step"; "new frame" and the rest are left out.
        for (const std::string& line : gWorldLog)
            if (line.rfind("step", 0) == 0) steps.push_back(line);
        EXPECT_EQ(steps, c.steps) << "frame " << c.frame;
    }
}

TEST_F(MainLoopTest, ControlRunsOnceTheTimeSinceItsLastRunExceedsTheThresholdAndTinyStepsAreCarriedOver) {
    start();
    recorder("A");
    // 0.00004 s a frame: control waits until more than 0.0001 s have gathered, and the physics
    // world carries the steps over until they reach 0.0001 s.
    std::vector<std::vector<std::string>> seen;
    // The sums are 0.00004, 0.00008 and 0.00012, so the third pass is the first above 0.0001. The
    // log has four decimals: each single step reads 0.0000, and the gathered 0.00012 given to
    // control and drive reads 0.0001.
    for (int i = 0; i < 3; ++i) {
        world().frameTime = 0.00004f;
        gWorldLog.clear();
        world().simulate();
        seen.push_back(gWorldLog);
    }
    EXPECT_EQ(seen[0], (std::vector<std::string>{"new frame", "step 0.0000"}));
    EXPECT_EQ(seen[1], (std::vector<std::string>{"new frame", "step 0.0000"}));
    EXPECT_EQ(seen[2], (std::vector<std::string>{"control A 0.0001", "new frame", "step 0.0000", "drive A 0.0001"}));
    EXPECT_NEAR(world().simulatedTime(), 0.00012f, 1e-7f);

    // A time scale of 0 simulates nothing and runs no control, but the removals still run.
    world().setTimeScale(0.0f);
    world().queueDestroy(world().config());
    gWorldLog.clear();
    world().frameTime = 0.05f;
    world().simulate();
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"new frame"}));
    EXPECT_EQ(world().config().node(), nullptr);
}

TEST_F(MainLoopTest, TheScriptsGetTenMillisecondsAFrame) {
    start();
    // The VM's threads run in the interpreter the VM was given: here one that records its slices
    // and uses all it gets.
    FakeInterpreter fake;
    // Moves the clock on by the budget, milliseconds turned into seconds, and returns the whole
    // budget as used, like a thread that never gives way.
    fake.hook = [](Thread&, float budget) {
        gSeconds += budget / 1000.0;
        return budget;
    };
    // Declared after fake and so destroyed before it: the VM gets its real interpreter back while
    // the fake still exists, even when the ASSERT below returns early.
    struct Restore {
        Interpreter* real = vm().interpreter();
        ~Restore() { vm().setInterpreter(real); }
    } restore;
    vm().setInterpreter(&fake);
    Thread* busy = new Thread(&vm(), 0, kThreadKeep, "BUSY");
    // The thread is given a tree node directly instead of a method call; the first tree of
    // GameInit serves, as the fake interpreter stands in for the real one.
    busy->savedNode = (*vm().findClass("LGameInit;")->trees)[0];
    frame(0.0);
    ASSERT_EQ(fake.slices.size(), 1u);
    EXPECT_EQ(fake.slices[0].thread, "BUSY");
    EXPECT_FLOAT_EQ(fake.slices[0].budget, 10.0f);
    // The thread was made with kThreadKeep, and the test ends and deletes it itself.
    busy->kill();
    delete busy;
}

TEST_F(MainLoopTest, ALoadBurstRunsEveryWaitingStepOnAdvancingFrameNumbersThenSleeps) {
    start();
    // A negative priority selects the burst, which runs until nothing waits, with no time limit.
    world().loaderPriority = -1.0f;
    recordingScene.waiting = 3;
    std::uint32_t before = frameCounter;
    frame(0.01);
    // The frame raises the counter once, to before + 1, and the pump raises it further for each
    // later step. Afterwards it is put back, so the next frame follows on as if one frame had
    // passed.
    EXPECT_EQ(recordingScene.stepFrames, (std::vector<std::uint32_t>{before + 1, before + 2, before + 3}));
    EXPECT_EQ(frameCounter, before + 1) << "restored after the pump";
    EXPECT_EQ(sleeps, (std::vector<float>{10.0f}));
}

TEST_F(MainLoopTest, NormalLoadingStopsAtItsShareOfTheSmoothedFrameAfterAtLeastOneStep) {
    start();
    recordingScene.stepSeconds = 0.002;  // each load step takes 2 ms
    recordingScene.waiting = 1000;
    // The limit is (0.1 + 1) x the smoothed pre-load time (0.02 moved 10 % toward this frame's
    // 0.001): 0.01991 s; the steps stop once 0.001 + 0.002 k reaches it.
    world().smoothedPreloadTime = 0.02f;
    frame(0.001);
    // 0.001 + 0.002 x 9 = 0.019 is still under 0.01991; the tenth step brings 0.021 and ends the
    // loading.
    EXPECT_EQ(recordingScene.stepFrames.size(), 10u);
    // Never beyond 0.1 s.
    recordingScene.stepFrames.clear();
    // Smoothing gives 0.9001 and the share 0.99 s, so the cap of 0.1 s decides: after 49 steps
    // 0.099 s have passed, after 50 steps 0.101 s.
    world().smoothedPreloadTime = 1.0f;
    frame(0.001);
    EXPECT_EQ(recordingScene.stepFrames.size(), 50u);
    // At least one step, though the limit is passed at once.
    recordingScene.stepFrames.clear();
    // Smoothing moves 0 to 0.005, a limit of 0.0055 s, while the render alone took 0.05 s.
    world().smoothedPreloadTime = 0.0f;
    frame(0.05);
    EXPECT_EQ(recordingScene.stepFrames.size(), 1u);
    // The sleep belongs to the burst; normal loading does not pause.
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(MainLoopTest, RenderingIsSkippedWhileAMovieHasTheWindowAndPacedWhileOnePlaysIntoATexture) {
    start();
    recordingScene.inWindow = true;
    frame(0.05);
    // No render also means that the clock stands still in this frame, since the render is what
    // moves it.
    EXPECT_EQ(std::count(gWorldLog.begin(), gWorldLog.end(), "render"), 0);
    EXPECT_NE(std::find(gWorldLog.begin(), gWorldLog.end(), "end pump"), gWorldLog.end()) << "loading goes on";

    // A movie into a texture: the frame first sleeps 30 ms less the smoothed frame time.
    recordingScene.inWindow = false;
    recordingScene.inTexture = true;
    // Set by hand just before the frame: the sleep uses this value before the frame's own time is
    // mixed in, so 30 - 12 = 18 ms.
    world().smoothedFrameTime = 0.012f;
    frame(0.05);
    EXPECT_EQ(std::count(gWorldLog.begin(), gWorldLog.end(), "render"), 1);
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_NEAR(sleeps[0], 18.0f, 1e-3f);
    // 30 - 40 is negative, and the sleep hook must not be called at all.
    world().smoothedFrameTime = 0.04f;
    frame(0.05);
    EXPECT_EQ(sleeps.size(), 1u) << "no sleep when the frames are slower than that";
}

TEST_F(MainLoopTest, TheFrameTimeRingKeepsItsLargestSample) {
    start();
    // The ring has 64 slots. The 0.05 sample survives the next 63 frames, and the 64th lands on
    // its slot, which forces a new search for the largest.
    for (int i = 0; i < 64; ++i) frame(0.02);
    frame(0.05);
    EXPECT_NEAR(world().frameRing.maxValue, 0.05f, 1e-6f);
    for (int i = 0; i < 63; ++i) frame(0.02);
    EXPECT_NEAR(world().frameRing.maxValue, 0.05f, 1e-6f) << "its slot is not overwritten yet";
    frame(0.02);
    EXPECT_NEAR(world().frameRing.maxValue, 0.02f, 1e-6f);

    // Ties: the last of equal samples becomes the maximum.
    TimeRing ring;
    ring.store(5, 3.0f);
    // An equal sample does not take over, so slot 5 stays the maximum. Only when slot 5 is
    // overwritten with 1.0 are the slots searched again, which finds the 3.0 in slot 9.
    ring.store(9, 3.0f);
    EXPECT_EQ(ring.maxSlot, 5);
    ring.store(5, 1.0f);
    EXPECT_EQ(ring.maxSlot, 9);
    EXPECT_FLOAT_EQ(ring.maxValue, 3.0f);
}

TEST_F(MainLoopTest, TheListenerFollowsSlotZeroWithItsDirectionsNegatedOrTheOriginWithoutOne) {
    start();
    // Static, so that the hook's lambda can write to it without a capture.
    static SoundListener heard;
    world().hooks.setListener = [](const SoundListener& l) { heard = l; };
    frame(0.02);
    // Without a listener the directions are those of an unrotated one, negated. Zeros that became
    // -0 by the negation still compare equal to 0.
    EXPECT_EQ((std::vector<float>{heard.front.x, heard.front.y, heard.front.z, heard.top.x, heard.top.y, heard.top.z}),
              (std::vector<float>{0, 0, -1, 0, -1, 0}));
    EXPECT_EQ((std::vector<float>{heard.position.x, heard.position.y, heard.position.z}), (std::vector<float>{0, 0, 0}));

    // Two slots in use; a third attach changes nothing; detaching slot 0 moves slot 1 into it.
    GameInstanceNode* a = recorder("A");
    GameInstanceNode* b = recorder("B");
    GameInstanceNode* c = recorder("C");
    world().attachListener(refTo(a));
    // Attaching the same object again takes no second slot, so A and B fill both and C is turned
    // away.
    world().attachListener(refTo(a));
    world().attachListener(refTo(b));
    world().attachListener(refTo(c));
    EXPECT_EQ(world().listenerCount, 2);
    // Position and rotation are set in slot 1 by hand, to show that they move to slot 0 together
    // with the reference.
    world().listeners[1].position = Vector3{1, 2, 3};
    world().listeners[1].rotation.identity();
    world().detachListener(refTo(a));
    EXPECT_EQ(world().listenerCount, 1);
    EXPECT_EQ(world().listeners[0].ref.id(), b->id);
    frame(0.02);
    EXPECT_EQ((std::vector<float>{heard.position.x, heard.position.y, heard.position.z}), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ((std::vector<float>{heard.front.x, heard.front.y, heard.front.z, heard.top.x, heard.top.y, heard.top.z}),
              (std::vector<float>{0, 0, -1, 0, -1, 0}));
    // The world keeps the position it passed to the hook in listenerPosition as well.
    EXPECT_EQ((std::vector<float>{world().listenerPosition.x, world().listenerPosition.y}), (std::vector<float>{1, 2}));
    // A slot whose object dies is dropped at the next simulation step.
    delete b;
    frame(0.02);
    EXPECT_EQ(world().listenerCount, 0);
}

TEST_F(MainLoopTest, ScriptObjectsAreCollectedOnlyAfterMoreThanAHundredWereMade) {
    addType("Garbage", "class Garbage {\n"
                       "  static int finalized;\n"
                       "  void finalize() { finalized = finalized + 1; }\n"
                       "}\n");
    // animate() makes as many objects as the test wrote into the static field and then resets it,
    // so each value written counts for one frame only. The objects are unreachable once the loop
    // is done.
    setClass("GameInit", "class GameInit extends GameType {\n"
                         "  static int make;\n"
                         "  GameInit(int id) { registerCallback(28); }\n"
                         "  void animate() {\n"
                         "    for (int i = 0; i < make; i++) { Garbage g = new Garbage(); }\n"
                         "    make = 0;\n"
                         "  }\n"
                         "}\n");
    start();
    Class* gameInit = vm().findClass("LGameInit;");
    ASSERT_NE(gameInit, nullptr);
    // Calls gameWorld() because it captures nothing, and gives 0 while the class is not loaded.
    auto finalized = [] {
        Class* garbage = gameWorld().vm()->findClass("LGarbage;");
        return garbage ? garbage->getStaticFieldByName("finalized")->asInt() : 0;
    };
    frame(0.02);
    // Objects made during the start would otherwise count toward the hundred.
    vm().createdSinceGc = 0;
    gameInit->getStaticFieldByName("make")->setInt(100);
    // One frame makes the objects, the next could start a collection, and the third leaves time
    // for the finalizers.
    for (int i = 0; i < 3; ++i) frame(0.02);
    EXPECT_EQ(finalized(), 0) << "100 new objects are not enough";
    // The count carries on from the first batch: 100 + 1 = 101 is the first value above 100, and
    // all 101 objects are then finalized.
    gameInit->getStaticFieldByName("make")->setInt(1);
    for (int i = 0; i < 3; ++i) frame(0.02);
    EXPECT_EQ(finalized(), 101) << "the 101st starts a collection at the next frame's VM step";
}

TEST_F(MainLoopTest, ThreadsWaitingOnFrontendRenderAreWokenOnceAFrame) {
    addType("Waiter", "class Waiter extends Thread {\n"
                      "  Waiter() { super(\"WAITER\"); }\n"
                      "  void run() {\n"
                      "    while (true) { Frontend.render.wait(); World.log(\"woken\"); }\n"
                      "  }\n"
                      "}\n");
    // The object to wait on is created before the thread starts, since run() uses it at once.
    setClass("GameInit", "class GameInit extends GameType {\n"
                         "  GameInit(int id) { Frontend.render = new Object(); Waiter w = new Waiter(); w.start(); }\n"
                         "}\n");
    start();
    for (int i = 0; i < 3; ++i) frame(0.02);
    // frame() clears the log, so this counts the wakes of the third frame alone.
    EXPECT_EQ(std::count(gWorldLog.begin(), gWorldLog.end(), "woken"), 1) << "the third frame";
    int woken = 0;
    for (int i = 0; i < 5; ++i) {
        frame(0.02);
        // Added up frame by frame, because each frame() wipes the lines of the one before.
        woken += static_cast<int>(std::count(gWorldLog.begin(), gWorldLog.end(), "woken"));
    }
    EXPECT_EQ(woken, 5);
}

TEST_F(MainLoopTest, ObjectsAreInTheListsTheyAskForAndRemovalsHappenOnceInTheSameCall) {
    start();
    // Set before the spawn, as the object is asked then which lists it wants. Drive is left on,
    // hence the single drive entry.
    WorldRecorder::wantsControl = WorldRecorder::wantsAnimate = false;
    GameInstanceNode* a = recorder("A");
    EXPECT_EQ(world().controlCount, 0);
    EXPECT_EQ(world().driveCount, 1);
    EXPECT_EQ(world().animateCount, 0);
    // A switched on and off again.
    EXPECT_EQ(world().addToList(refTo(a), kWantsAnimate), 1);
    EXPECT_EQ(world().addToList(refTo(a), 5), 0) << "no list of that kind";
    world().removeFromList(refTo(a), kWantsAnimate);
    world().removeFromList(refTo(a), kWantsControl);
    // The animate count is checked after a pass over the list, which drops entries that were
    // switched off.
    world().animateAll(0.01f);
    EXPECT_EQ(world().animateCount, 0);

    // Destroyed twice: once. B's event 2 queues C's destruction, which the same call carries out.
    GameInstanceNode* b = recorder("B");
    GameInstanceNode* c = recorder("C");
    GameRef::setEventMask(refTo(b), kEventRemoved);
    GameRef::setEventMask(refTo(c), kEventRemoved);
    static ResourceRef cRef;
    cRef.set(c);
    WorldRecorder::onEvent = [](const std::string& alias, int code) {
        if (alias == "B" && code == kEventRemoved) gameWorld().queueDestroy(cRef);
    };
    EXPECT_EQ(world().queueDestroy(refTo(b)), 1);
    // The second request is queued as well, hence 2; that it has no further effect shows in B's
    // single event and single destruction below.
    EXPECT_EQ(world().queueDestroy(refTo(b)), 2);
    gWorldLog.clear();
    world().processPending();
    // B's event comes before its destruction, and C, queued from within that event, is handled
    // after B is finished.
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"event B 2", "destroyInstance B", "event C 2", "destroyInstance C"}));
    EXPECT_EQ(cRef.node(), nullptr);
    EXPECT_EQ(world().destroyCount, 0);

    // An unload goes through its own queue, and the object stays in the tree.
    GameInstanceNode* d = recorder("D");
    ResourceRef dRef = refTo(d);
    EXPECT_EQ(world().queueUnload(dRef), 1);
    world().processPending();
    ASSERT_NE(dRef.node(), nullptr);
    EXPECT_FALSE(dRef.node()->isLoaded());
}

TEST_F(MainLoopTest, ATypeThatOnlyAnswersQueriesLeavesTheCallsToItsObjectsScripts) {
    struct AnswersOnly : Gametype {
        // The native type claims all three calls but implements none of them, so what the log
        // shows must come from the script's methods.
        int getInfo(InstanceData*, int code, void*) override { return code == kWantsControl || code == kWantsDrive || code == kWantsAnimate; }
    };
    setClass("Scripted", "class Scripted extends GameType {\n"
                         "  Scripted(int id) { }\n"
                         "  void control(float dt) { World.log(\"control\"); }\n"
                         "  void drive() { World.log(\"drive\"); }\n"
                         "  void animate() { World.log(\"animate\"); }\n"
                         "}\n");
    std::uint32_t type = addDataType("ScriptedType", "native building\nscript scripts\\Scripted.class\n");
    start();
    // Set before the spawn, so that the object made from this type gets the AnswersOnly record.
    setGametypeFactory("building", [](const char*, GameType*) -> Gametype* { return new AnswersOnly; });
    ASSERT_NE(spawn(type, "S"), nullptr);
    // The first frame has no frame time, so the second one's log is compared. 0.015 s is under one
    // sub-step, which is why "drive" appears once.
    frame(0.015);
    frame(0.015);
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"input 0.0150", "control", "new frame", "step 0.0150", "drive", "animate",
                                                    "listener", "voices", "render", "end pump"}));
    // An object with neither a script object nor a native record answers nothing.
    GameInstanceNode* bare = createGameInstanceNode(world().rootObject(), ResourceRef(), "", "bare");
    EXPECT_EQ(world().getInfo(refTo(bare), kWantsControl, nullptr), 0);
}

TEST_F(MainLoopTest, AQuitMessageEndsTheLoopAfterItsFrame) {
    start(false);
    OsMessage quit{};
    quit.id = kOsMessageQuit;
    // Posted before the loop starts, so the first frame finds it. That frame is still completed,
    // and the counter rises by exactly one.
    osPostMessage(quit);
    std::uint32_t before = frameCounter;
    world().run();
    EXPECT_TRUE(world().quit);
    EXPECT_EQ(frameCounter, before + 1);
}

}  // namespace

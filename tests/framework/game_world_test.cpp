// The game world's start-up, the objects it holds and its shutdown, over a "system.rpk" made with
// the pack writer.
#include "world_fixture.h"

// Checks the state that init() alone leaves behind. The ids 1, 4 and 12 are those the system nodes
// have in the pack, so a change to the pack's numbering has to be matched here.
TEST_F(WorldTest, InitBindsTheSystemNodesStartsTheVmAndMakesConfig) {
    startWorld();
    GameWorld& w = world();
    EXPECT_EQ(w.rootGameType().id(), 1u);
    EXPECT_EQ(w.rootObject().id(), 4u);
    EXPECT_EQ(w.defaultCamera().id(), 12u);
    EXPECT_FLOAT_EQ(w.timeScale(), 1.0f);
    ASSERT_NE(w.vm(), nullptr);
    EXPECT_EQ(gameVm(), w.vm());

    // The VM loaded the three system types; their classes came from compiled sources.
    for (const char* name : {"LObject;", "LNative;", "LString;"}) EXPECT_NE(vm().findClass(name), nullptr) << name;

    ResourceNode* root = w.rootObject().node();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->flags & RIF_WORLDTREEROOT);
    ASSERT_NE(root->asInstance(), nullptr);

    GameInstanceNode* config = object(w.config());
    ASSERT_NE(config, nullptr);
    EXPECT_STREQ(config->alias, "Config");
    EXPECT_EQ(config->parent(), root);
    ASSERT_NE(scriptOf(config), nullptr);
    EXPECT_STREQ(scriptOf(config)->cls->getName(), "LConfig;");
    // The settings went where the engine keeps them.
    EXPECT_EQ(resourceEngine().loadRate(), 16);
    EXPECT_EQ(engineSettings().textureSaveQuality, 87);
    EXPECT_EQ(w.gameInit().id(), 0u) << "made by run(), not init()";
}

TEST_F(WorldTest, RunMakesGameInitFromTheTypeTheSettingNamesAndItsConstructorStartsTheScripts) {
    setClass("GameInit", "class GameInit extends GameType {\n"
                         "  GameInit(int id) { World.log(\"GameInit \" + id); registerCallback(28); }\n"
                         "  void animate() { World.log(\"animate\"); System.exit(); }\n"
                         "}\n");
    startWorld();
    // Returns only because the script's animate() calls System.exit(). A GameInit class without
    // that call would keep the loop going.
    world().run();
    ASSERT_NE(object(world().gameInit()), nullptr);
    EXPECT_STREQ(world().gameInit().node()->alias, "GameInit");
    EXPECT_EQ(world().gameInit().node()->parent(), world().rootObject().node());
    // Script ints are signed 32-bit values, so the id is converted the same way before printing.
    // An id with its top bit set appears as a negative number in the script's log.
    std::string id = std::to_string(static_cast<std::int32_t>(world().gameInit().id()));
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"GameInit " + id, "animate"}));
    EXPECT_EQ(frameCounter, 2u) << "the frame in which exit was seen ran to its end, and no other";
}

TEST_F(WorldTest, AnInitSettingThatNamesNoGameTypeLeavesGameInitUnbound) {
    setConfig("int init = 3;");
    startWorld();
    // beginRun() makes GameInit without entering the frame loop, which no script here would end.
    // Id 3 exists in the message as eight hex digits, and the failure leaves gameInit at id 0
    // rather than stopping the start.
    world().beginRun();
    EXPECT_EQ(world().gameInit().id(), 0u);
    EXPECT_NE(errorLog().find("\"init\" (00000003) names no game type"), std::string::npos) << errorLog();
}

TEST_F(WorldTest, ReleaseDestroysConfigAndGameInitThroughTheQueueWhileTheVmStillRuns) {
    setClass("GameInit", "class GameInit extends GameType {\n"
                         "  GameInit(int id) { setEventMask(2); }\n"
                         "  void handleEvent(GameRef sender, int kind, String text) { World.log(\"GameInit got \" + kind); }\n"
                         "}\n");
    startWorld();
    world().beginRun();
    // Separate references are taken before release(), so that the test can afterwards ask whether
    // the nodes themselves are gone, whatever the world does with its own references.
    ResourceRef gameInit = refTo(world().gameInit().node());
    ResourceRef config = refTo(world().config().node());
    ASSERT_NE(gameInit.node(), nullptr);
    world().release();
    EXPECT_EQ(world().vm(), nullptr);
    EXPECT_EQ(gameVm(), nullptr);
    EXPECT_EQ(gameInit.node(), nullptr);
    EXPECT_EQ(config.node(), nullptr);
    EXPECT_EQ(world().rootObject().node(), nullptr) << "the root object is unloaded and deleted";
    // The handler is script code, so this entry can only appear if the VM was still running when
    // GameInit received its event during release().
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"GameInit got 2"}));
    resourceEngine().destroyRoot();
    world().clear();
    EXPECT_EQ(world().destroyCount, 0);
}

TEST_F(WorldTest, ConfigIsACollectorRootAndSurvivesCollections) {
    startWorld();
    Instance* config = scriptOf(world().config().node());
    ASSERT_NE(config, nullptr);
    // Unpinned, so only the host's roots keep it.
    config->unpin();
    // All three steps are needed for a real test: collection finds unreachable objects,
    // finalization runs for them, and flushing the list deletes them. Only then does an unchanged
    // instance show that a root held it.
    vm().gc();
    vm().runFinalization();
    vm().flushDeleteList();
    EXPECT_EQ(scriptOf(world().config().node()), config);
    EXPECT_EQ(GetConfigDataInt("init"), 80);
    // Restores the pin removed above, so that shutdown finds the instance as start-up left it.
    config->pin();
}

// A negative value leaves the previous scale in place, so -1 after 0.5 still reads 0.5. Zero is
// accepted, which makes it the lowest valid scale.
TEST_F(WorldTest, TimeScaleIgnoresNegativeValues) {
    startWorld();
    world().setTimeScale(0.5f);
    world().setTimeScale(-1.0f);
    EXPECT_FLOAT_EQ(world().timeScale(), 0.5f);
    world().setTimeScale(0.0f);
    EXPECT_FLOAT_EQ(world().timeScale(), 0.0f);
}

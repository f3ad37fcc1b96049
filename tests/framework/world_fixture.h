// The game-world tests' fixture: the world of world_data.h started over its "system.rpk" as the
// game starts it (GameWorld::init), with the engine's own VM host, on the test's clock: gSeconds,
// which frames advance as the test says (by default the scene does at every rendered frame).
#pragma once

#include "framework/objects/game_type.h"
#include "support/error_capture.h"
#include "support/file_layer.h"
#include "support/files.h"
#include "tests/framework/world_data.h"
#include "vm/classes/class.h"
#include "vm/objects/instance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class WorldTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kGameInitLocal = WorldData::kGameInitLocal;

    ErrorCapture capture;
    SteppingScene scene;
    WorldData data;

    void SetUp() override {
        startFileLayer();
        frameCounter = 1;
        gSeconds = 0.0;
        gWorldLog.clear();
        engineSettings() = EngineSettings{};
        resourceEngine().init();
    }
    void TearDown() override {
        capture.throwOnExit = false;
        if (started_) {
            started_ = false;
            WorldData::stop();
        }
        resourceEngine().deinit();
        stopFileLayer();
    }

    static std::string configSource(const std::string& more) { return WorldData::configSource(more); }
    std::uint32_t addType(const std::string& name, const std::string& source, const std::string& moreData = "") {
        return data.addType(name, source, moreData);
    }
    std::uint32_t addDataType(const std::string& alias, const std::string& text) { return data.addDataType(alias, text); }
    std::uint32_t addPackObject(std::uint32_t typeLocal, const std::string& params = "") { return data.addPackObject(typeLocal, params); }
    void setConfig(const std::string& more) { data.setConfig(more); }
    void setClass(const std::string& name, const std::string& source) { data.setClass(name, source); }

    // Writes the data and starts the world as the game does; the world's clock and the VM's are
    // the test's.
    void startWorld() {
        bootWorld();
        if (!HasFatalFailure()) world().vm()->setClock(testMs);
    }
    // The same, for a test that expects start-up to stop with a fatal error.
    void startWorldExpectingFatal(const std::string& what) {
        expectFatal([&] { bootWorld(false); }, what);
    }
    void bootWorld(bool catchFatal = true) {
        ASSERT_TRUE(data.write());
        started_ = true;
        if (!catchFatal) {
            WorldData::start(&scene);
            return;
        }
        try {
            WorldData::start(&scene);
        } catch (const FatalExit&) {
            FAIL() << "fatal error at start-up: " << lastError(capture);
        }
        ASSERT_EQ(resourceEngine().registerPack("system.rpk"), 0);
    }

    static GameWorld& world() { return gameWorld(); }
    static JVM& vm() { return *gameWorld().vm(); }
    static ResourceNode* node(std::uint32_t id) { return resourceEngine().getNode(id, 0); }
    static GameInstanceNode* object(const ResourceRef& ref) { return dynamic_cast<GameInstanceNode*>(ref.node()); }
    static ResourceRef refTo(ResourceNode* n) {
        ResourceRef r;
        r.set(n);
        return r;
    }
    // A run-time object under the root game object.
    static GameInstanceNode* spawn(std::uint32_t type, const char* name = nullptr, const char* params = "") {
        ResourceRef typeRef;
        typeRef.bindTyped(type, U_TGAME);
        return createGameInstanceNode(gameWorld().rootObject(), typeRef, params, name);
    }
    static Instance* scriptOf(ResourceNode* n) {
        auto* o = dynamic_cast<GameInstanceNode*>(n);
        return o ? o->payload.scriptObject : nullptr;
    }
    static std::string lastError(const ErrorCapture& c) { return c.boxes.empty() ? std::string() : c.boxes.back().text; }
    static std::string errorLog() { return readWholeFile("error.log"); }

    // Runs f, which must end in a fatal error whose text contains what.
    template <class F> void expectFatal(F&& f, const std::string& what) {
        bool fatal = false;
        try {
            f();
        } catch (const FatalExit&) {
            fatal = true;
        }
        ASSERT_TRUE(fatal) << "no fatal error; expected: " << what;
        EXPECT_NE(lastError(capture).find(what), std::string::npos) << "got: " << lastError(capture);
    }

private:
    bool started_ = false;
};

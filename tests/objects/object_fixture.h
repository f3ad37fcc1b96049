// The fixture of the tests of native types read from definitions (the objects', and the vehicles'
// built on it): the file layer, the resource engine with the game-object, game-type,
// physics-instance and scene node kinds, the physics world, the object type's factory, and a world
// object everything stands under. A test writes its definition files and "objects.rpk", whose game
// types name them, and makes objects of them.
#pragma once

#include "framework/config_settings.h"
#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "framework/script_api/engine_values.h"
#include "framework/world/game_world.h"
#include "objects/object_type.h"
#include "physics/physics_world.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/scene_hooks.h"
#include "resources/resource_engine.h"
#include "support/error_capture.h"
#include "support/file_layer.h"
#include "support/files.h"
#include "tools/pack_writer.h"
#include "tools/physics_scenes.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

class ObjectTest : public ::testing::Test {
protected:
    static constexpr const char* kPack = "objects.rpk";

    void SetUp() override {
        startFileLayer();
        installSceneHooks();
        s.start();
        physicsWorld().init();
        registerObjectType();
        engineSettings() = EngineSettings{};
        engineValues().timeOfDay = 12 * 3600;
    }
    void TearDown() override {
        capture.throwOnExit = false;
        s.stop();
        RenderTechnique::clearCache();
        gameWorld().clear();
        physicsWorld().shutdown();
        registerObjectType(false);
        uninstallSceneHooks();
        stopFileLayer();
    }

    // A node of the pack: a game type whose data is a line, or a node of another type without data.
    void addNode(std::uint32_t local, int type, const std::string& data = "") {
        PackNodeRecord n;
        n.id = local;
        n.type = static_cast<std::uint8_t>(type);
        n.alias = "n" + std::to_string(local);
        n.data = data;
        nodes_.push_back(n);
    }
    // Game type local 1 of an object (or another native keyword) whose definition file is text;
    // more nodes as the test added them.
    template <class T = ObjectType>
    T* defineType(const std::string& text, std::uint32_t local = 1, const char* keyword = "object") {
        define(text, local, keyword);
        return loadType<T>(local);
    }
    // The same without loading it: the pack is written by the first load, so a test that makes
    // several types defines them all first.
    void define(const std::string& text, std::uint32_t local, const char* keyword = "object") {
        std::string file = keyword + std::to_string(local) + ".cfg";
        writeWholeFile(file.c_str(), text);
        addNode(local, U_TGAME, std::string("native ") + keyword + " " + file + "\n");
    }
    template <class T = ObjectType> T* loadType(std::uint32_t local) {
        writePack();
        ResourceNode* node = resourceEngine().getNode(resourceEngine().idOf(kPack, local), U_TGAME);
        GameTypePayload* p = gameTypePayloadOf(node, kUseLoadNow);
        return p ? dynamic_cast<T*>(p->nativeType) : nullptr;
    }
    void writePack() {
        if (written_) return;
        PackWriter w;
        for (const PackNodeRecord& n : nodes_) w.addNode(n);
        ASSERT_TRUE(w.writeFile(kPack));
        written_ = true;
    }
    static ResourceNode* packNode(std::uint32_t local, int type) {
        return resourceEngine().getNode(resourceEngine().idOf(kPack, local), type);
    }

    // An object of game type local under the world, made from its creation text.
    GameInstanceNode* spawn(const char* params, std::uint32_t local = 1) {
        ResourceRef type;
        type.bindTyped(resourceEngine().idOf(kPack, local), U_TGAME);
        return createGameInstanceNode(scene::refTo(s.world), type, params, "prop");
    }
    static ObjectInstance* instanceOf(GameInstanceNode* o) {
        return o ? static_cast<ObjectInstance*>(o->payload.nativeInstance) : nullptr;
    }
    static std::string errorLog() { return readWholeFile("error.log"); }

    // A definition that its type refuses a line of: the message logged after "<file>, ", and a
    // number the test's check reads.
    struct Refusal {
        const char* text;
        const char* message;
        int expected = 0;
    };
    // Makes each text the definition of a game type of keyword of its own (locals from 2), loads
    // them in turn, checks that each logged its message, and lets check look at what the type kept.
    template <class T, class F> void expectRefusals(const std::vector<Refusal>& cases, const char* keyword, F&& check) {
        std::uint32_t local = 1;
        for (const Refusal& c : cases) define(c.text, ++local, keyword);
        local = 1;
        for (const Refusal& c : cases) {
            SCOPED_TRACE(c.text);
            std::remove("error.log");
            T* t = loadType<T>(++local);
            ASSERT_NE(t, nullptr);
            std::string expected = keyword + std::to_string(local) + ".cfg, " + c.message;
            EXPECT_NE(errorLog().find(expected), std::string::npos) << "logged: " << errorLog();
            check(*t, c);
        }
    }
    // Whether the object waits in the world's destroy queue.
    static bool queuedForDestruction(const ResourceNode* o) {
        for (ListLink* l = gameWorld().destroyQueue.first(); l; l = l->next())
            if (static_cast<ObjectRefNode*>(l)->ref.node() == o) return true;
        return false;
    }

    ErrorCapture capture;
    scene::Scene s;

private:
    std::vector<PackNodeRecord> nodes_;
    bool written_ = false;
};

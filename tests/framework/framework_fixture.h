// Set-up of the framework tests: the file layer and the loader in the test's folder, the resource
// engine with the game-type node kind, and a VM with the script compiler and the tree interpreter,
// which is also the game's VM. The VM finds classes through the engine's host, in the packs of the
// resource engine, and its Native objects free their peers when they are finalized, as the game's
// ResourceRef classes do.
#pragma once

#include "framework/engine_host.h"
#include "framework/objects/game_type.h"
#include "framework/world/game_world.h"
#include "resources/resource_engine.h"
#include "support/file_layer.h"
#include "support/files.h"
#include "tests/framework/script_peers.h"
#include "tools/pack_writer.h"
#include "vm/frontend_run.h"

#include <string>
#include <vector>

class FrameworkTest : public ScriptRunTest {
protected:
    void SetUp() override {
        startFileLayer();
        ScriptRunTest::SetUp();
        load(objectClass());
        load(peerNativeClass());
        load(stringClass());
        vm->registerNative("LNative;", "finalize", "()V", freeScriptPeer);
        resourceEngine().init();
        writeSystemPack();
        vm->setHost(&engineHost);
        registerGameTypeNodes();
        setGameVm(vm.get());
    }
    void TearDown() override {
        resourceEngine().deinit();
        resourceEngine().setNodeMaker(U_TGAME, nullptr);
        setGameVm(nullptr);
        ScriptRunTest::TearDown();
        stopFileLayer();
    }
    static std::string errorLog() { return readWholeFile("error.log"); }

    // The "system.rpk" every class lookup searches: its root game type (local number 1) and the
    // package "lang" below it, both empty unless a test adds nodes.
    static void writeSystemPack(const std::vector<PackNodeRecord>& more = {}) {
        PackWriter w;
        PackNodeRecord root;
        root.id = 1;
        root.type = U_TGAME;
        root.alias = "system";
        w.addNode(root);
        PackNodeRecord lang;
        lang.parentId = 1;
        lang.id = 2;
        lang.type = U_TGAME;
        lang.alias = "lang";
        w.addNode(lang);
        for (const PackNodeRecord& n : more) w.addNode(n);
        w.writeFile("system.rpk");
    }

    static ClassWriter peerNativeClass() {
        ClassWriter w("LNative;");
        w.field("ptr", "I");
        w.nativeMethod("finalize", "()V");
        return w;
    }
    EngineHost engineHost{&gameWorld()};
};

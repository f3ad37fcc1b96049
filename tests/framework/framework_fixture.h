// Set-up of the framework tests: the file layer and the loader in the test's folder, the resource
// engine with the game-type node kind, and a VM with the script compiler and the tree interpreter,
// which is also the game's VM.
#pragma once

#include "framework/game_type.h"
#include "resources/resource_engine.h"
#include "runtime/files/loader.h"
#include "runtime/files/osfile.h"
#include "runtime/core/sync.h"
#include "runtime/files/vfs.h"
#include "support/files.h"
#include "vm/frontend_run.h"

#include <cstdio>
#include <string>

class FrameworkTest : public ScriptRunTest {
protected:
    void SetUp() override {
        std::remove("error.log");
        // The file layer's locks come from the semaphore table, which the VM's channel uses too.
        initSemaphoreTable();
        initTempFolder();
        AsyncLoader::start();
        Vfs::init();
        ScriptRunTest::SetUp();
        loadRootClasses();
        resourceEngine().init();
        registerGameTypeNodes();
        setGameVm(vm.get());
    }
    void TearDown() override {
        resourceEngine().deinit();
        resourceEngine().setNodeMaker(U_TGAME, nullptr);
        setGameVm(nullptr);
        ScriptRunTest::TearDown();
        Vfs::shutdown();
        AsyncLoader::stop();
        closeTempFolder();
        closeAllSemaphores();
    }
    static std::string errorLog() { return readWholeFile("error.log"); }
};

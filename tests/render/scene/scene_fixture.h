// The scene tests' fixture on the scene's memory device, with the file layer, the loader thread and
// the render-resource lists.
#pragma once

#include "render/scene/meshes/render_resources.h"
#include "render/scene/memory_device.h"
#include "resources/frame_counter.h"
#include "resources/resource_engine.h"
#include "runtime/core/sync.h"
#include "runtime/files/loader.h"
#include "runtime/files/osfile.h"
#include "runtime/files/vfs.h"
#include "support/error_capture.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using FakeVertexBuffer = MemoryVertexBuffer;
using FakeIndexBuffer = MemoryIndexBuffer;
using FakeMaterial = MemoryMaterial;
using FakeDevice = MemorySceneDevice;

// Gives each test a running file layer, loader thread and render-resource lists over a scene
// device that lives in memory. SetUp installs that device and remembers the one it replaced;
// TearDown puts the old one back first, then stops the loader before the resource lists and file
// layer close. A derived fixture that overrides either method has to call the base one as well.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A log left by an earlier run would otherwise look like this test's own errors.
        std::remove("error.log");
        initSemaphoreTable();
        initTempFolder();
        AsyncLoader::start();
        Vfs::init();
        frameCounter = 1;
        renderResourcesInit();
        previous_ = setSceneDevice(&device);
        resourceEngine().vertexBytes = 0;
    }
    void TearDown() override {
        setSceneDevice(previous_);
        AsyncLoader::stop();
        renderResourcesShutdown();
        Vfs::shutdown();
        closeTempFolder();
        closeAllSemaphores();
    }

    FakeDevice device;
    ErrorCapture errors;

private:
    SceneDevice* previous_ = nullptr;
};

// One texture set read from file set 0 unchanged.
inline MaterialVertexFormat oneTextureSet() {
    MaterialVertexFormat f;
    f.flags = 0x241;
    f.setCount = 1;
    f.sets[0].channel = 0;
    return f;
}

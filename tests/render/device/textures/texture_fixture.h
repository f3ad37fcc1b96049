// A texture manager over the GPU layer's recording device, which keeps every texture's levels in
// memory without drawing.
#pragma once

#include "platform/gpu/gpu.h"
#include "render/device/textures/texture.h"
#include "runtime/core/sync.h"
#include "runtime/files/osfile.h"
#include "runtime/files/vfs.h"
#include "support/error_capture.h"

#include <gtest/gtest.h>

#include <cstdio>

// The manager and its device, made and checked by the fixture that holds them.
class RecordingTextures {
protected:
    void openTextures() {
        baseline_ = gpuLiveObjectCount();
        GpuSystemOptions o;
        o.backend = kGpuBackendRecording;
        system = gpuCreateSystem(o);
        ASSERT_NE(system, nullptr);
        GpuPresentParameters p;
        p.backBufferWidth = 64;
        p.backBufferHeight = 64;
        p.backBufferFormat = kGpuFmtX8R8G8B8;
        ASSERT_EQ(system->CreateDevice(0, kGpuDevHal, nullptr, kGpuCreateMixedVertexProcessing, &p, &gpu), kGpuOk);
        ASSERT_EQ(chooseTextureFormats(*system, kGpuFmtX8R8G8B8), nullptr);
        manager = new TextureManager(gpu);
    }
    void closeTextures() {
        delete manager;
        manager = nullptr;
        if (gpu) {
            EXPECT_EQ(gpu->Release(), 0u);
        }
        if (system) {
            EXPECT_EQ(system->Release(), 0u);
        }
        EXPECT_EQ(gpuLiveObjectCount(), baseline_) << "objects of the GPU layer leaked";
    }

    GpuSystem* system = nullptr;
    GpuDevice* gpu = nullptr;
    TextureManager* manager = nullptr;

private:
    std::int64_t baseline_ = 0;
};

// With the file layer, through which image files are read, and the error log.
class TextureManagerTest : public ::testing::Test, protected RecordingTextures {
protected:
    void SetUp() override {
        std::remove("error.log");
        initSemaphoreTable();
        initTempFolder();
        Vfs::init();
        openTextures();
    }
    void TearDown() override {
        closeTextures();
        Vfs::shutdown();
        closeTempFolder();
        closeAllSemaphores();
    }

    ErrorCapture errors;
};

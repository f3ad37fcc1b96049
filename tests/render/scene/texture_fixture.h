// Scene tests with a texture manager over the GPU layer's recording device, which keeps every
// texture's levels in memory without drawing.
#pragma once

#include "render/scene/meshes/texture_resource.h"
#include "render/scene/scene_fixture.h"
#include "render/scene/texture.h"

class TextureTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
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
        device.textures = manager;
        textureSettings() = TextureSettings{};
        textureCounters() = TextureCounters{};
        resourceEngine().textureBytes = 0;
    }
    void TearDown() override {
        delete manager;
        device.textures = nullptr;
        if (gpu) {
            EXPECT_EQ(gpu->Release(), 0u);
        }
        if (system) {
            EXPECT_EQ(system->Release(), 0u);
        }
        EXPECT_EQ(gpuLiveObjectCount(), baseline_) << "objects of the GPU layer leaked";
        SceneTest::TearDown();
    }

    GpuSystem* system = nullptr;
    GpuDevice* gpu = nullptr;
    TextureManager* manager = nullptr;

private:
    std::int64_t baseline_ = 0;
};

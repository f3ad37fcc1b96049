// Scene tests with a texture manager over the GPU layer's recording device, which keeps every
// texture's levels in memory without drawing.
#pragma once

#include "framework/config_settings.h"
#include "render/device/textures/texture.h"
#include "render/device/textures/texture_fixture.h"
#include "render/scene/meshes/texture_resource.h"
#include "render/scene/scene_fixture.h"

class TextureTest : public SceneTest, protected RecordingTextures {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        openTextures();
        device.textures = manager;
        engineSettings() = EngineSettings{};
        textureCounters() = TextureCounters{};
        resourceEngine().textureBytes = 0;
    }
    void TearDown() override {
        closeTextures();
        device.textures = nullptr;
        SceneTest::TearDown();
    }
};

// The scene engine's tests: the scene's node kinds and hooks, the resource engine, and the scene
// engine started on a window of the given size through llvmpipe; at the end the world's nodes go
// before the device, as in the game.
#pragma once

#include "framework/config_settings.h"
#include "framework/script_api/engine_values.h"
#include "render/scene/gfx_engine.h"
#include "render/scene/scene_fixture.h"
#include "render/scene/scene_hooks.h"
#include "render/scene/views/render_view.h"

class SceneEngineTest : public SceneTest {
protected:
    GfxEngine& gfx = gfxEngine();

    // The window size; before SetUp.
    int width = 800, height = 600;

    void SetUp() override {
        SceneTest::SetUp();
        installSceneHooks();
        resourceEngine().init();
        engineSettings() = EngineSettings{};
        engineSettings().gamma = 1.0f;
        engineValues() = EngineValues{};
        gfx.init(width, height, 32, 1);
        ASSERT_TRUE(gfx.hasDevice());
        skipPresent = 0;
    }
    void TearDown() override {
        resourceEngine().destroyRoot();
        gfx.shutdown();
        skipPresent = 0;
        viewSettings() = ViewSettings{};
        resourceEngine().deinit();
        uninstallSceneHooks();
        renderResourcesInit();
        engineValues() = EngineValues{};
        engineSettings() = EngineSettings{};
        SceneTest::TearDown();
    }

    static ResourceRef refOf(ResourceNode* n) {
        ResourceRef r;
        r.set(n);
        return r;
    }
};

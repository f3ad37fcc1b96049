// The scene engine's tests: the scene's node kinds and hooks, the resource engine, and the scene
// engine started on a window of the given size through llvmpipe; at the end the world's nodes go
// before the device, as in the game.
#pragma once

#include "framework/config_settings.h"
#include "framework/script_api/engine_values.h"
#include "render/scene/gfx_engine.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/instances/runtime_creators.h"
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

    // A viewport node; the engine makes its root on creation.
    static ResourceRef viewport(int priority, float left = 0, float top = 0, float width = 1, float height = 1) {
        return refOf(createViewportNode(0, priority, left, top, width, height));
    }

    // A camera instance under parent of a new camera type (aspect 0: the viewport's; near 1 m, far
    // 100 m), at position (metres), looking along -z.
    static ResourceRef camera(float aov = 90.0f, float ratio = 0.0f, Vector3 at = Vector3{0, 0, 0},
                              const ResourceRef& parent = ResourceRef()) {
        ResourceRef type = refOf(createRenderCameraNode(ResourceRef(), ratio, aov, 1.0f, 100.0f, 0.0f, 1.0f, 0));
        auto* node = static_cast<RenderInstanceNode*>(createRenderInstanceNode(parent, type, "cam"));
        BoneEntry* e = node->payload.findBoneById(node->payload.getBoneId("bone00"));
        e->world.setIdentity();
        e->world.at(3, 0) = at.x * 10, e->world.at(3, 1) = at.y * 10, e->world.at(3, 2) = at.z * 10;
        return refOf(node);
    }
};

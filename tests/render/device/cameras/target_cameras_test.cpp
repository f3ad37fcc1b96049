// The cameras that draw into textures, on the recording back end: the aimed and pole cameras and
// their texture matrices, the target pass and its states, box fits, the atlas, and the shadow-map
// pass.
#include "../device_fixture.h"

#include "platform/gpu/gpu_math.h"
#include "render/device/cameras/target_cameras.h"
#include "render/device/textures/texture.h"

#include <cmath>

namespace {
Matrix44 identity() {
    Matrix44 m;
    m.setIdentity();
    return m;
}

// (x, y, z, 1) through m.
void through(const Matrix44& m, float x, float y, float z, float out[4]) {
    for (int j = 0; j < 4; ++j) out[j] = x * m.at(0, j) + y * m.at(1, j) + z * m.at(2, j) + m.at(3, j);
}

class TargetCameras : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        open(64, 48, 32, true, recordingOptions(caps));
        Matrix44 i = identity();
        low->SetViewMatrix(i, &i);
        low->SetWorldMatrix(i);
        target = keep(low->CreateRenderTexture(64, 64));
        ASSERT_EQ(low->BeginFrame(), 1);
        recorder->clear();
    }
    void TearDown() override {
        if (low) low->EndFrame();
        DeviceTest::TearDown();
    }
    GpuMatrix deviceTransform(std::uint32_t state) {
        GpuMatrix m;
        device()->GetTransform(state, &m);
        return m;
    }
    GpuCapsProfile caps = kGpuCapsShaderModel2;
    Texture* target = nullptr;
};
}  // namespace

// Radius 10 at the origin: the centre maps to (0.5, 0.5), and a point 10 units along the aimed
// camera's x axis to s = 1.
TEST_F(TargetCameras, AnAimedCameraMapsItsSquareOntoTheTarget) {
    const float d[3] = {0.3f, -1.0f, 0.2f}, c[3] = {0, 0, 0};
    ASSERT_TRUE(low->TargetCameraAim(target, d, c, 10.0f));
    EXPECT_EQ(low->GetCameraTarget(), target);
    EXPECT_EQ(low->CameraPole(), 0);
    EXPECT_EQ(low->CameraScale(), 10.0f);
    const Matrix44& t = low->CameraTextureMatrix();
    float out[4];
    through(t, 0, 0, 0, out);
    EXPECT_NEAR(out[0], 0.5f, 1e-5f);
    EXPECT_NEAR(out[1], 0.5f, 1e-5f);
    const Matrix44& view = low->CameraView();
    through(t, 10 * view.at(0, 0), 10 * view.at(1, 0), 10 * view.at(2, 0), out);
    EXPECT_NEAR(out[0], 1.0f, 1e-5f);
    EXPECT_NEAR(out[1], 0.5f, 1e-5f);
    // Its third column is the direction.
    float n = std::sqrt(0.3f * 0.3f + 1.0f + 0.04f);
    EXPECT_NEAR(view.at(1, 2), -1.0f / n, 1e-5f);
    // Too small a radius changes nothing.
    const float elsewhere[3] = {5, 5, 5};
    EXPECT_FALSE(low->TargetCameraAim(nullptr, d, elsewhere, 0.00005f));
    EXPECT_EQ(low->GetCameraTarget(), target);
    EXPECT_EQ(low->CameraScale(), 10.0f);
}

TEST_F(TargetCameras, APoleCameraRefusesALightAlongThePole) {
    const float base[3] = {0, 0, 0}, up[3] = {0, 1, 0}, along[3] = {0, -1, 0}, across[3] = {0.6f, -0.8f, 0};
    EXPECT_FALSE(low->TargetCameraPole(target, base, up, 20.0f, 4.0f, along));
    EXPECT_EQ(low->GetCameraTarget(), nullptr);
    ASSERT_TRUE(low->TargetCameraPole(target, base, up, 20.0f, 4.0f, across));
    EXPECT_EQ(low->CameraPole(), 1);
    EXPECT_EQ(low->CameraScale(), 1.0f);
    EXPECT_FLOAT_EQ(low->CameraCentre()[1], 10.0f);
    // The pole runs down the middle of the shadow texture, its middle at t = 0.
    float foot[4], top[4];
    through(low->CameraTextureMatrix(), 0, 0, 0, foot);
    through(low->CameraTextureMatrix(), 0, 20, 0, top);
    EXPECT_NEAR(foot[0], 0.5f, 1e-4f);
    EXPECT_NEAR(top[0], 0.5f, 1e-4f);
    EXPECT_NEAR(foot[1], -top[1], 1e-4f);
    EXPECT_GT(std::fabs(foot[1]), 0.1f);
}

// Casters become an opaque white silhouette; the first clears and keeps the border clear; the
// end gives everything back.
TEST_F(TargetCameras, ATargetPassDrawsSilhouettesAndGivesItsStatesBack) {
    const float d[3] = {0, -1, 0}, c[3] = {1, 2, 3};
    ASSERT_TRUE(low->TargetCameraAim(target, d, c, 32.0f));
    VertexBuffer* vb = low->CreateVertexBuffer(3, kGpuFvfXyz, 0);
    GeometryRange range;
    range.vertices = vb;
    range.vertexCount = 3;
    range.primitiveCount = 1;
    low->BeginTargetRender();
    EXPECT_TRUE(low->TargetPassOpen());
    const float offset[3] = {4, 5, 6};
    low->TargetDraw(&range, offset, true);
    low->TargetDraw(&range, offset, false);
    ASSERT_EQ(recorder->draws().size(), 2u);
    const GpuStateSnapshot& s = recorder->draws()[0].state;
    GpuSurface* level = nullptr;
    target->device()->GetSurfaceLevel(0, &level);
    EXPECT_EQ(s.renderTarget, level);
    level->Release();
    EXPECT_EQ(s.depthStencil, nullptr);
    EXPECT_EQ(s.renderStates[kGpuRsZEnable], kGpuZbFalse);
    EXPECT_EQ(s.renderStates[kGpuRsLighting], 0u);
    EXPECT_EQ(s.renderStates[kGpuRsZFunc], kGpuCmpAlways);
    EXPECT_EQ(s.renderStates[kGpuRsAlphaBlendEnable], 0u);
    EXPECT_EQ(s.renderStates[kGpuRsTextureFactor], 0xFFFFFFFFu);
    EXPECT_EQ(s.stageStates[0][kGpuTssColorOp], kGpuTopSelectArg1);
    EXPECT_EQ(s.stageStates[0][kGpuTssColorArg1], kGpuTaTFactor);
    EXPECT_EQ(s.renderStates[kGpuRsCullMode], kGpuCullNone);
    EXPECT_EQ(s.renderStates[kGpuRsScissorTestEnable], 1u);
    EXPECT_EQ(s.scissor.left, 1);
    EXPECT_EQ(s.scissor.right, 63);
    EXPECT_EQ(s.scissor.bottom, 63);
    EXPECT_EQ(s.world[0].m[3][0], 4.0f);
    EXPECT_EQ(s.world[0].m[3][2], 6.0f);
    EXPECT_FLOAT_EQ(s.projection.m[0][0], 2.0f / 64.0f);
    EXPECT_EQ(s.view.m[3][0], 0.0f) << "the view is the rotation only";
    EXPECT_EQ(recorder->count(kGpuCallClear), 1u);
    low->EndTargetRender();
    EXPECT_FALSE(low->TargetPassOpen());
    EXPECT_EQ(renderState(kGpuRsScissorTestEnable), 0u);
    EXPECT_EQ(renderState(kGpuRsZEnable), kGpuZbTrue);
    EXPECT_EQ(renderState(kGpuRsZFunc), kGpuCmpLessEqual);
    EXPECT_EQ(renderState(kGpuRsCullMode), kGpuCullCw);
    EXPECT_EQ(deviceTransform(kGpuTsView).m[1][1], 1.0f) << "the kept view is back";
    GpuSurface* rt = nullptr;
    GpuSurface* back = nullptr;
    device()->GetRenderTarget(0, &rt);
    device()->GetBackBuffer(0, &back);
    EXPECT_EQ(rt, back);
    rt->Release();
    back->Release();
    delete vb;
    // A target without a device texture opens nothing.
    Texture* none = keep(low->CreateTexture(0, 0, 1, kTextureRenderTarget));
    low->TargetCameraAim(none, d, c, 32.0f);
    recorder->clear();
    low->BeginTargetRender();
    EXPECT_FALSE(low->TargetPassOpen());
    EXPECT_TRUE(recorder->calls().empty());
}

class TargetCamerasNoScissor : public TargetCameras {
protected:
    TargetCamerasNoScissor() { caps = kGpuCapsFixedFunction; }
};

TEST_F(TargetCamerasNoScissor, WithoutScissorsTheClearIsAll) {
    const float d[3] = {0, -1, 0}, c[3] = {0, 0, 0};
    low->TargetCameraAim(target, d, c, 32.0f);
    VertexBuffer* vb = low->CreateVertexBuffer(3, kGpuFvfXyz, 0);
    GeometryRange range;
    range.vertices = vb;
    range.primitiveCount = 1;
    low->BeginTargetRender();
    const float offset[3] = {0, 0, 0};
    low->TargetDraw(&range, offset, true);
    EXPECT_EQ(recorder->countState(kGpuCallSetRenderState, kGpuRsScissorTestEnable), 0u);
    low->EndTargetRender();
    delete vb;
}

// The up vector is the box's longest axis, or the second longest when the direction runs along it.
TEST_F(TargetCameras, BoxFitsLookAlongTheDirectionWithTheLongAxisUp) {
    const TargetBox box{-5, 5, -1, 1, -2.5f, 2.5f};  // x 10, y 2, z 5
    struct {
        float d[3];
        float up[3];
    } const cases[] = {
        {{0, -1, 0}, {1, 0, 0}},
        {{1, 0, 0}, {0, 0, 1}},
        {{0.99f, 0.141f, 0}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(low->TargetCameraFit(target, c.d, &box), 1);
        GpuMatrix view = deviceTransform(kGpuTsView);
        // The view's second column is its up direction in the world.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(view.m[i][1], c.up[i], 0.15f) << c.d[0] << " row " << i;
        // Every corner of the box lands inside the fitted volume.
        const Matrix44& t = low->CameraTextureMatrix();
        for (int k = 0; k < 8; ++k) {
            float out[4];
            through(t, k & 1 ? 5.0f : -5.0f, k & 2 ? 1.0f : -1.0f, k & 4 ? 2.5f : -2.5f, out);
            EXPECT_LE(std::fabs(out[0]), 1.0001f);
            EXPECT_LE(std::fabs(out[1]), 1.0001f);
            EXPECT_GE(out[2], -0.0001f);
            EXPECT_LE(out[2], 1.0001f);
        }
    }
    low->RestoreViewProjection();
    EXPECT_EQ(deviceTransform(kGpuTsView).m[0][0], 1.0f);
}

// Big entries of 64 x 64 and small ones of 32 x 64 packed side by side into textures at most 4096
// wide, each texture as wide as the power of two that covers its entries.
TEST_F(TargetCameras, AnAtlasPacksItsEntries) {
    TargetAtlas* atlas = low->CreateTargetAtlas(64, 1, 65, 0);
    ASSERT_NE(atlas, nullptr);
    ASSERT_EQ(atlas->textureCount, 2);
    EXPECT_EQ(atlas->textures[0]->width(), 4096u);
    EXPECT_EQ(atlas->textures[1]->width(), 64u);
    EXPECT_EQ(atlas->textures[1]->height(), 64u);
    EXPECT_EQ(atlas->textures[0]->kind(), kTextureRenderTarget16);
    EXPECT_EQ(atlas->entries[63].x, 63 * 64);
    EXPECT_EQ(atlas->entries[64].x, 0);
    EXPECT_EQ(atlas->entries[64].texture, 1);
    delete atlas;
    atlas = low->CreateTargetAtlas(64, 2, 1, 3);
    ASSERT_NE(atlas, nullptr);
    ASSERT_EQ(atlas->textureCount, 1);
    EXPECT_EQ(atlas->textures[0]->width(), 256u);
    const int xs[4] = {0, 128, 160, 192}, widths[4] = {128, 32, 32, 32};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(atlas->entries[i].x, xs[i]) << i;
        EXPECT_EQ(atlas->entries[i].width, widths[i]) << i;
    }
    // An entry drawn: its texture bound, cleared in full, then drawn inside a one-pixel border.
    low->SetLighting(true, false);
    low->BeginAtlasRender(atlas);
    EXPECT_EQ(renderState(kGpuRsLighting), 0u);
    EXPECT_TRUE(low->TargetPassOpen());
    const float d[3] = {0, -1, 0};
    const TargetBox box{-1, 1, -1, 1, -1, 1};
    low->AtlasEntryCamera(2, d, &box);
    GpuViewport v;
    device()->GetViewport(&v);
    EXPECT_EQ(v.x, 161u);
    EXPECT_EQ(v.y, 1u);
    EXPECT_EQ(v.width, 30u);
    EXPECT_EQ(v.height, 62u);
    EXPECT_EQ(recorder->count(kGpuCallClear), 1u);
    low->AtlasEntryCamera(3, d, &box);
    EXPECT_EQ(recorder->count(kGpuCallSetRenderTarget), 1u) << "the same texture stays bound";
    low->EndAtlasRender();
    EXPECT_FALSE(low->TargetPassOpen());
    EXPECT_EQ(renderState(kGpuRsLighting), 1u) << "the kept lighting flag";
    delete atlas;
    EXPECT_EQ(low->CreateTargetAtlas(8192, 1, 1, 0), nullptr) << "taller than the device allows";
    EXPECT_EQ(low->CreateTargetAtlas(64, 128, 1, 0), nullptr) << "a big entry wider than the device allows";
    EXPECT_EQ(low->CreateTargetAtlas(64, 0, 1, 1), nullptr);
}

// Without an enabled device light 0 the shadow map looks straight down from (0, 1, 0).
TEST_F(TargetCameras, AShadowMapPassAndItsTextureMatrix) {
    Texture* colour = keep(low->CreateRenderTexture(64, 64));
    Texture* depth = keep(low->CreateTexture(64, 64, 1, kTextureDepth));
    Matrix44 view, projection;
    ShadowPass pass{colour, depth, TargetBox{-10, 10, -1, 1, -10, 10}, &view, &projection};
    low->BeginShadowPass(&pass);
    EXPECT_TRUE(low->TargetPassOpen());
    float origin[4];
    through(view, 0, 0, 0, origin);
    EXPECT_NEAR(origin[2], -1.0f, 1e-5f) << "one unit in front of the eye";
    float below[4];
    through(view, 0, -5, 0, below);
    EXPECT_NEAR(below[2], -6.0f, 1e-5f);
    const std::vector<GpuRecordedCall>& calls = recorder->calls();
    bool cleared = false;
    for (const GpuRecordedCall& c : calls)
        if (c.call == kGpuCallClear) {
            cleared = true;
            EXPECT_EQ(c.a, kGpuClearTarget | kGpuClearZBuffer);
            EXPECT_EQ(c.b, 0x80008F00u);
            EXPECT_EQ(gpuBitsFloat(c.c), 1.0f);
        }
    EXPECT_TRUE(cleared);
    EXPECT_EQ(renderState(kGpuRsCullMode), kGpuCullNone);
    EXPECT_EQ(gpuBitsFloat(renderState(kGpuRsDepthBias)), 0.0005f);
    EXPECT_EQ(gpuBitsFloat(renderState(kGpuRsSlopeScaleDepthBias)), 4.0f);
    GpuMatrix p = deviceTransform(kGpuTsProjection);
    EXPECT_FLOAT_EQ(p.m[0][0], projection.m[0]);
    low->EndShadowPass();
    EXPECT_FALSE(low->TargetPassOpen());
    EXPECT_EQ(renderState(kGpuRsDepthBias), 0u);
    EXPECT_EQ(renderState(kGpuRsCullMode), kGpuCullCw);

    low->SetShadowTextureMatrix(depth, view, projection);
    EXPECT_EQ(low->ShadowDepthTexture(), depth);
    // The texture matrix takes camera space (here the world) through the light to texels.
    float centre[4];
    through(low->ShadowTextureMatrix(), 0, 0, 0, centre);
    EXPECT_NEAR(centre[0], 0.5f + 0.5f / 64.0f, 1e-4f);
    EXPECT_NEAR(centre[1], 0.5f + 0.5f / 64.0f, 1e-4f);
    float depthOf[4];
    through(projection, origin[0], origin[1], origin[2], depthOf);
    EXPECT_NEAR(centre[2], depthOf[2] * 16777215.0f, 2.0f) << "24 depth bits of D24X8";
}

// Mesh projection through llvmpipe: a texture of four colours painted into a render texture
// through a square's texture coordinates, the gutter around it filled by the fins, then shown on
// the screen; and the same colours drawn over a square of the scene as an overlay.
#include "../device_images.h"

#include "render/device/drawers/drawers.h"
#include "render/device/materials/material.h"

#include <cstring>

namespace {
struct MeshVertex {
    float x, y, z, u, v;
};
}  // namespace

class MeshProjectionImage : public DeviceImageTest {
protected:
    // Red, green / blue, white.
    Texture* quarters() {
        GpuImage picture(2, 2, 0xFFFF0000u);
        picture.at(1, 0) = 0xFF00FF00u;
        picture.at(0, 1) = 0xFF0000FFu;
        picture.at(1, 1) = 0xFFFFFFFFu;
        return texture(picture);
    }
};

// The square's positions run over the projected texture (s = x, t = y); its texture coordinates
// cover the middle half of the target, so each colour lands on 16 x 16 pixels from (16, 16).
TEST_F(MeshProjectionImage, APaintedSquareWithItsGutter) {
    openImages();
    Texture* projected = quarters();
    device()->SetSamplerState(0, kGpuSampMinFilter, kGpuTexfPoint);  // each colour's area exact
    device()->SetSamplerState(0, kGpuSampMagFilter, kGpuTexfPoint);
    Texture* target = keep(low->CreateRenderTexture(kSize, kSize));
    CMaterial* material = low->CreateMaterial(0, nullptr, 0, 0);
    material->SetParamInt(MP_TEX_BASE, target->handle());
    const MeshVertex square[4] = {{0, 0, 0, 0.25f, 0.25f}, {1, 0, 0, 0.75f, 0.25f}, {0, 1, 0, 0.25f, 0.75f},
                                  {1, 1, 0, 0.75f, 0.75f}};
    const std::int16_t indices[6] = {0, 1, 2, 2, 1, 3};
    MeshVertexData data{square, 0x1 | 1u << 4 | 1u << 16, 4, indices, 2};
    Matrix44 projector;
    projector.setIdentity();

    ASSERT_EQ(low->BeginFrame(), 1);
    low->SetRenderTargetTexture(target, nullptr);
    low->Clear(true, false, 0xFF202020u);
    low->SetRenderTargetTexture(nullptr, nullptr);
    low->ProjectionDraw(data, material, projected, projector, 1, 0xFFFFFFFFu);
    low->Clear(true, true, 0xFF000000u);
    device()->SetRenderState(kGpuRsZEnable, kGpuZbFalse);
    low->DrawFullScreenQuad(target);
    device()->SetRenderState(kGpuRsZEnable, kGpuZbTrue);
    low->EndFrame();
    material->Delete(1);

    GpuImage expected(kSize, kSize, 0xFF202020u);
    expected.fillRect(14, 14, 32, 32, 0xFFFF0000u);
    expected.fillRect(32, 14, 50, 32, 0xFF00FF00u);
    expected.fillRect(14, 32, 32, 50, 0xFF0000FFu);
    expected.fillRect(32, 32, 50, 50, 0xFFFFFFFFu);
    // The fins' outer pixels and the seams between the colours may fall either way.
    std::vector<std::uint8_t> skip(kSize * kSize, 0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            auto near = [](int c, int at) { return c >= at - 1 && c <= at; };
            bool inside = x >= 13 && x <= 50 && y >= 13 && y <= 50;
            if (inside && (near(x, 14) || near(y, 14) || near(x, 50) || near(y, 50) || near(x, 32) || near(y, 32)))
                skip[static_cast<std::size_t>(y) * kSize + x] = 1;
        }
    EXPECT_EQ(gpuCompareImages("mesh-projection", capture(), expected, 3, &skip), "");
}

// The overlay: a square of the scene drawn again with the four colours projected over it from its
// own positions (s and t run from its left and top edges), through camera-space coordinates taken
// back to the model by the device.
TEST_F(MeshProjectionImage, AnOverlayProjectedFromTheModel) {
    openImages();
    Texture* projected = quarters();
    // Pixels [16, 48) of both axes, corners on the pixels' edges.
    const MeshVertex square[6] = {{15.5f, 15.5f, 0, 0, 0}, {15.5f, 47.5f, 0, 0, 0}, {47.5f, 15.5f, 0, 0, 0},
                                  {47.5f, 15.5f, 0, 0, 0}, {15.5f, 47.5f, 0, 0, 0}, {47.5f, 47.5f, 0, 0, 0}};
    VertexBuffer* vb = low->CreateVertexBuffer(6, kGpuFvfXyz | gpuFvfTex(1), 0);
    void* p = nullptr;
    ASSERT_TRUE(vb->LockWhole(&p, 0));
    std::memcpy(p, square, sizeof square);
    vb->Unlock();
    GeometryRange range;
    range.vertices = vb;
    range.vertexCount = 6;
    range.primitiveCount = 2;
    Matrix44 projector;
    projector.setIdentity();
    projector.at(0, 0) = projector.at(1, 1) = 1.0f / 32.0f;
    projector.at(3, 0) = projector.at(3, 1) = -15.5f / 32.0f;

    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFF000000u);
    pixelCamera();
    low->SetLighting(false, false);
    device()->SetSamplerState(0, kGpuSampMinFilter, kGpuTexfPoint);
    device()->SetSamplerState(0, kGpuSampMagFilter, kGpuTexfPoint);
    low->ProjectionOverlay(&range, nullptr, projected, projector, 0, 0xFFFFFFFFu);
    low->EndFrame();
    delete vb;

    GpuImage expected(kSize, kSize, 0xFF000000u);
    expected.fillRect(16, 16, 32, 32, 0xFFFF0000u);
    expected.fillRect(32, 16, 48, 32, 0xFF00FF00u);
    expected.fillRect(16, 32, 32, 48, 0xFF0000FFu);
    expected.fillRect(32, 32, 48, 48, 0xFFFFFFFFu);
    auto skip = edgeBands(kSize, kSize, {{16, 16, 48, 48}});
    EXPECT_EQ(gpuCompareImages("projection-overlay", capture(), expected, 3, &skip), "");
}

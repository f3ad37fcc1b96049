// The image tests of the device layer's drawers: a C3DLow over OpenGL (llvmpipe), the file layer
// with the game's shader files where the engine looks for them, textures made from pictures, and
// captures of what the window shows. A mismatch writes "<name>.actual.ppm" and
// "<name>.expected.ppm" into the test's folder.
#pragma once

#include "device_fixture.h"

#include "platform/gpu/gpu_image.h"
#include "platform/gpu/gpu_math.h"
#include "render/device/textures/texture.h"
#include "support/file_layer.h"

#include <array>
#include <filesystem>

// The shader files of the game's data, as the engine looks for them from its folder.
inline void copyGameShaders() {
    std::filesystem::create_directories("system/shaders");
    for (const auto& entry : std::filesystem::directory_iterator(VELMORA_CONTENT_DIR "/system/shaders"))
        std::filesystem::copy_file(entry.path(), "system/shaders/" + entry.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
}

// The pixels a shape's edge may or may not cover: a one-pixel band around each rectangle
// [x0, x1) x [y0, y1).
inline std::vector<std::uint8_t> edgeBands(int width, int height, const std::vector<std::array<int, 4>>& rects) {
    std::vector<std::uint8_t> skip(static_cast<std::size_t>(width) * height, 0);
    for (const auto& r : rects)
        for (int y = r[1] - 1; y <= r[3]; ++y)
            for (int x = r[0] - 1; x <= r[2]; ++x) {
                bool edge = x <= r[0] || x >= r[2] - 1 || y <= r[1] || y >= r[3] - 1;
                if (edge && x >= 0 && y >= 0 && x < width && y < height)
                    skip[static_cast<std::size_t>(y) * width + x] = 1;
            }
    return skip;
}

class DeviceImageTest : public DeviceTest {
protected:
    static constexpr int kSize = 64;

    void SetUp() override {
        DeviceTest::SetUp();
        startFileLayer();
        copyGameShaders();
    }
    void TearDown() override {
        DeviceTest::TearDown();
        stopFileLayer();
    }

    void openImages(int width = kSize, int height = kSize, GpuCapsProfile caps = kGpuCapsShaderModel2) {
        GpuSystemOptions o;
        o.caps = caps;
        open(width, height, 32, true, o);
    }

    // What the window shows after the device layer presents.
    GpuImage capture(int width = kSize, int height = kSize) {
        EXPECT_EQ(low->Present(), kGpuOk);
        return gpuCaptureFront(device(), width, height);
    }

    // World units are pixels from the top left of a square picture (render units: metres x 10),
    // with the identity view and world.
    void pixelCamera(float size = kSize) {
        GpuMatrix ortho;
        gpuMatrixOrthoOffCenterLH(&ortho, 0.0f, size, size, 0.0f, -100.0f, 100.0f);
        low->SetProjectionMatrix(fromGpuMatrix(ortho));
        Matrix44 identity;
        identity.setIdentity();
        low->SetViewMatrix(identity, &identity);
        low->SetWorldMatrix(identity);
    }

    // A texture of the picture (kind 3, A8R8G8B8), kept until the test ends.
    Texture* texture(const GpuImage& picture) {
        Texture* t = low->CreateTexture(static_cast<std::uint32_t>(picture.width),
                                        static_cast<std::uint32_t>(picture.height), 1, 3);
        EXPECT_NE(t, nullptr);
        if (!t) return nullptr;
        EXPECT_TRUE(t->LoadLevelFromMemory(0, picture.pixels.data()));
        return keep(t);
    }
};

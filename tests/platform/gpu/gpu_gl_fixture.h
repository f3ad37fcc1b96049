// An OpenGL device on a hidden window (SDL's offscreen driver in the tests), with what the image
// tests need: vertices of every kind, a capture of the presented picture, a texture from pixels.
#pragma once

#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_fixture.h"
#include "platform/gpu/gpu_image.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <cstring>

// Sets up a 64 x 64 hidden window with an OpenGL device and gives tests the means to draw into it
// and read the result back. Each vertex struct is paired with a format constant, and the two must
// describe the same layout, since draws pass raw memory and a stride. A test clears, draws between
// BeginScene and EndScene, then calls capture(), which presents before it reads. close() and
// open() can also be called mid-test to repeat a frame on a fresh device.
struct RhwVertex {
    float x, y, z, rhw;
    std::uint32_t color;
    float u, v;
};
// Matches RhwVertex field for field: 16 bytes of position with rhw, 4 of colour, 8 of texture
// coordinates.
inline constexpr std::uint32_t kRhwFvf = kGpuFvfXyzRhw | kGpuFvfDiffuse | gpuFvfTex(1);

struct LitVertex {
    float x, y, z, nx, ny, nz;
};
inline constexpr std::uint32_t kLitFvf = kGpuFvfXyz | kGpuFvfNormal;

struct ColorVertex {
    float x, y, z;
    std::uint32_t color;
};
inline constexpr std::uint32_t kColorFvf = kGpuFvfXyz | kGpuFvfDiffuse;

class GlDeviceTest : public ::testing::Test {
protected:
    static constexpr int kSize = 64;

    void SetUp() override { open(kGpuCapsShaderModel2); }
    void TearDown() override { close(); }

    void open(GpuCapsProfile caps, bool stateCache = true) {
        GpuSystemOptions o;
        o.caps = caps;
        o.stateCache = stateCache;
        open(o);
    }

    void open(const GpuSystemOptions& o) {
        baseline = gpuLiveObjectCount();
        window = windowCreate("Velmora", 0, 0, kSize, kSize, kWindowHidden);
        ASSERT_NE(window, nullptr) << windowLastError();
        system = gpuCreateSystem(o);
        ASSERT_NE(system, nullptr) << gpuLastError();
        // The back buffer size stays unset here; creating the device fills it in from the window,
        // which the last check of open() confirms.
        params = GpuPresentParameters{};
        params.backBufferFormat = kGpuFmtX8R8G8B8;
        params.windowed = true;
        params.enableAutoDepthStencil = true;
        params.autoDepthStencilFormat = kGpuFmtD24X8;
        params.presentationInterval = kGpuPresentIntervalImmediate;
        ASSERT_EQ(system->CreateDevice(0, kGpuDevHal, window, kGpuCreateMixedVertexProcessing, &params, &device), kGpuOk)
            << gpuLastError();
        ASSERT_EQ(params.backBufferWidth, static_cast<std::uint32_t>(kSize));
    }

    // The window is destroyed last because the device presents to it. Clearing the pointers lets
    // open() run again afterwards.
    void close() {
        if (device) {
            EXPECT_EQ(device->Release(), 0u) << "the device is still held";
        }
        if (system) {
            EXPECT_EQ(system->Release(), 0u);
        }
        device = nullptr;
        system = nullptr;
        windowDestroy(window);
        window = nullptr;
        EXPECT_EQ(gpuLiveObjectCount(), baseline) << "objects of the layer leaked";
    }

    // What the window shows after a present, as a capture reads it.
    GpuImage capture() {
        // The front buffer holds only what was presented, so the present must come before the
        // read.
        EXPECT_EQ(device->Present(), kGpuOk);
        GpuImage image(kSize, kSize, 0);
        GpuHold<GpuSurface> s;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(kSize, kSize, kGpuFmtA8R8G8B8, kGpuPoolSystemMem, s.out()), kGpuOk);
        EXPECT_EQ(device->GetFrontBufferData(s), kGpuOk);
        GpuLockedRect r;
        // A failed lock leaves r without usable bits, so the zero-filled image is returned.
        if (s->LockRect(&r, nullptr, kGpuLockReadOnly) != kGpuOk) return image;
        // Rows are copied one at a time because the surface's pitch may exceed the 256 bytes of an
        // image row.
        for (int y = 0; y < kSize; ++y)
            std::memcpy(&image.at(0, y), static_cast<const std::uint8_t*>(r.bits) + y * r.pitch, kSize * 4);
        s->UnlockRect();
        return image;
    }

    // The caller owns the returned reference. Source rows are tightly packed at four bytes a
    // texel, so a format passed here must be 32 bits wide.
    GpuTexture* texture(int w, int h, const std::uint32_t* argb, GpuFormat format = kGpuFmtA8R8G8B8) {
        GpuTexture* t = nullptr;
        EXPECT_EQ(device->CreateTexture(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 1, 0, format,
                                        kGpuPoolManaged, &t),
                  kGpuOk);
        GpuLockedRect r;
        EXPECT_EQ(t->LockRect(0, &r, nullptr, 0), kGpuOk);
        for (int y = 0; y < h; ++y) std::memcpy(static_cast<std::uint8_t*>(r.bits) + y * r.pitch, argb + y * w, w * 4);
        t->UnlockRect(0);
        return t;
    }

    // A pre-transformed quad over the pixels [x0, x1) x [y0, y1), texture coordinates 0..1.
    void drawQuad(float x0, float y0, float x1, float y1, std::uint32_t color) {
        // The half-pixel shift puts the edges between pixel centres, which lie on whole
        // coordinates. From 8 to 16 the edges fall at 7.5 and 15.5, covering pixels 8 to 15
        // exactly.
        RhwVertex q[4] = {{x0 - 0.5f, y0 - 0.5f, 0.5f, 1.0f, color, 0.0f, 0.0f},
                          {x1 - 0.5f, y0 - 0.5f, 0.5f, 1.0f, color, 1.0f, 0.0f},
                          {x0 - 0.5f, y1 - 0.5f, 0.5f, 1.0f, color, 0.0f, 1.0f},
                          {x1 - 0.5f, y1 - 0.5f, 0.5f, 1.0f, color, 1.0f, 1.0f}};
        device->SetFVF(kRhwFvf);
        EXPECT_EQ(device->DrawPrimitiveUP(kGpuPtTriangleStrip, 2, q, sizeof q[0]), kGpuOk);
    }

    void clear(std::uint32_t color) {
        // Depth is reset to the far value 1.0 along with the colour, so earlier draws cannot hide
        // later ones.
        EXPECT_EQ(device->Clear(0, nullptr, kGpuClearTarget | kGpuClearZBuffer, color, 1.0f, 0), kGpuOk);
    }

    std::int64_t baseline = 0;
    Window* window = nullptr;
    GpuSystem* system = nullptr;
    GpuDevice* device = nullptr;
    GpuPresentParameters params;
};

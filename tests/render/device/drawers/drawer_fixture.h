// What the drawer tests share on the recording back end: a frame begun, a ready texture, and the
// vertices the drawers wrote into their buffers.
#pragma once

#include "../device_fixture.h"

#include "render/device/drawers/drawers.h"
#include "render/device/textures/texture.h"

#include <cstring>

class DrawerTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        open(64, 48, 32, true, recordingOptions(caps));
        ASSERT_EQ(low->BeginFrame(), 1);
        white = readyTexture();
        recorder->clear();
    }
    void TearDown() override {
        if (low) low->EndFrame();
        DeviceTest::TearDown();
    }

    // A 4 x 4 texture, loaded (ready) or not.
    Texture* readyTexture(bool loaded = true) {
        Texture* t = low->CreateTexture(4, 4, 1, 3);
        if (loaded) {
            std::vector<std::uint32_t> pixels(16, 0xFFFFFFFFu);
            t->LoadLevelFromMemory(0, pixels.data());
        }
        return keep(t);
    }

    // count vertices of a buffer from first, as written.
    template <class Vertex> std::vector<Vertex> vertices(VertexBuffer* vb, int first, int count) {
        std::vector<Vertex> out(static_cast<std::size_t>(count));
        void* p = nullptr;
        if (vb->buffer->Lock(static_cast<std::uint32_t>(first) * vb->stride, static_cast<std::uint32_t>(count) * vb->stride,
                             &p, kGpuLockReadOnly) == kGpuOk) {
            std::memcpy(out.data(), p, out.size() * sizeof(Vertex));
            vb->buffer->Unlock();
        }
        return out;
    }
    std::vector<SpriteVertex> spriteVertices(int first, int count) {
        return vertices<SpriteVertex>(low->SpriteVertexBuffer(), first, count);
    }

    const std::vector<GpuRecordedDraw>& draws() const { return recorder->draws(); }

    GpuCapsProfile caps = kGpuCapsShaderModel2;  // a fixture may lower the card before SetUp
    Texture* white = nullptr;
};

inline void expectAt(const SpriteVertex& v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-3f) << what;
    EXPECT_NEAR(v.y, y, 1e-3f) << what;
    EXPECT_NEAR(v.z, z, 1e-3f) << what;
}

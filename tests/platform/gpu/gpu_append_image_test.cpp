// Dynamic buffers written draw after draw within a frame, as the engine's batches write them:
// appends past what was drawn, a discard where the buffer runs full, and a plain lock over a range
// an earlier draw read. Every draw must show what was in the buffer when it was made.
#include "platform/gpu/gpu_gl_fixture.h"

namespace {

using AppendImages = GlDeviceTest;

enum class Write { Append, Wrap, Overwrite };

// A 6 x 6 pixel quad of one colour at cell (i % 8, i / 8) of an 8 x 8 grid.
void quadAt(int i, std::uint32_t color, RhwVertex* out) {
    float x = 8.0f * static_cast<float>(i % 8) + 1.0f, y = 8.0f * static_cast<float>(i / 8) + 1.0f;
    const float corners[4][2] = {{x, y}, {x + 6, y}, {x, y + 6}, {x + 6, y + 6}};
    for (int k = 0; k < 4; ++k) out[k] = RhwVertex{corners[k][0] - 0.5f, corners[k][1] - 0.5f, 0.5f, 1.0f, color, 0, 0};
}

std::uint32_t colorOf(int i) { return 0xFF000000u | static_cast<std::uint32_t>(40 + 25 * (i % 9)) << 16 | (i * 37 & 255) << 8 | 200u; }

TEST_F(AppendImages, DrawsKeepTheirVerticesAndIndicesAcrossAppendsWrapsAndOverwrites) {
    constexpr std::uint32_t kQuads = 3;  // the buffers hold three quads: every fourth wraps
    constexpr std::uint32_t kQuadBytes = 4 * sizeof(RhwVertex), kIndexBytes = 6 * sizeof(std::uint16_t);
    GpuHold<GpuVertexBuffer> vb;
    GpuHold<GpuIndexBuffer> ib;
    ASSERT_EQ(device->CreateVertexBuffer(kQuads * kQuadBytes, kGpuUsageDynamic | kGpuUsageWriteOnly, kRhwFvf,
                                         kGpuPoolDefault, vb.out()),
              kGpuOk);
    ASSERT_EQ(device->CreateIndexBuffer(kQuads * kIndexBytes, kGpuUsageDynamic | kGpuUsageWriteOnly, kGpuFmtIndex16,
                                        kGpuPoolDefault, ib.out()),
              kGpuOk);
    clear(0xFF000000u);
    device->BeginScene();
    device->SetFVF(kRhwFvf);
    device->SetStreamSource(0, vb, 0, sizeof(RhwVertex));
    device->SetIndices(ib);
    GpuImage expected(kSize, kSize, 0xFF000000u);
    std::uint32_t slot = 0;  // the quad slot the next append takes
    for (int i = 0; i < 40; ++i) {
        // Every seventh quad is written over the slot the one before it was drawn from.
        Write how = i % 7 == 6 ? Write::Overwrite : slot == kQuads ? Write::Wrap : Write::Append;
        std::uint32_t at = how == Write::Overwrite ? slot - 1 : how == Write::Wrap ? 0 : slot;
        std::uint32_t flags = how == Write::Append ? kGpuLockNoOverwrite : how == Write::Wrap ? kGpuLockDiscard : 0u;
        void* p = nullptr;
        ASSERT_EQ(vb->Lock(at * kQuadBytes, kQuadBytes, &p, flags), kGpuOk);
        quadAt(i, colorOf(i), static_cast<RhwVertex*>(p));
        vb->Unlock();
        ASSERT_EQ(ib->Lock(at * kIndexBytes, kIndexBytes, &p, flags), kGpuOk);
        const std::uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
        for (int k = 0; k < 6; ++k) static_cast<std::uint16_t*>(p)[k] = static_cast<std::uint16_t>(quad[k] + 4 * at);
        ib->Unlock();
        ASSERT_EQ(device->DrawIndexedPrimitive(kGpuPtTriangleList, 0, 4 * at, 4, 6 * at, 2), kGpuOk) << i;
        slot = at + 1;
        int x = 8 * (i % 8) + 1, y = 8 * (i / 8) + 1;
        expected.fillRect(x, y, x + 6, y + 6, colorOf(i));
    }
    device->EndScene();
    EXPECT_EQ(gpuCompareImages("appends", capture(), expected, 0), "");
}

}  // namespace

// Counting, bindings, loss and reset.
#include "platform/gpu/gpu_fixture.h"

#include <vector>

namespace {

using GpuLifetime = RecordingDeviceTest;

// Creating the buffer hands out its first reference, so AddRef makes 2 and the two releases count
// down to 1 and 0.
TEST_F(GpuLifetime, ReleaseReturnsTheCountLeft) {
    GpuVertexBuffer* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, kGpuPoolManaged, &vb), kGpuOk);
    EXPECT_EQ(vb->AddRef(), 2u);
    EXPECT_EQ(vb->Release(), 1u);
    EXPECT_EQ(vb->Release(), 0u);
}

// References held by callers are counted apart from the device's own binding: Release can return 0
// while a stage still uses the texture, and the object goes only once the stage lets go too.
TEST_F(GpuLifetime, ABoundObjectOutlivesTheEnginesLastReference) {
    // The live count is compared with its value at the start, not with zero, so objects the
    // fixture already holds do not matter.
    std::int64_t before = gpuLiveObjectCount();
    GpuTexture* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, kGpuFmtA8R8G8B8, kGpuPoolManaged, &tex), kGpuOk);
    device->SetTexture(0, tex);
    EXPECT_EQ(tex->Release(), 0u);
    EXPECT_GT(gpuLiveObjectCount(), before) << "still bound to stage 0";
    GpuBaseTexture* again = nullptr;
    // GetTexture hands out a new reference, taking the caller's count from 0 back to 1, so it has
    // to be released again before unbinding can free the texture.
    device->GetTexture(0, &again);
    EXPECT_EQ(again, tex);
    EXPECT_EQ(again->Release(), 0u);
    device->SetTexture(0, nullptr);
    EXPECT_EQ(gpuLiveObjectCount(), before);
}

TEST_F(GpuLifetime, ASurfaceSharesItsTexturesCount) {
    GpuTexture* tex = nullptr;
    // Asking for 0 levels makes the full chain, 16, 8, 4, 2 and 1 texels wide, which is five
    // levels; level 2 is therefore 4 wide.
    ASSERT_EQ(device->CreateTexture(16, 16, 0, 0, kGpuFmtR5G6B5, kGpuPoolManaged, &tex), kGpuOk);
    EXPECT_EQ(tex->GetLevelCount(), 5u);
    GpuSurface* level = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(2, &level), kGpuOk);
    GpuSurfaceDesc desc;
    level->GetDesc(&desc);
    EXPECT_EQ(desc.width, 4u);
    // Taking the level raised the shared count to 2, so this release leaves 1, and the release
    // through the surface brings the same count to 0.
    EXPECT_EQ(tex->Release(), 1u) << "the surface holds the texture";
    EXPECT_EQ(level->Release(), 0u);
}

TEST_F(GpuLifetime, TheDeviceStaysWhileTheEngineHoldsItsResources) {
    GpuVertexBuffer* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, kGpuPoolManaged, &vb), kGpuOk);
    EXPECT_EQ(device->Release(), 1u) << "the buffer holds the device";
    EXPECT_EQ(vb->Release(), 0u);  // the device goes with it
    // The fixture's pointer is cleared because it now points at a destroyed device.
    device = nullptr;
}

TEST_F(GpuLifetime, ALostDeviceSkipsDrawsAndRefusesPresentAndReset) {
    // A loss has two stages: under kGpuLost a reset is refused, and only under kGpuLostResettable
    // does Reset succeed.
    device->SimulateLoss(kGpuLost);
    EXPECT_EQ(device->TestCooperativeLevel(), kGpuErrDeviceLost);
    EXPECT_EQ(device->Present(), kGpuErrDeviceLost);
    EXPECT_EQ(device->Reset(&params), kGpuErrDeviceLost);
    GpuHold<GpuVertexBuffer> vb(triangleBuffer());
    device->SetFVF(kGpuFvfXyz | kGpuFvfDiffuse);
    device->SetStreamSource(0, vb, 0, 16);
    device->BeginScene();
    // The draw reports kGpuOk although nothing is drawn, so callers need not handle a loss at each
    // draw call.
    EXPECT_EQ(device->DrawPrimitive(kGpuPtTriangleList, 0, 1), kGpuOk);
    device->EndScene();
    EXPECT_TRUE(recorder->draws().empty());
    device->SimulateLoss(kGpuLostResettable);
    EXPECT_EQ(device->TestCooperativeLevel(), kGpuErrDeviceNotReset);
    EXPECT_EQ(device->Reset(&params), kGpuOk);
    EXPECT_EQ(device->TestCooperativeLevel(), kGpuOk);
}

TEST_F(GpuLifetime, ResetWaitsUntilEveryDefaultPoolResourceIsReleased) {
    GpuVertexBuffer* dynamic = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(256, kGpuUsageDynamic | kGpuUsageWriteOnly, 0, kGpuPoolDefault, &dynamic), kGpuOk);
    GpuHold<GpuTexture> managed;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, kGpuFmtA8R8G8B8, kGpuPoolManaged, managed.out()), kGpuOk);
    GpuSurface* back = nullptr;
    // A back buffer handed out blocks the reset just as a default-pool resource does. A refusal
    // leaves the device resettable, so the same call can be tried again after each release.
    device->GetBackBuffer(0, &back);
    device->SimulateLoss(kGpuLostResettable);
    EXPECT_EQ(device->Reset(&params), kGpuErrInvalidCall) << "a dynamic buffer is alive";
    dynamic->Release();
    EXPECT_EQ(device->Reset(&params), kGpuErrInvalidCall) << "the back buffer is still held";
    EXPECT_EQ(back->Release(), 0u);
    EXPECT_EQ(device->Reset(&params), kGpuOk) << "managed resources may stay";
}

TEST_F(GpuLifetime, ResetReturnsEveryStateToItsDefault) {
    // Both values differ from the defaults read back below, so a reset that left them alone would
    // fail the test.
    device->SetRenderState(kGpuRsCullMode, kGpuCullCw);
    device->SetTextureStageState(0, kGpuTssColorOp, kGpuTopAdd);
    GpuHold<GpuTexture> tex;
    device->CreateTexture(4, 4, 1, 0, kGpuFmtA8R8G8B8, kGpuPoolManaged, tex.out());
    device->SetTexture(3, tex);
    // The new size must reach both the back buffer and the viewport, which the reset sets to 32 by
    // 16.
    params.backBufferWidth = 32;
    params.backBufferHeight = 16;
    ASSERT_EQ(device->Reset(&params), kGpuOk);
    std::uint32_t v;
    device->GetRenderState(kGpuRsCullMode, &v);
    EXPECT_EQ(v, kGpuCullCcw);
    device->GetTextureStageState(0, kGpuTssColorOp, &v);
    EXPECT_EQ(v, kGpuTopModulate);
    // Starting from a non-null pointer shows that the null checked below was written by
    // GetTexture.
    GpuBaseTexture* bound = tex;
    device->GetTexture(3, &bound);
    EXPECT_EQ(bound, nullptr);
    GpuHold<GpuSurface> back;
    device->GetBackBuffer(0, back.out());
    GpuSurfaceDesc desc;
    back->GetDesc(&desc);
    EXPECT_EQ(desc.width, 32u);
    GpuViewport vp;
    device->GetViewport(&vp);
    EXPECT_EQ(vp.height, 16u);
    EXPECT_EQ(recorder->resetCount(), 1u);
}

TEST_F(GpuLifetime, AResetRefusedByTheSystemLeavesTheDeviceWaitingForTheNext) {
    // The next two resets fail and the third goes through. After a failure the device answers
    // kGpuErrDeviceNotReset, not kGpuErrDeviceLost, so a caller that polls it knows to try again.
    device->SimulateResetFailures(2);
    EXPECT_EQ(device->Reset(&params), kGpuErrDeviceLost);
    EXPECT_EQ(device->TestCooperativeLevel(), kGpuErrDeviceNotReset);
    EXPECT_EQ(device->Reset(&params), kGpuErrDeviceLost);
    EXPECT_EQ(device->Reset(&params), kGpuOk);
    EXPECT_EQ(device->TestCooperativeLevel(), kGpuOk);
}

// The engine's way through a loss, a hundred times: every default-pool resource is released before
// the reset and made again after it; managed ones keep their contents; nothing is left over.
TEST_F(GpuLifetime, AHundredLossesAndResetsLeakNothing) {
    // Made before the live count is taken, so this buffer belongs to the baseline that each cycle
    // must return to.
    GpuHold<GpuVertexBuffer> managed(triangleBuffer());
    std::int64_t live = gpuLiveObjectCount();
    auto makeDefaults = [this](std::vector<GpuObject*>& out) {
        GpuVertexBuffer* vb = nullptr;
        GpuIndexBuffer* ib = nullptr;
        GpuTexture* rt = nullptr;
        GpuSurface* readBack = nullptr;
        GpuQuery* query = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(4096, kGpuUsageDynamic | kGpuUsageWriteOnly, kGpuFvfXyz, kGpuPoolDefault, &vb), kGpuOk);
        ASSERT_EQ(device->CreateIndexBuffer(600, kGpuUsageDynamic | kGpuUsageWriteOnly, kGpuFmtIndex16, kGpuPoolDefault, &ib), kGpuOk);
        ASSERT_EQ(device->CreateTexture(32, 32, 1, kGpuUsageRenderTarget, kGpuFmtA8R8G8B8, kGpuPoolDefault, &rt), kGpuOk);
        ASSERT_EQ(device->CreateRenderTarget(64, 48, kGpuFmtX8R8G8B8, 0, 0, true, &readBack), kGpuOk);
        ASSERT_EQ(device->CreateQuery(kGpuQueryOcclusion, &query), kGpuOk);
        // The new objects are also bound, so each cycle has to undo the bindings as well as
        // release the references.
        device->SetStreamSource(0, vb, 0, 12);
        device->SetIndices(ib);
        device->SetTexture(0, rt);
        out = {vb, ib, rt, readBack, query};
    };
    std::vector<GpuObject*> defaults;
    makeDefaults(defaults);
    for (int i = 0; i < 100; ++i) {
        // Even cycles start resettable. Odd ones start fully lost, check that a reset is refused,
        // and only then become resettable.
        device->SimulateLoss(i % 2 ? kGpuLost : kGpuLostResettable);
        if (device->TestCooperativeLevel() == kGpuErrDeviceLost) {
            ASSERT_EQ(device->Reset(&params), kGpuErrDeviceLost);
            device->SimulateLoss(kGpuLostResettable);
        }
        ASSERT_EQ(device->TestCooperativeLevel(), kGpuErrDeviceNotReset);
        // Unbinding has to come before the live count is checked: a bound object survives a
        // Release that returns 0 and would still be counted.
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        device->SetTexture(0, nullptr);
        for (GpuObject* o : defaults) ASSERT_EQ(o->Release(), 0u) << "cycle " << i;
        ASSERT_EQ(gpuLiveObjectCount(), live) << "cycle " << i;
        ASSERT_EQ(device->Reset(&params), kGpuOk) << "cycle " << i;
        makeDefaults(defaults);
    }
    // The 50 refused resets of the odd cycles are not counted, only the 100 that succeeded.
    EXPECT_EQ(recorder->resetCount(), 100u);
    void* p = nullptr;
    // With 16-byte vertices, float 4 is the first float of the second vertex.
    ASSERT_EQ(managed->Lock(0, 0, &p, kGpuLockReadOnly), kGpuOk);
    EXPECT_EQ(static_cast<float*>(p)[4], 1.0f) << "the managed buffer kept its contents";
    managed->Unlock();
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    device->SetTexture(0, nullptr);
    for (GpuObject* o : defaults) o->Release();
    EXPECT_EQ(gpuLiveObjectCount(), live);
}

}  // namespace

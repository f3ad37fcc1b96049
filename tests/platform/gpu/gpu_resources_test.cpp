// Locks, surfaces, captures, queries and the reported card.
#include "platform/gpu/gpu_fixture.h"

#include <cstring>

namespace {

using GpuResources = RecordingDeviceTest;

TEST_F(GpuResources, BufferLocksKeepToTheBufferAndToOneAtATime) {
    GpuHold<GpuVertexBuffer> vb;
    ASSERT_EQ(device->CreateVertexBuffer(100, kGpuUsageDynamic, 0, kGpuPoolDefault, vb.out()), kGpuOk);
    void* p = nullptr;
    // Bytes 90 to 109 would run past the end of a 100-byte buffer.
    EXPECT_EQ(vb->Lock(90, 20, &p, 0), kGpuErrInvalidCall);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(vb->Lock(101, 0, &p, 0), kGpuErrInvalidCall);
    // A size of zero is accepted while the offset lies inside the buffer; offset 101 above was
    // refused despite the same size. The lock is left open for the next check.
    ASSERT_EQ(vb->Lock(40, 0, &p, kGpuLockNoOverwrite), kGpuOk);
    void* q = nullptr;
    // Bytes 0 to 9 would fit, so the refusal comes from the lock still held at offset 40.
    EXPECT_EQ(vb->Lock(0, 10, &q, 0), kGpuErrInvalidCall) << "locked already";
    EXPECT_EQ(vb->Unlock(), kGpuOk);
    EXPECT_EQ(vb->Unlock(), kGpuErrInvalidCall);
    GpuVertexBufferDesc desc;
    vb->GetDesc(&desc);
    EXPECT_EQ(desc.size, 100u);
    EXPECT_EQ(desc.pool, kGpuPoolDefault);
    GpuHold<GpuVertexBuffer> refused;
    // Size and usage match the buffer created above; it is the managed pool that a dynamic buffer
    // may not use.
    EXPECT_EQ(device->CreateVertexBuffer(100, kGpuUsageDynamic, 0, kGpuPoolManaged, refused.out()), kGpuErrInvalidCall);
    EXPECT_EQ(device->CreateVertexBuffer(0, 0, 0, kGpuPoolManaged, refused.out()), kGpuErrInvalidCall);
}

TEST_F(GpuResources, TextureLocksGiveRowsOfTheLevelFromTheTop) {
    GpuHold<GpuTexture> tex;
    ASSERT_EQ(device->CreateTexture(8, 4, 2, 0, kGpuFmtA8R8G8B8, kGpuPoolManaged, tex.out()), kGpuOk);
    GpuLockedRect all, part;
    ASSERT_EQ(tex->LockRect(0, &all, nullptr, 0), kGpuOk);
    EXPECT_EQ(all.pitch, 32);
    // A row is 8 texels of 4 bytes, so the pitch of 32 equals 8 elements of this type and index 19
    // is column 3 of row 2.
    static_cast<std::uint32_t*>(all.bits)[8 * 2 + 3] = 0x11223344u;
    tex->UnlockRect(0);
    // Right and bottom are exclusive, so this rectangle is just the texel at column 3, row 2
    // written above.
    GpuRect r{3, 2, 4, 3};
    ASSERT_EQ(tex->LockRect(0, &part, &r, kGpuLockReadOnly), kGpuOk);
    // A partial lock points at the rectangle's own corner and not at the start of the level, so no
    // index is needed.
    EXPECT_EQ(*static_cast<std::uint32_t*>(part.bits), 0x11223344u);
    tex->UnlockRect(0);
    GpuRect outside{0, 0, 9, 1};
    EXPECT_EQ(tex->LockRect(0, &part, &outside, 0), kGpuErrInvalidCall);
    EXPECT_EQ(tex->LockRect(2, &part, nullptr, 0), kGpuErrInvalidCall) << "no level 2";
    GpuHold<GpuTexture> dxt;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, kGpuFmtDxt1, kGpuPoolManaged, dxt.out()), kGpuOk);
    ASSERT_EQ(dxt->LockRect(0, &all, nullptr, 0), kGpuOk);
    EXPECT_EQ(all.pitch, 32) << "four blocks of 8 bytes a row";
    dxt->UnlockRect(0);
    // The rectangle lies inside the level but off the grid of 4 by 4 blocks: its left edge 2 and
    // right edge 6 both cut through a block.
    GpuRect unaligned{2, 0, 6, 4};
    EXPECT_EQ(dxt->LockRect(0, &part, &unaligned, 0), kGpuErrInvalidCall);
}

TEST_F(GpuResources, OnlyLockableRenderTargetsLock) {
    GpuHold<GpuTexture> rt;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, kGpuUsageRenderTarget, kGpuFmtA8R8G8B8, kGpuPoolDefault, rt.out()), kGpuOk);
    GpuLockedRect locked;
    EXPECT_EQ(rt->LockRect(0, &locked, nullptr, 0), kGpuErrInvalidCall);
    // The two surfaces differ only in the lockable flag, so the opposite answers below come from
    // it alone.
    GpuHold<GpuSurface> plain, lockable;
    ASSERT_EQ(device->CreateRenderTarget(16, 16, kGpuFmtX8R8G8B8, 0, 0, false, plain.out()), kGpuOk);
    ASSERT_EQ(device->CreateRenderTarget(16, 16, kGpuFmtX8R8G8B8, 0, 0, true, lockable.out()), kGpuOk);
    EXPECT_EQ(plain->LockRect(&locked, nullptr, kGpuLockReadOnly), kGpuErrInvalidCall);
    EXPECT_EQ(lockable->LockRect(&locked, nullptr, kGpuLockReadOnly), kGpuOk);
    lockable->UnlockRect();
    GpuHold<GpuTexture> managedTarget;
    // Apart from the pool, these are the arguments that succeeded for the first texture.
    EXPECT_EQ(device->CreateTexture(16, 16, 1, kGpuUsageRenderTarget, kGpuFmtA8R8G8B8, kGpuPoolManaged, managedTarget.out()),
              kGpuErrInvalidCall);
}

// Clears land in the target within the viewport; Present makes them the front buffer, which a
// capture reads as A8R8G8B8.
TEST_F(GpuResources, ClearsPresentsAndCapturesShowTheTarget) {
    ASSERT_EQ(device->Clear(0, nullptr, kGpuClearTarget | kGpuClearZBuffer, 0xFF204060u, 1.0f, 0), kGpuOk);
    GpuViewport corner{0, 0, 8, 8, 0.0f, 1.0f};
    device->SetViewport(&corner);
    // No rectangles are given, so the viewport alone limits this clear to columns and rows 0 to 7.
    device->Clear(0, nullptr, kGpuClearTarget, 0xFFFF0000u, 1.0f, 0);
    ASSERT_EQ(device->Present(), kGpuOk);
    GpuHold<GpuSurface> capture;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 48, kGpuFmtA8R8G8B8, kGpuPoolScratch, capture.out()), kGpuOk);
    ASSERT_EQ(device->GetFrontBufferData(capture), kGpuOk);
    GpuLockedRect locked;
    ASSERT_EQ(capture->LockRect(&locked, nullptr, kGpuLockReadOnly), kGpuOk);
    const auto* row = static_cast<const std::uint32_t*>(locked.bits);
    EXPECT_EQ(row[0], 0xFFFF0000u);
    // Columns 7 and 8 lie on either side of the viewport's right edge, so a clear one texel too
    // narrow or too wide fails here.
    EXPECT_EQ(row[7], 0xFFFF0000u);
    EXPECT_EQ(row[8], 0xFF204060u);
    capture->UnlockRect();
    GpuHold<GpuSurface> wrongSize;
    device->CreateOffscreenPlainSurface(32, 48, kGpuFmtA8R8G8B8, kGpuPoolScratch, wrongSize.out());
    EXPECT_EQ(device->GetFrontBufferData(wrongSize), kGpuErrInvalidCall);
    EXPECT_EQ(recorder->presentCount(), 1u);
}

TEST_F(GpuResources, ARenderTargetTextureCanBeDrawnIntoAndCopied) {
    GpuHold<GpuTexture> rt;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, kGpuUsageRenderTarget, kGpuFmtA8R8G8B8, kGpuPoolDefault, rt.out()), kGpuOk);
    GpuHold<GpuSurface> level, back, copy;
    rt->GetSurfaceLevel(0, level.out());
    device->GetBackBuffer(0, back.out());
    ASSERT_EQ(device->SetRenderTarget(0, level), kGpuOk);
    GpuViewport vp;
    device->GetViewport(&vp);
    EXPECT_EQ(vp.width, 16u) << "a new target's viewport covers it";
    device->Clear(0, nullptr, kGpuClearTarget, 0x80FF8000u, 1.0f, 0);
    ASSERT_EQ(device->SetRenderTarget(0, back), kGpuOk);
    // A render target texture cannot be locked, so its level is copied to a lockable surface of
    // the same size and format to be read.
    ASSERT_EQ(device->CreateRenderTarget(16, 16, kGpuFmtA8R8G8B8, 0, 0, true, copy.out()), kGpuOk);
    ASSERT_EQ(device->StretchRect(level, nullptr, copy, nullptr, kGpuTexfNone), kGpuOk);
    GpuLockedRect locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, kGpuLockReadOnly), kGpuOk);
    // The clear covered the whole target, so any texel would show the colour; with 16 texels to a
    // row, index 17 is column 1 of row 1.
    EXPECT_EQ(static_cast<const std::uint32_t*>(locked.bits)[17], 0x80FF8000u);
    copy->UnlockRect();
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), kGpuErrInvalidCall);
}

TEST_F(GpuResources, OcclusionQueriesAnswerOnlyAfterTheyEnded) {
    GpuHold<GpuQuery> q;
    // With no place for the result, the call only asks whether this query type is supported.
    ASSERT_EQ(device->CreateQuery(kGpuQueryOcclusion, nullptr), kGpuOk);
    ASSERT_EQ(device->CreateQuery(kGpuQueryOcclusion, q.out()), kGpuOk);
    std::uint32_t pixels = 99;
    EXPECT_EQ(q->GetData(&pixels, 4, 0), kGpuErrInvalidCall) << "never issued";
    GpuHold<GpuVertexBuffer> vb(triangleBuffer());
    device->SetFVF(kGpuFvfXyz | kGpuFvfDiffuse);
    // The stride of 16 bytes is three position floats of 4 bytes each plus a 4-byte colour.
    device->SetStreamSource(0, vb, 0, 16);
    device->BeginScene();
    // The draw has to lie between begin and end to be counted, and the result cannot be fetched
    // before the end is issued.
    q->Issue(kGpuIssueBegin);
    device->DrawPrimitive(kGpuPtTriangleList, 0, 1);
    EXPECT_EQ(q->GetData(&pixels, 4, 0), kGpuErrInvalidCall) << "still counting";
    q->Issue(kGpuIssueEnd);
    device->EndScene();
    EXPECT_EQ(q->GetData(&pixels, 4, 0), kGpuOk);
    EXPECT_EQ(pixels, 1u);
    // Losing the device also takes back an answer that could be read a moment ago.
    device->SimulateLoss(kGpuLostResettable);
    EXPECT_EQ(q->GetData(&pixels, 4, 0), kGpuErrDeviceLost);
}

TEST_F(GpuResources, ShadersNeedTheirEntryPoint) {
    const char vs[] = "void vsMain() { oPos = inPosition; }";
    GpuHold<GpuVertexShader> shader;
    // The array's size includes the closing zero, which is not part of the source text.
    EXPECT_EQ(device->CreateVertexShader(vs, sizeof vs - 1, shader.out()), kGpuOk);
    device->SetVertexShader(shader);
    float c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two constants of four floats fill registers 254 and 255, the last ones. Started at 255, the
    // second would need register 256.
    EXPECT_EQ(device->SetVertexShaderConstantF(254, c, 2), kGpuOk);
    EXPECT_EQ(device->SetVertexShaderConstantF(255, c, 2), kGpuErrInvalidCall);
    EXPECT_EQ(device->SetPixelShaderConstantF(31, c, 1), kGpuOk);
    GpuHold<GpuPixelShader> broken;
    // This source was good enough for a vertex shader; it fails here because it holds no pixel
    // entry point.
    EXPECT_EQ(device->CreatePixelShader(vs, sizeof vs - 1, broken.out()), kGpuErrInvalidCall);
    EXPECT_EQ(broken.p, nullptr);
}

TEST_F(GpuResources, TheFixedFunctionCardRefusesWhatItLacks) {
    // The device the fixture opened has other capabilities, so it is closed before this card takes
    // its place.
    close();
    open(kGpuCapsFixedFunction);
    GpuCaps caps;
    device->GetDeviceCaps(&caps);
    EXPECT_EQ(caps.vertexShaderVersion, 0u);
    EXPECT_EQ(caps.maxTextureBlendStages, 2u);
    EXPECT_FALSE(caps.rasterCaps & kGpuRasterFogTable);
    EXPECT_EQ(device->CreateQuery(kGpuQueryOcclusion, nullptr), kGpuErrNotAvailable);
    const char vs[] = "void vsMain() {}";
    GpuHold<GpuVertexShader> shader;
    // The source does have its entry point, so it is the card that refuses the shader.
    EXPECT_EQ(device->CreateVertexShader(vs, sizeof vs - 1, shader.out()), kGpuErrInvalidCall);
    GpuHold<GpuTexture> npot;
    // 48 is not a power of two, which this card requires of texture sizes.
    EXPECT_EQ(device->CreateTexture(48, 48, 1, 0, kGpuFmtA8R8G8B8, kGpuPoolManaged, npot.out()), kGpuErrInvalidCall);
    std::uint32_t passes = 7;
    EXPECT_EQ(device->ValidateDevice(&passes), kGpuOk);
    EXPECT_EQ(passes, 1u);
    device->SetTextureStageState(1, kGpuTssColorOp, kGpuTopModulate);
    // Stage 0 is active without being set, so switching on stages 1 and 2 makes three.
    device->SetTextureStageState(2, kGpuTssColorOp, kGpuTopModulate);
    EXPECT_EQ(device->ValidateDevice(&passes), kGpuErrTooManyOperations) << "three stages on a card of two";
    // Stage states persist from one validation to the next, so each fault is undone before another
    // is tried; otherwise two causes would compete for the error code.
    device->SetTextureStageState(2, kGpuTssColorOp, kGpuTopDisable);
    device->SetTextureStageState(1, kGpuTssColorOp, kGpuTopMultiplyAdd);
    EXPECT_EQ(device->ValidateDevice(&passes), kGpuErrUnsupportedColorOperation);
    EXPECT_EQ(passes, 0u);
    device->SetTextureStageState(1, kGpuTssColorOp, kGpuTopModulate);
    device->SetTextureStageState(1, kGpuTssResultArg, kGpuTaTemp);
    EXPECT_EQ(device->ValidateDevice(&passes), kGpuErrUnsupportedColorArg);
}

TEST_F(GpuResources, TheShaderModelTwoCardValidatesEightStages) {
    // The fixed-function card refuses this operation on a single stage; here all eight stages use
    // it and still fit in one pass.
    for (std::uint32_t s = 0; s < 8; ++s) device->SetTextureStageState(s, kGpuTssColorOp, kGpuTopMultiplyAdd);
    std::uint32_t passes = 0;
    EXPECT_EQ(device->ValidateDevice(&passes), kGpuOk);
    EXPECT_EQ(passes, 1u);
}

TEST(GpuRecordingSystem, ModesAndChecksFollowTheOptions) {
    // Two modes share a format and differ only in refresh rate; the third has the format that is
    // refused below.
    GpuDisplayMode modes[] = {{800, 600, 60, kGpuFmtX8R8G8B8}, {800, 600, 75, kGpuFmtX8R8G8B8},
                              {640, 480, 60, kGpuFmtR5G6B5}};
    GpuFormat refused[] = {kGpuFmtR5G6B5};
    GpuSystemOptions o;
    o.backend = kGpuBackendRecording;
    o.modes = modes;
    o.modeCount = 3;
    o.refusedFormats = refused;
    o.refusedFormatCount = 1;
    GpuSystem* system = gpuCreateSystem(o);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->GetAdapterCount(), 1u);
    EXPECT_EQ(system->GetAdapterModeCount(0, kGpuFmtX8R8G8B8), 2u);
    EXPECT_EQ(system->GetAdapterModeCount(0, kGpuFmtR5G6B5), 0u) << "a refused format has no modes";
    GpuDisplayMode m;
    // The index counts only modes of the requested format: 0 is 60 Hz, 1 is 75 Hz, and 2 is past
    // the end although three modes were supplied.
    ASSERT_EQ(system->EnumAdapterModes(0, kGpuFmtX8R8G8B8, 1, &m), kGpuOk);
    EXPECT_EQ(m.refreshRate, 75u);
    EXPECT_EQ(system->EnumAdapterModes(0, kGpuFmtX8R8G8B8, 2, &m), kGpuErrInvalidCall);
    system->GetAdapterDisplayMode(0, &m);
    EXPECT_EQ(m.width, 800u);
    EXPECT_EQ(system->CheckDeviceType(0, kGpuDevHal, kGpuFmtX8R8G8B8, kGpuFmtX8R8G8B8, false), kGpuOk);
    EXPECT_EQ(system->CheckDeviceType(0, kGpuDevHal, kGpuFmtR5G6B5, kGpuFmtR5G6B5, false), kGpuErrNotAvailable);
    EXPECT_EQ(system->CheckDeviceFormat(0, kGpuDevHal, kGpuFmtX8R8G8B8, kGpuUsageRenderTarget, kGpuRtypeTexture,
                                        kGpuFmtR5G6B5),
              kGpuErrNotAvailable);
    EXPECT_EQ(system->CheckDeviceFormat(0, kGpuDevHal, kGpuFmtX8R8G8B8, kGpuUsageDepthStencil, kGpuRtypeSurface,
                                        kGpuFmtD24X8),
              kGpuOk);
    // This format is not among the refused ones; it fails because a colour format cannot serve as
    // a depth buffer.
    EXPECT_EQ(system->CheckDeviceFormat(0, kGpuDevHal, kGpuFmtX8R8G8B8, kGpuUsageDepthStencil, kGpuRtypeSurface,
                                        kGpuFmtA8R8G8B8),
              kGpuErrNotAvailable);
    EXPECT_EQ(system->CheckDepthStencilMatch(0, kGpuDevHal, kGpuFmtX8R8G8B8, kGpuFmtA8R8G8B8, kGpuFmtD16), kGpuOk);
    GpuAdapterIdentifier id;
    ASSERT_EQ(system->GetAdapterIdentifier(0, 0, &id), kGpuOk);
    EXPECT_STRNE(id.driver, "");
    // A count of zero shows that none of the calls above left a reference to the system behind.
    EXPECT_EQ(system->Release(), 0u);
}

}  // namespace

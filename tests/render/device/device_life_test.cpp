// Device creation, the default states, the frame, the gamma ramp, loss and reset.
#include "device_fixture.h"

#include "framework/config_settings.h"

#include <cmath>
#include <cstring>

namespace {
// A recording system that refuses the devices whose vertex processing it is told to refuse, as a
// card without hardware vertex processing does.
class RefusingSystem final : public GpuSystem {
public:
    // The mask holds creation behaviour bits. The inner recording system is made here and belongs
    // to this object, whose destructor releases it.
    RefusingSystem(std::uint32_t refused) : inner_(gpuCreateSystem(recordingOptions())), refused_(refused) {}
    ~RefusingSystem() override { inner_->Release(); }
    GpuBackend GetBackend() const override { return inner_->GetBackend(); }
    std::uint32_t GetAdapterCount() const override { return inner_->GetAdapterCount(); }
    GpuResult GetAdapterIdentifier(std::uint32_t a, std::uint32_t f, GpuAdapterIdentifier* id) const override {
        return inner_->GetAdapterIdentifier(a, f, id);
    }
    std::uint32_t GetAdapterModeCount(std::uint32_t a, GpuFormat f) const override {
        return inner_->GetAdapterModeCount(a, f);
    }
    GpuResult EnumAdapterModes(std::uint32_t a, GpuFormat f, std::uint32_t m, GpuDisplayMode* out) const override {
        return inner_->EnumAdapterModes(a, f, m, out);
    }
    GpuResult GetAdapterDisplayMode(std::uint32_t a, GpuDisplayMode* m) const override {
        return inner_->GetAdapterDisplayMode(a, m);
    }
    GpuResult CheckDeviceType(std::uint32_t a, GpuDeviceType t, GpuFormat d, GpuFormat b, bool w) const override {
        return inner_->CheckDeviceType(a, t, d, b, w);
    }
    GpuResult CheckDeviceFormat(std::uint32_t a, GpuDeviceType t, GpuFormat af, std::uint32_t u, GpuResourceType r,
                                GpuFormat f) const override {
        return inner_->CheckDeviceFormat(a, t, af, u, r, f);
    }
    GpuResult CheckDepthStencilMatch(std::uint32_t a, GpuDeviceType t, GpuFormat af, GpuFormat rt,
                                     GpuFormat d) const override {
        return inner_->CheckDepthStencilMatch(a, t, af, rt, d);
    }
    GpuResult GetDeviceCaps(std::uint32_t a, GpuDeviceType t, GpuCaps* caps) const override {
        return inner_->GetDeviceCaps(a, t, caps);
    }
    GpuResult CreateDevice(std::uint32_t a, GpuDeviceType t, Window* w, std::uint32_t behavior,
                           GpuPresentParameters* p, GpuDevice** out) override {
        // Noted before the decision, so refused attempts are listed too and the order of the tries
        // can be checked.
        attempts.push_back(behavior);
        // One shared bit is enough to refuse. With the mixed bit as the mask, kMixed is turned
        // down even though it also asks for multithreading, while kSoftware goes through to the
        // inner system.
        if (behavior & refused_) {
            *out = nullptr;
            return kGpuErrNotAvailable;
        }
        return inner_->CreateDevice(a, t, w, behavior, p, out);
    }
    std::vector<std::uint32_t> attempts;

private:
    GpuSystem* inner_;
    std::uint32_t refused_;
};

// The two behaviour sets the device layer is expected to ask for, in this order; both keep the
// multithreaded bit.
constexpr std::uint32_t kMixed = kGpuCreateMixedVertexProcessing | kGpuCreateMultithreaded;
constexpr std::uint32_t kSoftware = kGpuCreateSoftwareVertexProcessing | kGpuCreateMultithreaded;
}  // namespace

TEST_F(DeviceTest, WindowedCreationTakesTheDisplayFormatAndTheClientSize) {
    // The 16 bits asked for here are overruled in a window: the back buffer is X8R8G8B8 and the
    // depth buffer D32, as for a 32-bit display.
    open(64, 48, 16, true);
    const GpuPresentParameters& p = low->PresentParameters();
    EXPECT_TRUE(p.windowed);
    EXPECT_EQ(p.backBufferFormat, kGpuFmtX8R8G8B8);
    EXPECT_EQ(p.backBufferWidth, 64u);
    EXPECT_EQ(p.backBufferHeight, 48u);
    EXPECT_EQ(p.swapEffect, kGpuSwapDiscard);
    EXPECT_EQ(p.presentationInterval, kGpuPresentIntervalImmediate);
    EXPECT_TRUE(p.enableAutoDepthStencil);
    EXPECT_EQ(low->ColourDepth(), 32) << "the colour depth follows the display";
    EXPECT_EQ(p.autoDepthStencilFormat, kGpuFmtD32);
    int w = 0, h = 0;
    low->GetViewportSize(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_NE(mainWindow().window, nullptr);
    EXPECT_FALSE(device()->GetSoftwareVertexProcessing());
}

TEST_F(DeviceTest, FullScreenCreationTakesTheRequestedModeAndDepth) {
    // The same request for 16 bits is honoured in full screen, so the back buffer is R5G6B5 and
    // the depth format a 16-bit one. The swap effect and the interval differ from the windowed
    // case as well.
    open(800, 600, 16, false);
    const GpuPresentParameters& p = low->PresentParameters();
    EXPECT_FALSE(p.windowed);
    EXPECT_EQ(p.backBufferFormat, kGpuFmtR5G6B5);
    EXPECT_EQ(p.backBufferWidth, 800u);
    EXPECT_EQ(p.backBufferHeight, 600u);
    EXPECT_EQ(p.swapEffect, kGpuSwapFlip);
    EXPECT_EQ(p.presentationInterval, kGpuPresentIntervalDefault);
    EXPECT_EQ(p.autoDepthStencilFormat, kGpuFmtD16Lockable);
    EXPECT_EQ(low->ColourDepth(), 16);
    // Asked of the device rather than of C3DLow, so it is the viewport in force for drawing that
    // has to cover the whole mode.
    GpuViewport v;
    device()->GetViewport(&v);
    EXPECT_EQ(v.width, 800u);
    EXPECT_EQ(v.height, 600u);
}

TEST_F(DeviceTest, CreationFallsBackToSoftwareVertexProcessing) {
    auto* system = new RefusingSystem(kGpuCreateMixedVertexProcessing);
    // The system is handed to the device layer and is not deleted by the test. The pointer is kept
    // only to read the attempts while the layer still exists.
    low = createC3DLow(system);
    ASSERT_TRUE(low->Create(64, 48, 32, true));
    // The list must match exactly: one try with mixed processing, then one with software, and no
    // further tries after the success.
    EXPECT_EQ(system->attempts, (std::vector<std::uint32_t>{kMixed, kSoftware}));
    EXPECT_TRUE(device()->GetSoftwareVertexProcessing());
    // A refusal that the fallback makes good stays silent; a box is expected only when both tries
    // fail.
    EXPECT_TRUE(errors.boxes.empty());
}

TEST_F(DeviceTest, CreationThatFailsTwiceShowsItsBoxAndClosesTheWindow) {
    // A title unlike the usual one shows that the box takes its caption from the window record.
    // The record outlives the test, so the title is put back right after the call.
    mainWindow().title = "VLM build 560 beta";
    auto* system = new RefusingSystem(kGpuCreateMixedVertexProcessing | kGpuCreateSoftwareVertexProcessing);
    low = createC3DLow(system);
    // Create is called directly because open() asserts that creation succeeds.
    EXPECT_FALSE(low->Create(64, 48, 32, true));
    mainWindow().title = "Velmora";
    ASSERT_EQ(errors.boxes.size(), 1u);
    EXPECT_EQ(errors.boxes[0].caption, "VLM build 560 beta");
    EXPECT_EQ(errors.boxes[0].text, "Create hw 3d device FAILED");
    EXPECT_TRUE(errors.exits.empty());
    EXPECT_EQ(mainWindow().window, nullptr);
    EXPECT_EQ(c3dSystem(), nullptr);
    // The window's end posts the message on which the main loop ends.
    bool quit = false;
    OsMessage m;
    // Messages are dispatched as well as looked at, and the loop goes on until none is left, so
    // what a dispatch posts can be found too.
    while (osTakeMessage(m)) {
        if (m.id == kOsMessageQuit) quit = true;
        osDispatchMessage(m);
    }
    while (osTakeMessage(m)) quit |= m.id == kOsMessageQuit;
    EXPECT_TRUE(quit);
    // Nothing touches the missing device afterwards.
    EXPECT_EQ(low->BeginFrame(), 0);
    // These two calls return nothing to check; what matters is that they come back without using a
    // null device.
    low->SetWorldMatrix(Matrix44{});
    low->Clear(true, true, 0);
    EXPECT_FALSE(low->Create(64, 48, 32, true)) << "there is no system any more";
}

TEST_F(DeviceTest, DefaultStates) {
    open();
    struct {
        GpuRenderState state;
        std::uint32_t value;
    } const expected[] = {
        {kGpuRsSrcBlend, kGpuBlendSrcAlpha},       {kGpuRsDestBlend, kGpuBlendInvSrcAlpha},
        {kGpuRsCullMode, kGpuCullCw},              {kGpuRsColorVertex, 1},
        {kGpuRsLocalViewer, 1},                    {kGpuRsLighting, 1},
        {kGpuRsNormalizeNormals, 0},               {kGpuRsFogTableMode, kGpuFogLinear},
        {kGpuRsRangeFogEnable, 1},                 {kGpuRsAmbient, 0},
        {kGpuRsAmbientMaterialSource, kGpuMcsMaterial}, {kGpuRsDiffuseMaterialSource, kGpuMcsMaterial},
        {kGpuRsSpecularMaterialSource, kGpuMcsMaterial}, {kGpuRsEmissiveMaterialSource, kGpuMcsMaterial},
        {kGpuRsSpecularEnable, 0},
    };
    // The state's number goes into the message, since a failure inside the loop would not
    // otherwise tell which entry was wrong.
    for (const auto& e : expected) EXPECT_EQ(renderState(e.state), e.value) << "state " << e.state;
    // The index serves twice: as the sampler stage and as the number of the light, both from 0 to
    // 7.
    for (std::uint32_t s = 0; s < 8; ++s) {
        std::uint32_t v = 0;
        for (GpuSamplerState st : {kGpuSampMinFilter, kGpuSampMagFilter, kGpuSampMipFilter}) {
            device()->GetSamplerState(s, st, &v);
            EXPECT_EQ(v, kGpuTexfLinear);
        }
        for (GpuSamplerState st : {kGpuSampAddressU, kGpuSampAddressV}) {
            device()->GetSamplerState(s, st, &v);
            EXPECT_EQ(v, kGpuTaddressWrap);
        }
        GpuLight l;
        // Starts as true, so a query that left it untouched would fail the check below instead of
        // passing by luck.
        bool on = true;
        device()->GetLight(s, &l);
        device()->GetLightEnable(s, &on);
        EXPECT_EQ(l.type, kGpuLightDirectional);
        // One sum stands for five colour parts. As long as none is negative, it is zero only when
        // each of them is.
        EXPECT_EQ(l.diffuse.r + l.diffuse.g + l.diffuse.b + l.specular.r + l.ambient.g, 0.0f);
        EXPECT_EQ(l.direction.y, -1.0f);
        EXPECT_FALSE(on);
    }
    std::uint32_t v = 0;
    device()->GetTextureStageState(0, kGpuTssAlphaOp, &v);
    EXPECT_EQ(v, kGpuTopModulate);
    device()->GetTextureStageState(0, kGpuTssAlphaArg2, &v);
    EXPECT_EQ(v, kGpuTaTFactor);
    GpuMaterial m;
    device()->GetMaterial(&m);
    EXPECT_EQ(m.diffuse.r, 1.0f);
    EXPECT_EQ(m.ambient.b, 1.0f);
    EXPECT_EQ(m.specular.g, 0.0f);
    EXPECT_EQ(m.power, 0.0f);
    // Both buffers of the swap chain were cleared to black.
    EXPECT_GE(recorder->presentCount(), 2u);
    // The projection is the default perspective on the viewport's aspect.
    Matrix44 expectedProjection;
    low->BuildPerspective(&expectedProjection, 0.955f, 64.0f / 48.0f, 8.0f, 125000.0f);
    GpuMatrix p;
    device()->GetTransform(kGpuTsProjection, &p);
    // The comparison is bit for bit, so even a rounding difference fails. The expected matrix
    // therefore comes from the layer's own BuildPerspective, with the aspect 64 / 48, and not from
    // a formula written out here.
    EXPECT_EQ(std::memcmp(&p, &expectedProjection, sizeof p), 0);
    // The neutral texture: 4 x 4 texels of 0x80.
    GpuTexture* neutral = low->NeutralTexture();
    ASSERT_NE(neutral, nullptr);
    // Only the first texel is read. The lock is read-only and has to be undone before the texture
    // is used again.
    GpuLockedRect r;
    ASSERT_EQ(neutral->LockRect(0, &r, nullptr, kGpuLockReadOnly), kGpuOk);
    EXPECT_EQ(*static_cast<std::uint32_t*>(r.bits), 0x80808080u);
    neutral->UnlockRect(0);
}

TEST_F(DeviceTest, FogGoesThroughTheVerticesWithoutTableFog) {
    open(64, 48, 32, true, recordingOptions(kGpuCapsFixedFunction));
    EXPECT_EQ(renderState(kGpuRsFogVertexMode), kGpuFogLinear);
    // The recorder has not been cleared since creation, so the zero covers the default states too:
    // table fog must not even be set and then replaced.
    EXPECT_EQ(recorder->countState(kGpuCallSetRenderState, kGpuRsFogTableMode), 0u);
}

TEST_F(DeviceTest, ClearAllPresentsTwiceAndClears) {
    open();
    // The counter is not reset by the test, so only its growth across the call is compared.
    std::uint32_t before = presentCounter();
    recorder->clear();
    low->ClearAll();
    EXPECT_EQ(presentCounter() - before, 2u);
    EXPECT_EQ(recorder->count(kGpuCallPresent), 2u);
    ASSERT_EQ(recorder->count(kGpuCallClear), 3u);
    EXPECT_EQ(recorder->calls()[0].a, kGpuClearTarget | kGpuClearZBuffer);
    // For a recorded clear, a holds the flags, b the colour and c the bits of the depth as a
    // float. ClearAll uses exactly 1.0, unlike Clear, which stays a little below it. Reading entry
    // 0 also requires the clear to be the first call made.
    EXPECT_EQ(gpuBitsFloat(recorder->calls()[0].c), 1.0f);
}

TEST_F(DeviceTest, ClearUsesTheDepthJustBelowOne) {
    open();
    recorder->clear();
    low->Clear(true, true, 0xFF102030u);
    low->Clear(false, true, 0);
    // With neither target nor depth asked for, nothing may reach the device: three calls here
    // leave two records.
    low->Clear(false, false, 0);
    ASSERT_EQ(recorder->count(kGpuCallClear), 2u);
    const GpuRecordedCall& c = recorder->calls()[0];
    EXPECT_EQ(c.a, kGpuClearTarget | kGpuClearZBuffer);
    EXPECT_EQ(c.b, 0xFF102030u);
    // The bits of 1.0 are 0x3F800000, and this value lies 0xA8 = 168 steps lower. Each step just
    // below one is 2^-24, so the depth is about 0.99999.
    EXPECT_EQ(c.c, 0x3F7FFF58u);
    EXPECT_EQ(recorder->calls()[1].a, kGpuClearZBuffer);
}

TEST_F(DeviceTest, FrameBeginAndEnd) {
    open();
    // The counters get a value other than zero so that the check below proves BeginFrame cleared
    // them.
    low->vertexBuffersCreated = low->indexBuffersCreated = low->texturesCreated = 5;
    // Disturbs the blend states before the frame, so the values read afterwards must come from
    // BeginFrame putting them back.
    low->SetBlendMode(2, 1);
    recorder->clear();
    ASSERT_EQ(low->BeginFrame(), 1);
    EXPECT_EQ(recorder->count(kGpuCallBeginScene), 1u);
    // Lighting is on among the device's default states, but each frame starts with it off; a
    // drawer that needs light has to turn it on.
    EXPECT_EQ(renderState(kGpuRsLighting), 0u);
    EXPECT_EQ(renderState(kGpuRsZWriteEnable), 1u);
    EXPECT_EQ(renderState(kGpuRsSrcBlend), kGpuBlendOne);
    EXPECT_EQ(renderState(kGpuRsDestBlend), kGpuBlendOne);
    EXPECT_EQ(renderState(kGpuRsAlphaBlendEnable), 0u);
    EXPECT_EQ(renderState(kGpuRsZFunc), kGpuCmpLessEqual);
    EXPECT_EQ(renderState(kGpuRsCullMode), kGpuCullCw);
    EXPECT_EQ(low->vertexBuffersCreated + low->indexBuffersCreated + low->texturesCreated, 0);
    low->EndFrame();
    EXPECT_EQ(recorder->count(kGpuCallEndScene), 1u);
}

TEST_F(DeviceTest, GammaRampFollowsTheSettingAndIsBuiltOnlyWhenItChanges) {
    open();
    // The settings are shared by the whole program, so the value is kept and restored at the end.
    // The checks in between do not leave the function on failure, which lets the last line run.
    float saved = engineSettings().gamma;
    GpuGammaRamp ramp;
    // At gamma 1 the ramp is a straight line of i * 257: entry 1 is 257, entry 128 is 32896 and
    // entry 255 is 65535.
    engineSettings().gamma = 1.0f;
    frame();
    device()->GetGammaRamp(&ramp);
    EXPECT_EQ(ramp.red[0], 0);
    EXPECT_EQ(ramp.green[255], 65535);
    EXPECT_EQ(ramp.blue[1], 257);
    EXPECT_EQ(ramp.red[128], 128 * 257);
    engineSettings().gamma = 1.3f;
    recorder->clear();
    frame();
    frame();
    // Two frames ran at the new setting, but only the first found it changed and sent a ramp.
    EXPECT_EQ(recorder->count(kGpuCallSetGammaRamp), 1u);
    device()->GetGammaRamp(&ramp);
    EXPECT_EQ(ramp.red[0], 0);
    EXPECT_EQ(ramp.red[255], 65535);
    // The curve is (i / 255)^gamma * 65535, cut down to a whole number. Entry 128 comes to about
    // 26750, darker than the 32896 of gamma 1, while both ends stay fixed.
    EXPECT_EQ(ramp.green[128], static_cast<std::uint16_t>(std::pow(128 / 255.0, 1.3) * 65535));
    EXPECT_FLOAT_EQ(appliedGamma(), 1.3f);
    engineSettings().gamma = saved;
}

TEST_F(DeviceTest, LostDeviceSkipsFramesUntilItCanBeReset) {
    open();
    device()->SimulateLoss(kGpuLost);
    recorder->clear();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(low->BeginFrame(), 0);
    EXPECT_EQ(recorder->count(kGpuCallBeginScene), 0u);
    // A device that is lost but not yet resettable is left alone: BeginFrame returns 0 without
    // trying a reset.
    EXPECT_EQ(recorder->count(kGpuCallReset), 0u);
    device()->SimulateLoss(kGpuLostResettable);
    // One call does both steps: it resets the device and goes on to begin the scene, so no extra
    // frame is skipped.
    EXPECT_EQ(low->BeginFrame(), 1);
    low->EndFrame();
    EXPECT_EQ(recorder->resetCount(), 1u);
    EXPECT_EQ(recorder->count(kGpuCallBeginScene), 1u);
    EXPECT_FALSE(low->IsResetPending());
}

// The device refuses a reset while anything of the DEFAULT pool is held, so every successful
// reset shows that all of it was released; after it, all of it must exist again.
TEST_F(DeviceTest, HundredLossesAndResetsReleaseAndRemakeTheDefaultPool) {
    open();
    VertexBuffer* dynamic = low->CreateVertexBuffer(100, kGpuFvfXyz | kGpuFvfDiffuse, kBufferDynamic);
    IndexBuffer* dynamicIndices = low->CreateIndexBuffer(50, kBufferDynamic);
    VertexBuffer* managed = low->CreateVertexBuffer(300, kGpuFvfXyz, 0);
    ASSERT_NE(dynamic->buffer, nullptr);
    GpuVertexBuffer* managedBuffer = managed->buffer;
    frame();
    // The count and the byte total are what every reset must bring back exactly. A lower figure
    // would mean something was not remade, a higher one that something leaked.
    std::int64_t live = gpuLiveObjectCount();
    std::uint32_t totalBytes = low->VertexBuffers()->totalBytes;
    for (int i = 1; i <= 100; ++i) {
        // Odd rounds go straight to the resettable state. Even rounds, such as i = 2, are first
        // lost outright, skip one frame and only then become resettable.
        device()->SimulateLoss(i % 2 ? kGpuLostResettable : kGpuLost);
        if (i % 2 == 0) {
            EXPECT_EQ(low->BeginFrame(), 0);
            device()->SimulateLoss(kGpuLostResettable);
        }
        ASSERT_EQ(low->BeginFrame(), 1) << "loss " << i;
        low->EndFrame();
        // The reset count survives recorder->clear() at the end of each round, so it runs on and
        // equals i.
        ASSERT_EQ(recorder->resetCount(), static_cast<std::uint32_t>(i));
        EXPECT_NE(dynamic->buffer, nullptr);
        EXPECT_NE(dynamicIndices->buffer, nullptr);
        // Walks every dynamic buffer on the layer's list, not just the one made above.
        for (VertexBuffer* b = low->VertexBuffers()->dynamicList; b; b = b->next) EXPECT_NE(b->buffer, nullptr);
        EXPECT_EQ(managed->buffer, managedBuffer) << "managed buffers survive a reset";
        // After a reset the contents are gone. A position equal to the count, 100 here, leaves no
        // room behind it, so old vertices cannot be appended to.
        EXPECT_EQ(dynamic->appendPosition, dynamic->count) << "the next append starts afresh";
        GpuSurface* target = nullptr;
        ASSERT_EQ(device()->GetRenderTarget(0, &target), kGpuOk);
        // The reference is given back at once; held into the next round, it would stand in the way
        // of that reset and upset the count below.
        target->Release();
        EXPECT_EQ(gpuLiveObjectCount(), live) << "loss " << i;
        EXPECT_EQ(low->VertexBuffers()->totalBytes, totalBytes);
        recorder->clear();
    }
    // These buffers are not handed to the fixture, so they must be deleted here, before TearDown
    // deletes the device layer.
    delete dynamic;
    delete dynamicIndices;
    delete managed;
    EXPECT_TRUE(debugTexts().empty());
}

// A reset that the device refuses is reported and tried again at the next frame; the program goes
// on, and the DEFAULT pool is released only once.
TEST_F(DeviceTest, RefusedResetIsReportedAndRetried) {
    open();
    VertexBuffer* dynamic = low->CreateVertexBuffer(100, kGpuFvfXyz, kBufferDynamic);
    std::uint32_t totalBytes = low->VertexBuffers()->totalBytes;
    device()->SimulateResetFailures(3);
    device()->SimulateLoss(kGpuLostResettable);
    recorder->clear();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(low->BeginFrame(), 0);
        // Between failed tries the buffer object stays but holds no device buffer, so code that
        // runs while a reset is outstanding has to expect null.
        EXPECT_EQ(dynamic->buffer, nullptr);
    }
    EXPECT_EQ(countDebugText("Reset failed\n"), 3);
    EXPECT_TRUE(errors.exits.empty());
    // The SetIndices call marks the release of the pool. Three refused tries record one such call,
    // not three.
    EXPECT_EQ(recorder->count(kGpuCallSetIndices), 1u) << "the DEFAULT pool is released once";
    EXPECT_EQ(low->VertexBuffers()->totalBytes, 0u);
    EXPECT_EQ(low->BeginFrame(), 1);
    low->EndFrame();
    EXPECT_NE(dynamic->buffer, nullptr);
    EXPECT_EQ(low->VertexBuffers()->totalBytes, totalBytes);
    // Only resets that succeed are counted: four were tried here and one went through.
    EXPECT_EQ(recorder->resetCount(), 1u);
    delete dynamic;
}

TEST_F(DeviceTest, ModeChangeResetsOnceAtTheNextFrame) {
    open(640, 480, 32, false);
    VertexBuffer* dynamic = low->CreateVertexBuffer(10, kGpuFvfXyz, kBufferDynamic);
    low->SetDisplayMode(800, 600, 16);
    // SetDisplayMode only marks the change as pending. The device is untouched until the next
    // BeginFrame, and the second frame below must not reset it again.
    EXPECT_TRUE(low->IsResetPending());
    EXPECT_EQ(recorder->resetCount(), 0u);
    ASSERT_EQ(frame(), 1);
    ASSERT_EQ(frame(), 1);
    EXPECT_EQ(recorder->resetCount(), 1u);
    EXPECT_FALSE(low->IsResetPending());
    EXPECT_NE(dynamic->buffer, nullptr);
    const GpuPresentParameters& p = low->PresentParameters();
    EXPECT_EQ(p.backBufferWidth, 800u);
    EXPECT_EQ(p.backBufferFormat, kGpuFmtR5G6B5);
    // The viewport has to follow the new mode; left at 640 x 480 it would cover only part of the
    // back buffer.
    GpuViewport v;
    device()->GetViewport(&v);
    EXPECT_EQ(v.width, 800u);
    EXPECT_EQ(v.height, 600u);
    delete dynamic;
}

TEST_F(DeviceTest, ViewportTheDeviceRefusesTakesTheFatalPath) {
    open();
    low->SetViewport(ViewportRect{0, 0, 640, 480});  // larger than the 64 x 48 back buffer
    ASSERT_EQ(errors.boxes.size(), 1u);
    EXPECT_EQ(errors.boxes[0].caption, mainWindow().title);
    EXPECT_EQ(c3dDevice(), nullptr);
    EXPECT_EQ(mainWindow().window, nullptr);
    // The fatal path closes the device and the window but does not end the process, so the C3DLow
    // object lives on and its methods must cope with having no device.
    EXPECT_TRUE(errors.exits.empty());
    EXPECT_EQ(low->BeginFrame(), 0);
    low->SetBlendMode(2, 1);
    low->DrawLine3D(0, 0, 0, 1, 1, 1, 0);
    fatalD3DError(kGpuOk);
    // The count also covers the calls before this one: drawing and state changes without a device
    // must not raise further boxes.
    EXPECT_EQ(errors.boxes.size(), 1u) << "a result that is not a failure does nothing";
}

TEST_F(DeviceTest, FatalErrorWithTextShowsBothBoxes) {
    open();
    fatalD3DErrorText(kGpuErrInvalidCall, "CopyRects");
    // Stops here on a wrong count, since the next line reads the second entry. The general error
    // box comes first and the caller's text second.
    ASSERT_EQ(errors.boxes.size(), 2u);
    EXPECT_EQ(errors.boxes[1].text, "CopyRects");
    EXPECT_EQ(c3dDevice(), nullptr);
}

// The main window's procedure, the game cursors, the display-mode list and the format choices.
#include "device_fixture.h"

#include <cstring>
#include <set>
#include <tuple>

namespace {
// Packs a position as the mouse messages carry it: x in the low 16 bits, y from bit 16 up. at(400,
// 300) is 300 * 65536 + 400 = 19661200. Both must lie in 0..65535, since a negative x would
// sign-extend over y.
std::uint64_t at(int x, int y) { return static_cast<std::uint64_t>(x) | static_cast<std::uint64_t>(y) << 16; }

// The options only point into the two vectors, so those must live for as long as the options are
// read. The default for refused is a temporary that lasts to the end of the calling expression,
// which is enough while this call is nested inside createC3DLow.
GpuSystemOptions withModes(const std::vector<GpuDisplayMode>& modes, const std::vector<GpuFormat>& refused = {}) {
    GpuSystemOptions o = recordingOptions();
    o.modes = modes.data();
    o.modeCount = static_cast<std::uint32_t>(modes.size());
    o.refusedFormats = refused.data();
    o.refusedFormatCount = static_cast<std::uint32_t>(refused.size());
    return o;
}

// Reads the list through the same two calls a menu would use, keeping its order, so a test can
// compare content and order at once.
std::vector<std::string> modeTexts(const C3DLow& low) {
    std::vector<std::string> out;
    char text[256];
    for (int i = 0; i < low.DisplayModeCount(); ++i) {
        low.FormatModeText(i, text);
        out.push_back(text);
    }
    return out;
}
}  // namespace

TEST_F(DeviceTest, ModeListHoldsEachSizeOncePerDepthIn32Then16Order) {
    // The input is unsorted on purpose. 1024x768 appears at 60 and 75 Hz and must collapse into
    // one entry, as must 640x480 at 60 and 85 Hz in 16 bits. The two 800-wide modes show that
    // height breaks a tie in width.
    const std::vector<GpuDisplayMode> modes = {
        {1024, 768, 60, kGpuFmtX8R8G8B8}, {640, 480, 60, kGpuFmtX8R8G8B8},  {1024, 768, 75, kGpuFmtX8R8G8B8},
        {800, 600, 60, kGpuFmtX8R8G8B8},  {800, 480, 60, kGpuFmtX8R8G8B8},  {640, 480, 60, kGpuFmtR5G6B5},
        {640, 480, 85, kGpuFmtR5G6B5},    {1024, 768, 60, kGpuFmtX1R5G5B5}, {320, 240, 60, kGpuFmtR5G6B5},
    };
    low = createC3DLow(withModes(modes));
    EXPECT_EQ(modeTexts(*low), (std::vector<std::string>{"640 480 32", "800 480 32", "800 600 32", "1024 768 32",
                                                         "320 240 16", "640 480 16"}))
        << "X1R5G5B5 modes count as refused where R5G6B5 is supported";
    // Entry 1 is "800 480 32". Four X8R8G8B8 modes stand before it in the input, refresh-rate
    // duplicates included, so its index is 4: it counts the system's own modes, not the entries of
    // the reduced list.
    EXPECT_EQ(low->DisplayModes()[1].modeIndex, 4) << "the index in the system's list of its format";
}

// Over OpenGL the list is the display's modes as SDL gives them (none on the offscreen driver),
// each size once per depth.
TEST_F(DeviceTest, ModeListOverOpenGlIsWhatTheDisplayHas) {
    low = createC3DLow(GpuSystemOptions{});
    ASSERT_NE(c3dSystem(), nullptr) << gpuLastError();
    // Sets drop the refresh rates, so both sides reduce to width, height and depth. A display mode
    // of any depth other than 16, such as 24, counts as 32.
    std::set<std::tuple<int, int, int>> display, listed;
    for (int i = 0; i < windowDisplayModeCount(0); ++i) {
        WindowDisplayMode m;
        if (windowDisplayMode(0, i, &m)) display.insert({m.width, m.height, m.bitsPerPixel == 16 ? 16 : 32});
    }
    for (int i = 0; i < low->DisplayModeCount(); ++i) {
        const DisplayMode& m = low->DisplayModes()[i];
        listed.insert({m.width, m.height, m.depth});
    }
    EXPECT_EQ(listed, display);
    // Comparing the sets cannot show a size listed twice, because the set swallows the repeat. The
    // plain count does.
    EXPECT_EQ(static_cast<std::size_t>(low->DisplayModeCount()), display.size());
}

TEST_F(DeviceTest, ModesOfARefusedFormatAreLeftOut) {
    const std::vector<GpuDisplayMode> modes = {{640, 480, 60, kGpuFmtX8R8G8B8}, {800, 600, 60, kGpuFmtX1R5G5B5}};
    // With R5G6B5 refused, the X1R5G5B5 mode is the one that supplies the 16-bit entry, the
    // reverse of the first test.
    const std::vector<GpuFormat> refused = {kGpuFmtR5G6B5};
    low = createC3DLow(withModes(modes, refused));
    EXPECT_EQ(modeTexts(*low), (std::vector<std::string>{"640 480 32", "800 600 16"}));
    const std::vector<GpuFormat> all = {kGpuFmtR5G6B5, kGpuFmtX1R5G5B5, kGpuFmtX8R8G8B8};
    // low is about to be overwritten, so the first layer has to be deleted here or its pointer is
    // lost.
    delete low;
    low = createC3DLow(withModes(modes, all));
    EXPECT_EQ(low->DisplayModeCount(), 0);
    // An empty list also answers 0, so the result is a usable index only when DisplayModeCount is
    // above 0.
    EXPECT_EQ(low->FindCurrentMode(), 0);
    // The buffer starts as "x" to show that a failed call still writes an empty string instead of
    // leaving the old text.
    char text[256] = "x";
    EXPECT_EQ(low->FormatModeText(0, text), 0);
    EXPECT_STREQ(text, "");
}

TEST_F(DeviceTest, ModeTextAndTheCurrentMode) {
    open(1024, 768, 32, false);
    EXPECT_EQ(modeTexts(*low), (std::vector<std::string>{"640 480 32", "800 600 32", "1024 768 32", "640 480 16",
                                                         "800 600 16", "1024 768 16"}));
    EXPECT_EQ(low->FindCurrentMode(), 2);
    char text[256];
    EXPECT_EQ(low->FormatModeText(2, text), 1);
    EXPECT_STREQ(text, "1024 768 32");
    // The list has six entries, 0 to 5, so 6 is the first index past the end; -1 covers the other
    // side.
    EXPECT_EQ(low->FormatModeText(6, text), 0);
    EXPECT_EQ(low->FormatModeText(-1, text), 0);
}

TEST_F(DeviceTest, ModeChangeFrom16To32BitsFindsTheNewMode) {
    open(640, 480, 16, false);
    // The three 32-bit entries come first, so 640x480 in 16 bits is entry 3. After the change,
    // 800x600 in 32 bits is entry 1, which is found only if the depth is matched as well as the
    // size.
    EXPECT_EQ(low->FindCurrentMode(), 3);
    low->SetDisplayMode(800, 600, 32);
    EXPECT_EQ(low->ColourDepth(), 32);
    EXPECT_EQ(low->FindCurrentMode(), 1);
    // No frame runs between the change and these checks, so the parameters, the client rectangle
    // and the viewport must take the new size within SetDisplayMode itself.
    EXPECT_EQ(low->PresentParameters().backBufferFormat, kGpuFmtA8R8G8B8);
    EXPECT_EQ(mainWindow().client.right, 800);
    int w = 0, h = 0;
    low->GetViewportSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
}

// The depth buffer of a mode change follows the new colour depth, both in the parameters and on
// the device after the reset.
TEST_F(DeviceTest, ModeChangeChoosesTheDepthFormatOfTheNewColourDepth) {
    struct {
        int from, to;
        GpuFormat depthBefore, backBuffer, depthAfter;
    } const cases[] = {
        {16, 32, kGpuFmtD16Lockable, kGpuFmtA8R8G8B8, kGpuFmtD32},
        {32, 16, kGpuFmtD32, kGpuFmtR5G6B5, kGpuFmtD16Lockable},
    };
    for (const auto& c : cases) {
        // Each case opens a device of its own and closes it at the end of the loop body, so the
        // reset count starts afresh and must come to exactly one.
        open(640, 480, c.from, false);
        EXPECT_EQ(low->PresentParameters().autoDepthStencilFormat, c.depthBefore) << c.from;
        low->SetDisplayMode(800, 600, c.to);
        EXPECT_EQ(low->PresentParameters().backBufferFormat, c.backBuffer) << c.to;
        EXPECT_EQ(low->PresentParameters().autoDepthStencilFormat, c.depthAfter) << c.to;
        // The parameters were checked before this frame; the device's own depth surface is read
        // only after it, once the reset has been counted.
        ASSERT_EQ(frame(), 1);
        ASSERT_EQ(recorder->resetCount(), 1u);
        GpuSurface* depth = nullptr;
        ASSERT_EQ(device()->GetDepthStencilSurface(&depth), kGpuOk);
        GpuSurfaceDesc desc;
        depth->GetDesc(&desc);
        // GetDepthStencilSurface hands out a reference that has to be given back before the device
        // closes. The description was filled in beforehand, so it can still be read.
        depth->Release();
        EXPECT_EQ(desc.format, c.depthAfter) << c.to;
        EXPECT_EQ(desc.width, 800u);
        close();
    }
}

TEST_F(DeviceTest, ModeChangeToTheCurrentModeOrWhileWindowedDoesNothing) {
    open(640, 480, 16, false);
    // Size and depth all equal the current mode, so no reset may be queued, and the frame that
    // follows must not perform one either.
    low->SetDisplayMode(640, 480, 16);
    EXPECT_FALSE(low->IsResetPending());
    frame();
    EXPECT_EQ(recorder->resetCount(), 0u);
    close();
    open(64, 48, 32, true);
    // A windowed device ignores the request altogether: the back buffer keeps its width of 64 and
    // does not become 800.
    low->SetDisplayMode(800, 600, 32);
    EXPECT_FALSE(low->IsResetPending());
    frame();
    EXPECT_EQ(recorder->resetCount(), 0u);
    EXPECT_EQ(low->PresentParameters().backBufferWidth, 64u);
}

TEST_F(DeviceTest, ModeChangeForgetsTheLights) {
    open(640, 480, 32, false);
    LightRecord record{};
    record.light.type = kGpuLightPoint;
    low->SetLights(&record, 1);
    // The active list holds indices into the lights just set, so SetLights has to come first.
    const std::int32_t index = 0;
    low->SetActiveLights(&index, 1);
    low->SetDisplayMode(800, 600, 32);
    frame();
    // Switching lighting on again after the mode change must not bring light 0 back. The flag
    // below starts as true, so the test passes only if the device really reports the light as off.
    low->SetLighting(true, true);
    bool on = true;
    device()->GetLightEnable(0, &on);
    EXPECT_FALSE(on);
}

TEST_F(DeviceTest, SixteenBitsWithoutSixteenBitTargetsFallBackTo32) {
    const std::vector<GpuFormat> refused = {kGpuFmtR5G6B5, kGpuFmtX1R5G5B5};
    GpuSystemOptions o = recordingOptions();
    o.refusedFormats = refused.data();
    o.refusedFormatCount = 2;
    open(640, 480, 16, false, o);
    // The fallback picks X8R8G8B8, without alpha, while asking directly for 32 bits gives
    // A8R8G8B8. ColourDepth reports the 32 bits obtained, not the 16 requested.
    EXPECT_EQ(low->PresentParameters().backBufferFormat, kGpuFmtX8R8G8B8);
    EXPECT_EQ(low->ColourDepth(), 32);
    EXPECT_EQ(low->ChooseFullScreenFormat(32), kGpuFmtA8R8G8B8);
}

TEST_F(DeviceTest, DepthFormatChoice) {
    // Each row refuses the formats preferred ahead of the expected one. With D16Lockable and D16
    // refused, a 16-bit back buffer gets D15S1; with D15S1 refused too it moves on to D32. When
    // all seven are refused the answer is kGpuFmtUnknown.
    struct {
        int depth;
        std::vector<GpuFormat> refused;
        GpuFormat backBuffer, expected;
    } const cases[] = {
        {32, {}, kGpuFmtX8R8G8B8, kGpuFmtD32},
        {32, {kGpuFmtD32}, kGpuFmtX8R8G8B8, kGpuFmtD24X8},
        {32, {kGpuFmtD32, kGpuFmtD24X8, kGpuFmtD24S8, kGpuFmtD24X4S4}, kGpuFmtA8R8G8B8, kGpuFmtD16Lockable},
        {16, {}, kGpuFmtR5G6B5, kGpuFmtD16Lockable},
        {16, {kGpuFmtD16Lockable, kGpuFmtD16}, kGpuFmtR5G6B5, kGpuFmtD15S1},
        {16, {kGpuFmtD16Lockable, kGpuFmtD16, kGpuFmtD15S1}, kGpuFmtR5G6B5, kGpuFmtD32},
        {16,
         {kGpuFmtD16Lockable, kGpuFmtD16, kGpuFmtD15S1, kGpuFmtD32, kGpuFmtD24X8, kGpuFmtD24S8, kGpuFmtD24X4S4},
         kGpuFmtR5G6B5,
         kGpuFmtUnknown},
    };
    for (const auto& c : cases) {
        GpuSystemOptions o = recordingOptions();
        // The options point into the table row, which outlives the device opened and closed in
        // this pass of the loop.
        o.refusedFormats = c.refused.data();
        o.refusedFormatCount = static_cast<std::uint32_t>(c.refused.size());
        open(640, 480, c.depth, false, o);
        EXPECT_EQ(low->ChooseDepthFormat(c.backBuffer), c.expected) << c.depth << " " << c.refused.size();
        close();
    }
}

TEST_F(DeviceTest, AdaptersAreListed) {
    open();
    AdapterInfo* table = nullptr;
    ASSERT_EQ(low->EnumAdapters(&table), 1);
    EXPECT_STREQ(table[0].driverName, "velmora-recording");
    EXPECT_EQ(table[0].index, 0);
}

TEST_F(DeviceTest, MousePositionsAreNormalisedToTheClientArea) {
    open(800, 600, 32, true);
    MainWindowState& w = mainWindow();
    ASSERT_EQ(w.client.right, 800);
    ASSERT_EQ(w.client.bottom, 600);
    // The high half is filled beforehand to show that a mouse message replaces only the low 16
    // bits.
    w.mouseFlags = 0xABCD0000u;
    mainWindowProc(w.window, kWindowMsgMouseMove, kWindowMouseLeft, at(400, 300));
    EXPECT_EQ(w.mouseX, 400);
    EXPECT_EQ(w.mouseY, 300);
    // Positions map to -1..1 as 2 * x / width - 1, with y growing downwards: 2 * 400 / 800 - 1 =
    // 0, and further down y = 150 gives 2 * 150 / 600 - 1 = -0.5.
    EXPECT_FLOAT_EQ(w.mouseNormX, 0.0f);
    EXPECT_FLOAT_EQ(w.mouseNormY, 0.0f);
    EXPECT_EQ(w.mouseFlags, 0xABCD0000u | kWindowMouseLeft) << "the high half stays";
    // Button messages update the position just as moves do, so a click needs no move before it.
    mainWindowProc(w.window, kWindowMsgLButtonDown, 0, at(0, 0));
    EXPECT_FLOAT_EQ(w.mouseNormX, -1.0f);
    EXPECT_FLOAT_EQ(w.mouseNormY, -1.0f);
    mainWindowProc(w.window, kWindowMsgRButtonUp, kWindowMouseShift, at(800, 150));
    EXPECT_FLOAT_EQ(w.mouseNormX, 1.0f);
    EXPECT_FLOAT_EQ(w.mouseNormY, -0.5f);
    // The low half is replaced, not added to: nothing of the left button from the first message
    // remains.
    EXPECT_EQ(w.mouseFlags & 0xFFFF, kWindowMouseShift);
    // A window of no size (minimised) keeps the last position rather than an infinite one.
    w.client = WindowRect{0, 0, 0, 0};
    mainWindowProc(w.window, kWindowMsgMouseMove, 0, at(10, 10));
    // The raw position still follows the message; only the normalised pair keeps the values of the
    // last message, 1 and -0.5.
    EXPECT_EQ(w.mouseX, 10);
    EXPECT_FLOAT_EQ(w.mouseNormX, 1.0f);
    EXPECT_FLOAT_EQ(w.mouseNormY, -0.5f);
}

TEST_F(DeviceTest, ActivationAndTheSystemCommandsOfAWindow) {
    open(64, 48, 32, true);
    MainWindowState& w = mainWindow();
    mainWindowProc(w.window, kWindowMsgActivateApp, 0, 0);
    EXPECT_EQ(w.appActive, 0);
    mainWindowProc(w.window, kWindowMsgActivateApp, 1, 0);
    EXPECT_EQ(w.appActive, 1);
    EXPECT_EQ(mainWindowProc(w.window, kWindowMsgSysCommand, kWindowSysMove, 0), 0) << "windowed: the default";
    EXPECT_EQ(mainWindowProc(w.window, kWindowMsgNcHitTest, 0, 0), 0);
    EXPECT_EQ(mainWindowProc(w.window, kWindowMsgSetCursor, 0, 0), 1);
}

TEST_F(DeviceTest, FullScreenSwallowsMovesAndSizes) {
    open(640, 480, 32, false);
    MainWindowState& w = mainWindow();
    int x = 0, y = 0;
    windowGetPosition(w.window, &x, &y);
    // In full screen these four commands return 1 and go no further, where the windowed test got 0
    // for a move. The window position is compared before and after to show that nothing was
    // carried out.
    for (std::uint32_t command : {kWindowSysMove, kWindowSysSize, kWindowSysMaximize, kWindowSysMonitorPower})
        EXPECT_EQ(mainWindowProc(w.window, kWindowMsgSysCommand, command, 0), 1) << command;
    int nx = 0, ny = 0;
    windowGetPosition(w.window, &nx, &ny);
    EXPECT_EQ(nx, x);
    EXPECT_EQ(ny, y);
    EXPECT_EQ(mainWindowProc(w.window, kWindowMsgNcHitTest, 0, 0), 1);
    EXPECT_EQ(w.client.right, 640) << "full screen: the requested size";
    EXPECT_EQ(w.client.bottom, 480);
}

TEST_F(DeviceTest, WindowMessagesReachTheProcedureThroughThePump) {
    open(64, 48, 32, true);
    // In a client area 48 high, y = 36 gives 2 * 36 / 48 - 1 = 0.5.
    osPostMessage(OsMessage{kWindowMsgMouseMove, 0, at(16, 36)});
    OsMessage m;
    while (osTakeMessage(m)) osDispatchMessage(m);
    EXPECT_EQ(mainWindow().mouseX, 16);
    EXPECT_FLOAT_EQ(mainWindow().mouseNormY, 0.5f);
    // The loop above has emptied the queue, so the next message taken can only be the quit that
    // destroying the window posts.
    mainWindowProc(mainWindow().window, kWindowMsgDestroy, 0, 0);
    ASSERT_TRUE(osTakeMessage(m));
    EXPECT_EQ(m.id, kOsMessageQuit);
}

TEST_F(DeviceTest, GameCursors) {
    open();
    MainWindowState& w = mainWindow();
    EXPECT_EQ(w.currentCursor, 0);
    setGameCursor(3);
    EXPECT_EQ(w.currentCursor, 3);
    setGameCursor(6);
    EXPECT_EQ(w.currentCursor, 0) << "outside 0..5 is the first";
    setGameCursor(-1);
    EXPECT_EQ(w.currentCursor, 0);
    lockCursor();
    EXPECT_TRUE(w.cursorClipped);
    unlockCursor();
    EXPECT_FALSE(w.cursorClipped);
    // Six image ids, 116 to 121, as many as the cursor indices 0 to 5. The hot spot has to lie
    // inside the 32 x 32 image, and more than 20 pixels need a non-zero alpha so that a blank
    // image fails.
    for (int id = 116; id <= 121; ++id) {
        int hx = -1, hy = -1;
        const std::uint32_t* image = gameCursorImage(id, &hx, &hy);
        ASSERT_NE(image, nullptr) << id;
        EXPECT_TRUE(hx >= 0 && hx < 32 && hy >= 0 && hy < 32);
        int opaque = 0;
        for (int i = 0; i < 32 * 32; ++i) opaque += (image[i] >> 24) != 0;
        EXPECT_GT(opaque, 20) << id;
    }
    int hx, hy;
    EXPECT_EQ(gameCursorImage(122, &hx, &hy), nullptr);
    int iw = 0, ih = 0;
    const std::uint32_t* icon = windowIconImage(107, &iw, &ih);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(iw, 32);
    EXPECT_EQ(ih, 32);
    EXPECT_EQ(icon[0], 0u) << "the corners are clear";
    // The pixel at row 16, column 16 of the icon; its top byte is the alpha, fully opaque here.
    EXPECT_EQ(icon[16 * 32 + 16] >> 24, 0xFFu);
    EXPECT_EQ(windowIconImage(108, &iw, &ih), nullptr);
}

// The device draws on the main window, so a close request ends the main loop and leaves the window
// to go after the device.
TEST_F(DeviceTest, ClosingTheWindowEndsTheLoopAndKeepsTheWindowForTheDevice) {
    open(64, 48, 32, true, GpuSystemOptions{});
    Window* window = mainWindow().window;
    osPostMessage(OsMessage{kWindowMsgClose, 0, 0});
    OsMessage m;
    bool quit = false;
    // Seeing the quit does not end the loop, so messages queued behind it are dispatched as well
    // before the window is checked.
    while (osTakeMessage(m)) {
        if (m.id == kOsMessageQuit) quit = true;
        osDispatchMessage(m);
    }
    EXPECT_TRUE(quit);
    EXPECT_EQ(mainWindow().window, window);
    EXPECT_TRUE(windowIsShown(window));
    // A whole frame is drawn and presented after the close request, which works only while the
    // device still has its window.
    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFF102030u);
    low->EndFrame();
    EXPECT_EQ(low->Present(), kGpuOk);
}

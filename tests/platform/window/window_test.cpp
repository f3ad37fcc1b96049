/*
 * Checks the window layer under SDL: size, events, cursor, displays and message box. The event
 * tests push SDL events, pump them, then take the resulting messages from the thread's queue and
 * compare ids and packed values. Since that queue outlives the windows, the fixture empties it
 * before and after each test.
 */
#include "platform/os/os.h"
#include "platform/window/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<OsMessage> takeAll() {
    std::vector<OsMessage> out;
    OsMessage m;
    while (osTakeMessage(m)) out.push_back(m);
    return out;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = windowCreate("Velmora", 5, 5, 320, 200, kWindowHidden);
        ASSERT_NE(window, nullptr) << windowLastError();
        // Pumping turns the events of the window's creation into messages, which takeAll() then
        // drops. In the other order they would be left for the test.
        windowPumpEvents();
        takeAll();
    }
    void TearDown() override {
        // May get null, after a test in which the window was already destroyed.
        windowDestroy(window);
        windowPumpEvents();
        takeAll();
    }

    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

    Window* window = nullptr;
};

TEST_F(WindowTest, TheClientAreaHasTheSizeAskedFor) {
    // The client area starts at 0, 0, so right and bottom are its width and height.
    WindowRect r;
    windowGetClientRect(window, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 320);
    EXPECT_EQ(r.bottom, 200);
    windowMove(window, 0, 0, 640, 480);
    windowGetClientRect(window, &r);
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 480);
    EXPECT_NE(windowSdlWindow(window), nullptr);
    EXPECT_NE(windowSdlId(window), 0u);
}

TEST_F(WindowTest, MouseEventsBecomeMessagesWithPackedCoordinates) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = windowSdlId(window);
    e.motion.x = 400;
    e.motion.y = 300;
    e.motion.state = SDL_BUTTON_LMASK;
    push(e);
    // The event is a union, so it is cleared before its button fields are filled; otherwise values
    // of the motion would remain.
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = windowSdlId(window);
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = 7;
    e.button.y = 9;
    push(e);
    e.button.button = SDL_BUTTON_MIDDLE;  // the engine's procedure has no middle button
    push(e);
    e = SDL_Event{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = windowSdlId(window) + 100;  // not one of the layer's windows
    push(e);
    // Four events go in, but the middle button and the unknown window give nothing. The 3 matches
    // the messages taken next: cursor, move and right button.
    EXPECT_EQ(windowPumpEvents(), 3);
    std::vector<OsMessage> m = takeAll();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].id, kWindowMsgSetCursor) << "the cursor is picked before each move";
    EXPECT_EQ(m[1].id, kWindowMsgMouseMove);
    // x sits in the low 16 bits and y above it: 400 and 300 pack to 0x012C0190.
    EXPECT_EQ(m[1].b, 400u | 300u << 16);
    EXPECT_EQ(m[1].a & kWindowMouseLeft, kWindowMouseLeft);
    EXPECT_EQ(m[2].id, kWindowMsgRButtonDown);
    EXPECT_EQ(m[2].b, 7u | 9u << 16);
}

TEST_F(WindowTest, WindowEventsBecomeTheirMessages) {
    // Each window event with the one message it must give. Gained and lost focus share an id and
    // differ in a, 1 or 0. Sizes and positions are packed into b like mouse coordinates, so 800 by
    // 600 is 0x02580320.
    struct Case {
        SDL_WindowEventID event;
        int data1, data2;
        std::uint32_t id;
        std::uint64_t a, b;
    } cases[] = {
        {SDL_WINDOWEVENT_FOCUS_GAINED, 0, 0, kWindowMsgActivateApp, 1, 0},
        {SDL_WINDOWEVENT_FOCUS_LOST, 0, 0, kWindowMsgActivateApp, 0, 0},
        {SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600, kWindowMsgSize, 0, 800u | 600u << 16},
        {SDL_WINDOWEVENT_MOVED, 10, 20, kWindowMsgMove, 0, 10u | 20u << 16},
        {SDL_WINDOWEVENT_SHOWN, 0, 0, kWindowMsgShowWindow, 1, 0},
        {SDL_WINDOWEVENT_CLOSE, 0, 0, kWindowMsgClose, 0, 0},
    };
    for (const Case& c : cases) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = windowSdlId(window);
        e.window.event = static_cast<Uint8>(c.event);
        e.window.data1 = c.data1;
        e.window.data2 = c.data2;
        push(e);
        windowPumpEvents();
        std::vector<OsMessage> m = takeAll();
        // Each event is pumped by itself and must give exactly one message.
        ASSERT_EQ(m.size(), 1u) << c.event;
        EXPECT_EQ(m[0].id, c.id) << c.event;
        EXPECT_EQ(m[0].a, c.a) << c.event;
        EXPECT_EQ(m[0].b, c.b) << c.event;
    }
}

// Closing goes the way of the engine's window: the default handling of the close request
// destroys the window, and the destroyed window says so.
TEST_F(WindowTest, AQuitRequestClosesAndDestroysTheWindow) {
    // A quit event names no window; the pump must turn it into a close request for the open one.
    SDL_Event e{};
    e.type = SDL_QUIT;
    push(e);
    windowPumpEvents();
    std::vector<OsMessage> m = takeAll();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].id, kWindowMsgClose);
    windowDefaultProc(window, m[0]);
    // The default handling has destroyed the window, so TearDown must not be given the old
    // pointer.
    window = nullptr;
    m = takeAll();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].id, kWindowMsgDestroy);
    OsMessage other{kWindowMsgMouseMove, 0, 0};
    // A message without a window is answered with 0.
    EXPECT_EQ(windowDefaultProc(nullptr, other), 0);
}

TEST_F(WindowTest, TheCursorDisplayCountIsKeptAsTheSystemKeepsIt) {
    // Each call returns the count after its change, so one less than the first result is the count
    // before the test. From 0 the calls give 1, 0, -1 and 0, which leaves the count as it was
    // found.
    int start = windowShowCursor(true) - 1;
    EXPECT_EQ(windowShowCursor(false), start);
    EXPECT_EQ(windowShowCursor(false), start - 1);
    EXPECT_EQ(windowShowCursor(true), start);
    std::uint32_t pixels[4 * 4];
    for (std::uint32_t& p : pixels) p = 0xFFFF00FFu;
    // The offscreen driver has no cursors; a display does.
    if (WindowCursor* cursor = windowCreateCursor(pixels, 4, 4, 1, 1)) {
        windowSetCursor(cursor);
        windowSetCursor(nullptr);
        // Another cursor is set first, so the one being destroyed is no longer in use.
        windowSetCursor(windowArrowCursor());
        windowDestroyCursor(cursor);
    }
    EXPECT_EQ(windowCreateCursor(nullptr, 4, 4, 0, 0), nullptr);
    // Left equals right and top equals bottom, so the pointer is held to a single point; the null
    // call then lifts the limit.
    WindowRect point{10, 10, 10, 10};
    windowClipCursor(window, &point);
    windowClipCursor(window, nullptr);
}

TEST(WindowDisplays, ListedModesHaveASize) {
    int displays = windowDisplayCount();
    ASSERT_GE(displays, 1);
    char name[64];
    EXPECT_TRUE(windowDisplayName(0, name, sizeof name));
    // Displays count from 0, so the count itself is the first index to be refused. The same holds
    // for the modes below.
    EXPECT_FALSE(windowDisplayName(displays, name, sizeof name));
    for (int i = 0; i < windowDisplayModeCount(0); ++i) {
        WindowDisplayMode m;
        ASSERT_TRUE(windowDisplayMode(0, i, &m));
        EXPECT_GT(m.width, 0);
        EXPECT_GT(m.height, 0);
    }
    WindowDisplayMode m;
    EXPECT_FALSE(windowDisplayMode(0, windowDisplayModeCount(0), &m));
    EXPECT_FALSE(windowDisplayMode(-1, 0, &m));
}

TEST(WindowMessageBox, GoesToStandardErrorWithoutADisplay) {
    windowDisplayCount();  // starts the video system
    const char* driver = SDL_GetCurrentVideoDriver();
    // With a real display the box would wait for someone to press its button, so the test is
    // skipped.
    if (!driver || std::string(driver) != "offscreen") GTEST_SKIP() << "a display answers";
    // Capturing must begin before the call, as only what is written afterwards is caught.
    testing::internal::CaptureStderr();
    windowMessageBox(nullptr, "Velmora", "Create hw 3d device FAILED");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Velmora: Create hw 3d device FAILED\n");
}

}  // namespace

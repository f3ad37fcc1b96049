// The layer's own video window under SDL's offscreen driver (set by the test scripts).
#include "platform/media/media.h"

#include "platform/os/os.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Gives each test a shown 32 by 24 window and an empty SDL queue, and clears both SDL's events and
// the thread's messages afterwards.
class MediaWindow : public ::testing::Test {
protected:
    void SetUp() override {
        char reason[256];
        window.reset(mediaCreateSdlVideoWindow("media window test", reason, sizeof reason));
        ASSERT_NE(window, nullptr) << reason;
        ASSERT_EQ(window->show(32, 24), 0);
        // Showing a window can queue events of its own, which must not mix with those a test
        // pushes.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        // A quit event leaves a message in this thread's queue, which the next test would
        // otherwise take.
        OsMessage m;
        while (osTakeMessage(m)) {
        }
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // pumpOne() handles one event at a time and returns false when none waits.
    void pumpAll() {
        while (window->pumpOne()) {
        }
    }
    // Takes the event by value, as SDL wants a pointer it may write through. A result of 1 means
    // queued; 0 would mean that a filter dropped it. A failed ASSERT leaves only this function,
    // not the test.
    static void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    static SDL_Event key(Uint32 type, SDL_Scancode code) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        return e;
    }
    // Finds the window's SDL id by its title, as the tests hold only the layer's object. Ids 1 to
    // 255 are tried; 0, which no SDL window has, means not found.
    static Uint32 ownId() {
        for (Uint32 id = 1; id < 256; ++id)
            if (SDL_Window* w = SDL_GetWindowFromID(id); w && std::string(SDL_GetWindowTitle(w)) == "media window test")
                return id;
        return 0;
    }
    std::unique_ptr<MediaVideoWindow> window;
};

TEST_F(MediaWindow, EscapeFollowsKeyEventsThatWaitAndThatWereTaken) {
    EXPECT_FALSE(window->escapeHeld());
    push(key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE));
    EXPECT_TRUE(window->escapeHeld());  // still waiting in the queue
    pumpAll();
    EXPECT_TRUE(window->escapeHeld());  // taken, not yet released
    // Space goes down before Escape is released and up after it. Neither may be taken for Escape,
    // whose waiting release must count before any pump.
    push(key(SDL_KEYDOWN, SDL_SCANCODE_SPACE));
    push(key(SDL_KEYUP, SDL_SCANCODE_ESCAPE));
    push(key(SDL_KEYUP, SDL_SCANCODE_SPACE));
    EXPECT_FALSE(window->escapeHeld());
    pumpAll();
    EXPECT_FALSE(window->escapeHeld());
}

TEST_F(MediaWindow, ClosingTheWindowOrQuittingIsAUserAbort) {
    const Uint32 id = ownId();
    ASSERT_NE(id, 0u);
    // Each event with what it must do: closes is the answer of userClosed(), and posts tells
    // whether a quit message reaches the thread's queue. Closing the video window ends only the
    // video, while a quit does both.
    struct Case {
        const char* name;
        Uint32 type, windowId;
        bool closes, posts;
    } cases[] = {{"close", SDL_WINDOWEVENT, id, true, false},
                 {"close of another window", SDL_WINDOWEVENT, id + 1000, false, false},
                 {"quit", SDL_QUIT, 0, true, true}};
    for (const Case& c : cases) {
        // Showing the window again must clear the close of the round before.
        ASSERT_EQ(window->show(32, 24), 0);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        EXPECT_FALSE(window->userClosed()) << c.name;
        SDL_Event e{};
        e.type = c.type;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID = c.windowId;
        // SDL_Event is a union, so the quit event is built afresh rather than left with the window
        // fields just written.
        if (c.type == SDL_QUIT) e = SDL_Event{SDL_QUIT};
        push(e);
        pumpAll();
        EXPECT_EQ(window->userClosed(), c.closes) << c.name;
        OsMessage m;
        // The id is looked at only if a message was taken, as m is otherwise not filled in.
        bool quit = osTakeMessage(m) && m.id == kOsMessageQuit;
        EXPECT_EQ(quit, c.posts) << c.name;
    }
}

TEST_F(MediaWindow, FramesOfAnySizeAreDrawn) {
    // One size smaller than the window, one larger and one odd, so the frame's size changes
    // between calls. At 7, a row takes 28 bytes and the frame 196.
    for (int size : {16, 64, 7}) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size * size * 4), 0x80);
        window->present(MediaFrame{pixels.data(), size, size, size * 4});
    }
    window->present(MediaFrame{});  // no pixels: nothing happens
    window->hide();
}

}  // namespace

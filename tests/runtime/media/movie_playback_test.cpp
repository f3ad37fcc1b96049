// playVideo in the layer's own SDL window (the offscreen driver in the test scripts), driven by
// pushed SDL events as a player would drive it.
#include "runtime/media/movie.h"

#include "runtime/media/movie_test_support.h"

#include "platform/os/os.h"
#include "runtime/files/loader.h"
#include "runtime/files/osfile.h"
#include "runtime/files/rfi.h"
#include "runtime/core/sync.h"
#include "runtime/files/vfs.h"
#include "support/files.h"
#include "tools/rfi_writer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace {

using Clock = std::chrono::steady_clock;

// Sets up what playVideo runs on before each test and takes it down afterwards. Vfs::init is not
// part of SetUp: each test calls it after writing its files. Tests that look at the window call
// useRecordedWindow before play; the others leave the window to playVideo.
class MoviePlayback : public ::testing::Test {
protected:
    void SetUp() override {
        // Several tests compare this log from its first character, so lines left by an earlier
        // test would make them fail.
        std::remove("diag.log");
        initSemaphoreTable();
        initTempFolder();
        AsyncLoader::start();
        Rfi::init();
    }
    void TearDown() override {
        // Unregistered before it is deleted, so that the movie layer does not keep a pointer to a
        // dead window. Both steps also work when the test made no window.
        setMovieVideoWindow(nullptr);
        delete window;
        OsMessage m;
        // Messages left in the queue, a quit above all, would reach the next test.
        while (osTakeMessage(m)) {
        }
        osSetMessageHandler(nullptr);
        AsyncLoader::stop();
        Vfs::shutdown();
        closeTempFolder();
        closeAllSemaphores();
    }

    // The real window, wrapped so that the test sees what it was asked to do.
    void useRecordedWindow() {
        // Ownership is a chain: the fixture deletes the RecordingWindow, and that deletes the
        // inner SDL window. The title matters too, because the close-window case finds the window
        // by it.
        char reason[256];
        MediaVideoWindow* inner = mediaCreateSdlVideoWindow("movie test", reason, sizeof reason);
        ASSERT_NE(inner, nullptr) << reason;
        window = new RecordingWindow(inner);
        setMovieVideoWindow(window);
    }

    // playVideo returns when the movie is over, so the time it takes is the playing time.
    double play(const char* path) {
        auto start = Clock::now();
        playVideo(path);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // Static, so that a lambda without captures can call it from onPresent. Scancode and key
    // symbol are both filled in, and SDL_PushEvent returns 1 only when the event was really
    // queued.
    static void pushKey(Uint32 type, SDL_Scancode code) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        e.key.keysym.sym = SDL_GetKeyFromScancode(code);
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }

    TestMovie movie;
    RecordingWindow* window = nullptr;
};

TEST_F(MoviePlayback, PlaysInOrderUntilTheEndWhateverTheCaseOfItsName) {
    movie.frames = 8;
    movie.fps = 20;
    movie.colours = distinctColours();
    makeMovie("Data/FMV/Intro.avi", movie);
    Vfs::init();
    useRecordedWindow();
    // Differs from the name on disk in both case and slashes.
    double seconds = play("data\\fmv\\INTRO.AVI");

    // Eight frames at 20 per second last 0.4 s; 0.05 s is left as slack.
    EXPECT_GE(seconds, 0.35);
    ASSERT_EQ(window->shows.size(), 1u);
    EXPECT_EQ(window->shows[0], (std::array<int, 2>{64, 48}));
    EXPECT_EQ(window->hides, 1);
    ASSERT_FALSE(window->frames.empty());
    // The first and the last frame must both be seen; frames in between may be missing.
    EXPECT_EQ(frameIndexOf(movie, window->frames.front().top), 0);
    EXPECT_EQ(frameIndexOf(movie, window->frames.back().top), 7);
    EXPECT_EQ(readWholeFile("diag.log"), "");
}

TEST_F(MoviePlayback, MoviesInsideTheArchivePlayToo) {
    movie.frames = 3;
    // Written under another name, so that this test puts the movie at the played path only inside
    // the archive.
    makeMovie("made.avi", movie);
    RfiWriter w;
    w.addFile("Data\\FMV\\Intro.avi", readWholeFile("made.avi"));
    std::vector<std::uint8_t> image = w.build();
    // The stream is a temporary, closed at the end of this statement, so the archive is complete
    // on disk before Vfs::init looks for it.
    std::ofstream("data.rfi", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    Vfs::init();
    ASSERT_TRUE(Vfs::hasArchive());
    useRecordedWindow();
    play("Data\\FMV\\Intro.avi");
    EXPECT_EQ(window->shows.size(), 1u);
    EXPECT_FALSE(window->frames.empty());
}

TEST_F(MoviePlayback, EscapeDuringTheMovieEndsIt) {
    movie.frames = 10;
    movie.fps = 2;  // five seconds
    makeMovie("intro.avi", movie);
    Vfs::init();
    useRecordedWindow();
    // Pushed while the first frame is being presented. The next one is due half a second later,
    // which leaves time for the key to end the movie after exactly one frame.
    window->onPresent = [](int) { pushKey(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE); };
    play("intro.avi");
    EXPECT_EQ(window->frames.size(), 1u);
    EXPECT_EQ(window->hides, 1);
}

TEST_F(MoviePlayback, EscapeHeldAtTheStartSkipsTheMovieAtOnce) {
    makeMovie("intro.avi", movie);
    Vfs::init();
    useRecordedWindow();
    // The event waits in SDL's queue until playVideo pumps it, so the key already counts as held
    // before the first frame is presented.
    pushKey(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE);
    play("intro.avi");
    EXPECT_EQ(window->shows.size(), 1u);  // the movie was started and stopped
    EXPECT_EQ(window->hides, 1);
    EXPECT_TRUE(window->frames.empty());

    // Released, the next movie plays.
    pushKey(SDL_KEYUP, SDL_SCANCODE_ESCAPE);
    play("intro.avi");
    EXPECT_FALSE(window->frames.empty());
}

// What the window system hands over while the movie plays: some of it ends the movie, the rest is
// dispatched, and a quit request stays for the main loop.
TEST_F(MoviePlayback, WindowMessagesFlowAndAQuitEndsTheMovie) {
    movie.frames = 10;
    movie.fps = 2;
    makeMovie("intro.avi", movie);
    Vfs::init();
    // Static, so that the handler can count without a capture.
    static int dispatched;
    osSetMessageHandler([](const OsMessage& m) {
        if (m.id == 0x400) ++dispatched;
    });
    enum Arrival { kOsMessage, kOsQuit, kSdlQuit, kCloseWindow };
    // ends says that the movie must stop after its first frame; quitLeft says that a quit message
    // must still be in the queue once playVideo has returned.
    struct Case {
        Arrival arrival;
        bool ends, quitLeft;
    } cases[] = {{kOsMessage, false, false}, {kOsQuit, true, true}, {kSdlQuit, true, true}, {kCloseWindow, true, false}};
    for (const Case& c : cases) {
        dispatched = 0;
        useRecordedWindow();
        // n counts the presented frames from 1. Each arrival is sent during frame 1, when the
        // movie is surely running.
        window->onPresent = [&](int n) {
            if (n == 1 && c.arrival == kOsMessage) osPostMessage(OsMessage{0x400, 1, 2});
            if (n == 1 && c.arrival == kOsQuit) osPostQuit();
            if (n == 1 && c.arrival == kSdlQuit) {
                SDL_Event e{};
                e.type = SDL_QUIT;
                SDL_PushEvent(&e);
            }
            if (n == 1 && c.arrival == kCloseWindow) {
                SDL_Event e{};
                e.type = SDL_WINDOWEVENT;
                e.window.event = SDL_WINDOWEVENT_CLOSE;
                // A close event must carry the id of its window, which MediaVideoWindow does not
                // give out. The low ids are searched for the title set in useRecordedWindow.
                for (Uint32 id = 1; id < 256; ++id)
                    if (SDL_Window* w = SDL_GetWindowFromID(id); w && std::string(SDL_GetWindowTitle(w)) == "movie test")
                        e.window.windowID = id;
                SDL_PushEvent(&e);
            }
            if (n == 2) pushKey(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE);  // a movie that goes on is cut here
        };
        play("intro.avi");
        // One frame when the arrival ended the movie; two when it went on until the Escape pushed
        // at frame 2.
        EXPECT_EQ(window->frames.size(), c.ends ? 1u : 2u) << c.arrival;
        EXPECT_EQ(dispatched, c.arrival == kOsMessage ? 1 : 0) << c.arrival;
        OsMessage m;
        // Takes the first message left over; only a quit counts.
        bool quit = osTakeMessage(m) && m.id == kOsMessageQuit;
        EXPECT_EQ(quit, c.quitLeft) << c.arrival;
        while (osTakeMessage(m)) {
        }
        // Both queues are emptied, so that an event of this case cannot end the movie of the next
        // one.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        setMovieVideoWindow(nullptr);
        delete window;
        window = nullptr;
    }
}

TEST_F(MoviePlayback, FilesThatCannotBePlayedAreSkippedWithALineInDiagLog) {
    makeMovie("good.avi", movie);
    std::string good = readWholeFile("good.avi");
    writeWholeFile("empty.avi", "");
    writeWholeFile("text.avi", "This is not a movie at all, only some words.\n");
    // Keeps the beginning of a real movie, so this file differs from the text one: it starts
    // correctly and then breaks off.
    writeWholeFile("cut.avi", good.substr(0, 200));
    Vfs::init();
    useRecordedWindow();
    struct Case {
        const char* path;
        const char* reason;
    } cases[] = {{"missing.avi", "no such file"},
                 {"empty.avi", "the file is empty or cannot be read"},
                 {"text.avi", "not a movie the media library knows"},
                 {"cut.avi", ""}};
    for (const Case& c : cases) {
        std::remove("diag.log");
        play(c.path);
        std::string log = readWholeFile("diag.log");
        // rfind from position 0 matches only at the start, so the line may go on after the reason.
        // The empty reason of cut.avi leaves just the fixed part of the line to be checked.
        EXPECT_EQ(log.rfind(std::string("Movie ") + c.path + " not played: " + c.reason, 0), 0u) << log;
    }
    EXPECT_TRUE(window->shows.empty());
    EXPECT_TRUE(window->frames.empty());
}

TEST_F(MoviePlayback, WithoutADisplayTheMovieIsSkipped) {
    // SDL picks its video driver when video starts, so the hint below would come too late in a
    // process that already has it running.
    if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "needs a process where video has not started";
    // Override priority is needed to win over a driver named in the environment.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "velmora-no-such-driver", SDL_HINT_OVERRIDE);
    makeMovie("intro.avi", movie);
    Vfs::init();
    play("intro.avi");
    // Later tests in the same process get their usual driver back.
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    EXPECT_EQ(readWholeFile("diag.log").rfind("Movie intro.avi not played: no display", 0), 0u)
        << readWholeFile("diag.log");
}

TEST_F(MoviePlayback, WithoutTheMediaLibrariesTheMovieIsSkipped) {
    // Set before mediaLibraryError is asked; if that reports no error, the libraries were already
    // loaded and the folder can no longer matter.
    mediaSetLibraryFolder("/velmora-no-such-folder/");
    if (!mediaLibraryError()) GTEST_SKIP() << "needs a process where the media libraries have not been loaded";
    makeMovie("intro.avi", movie);
    Vfs::init();
    play("intro.avi");
    std::string log = readWholeFile("diag.log");
    // The compared text stops after ".so.", so the test does not depend on a library version.
    EXPECT_EQ(log.rfind("Movie intro.avi not played: no media library (/velmora-no-such-folder/libavutil.so.", 0), 0u)
        << log;
}

}  // namespace

// The media layer's graph on movies written by the test tool, with a window that only records.
#include "runtime/media/movie_test_support.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

// The movie goes through the disk because the writer only makes files; the bytes come back as one
// string that a MemoryReader can serve whole, cut or damaged.
std::string movieBytes(const TestMovie& movie) {
    makeMovie("movie.avi", movie);
    return readWholeFile("movie.avi");
}

// Waits in 10 ms slices as the player does, for at most limit seconds.
int waitForEvent(MediaGraph* graph, double limit) {
    // The limit is checked between slices, so a wait can run over it by about one slice.
    // kMediaEventNone as the result means that the time ran out.
    auto start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < limit) {
        int event = mediaGraphWaitForCompletion(graph, 10);
        if (event != kMediaEventNone) return event;
    }
    return kMediaEventNone;
}

// Owns the graph, so that a failed ASSERT, which returns from the test body at once, still
// releases it. The tests declare it after their MemoryReader; locals are destroyed in reverse
// order, so the reader outlives the graph that was rendered from it.
struct Graph {
    MediaGraph* graph = mediaGraphCreate();
    ~Graph() { mediaGraphRelease(graph); }
};

TEST(MovieGraph, FramesArriveInOrderWithTheirColoursUntilTheEnd) {
    TestMovie movie;
    movie.frames = 8;
    movie.fps = 20;
    // Eight colours for eight frames: each frame has a colour of its own, so a colour seen in the
    // window gives exactly one frame index.
    movie.colours = distinctColours();
    MemoryReader reader(movieBytes(movie));
    Graph g;
    ASSERT_EQ(mediaGraphRender(g.graph, &reader, "movie.avi"), 0) << mediaGraphNote(g.graph);
    int w = 0, h = 0;
    mediaGraphVideoSize(g.graph, &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    FakeVideoWindow window;
    mediaGraphSetVideoWindow(g.graph, &window);
    ASSERT_EQ(mediaGraphRun(g.graph), 0);
    EXPECT_EQ(waitForEvent(g.graph, 10.0), kMediaEventComplete);

    ASSERT_FALSE(window.frames.empty());
    // Starting at -1 lets index 0 pass. The index must grow strictly, so frames may be dropped but
    // not repeated or swapped: 0, 1, 3, 7 passes, 0, 1, 1 fails.
    int last = -1;
    for (const SeenFrame& f : window.frames) {
        EXPECT_EQ(f.width, 64);
        EXPECT_EQ(f.height, 48);
        int index = frameIndexOf(movie, f.top);
        ASSERT_GE(index, 0) << f.top[0] << "," << f.top[1] << "," << f.top[2];
        EXPECT_GT(index, last);
        last = index;
        // The top half gave the index; the bottom half is now held against the colour of that same
        // frame, with the tolerance of 24 per channel that frameIndexOf uses.
        auto bottom = testMovieColour(movie, index, true);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(f.bottom[static_cast<std::size_t>(k)], bottom[static_cast<std::size_t>(k)], 24);
    }
    // Dropping frames is allowed on the way, but the last picture has to be shown.
    EXPECT_EQ(last, 7);
    // Once complete it stays complete.
    EXPECT_EQ(mediaGraphWaitForCompletion(g.graph, 10), kMediaEventComplete);
}

TEST(MovieGraph, TheSoundTrackPlaysOutBeforeTheMovieCompletes) {
    // Only the presence of the variable is tested, not its value.
    if (!std::getenv("ALSOFT_DRIVERS")) GTEST_SKIP() << "needs ALSOFT_DRIVERS (null in the test scripts)";
    TestMovie movie;
    movie.frames = 4;
    movie.fps = 20;  // 0.2 s of pictures
    movie.audioRate = 22050;
    movie.audioChannels = 2;
    // The sound outlasts the pictures by 0.4 s. A graph that completed with its last picture would
    // be done after about 0.2 s and fail the time check below.
    movie.audioSeconds = 0.6;
    MemoryReader reader(movieBytes(movie));
    Graph g;
    ASSERT_EQ(mediaGraphRender(g.graph, &reader, "movie.avi"), 0) << mediaGraphNote(g.graph);
    ASSERT_TRUE(mediaGraphPlaysAudio(g.graph)) << mediaGraphNote(g.graph);
    FakeVideoWindow window;
    mediaGraphSetVideoWindow(g.graph, &window);
    auto start = Clock::now();
    mediaGraphRun(g.graph);
    EXPECT_EQ(waitForEvent(g.graph, 10.0), kMediaEventComplete);
    // 0.05 s of slack below the 0.6 s of sound.
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 0.55);
    EXPECT_EQ(frameIndexOf(movie, window.frames.back().top), 3 % 3);
}

TEST(MovieGraph, ClosingTheWindowAbortsAndStopStopsTheClock) {
    TestMovie movie;
    // Twenty frames at 2 per second last 10 s, twice the wait below, so the movie cannot reach its
    // end within the wait.
    movie.frames = 20;
    movie.fps = 2;
    MemoryReader reader(movieBytes(movie));
    Graph g;
    ASSERT_EQ(mediaGraphRender(g.graph, &reader, "movie.avi"), 0);
    FakeVideoWindow window;
    // Closes the window from inside the first present. The second frame is due half a second
    // later, so the abort has to come before it and exactly one frame is recorded.
    window.onPresent = [&](int) { window.closed = true; };
    mediaGraphSetVideoWindow(g.graph, &window);
    mediaGraphRun(g.graph);
    EXPECT_EQ(waitForEvent(g.graph, 5.0), kMediaEventUserAbort);
    EXPECT_EQ(window.frames.size(), 1u);

    mediaGraphStop(g.graph);
    // With the window open again, a graph that still ran would have no reason to report an abort.
    // None and an unchanged frame count therefore show that the stop itself holds.
    window.closed = false;
    EXPECT_EQ(mediaGraphWaitForCompletion(g.graph, 50), kMediaEventNone);
    EXPECT_EQ(window.frames.size(), 1u);
}

TEST(MovieGraph, OperationsOutOfOrderAreRefused) {
    TestMovie movie;
    MemoryReader reader(movieBytes(movie));
    Graph g;
    // Starting at -1 shows that the call writes the zeros itself when no movie is rendered.
    int w = -1, h = -1;
    mediaGraphVideoSize(g.graph, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(mediaGraphRun(g.graph), -1);
    EXPECT_EQ(mediaGraphWaitForCompletion(g.graph, 1000), kMediaEventNone);  // at once: nothing runs
    ASSERT_EQ(mediaGraphRender(g.graph, &reader, "movie.avi"), 0);
    // A graph takes one movie: the second render gets a code of its own, even with the same
    // reader.
    EXPECT_EQ(mediaGraphRender(g.graph, &reader, "movie.avi"), -2);
}

// Every cut of a movie either fails the render or plays what it holds, and never reads past it.
TEST(MovieGraph, CutOrFailingFilesNeverCrashOrHang) {
    TestMovie movie;
    movie.frames = 12;
    movie.audioRate = 11025;
    std::string bytes = movieBytes(movie);
    for (std::size_t cut : {bytes.size() * 3 / 4, bytes.size() / 2, bytes.size() / 5, std::size_t{300}, std::size_t{12}}) {
        // A cut file reports its shorter size and ends there. A failing one reports its full size
        // but returns -1 for reads that start at or after the cut; a read that starts before the
        // cut is still served whole, even across it.
        for (bool failing : {false, true}) {
            MemoryReader reader(failing ? bytes : bytes.substr(0, cut));
            if (failing) reader.failAfter = static_cast<std::int64_t>(cut);
            Graph g;
            if (mediaGraphRender(g.graph, &reader, "movie.avi") != 0) {
                // A refused movie must leave a reason in the note.
                EXPECT_STRNE(mediaGraphNote(g.graph), "") << cut;
                continue;
            }
            FakeVideoWindow window;
            mediaGraphSetVideoWindow(g.graph, &window);
            mediaGraphRun(g.graph);
            EXPECT_EQ(waitForEvent(g.graph, 10.0), kMediaEventComplete) << cut << (failing ? " failing" : " cut");
            EXPECT_FALSE(window.frames.empty());
        }
    }
}

// Damaged bytes anywhere in a movie: whatever the graph makes of them, it never reads out of
// bounds and stays responsive. A damaged header can make a movie very slow (a frame rate of
// 25/2049), so each one is only served for a short while.
TEST(MovieGraph, DamagedMoviesNeverCrash) {
    TestMovie movie;
    movie.width = 48;
    movie.height = 32;
    movie.frames = 4;
    movie.fps = 50;
    movie.audioRate = 11025;
    movie.audioChannels = 2;
    const std::string bytes = movieBytes(movie);
    // The fixed seed makes each run damage the same bytes, so a failing round can be repeated.
    std::mt19937 random(5);
    int rendered = 0;
    for (int round = 0; round < 40; ++round) {
        std::string damaged = bytes;
        // Between 1 and 20 damaged places in each round.
        for (int k = 1 + static_cast<int>(random() % 20); k > 0; --k) {
            std::size_t at = random() % damaged.size();
            // About one time in four the byte is replaced by a random one, otherwise a single bit
            // is flipped: 0x41 with bit 3 flipped becomes 0x49.
            damaged[at] = static_cast<char>(random() % 4 == 0 ? random() : damaged[at] ^ (1 << (random() % 8)));
        }
        MemoryReader reader(damaged);
        Graph g;
        // Refusing a damaged movie is a valid outcome; the next round starts with a new graph.
        if (mediaGraphRender(g.graph, &reader, "movie.avi") != 0) continue;
        ++rendered;
        FakeVideoWindow window;
        mediaGraphSetVideoWindow(g.graph, &window);
        mediaGraphRun(g.graph);
        auto start = Clock::now();
        // Any event ends the round early. At half a second each, the 40 rounds wait about 20 s at
        // most.
        while (mediaGraphWaitForCompletion(g.graph, 10) == kMediaEventNone &&
               std::chrono::duration<double>(Clock::now() - start).count() < 0.5) {
        }
    }
    // Without this the test would also pass if every damaged copy were refused and none was ever
    // played.
    EXPECT_GT(rendered, 0);
}

}  // namespace

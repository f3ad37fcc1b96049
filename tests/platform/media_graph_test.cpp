/*
 * Checks that a media graph refuses input that holds no movie. A reader over bytes in memory
 * serves each sample, or fails its reads, and goes through create, render, run and release. The
 * render must return -1 and leave a note, and the graph must then report no audio and refuse to
 * run. A null reader must be refused as well.
 */
#include "platform/media/media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

// A movie source held in memory. When failing, only read() gives an error; seek() and size() still
// answer as usual.
class BytesReader : public MediaReader {
public:
    BytesReader(std::string bytes, bool failing) : bytes_(std::move(bytes)), failing_(failing) {}
    int read(void* buffer, int n) override {
        if (failing_) return -1;
        // Gives at most what is left, so a read at the end returns 0. The subtraction cannot wrap,
        // because seek() keeps pos_ within the size.
        std::size_t k = std::min(bytes_.size() - pos_, static_cast<std::size_t>(n));
        std::copy_n(bytes_.data() + pos_, k, static_cast<char*>(buffer));
        pos_ += k;
        return static_cast<int>(k);
    }
    int seek(std::int64_t offset) override {
        // Seeking to the very end is allowed; only offsets beyond it are refused.
        if (offset < 0 || offset > static_cast<std::int64_t>(bytes_.size())) return -1;
        pos_ = static_cast<std::size_t>(offset);
        return 0;
    }
    std::int64_t size() override { return static_cast<std::int64_t>(bytes_.size()); }

private:
    std::string bytes_;
    std::size_t pos_ = 0;
    bool failing_;
};

std::string noise(std::size_t n) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(11);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

// Nothing that is not a decodable movie gets past the render, and the graph says why.
TEST(MediaGraph, BytesThatHoldNoMovieFailTheRender) {
    // The explicit 16 keeps the header's zero bytes, at which a plain literal would end. The
    // literal is split because \x00 would take the A of AVI as another hex digit. The size field
    // says 260, though only 248 bytes follow it.
    std::string riffOnly = std::string("RIFF\x04\x01\x00\x00" "AVI LIST", 16) + std::string(240, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        bool failing;
    } cases[] = {{"empty", "", false},
                 {"text", "Not a movie, only a few words of text.\n", false},
                 {"noise", noise(65536), false},
                 {"riff header", riffOnly, false},
                 {"unreadable", noise(4096), true}};
    for (const Case& c : cases) {
        // Lives until the end of the round, so it outlasts the graph that was given its address.
        BytesReader reader(c.bytes, c.failing);
        MediaGraph* graph = mediaGraphCreate();
        ASSERT_NE(graph, nullptr);
        EXPECT_EQ(mediaGraphRender(graph, &reader, "intro.avi"), -1) << c.name;
        EXPECT_STRNE(mediaGraphNote(graph), "") << c.name;
        EXPECT_FALSE(mediaGraphPlaysAudio(graph)) << c.name;
        EXPECT_EQ(mediaGraphRun(graph), -1) << c.name;
        mediaGraphRelease(graph);
    }
    MediaGraph* graph = mediaGraphCreate();
    EXPECT_EQ(mediaGraphRender(graph, nullptr, "intro.avi"), -1);
    mediaGraphRelease(graph);
}

}  // namespace

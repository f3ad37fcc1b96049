// Shared by the movie tests: test movies on disk, and video windows that record what they were
// asked to do.
#pragma once

#include "platform/media/media.h"
#include "tools/movie_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct SeenFrame {
    int width = 0, height = 0;
    std::array<int, 3> top{}, bottom{};  // R, G, B at the middle of each half
};

// Writes a movie (folders on the path are made); fails the test when it cannot.
inline void makeMovie(const std::string& path, const TestMovie& movie) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::string error;
    ASSERT_TRUE(writeTestMovie(path, movie, error)) << error;
}

// Eight colours far apart, so that a frame's index can be told from its colour.
inline std::vector<std::array<std::uint8_t, 3>> distinctColours() {
    return {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {128, 0, 0}, {0, 128, 0}};
}

// The index of the colour of movie that rgb is within tolerance of (top half), or -1.
inline int frameIndexOf(const TestMovie& movie, const std::array<int, 3>& rgb) {
    for (std::size_t i = 0; i < movie.colours.size(); ++i) {
        bool near = true;
        for (int k = 0; k < 3; ++k) near = near && std::abs(rgb[static_cast<std::size_t>(k)] - movie.colours[i][static_cast<std::size_t>(k)]) <= 24;
        if (near) return static_cast<int>(i);
    }
    return -1;
}

inline SeenFrame seeFrame(const MediaFrame& frame) {
    SeenFrame seen;
    seen.width = frame.width;
    seen.height = frame.height;
    auto at = [&](int y) {
        const std::uint8_t* p = frame.pixels + static_cast<std::ptrdiff_t>(y) * frame.pitch + (frame.width / 2) * 4;
        return std::array<int, 3>{p[2], p[1], p[0]};  // B, G, R, A in memory
    };
    seen.top = at(frame.height / 4);
    seen.bottom = at(frame.height * 3 / 4);
    return seen;
}

// A window without a window system: it records, and answers from its fields.
class FakeVideoWindow : public MediaVideoWindow {
public:
    int show(int w, int h) override {
        shows.push_back({w, h});
        return 0;
    }
    void present(const MediaFrame& frame) override {
        frames.push_back(seeFrame(frame));
        if (onPresent) onPresent(static_cast<int>(frames.size()));
    }
    void hide() override { ++hides; }
    int pumpOne() override { return 0; }
    bool escapeHeld() override { return escape; }
    bool userClosed() override { return closed; }

    std::vector<std::array<int, 2>> shows;
    std::vector<SeenFrame> frames;
    int hides = 0;
    bool escape = false;
    bool closed = false;
    std::function<void(int)> onPresent;
};

// Records around a real window.
class RecordingWindow : public FakeVideoWindow {
public:
    explicit RecordingWindow(MediaVideoWindow* inner) : inner_(inner) {}
    ~RecordingWindow() override { delete inner_; }
    int show(int w, int h) override {
        FakeVideoWindow::show(w, h);
        return inner_->show(w, h);
    }
    void present(const MediaFrame& frame) override {
        inner_->present(frame);
        FakeVideoWindow::present(frame);
    }
    void hide() override {
        FakeVideoWindow::hide();
        inner_->hide();
    }
    int pumpOne() override { return inner_->pumpOne(); }
    bool escapeHeld() override { return inner_->escapeHeld(); }
    bool userClosed() override { return inner_->userClosed(); }

private:
    MediaVideoWindow* inner_;
};

// A movie held in memory; reads fail from failAfter bytes on when it is not negative.
class MemoryReader : public MediaReader {
public:
    explicit MemoryReader(std::string bytes) : bytes_(std::move(bytes)) {}
    int read(void* buffer, int n) override {
        if (failAfter >= 0 && static_cast<std::int64_t>(pos_) >= failAfter) return -1;
        std::size_t left = bytes_.size() - pos_;
        std::size_t k = std::min(left, static_cast<std::size_t>(n));
        std::copy_n(bytes_.data() + pos_, k, static_cast<char*>(buffer));
        pos_ += k;
        return static_cast<int>(k);
    }
    int seek(std::int64_t offset) override {
        if (offset < 0 || offset > static_cast<std::int64_t>(bytes_.size())) return -1;
        pos_ = static_cast<std::size_t>(offset);
        return 0;
    }
    std::int64_t size() override { return static_cast<std::int64_t>(bytes_.size()); }
    std::int64_t failAfter = -1;

private:
    std::string bytes_;
    std::size_t pos_ = 0;
};

// Writes small movies for tests with FFmpeg's own encoders: video from its mpeg4 encoder in an AVI
// container, with an optional 16-bit PCM tone as its sound track.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TestMovie {
    int width = 64;
    int height = 48;
    int frames = 10;
    int fps = 25;
    // Frame i shows colours[i % size] (R, G, B) in its top half and the inverse colour in its
    // bottom half.
    std::vector<std::array<std::uint8_t, 3>> colours{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    int audioRate = 0;  // 0: no sound track
    int audioChannels = 1;
    double audioSeconds = -1.0;  // negative: as long as the video
};

// The colour a test expects at the top (or bottom) of frame i.
std::array<std::uint8_t, 3> testMovieColour(const TestMovie& movie, int frame, bool bottom);

bool writeTestMovie(const std::string& path, const TestMovie& movie, std::string& error);

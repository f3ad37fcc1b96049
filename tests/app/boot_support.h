// Runs of the real executable on the default data: a fresh data folder made from content/ by the
// build's own writer, damaged on purpose where a test says so, and velmora run in it.
#pragma once

#include "support/files.h"
#include "tools/content_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace boot {

namespace fs = std::filesystem;

inline constexpr const char kBanner[] = "VLM build 560 beta (Nov 27 2003 15:13:38)";

struct Outcome {
    int status = -1;
    std::string err;
};

// The data folder "data" in the working folder, made as the build makes it.
inline void makeData() {
    std::string error;
    fs::remove_all("data");
    ASSERT_TRUE(writeDataFolder(VELMORA_CONTENT_DIR, "data", &error)) << error;
}

inline std::string dataFile(const std::string& name) { return readWholeFile(("data/" + name).c_str()); }

// Replaces the first text that matches pattern in a script source of the data folder.
inline void editSource(const std::string& cls, const std::string& pattern, const std::string& replacement) {
    std::string path = "data/scripts/src/" + cls + ".java";
    std::string source = readWholeFile(path.c_str());
    std::string edited = std::regex_replace(source, std::regex(pattern), replacement, std::regex_constants::format_first_only);
    ASSERT_NE(edited, source) << cls << ": no " << pattern;
    writeWholeFile(path.c_str(), edited);
}

// Runs velmora in the data folder, headless, with the environment given before it (for example
// "VELMORA_FRAMES=60"); boxes go to stderr.
inline Outcome runVelmora(const std::string& environment) {
    std::string cmd = "cd data && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null " +
                      environment + " '" VELMORA_EXE "' 2>../stderr.txt";
    int raw = std::system(cmd.c_str());
    return Outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readWholeFile("stderr.txt")};
}

// "diag.log" starts with its time line, has the banner line and ends with the exit lines.
inline void expectDiagLogOfARun(const std::string& log) {
    EXPECT_EQ(log.rfind("Time= ", 0), 0u) << log;
    EXPECT_NE(log.find(std::string("\r\n") + kBanner + ", distr. v2.1.8\r\n"), std::string::npos) << log;
    std::size_t at = log.rfind("\r\nExited.\r\nTime= ");
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

inline std::uint32_t u32At(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// A screenshot the game saved (GfxEngine.printScreen: an uncompressed 24-bit TGA, rows from the
// top).
struct Shot {
    int width = 0, height = 0;
    std::string bgr;
    // The pixel at (x, y) from the top left, 0xRRGGBB.
    std::uint32_t at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bgr[i])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bgr[i + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bgr[i + 2])) << 16;
    }
};

// How many pixels of the box [x0, x1) x [y0, y1), clipped to the shot, match.
template <class Match> int pixelsIn(const Shot& s, int x0, int x1, int y0, int y1, Match match) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, s.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, s.width); ++x) n += match(s.at(x, y)) ? 1 : 0;
    return n;
}

inline bool readShot(const std::string& name, Shot* out) {
    const std::string bytes = dataFile(name);
    if (bytes.size() < 18 || bytes[2] != 2 || bytes[16] != 24) return false;
    out->width = static_cast<int>(u32At(bytes, 12) & 0xFFFF);
    out->height = static_cast<int>(u32At(bytes, 14) & 0xFFFF);
    out->bgr = bytes.substr(18);
    return out->bgr.size() == static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height) * 3;
}

// What GameInit counted ("gameinit.sav": the save-data header, then ten ints).
struct Report {
    int frames = -1, timers = -1, events = -1;
    std::uint32_t colour = 0;
    int width = 0, height = 0;
    int partsMade = -1, partsInstalled = -1;  // the stock parts of the car it builds
    int kmh = -1, gear = -1;                  // the car's speed and gear, as its driving line shows them
};

inline bool readReport(Report* out) {
    std::string bytes = dataFile("gameinit.sav");
    if (bytes.size() < 8 + 10 * 4 || bytes.compare(0, 4, "SDAT") != 0) return false;
    out->frames = static_cast<int>(u32At(bytes, 8));
    out->timers = static_cast<int>(u32At(bytes, 12));
    out->events = static_cast<int>(u32At(bytes, 16));
    out->colour = u32At(bytes, 20);
    out->width = static_cast<int>(u32At(bytes, 24));
    out->height = static_cast<int>(u32At(bytes, 28));
    out->partsMade = static_cast<int>(u32At(bytes, 32));
    out->partsInstalled = static_cast<int>(u32At(bytes, 36));
    out->kmh = static_cast<int>(u32At(bytes, 40));
    out->gear = static_cast<int>(u32At(bytes, 44));
    return true;
}

// The four colours GameInit steps through, 0xRRGGBB, 30 frames each.
inline const std::vector<std::uint32_t>& palette() {
    static const std::vector<std::uint32_t> colours = {0x203C78, 0x1E7846, 0x782832, 0x786E1E};
    return colours;
}

}  // namespace boot

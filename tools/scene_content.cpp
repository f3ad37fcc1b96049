#include "tools/scene_content.h"

#include "tools/mesh_writer.h"
#include "tools/texture_writer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

// Coordinates in mesh files are device units (metres x 10) times 10.
constexpr float kFileUnitsPerMetre = 100.0f;
constexpr int kMaxTextureSize = 1024;

struct Lines {
    explicit Lines(const std::string& text) : in(text) {}
    // The next line's words, comments dropped; false at the end.
    bool next(std::vector<std::string>* words) {
        std::string line;
        while (std::getline(in, line)) {
            ++number;
            line = line.substr(0, line.find('#'));
            std::istringstream w(line);
            words->clear();
            for (std::string s; w >> s;) words->push_back(s);
            if (!words->empty()) return true;
        }
        return false;
    }
    std::string fault(const std::string& why) const { return "line " + std::to_string(number) + ": " + why; }
    std::istringstream in;
    int number = 0;
};

bool number(const std::string& s, float* out) {
    char* end = nullptr;
    *out = std::strtof(s.c_str(), &end);
    return end && *end == '\0' && !s.empty();
}

bool whole(const std::string& s, long* out) {
    char* end = nullptr;
    *out = std::strtol(s.c_str(), &end, 10);
    return end && *end == '\0' && !s.empty();
}

bool colour(const std::string& s, std::uint32_t* out) {
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 16);
    if (s.size() != 6 || !end || *end != '\0') return false;
    *out = 0xFF000000u | static_cast<std::uint32_t>(v);
    return true;
}

void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void putF32(std::string& out, float f) {
    std::uint32_t v = 0;
    std::memcpy(&v, &f, sizeof v);
    putU32(out, v);
}

}  // namespace

// The block: kind, creation flags, entry count, then each entry's tag and words; a texture entry
// holds its index, source channel, wrap flags, scales and offsets.
std::string prelitTexturedMaterial(int textureIndex) {
    constexpr std::uint32_t kKindTextured = 0;
    constexpr std::uint32_t kPrelit = 1u << 31;
    constexpr std::uint32_t kBaseTexture = 0x6000000;
    constexpr std::uint32_t kRepeatBoth = 3;
    std::string b;
    putU32(b, kKindTextured);
    putU32(b, kPrelit);
    putU32(b, 1);
    putU32(b, kBaseTexture);
    putU32(b, static_cast<std::uint32_t>(textureIndex));
    putU32(b, 0);
    putU32(b, kRepeatBoth);
    putF32(b, 1.0f);
    putF32(b, 1.0f);
    putF32(b, 0.0f);
    putF32(b, 0.0f);
    return b;
}

bool meshFileOfText(const std::string& text, std::string* out, std::string* error) {
    Lines lines(text);
    std::vector<std::string> w;
    std::vector<MeshFileVertex> vertices;
    std::vector<std::uint16_t> indices;
    while (lines.next(&w)) {
        if (w[0] == "vertex" && w.size() == 6) {
            float f[5];
            for (int i = 0; i < 5; ++i)
                if (!number(w[static_cast<std::size_t>(i) + 1], &f[i])) return *error = lines.fault("bad number"), false;
            MeshFileVertex v;
            for (int i = 0; i < 3; ++i) v.position[i] = f[i] * kFileUnitsPerMetre;
            v.uv[0][0] = f[3];
            v.uv[0][1] = f[4];
            vertices.push_back(v);
        } else if (w[0] == "triangle" && w.size() == 4) {
            for (int i = 1; i < 4; ++i) {
                long k = 0;
                if (!whole(w[static_cast<std::size_t>(i)], &k) || k < 0 || k >= static_cast<long>(vertices.size()))
                    return *error = lines.fault("no vertex " + w[static_cast<std::size_t>(i)]), false;
                indices.push_back(static_cast<std::uint16_t>(k));
            }
        } else {
            return *error = lines.fault("expected \"vertex x y z u v\" or \"triangle a b c\""), false;
        }
    }
    if (vertices.empty() || indices.empty()) return *error = "no vertices or no triangles", false;
    if (vertices.size() > 65535) return *error = "more than 65535 vertices", false;
    MeshFileWriter writer;
    writer.material(prelitTexturedMaterial(0)).staticPart(0);
    writer.vertices(kMeshVertexPosition | kMeshVertexNormal | kMeshVertexDiffuse | kMeshVertexTexSet0, vertices);
    writer.indices(indices);
    *out = writer.build();
    return true;
}

bool textureFileOfText(const std::string& text, std::string* out, std::string* error) {
    Lines lines(text);
    std::vector<std::string> w;
    TextureImage image{0, 0, {}};
    auto put = [&image](long x, long y, std::uint32_t c) {
        image.pixels[static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)] = c;
    };
    while (lines.next(&w)) {
        long a = 0;
        std::uint32_t c0 = 0, c1 = 0;
        const long n = static_cast<long>(image.width);
        if (w[0] == "size" && w.size() == 2) {
            if (!whole(w[1], &a) || a < 4 || a > kMaxTextureSize || (a & (a - 1)))
                return *error = lines.fault("size is a power of two from 4 to 1024"), false;
            image = TextureImage{static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(a),
                                 std::vector<std::uint32_t>(static_cast<std::size_t>(a * a), 0xFF000000u)};
            continue;
        }
        if (n == 0) return *error = lines.fault("\"size\" comes first"), false;
        if (w[0] == "fill" && w.size() == 2 && colour(w[1], &c0)) {
            for (std::uint32_t& p : image.pixels) p = c0;
        } else if (w[0] == "checker" && w.size() == 4 && whole(w[1], &a) && a > 0 && a <= n && colour(w[2], &c0) &&
                   colour(w[3], &c1)) {
            for (long y = 0; y < n; ++y)
                for (long x = 0; x < n; ++x) put(x, y, ((x * a / n) + (y * a / n)) % 2 ? c1 : c0);
        } else if (w[0] == "frame" && w.size() == 3 && whole(w[1], &a) && a > 0 && colour(w[2], &c0)) {
            for (long y = 0; y < n; ++y)
                for (long x = 0; x < n; ++x)
                    if (x < a || y < a || x >= n - a || y >= n - a) put(x, y, c0);
        } else if (w[0] == "cross" && w.size() == 3 && whole(w[1], &a) && a > 0 && colour(w[2], &c0)) {
            for (long y = 0; y < n; ++y)
                for (long x = 0; x < n; ++x)
                    if (std::labs(x - y) < a || std::labs(x + y - (n - 1)) < a) put(x, y, c0);
        } else {
            return *error = lines.fault("expected \"fill\", \"checker\", \"frame\" or \"cross\" with their values"), false;
        }
    }
    if (image.width == 0) return *error = "no \"size\"", false;
    // Levels down to 4 x 4.
    int levels = 1;
    for (std::uint32_t s = image.width; s > 4; s /= 2) ++levels;
    *out = PtxWriter().levelsOf(image, levels, false).build();
    return true;
}

/*
 * Builds the file contents in memory and returns them as strings, leaving the saving to the
 * caller. The two text formats share the row formatter, while the animation block is put together
 * from little-endian words and can hold zero bytes, so it must be saved by length and in binary
 * mode.
 */
#include "tools/bone_writer.h"

#include <cstdio>
#include <cstring>

namespace {

std::string line(const char* fmt, double a, double b, double c) {
    // The largest float takes 47 characters with %f, so three with two commas need 143.
    char text[160];
    std::snprintf(text, sizeof text, fmt, a, b, c);
    return std::string(text) + "\r\n";
}

std::string rows(const BoneText& bone) {
    std::string out;
    for (const auto& row : bone.rows) out += line("%f,%f,%f", row[0], row[1], row[2]);
    return out;
}

void putU32(std::string& out, std::uint32_t v) {
    // Shifting puts the low byte first on any host: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void putF32(std::string& out, float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    putU32(out, v);
}

}  // namespace

std::string boneFileText(const std::vector<BoneText>& bones) {
    std::string out;
    for (const BoneText& b : bones) {
        out += b.name + "\r\n" + std::to_string(b.value) + "\r\n" + rows(b);
        out += "\r\n\r\n\r\n";
    }
    return out;
}

std::string skeletonText(const std::vector<BoneText>& bones) {
    std::string out;
    for (const BoneText& b : bones) {
        out += b.name + "\r\n" + std::to_string(b.value) + "\r\n" + rows(b);
        for (int k = 0; k < 3; ++k) {
            if (b.limits) {
                char text[96];
                std::snprintf(text, sizeof text, "%f, %f\r\n", b.minimum[k], b.maximum[k]);
                out += text;
            } else {
                // Empty lines keep each block at nine lines.
                out += "\r\n";
            }
        }
    }
    return out;
}

std::string animationBlock(const std::vector<std::string>& names, const std::vector<std::vector<AnimationKey>>& keys) {
    std::string out;
    putU32(out, static_cast<std::uint32_t>(names.size()));
    for (std::size_t b = 0; b < names.size(); ++b) {
        // A bone without its own list takes the first one, so keys must not be empty when there
        // are names.
        const std::vector<AnimationKey>& k = b < keys.size() ? keys[b] : keys.front();
        putU32(out, static_cast<std::uint32_t>(k.size()));
        for (const AnimationKey& key : k) {
            putF32(out, key.time);
            for (float q : key.rotation) putF32(out, q);
            for (float t : key.translation) putF32(out, t);
        }
    }
    for (const std::string& n : names) out += n + "\n";
    return out;
}

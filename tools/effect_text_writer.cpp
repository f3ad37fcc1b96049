/*
 * Turns calls into lines of text, appended in call order to the one string kept in the base class,
 * so build() can be read at any moment. Keywords with float values go through numbers(); the other
 * lines are put together here and handed to raw(). Both paths end in line(), which adds the line
 * ending. Order and values are not checked, so a flame entry belongs to whichever section heading
 * was written last.
 */
#include "tools/effect_text_writer.h"

#include "tools/particle_writer.h"

#include <cstdio>

void EffectTextLines::numbers(const char* key, std::initializer_list<float> values) {
    std::string text = key;
    // The space goes in front of the number, so the line has no trailing blank.
    for (float v : values) text += " " + particleNumber(v);
    line(text);
}

TrailTextWriter& TrailTextWriter::maxCount(int points) { return raw("maxcount " + std::to_string(points)); }

TrailTextWriter& TrailTextWriter::texture(std::uint32_t id) {
    char text[32];
    // The longest result, such as "texture 0xFFFF0004", takes 18 characters and the terminator,
    // within the 32 bytes. Small ids are not padded: 10 gives "texture 0xA".
    std::snprintf(text, sizeof text, "texture 0x%X", id);
    return raw(text);
}

TrailTextWriter& TrailTextWriter::width(float min, float max) {
    numbers("width", {min, max});
    return *this;
}

TrailTextWriter& TrailTextWriter::height(float metres) {
    numbers("height", {metres});
    return *this;
}

TrailTextWriter& TrailTextWriter::uvNormal(float u0, float v0, float u1, float v1) {
    numbers("uv_normal", {u0, v0, u1, v1});
    return *this;
}

TrailTextWriter& TrailTextWriter::uvEnd(float u0, float v0, float u1, float v1) {
    numbers("uv_end", {u0, v0, u1, v1});
    return *this;
}

TrailTextWriter& TrailTextWriter::fade(float value) {
    numbers("fade", {value});
    return *this;
}

TrailTextWriter& TrailTextWriter::raw(const std::string& text) {
    line(text);
    return *this;
}

FlameTextWriter& FlameTextWriter::frames() { return raw("[frames]"); }
FlameTextWriter& FlameTextWriter::anims() { return raw("[anims]"); }
FlameTextWriter& FlameTextWriter::config() { return raw("[config]"); }

FlameTextWriter& FlameTextWriter::frame(float u0, float u1) {
    return raw(particleNumber(u0) + " " + particleNumber(u1));
}

FlameTextWriter& FlameTextWriter::anim(int frameCount, float speedHit, float speedOther) {
    return raw(std::to_string(frameCount) + " " + particleNumber(speedHit) + " " + particleNumber(speedOther));
}

FlameTextWriter& FlameTextWriter::vscale(float value) {
    numbers("vscale", {value});
    return *this;
}

FlameTextWriter& FlameTextWriter::cutter(bool flamecutter) { return raw(flamecutter ? "flamecutter" : "welding"); }

FlameTextWriter& FlameTextWriter::raw(const std::string& text) {
    line(text);
    return *this;
}

// Writes trail definitions and flame files for fixtures and fuzz seeds: one keyword or entry a line,
// numbers as the particle writer gives them (plain decimals, the fewest that give the float back),
// lines ending with "\r\n" or "\n" as asked; raw() writes a line as given, so a fixture can hold a
// damaged one on purpose.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

class EffectTextLines {
public:
    explicit EffectTextLines(bool crlf) : end_(crlf ? "\r\n" : "\n") {}
    const std::string& build() const { return text_; }

protected:
    void line(const std::string& text) { text_ += text + end_; }
    // key n1 n2 ...
    void numbers(const char* key, std::initializer_list<float> values);

private:
    std::string end_;
    std::string text_;
};

class TrailTextWriter : public EffectTextLines {
public:
    explicit TrailTextWriter(bool crlf = false) : EffectTextLines(crlf) {}
    TrailTextWriter& maxCount(int points);
    TrailTextWriter& texture(std::uint32_t id);  // written in hexadecimal, as the reader takes it
    TrailTextWriter& width(float min, float max);
    TrailTextWriter& height(float metres);
    TrailTextWriter& uvNormal(float u0, float v0, float u1, float v1);
    TrailTextWriter& uvEnd(float u0, float v0, float u1, float v1);
    TrailTextWriter& fade(float value);
    TrailTextWriter& raw(const std::string& text);
};

class FlameTextWriter : public EffectTextLines {
public:
    explicit FlameTextWriter(bool crlf = false) : EffectTextLines(crlf) {}
    // Each opens its section.
    FlameTextWriter& frames();
    FlameTextWriter& anims();
    FlameTextWriter& config();
    // A frame's range of u, an anim's frame count with its speeds while hit and otherwise.
    FlameTextWriter& frame(float u0, float u1);
    FlameTextWriter& anim(int frameCount, float speedHit, float speedOther);
    FlameTextWriter& vscale(float value);
    FlameTextWriter& cutter(bool flamecutter);  // "flamecutter", else "welding"
    FlameTextWriter& raw(const std::string& text);
};

// Writes particle definition texts for fixtures, fuzz seeds and the default data: a "[STATE]"
// section of keys and an "[ACTION]" section of named actions, each domain written in place as its
// kind word and numbers. Numbers go out in plain decimals, the fewest that give the float back (the
// engine's reader takes no exponent), lines end with "\r\n" or "\n" as asked; raw() writes a line as
// given, so a fixture can hold a damaged one on purpose.
#pragma once

#include <initializer_list>
#include <string>

// A domain as written: "point 0 1 0", "sphere 0 0 0 1 0.5", ...
struct ParticleDomainText {
    static ParticleDomainText point(float x, float y, float z);
    static ParticleDomainText line(float x0, float y0, float z0, float x1, float y1, float z1);
    static ParticleDomainText box(float x0, float y0, float z0, float x1, float y1, float z1);
    static ParticleDomainText sphere(float x, float y, float z, float r1, float r2);
    static ParticleDomainText plane(float x, float y, float z, float nx, float ny, float nz);
    // Any kind word with its numbers.
    static ParticleDomainText of(const char* kind, std::initializer_list<float> numbers);
    std::string text;
};

// A number as the particle reader takes it.
std::string particleNumber(float v);

class ParticleTextWriter {
public:
    explicit ParticleTextWriter(bool crlf = false) : end_(crlf ? "\r\n" : "\n") {}
    ParticleTextWriter& state();
    ParticleTextWriter& actions();
    // key n1 n2 ... (numbers; integers go out without a fraction)
    ParticleTextWriter& key(const char* key, std::initializer_list<float> numbers);
    // key domain
    ParticleTextWriter& key(const char* key, const ParticleDomainText& domain);
    // kind name numbers... domains...
    ParticleTextWriter& action(const char* kind, const char* name, std::initializer_list<float> numbers,
                               std::initializer_list<ParticleDomainText> domains = {});
    ParticleTextWriter& raw(const std::string& line);
    const std::string& build() const { return text_; }

private:
    std::string end_;
    std::string text_;
};

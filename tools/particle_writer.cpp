/*
 * Builds the text line by line: numbers pass through particleNumber, domains become ready-made
 * strings, and each line ends up in raw(), which adds the chosen line ending. The writer keeps no
 * section state, so lines stand in the order of the calls and the caller must open a section
 * before adding its keys or actions.
 */
#include "tools/particle_writer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

std::string particleNumber(float v) {
    // The fewest decimals that give the float back.
    char buffer[64];
    // Tries 0 to 9 decimals and stops at the first text that parses back to v: 2 gives "2" and
    // 0.1f gives "0.1". The longest float in this form has 39 digits before the point, which fits
    // the buffer.
    for (int decimals = 0; decimals <= 9; ++decimals) {
        std::snprintf(buffer, sizeof buffer, "%.*f", decimals, static_cast<double>(v));
        if (std::strtof(buffer, nullptr) == v) break;
    }
    return buffer;
}

ParticleDomainText ParticleDomainText::of(const char* kind, std::initializer_list<float> numbers) {
    // The kind word starts the text and each number follows after a space.
    ParticleDomainText d{kind};
    for (float n : numbers) d.text += " " + particleNumber(n);
    return d;
}

ParticleDomainText ParticleDomainText::point(float x, float y, float z) { return of("point", {x, y, z}); }
ParticleDomainText ParticleDomainText::line(float x0, float y0, float z0, float x1, float y1, float z1) {
    return of("line", {x0, y0, z0, x1, y1, z1});
}
ParticleDomainText ParticleDomainText::box(float x0, float y0, float z0, float x1, float y1, float z1) {
    return of("box", {x0, y0, z0, x1, y1, z1});
}
ParticleDomainText ParticleDomainText::sphere(float x, float y, float z, float r1, float r2) {
    return of("sphere", {x, y, z, r1, r2});
}
ParticleDomainText ParticleDomainText::plane(float x, float y, float z, float nx, float ny, float nz) {
    return of("plane", {x, y, z, nx, ny, nz});
}

ParticleTextWriter& ParticleTextWriter::state() { return raw("[STATE]"); }
ParticleTextWriter& ParticleTextWriter::actions() { return raw("[ACTION]"); }

ParticleTextWriter& ParticleTextWriter::key(const char* key, std::initializer_list<float> numbers) {
    std::string line = key;
    for (float n : numbers) line += " " + particleNumber(n);
    return raw(line);
}

ParticleTextWriter& ParticleTextWriter::key(const char* key, const ParticleDomainText& domain) {
    return raw(std::string(key) + " " + domain.text);
}

ParticleTextWriter& ParticleTextWriter::action(const char* kind, const char* name, std::initializer_list<float> numbers,
                                               std::initializer_list<ParticleDomainText> domains) {
    std::string line = std::string(kind) + " " + name;
    for (float n : numbers) line += " " + particleNumber(n);
    // Domains come after all the numbers, whatever the kind, so their order in the call is their
    // order on the line.
    for (const auto& d : domains) line += " " + d.text;
    return raw(line);
}

ParticleTextWriter& ParticleTextWriter::raw(const std::string& line) {
    text_ += line + end_;
    // Returning the writer lets calls be chained.
    return *this;
}

// The particle text. Lines end at '\n'; "[STATE]" and "[ACTION]" anywhere in a line switch section
// (lines before the first are ignored). Tokens are split at space, comma, tab, CR and LF; the first
// names the key without regard to ASCII case, and unknown keys and action kinds are ignored.
//
// A known key is checked whole: each number it needs must be there and be a number as a whole
// token, and each domain a known kind with all its numbers, or the definition is refused with the
// line. So a state attribute always keeps a usable domain and an emitter or bounce never lacks
// one. "dimension" takes 1 to 1024 rows and columns, and an explosion a non-zero deviation (both
// divide). Numbers after the last a key reads are ignored.
#include "render/scene/effects/effect_text.h"
#include "render/scene/effects/particle_actions.h"
#include "render/scene/effects/particle_system.h"
#include "render/scene/meshes/damaged_file.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr std::uint32_t kMaxCells = 1024;

// A domain written in place: its kind word and its numbers.
std::unique_ptr<ParticleDomain> readDomain(EffectLine& r) {
    std::string kind;
    if (!r.word(&kind, "domain")) return nullptr;
    Vector3 a{}, b{}, c{};
    float r1 = 0.0f, r2 = 0.0f;
    std::unique_ptr<ParticleDomain> d;
    if (sameWord(kind, "point")) {
        if (r.vector(&a)) d = std::make_unique<PointDomain>(a);
    } else if (sameWord(kind, "line")) {
        if (r.vector(&a) && r.vector(&b)) d = std::make_unique<LineDomain>(a, b);
    } else if (sameWord(kind, "triangle")) {
        if (r.vector(&a) && r.vector(&b) && r.vector(&c)) d = std::make_unique<TriangleDomain>(a, b, c);
    } else if (sameWord(kind, "plane")) {
        if (r.vector(&a) && r.vector(&b)) d = std::make_unique<PlaneDomain>(a, b);
    } else if (sameWord(kind, "rectangle")) {
        if (r.vector(&a) && r.vector(&b) && r.vector(&c)) d = std::make_unique<RectangleDomain>(a, b, c);
    } else if (sameWord(kind, "box")) {
        if (r.vector(&a) && r.vector(&b)) d = std::make_unique<BoxDomain>(a, b);
    } else if (sameWord(kind, "sphere")) {
        if (r.vector(&a) && r.number(&r1) && r.number(&r2)) d = std::make_unique<SphereDomain>(a, r1, r2);
    } else {
        r.fail(r.key() + " has \"" + kind + "\" where a domain belongs");
    }
    return d;
}

const struct {
    const char* key;
    ParticleAttribute attribute;
    std::uint32_t flag;
} kStateDomains[] = {
    {"source_size", kSourceSize, kSpriteOwnSize},       {"dest_size", kDestSize, 0},
    {"source_color", kSourceColour, kSpriteOwnColour},  {"dest_color", kDestColour, 0},
    {"source_alpha", kSourceAlpha, kSpriteOwnColour},   {"dest_alpha", kDestAlpha, 0},
    {"source_angle", kSourceAngle, kSpriteRotate},      {"dest_angle", kDestAngle, 0},
    {"texture_offset", kTextureOffset, 0},              {"angular_velocity", kAngularVelocity, 0},
    {"lifetime", kLifetime, 0},
};

bool stateLine(EffectLine& r, ParticleState& s) {
    const std::string& key = r.key();
    if (sameWord(key, "velscale")) return r.number(&s.velocityScale);
    if (sameWord(key, "dimension")) {
        int rows = 0, columns = 0;
        if (!r.integer(&rows) || !r.integer(&columns)) return false;
        if (rows < 1 || columns < 1 || rows > static_cast<int>(kMaxCells) || columns > static_cast<int>(kMaxCells))
            return r.fail("dimension " + std::to_string(rows) + " by " + std::to_string(columns) +
                          " is not 1 to 1024 rows and columns");
        s.rows = static_cast<std::uint32_t>(rows);
        s.columns = static_cast<std::uint32_t>(columns);
        s.cellS = s.cellT = 0.0f;
        s.cellWidth = 1.0f / static_cast<float>(columns);
        s.cellHeight = 1.0f / static_cast<float>(rows);
        return true;
    }
    if (sameWord(key, "type")) {
        int type = 0;
        if (!r.integer(&type)) return false;
        s.layout = (s.layout & ~kParticleLayoutMask) |
                   (type == 1 ? kParticleStreaks : type == 2 ? kParticleTriangles : kParticleBillboards);
        return true;
    }
    for (const auto& e : kStateDomains) {
        if (!sameWord(key, e.key)) continue;
        std::unique_ptr<ParticleDomain> d = readDomain(r);
        if (!d) return false;
        s.domains[e.attribute] = std::move(d);
        s.spriteFlags |= e.flag;
        return true;
    }
    return true;
}

// The action of the line, null when its kind is unknown; false when the line is damaged.
bool actionLine(EffectLine& r, std::unique_ptr<ParticleAction>* out) {
    const std::string& kind = r.key();
    const bool known = sameWord(kind, "bounce") || sameWord(kind, "damping") || sameWord(kind, "explosion") ||
                       sameWord(kind, "gravity") || sameWord(kind, "move") || sameWord(kind, "source") ||
                       sameWord(kind, "directsource");
    if (!known) return true;
    std::string name;
    if (!r.word(&name, "name")) return false;
    const char* n = name.c_str();
    if (sameWord(kind, "bounce")) {
        float friction, resilience, cutoff;
        if (!r.number(&friction) || !r.number(&resilience) || !r.number(&cutoff)) return false;
        std::unique_ptr<ParticleDomain> d = readDomain(r);
        if (!d) return false;
        *out = std::make_unique<BounceAction>(n, friction, resilience, cutoff, d.release());
    } else if (sameWord(kind, "damping")) {
        Vector3 k{};
        float low = 0.0f, high = 1000000.0f;
        if (!r.vector(&k) || !r.optional(&low) || !r.optional(&high)) return false;
        *out = std::make_unique<DampingAction>(n, k, low, high);
    } else if (sameWord(kind, "explosion")) {
        Vector3 c{};
        float front, magnitude, deviation, epsilon = 0.000001f, age = 0.0f;
        if (!r.vector(&c) || !r.number(&front) || !r.number(&magnitude) || !r.number(&deviation) ||
            !r.optional(&epsilon) || !r.optional(&age))
            return false;
        if (deviation == 0.0f) return r.fail("explosion " + name + " has a deviation of 0");
        *out = std::make_unique<ExplosionAction>(n, c, front, magnitude, deviation, epsilon, age);
    } else if (sameWord(kind, "gravity")) {
        Vector3 g{};
        if (!r.vector(&g)) return false;
        *out = std::make_unique<GravityAction>(n, g);
    } else if (sameWord(kind, "move")) {
        int colour = 0, size = 0;
        if (!r.optional(&colour) || !r.optional(&size)) return false;
        *out = std::make_unique<MoveAction>(n, colour, size);
    } else {
        float rate;
        if (!r.number(&rate)) return false;
        std::unique_ptr<ParticleDomain> position = readDomain(r);
        if (!position) return false;
        std::unique_ptr<ParticleDomain> velocity = readDomain(r);
        if (!velocity) return false;
        if (sameWord(kind, "source"))
            *out = std::make_unique<SourceAction>(n, rate, position.release(), velocity.release());
        else
            *out = std::make_unique<DirectSourceAction>(n, rate, position.release(), velocity.release());
    }
    return true;
}

}  // namespace

ParticleSystemDef* ParticleSystemDef::parse(const char* text, std::size_t size, std::string* why) {
    std::string reason;
    auto def = std::unique_ptr<ParticleSystemDef>(new (std::nothrow) ParticleSystemDef);
    if (!def) return nullptr;
    enum { kNone, kState, kAction } section = kNone;
    const bool read = forEachLine(text, size, [&](std::string_view line, int number) {
        if (line.find("[ACTION]") != std::string_view::npos) {
            section = kAction;
            return true;
        }
        if (line.find("[STATE]") != std::string_view::npos) {
            section = kState;
            return true;
        }
        if (section == kNone) return true;
        EffectLine r(line, number, &reason);
        if (r.empty()) return true;
        if (section == kState) return stateLine(r, def->state);
        std::unique_ptr<ParticleAction> action;
        if (!actionLine(r, &action)) return false;
        if (action) def->actions.push_back(std::move(action));
        return true;
    });
    if (!read) {
        if (why) *why = reason;
        return nullptr;
    }
    def->capacity = kParticleCapacity;
    def->count = 0;
    def->frequency = 1.0f;
    def->callback = nullptr;
    def->material.s0 = def->state.cellS;
    def->material.t0 = def->state.cellT;
    def->material.s1 = def->state.cellWidth;
    def->material.t1 = def->state.cellHeight;
    def->material.flags = def->state.spriteFlags;
    return def.release();
}

ParticleSystemDef* ParticleSystemDef::load(const char* path) {
    std::string text;
    if (!loadEffectFile(path, &text)) return nullptr;
    std::string why;
    ParticleSystemDef* def = parse(text.data(), text.size(), &why);
    if (!def) logDamagedFile("particle definition", path, why.c_str());
    return def;
}

// The ground's surface materials: the keyword lines of its materials file, read into surface
// records that the ground shape's geometry lends the wheel contacts.
//
// The file is outside input: counts are bounded, indices checked, names cut to 31 characters;
// hexadecimal numbers are read with or without "0x". A line that is refused ("<file>, line n:
// ...") changes nothing; lines before "materials" find no surface to change.
#include "world/ground/ground_type.h"

#include "objects/definition.h"
#include "physics/shape/physics_shape.h"
#include "resources/resource_engine.h"
#include "runtime/core/error.h"
#include "runtime/core/format.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"
#include "runtime/files/cfg.h"

#include <cstring>
#include <new>

namespace {

// Numbers whose high half is this name entries of the named pack instead of the ground's.
constexpr std::uint32_t kSharedPackHalf = 0xFFFF0000u;

// Made by readSurfaces on its stack for one parse and handed to the handlers as their void
// context, so a handler must not keep a pointer to it. The name is borrowed and serves the log
// lines.
struct SurfaceFile {
    GroundInstance* g;
    const char* name;
};

SurfaceFile& fileOf(void* context) { return *static_cast<SurfaceFile*>(context); }

// The message is formatted first, into a buffer of fixed size, and then logged behind the file
// name. The line number is the parser's current one, so call this from inside a keyword handler.
template <class... A> void refuse(const SurfaceFile& f, const char* format, const A&... args) {
    char message[kMessageSize];
    formatTextN(message, sizeof message, format, args...);
    logError("%s, line %d: %s", f.name, cfgLineNumber(), message);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A hexadecimal number after blanks, with or without "0x"; the text after it in rest.
bool readHex(const char* text, std::uint32_t* out, const char** rest) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    // The prefix is skipped when a hex digit follows it: "0x1F" goes on at "1F". In "0xg" the "0"
    // itself is the number and rest points at "xg".
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigit(p[2]) >= 0) p += 2;
    // On failure neither out nor rest is written, so the caller's starting values stay.
    if (hexDigit(*p) < 0) return false;
    std::uint32_t v = 0;
    // Each digit shifts the value up by four bits: "1F" gives 1, then 0x1F. Digits beyond eight
    // push the first ones out, so "123456789" ends as 0x23456789.
    for (int d; (d = hexDigit(*p)) >= 0; ++p) v = (v << 4) | static_cast<std::uint32_t>(d);
    *out = v;
    if (rest) *rest = p;
    return true;
}

// The node a number names: an entry of the shared pack when its high half is 0xFFFF, else a
// number of the ground's pack; null when it names no node of the type.
ResourceNode* namedNode(const GroundInstance* g, std::uint32_t number, const char* sharedPack, int type) {
    ResourceRef ref;
    // With "particles.rpk", 0xFFFF0002 is entry 2 of that pack, while plain 2 is number 2 of the
    // ground's own pack.
    if ((number & kSharedPackHalf) == kSharedPackHalf)
        return ref.bindTyped(resourceEngine().idOf(sharedPack, number & 0xFFFFu), type);
    return bindPackNumber(ref, g->pack, static_cast<std::int32_t>(number), type);
}

// A "params" line can select several surfaces, so change may run more than once for a line and
// must not use up what it captures.
template <class F> void forSelected(GroundInstance* g, F&& change) {
    for (int i = 0; i < g->materialCount; ++i)
        if (g->surfaceNames[i].selected()) change(g->surfaces[i]);
}

// The lines that set one float or one reference of the selected surfaces.
template <class F> void floatLine(char* keyword, void* context, F&& change) {
    float value = 0.0f;
    // A line without a readable number leaves the surfaces as they are.
    if (scanText(cfgArguments(keyword), "%f", &value) != 1) return;
    forSelected(fileOf(context).g, [&](SurfaceMaterial& s) { change(s, value); });
}

// The member pointer picks the reference to set, so particles and marks share this code. The node
// is looked up once, before the loop; a number that names nothing passes null to set for each
// selected surface.
void referenceLine(char* keyword, void* context, const char* sharedPack, int type, ResourceRef SurfaceMaterial::*field) {
    GroundInstance* g = fileOf(context).g;
    std::uint32_t number = 0;
    if (!readHex(cfgArguments(keyword), &number, nullptr)) return;
    ResourceNode* node = namedNode(g, number, sharedPack, type);
    forSelected(g, [&](SurfaceMaterial& s) { (s.*field).set(node); });
}

void onMaterials(char* keyword, void* context) {
    SurfaceFile& f = fileOf(context);
    std::int32_t count = 0;
    if (scanText(cfgArguments(keyword), "%d", &count) != 1) return;
    // Checked before anything is freed, so a refused count keeps the surfaces of an earlier
    // "materials" line.
    if (count < 0 || count > kSurfaceMaterialsMax) {
        refuse(f, "materials: count %d outside 0 to %d", count, kSurfaceMaterialsMax);
        return;
    }
    GroundInstance* g = f.g;
    // A second "materials" line starts over: the earlier surfaces, their names and their selection
    // are dropped. "materials 0" stops right after this and leaves the ground with none.
    GroundType::freeSurfaces(g);
    if (count == 0) return;
    // The three arrays run in parallel: index i is the same surface in each. If one allocation
    // fails, all are given up.
    g->materials.reset(new (std::nothrow) MaterialDef[static_cast<std::size_t>(count)]);
    g->surfaceNames.reset(new (std::nothrow) SurfaceName[static_cast<std::size_t>(count)]);
    g->surfaces.reset(new (std::nothrow) SurfaceMaterial[static_cast<std::size_t>(count)]);
    if (!g->materials || !g->surfaceNames || !g->surfaces) {
        GroundType::freeSurfaces(g);
        return;
    }
    // Set once the arrays exist, because the loops over materialCount index them without looking.
    g->materialCount = count;
    for (int i = 0; i < count; ++i) {
        g->materials[i].init();
        SurfaceMaterial& s = g->surfaces[i];
        // The default is already scaled by the ground's friction, as onFriction scales the values
        // it reads.
        s.friction = g->groundFriction;
        s.rollingResistance = kSurfaceRollRes;
        s.collisionCoefficient = kSurfaceCollCoeff;
        s.skidParticles.bindTyped(resourceEngine().idOf("particles.rpk", kSkidParticlesLocal), U_TROBJECT);
        s.skidSound.bindTyped(resourceEngine().idOf("sound.rpk", kSkidSoundLocal), U_SOUND);
        s.skidMarks.bindTyped(resourceEngine().idOf("particles.rpk", kSkidMarksLocal), U_TROBJECT);
        s.skidMarkColor = kSkidMarkColour;
        s.skidSoundVolume = kSkidSoundVolume;
    }
    if (PhysicsShape* shape = g->shape()) {
        if (CollisionGeometry* geometry = shape->getGeometry()) {
            // The geometry borrows this pointer and does not own the records. Take it back through
            // freeSurfaces before the array is replaced or freed.
            geometry->materials = g->surfaces.get();
            geometry->materialCount = count;
        }
    }
}

void onMaterial(char* keyword, void* context) {
    GroundInstance* g = fileOf(context).g;
    std::int32_t index = -1;
    char name[kSurfaceNameSize] = "";
    const int read = scanText(cfgArguments(keyword), "%d %31s", &index, name);
    // The old selection is cleared before the index is checked, so after a bad "material" line the
    // property lines change nothing, rather than the surface chosen before.
    for (int i = 0; i < g->materialCount; ++i) g->surfaceNames[i].flags &= ~1u;
    // Indices count from 0: after "materials 4" the valid ones are 0 to 3. A missing number leaves
    // index at -1.
    if (read < 1 || index < 0 || index >= g->materialCount) return;
    strCopy(g->surfaceNames[index].name, name);
    g->surfaceNames[index].flags |= 1u;
}

void onParams(char* keyword, void* context) {
    GroundInstance* g = fileOf(context).g;
    char name[kSurfaceNameSize] = "";
    scanText(cfgArguments(keyword), "%31s", name);
    // Each surface is either selected or deselected here, so nothing of the earlier selection is
    // left, and surfaces that share a name are changed together.
    for (int i = 0; i < g->materialCount; ++i) {
        SurfaceName& n = g->surfaceNames[i];
        if (strCompare(n.name, name, true) == 0) n.flags |= 1u;
        else n.flags &= ~1u;
    }
}

void onFriction(char* keyword, void* context) {
    // The value in the file is relative to the ground's friction: with groundFriction 0.8,
    // "friction 0.5" stores 0.4.
    const float scale = fileOf(context).g->groundFriction;
    floatLine(keyword, context, [scale](SurfaceMaterial& s, float v) { s.friction = v * scale; });
}

void onRollRes(char* keyword, void* context) {
    floatLine(keyword, context, [](SurfaceMaterial& s, float v) { s.rollingResistance = v; });
}

void onCollCoeff(char* keyword, void* context) {
    floatLine(keyword, context, [](SurfaceMaterial& s, float v) { s.collisionCoefficient = v; });
}

void onSkidParticles(char* keyword, void* context) {
    referenceLine(keyword, context, "particles.rpk", U_TROBJECT, &SurfaceMaterial::skidParticles);
}

void onSkidMarks(char* keyword, void* context) {
    referenceLine(keyword, context, "particles.rpk", U_TROBJECT, &SurfaceMaterial::skidMarks);
}

void onSkidMarkColour(char* keyword, void* context) {
    std::uint32_t colour = 0;
    // The number is taken whole as a colour, so a high half of 0xFFFF has no special meaning here.
    if (!readHex(cfgArguments(keyword), &colour, nullptr)) return;
    forSelected(fileOf(context).g, [colour](SurfaceMaterial& s) { s.skidMarkColor = colour; });
}

void onSkidSound(char* keyword, void* context) {
    GroundInstance* g = fileOf(context).g;
    std::uint32_t number = 0;
    const char* rest = nullptr;
    if (!readHex(cfgArguments(keyword), &number, &rest)) return;
    // A line that gives a sound but no volume sets 1.0, not the 0.6 a new surface starts with. The
    // sound number is hexadecimal and the volume decimal: "skid_SFX 10 0.5" means number 16 at
    // half volume.
    float volume = 1.0f;
    scanText(rest, "%f", &volume);
    ResourceNode* node = namedNode(g, number, "sound.rpk", U_SOUND);
    forSelected(g, [&](SurfaceMaterial& s) {
        s.skidSound.set(node);
        s.skidSoundVolume = volume;
    });
}

}  // namespace

// The entry with the null handler ends the table; new keywords go before it.
const CfgKeyword GroundType::kSurfaceKeywords[] = {
    {"materials", onMaterials},
    {"material", onMaterial},
    {"params", onParams},
    {"friction", onFriction},
    {"rollres", onRollRes},
    {"collcoeff", onCollCoeff},
    {"skid_PS", onSkidParticles},
    {"skid_SM", onSkidMarks},
    {"skid_SMcolor", onSkidMarkColour},
    {"skid_SFX", onSkidSound},
    {"eof", nullptr},
};

void GroundType::freeSurfaces(GroundInstance* g) {
    if (PhysicsShape* shape = g->shape()) {
        // The geometry is cleared when it points at this ground's array; records installed by
        // someone else stay.
        if (CollisionGeometry* geometry = shape->getGeometry(); geometry && geometry->materials == g->surfaces.get()) {
            geometry->materials = nullptr;
            geometry->materialCount = 0;
        }
    }
    // The references are released while the array and its count still exist. The pointer is tested
    // because defaultSurface leaves a count of 1 with no surface records.
    for (int i = 0; g->surfaces && i < g->materialCount; ++i) g->surfaces[i].release();
    g->materials.reset();
    g->surfaceNames.reset();
    g->surfaces.reset();
    g->materialCount = 0;
}

void GroundType::readSurfaces(GroundInstance* g, char* text, std::size_t length, const char* name) {
    // The context must outlive the parse, which it does on this stack. A null name becomes an
    // empty one for the log lines.
    SurfaceFile f{g, name ? name : ""};
    parseCfgBuffer(text, length, kSurfaceKeywords, &f);
}

// Makes a material and a name but no surface record, so the wheel contacts go on using the
// geometry's own values. Code that walks surfaces must therefore test the pointer and not rely on
// materialCount alone.
void GroundType::defaultSurface(GroundInstance* g) {
    freeSurfaces(g);
    g->materials.reset(new (std::nothrow) MaterialDef[1]);
    g->surfaceNames.reset(new (std::nothrow) SurfaceName[1]);
    if (!g->materials || !g->surfaceNames) {
        freeSurfaces(g);
        return;
    }
    g->materialCount = 1;
    g->materials[0].init();
    g->materials[0].effect.bindTyped(resourceEngine().idOf("system.rpk", 3), U_TROBJECT);
    g->materials[0].impactSound.bindTyped(resourceEngine().idOf("system.rpk", 9), U_SOUND);
}

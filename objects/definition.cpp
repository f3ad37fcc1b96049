/*
 * Turns the text a factory receives into shapes, value lists, flags and detail tables. take()
 * splits that text and, when it names a block, keeps a private copy; parse() later runs either the
 * copy or the named file through a keyword table, whose handlers use the readers here. parse()
 * builds the label before the first line is read, because refuse() prints it. The list and detail
 * readers gather values in temporaries and write to their destination only after accepting the
 * whole line, so a refused line leaves the old values in place.
 */
#include "objects/definition.h"

#include "objects/body_def.h"
#include "framework/config_settings.h"
#include "framework/objects/game_type.h"
#include "physics/physics_world.h"
#include "resources/resource_engine.h"
#include "runtime/core/memory.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"

#include <cstring>

// ---- The source ----

void DefinitionSource::take(const char* factoryText) {
    // Dropping the old text and both names first lets take() run again on the same source; with a
    // null factory text the source then has nothing to parse.
    freeText();
    path[0] = origin[0] = 0;
    if (!factoryText) return;
    int handle = 0;
    int size = 0;
    // The handle and size are scanned only to reach the fourth word, the origin;
    // takeDefinitionBlock() finds the block from the same factory text.
    scanText(factoryText, "%s %d %d %s", path, &handle, &size, origin);
    std::size_t n = 0;
    void* block = takeDefinitionBlock(factoryText, &n);
    if (!block) return;
    // A copy with its NUL, since the parser reads lines as texts.
    text = static_cast<char*>(memAlloc(static_cast<std::ptrdiff_t>(n + 1)));
    // When this allocation fails, text stays null and length 0, and the block is still released
    // below.
    if (text) {
        // A block of 0 bytes gives an empty but non-null text, which hasDefinition() counts as a
        // definition.
        if (n) std::memcpy(text, block, n);
        text[n] = 0;
        length = n;
    }
    memFree(block);
}

void DefinitionSource::freeText() {
    memFree(text);
    text = nullptr;
    length = 0;
}

bool DefinitionSource::hasDefinition() const { return text || (path[0] && std::strcmp(path, "-") != 0); }

// The first name available wins: the block's origin, then the path if there is no text, then the
// owner. With alias "crate", no pack name and id 42, the last form reads "definition of game type
// crate (run time:0000002A)".
void DefinitionSource::makeLabel(const ResourceRef& owner) {
    if (origin[0]) {
        strCopy(label_, origin);
    } else if (!text && path[0] && std::strcmp(path, "-") != 0) {
        strCopy(label_, path);
    } else {
        ResourceNode* node = owner.node();
        const char* pack = resourceEngine().packNameOf(owner.id());
        formatText(label_, "definition of game type %s (%s:%08X)", node && node->alias ? node->alias : "?",
                   pack && *pack ? pack : "run time", owner.id());
    }
}

bool DefinitionSource::parse(const CfgKeyword* table, void* context, const ResourceRef& owner) {
    // This has to come before the text is released, since the choice of label depends on whether a
    // text is present.
    makeLabel(owner);
    // A held text takes precedence over the path. It lasts for one parse, so a second call with
    // the path "-" finds nothing and returns false.
    if (text) {
        // Freed also when a fatal error unwinds out of a handler.
        struct Release {
            DefinitionSource* s;
            ~Release() { s->freeText(); }
        } release{this};
        parseCfgBuffer(text, length, table, context);
        return true;
    }
    if (!path[0] || std::strcmp(path, "-") == 0) return false;
    return parseCfgFile(path, table, context) != 0;
}

// ---- Pack numbers ----

Pack* packOfType(const ResourceRef& typeRef) { return typeRef.id() ? resourceEngine().packOf(typeRef.id()) : nullptr; }

// A negative number reaches mapId() as its unsigned equivalent, -1 as 0xFFFFFFFF.
std::uint32_t mapPackNumber(const Pack* pack, std::int32_t number) {
    if (!pack || number == 0) return 0;
    return pack->mapId(static_cast<std::uint32_t>(number));
}

ResourceNode* bindPackNumber(ResourceRef& ref, const Pack* pack, std::int32_t number, int type) {
    return ref.bindTyped(mapPackNumber(pack, number), type);
}

// ---- Shapes ----

void ShapedLine::read(const char* args, bool withMass) {
    // The mass moves the shape word from seventh to eighth place, so each kind of line needs its
    // own format; with the wrong one, the word would be read where a number is expected.
    if (withMass)
        scanText(args, "%f %f %f %f %f %f %f %s %f %f %f", &position.x, &position.y, &position.z, &angles.y, &angles.p,
                 &angles.r, &mass, word, &d[0], &d[1], &d[2]);
    else
        scanText(args, "%f %f %f %f %f %f %s %f %f %f", &position.x, &position.y, &position.z, &angles.y, &angles.p,
                 &angles.r, word, &d[0], &d[1], &d[2]);
}

// Accepts "7" and "-12"; rejects "", "-", "+3" and "1.5". The value is written only on success,
// and value may be null.
bool readsAsNumber(const char* word, std::int32_t* value) {
    const char* p = word;
    if (*p == '-') ++p;
    if (!*p) return false;
    for (const char* q = p; *q; ++q)
        if (*q < '0' || *q > '9') return false;
    if (value) *value = parseInt(word);
    return true;
}

PhysicsShape* definitionShape(const DefinitionSource& source, const char* keyword, float mass, const char* word,
                              float d1, float d2, float d3, const Pack* pack, ShapeWords words) {
    // Written as a negation so that a NaN mass, for which every comparison is false, is refused
    // too.
    if (!(mass >= 0.0f)) {
        source.refuse("\"%s\": a mass below 0", keyword);
        return nullptr;
    }
    if (!*word) {
        source.refuse("\"%s\": no shape", keyword);
        return nullptr;
    }
    if (strLength(word) > static_cast<std::size_t>(kShapeWordMax)) {
        source.refuse("\"%s\": a shape name longer than %d characters", keyword, kShapeWordMax);
        return nullptr;
    }
    const bool all = words == ShapeWords::All;
    // Convex mesh is the fallback: a word that matches no primitive is taken as a file name. For a
    // wheel that includes "ball" and "rodx".
    int kind = kGeometryConvexMesh;
    int dimensions = 0;  // how many of d1, d2, d3 the kind needs above 0
    if (strCompare(word, "sphere", true) == 0 || (all && strCompare(word, "ball", true) == 0)) {
        kind = kGeometrySphere;
        dimensions = 1;
    } else if (strCompare(word, "box", true) == 0) {
        kind = kGeometryBox;
        dimensions = 3;
    } else if (all && strCompare(word, "rodx", true) == 0) {
        kind = kGeometryRodX;
    } else if (all && strCompare(word, "rody", true) == 0) {
        kind = kGeometryRodY;
    } else if (all && strCompare(word, "rodz", true) == 0) {
        kind = kGeometryRodZ;
    }
    std::int32_t number = 0;
    PhysicsShape* shape = nullptr;
    // Only with ShapeWords::All can digits name a resource; for a wheel, "12" remains a mesh file
    // name.
    if (all && kind == kGeometryConvexMesh && readsAsNumber(word, &number)) {
        ResourceRef body;
        bindPackNumber(body, pack, number, U_TPHYSICSBODY);
        shape = physicsWorld().createShapeFromNode(mass, body);
        if (!shape) return nullptr;
    } else {
        // A rod's half length may be 0 (a sphere); its radius may not.
        const bool rod = kind >= kGeometryRodX && kind <= kGeometryRodZ;
        const float d[3] = {d1, d2, d3};
        bool sized = rod ? d1 >= 0.0f && d2 > 0.0f : true;
        // "box" with 1 1 0 fails at the third dimension, while "rodx" with 0 0.5 passes because
        // its dimensions count stays 0 and only the rod test applies.
        for (int i = 0; i < dimensions; ++i) sized = sized && d[i] > 0.0f;
        if (!sized) {
            source.refuse("\"%s\": shape \"%s\" needs its dimensions above 0", keyword, word);
            return nullptr;
        }
        if (kind == kGeometryConvexMesh)
            shape = physicsWorld().createShape(mass, kind, 1.0f, 1.0f, 1.0f, word);
        else
            shape = physicsWorld().createShape(mass, kind, d1, d2, d3, nullptr);
    }
    // The entry's shape outlives any single body: buildInstance() hands the same shape to the
    // bodies of each instance, so deleting one body must not delete it.
    shape->flags &= ~kShapeDeletedWithBody;
    if (shape->inverseMass == 0.0f) shape->flags |= kShapeStatic;
    return shape;
}

// ---- Counted lists ----

namespace {

// "%#%d" and then up to count × "%#<one>" (none when the count is out of range) into out; false
// when the line has no count.
template <class T> bool readCounted(const char* args, const char* one, int max, int* count, std::vector<T>& out) {
    const char* p = args;
    int used = scanText(p, "%#%d", count);
    if (used <= 0) return false;
    p += used;
    out.clear();
    // An out-of-range count still returns true, with no values read, so that readList() can report
    // the count itself instead of a missing one.
    if (*count < 0 || *count > max) return true;
    for (int i = 0; i < *count; ++i) {
        T value{};
        int n = scanText(p, one, &value);
        // Stops at the first unreadable value; readList() notices because fewer values than the
        // count were collected.
        if (n <= 0) break;
        p += n;
        out.push_back(value);
    }
    return true;
}

template <class T>
bool readList(const DefinitionSource& source, const char* keyword, const char* args, const char* one, int max,
              std::vector<T>& out) {
    std::vector<T> values;
    int count = 0;
    if (!readCounted(args, one, max, &count, values)) {
        source.refuse("\"%s\": no count", keyword);
        return false;
    }
    if (count < 0 || count > max) {
        source.refuse("\"%s\": a count of %d; at most %d", keyword, count, max);
        return false;
    }
    // "3 1.0 2.0" is refused with two values for a count of three. Surplus values are ignored: "2
    // 5 6 7" yields 5 and 6.
    if (static_cast<int>(values.size()) < count) {
        source.refuse("\"%s\": %d values for a count of %d", keyword, static_cast<int>(values.size()), count);
        return false;
    }
    out = std::move(values);
    return true;
}

}  // namespace

bool readIntList(const DefinitionSource& source, const char* keyword, const char* args, int max, std::vector<int>& out) {
    return readList(source, keyword, args, "%#%d", max, out);
}

bool readFloatList(const DefinitionSource& source, const char* keyword, const char* args, int max,
                   std::vector<float>& out) {
    return readList(source, keyword, args, "%#%f", max, out);
}

// ---- Entry lines ----

void readFlagsLine(const char* args, BodyDef& entry) {
    int value = 0;
    scanText(args, "%d", &value);
    // ORing lets several flags lines add up; a later line cannot clear a bit set by an earlier
    // one.
    entry.flags |= static_cast<std::uint32_t>(value) & kBodyFlagByte;
}

void readLevelsLine(const char* args, BodyDef& entry) {
    int lowest = entry.lowestLod(), highest = entry.highestLod();
    scanText(args, "%d %d", &lowest, &highest);
    // Only the two level fields are replaced and the other flags survive. Each level keeps its low
    // four bits, so 17 is stored as 1 and -1 as 15.
    entry.flags = (entry.flags & ~kBodyLodBits) | (static_cast<std::uint32_t>(lowest & 0xf) << kBodyLowestLodShift) |
                  (static_cast<std::uint32_t>(highest & 0xf) << kBodyHighestLodShift);
}

// ---- Detail levels ----

int LodTable::levelOf(float d) const {
    // With count 2 and thresholds 0.2, 0.6, 1.0, a detail of 0.1 gives level 0, 0.5 gives 1 and
    // 0.8 gives 2.
    for (int i = 0; i < count && i < kSlots; ++i)
        if (d < thresholds[i]) return i;
    return count;
}

void LodTable::bandOf(int level, float* low, float* high) const {
    // Levels outside the table are clamped to its ends. In the example above, level 1 spans 0.2 to
    // 0.6 and level 2 spans 0.6 to the terminator 1.0.
    if (level < 0) level = 0;
    if (level > count) level = count;
    if (low) *low = level > 0 ? thresholds[level - 1] : 0.0f;
    if (high) *high = level < kSlots ? thresholds[level] : 1.0f;
}

bool readLodLine(const DefinitionSource& source, const char* args, LodTable& table) {
    std::vector<float> values;
    if (!readFloatList(source, "lods", args, LodTable::kSlots, values)) return false;
    const int n = static_cast<int>(values.size());
    // A full table of values below 1.0 would put the terminator one past the last slot.
    if (n == LodTable::kSlots && values.back() < 1.0f) {
        source.refuse("\"lods\": %d thresholds below 1.0 leave no room for the closing 1.0; at most %d", n,
                      LodTable::kSlots - 1);
        return false;
    }
    for (int i = 0; i < n; ++i) table.thresholds[i] = values[static_cast<std::size_t>(i)];
    // The test for n == 0 must come first, since back() needs a non-empty vector. "2 0.2 0.6" and
    // "3 0.2 0.6 1.0" both end with count 2 and the same three thresholds.
    if (n == 0 || values.back() < 1.0f) {
        table.count = n;
        table.thresholds[n] = 1.0f;
    } else {
        table.count = n - 1;
    }
    return true;
}

float sceneVisibilityThreshold() {
    const EngineSettings& s = engineSettings();
    return s.objectDetailAmp != 0.0f ? s.objectDetail / s.objectDetailAmp : 0.0f;
}

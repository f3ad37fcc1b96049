// What the native types of the object family and of the vehicles share to read their
// definitions: the text or file their factory was given, the line messages, resource numbers of
// the type's pack, shapes named by a word, and the keyword lists that count their values.
//
// Definitions are outside input. Every handler reads its values with the engine's reader into
// destinations of known size, and checks counts and indices before it stores them; a line that a
// handler refuses is logged with the definition's name and line ("body.cfg, line 12: ...") and
// changes nothing.
#pragma once

#include "resources/resource_ref.h"
#include "runtime/core/error.h"
#include "runtime/core/format.h"
#include "runtime/files/cfg.h"
#include "runtime/math/vector.h"
#include "runtime/math/ypr.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Pack;
class PhysicsShape;
struct BodyDef;

inline constexpr int kDefinitionPathMax = 256;

// The definition a factory was handed: "<path>" of a file, or "- <handle> <length> [<file>]" of a
// block that the type owns until its first parse.
class DefinitionSource {
public:
    DefinitionSource() = default;
    DefinitionSource(const DefinitionSource&) = delete;
    DefinitionSource& operator=(const DefinitionSource&) = delete;
    ~DefinitionSource() { freeText(); }

    // Reads the factory text with "%s %d %d": the path (first word), and the block when it names one.
    void take(const char* factoryText);
    void freeText();
    bool hasText() const { return text != nullptr; }
    // Whether there is anything to parse: a text, or a path other than "" and "-".
    bool hasDefinition() const;
    // Runs the text (then freed) or the file (fatal when it cannot be read) through the table; the
    // messages of refused lines name owner when the definition came with neither a path nor a file.
    // False when there was nothing to parse.
    bool parse(const CfgKeyword* table, void* context, const ResourceRef& owner);

    // Logs "<name>, line <n>: <message>" for the line being parsed.
    template <class... A> void refuse(const char* format, const A&... args) const {
        char message[kMessageSize];
        formatTextN(message, sizeof message, format, args...);
        logError("%s, line %d: %s", label_, cfgLineNumber(), message);
    }
    const char* label() const { return label_; }

    char path[kDefinitionPathMax] = "";
    char origin[kDefinitionPathMax] = "";  // the file a block was read from, when its loader said
    char* text = nullptr;                   // memAlloc'd, NUL-terminated
    std::size_t length = 0;

private:
    void makeLabel(const ResourceRef& owner);

    char label_[kDefinitionPathMax + 64] = "";
};

// The pack of a type's GameType node (null when it has none).
Pack* packOfType(const ResourceRef& typeRef);
// A pack-local number as a global id: 0 for 0, for a number the pack cannot map, or without a pack.
std::uint32_t mapPackNumber(const Pack* pack, std::int32_t number);
// ResourceRef::bindTyped of the mapped number; the node or null.
ResourceNode* bindPackNumber(ResourceRef& ref, const Pack* pack, std::int32_t number, int type);

// Which shape words a keyword knows besides "sphere", "box" and mesh file names.
enum class ShapeWords { All, Wheel };

// A shape of mass for a definition's word: "ball" and "sphere" (radius d1), "rodx", "rody", "rodz"
// (half length d1, radius d2), "box" (half extents), a decimal number naming a physics-body resource
// of the pack, any other word a convex mesh file. A wheel knows only "sphere", "box" and file names.
// Its flag bit 0 is cleared and a massless shape is static. Null, with the line refused, for a
// negative mass or a word longer than kShapeWordMax, and for a primitive whose dimensions are not
// all above 0; null without a message when a resource gives no geometry.
inline constexpr int kShapeWordMax = 127;
PhysicsShape* definitionShape(const DefinitionSource& source, const char* keyword, float mass, const char* word,
                              float d1, float d2, float d3, const Pack* pack, ShapeWords words);
// The values of a "body" line ("%f %f %f %f %f %f %f %s %f %f %f": position, yaw pitch roll, mass,
// shape word, three dimensions) or, without the mass, of a "trigger" line. Values the line leaves
// out are 0 (the word empty).
struct ShapedLine {
    Vector3 position{0.0f, 0.0f, 0.0f};
    Ypr angles{0.0f, 0.0f, 0.0f};
    float mass = 0.0f;
    char word[kCfgLineMax + 1] = "";
    float d[3] = {0.0f, 0.0f, 0.0f};

    void read(const char* args, bool withMass);
};

// Whether the word is a decimal number ("-" and digits); its value.
bool readsAsNumber(const char* word, std::int32_t* value);

// A keyword list "count, then count values" of the line's arguments, read with "%#%d" and then
// "%#%d" or "%#%f" per value. Refuses (and gives false) a count below 0 or above max, and a line
// that holds fewer values than its count.
bool readIntList(const DefinitionSource& source, const char* keyword, const char* args, int max, std::vector<int>& out);
bool readFloatList(const DefinitionSource& source, const char* keyword, const char* args, int max,
                   std::vector<float>& out);

// "flags %d": the entry's flag byte gets the value's low byte ORed in.
void readFlagsLine(const char* args, BodyDef& entry);
// "lod %d %d": the entry's lowest and highest detail level (each & 0xf); absent values keep theirs.
void readLevelsLine(const char* args, BodyDef& entry);

// A detail-level table: count, then thresholds ascending, followed by a terminator.
struct LodTable {
    static constexpr int kSlots = 16;
    int count = 0;
    float thresholds[kSlots] = {0.0f, 1.0f};

    // The level of detail value d: the first i with d < threshold[i], else count.
    int levelOf(float d) const;
    // The band of a level: [threshold[i - 1] (0 for level 0), threshold[i]].
    void bandOf(int level, float* low, float* high) const;
};
// The "lods" line: n thresholds keep n when the last is below 1.0 (1.0 follows as terminator), n - 1
// when it is 1.0 or more (the last becomes the terminator). More values than the table holds with
// its terminator are refused.
bool readLodLine(const DefinitionSource& source, const char* args, LodTable& table);

// The global detail value below which objects count as unseen: "object_detail" / "object_detail_amp"
// (0 while the amplitude is 0).
float sceneVisibilityThreshold();

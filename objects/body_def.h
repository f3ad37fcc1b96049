// The definition records of the object family, shared with the vehicles' part types and the
// ground: a body or render entry (BodyDef), a material (MaterialDef) and a random ambient sound.
#pragma once

#include "resources/resource_ref.h"
#include "runtime/containers/counted_list.h"
#include "runtime/math/matrix.h"
#include "runtime/math/vector.h"

#include <cstdint>
#include <vector>

class PhysicsShape;

// BodyDef::kind.
enum BodyKind : std::int32_t {
    kBodyFree = 0,
    kBodySolid = 1,    // "body": a physics body
    kBodyTrigger = 2,  // "trigger": a trigger volume (and a part type's click body)
    kBodyRender = 3,   // "render": a render object
    kBodyNested = 5,   // "part": a nested game type
};

// BodyDef::flags.
inline constexpr std::uint32_t kBodyFlagByte = 0xff;        // the "flags" keyword
inline constexpr std::uint32_t kBodyTimeOfDay = 0x4;        // shown by day or by night only
inline constexpr std::uint32_t kBodyDayOnly = 0x40;         // with kBodyTimeOfDay: by day (else by night)
inline constexpr int kBodyLowestLodShift = 16;               // bits 16-19
inline constexpr int kBodyHighestLodShift = 20;              // bits 20-23
inline constexpr std::uint32_t kBodyLodBits = 0x00ff0000u;
inline constexpr std::uint32_t kBodyAllLods = 0x00f00000u;  // levels 0 to 15

// One definition entry: a body, trigger, render object or nested type at a pose in the type's
// frame (metres, radians).
struct BodyDef {
    BodyDef() { orientation.identity(); }
    BodyDef(const BodyDef&) = delete;
    BodyDef& operator=(const BodyDef&) = delete;
    ~BodyDef() { release(); }

    // Zeroes the shape, resource, flags and both lists; pose and kind stay.
    void clear();
    // Frees the lists, releases the references and leaves the shape's user list; pose, kind and
    // flags stay.
    void release();
    // Makes shape the entry's shape: the entry leaves the user list of the one it had and joins
    // shape's (null: none).
    void setShape(PhysicsShape* s);
    // The entry's shape, or null (also once the physics world deleted it).
    PhysicsShape* shape() const;

    int lowestLod() const { return static_cast<int>((flags >> kBodyLowestLodShift) & 0xf); }
    int highestLod() const { return static_cast<int>((flags >> kBodyHighestLodShift) & 0xf); }
    bool showsAtLod(int level) const { return level >= lowestLod() && level <= highestLod(); }

    Vector3 position{0.0f, 0.0f, 0.0f};
    Matrix34 orientation;
    std::int32_t kind = kBodyFree;
    // The shape's user list: every entry (and body) that uses a shape is a member.
    CountedLink shapeLink;
    ResourceRef resource;
    std::uint32_t flags = 0;
    std::vector<std::int32_t> colors;     // colour choices, taken by seed modulo their count
    std::vector<ResourceRef> renderTypes;  // alternative render objects, taken the same way
};

// Keeps the render instances whose entry of defs shows at detail level lod and destroys the others,
// the last one taking each freed place; shown[entry] marks the entries that stay.
template <class Def>
void keepRenderObjectsAt(ResourceRef* objects, std::int32_t* entries, std::int32_t& count, const Def* defs, int defCount,
                         int lod, bool* shown) {
    for (int i = 0; i < count;) {
        const int entry = entries[i];
        if (entry >= 0 && entry < defCount && defs[entry].showsAtLod(lod)) {
            shown[entry] = true;
            ++i;
            continue;
        }
        objects[i].destroy();
        objects[i].release();
        const int last = count - 1;
        if (i != last) {
            objects[i].set(objects[last].node());
            entries[i] = entries[last];
            objects[last].release();
        }
        entries[last] = -1;
        --count;
    }
}

// A material: the sounds and effect of impacts and contacts.
struct MaterialDef {
    MaterialDef() = default;
    MaterialDef(const MaterialDef&) = delete;
    MaterialDef& operator=(const MaterialDef&) = delete;

    // The four references unbound, threshold 0, scale 1.0.
    void init();
    void release();

    ResourceRef impactSound;
    ResourceRef secondRef;
    ResourceRef effect;
    ResourceRef contactSound;
    float contactThreshold = 0.0f;  // N s of contact impulse above which contactSound plays
    float scale = 1.0f;
};

// One random ambient sound of an object type.
struct RandomSoundDef {
    ResourceRef sound;
    float radius = 0.0f;
    std::int32_t fromSecond = 0;     // active hours, seconds of the day
    std::int32_t toSecond = 86400;
    float minDelay = 1.0f;           // s
    float delayRange = 0.0f;         // s

    // Whether a time of day (seconds) lies in the active hours; from >= to wraps past midnight.
    bool activeAt(int second) const { return hoursHold(fromSecond, toSecond, second); }
    static bool hoursHold(int from, int to, int second) {
        return from < to ? second >= from && second < to : second >= from || second < to;
    }
};

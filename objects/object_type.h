// The object type: the native type "object", a prop of the world made of up to sixteen definition
// entries (solid bodies, trigger volumes, render objects and nested game types), and the base of
// the pedestrian, traffic-light and building types. The vehicles' part types share its entry and
// material records (body_def.h) and its definition helpers (definition.h).
//
// Type. The factory reads the definition's name from its text; the first load (or the first
// instance, whichever comes first) parses it once with the object keywords (object_keywords.cpp)
// and counts the load. Numbers in the definition are local numbers of the pack that holds the
// type's GameType node; render-object and game-type numbers are written "0x..". While the type is
// loaded, a second parse leaves the list-like keywords ("buoy", "flags", "lod", "lods", "colors",
// "rendertypes") as the first one set them. Destroy deletes the shapes and forgets the load.
//
// Instance (object_instance.cpp). The creation text "x,y,z,yaw,pitch,roll,seed" places the object;
// a negative or missing seed becomes trunc(x + y + z) & 0x7fffffff. A type of more than one body or
// trigger is a compound: a 1 kg box root at the pose carries the entries as attached bodies, the
// main one with a physics instance "obone". Render entries show as "obj_r_o" render instances by
// detail level and time of day, placed relative to the main body. Objects start asleep unless
// "init" says otherwise; an object whose health is positive loses it by contacts and impacts and
// is queued for destruction at 0, spawning its nested types.
//
// Events (object_events.cpp): 1 contact damage, 4 impact, 16 text commands (none known), 32 a
// power-up picked up through a trigger, 128 the random-sound and removal timers. Main thread only.
#pragma once

#include "framework/objects/gametype.h"
#include "framework/world/events.h"
#include "objects/body_def.h"
#include "objects/definition.h"
#include "runtime/math/vector.h"
#include "runtime/math/ypr.h"

#include <cstdint>

class Pack;
class Joint;

inline constexpr int kObjectEntries = 16;
inline constexpr int kObjectRandomSounds = 16;
inline constexpr int kPowerupNameSize = 32;

// ObjectType::initFlags.
inline constexpr std::int32_t kObjectStartsAsleep = 0x1;
inline constexpr std::int32_t kObjectNoObstacle = 0x2;

// ObjectInstance flags (the InstanceData word).
inline constexpr std::uint32_t kObjectRemovalScheduled = 0x10000000;

// The game-object payload flag of objects that bots do not steer around.
inline constexpr std::uint32_t kPayloadNotObstacle = 0x8000;

// The events the family handles (1, 4, 16, 32, 128; framework/world/events.h), and the timer
// parameters it sets.
inline constexpr std::uint32_t kObjectEventMask = 0xB5;
inline constexpr int kTimerRandomSound = 1;
inline constexpr int kTimerRemovalCheck = 3;
inline constexpr float kRemovalCheckDelay = 10.0f;  // s

struct ObjectInstance : public InstanceData {
    Vector3 position{0.0f, 0.0f, 0.0f};
    Ypr orientation{0.0f, 0.0f, 0.0f};
    std::int32_t seed = -1;
    ResourceRef physics;       // the only body's physics instance, or the compound root's
    ResourceRef mainBodyNode;  // the main entry's physics instance ("obone" when compound)
    float health = -1.0f;
    ResourceRef parts[kObjectEntries];  // "obj_r_o" render instances of the shown render entries
    std::int32_t partEntry[kObjectEntries];
    std::int32_t partCount = 0;

    ObjectInstance() {
        for (std::int32_t& e : partEntry) e = -1;
    }
};

class ObjectType : public Gametype {
public:
    // The factory of "object".
    static Gametype* create(const char* text, GameType* node);

    ObjectType();
    ~ObjectType() override;

    void load() override;
    void destroy() override;
    InstanceData* createInstance(const ResourceRef& owner, const char* params) override;
    int destroyInstance(InstanceData* record, int flags) override;
    void update(InstanceData* record, float detail) override;
    int selectLod(InstanceData* record, float* low, float* high, float detail) override;
    void reCreate(InstanceData* record, EventArgs* args) override;
    void animate(InstanceData* record, float dt) override;
    int handleEvent(InstanceData* record, const ResourceRef& sender, int code, const EventParam& param) override;
    int getInfo(InstanceData* record, int code, void* out) override;
    // Contact damage (event 1): damage = the contact's impulse × 0.0001.
    virtual void contact(InstanceData* record, const Joint* joint, float damage, int side);

    // ---- Shared with the family ----
    // The two halves of load around the parse.
    void resetDefinition();
    void finishDefinition();
    void buildInstance(const ResourceRef& owner, const char* params, ObjectInstance* instance);
    void createRenderParts(ObjectInstance* instance, int level);
    bool partsReady(const ObjectInstance* instance, int level) const;
    void spawnParts(ObjectInstance* instance);
    // The entry most recently added, or null.
    BodyDef* lastEntry() { return bodyCount > 0 ? &bodies[bodyCount - 1] : nullptr; }
    // A new entry of kind at the pose (angles yaw, pitch, roll); null when all sixteen are taken.
    BodyDef* addEntry(int kind, const Vector3& position, const Ypr& angles);
    // Drops the last entry again (its shape could not be made).
    void dropLastEntry();
    // Queues the destruction of the instance's bodies and render parts and unlinks it; the
    // caller frees the record, of its own type.
    static void releaseInstance(ObjectInstance* instance);
    // What a fixture of the map (a figure, a lamp post) answers: its body and worth as an object
    // does, 1 to query 7, nothing else.
    int fixtureInfo(InstanceData* record, int code, void* out);

    // The object keywords.
    static const CfgKeyword kKeywords[];

    DefinitionSource source;  // path, text and length of the definition
    std::int32_t loadCount = 0;
    Pack* pack = nullptr;
    BodyDef bodies[kObjectEntries];
    std::int32_t bodyCount = 0;
    LodTable lods;
    std::int32_t mainBody = -1;
    std::int32_t compound = 0;
    std::int32_t initFlags = kObjectStartsAsleep;
    float maxHealth = -1.0f;
    float initialHealth = -1.0f;
    std::int32_t materialIndex = 0;
    MaterialDef material;
    ResourceRef destroySound;
    ResourceRef powerupSound;
    std::int32_t isPowerup = 0;
    char powerupName[kPowerupNameSize] = "";
    std::int32_t powerupValue = 0;
    ResourceRef baseTexture;
    ResourceRef loopSound;
    float loopRadius = 0.0f;
    std::int32_t loopFromSecond = 0;
    std::int32_t loopToSecond = 86400;
    RandomSoundDef randomSounds[kObjectRandomSounds];
    std::int32_t randomSoundCount = 0;

protected:
    // Arms the random-sound timer of record index for the object, its sound made resident.
    void armRandomSound(const ObjectInstance* instance, int index, float delay);
    // The world position of the main body (the creation position without one).
    Vector3 bodyPosition(const ObjectInstance* instance) const;
    // The side of the contact (1 or 2) that is the object's body, with the contact's world point
    // on that side; 0 when neither is.
    static int contactSide(const ObjectInstance* instance, const Joint* joint, Vector3* at);
};

// Installs the factory of "object" (null removes it).
void registerObjectType(bool install = true);

// The time of day of the game clock, seconds since midnight (System.syncGameTime).
int gameTimeOfDay();
// Whether a time of day lies in the night (21:00 to 06:00).
inline bool isNight(int second) { return second >= 75600 || second < 21600; }

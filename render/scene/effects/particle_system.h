// Particle systems: a definition (ParticleSystemDef, read from a particle text) is the template; a
// running ParticleSystem made from it keeps up to capacity particles in one of three layouts
// (billboards, streaks, oriented triangles) and advances them once per update on the simulated
// clock by walking its action list in order: emitters add particles, forces change velocities, and
// the move action ages, moves and fades them and removes the dead ones.
//
// Storage. Each particle has a simulation record and a drawn record at the same index of two fixed
// arrays allocated once; the drawn records are exactly what the sprite batch reads, so drawing
// copies nothing. Live particles are 0..count-1; a dead one is replaced by the last (no shifting).
//
// Life. A step with no source active sets the stopped bit; a stopped system calls no callback, its
// continuous sources delete themselves, its particles keep moving and dying, and update() returns 1
// once it is empty (the owner then destroys it). A stopped system never restarts.
#pragma once

#include "render/device/drawers/drawers.h"
#include "render/scene/effects/particle_domain.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ParticleSystem;
class RenderInstance;
template <class L> class LayoutParticleSystem;
struct BillboardLayout;
struct StreakLayout;
struct TriangleLayout;

// The layout word: its low bits pick the layout, bits 30 and 31 carry a running system's status.
inline constexpr std::uint32_t kParticleBillboards = 0;
inline constexpr std::uint32_t kParticleStreaks = 16;
inline constexpr std::uint32_t kParticleTriangles = 32;
inline constexpr std::uint32_t kParticleLayoutMask = 0x30;
inline constexpr std::uint32_t kParticleStopped = 1u << 30;
inline constexpr std::uint32_t kParticleSourceActive = 1u << 31;

inline constexpr int kParticleCapacity = 1000;

// The move action's flags: colours and sizes from source to dest over the life, or back.
enum : std::uint32_t { kMoveColourForward = 1, kMoveColourBack = 2, kMoveSizeForward = 4, kMoveSizeBack = 8 };

// The eleven looks of a particle, each drawn from its domain when it is emitted.
enum ParticleAttribute {
    kSourceSize, kDestSize, kSourceColour, kDestColour, kSourceAlpha, kDestAlpha, kSourceAngle, kDestAngle,
    kTextureOffset, kAngularVelocity, kLifetime, kParticleAttributes
};

struct ParticleState {
    ParticleState();
    ParticleState(const ParticleState& o);
    ParticleState& operator=(const ParticleState& o);

    float timeStep = 0.1f;  // s; a running system stores each update's elapsed time here
    std::unique_ptr<ParticleDomain> domains[kParticleAttributes];
    float velocityScale = 1.0f;
    std::uint32_t layout = kParticleBillboards;
    std::uint32_t spriteFlags = 0;
    std::uint32_t rows = 1, columns = 1;
    float cellS = 0.0f, cellT = 0.0f;
    float cellWidth = 1.0f, cellHeight = 1.0f;
};

enum ParticleActionType { kActionBase = 0, kActionBounce = 2, kActionDamping = 3, kActionExplosion = 4,
                          kActionGravity = 5, kActionMove = 7, kActionSource = 10, kActionDirectSource = 11 };

class ParticleAction {
public:
    explicit ParticleAction(const char* name);
    virtual ~ParticleAction() = default;
    // A heap copy with its own domains; null for the base.
    virtual ParticleAction* clone() const { return nullptr; }
    virtual void applyTriangles(LayoutParticleSystem<TriangleLayout>&) {}
    virtual void applyStreaks(LayoutParticleSystem<StreakLayout>&) {}
    virtual void applyBillboards(LayoutParticleSystem<BillboardLayout>&) {}

    int deleteFlag = 0;  // set: the system destroys the action at its next visit
    int typeId = kActionBase;
    char name[64] = {};
};

using ParticleCallback = void (*)(ParticleSystem* system, void* context, float now);

// The fields a definition and its running systems share. The base has no particles: its step is
// empty and it has none to hand out.
class ParticleSystem {
public:
    ParticleSystem() = default;
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;
    virtual ~ParticleSystem() = default;
    virtual void step() {}
    // 1 with the drawn records when the layout matches, else 0 and null.
    virtual int getTriangles(TriangleParticle** out) { return none(out); }
    virtual int getStreaks(StreakParticle** out) { return none(out); }
    virtual int getBillboards(BillboardParticle** out) { return none(out); }

    // A running system of def's layout with clones of its domains and actions; its clock starts at
    // the current simulated time.
    static ParticleSystem* create(const ParticleSystem* def, ParticleCallback callback, void* context);
    // 1 when finished (stopped and empty), else 0.
    int update(float now);

    bool stopped() const { return (state.layout & kParticleStopped) != 0; }
    void stop() { state.layout |= kParticleStopped; }
    // Names are compared without regard to ASCII case. The first action of that name, or null.
    ParticleAction* findAction(const char* name) const;
    // Marks every action of that name for deletion at its next visit.
    void deleteActions(const char* name);
    // Destroys the first action of that name now; false when there is none.
    bool removeAction(const char* name);

    int capacity = kParticleCapacity;
    int count = 0;
    float frequency = 1.0f;
    float lastTime = 0.0f, startTime = 0.0f;  // s, simulated
    std::vector<std::unique_ptr<ParticleAction>> actions;
    ParticleState state;
    SpriteMaterial material;
    ParticleCallback callback = nullptr;
    void* context = nullptr;
    RenderInstance* instance = nullptr;  // the owner, which sources take their bones from

protected:
    template <class T> static int none(T** out) {
        if (out) *out = nullptr;
        return 0;
    }
};

class ParticleSystemDef final : public ParticleSystem {
public:
    // Reads a particle definition through the file layer; null when the file cannot be opened or is
    // damaged (logged with the file and line).
    static ParticleSystemDef* load(const char* path);
    // The same from text; null with the reason (which names the line) in why when damaged.
    static ParticleSystemDef* parse(const char* text, std::size_t size, std::string* why);
};

// Emission and the particle density every emitter scales its rate by (1.0 unless the settings say).
float particleDensity();

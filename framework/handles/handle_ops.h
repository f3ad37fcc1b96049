// Script handle operations: what the engine does for a script object of a handle class (GameRef,
// ResourceRef, RenderRef, PhysicsRef, SfxRef, ParticleSystem, Text, Camera, Viewport).
//
// Such an object holds in its int field "ptr" a handle (runtime/core/handles.h) of a heap
// ResourceRef, never an address: peerOf turns the field into the reference, and a number that is
// 0, stale (its reference was deleted) or of another kind gives null, so a script can never make
// the engine read or write memory of its choosing. Handlers treat null as an object without a
// peer: "Mighty ERROR" where the class demands a peer, nothing done where it does not.
//
// Every operation starts from the reference: an unbound one (no node) or a node that cannot be
// fetched makes it do nothing and give 0 (0.0, null) unless its line says otherwise. The
// operations that need the scene (render instances, their bones, lights, particles, trails,
// texts, viewports) reach it through SceneHandleHooks, which the scene installs; until then they
// answer as for a missing node.
#pragma once

#include "resources/resource_ref.h"
#include "runtime/core/format.h"
#include "runtime/core/handle_kinds.h"
#include "runtime/core/strings.h"
#include "runtime/math/matrix.h"
#include "runtime/math/vector.h"
#include "runtime/math/ypr.h"

#include <cstdint>

class EventArgs;
class Instance;
class ParticleSystemDef;
class TrailDef;
class NodePayload;
struct RenderLight;

// ---- Peers ---------------------------------------------------------------------------------------

// The reference a "ptr" value stands for; null for 0, a stale handle or one of another kind.
ResourceRef* refOfPeer(std::int32_t peer);
// The reference of a handle object's own "ptr"; null for a null object or no peer.
ResourceRef* peerOf(Instance* self);
// The same, where the class demands a peer: none is the fatal script error "Mighty ERROR".
ResourceRef& requirePeer(Instance* self);
// A new heap reference and its handle, for a handle object's "ptr" (ResourceRef.newNative).
std::int32_t newPeer();
// Releases and deletes the reference of a handle; a stale or foreign one is left alone.
void deletePeer(std::int32_t peer);

// ---- GameRef -------------------------------------------------------------------------------------

namespace GameRef {
// The object's answer to query 2; unanswered, its node's own position (the centre of its bound).
// 1, or 0 for an unbound handle.
int getPos(const ResourceRef& object, Vector3* out);
// The answer to query 3; unanswered, (0, 0, 0) and 0.
int getVel(const ResourceRef& object, Vector3* out);
// The rotation of the body of the physics instance the object names for query 1, and 1; 0 (and
// out left as it was) when it names none. A physics instance without a body is queued for
// destruction.
int getOri(const ResourceRef& object, Ypr* out);
// The ground the node stands on: its world-tree owner. Its id; out, when given, is bound to it.
std::uint32_t getGround(const ResourceRef& object, ResourceRef* out = nullptr);
// Moves the node under newParent: a game object through its native type's reparent (a script-only
// one the way the base type does it) and then into the broad phase again, a physics or render
// instance directly. 1 when done or when the parent is that already; 0 for an unbound new parent
// or another node type.
int setParent(const ResourceRef& object, const ResourceRef& newParent);
// Refits the node in the spatial tree.
void updateSpatial(const ResourceRef& object);
// The native type's reCreate with args; 1 when called.
int reCreate(const ResourceRef& object, EventArgs* args);
// The (peer key, node id) of the object's replication node; (0, -1) without a network game.
void getNetworkId(const ResourceRef& object, std::uint32_t* peerKey, std::int32_t* nodeId);
}  // namespace GameRef

// ---- SfxRef and SfxTable -------------------------------------------------------------------------

namespace SfxRef {
// Plays the sound of the handle's node for owner, at position (none: at listener slot 0, flag 4
// added); the owner, or -1 when nothing plays (out of hearing, no sound or voice slot, too quiet).
int play(const ResourceRef& sound, float pitch, float volume, std::uint32_t flags, const Vector3* position, int owner,
         float radius, const Vector3* velocity, const Vector3* direction);
void stop(const ResourceRef& sound, int owner);
}  // namespace SfxRef

// Up to 16 sounds over ranges of a value (an engine's revolutions, a speed): each plays while the
// value, times the table's value scale, is within its range, its volume running linearly from the
// volume at the minimum to that at the maximum, and overlapping ranges cross-fade.
class SfxTable {
public:
    static constexpr int kItems = 16;
    struct Item {
        ResourceRef sound;
        float pitch = 1.0f;
        float rangeMin = 0.0f;
        float rangeMax = 0.0f;
        float volumeAtMin = 1.0f;
        float volumeAtMax = 1.0f;
    };

    // No items (their sounds released), value scale 1.0.
    void init();
    void play(float value, float volume, std::uint32_t flags, const Vector3* position, int owner, float radius,
              const Vector3* velocity, const Vector3* direction) const;

    Item items[kItems];
    int count = 0;
    float valueScale = 1.0f;
};
using SfxItem = SfxTable::Item;

// ---- CameraRef -----------------------------------------------------------------------------------

namespace CameraRef {
// createInternal, which needs a body, is with the physics handle operations
// (physics/instance/handle_ops_physics.h).
// Text events to object (kind 16, no sender): "look" when a look point is given, "move" with one
// or two move points, "zoom" when zoom > 0.
void command(const ResourceRef& object, const ResourceRef& camera, const Vector3* look, const Vector3* move,
             float moveTime, const Vector3* move2, float zoom, float lookTime);
}  // namespace CameraRef

// ---- What the scene does for handles -------------------------------------------------------------

// A light record of a render instance and its lens-flare texture reference.
struct LightHandleRecord {
    RenderLight* light = nullptr;
    ResourceRef* flareTexture = nullptr;
};

struct SceneHandleHooks {
    // RenderInstance::getBoneId (an unknown name gets a new entry) and removeBone.
    int (*getBoneId)(NodePayload* instance, const char* name) = nullptr;
    void (*removeBone)(NodePayload* instance, int bone) = nullptr;
    // The bone matrix setters' steps on entry bone of the instance of node: with a matrix, it is
    // stored (the dirty mark, the identity bit, the dirty list, flag bits 11 and 12); the child is
    // attached (or, null, detached); the instance is stamped. Nothing when the entry is missing.
    void (*setEntry)(ResourceNode* node, NodePayload* instance, int bone, const ResourceRef* child, const Matrix44* m) =
        nullptr;
    // Binds outChild to the entry's child and copies its matrix; false when the entry is missing.
    bool (*getEntry)(NodePayload* instance, int bone, ResourceRef* outChild, Matrix44* out) = nullptr;
    // The instance's colour word, its render type (RenderInstance::setType), its render-type node.
    void (*setColour)(NodePayload* instance, std::uint32_t colour) = nullptr;
    void (*setType)(NodePayload* instance, ResourceNode* type) = nullptr;
    ResourceNode* (*renderTypeOf)(NodePayload* instance) = nullptr;
    // The light of a light instance; an empty record when it is none.
    LightHandleRecord (*lightOf)(NodePayload* instance) = nullptr;
    // A particle system from def on the instance (RenderInstance::setParticleSystem) with the
    // emit callback and its context (the scene's, passed through); with a callback its start time
    // is age seconds before now and the callback runs once at once. Its emitter's stop bit (30).
    void (*attachParticles)(NodePayload* instance, ParticleSystemDef* def, void* callback, void* context, float age) =
        nullptr;
    void (*stopParticles)(NodePayload* instance) = nullptr;
    // A new trail from def on the instance, with its callback; Trail::addPoint; the finished bit (31).
    void (*attachTrail)(NodePayload* instance, TrailDef* def, void* callback, void* context) = nullptr;
    void (*addTrailPoint)(NodePayload* instance, const Vector3& position, const Vector3& direction, int colour,
                          float width) = nullptr;
    void (*stopTrail)(NodePayload* instance) = nullptr;
    // The instance's particle system: its frequency; a source (or, direct, a one-burst source) of
    // that name made, or one of the same kind updated, with sphere domains of the position and
    // velocity centres and radii and the bone (0 none); the first action of that name deleted.
    void (*setParticleFrequency)(NodePayload* instance, float frequency) = nullptr;
    void (*setParticleSource)(NodePayload* instance, const char* name, bool direct, const Vector3& position, float p1,
                              float p2, const Vector3& velocity, float v1, float v2, float rate, int bone) = nullptr;
    void (*deleteParticleAction)(NodePayload* instance, const char* name) = nullptr;
    // The welder: a new weld seam from the render type's flame, laid along the points with the
    // normal; the seam segments the segment from-to passes through marked welded at the rate (the
    // count); the done fraction.
    void (*weldPoints)(NodePayload* instance, const Vector3* points, int count, const Vector3& normal) = nullptr;
    int (*weld)(NodePayload* instance, const Vector3& from, const Vector3& to, float rate) = nullptr;
    float (*weldProgress)(NodePayload* instance) = nullptr;
    // The text record of a text instance: its text, colour, size and flag word; a new empty buffer
    // of capacity characters for it (create2); the buffer and its capacity. Null without one.
    void* (*setText)(NodePayload* instance, const char* text, std::uint32_t colour, float size, std::uint32_t flags) =
        nullptr;
    char* (*makeTextBuffer)(NodePayload* instance, int capacity, std::uint32_t colour, float size, std::uint32_t flags) =
        nullptr;
    char* (*textBuffer)(NodePayload* instance, int* capacity) = nullptr;
    // The characters a text instance shows (its own copy; a buffered text keeps within its
    // capacity), and its alignment.
    void (*changeText)(NodePayload* instance, const char* text) = nullptr;
    void (*changeAlignment)(NodePayload* instance, int alignment) = nullptr;
    // Animation channels of render instances, known to scripts by their handles: a new channel of
    // the animation (0 when the instance's render object has no skeleton), a command queued on it
    // (the channel's operation and value), the channel deleted (it leaves its instance), and its
    // position as a fraction of the animation's length.
    Handle (*addAnimation)(NodePayload* instance, const ResourceRef& animation) = nullptr;
    void (*animationCommand)(Handle channel, int operation, float value) = nullptr;
    void (*deleteAnimation)(Handle channel) = nullptr;
    float (*animationPos)(Handle channel) = nullptr;
    // GfxEngine::addResourceLink.
    void (*addResourceLink)(const ResourceRef& ref, int kind) = nullptr;
    // GfxEngine::getViewportSize: false when there is no device viewport.
    bool (*viewportSize)(int* width, int* height) = nullptr;
};
SceneHandleHooks& sceneHandleHooks();

// ---- RenderRef -----------------------------------------------------------------------------------

namespace RenderRef {
// The id of a named bone or attachment entry of the render instance; 0 without an instance.
int getBoneId(const ResourceRef& ref, const char* name);
void removeBone(const ResourceRef& ref, int bone);
// Entry bone gets the matrix of rotation (identity when null) at position (metres; zero when
// null), and child. 0 for an unbound handle, else 1 (also when the instance or entry is missing).
int setMatrix(const ResourceRef& ref, int bone, const ResourceRef* child, const Ypr* rotation, const Vector3* position);
// The same with a rotation matrix; the matrix is set only when both rotation and position are given.
int attachChild(const ResourceRef& ref, int bone, const ResourceRef* child, const Vector3* position,
                const Matrix34* rotation);
int setBoneMatrix(const ResourceRef& ref, int bone, const ResourceRef* child, const Matrix44* m);
// 0 when the entry does not exist, else 1.
int getBoneMatrix(const ResourceRef& ref, int bone, ResourceRef* outChild, Matrix44* out);
void setColor(const ResourceRef& ref, std::uint32_t colour);
void setType(const ResourceRef& ref, const ResourceRef& type);
// Each colour is 0xRRGGBB, each byte × 1/256: a the light's first colour (diffuse), b its third
// (ambient), c its second (specular); the vector, when given, is the light's position.
void setLight(const ResourceRef& ref, std::uint32_t a, std::uint32_t b, std::uint32_t c, const Vector3* position);
// The flare texture and the five flare settings in order: texture mode, glow minimum and maximum
// size, ray count, flare count.
void setFlare(const ResourceRef& ref, ResourceRef texture, int mode, float minSize, float maxSize, int rays, int flares);
// The int into the first, the float into the second field of the instance's render type; for a
// camera type its aspect word (the int's bits) and its angle of view. Other render types are left
// alone.
void setAttachedInt(const ResourceRef& ref, std::int32_t value);
void setAttachedFloat(const ResourceRef& ref, float value);
void registerWithEngine(const ResourceRef& ref, int kind);
// A render instance "name" of a type that carries a trail definition, under parent, bound to
// the handle, with no bound and a new trail; 1, or 0 without a definition.
int lineCreate(ResourceRef& ref, const ResourceRef& parent, const ResourceRef& type, void* callback, void* context,
               const char* name);
void lineAdd(const ResourceRef& ref, const Vector3& position, const Vector3& direction, int colour, float width);
void lineStop(const ResourceRef& ref);
}  // namespace RenderRef

// ---- ParticleSystemRef ---------------------------------------------------------------------------

namespace ParticleSystemRef {
// The same with a particle definition, making a particle system; age is the start offset.
int init(ResourceRef& ref, const ResourceRef& parent, const ResourceRef& type, void* callback, void* context,
         const char* name, float age);
void stop(const ResourceRef& ref);
}  // namespace ParticleSystemRef

// ---- TextRef -------------------------------------------------------------------------------------

namespace TextRef {
// A render instance "r_text" of type under parent, bound to the handle, placed at its "bone00"
// entry (identity rotation), with no bound; its text record gets the text, colour, size and the
// flags with bit 15. The text record, or null.
void* create(ResourceRef& ref, const ResourceRef& parent, const ResourceRef& type, const char* text,
             const Vector3& position, const Ypr* orientation, std::uint32_t colour, float size, std::uint32_t flags);
// "r_text2" with a new empty buffer of capacity characters (flag bits 0 and 15); the buffer.
char* create2(ResourceRef& ref, const ResourceRef& parent, int capacity, const Vector3& position, const ResourceRef& type,
              std::uint32_t colour, float size, std::uint32_t flags);
// What the text shows, and how it is aligned to its position (0 ends there, 1 centred on it, 2
// starts there).
void setText(const ResourceRef& ref, const char* text);
void setAlignment(const ResourceRef& ref, int alignment);
// Formats into the instance's buffer (at most its capacity); the formatted length, 0 without one.
template <class... A> int printf(const ResourceRef& ref, const char* format, const A&... args);
// The buffer and its capacity, for printf.
char* bufferOf(const ResourceRef& ref, int* capacity);
}  // namespace TextRef

// ---- ViewportRef ---------------------------------------------------------------------------------

namespace ViewportRef {
// The device viewport's width over its height; 1.0 when the viewport node cannot be fetched.
float getAspect(const ResourceRef& ref);
}  // namespace ViewportRef

template <class... A> int TextRef::printf(const ResourceRef& ref, const char* format, const A&... args) {
    int capacity = 0;
    char* buffer = bufferOf(ref, &capacity);
    if (!buffer || capacity <= 0) return 0;
    formatTextN(buffer, static_cast<std::size_t>(capacity), format, args...);
    return static_cast<int>(strLength(buffer));
}

// The colour components of 0xRRGGBB, each byte × 1/256 (0xFF gives 0.99609375).
void colourComponents(std::uint32_t rgb, float* r, float* g, float* b);

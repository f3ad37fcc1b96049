// Render instances (type 3): one drawable thing in the world. An instance refers to a render type
// (a render object, camera, light, microphone or sound), carries named bone and attachment entries
// with their matrices, plays animations on the render object's skeleton, drives IK targets, and
// refreshes its bones once a frame when it has work (an animation or an effect).
//
// Bone entries stay sorted by name (without regard to case), and their ids are midpoints between
// their neighbours' ids, so that a new entry never renumbers the others and both the name and the id
// searches can stop early: the first entry gets 0x8000.
//
// Animation channels advance by the simulated time since the instance last advanced: one time for
// the whole instance, so in one update only the first channel whose animation is usable moves by the
// elapsed time. The commands a script queues on a channel run at the first update in which the
// channel's animation is usable.
//
// The simulated time comes from the clock the world installs (renderInstanceClock); without one it
// stands still.
#pragma once

#include "render/scene/instances/instance_query.h"
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/meshes/skeleton.h"
#include "resources/instance_node.h"
#include "resources/resource_ref.h"
#include "runtime/core/handles.h"
#include "runtime/math/matrix.h"

#include <cstdint>
#include <array>
#include <memory>
#include <utility>
#include <vector>

struct BoneEntry {
    char name[32] = {};
    int id = 0;
    int parent = -1;
    std::uint32_t flags = 0;  // bit 1: the local matrix is the identity
    ResourceRef attached;
    Matrix44 local;
    Matrix44 world;
    bool updated = false;
    bool dirty = false;

    BoneEntry();
};

// Channel states and commands.
enum AnimationState { kAnimStopped = 0, kAnimOnce = 1, kAnimPaused = 2, kAnimLooping = 3 };
enum AnimationCommand { kCmdPlay = 0, kCmdLoop = 1, kCmdStop = 2, kCmdPause = 3, kCmdSeek = 4, kCmdSpeed = 5, kCmdFade = 6 };

class RenderInstance;

struct AnimationChannel {
    AnimationChannel() = default;
    AnimationChannel(const AnimationChannel&) = delete;
    AnimationChannel& operator=(const AnimationChannel&) = delete;
    // Its handle goes with it.
    ~AnimationChannel();

    ResourceRef animation;
    float position = 0.0f;
    float speedRate = 0.0f, speedTarget = 1.0f, speed = 1.0f;
    float weightRate = 0.0f, weightTarget = 1.0f, weight = 1.0f;
    float created = 0.0f;
    int state = kAnimStopped;
    int loopsLeft = 1;  // 0: endless
    std::vector<std::pair<int, float>> commands;
    // The instance it plays on, and the handle scripts know it by (0 until one asks).
    RenderInstance* owner = nullptr;
    Handle handle = 0;

    // position / duration, 0 when the animation is not usable.
    float getPos() const;
    // Appends a command; the queue grows 32 entries at a time.
    void queue(int operation, float value);
};

struct IkTarget {
    int chain = 0;
    ResourceRef target;
    int boneId = 0;
};

// Render kinds by the render type's type.
enum RenderKind { kRenderNone = 0, kRenderCamera = 1, kRenderLight = 2, kRenderObject = 3, kRenderMicrophone = 5, kRenderSound = 6 };
// The render kind of a render type's node type (6 sound, 12 camera, 13 light, 14 object, 20 microphone).
int renderKindOfType(int type);

// Instance flags: bit 1 the instance is placed in screen space (its reference point goes through
// the view and projection); 11 and 12 the bone list changed; 13 the definition was read; 14 an
// effect or animation is running.
inline constexpr std::uint32_t kInstanceScreenSpace = 1u << 1;
inline constexpr std::uint32_t kInstanceBonesChanged = (1u << 11) | (1u << 12);
inline constexpr std::uint32_t kInstanceDefinitionRead = 1u << 13;
inline constexpr std::uint32_t kInstanceHasWork = 1u << 14;

class ParticleSystem;
class ParticleSystemDef;
class Trail;
class TrailDef;
class WeldSeam;
class FlameAnim;

class RenderInstance : public NodePayload {
public:
    RenderInstance();
    ~RenderInstance() override;

    int getBoneId(const char* name);
    BoneEntry* findBone(const char* name);
    BoneEntry* findBoneById(int id);
    void removeBone(int id);

    AnimationChannel* addAnimation(const ResourceRef& animation);
    // Deletes the channel; false when it is not this instance's.
    bool removeAnimation(AnimationChannel* channel);
    void setAnimationPos(AnimationChannel* channel, float position);
    void changeAnimationSpeed(AnimationChannel* channel, float target, float time);
    void fadeAnimation(AnimationChannel* channel, float target, float time);

    // The render object's skeleton when the render type is one with a skeleton, else null.
    Skeleton* skeleton();
    // 1 when the render type is a render object with a skeleton (the pose state made on first use).
    int prepareAnimation();
    int addIkChain(const char* name, const char* endBone, const float offset[3], int length);
    IkTarget* attachIkTarget(int chain, const ResourceRef& target, int boneId);
    void retargetIk(IkTarget* record, const ResourceRef& target, int boneId);
    void setIkTargetActive(IkTarget* record, bool on);
    void clearIkTargets();

    // Binds the render type when its id differs; the kind follows at the next update.
    void setType(const ResourceRef& type);
    // Fills the answers the query's flags ask for and says which it gave: the text, alignment and
    // scale of a text instance (its record in the scene engine's instance table), the colour, the
    // reference point (the first entry's origin: projected when the instance is in screen space,
    // else its x and y in metres), the world matrix of the first entry (identity without one), the
    // light-set key and the receiving plane.
    void query(InstanceQuery& q) const;
    // The instance's effects, each replacing the one before: a particle system made from def (with a
    // callback its clock starts age seconds back and the callback runs once at once); a trail; a weld
    // seam bound to a flame. The per-frame update advances them on the simulated clock and drops a
    // particle system or trail that has ended.
    ParticleSystem* setParticleSystem(const ParticleSystemDef* def, void* callback, void* context, float age);
    Trail* setTrail(const TrailDef* def, void* callback, void* context);
    WeldSeam* setWeldSeam(FlameAnim* flame);
    ParticleSystem* particleSystem() const { return particles_.get(); }
    Trail* trail() const { return trail_.get(); }
    WeldSeam* weldSeam() const { return weldSeam_.get(); }
    // A new seam along the points with one normal, bound to the render object's flame; points given
    // before the render object is loaded wait for it (the update builds the seam then).
    void setWeldPoints(const Vector3* points, int count, const Vector3& normal, float now);
    // Advances the effects to now.
    void updateEffects(float now);
    // The per-frame work of the refresh at a detail: attachments, the skeleton's animation, IK and
    // bone matrices. 1.
    int update(float detail);
    void clear();

    std::unique_ptr<BoneMatrices> matrices;
    std::unique_ptr<Pose> poses[2];
    std::vector<std::unique_ptr<IkTarget>> activeTargets, inactiveTargets;
    std::vector<std::unique_ptr<AnimationChannel>> channels;
    ResourceRef type;
    bool typeChanged = false;
    int kind = kRenderNone;
    std::uint32_t flags = 0;
    // The instance colour (ARGB) and the light-set key (the node's id unless its owner sets another).
    std::uint32_t colour = 0xFFFFFFFFu;
    std::uint32_t lightSetKey = 0;
    ResourceRef self;
    float lastAnimationTime = 0.0f;
    std::uint32_t lastRefreshFrame = 0;
    // The skeleton the bone table was made for, and per skeleton bone its entry's id.
    const Skeleton* tableSkeleton = nullptr;
    std::vector<int> skeletonBones;
    // Per blend bone of the render object's mesh (its ".bon" bones): the entry of its name (0 none)
    // and the matrix the skinned drawing takes: the skeleton bone's skin matrix, or, without a
    // skeleton, the inverse of the blend bone's matrix times the entry's world matrix.
    std::vector<int> meshBoneEntries;
    std::vector<Matrix44> meshBoneMatrices;
    std::vector<std::array<float, 4>> shadowSpheres;
    std::vector<std::unique_ptr<BoneEntry>> bones;  // sorted by name, and so by id
    float receivingPlane[4] = {0, 1, 0, 0};
    // The instance's own geometry for a merged-geometry render object: geometryRecords records
    // one after another in the block (merged_batch.h gives their form).
    std::vector<std::uint8_t> geometry;
    int geometryRecords = 0;
    std::uint32_t lastUpdateFrame = 0;

private:
    void runCommands(AnimationChannel& c, float duration);
    void advance(AnimationChannel& c, float dt, float duration);
    void animateSkeleton(Skeleton& s, float detail);
    void mapMeshBones(const MeshResource& mesh, const Skeleton* s);
    const MeshResource* mappedMesh_ = nullptr;
    std::unique_ptr<ParticleSystem> particles_;
    std::unique_ptr<Trail> trail_;
    std::unique_ptr<WeldSeam> weldSeam_;
    // Seam points that wait for the render object.
    bool buildWeldSeam(float now);
    std::vector<Vector3> weldPoints_;
    Vector3 weldNormal_{0, 1, 0};
    bool weldPending_ = false;
};

class RenderInstanceNode : public InstanceNode {
public:
    RenderInstanceNode(const ResourceDescriptor& desc, const BoundVolume* bound, int extra);
    ~RenderInstanceNode() override;

    NodePayload* getPayload(float) override { return &payload; }
    float load(void* data, float detail) override;
    int request(float detail, float b, float c) override;
    int update(float detail, RefreshList* refresh) override;
    void refresh() override;
    int unload(int flags) override;

    RenderInstance payload;
};

// The simulated time render instances advance their animations by (seconds); null: 0.
using RenderInstanceClock = float (*)();
RenderInstanceClock& renderInstanceClock();

// Makes type-3 nodes render instances.
void registerRenderInstanceNodes();
// A run-time render instance under parent, of the render type renderType, named name (the alias
// "_renderinst" when none): loaded, with detail 1.0, RIF_UNREPRODUCABLE, counted; its bound is the
// parent's, adapted to the render object's mesh. Null when no run-time id is left.
ResourceNode* createRenderInstanceNode(const ResourceRef& parent, const ResourceRef& renderType, const char* name);

// The pedestrian type: the native type "ped", a walking figure. An object (objects/object_type.h)
// of the keywords "body", "render", "trigger", "friction", "nocollision", "damage" and "material",
// plus "anim n speed": entry n of "humans.rpk" as its walk animation (entry 23 unless a line names
// another) and the factor from walked distance to animation position (1.0).
//
// The pedestrian manager makes the figures and moves them by reCreate "fffffff": position, yaw,
// pitch, roll and the distance walked since the last move, which advances the walk animation. The
// body stands 2 m above the given point. The walk animation plays on the first render part once it
// has a skeleton (made at creation, or at the first move after the part appears). A figure takes
// no damage: contacts only play the material's contact sound, impacts and text commands do
// nothing. Main thread only.
#pragma once

#include "objects/object_type.h"

struct AnimationChannel;

struct PedInstance : public ObjectInstance {
    AnimationChannel* animChannel = nullptr;
    float animPos = 0.0f;
};

class PedType : public ObjectType {
public:
    static constexpr std::uint32_t kDefaultAnim = 23;
    static constexpr float kLift = 2.0f;  // m

    static Gametype* create(const char* text, GameType* node);

    ~PedType() override;

    void load() override;
    void destroy() override;
    InstanceData* createInstance(const ResourceRef& owner, const char* params) override;
    int destroyInstance(InstanceData* record, int flags) override;
    void update(InstanceData*, float) override {}
    void reCreate(InstanceData* record, EventArgs* args) override;
    void control(InstanceData*, float) override {}
    void drive(InstanceData*, float) override {}
    void animate(InstanceData*, float) override {}
    int handleEvent(InstanceData* record, const ResourceRef& sender, int code, const EventParam& param) override;
    int getInfo(InstanceData* record, int code, void* out) override;
    void contact(InstanceData* record, const Joint* joint, float damage, int side) override;

    // The walk animation on the first render part, when it has none yet and the part can play it.
    void prepareWalk(PedInstance* instance) const;

    ResourceRef anim;
    float animSpeed = 1.0f;
};

// Installs the factory of "ped" (false removes it).
void registerPedType(bool install = true);

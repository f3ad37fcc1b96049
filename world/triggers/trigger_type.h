// The trigger type: the native type "trigger", an invisible volume (sphere, box, rod along z, or
// a collision mesh) whose massless body reports the bodies that start and stop touching it. The
// trigger counts them; the event system forwards the same begin and end events to the scripts
// that listen on the object.
//
// Creation text: "x,y,z,yaw,pitch,roll,shape,d1,d2,d3": the shape word (at most 64 characters, up
// to the next comma; "" or "sphere" a sphere of radius d1, "box" a box of half-extents d1 d2 d3,
// "rod" a rod along z of half-length d1 and radius d2, any other word a collision-mesh file; words
// compare without case) and its dimensions (d1 10 and d2, d3 0 when absent). The move "fffffff"
// places the trigger and, with a seventh value above 0, resizes a sphere. Main thread only.
#pragma once

#include "framework/objects/gametype.h"
#include "framework/world/events.h"
#include "runtime/containers/counted_list.h"

#include <cstdint>

class PhysicsShape;

// The game-object payload flag the physics proximity pass reads.
inline constexpr std::uint32_t kPayloadTrigger = 0x10000;
// The body flags of a trigger's body.
inline constexpr std::uint32_t kTriggerBodyFlags = 0x15040;

struct TriggerInstance : public InstanceData {
    TriggerInstance();
    ~TriggerInstance();
    PhysicsShape* shape() const;

    CountedLink shapeLink;  // in its own shape's user list
    ResourceRef physics;
    std::int32_t occupants = 0;
};

class TriggerType : public Gametype {
public:
    static Gametype* create(const char* text, GameType* node);

    void load() override { ++loadCount; }
    void destroy() override { loadCount = 0; }
    InstanceData* createInstance(const ResourceRef& owner, const char* params) override;
    int destroyInstance(InstanceData* record, int flags) override;
    int selectLod(InstanceData*, float*, float*, float) override { return 0; }
    void reCreate(InstanceData* record, EventArgs* args) override;
    int handleEvent(InstanceData* record, const ResourceRef& sender, int code, const EventParam& param) override;
    int getInfo(InstanceData*, int code, void*) override { return code == 22 ? 1 : 0; }

    std::int32_t loadCount = 0;
};

// Installs the factory of "trigger" (false removes it).
void registerTriggerType(bool install = true);

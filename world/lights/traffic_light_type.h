// The traffic-light type: the native type "trlight", an object (objects/object_type.h) that finds,
// when it is made, the stop line of the light crossing nearest to it (within 25 m) and shows that
// signal's lamp with a coloured glow sprite: red at the top, amber in the middle, green at the
// bottom. A light that finds no signal stays dark. The crossing's phases are the traffic
// manager's; the light only reads them each frame, through the manager's handle, so a light that
// outlives its ground goes dark instead of reading a freed crossing. Main thread only.
//
// Keywords beyond the object's: "light" n dx dy dz (the glow's render object, pack-local; every
// lamp position moves by the offset), "color" a b c d (the four ARGB colours: white, red, amber,
// green; lamp state s shows colour s + 1).
#pragma once

#include "objects/object_type.h"
#include "runtime/core/handles.h"

struct TrafficLightInstance : public ObjectInstance {
    Handle manager = 0;      // the traffic manager the signal belongs to
    std::int32_t crossing = -1;  // index of its light crossing; -1 dark
    std::int32_t signal = 0;     // the crossing's incoming link
    std::int32_t shownLamp = 0;  // lamp state + 1 the glow shows
    ResourceRef glowInstance;
};

class TrafficLightType : public ObjectType {
public:
    static Gametype* create(const char* text, GameType* node);

    TrafficLightType();
    ~TrafficLightType() override;

    void load() override;
    InstanceData* createInstance(const ResourceRef& owner, const char* params) override;
    int destroyInstance(InstanceData* record, int flags) override;
    void update(InstanceData* record, float detail) override;
    int handleEvent(InstanceData* record, const ResourceRef& sender, int code, const EventParam& param) override;
    int getInfo(InstanceData* record, int code, void* out) override;

    ResourceRef glow;
    Vector3 lampOffsets[3];
    std::uint32_t lampColors[4];
};

// Installs the factory of "trlight" (false removes it).
void registerTrafficLightType(bool install = true);

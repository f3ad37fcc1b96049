// The walk type: the native type "walk", one walkable area of the city whose object carries the
// area's walkway in its creation text, "id;letters" (world/pedestrians/walkway.h). The object
// registers the walkway with its ground's pedestrian manager when it is made and removes it when
// it goes, so the walkways follow the objects the resource engine keeps around the view; each
// update at full detail, or large enough on screen, activates the walkway (which fills it with
// walkers).
//
// A text without ';', an id of 0 or less, damaged data (logged), or a ground without pedestrian
// manager leave the object without walkway. A second object with a registered id shares the first
// one's walkway and removes it when it goes. Main thread only.
#pragma once

#include "framework/objects/gametype.h"
#include "runtime/core/handles.h"

#include <cstdint>

struct Walkway;

struct WalkInstance : public InstanceData {
    std::int32_t walkwayId = 0;
    Walkway* walkway = nullptr;  // null while not registered
    Handle manager = 0;          // of the pedestrian manager that holds the walkway
};

class WalkType : public Gametype {
public:
    static Gametype* create(const char* text, GameType* node);

    void load() override { ++loadCount; }
    void destroy() override { loadCount = 0; }
    InstanceData* createInstance(const ResourceRef& owner, const char* params) override;
    int destroyInstance(InstanceData* record, int flags) override;
    void update(InstanceData* record, float detail) override;
    int selectLod(InstanceData* record, float* low, float* high, float detail) override;
    int getInfo(InstanceData* record, int code, void* out) override;

    std::int32_t loadCount = 0;
};

// Installs the factory of "walk" (false removes it).
void registerWalkType(bool install = true);

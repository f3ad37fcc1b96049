// The road type: the native type "road", a visual piece of the map (a stretch of road or a
// crossing) that names an element of the map's road network in its creation text,
// "kind;network,index" (1 a road, 2 a plain crossing, 3 a light crossing; the index 0-based within
// its kind). The piece binds itself to that element when it is made, and each time the resource
// engine updates it, it switches its element's traffic on when it is near enough or large enough
// on screen; lanes that no piece switches on for 0.5 s switch themselves off, so traffic runs only
// around what the viewer can see. Destroying a piece parks the cars on its lanes.
//
// A piece made on a ground without traffic, or whose text names another network or an element
// that is not there, stays unbound and does nothing. The element belongs to the ground's traffic
// manager, which may go before its pieces: a piece touches its element only while that manager
// is still there.
//
// The physics proximity pass knows objects on a road by their type id, roadTypeId(). Main thread
// only.
#pragma once

#include "framework/objects/gametype.h"
#include "runtime/core/handles.h"

#include <cstdint>

class BindableElement;
class ResourceNode;

struct RoadInstance : public InstanceData {
    BindableElement* element = nullptr;  // null while unbound
    Handle manager = 0;                  // of the traffic manager that owns the element
};

class RoadType : public Gametype {
public:
    static Gametype* create(const char* text, GameType* node);

    void load() override;
    void destroy() override;
    InstanceData* createInstance(const ResourceRef& owner, const char* params) override;
    int destroyInstance(InstanceData* record, int flags) override;
    void update(InstanceData* record, float detail) override;
    int selectLod(InstanceData* record, float* low, float* high, float detail) override;
    int getInfo(InstanceData* record, int code, void* out) override;

    std::int32_t loadCount = 0;

    // The element a piece drives, or null when it has none or its manager went.
    static BindableElement* elementOf(RoadInstance* road);
};

// Whether an object updated at detail (below 1) is near enough, or large enough on screen: with
// R its bound's radius and k "object_detail_amp", f = 0.7 R / (k detail) - R is below 0 or
// 0.7 scale / f is above the scene's visibility threshold.
bool nearOrLargeOnScreen(const ResourceNode* node, float detail, float scale);

// The id of the road game type's node, -1 until a road type loads.
std::int32_t roadTypeId();
// Where the id is kept, for the physics proximity pass.
const std::int32_t* roadTypeIdSlot();
// Installs the factory of "road" (false removes it).
void registerRoadType(bool install = true);

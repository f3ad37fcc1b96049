/*
 * Connects placed road pieces with the traffic network of their ground. createInstance looks up
 * the ground's traffic manager, resolves the creation text to an element and marks the bound piece
 * for updates; update then activates the element when the piece is near or large enough. Each
 * later use of the element goes through elementOf, which checks the manager's handle first.
 */
#include "world/roads/road_type.h"

#include "framework/config_settings.h"
#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/world/game_world.h"
#include "framework/world/replication.h"
#include "objects/definition.h"
#include "world/traffic/traffic_manager.h"

#include <cmath>
#include <new>

namespace {

// Its address is handed out by roadTypeIdSlot, so holders see every later change.
std::int32_t gRoadTypeId = -1;

}  // namespace

// Of the node's own bound: a box's extent vector, a sphere's radius, else 0.
static float boundRadius(const ResourceNode* node) {
    const auto* instance = dynamic_cast<const InstanceNode*>(node);
    if (!instance) return 0.0f;
    const BoundVolume& b = instance->bound;
    // v[3] to v[5] are the extents, so the radius is the box's half diagonal: extents 3, 4 and 12
    // give 13.
    if (b.mode == kBoundBox) return std::sqrt(b.v[3] * b.v[3] + b.v[4] * b.v[4] + b.v[5] * b.v[5]);
    if (b.mode == kBoundSphere) return b.v[3];
    return 0.0f;
}

bool nearOrLargeOnScreen(const ResourceNode* node, float detail, float scale) {
    const float r = boundRadius(node);
    const float amp = engineSettings().objectDetailAmp > 0.0f ? engineSettings().objectDetailAmp : 1.0f;
    // With r = 10, amp = 1 and detail = 0.5, f is 4 and a scale of 3 gives 0.525 to compare with
    // the threshold; detail = 0.8 makes f negative, which counts as near. detail must not be 0.
    const float f = 0.7f * r / (amp * detail) - r;
    return f < 0.0f || 0.7f * scale / f > sceneVisibilityThreshold();
}

std::int32_t roadTypeId() { return gRoadTypeId; }
const std::int32_t* roadTypeIdSlot() { return &gRoadTypeId; }

void registerRoadType(bool install) {
    setGametypeFactory("road", install ? RoadType::create : nullptr);
    if (!install) gRoadTypeId = -1;
}

Gametype* RoadType::create(const char*, GameType*) { return new (std::nothrow) RoadType; }

void RoadType::load() {
    gRoadTypeId = static_cast<std::int32_t>(typeRef.id());
    ++loadCount;
}

// The next createInstance sees 0 and loads again.
void RoadType::destroy() { loadCount = 0; }

BindableElement* RoadType::elementOf(RoadInstance* road) {
    if (!road || !road->element) return nullptr;
    // The handle is checked before the element is touched, and a stale pointer is cleared so that
    // later calls return early.
    if (!handles().get<TrafficManager>(road->manager)) {
        road->element = nullptr;
        return nullptr;
    }
    return road->element;
}

InstanceData* RoadType::createInstance(const ResourceRef& owner, const char* params) {
    auto* road = new (std::nothrow) RoadInstance;
    if (!road) return nullptr;
    ++instanceCount;
    road->ref.set(owner.node());
    if (loadCount == 0) load();

    ResourceRef ground;
    // From here on each early return hands back a valid piece, just an unbound one without the
    // update flag.
    if (!GameRef::getGround(road->ref, &ground)) return road;
    const auto handle = static_cast<Handle>(gameWorld().getInfo(ground, 57, nullptr));
    TrafficManager* tm = handles().get<TrafficManager>(handle);
    if (!tm) return road;
    road->element = tm->resolveRef(params, road->ref);
    if (!road->element) return road;
    road->manager = handle;
    ResourceNode* node = road->ref.node();
    if (!node) return road;
    if (node->type != U_IGAME) node->setRequestedDetail(0.0f);
    if (auto* payload = dynamic_cast<GameInstancePayload*>(node->fetch(0xA0000000u, 1.0f, 0.0f, 0.0f)))
        payload->payloadFlags |= kGameObjectQueueUpdates;
    node->flags |= RIF_UPDATEABLE;
    return road;
}

int RoadType::destroyInstance(InstanceData* record, int) {
    auto* road = static_cast<RoadInstance*>(record);
    if (!road) return 1;
    // Unbinding comes before the delete, and is skipped when the manager has gone and taken its
    // elements along.
    if (BindableElement* e = elementOf(road)) e->unbind();
    road->element = nullptr;
    unlinkNetRecord(road);
    delete road;
    --instanceCount;
    return 1;
}

void RoadType::update(InstanceData* record, float detail) {
    auto* road = static_cast<RoadInstance*>(record);
    BindableElement* e = elementOf(road);
    const ResourceNode* node = road ? road->ref.node() : nullptr;
    if (!e || !node) return;
    // Full detail needs no size test.
    if (detail == 1.0f) {
        e->activate();
        return;
    }
    // Near enough, or large enough on screen: the piece's size against the scene's threshold.
    if (nearOrLargeOnScreen(node, detail, 3.0f)) e->activate();
}

int RoadType::selectLod(InstanceData*, float*, float*, float) { return 0; }

int RoadType::getInfo(InstanceData*, int, void*) { return 0; }

/*
 * Ties a placed light to one incoming link of a light crossing and redraws its glow when that
 * link's lamp changes. The definition holds the glow reference, lamp offsets and colours that its
 * instances share. createInstance stores a manager handle, a crossing index and a link in the
 * instance and marks its node for updates; update resolves them afresh through crossingOf before
 * it reads the lamp. shownLamp remembers what the glow displays, so an unchanged lamp costs no
 * render calls.
 */
#include "world/lights/traffic_light_type.h"

#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "objects/definition.h"
#include "render/scene/instances/render_instance.h"
#include "resources/resource_engine.h"
#include "runtime/core/scan.h"
#include "runtime/files/cfg.h"
#include "runtime/math/matrix.h"
#include "world/buildings/building_type.h"
#include "world/roads/road_elements.h"
#include "world/traffic/traffic_manager.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr std::uint32_t kGlowParticlesLocal = 6;
constexpr int kGroundTrafficQuery = 57;

// load passes the context as an ObjectType pointer, so the void pointer has to go back to that
// type before the downcast; a direct cast could give a wrong address.
TrafficLightType* lightOf(void* context) { return static_cast<TrafficLightType*>(static_cast<ObjectType*>(context)); }

void onLight(char* keyword, void* context) {
    TrafficLightType* t = lightOf(context);
    std::int32_t number = 0;
    Vector3 d{0.0f, 0.0f, 0.0f};
    // The number is required; offsets left out count as zero.
    if (scanText(cfgArguments(keyword), "%d %f %f %f", &number, &d.x, &d.y, &d.z) < 1) return;
    // The same number is tried first as a render object and then as a light.
    if (!bindPackNumber(t->glow, t->pack, number, U_TROBJECT)) bindPackNumber(t->glow, t->pack, number, U_TRLIGHT);
    // The offset is added to what is there, so several "light" lines add up. With dy 0.5 the
    // default heights 0.2, -0.1 and -0.4 become 0.7, 0.4 and 0.1.
    for (Vector3& o : t->lampOffsets) o = Vector3{o.x + d.x, o.y + d.y, o.z + d.z};
}

void onColor(char* keyword, void* context) {
    TrafficLightType* t = lightOf(context);
    std::int32_t c[4] = {0, 0, 0, 0};
    // All four colours or none. They are read as signed decimals, so opaque red, 0xFFFF0000, is
    // written -65536.
    if (scanText(cfgArguments(keyword), "%d %d %d %d", &c[0], &c[1], &c[2], &c[3]) < 4) return;
    for (int i = 0; i < 4; ++i) t->lampColors[i] = static_cast<std::uint32_t>(c[i]);
}

// The object keywords the light takes, in its order, then its own.
const std::vector<CfgKeyword>& lightKeywords() {
    // Built at the first call and kept, so the pointer load gives the parser stays valid. The
    // outer loop runs over the names, which gives the table their order and not that of the
    // object's own table.
    static const std::vector<CfgKeyword> table = [] {
        std::vector<CfgKeyword> t;
        for (const char* name : {"body", "render", "nocollision", "damage", "material", "sfx_loop", "sfx_random", "flags",
                                 "lod", "lods", "colors", "rendertypes"})
            for (const CfgKeyword* k = ObjectType::kKeywords; std::strcmp(k->keyword, "eof") != 0; ++k)
                if (std::strcmp(k->keyword, name) == 0) t.push_back(*k);
        t.push_back({"light", onLight});
        t.push_back({"color", onColor});
        t.push_back({"eof", nullptr});
        return t;
    }();
    return table;
}

// The light crossing of the instance's signal; null while it has none or its manager went.
LightCross* crossingOf(const TrafficLightInstance* light) {
    // The pointer is worked out anew at each call and should not be stored, since it points into
    // the manager's network. The index is checked against the count before it is used.
    if (light->crossing < 0) return nullptr;
    TrafficManager* tm = handles().get<TrafficManager>(light->manager);
    if (!tm || static_cast<std::uint32_t>(light->crossing) >= tm->network.lightCrossings.count) return nullptr;
    return &tm->network.lightCrossings[static_cast<std::uint32_t>(light->crossing)];
}

}  // namespace

void registerTrafficLightType(bool install) { setGametypeFactory("trlight", install ? TrafficLightType::create : nullptr); }

Gametype* TrafficLightType::create(const char* text, GameType*) {
    auto* type = new (std::nothrow) TrafficLightType;
    if (type) type->source.take(text);
    return type;
}

// Offsets are indexed by lamp state 0 to 2, colours by state + 1; colour 0 is not shown by a lamp.
TrafficLightType::TrafficLightType()
    : lampOffsets{{0.0f, 0.2f, 0.2f}, {0.0f, -0.1f, 0.2f}, {0.0f, -0.4f, 0.2f}},
      lampColors{0xFFFFFFFFu, 0xFFFF0000u, 0xFFFFFF00u, 0xFF00FF00u} {
    glow.bindTyped(resourceEngine().idOf("particles.rpk", kGlowParticlesLocal), U_TROBJECT);
}

TrafficLightType::~TrafficLightType() { glow.release(); }

void TrafficLightType::load() {
    resetDefinition();
    source.parse(lightKeywords().data(), static_cast<ObjectType*>(this), typeRef);
    finishDefinition();
    ++loadCount;
}

InstanceData* TrafficLightType::createInstance(const ResourceRef& owner, const char* params) {
    auto* light = new (std::nothrow) TrafficLightInstance;
    // Failing to allocate is the one case that returns null. The later early returns hand back a
    // complete light that stays dark because crossing is still -1.
    if (!light) return nullptr;
    ++instanceCount;
    buildInstance(owner, params, light);

    ResourceRef ground;
    if (!GameRef::getGround(light->ref, &ground)) return light;
    const auto handle = static_cast<Handle>(gameWorld().getInfo(ground, kGroundTrafficQuery, nullptr));
    TrafficManager* tm = handles().get<TrafficManager>(handle);
    if (!tm) return light;
    light->shownLamp = 2;
    Vector3 at{0.0f, 0.0f, 0.0f};
    // The position is read again from the creation text, whose first three numbers it is; a
    // missing one counts as 0.
    scanText(params ? params : "", "%f,%f,%f", &at.x, &at.y, &at.z);
    int link = 0;
    LightCross* c = tm->findLightSignal(at.x, at.y, at.z, &link);
    if (!c) return light;
    light->manager = handle;
    // Kept as an index beside the handle, not as a pointer, so that crossingOf can test both
    // before use.
    light->crossing = static_cast<std::int32_t>(c - &tm->network.lightCrossings[0]);
    light->signal = link;
    ResourceNode* node = light->ref.node();
    if (!node) return light;
    if (auto* payload = dynamic_cast<GameInstancePayload*>(node->fetch(kUseLoadNow | kUseNoUpdate, 1.0f, 0.0f, 0.0f)))
        payload->payloadFlags |= kGameObjectQueueUpdates;
    // Reached by lights that found a signal; the dark ones returned earlier and are not marked for
    // updates here.
    node->flags |= RIF_UPDATEABLE;
    return light;
}

int TrafficLightType::destroyInstance(InstanceData* record, int) {
    auto* light = static_cast<TrafficLightInstance*>(record);
    if (!light) return 1;
    // The glow is the light's own addition, so it is destroyed here, before the shared object
    // release.
    light->glowInstance.destroy();
    ObjectType::releaseInstance(light);
    delete light;
    --instanceCount;
    return 1;
}

void TrafficLightType::update(InstanceData* record, float) {
    auto* light = static_cast<TrafficLightInstance*>(record);
    const LightCross* c = light ? crossingOf(light) : nullptr;
    if (!c) return;
    // The glow is made at the first update that has a crossing, so a light without a signal does
    // not create one.
    if (!light->glowInstance.node()) {
        light->glowInstance.set(createRenderInstanceNode(light->ref, glow, "glow"));
        light->shownLamp = 0;  // placed and coloured at once, whatever the lamp
    }
    const int s = c->lampState(light->signal);
    // Lamp states are stored one higher, 1 to 3, which leaves 0 to mean that nothing is shown yet.
    if (light->shownLamp == s + 1) return;
    const int bone = RenderRef::getBoneId(light->glowInstance, "bone00");
    // With a main body the glow is placed relative to that node. Otherwise the offset is turned by
    // the light's orientation and added to its position: unrotated at (10, 3, 5), lamp 2 with its
    // default offset lands at (10, 2.6, 5.2).
    if (light->mainBodyNode.node()) {
        const Ypr none{0.0f, 0.0f, 0.0f};
        RenderRef::setMatrix(light->glowInstance, bone, &light->mainBodyNode, &none, &lampOffsets[s]);
    } else {
        Matrix34 m;
        m.fromYpr(light->orientation);
        Vector3 p;
        p.rotate(m, lampOffsets[s]);
        p = Vector3{p.x + light->position.x, p.y + light->position.y, p.z + light->position.z};
        RenderRef::attachChild(light->glowInstance, bone, nullptr, &p, &m);
    }
    RenderRef::setColor(light->glowInstance, lampColors[s + 1]);
    light->shownLamp = s + 1;
}

int TrafficLightType::handleEvent(InstanceData* record, const ResourceRef&, int code, const EventParam&) {
    auto* light = static_cast<TrafficLightInstance*>(record);
    // Timer events take the same path as a regular update; update ignores the detail value.
    if (light && (code & kEventKindMask) == kEventTimer && light->physics.node()) update(record, 1.0f);
    return 1;
}

int TrafficLightType::getInfo(InstanceData* record, int code, void* out) {
    return fixtureInfo(record, code, out);
}

/*
 * Turns light definitions into device light records and picks, for a group of batches, the few
 * lights to draw it with. LightInstance::compute transforms a definition by its instance's world
 * matrix, and affects tests the resulting record against a volume. The steps of a LightSet build
 * on each other: updateBound first, then selectLights, which tests lights against that bound, then
 * enableLights, which passes on the chosen device indices. Lights without a device index are
 * skipped, so indices must be assigned before the selection.
 */
#include "render/scene/batches/lights.h"

#include "render/device/queries/occlusion.h"
#include "render/device/textures/texture.h"
#include "render/scene/batches/render_batch.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/instances/instance_query.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/meshes/texture_resource.h"
#include "resources/frame_counter.h"
#include "resources/instance_node.h"
#include "resources/resource_engine.h"
#include "resources/typed/render_type_nodes.h"
#include "resources/typed/texture_node.h"

#include <cmath>

namespace {

constexpr std::uint32_t kUseLoad = 0x80000000u;
// Render object flags of a member that casts a shadow: projected, blob.
constexpr std::uint32_t kCastsProjected = 0x8;
constexpr std::uint32_t kCastsBlob = 0x20000;

GpuColorValue colourOf(const LightColour& c) { return GpuColorValue{c.r, c.g, c.b, c.a}; }

// Counts shadow kinds, not batches: a technique with both flags gives 2, a missing technique 0.
// addPlain adds this and removePlain subtracts it, so the flags must not change in between or
// shadowMembers drifts.
int shadowFlagsOf(const RenderBatch* b) {
    const std::uint32_t f = b && b->technique ? b->technique->flags : 0;
    return ((f & kCastsProjected) ? 1 : 0) + ((f & kCastsBlob) ? 1 : 0);
}

// The selection's scratch lists, rebuilt by every selection.
struct Scratch {
    std::vector<const LightInstance*> directional, dynamic, fixed;
};
Scratch& scratch() {
    static Scratch s;
    return s;
}

}  // namespace

Texture* deviceTextureOf(const ResourceRef& ref) {
    auto* payload = dynamic_cast<TexturePayload*>(ref.fetch(kUseLoad, 1.0f, 0.0f, 10.0f));
    auto* resource = payload ? dynamic_cast<TextureResource*>(payload->resource) : nullptr;
    return resource ? resource->texture() : nullptr;
}

int& liveLightSets() {
    static int count = 0;
    return count;
}

// ---- Lights --------------------------------------------------------------------------------------

LightInstance::LightInstance(const ResourceRef& type, const ResourceRef& inst, RenderLightPayload* definition,
                             RenderInstance* payload)
    : def(definition), instance(payload) {
    bound.initInfinite();
    // compute reads instanceRef, so the references are set before it. Passing false leaves the
    // node's bound and the attenuation textures alone until the first update.
    typeRef.set(type.node());
    instanceRef.set(inst.node());
    compute(false);
}

LightInstance::~LightInstance() {
    delete query;
    typeRef.release();
    instanceRef.release();
}

void LightInstance::update() { compute(true); }

void LightInstance::compute(bool refresh) {
    if (!def) return;
    const RenderLight& d = def->light;
    auto* node = instanceNodeOf(instanceRef.node());
    invisible = node && (node->flags & RIF_INVISIBLE) ? 1 : 0;
    colour = instance ? instance->colour : 0xFFFFFFFFu;
    isStatic = d.lightFlags & 1;
    if (refresh && node) {
        if (d.type == kLightDirectional) {
            node->bound.initInfinite();
        } else {
            node->bound.mode = kBoundSphere;
            // A tenth converts device units to metres: a range of 50 gives a radius of 5, while a
            // range of 10 or less gives 100.
            node->bound.v[3] = node->bound.v[4] = node->bound.v[5] = range > 10.0f ? range * 0.1f : 100.0f;
        }
        if (node->lastUse != frameCounter) resourceEngine().touch(node);
    }

    Matrix44 world;
    world.setIdentity();
    if (instance) {
        InstanceQuery q(kQueryWorld);
        instance->query(q);
        if (q.flags & kQueryWorld) world = q.world;
    }
    GpuVector p{0, 0, 0}, dir{0, 0, 0};
    const float* dp = d.position;
    const float* dd = d.direction;
    // Row vectors: the translation sits in row 3 and goes into the position only, never the
    // direction.
    p.x = dp[0] * world.at(0, 0) + dp[1] * world.at(1, 0) + dp[2] * world.at(2, 0) + world.at(3, 0);
    p.y = dp[0] * world.at(0, 1) + dp[1] * world.at(1, 1) + dp[2] * world.at(2, 1) + world.at(3, 1);
    p.z = dp[0] * world.at(0, 2) + dp[1] * world.at(1, 2) + dp[2] * world.at(2, 2) + world.at(3, 2);
    dir.x = dd[0] * world.at(0, 0) + dd[1] * world.at(1, 0) + dd[2] * world.at(2, 0);
    dir.y = dd[0] * world.at(0, 1) + dd[1] * world.at(1, 1) + dd[2] * world.at(2, 1);
    dir.z = dd[0] * world.at(0, 2) + dd[1] * world.at(1, 2) + dd[2] * world.at(2, 2);
    const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    if (length != 0.0f) dir.x /= length, dir.y /= length, dir.z /= length;

    int k = kLightKindFake;
    fake = 0;
    // Bit 0 of the light flags separates static from dynamic kinds. A directional light ignores
    // its node's invisible flag, and a type not listed is fake with kind 0.
    switch (d.type) {
    case kLightPoint: k = isStatic ? kLightKindPoint : kLightKindDynamicPoint; break;
    case kLightSpot: k = isStatic ? kLightKindSpot : kLightKindDynamicSpot; break;
    case kLightDirectional:
        k = kLightKindDirectional;
        invisible = 0;
        break;
    default: fake = 1; break;
    }
    // Only point and spot lights get a finite bound: x 250 and range 100 give a centre x of 25 and
    // radius 10.
    if (k == kLightKindPoint || k == kLightKindSpot || k == kLightKindDynamicPoint || k == kLightKindDynamicSpot) {
        bound.mode = kBoundSphere;
        bound.v[0] = p.x * 0.1f, bound.v[1] = p.y * 0.1f, bound.v[2] = p.z * 0.1f;
        bound.v[3] = bound.v[4] = bound.v[5] = d.range * 0.1f;
    } else {
        bound.initInfinite();
    }
    facing = secondFacing = 1.0f;

    light = GpuLight{};
    light.type = static_cast<GpuLightType>(k);
    light.diffuse = colourOf(d.diffuse);
    light.specular = colourOf(d.specular);
    light.ambient = colourOf(d.ambient);
    light.position = p;
    light.direction = dir;
    light.range = d.range;
    light.falloff = d.falloff;
    light.attenuation0 = d.attenuation[0];
    light.attenuation1 = d.attenuation[1];
    light.attenuation2 = d.attenuation[2];
    light.theta = d.theta;
    light.phi = d.phi;
    range = d.range;
    scale = 1.0f;

    if (refresh) {
        // Looked up only when both ids are present, so a definition with just one of them gets
        // neither texture.
        attVTexture = attHTexture = nullptr;
        if (def->attenuationH.id() && def->attenuationV.id()) {
            attHTexture = deviceTextureOf(def->attenuationH);
            attVTexture = deviceTextureOf(def->attenuationV);
        }
    }
    // The query exists only while the definition has rays or flares. Without a device it stays
    // null and the next compute tries again.
    if (d.rayCount != 0 || d.flareCount != 0) {
        if (!query)
            if (C3DLow* device = c3dLow()) query = device->CreateOcclusionQuery();
    } else if (query) {
        delete query;
        query = nullptr;
    }
}

bool LightInstance::affects(const BoundVolume& test) const {
    if (invisible || fake || kind() < kLightKindPoint || kind() > kLightKindDynamicSpot) return false;
    if (kind() == kLightKindDirectional) return true;
    float c[3] = {0, 0, 0};
    float radius = 0.0f;
    if (test.mode == kBoundSphere || test.mode == kBoundBox) {
        c[0] = test.v[0], c[1] = test.v[1], c[2] = test.v[2];
        radius = boundRadius(test);
    }
    const float v[3] = {c[0] - light.position.x, c[1] - light.position.y, c[2] - light.position.z};
    // Compared as squares to avoid a root. With range 30 and radius 5, a centre 35 units away is
    // still reached, one 36 away is not (1296 > 1225).
    const float reach = range + radius;
    if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > reach * reach) return false;
    // A spot drops only volumes wholly behind its position; its cone angle is not tested. With
    // radius 5, a centre 4 units behind gives -4 >= -5 and still counts.
    if (kind() == kLightKindSpot || kind() == kLightKindDynamicSpot)
        return v[0] * light.direction.x + v[1] * light.direction.y + v[2] * light.direction.z >= -radius;
    return true;
}

// ---- Light sets ----------------------------------------------------------------------------------

LightSet::LightSet(std::uint32_t k) : key(k) {
    bound.initInfinite();
    ++liveLightSets();
}

LightSet::~LightSet() { --liveLightSets(); }

void LightSet::addPlain(RenderBatch* b) {
    // The set ignores a duplicate by itself, but shadowMembers would be counted twice.
    if (b->isIn(&plain)) return;
    plain.add(b);
    shadowMembers += shadowFlagsOf(b);
}

void LightSet::addPreLit(RenderBatch* b) {
    preLit.add(b);
    // Raised even for a batch already in the set, so adding it again makes the next selection run
    // the software lighting.
    preLitAdded = 1;
}

void LightSet::addMerged(RenderBatch* b) {
    if (b->isIn(&merged)) return;
    merged.add(b);
    mergedAdded = 1;
    ++mergedCount;
}

void LightSet::removePlain(RenderBatch* b) {
    if (!b->isIn(&plain)) return;
    plain.remove(b);
    shadowMembers -= shadowFlagsOf(b);
}

void LightSet::removePreLit(RenderBatch* b) { preLit.remove(b); }

void LightSet::updateBound() {
    bool first = true;
    for (const MemberSet* set : {&plain, &preLit, &merged})
        for (int i = 0; i < set->count(); ++i) {
            const auto* b = set->as<RenderBatch>(i);
            if (b->invisible || b->occluded || b->boundCopy.mode == kBoundInfinite) continue;
            // The first visible member replaces the old bound; merging into it would let the box
            // grow but never shrink. A sphere's radius becomes all three half extents, so radius 2
            // gives 2, 2, 2.
            if (first) {
                bound.mode = kBoundBox;
                for (int k = 0; k < 6; ++k) bound.v[k] = b->boundCopy.v[k];
                if (b->boundCopy.mode == kBoundSphere) bound.v[4] = bound.v[5] = bound.v[3];
                first = false;
            } else {
                bound.merge(b->boundCopy);
            }
        }
}

void LightSet::selectLights(const MemberSet& viewLights) {
    Scratch& s = scratch();
    s.directional.clear();
    s.dynamic.clear();
    s.fixed.clear();
    BoundVolume test;
    test.initInfinite();
    if (bound.mode != kBoundInfinite) {
        test.mode = kBoundSphere;
        // Metres to device units, which affects expects: 3 becomes 30.
        for (int k = 0; k < 3; ++k) test.v[k] = bound.v[k] * 10.0f;
        test.v[3] = boundRadius(bound) * 10.0f;
    }
    for (int i = 0; i < viewLights.count(); ++i) {
        const auto* l = viewLights.as<LightInstance>(i);
        if (l->deviceIndex < 0 || l->fake) continue;
        if (l->kind() == kLightKindDirectional)
            s.directional.push_back(l);
        else if (l->affects(test))
            (l->kind() == kLightKindDynamicPoint || l->kind() == kLightKindDynamicSpot ? s.dynamic : s.fixed).push_back(l);
    }
    directionalCount = static_cast<int>(s.directional.size());
    dynamicCount = static_cast<int>(s.dynamic.size());
    staticCount = static_cast<int>(s.fixed.size());

    lightList.clear();
    lightMask = 0;
    // Point and spot lights enter the list only alongside a directional one. Without it the list
    // and mask stay empty, while the counts keep what was found.
    if (!s.directional.empty()) {
        std::vector<std::int32_t> spots, points;
        // Dynamic lights are walked first and so take the slots: of 3 dynamic and 5 static point
        // lights, the 3 and the first static one are listed.
        for (const auto* from : {&s.dynamic, &s.fixed})
            for (const LightInstance* l : *from) {
                const bool spot = l->kind() == kLightKindSpot || l->kind() == kLightKindDynamicSpot;
                std::vector<std::int32_t>& to = spot ? spots : points;
                if (to.size() < 4) to.push_back(l->deviceIndex);
            }
        lightList.push_back(s.directional.front()->deviceIndex);
        lightList.insert(lightList.end(), spots.begin(), spots.end());
        lightList.insert(lightList.end(), points.begin(), points.end());
        // Entry n owns bits 2n and 2n+1, in list order. A directional light, one spot and two
        // points give 1 + 12 + 32 + 128 = 173. Nine entries at most need 18 bits.
        lightMask = 1u;
        for (std::size_t i = 0; i < spots.size(); ++i) lightMask |= 3u << (2 * (1 + i));
        for (std::size_t i = 0; i < points.size(); ++i) lightMask |= 2u << (2 * (1 + spots.size() + i));
    }
    softList = lightList;

    // The lit counts date from the last software lighting. After lighting with 3 static lights, a
    // fall to 2 and a return to 3 relight nothing, but a fourth does. Directional lights relight
    // on a change either way.
    if (mergedAdded || preLitAdded || staticCount > litStaticCount || directionalCount != litDirectionalCount)
        lightInSoftware();
    // The dominant light of the set's shadows is chosen with the shadows themselves.
}

void LightSet::lightInSoftware() {
    const std::int32_t* list = softList.empty() ? nullptr : softList.data();
    const int count = static_cast<int>(softList.size());
    // A list that is not empty starts with the directional light, so its front is that light's
    // index. Pre-lit batches get -1 regardless.
    const int sun = softList.empty() ? -1 : softList.front();
    for (int i = 0; i < merged.count(); ++i) merged.as<RenderBatch>(i)->lightVertices(list, count, sun);
    for (int i = 0; i < preLit.count(); ++i) preLit.as<RenderBatch>(i)->lightVertices(list, count, -1);
    litStaticCount = staticCount;
    litDirectionalCount = directionalCount;
    mergedAdded = preLitAdded = 0;
}

void LightSet::enableLights() const {
    if (C3DLow* device = c3dLow()) device->SetActiveLights(lightList.empty() ? nullptr : lightList.data(), static_cast<int>(lightList.size()));
}

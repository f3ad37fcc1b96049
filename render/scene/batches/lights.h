// Dynamic lights and light sets.
//
// Lights are render instances whose render type is a light type. For each such instance a view
// keeps a LightInstance: the light in world space in the device's form (positions and ranges in
// device units), with a bound in metres. Every frame the view's collection updates its lights,
// puts the visible real ones into the frame's device light table and takes the sun's direction
// from a directional light.
//
// Objects are lit through light sets: a view groups its batches by a light-set key (by default
// one key per render instance), keeps one light set per key with a bound around its visible
// members, selects for each set the few lights that reach it (the first directional light, then
// up to four spot and four point lights, dynamic ones first), and enables those for drawing its
// members. Pre-lit members (render objects drawn from lit copies) and merged geometry are lit in
// software with the same lights whenever the selection gains lights.
//
// Main thread only: the selection's scratch lists are engine-wide.
#pragma once

#include "render/device/c3dlow.h"
#include "render/scene/batches/member_set.h"
#include "render/scene/views/render_queue.h"
#include "resources/resource_ref.h"
#include "resources/resource_types.h"
#include "runtime/math/vector.h"

#include <cstdint>
#include <vector>

class RenderBatch;
class RenderInstance;
class RenderLightPayload;
class Texture;

// Light kinds in the device record's type field: 1 point, 2 spot, 3 directional, 4 and 5 point
// and spot lights that are lit dynamically; 0 for the fake kinds, never given to the device.
enum LightKind { kLightKindFake = 0, kLightKindPoint = 1, kLightKindSpot = 2, kLightKindDirectional = 3,
                 kLightKindDynamicPoint = 4, kLightKindDynamicSpot = 5 };

// The device texture of a texture node (loaded at once when it can be), or null.
Texture* deviceTextureOf(const ResourceRef& ref);

struct LensFlareMaterial;
struct FlareSource;

class LightInstance : public SetMember {
public:
    LightInstance(const ResourceRef& type, const ResourceRef& instance, RenderLightPayload* definition,
                  RenderInstance* payload);
    ~LightInstance() override;

    // The per-frame refresh: visibility, colour, the instance node's bound, the transformed
    // position and direction, the device record and the attenuation textures.
    void update();
    // Whether the light reaches the test volume (device units; an infinite one stands for a
    // point at the origin).
    bool affects(const BoundVolume& test) const;
    int kind() const { return static_cast<int>(light.type); }
    // Spot lights face the camera by the dot of the camera's back axis with their direction.
    void updateFacing(const Matrix44& camera);
    // The flare source of the light for the lens-flare drawer, and its occlusion point drawn when
    // it has a query.
    void fillFlare(LensFlareMaterial* record, FlareSource* source) const;

    ResourceRef typeRef;
    ResourceRef instanceRef;
    RenderLightPayload* def = nullptr;
    RenderInstance* instance = nullptr;
    std::uint32_t invisible = 0;
    std::uint32_t fake = 0;
    std::uint32_t colour = 0xFFFFFFFFu;
    std::uint32_t isStatic = 1;
    GpuLight light{};
    float scale = 1.0f;
    Texture* attVTexture = nullptr;
    Texture* attHTexture = nullptr;
    float range = 0.0f;
    int deviceIndex = -1;
    BoundVolume bound;
    float facing = 1.0f;
    float secondFacing = 1.0f;
    C3DLowOcclusionQuery* query = nullptr;

private:
    void compute(bool refresh);
};

class LightSet {
public:
    explicit LightSet(std::uint32_t key);
    // Its members forget it; the members are not destroyed.
    ~LightSet();
    LightSet(const LightSet&) = delete;
    LightSet& operator=(const LightSet&) = delete;

    void addPlain(RenderBatch* b);
    void addPreLit(RenderBatch* b);
    void addMerged(RenderBatch* b);
    void removePlain(RenderBatch* b);
    void removePreLit(RenderBatch* b);
    bool hasMembers() const { return !plain.empty() || !preLit.empty() || !merged.empty(); }
    // A box around the visible members with a finite bound; kept when there is none.
    void updateBound();
    // The lights of the view that reach the set; software lighting when the set gained lights or
    // members that need it.
    void selectLights(const MemberSet& viewLights);
    // The selected lights on the device (at most eight are enabled).
    void enableLights() const;

    MemberSet plain, preLit, merged;
    BoundVolume bound;
    std::uint32_t key;
    int directionalCount = 0;
    int dynamicCount = 0;
    int staticCount = 0;
    // Two bits per entry of the light list: 1 directional, 3 spot, 2 point.
    std::uint32_t lightMask = 0;
    int litStaticCount = 0;
    int litDirectionalCount = 0;
    std::uint32_t mergedAdded = 0;
    std::uint32_t preLitAdded = 0;
    int shadowMembers = 0;
    int mergedCount = 0;
    // Shadows: the dominant light (unit), the bound's centre, radius words and radius (box: the
    // half extents' length; infinite: 0) in render units, and the casters.
    Vector3 shadowDir{0, -1, 0};
    Vector3 shadowCentre{0, 0, 0};
    Vector3 shadowExtents{0, 0, 0};
    float shadowRadius = 0.0f;
    ShadowQueue shadowQueue;
    std::vector<std::int32_t> lightList;
    std::vector<std::int32_t> softList;

private:
    void lightInSoftware();
};

// Live light sets of every view.
int& liveLightSets();

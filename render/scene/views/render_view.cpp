// The view's life and its camera pass.
#include "render/scene/views/render_view.h"

#include "framework/config_settings.h"
#include "render/scene/batches/lights.h"
#include "render/scene/gfx_engine.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/meshes/part_registry.h"
#include "render/scene/meshes/skeleton.h"
#include "render/scene/views/render_queue.h"
#include "render/scene/views/view_candidates.h"
#include "render/scene/views/view_collection.h"
#include "resources/frame_counter.h"
#include "resources/instance_node.h"
#include "resources/resource_engine.h"
#include "resources/typed/render_type_nodes.h"

#include <cmath>
#include <numbers>

namespace {

constexpr std::uint32_t kUseLoad = 0x80000000u;
// Turns a full angle in degrees into half of it in radians: 90 degrees gives about 0.785.
constexpr float kHalfAngle = 3.1415f / 360.0f;

float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Rows 0 to 2 of the camera matrix are its right, up and backward axes and row 3 is its
// translation; the camera looks along minus row 2.
Vector3 row(const Matrix44& m, int i) { return Vector3{m.at(i, 0), m.at(i, 1), m.at(i, 2)}; }
Vector3 add(const Vector3& a, const Vector3& b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 scaled(const Vector3& a, float s) { return Vector3{a.x * s, a.y * s, a.z * s}; }

FrustumPlane plane(const Vector3& n, float d) { return FrustumPlane{n.x, n.y, n.z, d}; }

// A point times a 4 x 4 matrix (row vector, w 1), divided by the resulting w.
Vector3 transformDivide(const Vector3& p, const Matrix44& m) {
    float out[4];
    for (int j = 0; j < 4; ++j) out[j] = p.x * m.at(0, j) + p.y * m.at(1, j) + p.z * m.at(2, j) + m.at(3, j);
    // A w of 0 is replaced by 1 to avoid dividing by zero. For matrices without a projection w is
    // 1 and the division changes nothing.
    const float w = out[3] != 0.0f ? out[3] : 1.0f;
    return Vector3{out[0] / w, out[1] / w, out[2] / w};
}

}  // namespace

RenderView*& currentView() {
    static RenderView* view = nullptr;
    return view;
}

ViewSettings& viewSettings() {
    static ViewSettings settings;
    return settings;
}

// The cotangent of half the angle, raised to a power that softens it. At 90 degrees it is about 1;
// at about 53 degrees the cotangent is 2, giving 1.41 for power 0.5 and 1.19 for 0.25. The angle
// must lie strictly between 0 and 180 degrees.
float viewZoom(float aovDegrees, float power) {
    const float h = aovDegrees * kHalfAngle;
    return std::pow(std::cos(h) / std::sin(h), power);
}

// Members are destroyed in reverse order, so the collection goes before the queues its batches
// were entered in; keep the queues declared first.
struct RenderView::Scene {
    explicit Scene(RenderView& view) : collection(view) {}
    ViewQueues queues;
    ViewCollection collection;
};

RenderView::RenderView(const ResourceRef& cameraInstance, const RenderCameraPayload& definition)
    : scene_(std::make_unique<Scene>(*this)) {
    // Identity matrices make the view usable before the first successful refresh, which also
    // copies camera into previousCamera.
    for (Matrix44* m : {&previousCamera, &camera, &viewMatrix, &projection, &inverseProjection}) m->setIdentity();
    cameraRef.set(cameraInstance.node());
    copyDefinition(definition, viewZoom(definition.aov, 0.5f));
    aspect = definitionAspect;
    clearFlags = 0;
    bound.mode = kBoundSphere;
    instanceBudget = objectBudget = 1024;
    warming = 1;
    warmStart = frameCounter;
}

// What the view made goes first (its batches leave the light sets and the queues), then the light
// sets, then the queues.
RenderView::~RenderView() {
    // Light-set lookups go through the current view, so it must not keep pointing here during or
    // after destruction.
    if (currentView() == this) currentView() = nullptr;
    scene_->collection.releaseAll();
    dropLightSets();
    scene_.reset();
    cameraRef.release();
    infoRef.release();
    regionRef.release();
}

// Far plane and both fog distances take the same zoom, so the fog keeps its place relative to the
// far plane. A zoom of 1.2 turns a far plane of 1000 into 1200 and a fog end of 900 into 1080. The
// near plane is not scaled.
void RenderView::copyDefinition(const RenderCameraPayload& d, float zoom) {
    aov = d.aov;
    nearPlane = d.nearPlane;
    farPlane = d.farPlane * zoom;
    definitionAspect = d.aspect;
    occlusion = d.occlusion;
    sceneAtOrigin = d.sceneAtOrigin;
    fog = FogRecord{static_cast<std::uint32_t>(static_cast<std::int32_t>(d.fogEnable)), d.fogStart * zoom, d.fogEnd * zoom,
                    d.fogColour};
    lodBias = d.lodBias;
    lodAmp = d.lodAmplitude;
}

// 0xFFFFFFFF means no order given and leaves the present one.
void RenderView::setOrder(std::uint32_t value) {
    if (value != 0xFFFFFFFFu) order = value;
}

// Restarts the warm-up, during which the budgets are 1024 instead of the configured ones;
// beginFrame ends it.
void RenderView::markActivated() {
    clearFlags |= 1;
    warming = 1;
    instanceBudget = objectBudget = 1024;
    warmStart = frameCounter;
}

ViewCollection* RenderView::collection() const { return &scene_->collection; }
ViewQueues& RenderView::queues() const { return scene_->queues; }

// Never creates a set, unlike lightSetOf, so drawing code can ask for a key without filling the
// map.
LightSet* RenderView::findLightSet(std::uint32_t key) const {
    auto it = lightSets.find(key);
    return it == lightSets.end() ? nullptr : it->second.get();
}

// Creates the set on first use. The view keeps ownership, and the pointer holds until the set is
// dropped.
LightSet* RenderView::lightSetOf(std::uint32_t key) {
    std::unique_ptr<LightSet>& set = lightSets[key];
    if (!set) set = std::make_unique<LightSet>(key);
    return set.get();
}

void RenderView::dropLightSet(std::uint32_t key) { lightSets.erase(key); }

void RenderView::dropLightSets() { lightSets.clear(); }

// Releases the batches before the light sets they belong to. Unlike resetRecords, it starts no
// warm-up and clears the flag that markActivated sets.
void RenderView::flushRecords() {
    scene_->collection.releaseAll();
    dropLightSets();
    clearFlags &= ~1u;
}

void RenderView::resetRecords() {
    scene_->collection.releaseAll();
    dropLightSets();
    warming = 1;
    instanceBudget = objectBudget = 1024;
    warmStart = frameCounter;
}

// Returns false before changing any camera value when the instance or its camera definition cannot
// be fetched or has another type, so the view keeps its last camera.
bool RenderView::refreshCamera(float viewportAspect) {
    if (!cameraRef.node()) return false;
    auto* instance = dynamic_cast<RenderInstance*>(cameraRef.fetch(kUseLoad, 1.0f, 0.0f, 10.0f));
    if (!instance || !instance->type.node()) return false;
    auto* d = dynamic_cast<RenderCameraPayload*>(instance->type.fetch(kUseLoad, 1.0f, 0.0f, 10.0f));
    if (!d) return false;

    previousCamera = camera;
    // The first bone's world matrix places the camera; an instance without bones stands at the
    // origin.
    if (instance->bones.empty())
        camera.setIdentity();
    else
        camera = instance->bones.front()->world;
    viewMatrix.setInverse(camera);
    copyDefinition(*d, viewZoom(d->aov, 0.25f));
    // An aspect of 0 in the definition means that the viewport's is used.
    aspect = definitionAspect == 0.0f ? viewportAspect : definitionAspect;
    const float fov = aov * std::numbers::pi_v<float> / 180.0f;
    if (C3DLow* device = gfxEngine().device()) device->BuildPerspective(&projection, fov, aspect, nearPlane, farPlane);
    inverseProjection.setInverse(projection);
    // Needs the camera, angle, aspect and plane distances assigned above, so it cannot move
    // further up.
    computePlanes();
    position = scaled(row(camera, 3), 0.1f);
    // The sphere's centre lies half the far distance ahead, with lengths scaled by 0.1 like the
    // position. A far plane of 10000 puts it 500 ahead with radius 600, reaching from 100 behind
    // the camera to 1100 in front.
    const Vector3 centre = add(position, scaled(row(camera, 2), -0.05f * farPlane));
    bound.mode = kBoundSphere;
    bound.v[0] = centre.x, bound.v[1] = centre.y, bound.v[2] = centre.z;
    bound.v[3] = bound.v[4] = bound.v[5] = 0.06f * farPlane;

    // While the loader loads everything, detail does not hold nodes back and planes cull nothing.
    ViewSettings& s = viewSettings();
    float& objectDetail = engineSettings().objectDetail;
    if (sceneLoadingMode()) {
        // A detail of -1 is not saved, as it would overwrite the value that the branch below puts
        // back once loading is over.
        if (objectDetail > -1.0f) s.savedObjectDetail = objectDetail;
        s.planeTests = false;
    } else {
        if (objectDetail == -1.0f) objectDetail = s.savedObjectDetail;
        s.planeTests = true;
    }

    // Collection starts from the region the camera stands in: the owner of its instance.
    regionRef.set(cameraRef.node());
    if (ResourceNode* node = regionRef.node()) {
        // The frame check avoids touching a node already used in this frame.
        if (node->lastUse != frameCounter) resourceEngine().touch(node);
        auto* inst = instanceNodeOf(node);
        regionRef.set(inst ? inst->owner.node() : nullptr);
    }

    // What the region's game object is drawn with is brought into memory with the camera.
    if (ResourceNode* region = regionRef.node(); region && region->fetch(kUseLoad, 1.0f, 0.0f, 10.0f))
        if (askRenderObject(region, &infoRef))
            if (auto* answer = dynamic_cast<RenderInstance*>(infoRef.fetch(kUseLoad, 1.0f, 0.0f, 10.0f)); answer && answer->type.node())
                answer->type.fetch(kUseLoad, 1.0f, 0.0f, 10.0f);
    // The region and its game object are optional: the refresh succeeds without them.
    return true;
}

// Normals point outwards: a point x is inside a plane when dot(n, x) <= d. The side normals mix
// the backward axis with a sideways one and are divided by their length. At 90 degrees and aspect
// 1, t is about 1, and the right normal is 0.707 of the right axis plus 0.707 of the backward
// axis. This needs unit, perpendicular camera axes.
void RenderView::computePlanes() {
    const Vector3 r = row(camera, 0), u = row(camera, 1), f = row(camera, 2);
    const Vector3 p = scaled(row(camera, 3), 0.1f);
    const float t = std::tan(aov * kHalfAngle), ta = t * aspect;
    const float sx = std::sqrt(ta * ta + 1.0f), sy = std::sqrt(t * t + 1.0f);
    planes[0] = plane(f, dot(f, p) - 0.1f * nearPlane);
    planes[1] = plane(scaled(f, -1.0f), -dot(f, p) + 0.1f * farPlane);
    const Vector3 right = add(scaled(f, ta / sx), scaled(r, 1.0f / sx));
    const Vector3 left = add(scaled(f, ta / sx), scaled(r, -1.0f / sx));
    const Vector3 top = add(scaled(u, 1.0f / sy), scaled(f, t / sy));
    const Vector3 bottom = add(scaled(u, -1.0f / sy), scaled(f, t / sy));
    planes[2] = plane(right, dot(right, p));
    planes[3] = plane(left, dot(left, p));
    planes[4] = plane(top, dot(top, p));
    planes[5] = plane(bottom, dot(bottom, p));
}

void RenderView::beginFrame(float viewportAspect) {
    currentView() = this;
    ViewSettings& s = viewSettings();
    if (warming) {
        skipPresent = 1;
        // With a start at frame 100 and 30 warm-up frames, warming ends at frame 131. skipPresent
        // was set just before, so it is still set in that frame too.
        if (warmStart + s.warmUpFrames < frameCounter) {
            warming = 0;
            instanceBudget = s.instanceBudget;
            objectBudget = s.objectBudget;
        }
    }
    // The result is ignored: after a failed refresh, the frame goes on with the last camera
    // values.
    refreshCamera(viewportAspect);
    GfxEngine& engine = gfxEngine();
    engine.setViewMatrix(viewMatrix, &camera);
    engine.setFarPlane(farPlane);
    engine.setNearPlane(nearPlane);
    engine.setPerspectiveDegrees(aov, aspect);
    if (C3DLow* device = engine.device()) device->SetFog(fog);
    fovRadians = aov * std::numbers::pi_v<float> / 180.0f;
    cotHalfFov = std::cos(0.5f * fovRadians) / std::sin(0.5f * fovRadians);
    // Comes last, so that the collection sees this frame's camera, planes and budgets.
    scene_->collection.prepare();
}

// Dividing by w after the projection yields normalised device coordinates. The point must be in
// the camera matrix's units, ten times those of position.
Vector3* RenderView::project(Vector3* out, const Vector3& world) const {
    *out = transformDivide(transformDivide(world, viewMatrix), projection);
    return out;
}

// Reverses project by applying the inverse matrices in the opposite order, so the z of screen must
// be a projected depth; the result is again in the camera matrix's units.
Vector3* RenderView::unproject(Vector3* out, const Vector3& screen) const {
    *out = transformDivide(transformDivide(screen, inverseProjection), camera);
    return out;
}

// Render views: one camera looking into one viewport. A viewport root (viewport_root.h) keeps its
// views in two lists, the active ones drawn every frame in ascending order and the inactive ones
// made but not drawn; once per frame each active view sets up its camera (beginFrame: the camera
// values from the camera definition, the camera and projection matrices, the frustum planes and
// the sphere around the visible depth, all handed to the device layer), collects what it sees
// from its region of the world tree (view_collection.h) and draws its twelve queues in their
// fixed order (render, render_view_draw.cpp).
//
// A view owns everything per camera: its queues, the records that join it to the nodes it has
// visited, its lights (by light type in its light groups) and its light sets (by key), and the
// registries of what it made: lights, batches, batches of game objects and placeholders.
//
// Units. The camera's world matrix is in device units (metres x 10) like every world matrix; the
// planes, the bound sphere and the camera position are kept in metres. Camera definitions give
// near, far and the fog distances in device units.
//
// Warm-up. A view that was just activated (or reset) draws nothing for its first frames and keeps
// the frame from being presented, while it takes on as much work per frame as it finds, so that a
// camera that appears shows a full picture at once.
//
// Main thread only: the current view is engine-wide.
#pragma once

#include "render/device/c3dlow.h"
#include "render/scene/batches/member_set.h"
#include "resources/resource_ref.h"
#include "resources/resource_types.h"
#include "runtime/containers/list.h"
#include "runtime/math/matrix.h"
#include "runtime/math/vector.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class LightInstance;
class LightSet;
class RenderCameraPayload;
class ViewCollection;
class ViewportRoot;
struct ViewQueues;

class RenderView : public ListLink {
public:
    // Made by ViewportRoot::activateCamera from the camera instance and its camera definition.
    RenderView(const ResourceRef& cameraInstance, const RenderCameraPayload& definition);
    ~RenderView() override;
    RenderView(const RenderView&) = delete;
    RenderView& operator=(const RenderView&) = delete;

    // 0xFFFFFFFF keeps the order.
    void setOrder(std::uint32_t value);
    std::uint32_t getOrder() const { return order; }
    void markActivated();
    // Releases what the view made for the world (records, batches) and clears the depth-clear bit.
    void flushRecords();
    // The same release, then the view warms up again.
    void resetRecords();
    // The camera pass, then collection.
    void beginFrame(float viewportAspect);
    void render(ViewportRoot& root);
    // World point (device units) to screen (-1..1, depth 0..1), and back.
    Vector3* project(Vector3* out, const Vector3& world) const;
    Vector3* unproject(Vector3* out, const Vector3& screen) const;

    // The camera refresh alone (beginFrame's second step); false when the camera instance or its
    // definition cannot be fetched, which keeps the previous values.
    bool refreshCamera(float viewportAspect);
    ViewCollection* collection() const;
    ViewQueues& queues() const;
    // The light set of a key, or null; made when missing.
    LightSet* findLightSet(std::uint32_t key) const;
    LightSet* lightSetOf(std::uint32_t key);
    // Destroys a light set and forgets its key.
    void dropLightSet(std::uint32_t key);
    // Every light set goes (their members stay).
    void dropLightSets();

    std::uint32_t order = 0;
    std::uint32_t clearFlags = 0;
    std::uint32_t sceneAtOrigin = 0;
    float aov = 90.0f;
    float nearPlane = 1.0f;
    float farPlane = 100.0f;
    float definitionAspect = 0.75f;
    float aspect = 0.75f;
    std::int32_t occlusion = 0;
    FogRecord fog{};
    // Near, far, right, left, top, bottom; a point p is inside when normal . p - d <= 0.
    FrustumPlane planes[6] = {};
    BoundVolume bound;
    Vector3 position{0, 0, 0};
    Matrix44 previousCamera;
    Matrix44 camera;
    Matrix44 viewMatrix;
    Matrix44 projection;
    Matrix44 inverseProjection;
    float fovRadians = 0.0f;
    float cotHalfFov = 1.0f;
    float lodBias = 0.0f;
    float lodAmp = 1.0f;
    ResourceRef cameraRef;
    ResourceRef infoRef;
    ResourceRef regionRef;
    std::uint32_t instanceBudget = 1024;
    std::uint32_t objectBudget = 1024;
    std::uint32_t warmStart = 0;
    std::uint32_t warming = 1;
    Vector3 sunDirection{0, 1, 0};

    std::unordered_map<std::uint32_t, std::unique_ptr<LightSet>> lightSets;
    // The view's lights by the id of their light type.
    std::unordered_map<std::uint32_t, std::vector<LightInstance*>> lightGroups;
    MemberSet lights, batches, objectBatches, placeholders;

private:
    void copyDefinition(const RenderCameraPayload& d, float zoom);
    void computePlanes();

    // The queues, then the collection whose batches' drawables sit in them (so the collection goes
    // first).
    struct Scene;
    std::unique_ptr<Scene> scene_;
};

// The view being set up and drawn (null otherwise).
RenderView*& currentView();

// Engine values the views read: the warm-up length and the budgets after it; the saved
// "object_detail" of the load-everything mode (-1: none saved) and whether planes are tested.
struct ViewSettings {
    std::uint32_t warmUpFrames = 4;
    std::uint32_t instanceBudget = 16;
    std::uint32_t objectBudget = 8;
    float savedObjectDetail = -1.0f;
    bool planeTests = true;
};
ViewSettings& viewSettings();

// The switches of the drawing steps of a view (all on; nothing in the game turns them off).
struct ViewDrawSwitches {
    bool worldList = true;
    bool secondPass = true;
    bool lightSetReset = true;
    bool opaque = true;
    bool shadows = true;
    bool projectedLights = true;
    bool unlitSorted = true;
    bool litSorted = true;
};
ViewDrawSwitches& viewDrawSwitches();
// The material of the projected-light pass is made once; it goes with the device.
void releaseViewDrawing();

// The zoom factor of far distances at an angle of view in degrees: the cotangent of the half
// angle, to the power given (0.5 at construction, 0.25 per frame).
float viewZoom(float aovDegrees, float power);

// render/scene: GfxEngine, the scene engine, the one object that turns the resource tree into a
// frame.
//
// What it owns. The device layer (from init to shutdown), the viewport roots with their camera
// views (active roots drawn each frame lowest priority first, inactive ones kept), the attachment
// and resource-link lists, the global environment map, the fog record, the per-frame record
// arrays of the scene collection (allocPools), the shadow render textures and the settings block
// that the scene Parts read. One static object exists for the whole run (gfxEngine()); it is the
// world's scene service (framework/world_services.h), so the main loop and the script natives
// reach it without knowing the renderer.
//
// Order. The game main calls init with the video settings, setFog, the shadow mode and
// allocPools with the real pool sizes; the main loop calls renderFrame once per frame; the game
// main calls shutdown after sound and input are down.
//
// The frame (renderFrame), over the device layer (render/device): the frame finished by the
// previous call is presented first, unless the skip-present flag is set (a view warming up sets
// it; the natives that force frames clear it), so drawing one frame overlaps showing the last;
// dead viewport roots go; the device begins the frame (0: the frame is skipped, a lost device);
// every active root draws its views; the device ends the frame. Where no active root draws (no
// viewport shows anything, or none exists yet) the frame is cleared to the current fog colour, so
// that what is shown is never a stale or undefined buffer: the far distance fades into the fog
// colour, so it is the scene's background.
//
// Main thread only.
#pragma once

#include "framework/world_services.h"
#include "platform/gpu/gpu.h"
#include "resources/resource_ref.h"
#include "runtime/containers/list.h"

#include <cstdint>

class C3DLow;
class MeshResource;
class RenderView;
class Texture;
class SceneDevice;
class VideoHost;
class ViewportPayload;
class ViewportRoot;
struct Matrix44;
struct Vector3;
struct ViewportRect;

// The fog record the game main hands over: flags (bit 0: apply), enabled, start and end in
// render units (metres x 10), colour (ARGB).
struct GfxFogRecord {
    std::uint32_t flags = 0;
    std::uint8_t enabled = 0;
    float start = 0.0f;
    float end = 0.0f;
    std::uint32_t colour = 0;
};

// The skip-present flag: when set at the start of a frame, that frame does not present the
// previous one. Cleared after each frame.
extern std::uint32_t skipPresent;

class GfxEngine final : public SceneService {
public:
    static constexpr int kPoolCount = 9;
    static constexpr int kDefaultWidth = 640;
    static constexpr int kDefaultHeight = 480;
    static constexpr int kDefaultDepth = 32;

    GfxEngine();
    ~GfxEngine() override;
    GfxEngine(const GfxEngine&) = delete;
    GfxEngine& operator=(const GfxEngine&) = delete;

    // ---- Start and end (gfx_engine.cpp) ----
    // Width or height 0: 640 x 480 x 32, windowed. Makes the device layer, which opens the window
    // and the device; a device that cannot be made leaves the engine without one (every operation
    // then touches no device) and ends the main loop through its closed window.
    void init(int width, int height, int depth, int windowed);
    // The nine counts of the per-frame record arrays; the arrays of an earlier call are freed.
    void allocPools(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9);
    void setFog(const GfxFogRecord* record);
    void recreateShadowTextures() override;
    void shutdown();
    bool hasDevice() const;

    // ---- The frame (gfx_engine_frame.cpp) ----
    void renderFrame() override;
    // Asked once a frame by the main loop, which draws no frame while a movie plays in its own
    // window: that movie's graph is served here.
    bool movieInWindow() override;
    bool movieInTexture() override;
    // The render resources' background load pump (RenderResource::beginPump and its steps).
    bool beginPump() override;
    bool pumpOne() override;
    void endPump() override;

    // ---- What scripts ask of the scene engine (gfx_engine.cpp) ----
    void forceFrame() override;
    void trimCaches() override;
    void setGlobalEnvmap(const ResourceRef* ref) override;
    int openVideo(const char* file, int windowFlag, int textureFlag) override;
    void closeVideo() override;
    int isPlayingVideo() override;
    // The current screen image as an uncompressed 24-bit TGA file (gfx_engine_screenshot.cpp);
    // 0 when the file cannot be written or the screen cannot be read.
    int saveScreenshot(const char* file) override;
    void changeVideoMode(int width, int height, int bitsPerPixel) override;
    int displayModeCount() override;
    int currentDisplayMode() override;
    int formatModeText(int index, char* out) override;
    // The device viewport's size in pixels; 0 x 0 without a device.
    void getViewportSize(int* width, int* height);

    // ---- Viewports and cameras (gfx_engine_views.cpp) ----
    // A viewport root is named by the node of its viewport: a reference names the root whose
    // viewport node is the reference's node. New roots are inactive; only the frame deletes roots,
    // once their viewport node has died.
    // A new inactive root for the viewport node; without a payload the node is used and its
    // payload taken. Null when the node is not usable or has no payload.
    ViewportRoot* createViewport(const ResourceRef& viewport, ViewportPayload* payload);
    // Viewport nodes only: moveToActive (the third argument is not read).
    void showViewport(const ResourceRef& viewport, std::uint32_t priority, int unused);
    // An inactive root takes the priority and goes before the first active root of the same or a
    // higher priority; an active root stays as it is. Null when no root has the node.
    ViewportRoot* moveToActive(const ResourceRef& viewport, std::uint32_t priority);
    // A viewport's active root is reset and made inactive: 0. A sound mixer: 1 when its active
    // root was found, else 0. Cameras and microphones: 1. Others: 0.
    int hideViewport(const ResourceRef& viewport);
    ViewportRoot* findViewport(const ResourceRef& viewport) const;
    // The camera's view in the viewport's root, made inactive when new; null without a root or
    // while the camera is not ready.
    RenderView* activateCamera(const ResourceRef& viewport, const ResourceRef& camera);
    void deactivateCamera(const ResourceRef& viewport, const ResourceRef& camera);
    // The camera's view becomes active at order (0xFFFFFFFF keeps it); 0 for a viewport node, 1
    // for a sound mixer, 0 for others. The fourth argument is not read.
    int activateView(const ResourceRef& viewport, const ResourceRef& camera, std::uint32_t order, int unused);
    int deactivateView(const ResourceRef& viewport, const ResourceRef& camera);
    // Deletes a root or a view; null is ignored.
    static void releaseObject(ListLink* object);
    // From the top down: null gives the active root of the highest priority, a root the active one
    // below it; null after the lowest.
    ViewportRoot* nextViewport(const ViewportRoot* root) const;
    // A root's active views from the last: firstCamera, then nextCamera until null.
    static RenderView* firstCamera(const ViewportRoot* root);
    static RenderView* nextCamera(const RenderView* view);
    // World (device units) to screen (-1..1, depth 0..1 from near to far) through a view, and
    // back; out unchanged without a view.
    static Vector3* projectPoint(const RenderView* view, Vector3* out, const Vector3& world);
    static Vector3* unprojectPoint(const RenderView* view, Vector3* out, const Vector3& screen);
    // Forwarders to the device layer; nothing without a device.
    void setViewportRect(const ViewportRect& rect);
    void setViewMatrix(const Matrix44& view, const Matrix44* inverse);
    void setFarPlane(float far);
    void setNearPlane(float near);
    void setPerspectiveDegrees(float fovDegrees, float aspect);

    // ---- What the Viewport, Camera and Text natives ask (gfx_engine_scripts.cpp) ----
    ResourceNode* viewportCreate(int priority, float left, float top, float width, float height) override;
    void viewportActivate(const ResourceRef& viewport, std::uint32_t priority) override;
    void viewportDeactivate(const ResourceRef& viewport) override;
    bool viewportUnproject(const ResourceRef& viewport, std::uint32_t cameraId, const Vector3& screen, Vector3* out) override;
    void cameraAttach(const ResourceRef& viewport, const ResourceRef& camera) override { activateCamera(viewport, camera); }
    void cameraDetach(const ResourceRef& viewport, const ResourceRef& camera) override { deactivateCamera(viewport, camera); }
    void cameraCreate(ResourceRef& camera, const ResourceRef& parent, const ResourceRef& viewport, std::uint32_t order,
                      float fov, float nearPlane, float farPlane, float lodBias, float lodAmp, int occlusion,
                      int setting) override;
    void cameraActivate(const ResourceRef& viewport, const ResourceRef& camera, std::uint32_t order) override;
    void cameraDeactivate(const ResourceRef& viewport, const ResourceRef& camera) override;
    float textWidthPixels(const char* text, const ResourceRef& font, float size) override;

    // ---- Texture tints and attachments (gfx_engine_links.cpp) ----
    struct ResourceLink;
    struct Attachment;
    // A tint of the texture node by colour, applied in the first frame in which the texture is
    // ready; keepBackup keeps the untinted texture to tint again from.
    ResourceLink* addResourceLink(const ResourceRef& texture, std::uint32_t colour, int keepBackup);
    void processResourceLinks();
    // An attachment of the instance, offered to its batches in each view until one takes it;
    // removeFlag instead takes it off them.
    Attachment* addAttachment(const ResourceRef& instance, const ResourceRef& second, const ResourceRef& third,
                              const Matrix44& matrix, bool removeFlag, bool modeFlag, std::uint32_t value);
    void applyAttachments(RenderView* view);
    void flushAttachments(RenderView* view);

    // ---- State ----
    const GfxFogRecord& fog() const { return fog_; }
    const ResourceRef& envMap() const { return envMap_; }
    // The shadow mode ("shadows"): 0 means no shadow textures.
    int shadowMode = 2;
    int poolSize(int i) const { return i >= 0 && i < kPoolCount ? pools_[i] : 0; }
    // Frames drawn (begun and ended on the device) and frames presented since init.
    int framesDrawn() const { return framesDrawn_; }
    int framesPresented() const { return framesPresented_; }
    C3DLow* device() const { return device_; }
    // The GPU system the device layer is made over at init (the game's: OpenGL; benchmarks and
    // tests may choose the recording back end).
    GpuSystemOptions deviceOptions;
    // The two square render textures of the shadows (none in shadow mode 0 or without a device),
    // and the one the shadow pass draws with.
    Texture* shadowTexture(int i) const { return i >= 0 && i < 2 ? shadowTextures_[i] : nullptr; }
    std::uint32_t shadowPass = 0;
    // The built-in empty mesh: one group with one null part, made once.
    MeshResource* nullMesh() const { return nullMesh_; }

    // ---- Lists ----
    List attachments, resourceLinks;
    List activeRoots, inactiveRoots;
    List activeMixers, inactiveMixers;

private:
    struct Pools;
    void freePools();
    void startScene();
    void stopScene();
    void deleteRoots(bool deadOnly);
    void freeLinks();
    void deleteShadowTextures();
    void makeShadowTextures();
    void makeNullMesh();
    ViewportRoot* findIn(const List& list, const ResourceRef& viewport) const;

    ResourceRef envMap_;
    GfxFogRecord fog_;
    C3DLow* device_ = nullptr;
    // The scene's device interface and video host over the device layer, while it exists.
    SceneDevice* sceneDevice_ = nullptr;
    SceneDevice* previousSceneDevice_ = nullptr;
    VideoHost* videoHost_ = nullptr;
    int pools_[kPoolCount] = {};
    Pools* arrays_ = nullptr;
    int framesDrawn_ = 0;
    int framesPresented_ = 0;
    Texture* shadowTextures_[2] = {};
    MeshResource* nullMesh_ = nullptr;
};

// The one scene engine of the program.
GfxEngine& gfxEngine();

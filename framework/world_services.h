// What the game world calls in the subsystems around it: the physics world, the scene engine,
// input, sound and the vehicles' natives. Each subsystem installs its own service when it starts;
// until then the world uses the defaults here: the scene draws nothing and has no loads waiting,
// input and sound are not called, and the physics world is one without bodies (see
// BodilessPhysics), so that simulated time, drive calls and timers run as they would in a world
// with nothing in it.
#pragma once

#include "runtime/math/matrix.h"
#include "runtime/math/vector.h"

#include <cstdint>

class JVM;
class ResourceNode;
class ResourceRef;
struct SoundListener;

// The physics world as the simulation step uses it.
class PhysicsService {
public:
    virtual ~PhysicsService() = default;

    virtual void init() {}
    virtual void shutdown() {}
    // The longest sub-step, seconds.
    virtual float maxStep() = 0;
    // Simulated seconds since the world's time was last set.
    virtual float time() = 0;
    virtual void setTime(float seconds) = 0;
    virtual void markNewFrame() {}
    // One world step of dt seconds, which calls GameWorld::driveAll once per world step; 0 when the
    // time was only carried over (shorter than the smallest step), else 1.
    virtual int step(float dt) = 0;
    // Real seconds spent per simulated second, smoothed by the caller.
    virtual float& cost() = 0;
    // The current state of the body of a physics instance; false when it has none.
    virtual bool bodyState(const ResourceRef& physicsInstance, Vector3* position, Vector3* velocity, Matrix34* rotation) = 0;
    // Marks a game object's node for a refresh of its spatial-tree and broad-phase entries in the
    // next world step; a world without bodies has nothing to refresh.
    virtual void queueRefresh(const ResourceRef& object) { (void)object; }
    // The water (GroundRef.setWater): with both factors above 0, a surface through point with
    // the normal (water on the side it points away from) and the factors, its limit planes
    // dropped, switched on; otherwise switched off. addWaterLimit adds a limit plane (water acts
    // only inside all of them). A world without bodies has no water.
    virtual void setWater(const Vector3& point, const Vector3& normal, float buoyancy, float drag) {
        (void)point;
        (void)normal;
        (void)buoyancy;
        (void)drag;
    }
    virtual void addWaterLimit(const Vector3& point, const Vector3& normal) {
        (void)point;
        (void)normal;
    }
    // The PhysicsRef natives. A static body (mass 0) at the origin with a physics instance named
    // name under parent, bound to ref: a box of half sizes size (kind 5), a sphere of radius size.x
    // (kind 1), or the collision geometry of the physics-body resource (kind 0); false when none
    // was made, as in a world without bodies.
    virtual bool createStaticBody(ResourceRef& ref, const ResourceRef& parent, int kind, const Vector3& size,
                                  const ResourceRef* resource, const char* name) {
        (void)ref;
        (void)parent;
        (void)kind;
        (void)size;
        (void)resource;
        (void)name;
        return false;
    }
    // Places the body of a physics instance by hand: the position into both of its states, the
    // rotation and its quaternion into the current one, then its scene-node bounds refreshed.
    virtual void placeBody(const ResourceRef& physicsInstance, const Vector3& position, const Matrix34& rotation) {
        (void)physicsInstance;
        (void)position;
        (void)rotation;
    }
};

// A physics world with no bodies and no elements: it keeps the time, carries steps shorter than
// 0.0001 s over, and lets every object drive once per step.
class BodilessPhysics : public PhysicsService {
public:
    static constexpr float kMaxStep = 0.02f;
    static constexpr float kMinStep = 0.0001f;

    float maxStep() override { return kMaxStep; }
    float time() override { return time_; }
    void setTime(float seconds) override { time_ = seconds; }
    int step(float dt) override;
    float& cost() override { return cost_; }
    bool bodyState(const ResourceRef&, Vector3*, Vector3*, Matrix34*) override { return false; }
    void shutdown() override {
        time_ = 0.0f;
        pending_ = 0.0f;
    }

private:
    float time_ = 0.0f;
    float pending_ = 0.0f;
    float cost_ = 0.0f;
};

// The scene engine and its render-resource loader as the main loop uses them.
class SceneService {
public:
    virtual ~SceneService() = default;

    virtual void renderFrame() {}
    // A movie plays in its own window (the frame is not drawn) or into a texture.
    virtual bool movieInWindow() { return false; }
    virtual bool movieInTexture() { return false; }
    // The background loading of render resources: whether work is waiting, one step (whether
    // more is waiting), and the end of a pump.
    virtual bool beginPump() { return false; }
    virtual bool pumpOne() { return false; }
    virtual void endPump() {}
    // After the settings were read: the shadow render textures take the new shadow settings.
    virtual void recreateShadowTextures() {}

    // What the scripts' GfxEngine natives ask of the scene engine; without one nothing happens
    // and each answers as for a missing service.
    // One frame drawn and shown at once, whatever the skip-present flag said.
    virtual void forceFrame() {}
    // The device layer's pooled textures and buffers go.
    virtual void trimCaches() {}
    // The global environment map: the node of ref, none for null or an unbound ref.
    virtual void setGlobalEnvmap(const ResourceRef*) {}
    // A video into a texture (textureFlag non-zero) or in a window; 0 or a negative error code.
    virtual int openVideo(const char*, int, int) { return kNoVideoSupport; }
    virtual void closeVideo() {}
    virtual int isPlayingVideo() { return 0; }
    // The screen as an uncompressed 24-bit TGA file; 0 when it cannot be written.
    virtual int saveScreenshot(const char*) { return 0; }
    virtual void changeVideoMode(int, int, int) {}
    // The display-mode list: its length, the index of the current mode, and mode index as
    // "%d %d %d" (width, height, bits per pixel) into out (256 bytes; empty outside the list).
    virtual int displayModeCount() { return 0; }
    virtual int currentDisplayMode() { return 0; }
    virtual int formatModeText(int, char* out) {
        out[0] = '\0';
        return 0;
    }

    // The Viewport and Camera natives; without a scene nothing is made and nothing happens.
    // A run-time viewport node with its priority and rectangle (screen fractions), or null.
    virtual ResourceNode* viewportCreate(int, float, float, float, float) { return nullptr; }
    // Shows the viewport at priority (0xFFFFFFFF: its own), or hides it.
    virtual void viewportActivate(const ResourceRef&, std::uint32_t) {}
    virtual void viewportDeactivate(const ResourceRef&) {}
    // Binds camera to a new camera under parent with its own camera type (field of view in
    // degrees, near and far in metres, the detail values, occlusion and the scene-at-origin
    // setting), shown in the viewport at order.
    virtual void cameraCreate(ResourceRef&, const ResourceRef&, const ResourceRef&, std::uint32_t, float, float, float,
                              float, float, int, int) {}
    virtual void cameraActivate(const ResourceRef&, const ResourceRef&, std::uint32_t) {}
    // A camera instance of its own (a game camera's view) gets a view in the viewport's root, or
    // loses it.
    virtual void cameraAttach(const ResourceRef&, const ResourceRef&) {}
    virtual void cameraDetach(const ResourceRef&, const ResourceRef&) {}
    virtual void cameraDeactivate(const ResourceRef&, const ResourceRef&) {}
    // The screen point through the viewport's camera view whose camera node has that id, into
    // render space; false without a root or such a view.
    virtual bool viewportUnproject(const ResourceRef&, std::uint32_t, const Vector3&, Vector3*) { return false; }
    // The width in pixels of text in the font's render type at the given size; 0 without a scene.
    virtual float textWidthPixels(const char*, const ResourceRef&, float) { return 0.0f; }

    // The failure of a video call when video support did not start.
    static constexpr int kNoVideoSupport = static_cast<int>(0x80004005u);
};

// The remaining calls of the main loop and of the world's start-up; null ones are skipped.
struct FrameHooks {
    // Input::update with the previous frame's time in seconds.
    void (*updateInput)(float frameSeconds) = nullptr;
    // VoiceManager::setListener, then VoiceManager::update.
    void (*setListener)(const SoundListener& listener) = nullptr;
    void (*updateVoices)() = nullptr;
    // The part and dyno natives and the vehicle natives, after the engine's own.
    void (*registerPartNatives)(JVM& vm) = nullptr;
    void (*registerVehicleNatives)(JVM& vm) = nullptr;
    // Sleeps of the main loop, in milliseconds (sleepMs when null).
    void (*sleep)(float ms) = nullptr;
};

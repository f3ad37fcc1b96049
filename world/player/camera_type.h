// The camera type: the native type "camera", a physical chase camera. A light sphere body (0.05 kg,
// radius 0.15 m, no gravity) carries the render camera and its view instance "r_camera"; springs,
// dampers and torques in each physics step pull it toward a point near the followed object (the
// move target) and turn it toward the looked-at object (the look target).
//
// A camera is free (no controller), chasing (a player set by "control": it reads a few of the
// player's axes each frame) or activated (free flight after "activate": the player's axes fly it).
// Text commands (event 16): "render", "hide", "activate", "deactivate", "control", "look",
// "move", "dist", "smooth", "torque", "force", "zoom", "autozoom", "angle", "roll", "height",
// "pitch", "maxpitch", "follow", "simulate"; their ids are node ids, and an id that names no node
// leaves the target empty. Queries: 1 its body, 2 its position, 8, 9, 28 and 48 (it wants the
// control, drive and animate passes), 10 the first creation flag, 34 its view instance.
//
// The camera mesh ("camera_render") is not shown. Main thread only; drive runs inside the physics
// step.
#pragma once

#include "framework/objects/gametype.h"
#include "runtime/containers/counted_list.h"
#include "runtime/math/matrix.h"
#include "runtime/math/vector.h"

#include <cstdint>

class PhysicsShape;

// CameraInstance::cameraFlags.
inline constexpr std::uint32_t kCameraPitchHold = 0x100;
inline constexpr std::uint32_t kCameraAutozoom = 0x200;
inline constexpr std::uint32_t kCameraNoCollision = 0x400;
inline constexpr std::uint32_t kCameraLookRestart = 0x800;
inline constexpr std::uint32_t kCameraMoveRestart = 0x1000;
inline constexpr std::uint32_t kCameraSimulate = 0x2000;
// The InstanceData flag of an activated camera.
inline constexpr std::uint32_t kCameraActivated = 0x1;

struct CameraInstance : public InstanceData {
    std::uint32_t cameraFlags = 0;
    ResourceRef controller;
    ResourceRef viewInstance;
    ResourceRef body;
    ResourceRef moveTarget, lookTarget;
    ResourceRef viewCamera;
    float distance = 0.0f;
    float currentDistance = 0.0f;
    float torque = 0.0f, springForce = 0.0f, springDamping = 0.0f, perpDamping = 0.0f;
    float height = 0.0f;
    float lookSmooth = 0.5f, moveSmooth = 0.5f;
    float roll = 0.0f, pitch = -0.3f, maxPitch = 1.3f;
    float zoomSize = 0.0f, zoomBlend = 1.0f, zoomLead = 0.0f;
    Vector3 moveOffset{0.0f, 1.0f, 3.0f}, lookOffset{0.0f, 0.0f, -5.0f};
    Vector3 mountPoint{0.0f, 0.0f, 0.0f}, eyePoint{0.0f, 0.0f, 0.0f};
    Vector3 viewDirection{0.0f, 0.0f, -1.0f};
    Vector3 smoothedMove{0.0f, 0.0f, 0.0f}, smoothedLook{0.0f, 0.0f, 0.0f};
    Vector3 inputForce{0.0f, 0.0f, 0.0f}, inputTorque{0.0f, 0.0f, 0.0f};
    Vector3 toMove{0.0f, 0.0f, 0.0f};
    Matrix34 targetOrientation{};
    float aov = 0.0f, aovTarget = 0.0f, zoomRate = 3.0f;
    float clipPlane = 0.0f, viewRange = 0.0f;
    float minDistance = 2.5f, maxDistance = 10.0f;
    float orbitAngle = 0.0f, orbitGain = 0.0f, orbitRate = 0.0f, orbitStart = -1.0f;
    std::int32_t flagBit0 = 0;
    std::int32_t listener = 0;
};

class CameraType : public Gametype {
public:
    static Gametype* create(const char* text, GameType* node);

    CameraType();
    ~CameraType() override;
    void load() override;
    void destroy() override;
    InstanceData* createInstance(const ResourceRef& owner, const char* params) override;
    int destroyInstance(InstanceData* record, int flags) override;
    void control(InstanceData* record, float dt) override;
    void drive(InstanceData* record, float dt) override;
    void animate(InstanceData* record, float dt) override;
    int handleEvent(InstanceData* record, const ResourceRef& sender, int code, const EventParam& param) override;
    int getInfo(InstanceData* record, int code, void* out) override;

    std::uint32_t loadCount = 0;
    // The shared shape; the physics world clears the link when it deletes the shape.
    CountedLink shape;
    PhysicsShape* sharedShape() const;
    float aov = 90.0f, torque = 1.0f, force = 1.0f, damping = 1.0f, perpDamping = -1.0f, maxForce = 1.0f;
    float clipPlane = 0.5f, viewRange = 700.0f;

private:
    void command(CameraInstance* camera, const char* text);
    void releaseShape();
};

// Installs the factory of "camera" (false removes it).
void registerCameraType(bool install = true);

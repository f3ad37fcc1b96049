// The player type: the native type "player", which turns a person's input devices into the
// control values its cars, its camera and its cursor read each frame.
//
// A player owns a Controller (runtime/input/controller.h) of 76 axes fed by device mappings (the
// script's, or default_mappings.h), holds up to 16 game objects it may control (one current),
// points a camera object and a viewport at the current one and tells objects when they are
// activated or released. Its text commands (event 16) are "device", "setcontrol", "viewport",
// "osd", "renderinstance", "camera", "controllable", "leave", "control", "lost", "team", "addnet"
// and "delnet"; every number in them is a node id, never an address, and an id that names no node
// leaves its reference empty. What it sends others is text commands of code 16 too.
//
// Queries: 8 and 28 (it wants the control and animate passes), 21 its team, 25 an axis x 127, 26
// the debug display's parent, 27 its controller, 67 an axis value (a DriverAxisQuery), 68 a force
// record for the controller (a DriverForceRecord). Engine callers hand records; a script's int
// argument is read as the axis id where one is asked for and nothing is written through it.
//
// The optional debug display ("player_display": one line kind per byte, lowest first) shows its
// lines as texts under the object named by "osd". Main thread only.
#pragma once

#include "framework/objects/gametype.h"
#include "runtime/input/controller.h"
#include "runtime/math/vector.h"

#include <cstdint>

inline constexpr int kPlayerControlled = 16;
inline constexpr int kPlayerDebugTexts = 8;
inline constexpr int kPlayerNameSize = 16;

inline constexpr int kInfoPlayerTeam = 21;
inline constexpr int kInfoPlayerOsd = 26;
inline constexpr int kInfoPlayerController = 27;
inline constexpr int kInfoPlayerForce = 68;

// Query 68: force feedback on an axis; the strength becomes the axis's speed.
struct DriverForceRecord {
    std::int32_t axis = 0;
    float force = 0.0f;
    float parameter = 0.0f;
    float speed = 0.0f;
};

inline constexpr std::uint32_t kPlayerRemote = 0x2;

struct PlayerInstance : public InstanceData {
    Controller controller;
    ResourceRef viewport;
    ResourceRef renderCamera;  // what renders into the viewport: the camera, or the object itself
    ResourceRef camera;
    ResourceRef renderInstance;
    ResourceRef osdObject;
    Vector3 lastPosition{0.0f, 0.0f, 0.0f};
    float cameraDistance = 3.0f;
    float damageMultiplier = 1.0f;
    ResourceRef heldResource;
    float netControls[kControllerAxes] = {};
    std::int32_t controlledCount = 0;
    ResourceRef controlled[kPlayerControlled];
    std::int32_t selfView = 0;
    std::int32_t currentIndex = 0;
    std::int32_t playerNumber = 0;
    char name[kPlayerNameSize] = {};
    std::int32_t team = 0;
    ResourceRef font;
    ResourceRef debugTexts[kPlayerDebugTexts];
    std::uint32_t debugDisplay = 0;
};

class PlayerType : public Gametype {
public:
    static Gametype* create(const char* text, GameType* node);

    ~PlayerType() override;
    void load() override;
    void destroy() override;
    InstanceData* createInstance(const ResourceRef& owner, const char* params) override;
    int destroyInstance(InstanceData* record, int flags) override;
    void control(InstanceData* record, float dt) override;
    void animate(InstanceData* record, float dt) override;
    int handleEvent(InstanceData* record, const ResourceRef& sender, int code, const EventParam& param) override;
    int getInfo(InstanceData* record, int code, void* out) override;

    // The player record of a game object of a player type; null for anything else.
    static PlayerInstance* of(const ResourceRef& object);
    // What the player's axis reads: the replica's copy when remote, else the controller's value.
    static float axisValue(PlayerInstance* player, int axis);

    std::uint32_t loadCount = 0;
    ResourceRef sounds[3];

protected:
    // The bot type shares these.
    void command(PlayerInstance* player, const char* text);
    // What the player tells itself reaches its script only: its own list stays as it is.
    void tellSelf(PlayerInstance* player, const char* text);
    void setRenderCamera(PlayerInstance* player, ResourceNode* object, int index, const ResourceRef* viewport);
    void activateObject(PlayerInstance* player, const ResourceRef& object);
    void deactivateObject(PlayerInstance* player, const ResourceRef& object);
    void drawDebugLine(PlayerInstance* player, int slot, int kind, float y);
};

// Installs the factory of "player" (false removes it).
void registerPlayerType(bool install = true);

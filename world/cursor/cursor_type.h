// The cursor type: the native type "cursor", the mouse pointer of the 3D scenes. It moves with its
// controller's mouse axes 42 and 43 (or follows the system mouse in system-cursor mode), shows a
// glyph text at its place, picks what lies under it every frame and turns hovering, presses,
// clicks, drags and drops of the buttons on axes 45 and 46 into cursor events (0x10000) whose text
// scripts read. With the setting "MouseHelp" a line of information names the picked object.
//
// Every message goes to its object (sent by the cursor) and to the cursor itself (no sender, or
// the object named where the text says so); the cursor's own mask takes only text commands, so
// scripts hear the cursor's copies through notification links. Ids in the texts are node ids,
// 0 for none. Main thread only.
#pragma once

#include "framework/objects/gametype.h"
#include "runtime/containers/counted_list.h"
#include "runtime/math/vector.h"

#include <cstdint>

inline constexpr std::uint32_t kCursorEventMask = 16;
inline constexpr std::uint32_t kCursorActivated = 0x1;  // head flags
inline constexpr std::uint32_t kCursorEnabled = 0x1;    // cursorFlags
inline constexpr std::uint32_t kCursorStandby = 0x4;
inline constexpr int kCursorTextSize = 256;

inline constexpr int kInfoCursorPosition = 2;
inline constexpr int kInfoCursorKind = 42;
inline constexpr int kInfoCursorHovered = 44;
inline constexpr int kInfoCursorPicked = 59;

struct CursorButton {
    bool pressed = false;
    bool dragging = false;
    Vector3 pressPosition{0.0f, 0.0f, 0.0f};
    ResourceRef object;
    CountedLink body;
    float pressPoint[3] = {0.0f, 0.0f, 0.0f};
    std::int32_t objectKind = 0;  // button 2: the object's answer to query 7
};

struct CursorInstance : public InstanceData {
    ResourceRef controller;
    ResourceRef second;  // named by "activate"; kept
    ResourceRef glyphType;
    ResourceRef infoFont;
    std::uint32_t glyphColour = 0xFFFFFFFFu;
    std::uint32_t cursorFlags = kCursorEnabled;
    ResourceRef extra;
    ResourceRef viewport;
    ResourceRef parent;
    ResourceRef glyph;
    ResourceRef info;
    Vector3 position{0.0f, 0.0f, 0.0f};
    CursorButton buttons[2];
    ResourceRef hovered;
    CountedLink hoveredNode;
    float hitPoint[3] = {0.0f, 0.0f, 0.0f};
    std::int32_t hitValue = 0;
    Vector3 hitPosition{0.0f, 0.0f, 0.0f};
    std::int32_t kind = 1;
    char text[kCursorTextSize] = "+";
};

class CursorType : public Gametype {
public:
    static constexpr float kDragThreshold = 0.02f;  // screen units

    static Gametype* create(const char* text, GameType* node);

    ~CursorType() override;
    void load() override;
    void destroy() override;
    InstanceData* createInstance(const ResourceRef& owner, const char* params) override;
    int destroyInstance(InstanceData* record, int flags) override;
    void control(InstanceData* record, float dt) override;
    void animate(InstanceData* record, float dt) override;
    int handleEvent(InstanceData* record, const ResourceRef& sender, int code, const EventParam& param) override;
    int getInfo(InstanceData* record, int code, void* out) override;

    // One frame of the cursor: movement, pick, hover, information line and buttons.
    void step(CursorInstance* c, float dt);

    std::int32_t loadCount = 0;

private:
    void command(CursorInstance* c, const char* text);
    void moveGlyph(CursorInstance* c);
    void dropHover(CursorInstance* c);
    void button(CursorInstance* c, int index, bool down);
    void showInfo(CursorInstance* c);
};

// The mouse sensitivities of the cursors (1000 until a cursor reads "mouseSensitivity") and the
// system-cursor mode (0 until a cursor reads "SysCursor").
float cursorSensitivity(int axis);
int systemCursorMode();
void resetCursorModule();

// Installs the factory of "cursor" (false removes it).
void registerCursorType(bool install = true);

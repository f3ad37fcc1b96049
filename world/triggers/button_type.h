// The button type: the native type "button", a clickable 3D button of a menu or garage scene: one
// static body, so that the cursor's pick finds it, and one render object hung from it. Cursor
// events (0x10000, "action value") press it in by 0.1 m (action 1) and let it out again (2);
// the text command "status n" pushes it in by 1 cm when n is 2 (status 1 after creation; leaving
// status 2 lets it out first, so a repeated 2 stays in once) and "render id" shows another render
// instance in place of its own.
//
// Definition lines: "body word a b c" (a number names a physics-body resource of the type's pack,
// any other word a collision-mesh file; the three numbers are read and not used: the body stands
// at the button's origin), "render n x y z yaw pitch roll" (render object n of the pack), "eof".
// Creation text: "x,y,z,yaw,pitch,roll". Without a body a button cannot be picked and ignores
// every event. Main thread only.
#pragma once

#include "framework/objects/gametype.h"
#include "framework/world/events.h"
#include "objects/body_def.h"
#include "objects/definition.h"

#include <cstdint>

class Pack;

// The events a button takes: text commands (16) and cursor events (0x10000).
inline constexpr std::uint32_t kButtonEventMask = 0x10010;
inline constexpr std::int32_t kButtonPushed = 2;

struct ButtonInstance : public InstanceData {
    ResourceRef physics;
    ResourceRef renderInstance;  // "r_object"
    std::int32_t status = 1;
};

class ButtonType : public Gametype {
public:
    static Gametype* create(const char* text, GameType* node);

    ~ButtonType() override;

    void load() override;
    void destroy() override;
    InstanceData* createInstance(const ResourceRef& owner, const char* params) override;
    int destroyInstance(InstanceData* record, int flags) override;
    int selectLod(InstanceData*, float*, float*, float) override { return 0; }
    int handleEvent(InstanceData* record, const ResourceRef& sender, int code, const EventParam& param) override;
    int getInfo(InstanceData* record, int code, void* out) override;

    // Moves the button's body along z by dz, both state buffers, its bound and its spatial entry.
    static void moveZ(ButtonInstance* b, float dz);

    DefinitionSource source;
    std::int32_t loadCount = 0;
    Pack* pack = nullptr;
    BodyDef body;    // kind 1: the shape
    BodyDef render;  // kind 3: the render object and its pose

private:
    void command(ButtonInstance* b, const char* text);
    void attachRender(ButtonInstance* b);
};

// Installs the factory of "button" (false removes it).
void registerButtonType(bool install = true);

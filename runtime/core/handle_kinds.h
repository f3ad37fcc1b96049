// The kinds of object that handles stand for, one number each across the whole engine. Numbers
// below 16 are left to tests.
#pragma once

#include "runtime/core/handles.h"

inline constexpr HandleKind kFirstEngineHandleKind = 16;

// Script VM: what a script-visible 32-bit "ptr" field may stand for.
inline constexpr HandleKind kHandleVmText = 0x0300;      // a String's interned text
inline constexpr HandleKind kHandleVmElements = 0x0301;  // an array's element vector (hidden "ptr")
inline constexpr HandleKind kHandleVmThread = 0x0302;    // a script Thread's engine thread

// Resource engine: a heap ResourceRef that a script ResourceRef's (or GameRef's) "ptr" holds.
inline constexpr HandleKind kHandleResourceRef = 0x0200;

// Game framework.
inline constexpr HandleKind kHandleDefinitionBlock = 0x0400;  // a game type's definition data for its factory
inline constexpr HandleKind kHandleSaveFile = 0x0402;         // an open save file of a script File

// Physics engine.
inline constexpr HandleKind kHandlePhysicsContact = 0x0500;  // a contact joint named in a text

// Vehicles.
inline constexpr HandleKind kHandleDynoEngine = 0x0600;  // the engine model of a script DynoData ("ptr")
inline constexpr HandleKind kHandlePartInstance = 0x0601;  // a part object's record, named in "add_part %d"
inline constexpr HandleKind kHandleSlotState = 0x0602;    // a slot of a part object, named in texts
inline constexpr HandleKind kHandlePartSlot = 0x0603;     // a slot of a part type, named in texts
inline constexpr HandleKind kHandleWingDef = 0x0604;      // a wing of a part type, named in texts
inline constexpr HandleKind kHandleCarWheel = 0x0610;     // a wheel of a car, a script WheelRef's "ptr"
inline constexpr HandleKind kHandleCarSoundTable = 0x0611;  // an engine sound table of a car, an SfxTable's "ptr"

// World: what a ground answers to its traffic and pedestrian queries.
inline constexpr HandleKind kHandleTrafficManager = 0x0700;
inline constexpr HandleKind kHandlePedestrianManager = 0x0701;
inline constexpr HandleKind kHandleTrafficAgent = 0x0702;  // a traffic car of the GroundRef natives

// Renderer.
inline constexpr HandleKind kHandleTexture = 0x0800;  // a texture of the texture manager, bound in a material
inline constexpr HandleKind kHandleAnimationChannel = 0x0801;  // an animation playing on a render instance

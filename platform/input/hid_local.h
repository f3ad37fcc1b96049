// Internals of platform/input shared by its files (and its tests); the engine includes hid.h only.
#pragma once

#include "platform/input/hid.h"

#include <SDL.h>
#include <mutex>
#include <vector>

struct HidDevice {
    HidCaps caps{};
    char name[64] = {};
    bool acquired = false;
    SDL_Joystick* joystick = nullptr;
    HidHaptic* haptic = nullptr;
    std::vector<HidObject> objects;
};

// What the event watch builds from SDL's events, read by the keyboard and the mouse.
struct HidLiveState {
    std::mutex lock;
    std::uint8_t keys[kHidKeys] = {};
    int dx = 0, dy = 0, dz = 0;
    std::uint8_t buttons[4] = {};
    HidKeyEvent ring[kHidKeyBuffer] = {};
    int ringFirst = 0, ringCount = 0;
};
HidLiveState& hidLive();

// False when a window is bound and it does not have the input focus.
bool hidInForeground();
bool hidHapticsOpen();
// Before SDL's joystick system starts: controller changes are taken whatever window has the focus.
void hidAllowBackgroundControllers();
HidHapticOpener hidHapticOpener(void** context);

// The character a key gives on the current layout with the modifiers held, 0 for none.
int hidKeyCharacter(const SDL_Keysym& key);

// SDL's haptic device behind a controller.
HidHaptic* hidOpenSdlHaptic(SDL_Joystick* joystick);
// The SDL effect for the engine's parameters.
void hidSdlEffect(const HidEffectParams& params, SDL_HapticEffect& out);

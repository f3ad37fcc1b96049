// The layer's life, the foreground rule and the event watch that turns SDL's keyboard and mouse
// events into device state.
#include "platform/input/hid_local.h"
#include "platform/input/hid_keys.h"
#include "platform/input/hid_session.h"

namespace {

// Both windowId and focused are read and written under hidLive().lock, because the watch may run
// on another thread. The other fields are used without the lock.
struct Layer {
    bool open = false;
    bool controllers = false;
    bool haptics = false;
    std::uint32_t windowId = 0;
    bool focused = true;  // of the bound window, from its focus events
    HidHapticOpener opener = nullptr;
    void* openerContext = nullptr;
};
Layer g_layer;

// SDL numbers the buttons left, middle, right (1, 2, 3), while the engine's state keeps right
// before middle, so SDL's 3 goes to index 1 and its 2 to index 2. A button without a slot in the
// four-entry array gives -1.
int mouseButtonIndex(int sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    default: return -1;
    }
}

// Takes the lock itself, so a caller must not hold it: the mutex is not recursive.
void onKey(const SDL_KeyboardEvent& e) {
    int code = hidScanCode(e.keysym.scancode);
    if (!code) return;
    bool down = e.type == SDL_KEYDOWN;
    HidLiveState& live = hidLive();
    std::lock_guard<std::mutex> hold(live.lock);
    // The held state is written before the buffer is looked at, so with 16 events already waiting
    // a release is dropped from the ring but still clears the key.
    live.keys[code] = down ? 0x80 : 0;
    // Auto-repeat is the keyboard's, not a new press.
    if (e.repeat || live.ringCount == kHidKeyBuffer) return;
    // The free slot lies ringCount places after the oldest event, wrapping round: with ringFirst
    // 14 and ringCount 3 it is 17 % 16 = 1.
    HidKeyEvent& slot = live.ring[(live.ringFirst + live.ringCount) % kHidKeyBuffer];
    slot = {code, down, down ? hidKeyCharacter(e.keysym) : 0};
    ++live.ringCount;
}

// SDL ignores the value an event watch returns; the 1 neither keeps nor drops the event.
int SDLCALL watchEvent(void*, SDL_Event* e) {
    HidLiveState& live = hidLive();
    switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: onKey(e->key); break;
    case SDL_MOUSEMOTION: {
        std::lock_guard<std::mutex> hold(live.lock);
        // Motion adds up over events until hidReadMouse takes the sum and sets it back to zero.
        live.dx += e->motion.xrel;
        live.dy += e->motion.yrel;
        break;
    }
    case SDL_MOUSEWHEEL: {
        // A flipped wheel reports its sign reversed, so it is turned back: y = -1 flipped counts
        // as +1 and adds 120.
        int notches = e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e->wheel.y : e->wheel.y;
        std::lock_guard<std::mutex> hold(live.lock);
        live.dz += notches * 120;
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int i = mouseButtonIndex(e->button.button);
        if (i < 0) break;
        std::lock_guard<std::mutex> hold(live.lock);
        live.buttons[i] = e->type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0;
        break;
    }
    case SDL_WINDOWEVENT: {
        std::lock_guard<std::mutex> hold(live.lock);
        // Focus events of other windows must not change the bound window's state.
        if (e->window.windowID != g_layer.windowId) break;
        if (e->window.event == SDL_WINDOWEVENT_FOCUS_LOST) g_layer.focused = false;
        if (e->window.event == SDL_WINDOWEVENT_FOCUS_GAINED) g_layer.focused = true;
        break;
    }
    default: break;
    }
    return 1;
}

// Leaves the window binding and the focus flag as they are, so they outlast a close and reopen.
void clearLive() {
    HidLiveState& live = hidLive();
    std::lock_guard<std::mutex> hold(live.lock);
    for (auto& k : live.keys) k = 0;
    live.dx = live.dy = live.dz = 0;
    for (auto& b : live.buttons) b = 0;
    live.ringFirst = live.ringCount = 0;
}

}  // namespace

HidLiveState& hidLive() {
    static HidLiveState live;
    return live;
}

int hidOpen() {
    if (g_layer.open) return kHidOk;
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return kHidFailed;
    // Cleared before the watch is added; the other way round, events arriving in between would be
    // wiped.
    clearLive();
    SDL_AddEventWatch(watchEvent, nullptr);
    g_layer.open = true;
    return kHidOk;
}

// Opens are not counted: one call ends the layer however often hidOpen was called. Only the SDL
// subsystems this layer started are released, as SDL counts their users.
void hidClose() {
    if (!g_layer.open) return;
    if (g_layer.haptics) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    if (g_layer.controllers) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    // Once the watch is gone no late event can refill the state that clearLive empties below.
    SDL_DelEventWatch(watchEvent, nullptr);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    g_layer.open = g_layer.controllers = g_layer.haptics = false;
    clearLive();
}

bool hidIsOpen() { return g_layer.open; }

int hidOpenControllers() {
    if (!g_layer.open) return kHidFailed;
    if (g_layer.controllers) return kHidOk;
    // The hint goes first so that it holds from the joystick system's first update.
    hidAllowBackgroundControllers();
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return kHidFailed;
    g_layer.controllers = true;
    return kHidOk;
}

int hidOpenHaptics() {
    if (!g_layer.open) return kHidFailed;
    if (g_layer.haptics) return kHidOk;
    if (SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0) return kHidFailed;
    g_layer.haptics = true;
    return kHidOk;
}

bool hidHapticsOpen() { return g_layer.haptics; }

void hidAllowBackgroundControllers() {
    // SDL drops controller changes while no window of it has the keyboard focus, which some video
    // drivers (offscreen among them) never give: the controllers would never move. Whether a
    // device can be read is the foreground rule's to say.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
}

const char* hidLastError() { return SDL_GetError(); }

void hidBindWindow(std::uint32_t sdlWindowId) {
    std::lock_guard<std::mutex> hold(hidLive().lock);
    g_layer.windowId = sdlWindowId;
    // A focus loss noted for the previously bound window must not carry over to the new one.
    g_layer.focused = true;
}

bool hidInForeground() {
    std::lock_guard<std::mutex> hold(hidLive().lock);
    return !g_layer.windowId || g_layer.focused;
}

void hidPump() {
    if (!g_layer.open) return;
    SDL_PumpEvents();
    hidSessionPump();
    // The refresh comes last, after the session has played its steps.
    if (g_layer.controllers) SDL_JoystickUpdate();
}

// The opener is asked while a controller is being opened, so changing it leaves controllers that
// are already open with the haptic device they have.
void hidSetHapticOpener(HidHapticOpener opener, void* context) {
    g_layer.opener = opener;
    g_layer.openerContext = context;
}

HidHapticOpener hidHapticOpener(void** context) {
    *context = g_layer.openerContext;
    return g_layer.opener;
}

// Keypad key codes lie far above 0xFF in SDL, so they are settled before the range check that
// would turn them into 0.
int hidKeyCharacter(const SDL_Keysym& key) {
    SDL_Keycode sym = key.sym;
    bool numLock = (key.mod & KMOD_NUM) != 0;
    switch (sym) {
    case SDLK_KP_DIVIDE: return '/';
    case SDLK_KP_MULTIPLY: return '*';
    case SDLK_KP_MINUS: return '-';
    case SDLK_KP_PLUS: return '+';
    case SDLK_KP_ENTER: return '\r';
    case SDLK_KP_PERIOD: return numLock ? '.' : 0;
    default: break;
    }
    // SDL orders the keypad digits 1 to 9 and then 0, hence the separate test for 0. SDLK_KP_3
    // gives '1' + 2 = '3'; without Num Lock the keys give no character.
    if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return numLock ? '1' + (sym - SDLK_KP_1) : 0;
    if (sym == SDLK_KP_0) return numLock ? '0' : 0;
    // Below 0x100 SDL's key codes are the characters themselves; DEL and the C1 controls give none.
    if (sym <= 0 || sym > 0xFF || (sym >= 0x7F && sym < 0xA0)) return 0;
    // Shift and Caps Lock cancel each other: either alone gives capitals, both together small
    // letters. 'q' (113) becomes 113 - 32 = 81, 'Q'.
    bool upper = ((key.mod & KMOD_SHIFT) != 0) != ((key.mod & KMOD_CAPS) != 0);
    if (upper && sym >= 'a' && sym <= 'z') sym -= 'a' - 'A';
    return static_cast<int>(sym);
}

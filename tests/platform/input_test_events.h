// Drives input headless: keyboard, mouse and window focus through pushed SDL events, game
// controllers through SDL virtual joysticks.
#pragma once

#include <SDL.h>

// Queues one key press or release. SDL copies the event into its queue, so the local one may go
// when the function returns. Fields not set here stay zero, the window id among them.
inline void pushKey(SDL_Scancode scancode, SDL_Keycode sym, bool down, Uint16 mod = KMOD_NONE, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    // Marks the auto-repeat of a held key, which SDL reports as a further key down.
    e.key.repeat = repeat;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

// Only the relative movement is filled in; the pointer's position stays 0, 0.
inline void pushMouseMotion(int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    SDL_PushEvent(&e);
}

// Positive notches turn the wheel away from the user. The normal direction tells readers not to
// flip the sign.
inline void pushWheel(int notches) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
}

// Takes an SDL_BUTTON_ number; the click's position stays 0, 0.
inline void pushMouseButton(Uint8 button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
}

// The id is SDL's own window id, by which a reader tells its window's focus from another's.
inline void pushFocus(Uint32 windowId, bool gained) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = windowId;
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
}

// A virtual joystick attached for the object's lifetime. SDL's joystick system stays up with it,
// since shutting that down removes every virtual joystick.
class VirtualStick {
public:
    VirtualStick(const char* name, int axes, int buttons, int hats) {
        // SDL counts these starts, so this one pairs with the SDL_QuitSubSystem in the destructor
        // and leaves other users' starts alone.
        SDL_InitSubSystem(SDL_INIT_JOYSTICK);
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_WHEEL;
        d.naxes = static_cast<Uint16>(axes);
        d.nbuttons = static_cast<Uint16>(buttons);
        d.nhats = static_cast<Uint16>(hats);
        d.name = name;
        int index = SDL_JoystickAttachVirtualEx(&d);
        // The index holds only until the device list changes, so the stick is opened at once and
        // the handle kept. If attaching or opening fails, the handle stays null and ok() returns
        // false.
        if (index >= 0) joystick_ = SDL_JoystickOpen(index);
    }
    ~VirtualStick() {
        // Detaching comes first, as it still needs the joystick system.
        detach();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    VirtualStick(const VirtualStick&) = delete;
    VirtualStick& operator=(const VirtualStick&) = delete;

    bool ok() const { return joystick_ != nullptr; }
    // Values reach readers at the next joystick update (the input layer's pump).
    void axis(int i, Sint16 v) { SDL_JoystickSetVirtualAxis(joystick_, i, v); }
    void button(int i, bool down) { SDL_JoystickSetVirtualButton(joystick_, i, down ? 1 : 0); }
    // Takes a mask of SDL_HAT_ bits, with 0 for centred.
    void hat(int i, Uint8 v) { SDL_JoystickSetVirtualHat(joystick_, i, v); }
    // Unplugs it.
    void detach() {
        // Makes a second call do nothing, as when a test unplugs the stick and the destructor
        // follows.
        if (!joystick_) return;
        // Detaching wants a device index, which shifts as devices come and go. The instance id
        // stays the same, so the present index is looked up from it.
        SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) {
                SDL_JoystickDetachVirtual(i);
                // Detaching renumbers the devices, so the loop must not go on.
                break;
            }
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
    }

private:
    SDL_Joystick* joystick_ = nullptr;
};

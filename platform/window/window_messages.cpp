// SDL events to window messages. Windows send a set-cursor message before every mouse move over a
// window, and the engine picks its cursor there; the same order is kept.
#include "platform/window/window_local.h"

#include "platform/os/os.h"

namespace {
std::uint64_t packed(int lo, int hi) {
    return static_cast<std::uint64_t>(static_cast<std::uint16_t>(lo)) |
           static_cast<std::uint64_t>(static_cast<std::uint16_t>(hi)) << 16;
}

std::uint64_t mouseFlags(Uint32 buttons) {
    std::uint64_t flags = 0;
    if (buttons & SDL_BUTTON_LMASK) flags |= kWindowMouseLeft;
    if (buttons & SDL_BUTTON_RMASK) flags |= kWindowMouseRight;
    if (buttons & SDL_BUTTON_MMASK) flags |= kWindowMouseMiddle;
    SDL_Keymod mod = SDL_GetModState();
    if (mod & KMOD_SHIFT) flags |= kWindowMouseShift;
    if (mod & KMOD_CTRL) flags |= kWindowMouseControl;
    return flags;
}

int post(std::uint32_t id, std::uint64_t a, std::uint64_t b) {
    osPostMessage(OsMessage{id, a, b});
    return 1;
}

int translate(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        return post(kWindowMsgClose, 0, 0);
    case SDL_WINDOWEVENT: {
        if (!windowFind(e.window.windowID)) return 0;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: return post(kWindowMsgClose, 0, 0);
        case SDL_WINDOWEVENT_MOVED: return post(kWindowMsgMove, 0, packed(e.window.data1, e.window.data2));
        case SDL_WINDOWEVENT_SIZE_CHANGED: return post(kWindowMsgSize, 0, packed(e.window.data1, e.window.data2));
        case SDL_WINDOWEVENT_SHOWN: return post(kWindowMsgShowWindow, 1, 0);
        case SDL_WINDOWEVENT_HIDDEN: return post(kWindowMsgShowWindow, 0, 0);
        case SDL_WINDOWEVENT_FOCUS_GAINED: return post(kWindowMsgActivateApp, 1, 0);
        case SDL_WINDOWEVENT_FOCUS_LOST: return post(kWindowMsgActivateApp, 0, 0);
        default: return 0;
        }
    }
    case SDL_MOUSEMOTION:
        if (!windowFind(e.motion.windowID)) return 0;
        post(kWindowMsgSetCursor, 0, 1);
        return 1 + post(kWindowMsgMouseMove, mouseFlags(e.motion.state), packed(e.motion.x, e.motion.y));
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (!windowFind(e.button.windowID)) return 0;
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        std::uint32_t id;
        if (e.button.button == SDL_BUTTON_LEFT)
            id = down ? kWindowMsgLButtonDown : kWindowMsgLButtonUp;
        else if (e.button.button == SDL_BUTTON_RIGHT)
            id = down ? kWindowMsgRButtonDown : kWindowMsgRButtonUp;
        else
            return 0;  // the engine's procedure takes neither the middle button nor the others
        return post(id, mouseFlags(SDL_GetMouseState(nullptr, nullptr)), packed(e.button.x, e.button.y));
    }
    default:
        return 0;
    }
}
}  // namespace

int windowPumpEvents() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    // This is the system's queue, as a message pump empties it: events that are no window's
    // message (keys, controllers) have been seen by the input layer's event watch as they came.
    int posted = 0;
    SDL_Event e;
    while (SDL_PollEvent(&e) == 1) posted += translate(e);
    return posted;
}

std::intptr_t windowDefaultProc(Window* window, const OsMessage& message) {
    if (message.id == kWindowMsgClose && window) windowDestroy(window);
    return 0;
}

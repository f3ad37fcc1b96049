// platform/window: what the layer's files share.
#pragma once

#include "platform/window/window.h"

#include <SDL.h>

class Window {
public:
    SDL_Window* sdl = nullptr;
    std::uint32_t id = 0;
    Window* next = nullptr;  // the layer's list of open windows
};

// Starts SDL's video system once; false when it cannot (windowLastError says why).
bool windowStartVideo();
void windowSetError(const char* what);
// The open window of an SDL window id, or null.
Window* windowFind(std::uint32_t sdlId);

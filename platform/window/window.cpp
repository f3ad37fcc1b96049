/*
 * Opens, places and destroys SDL windows, and keeps them in one linked list through which an SDL
 * window id leads back to its Window. windowCreate starts the video system on demand and adds to
 * the list; windowDestroy takes the window out, frees it and then posts a message to the calling
 * thread's queue. Where a failure is recorded, its text goes to one buffer that the next recorded
 * failure overwrites. The list and the buffer take no lock, so these calls belong on one thread.
 */
#include "platform/window/window_local.h"

#include "platform/os/os.h"

#include <cstdio>

namespace {
char g_error[256] = "";
Window* g_windows = nullptr;

// p points at the link itself, either the head or a next field, so removing the first window needs
// no special case.
void unlink(Window* window) {
    for (Window** p = &g_windows; *p; p = &(*p)->next)
        if (*p == window) {
            *p = window->next;
            return;
        }
}
}  // namespace

// Call this before another SDL call can replace SDL's own error text. Text beyond 255 characters
// is cut off.
void windowSetError(const char* what) { std::snprintf(g_error, sizeof g_error, "%s: %s", what, SDL_GetError()); }
const char* windowLastError() { return g_error; }

bool windowStartVideo() {
    static bool glLoaded = false;
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        windowSetError("no video system");
        return false;
    }
    // The GL driver, once loaded, stays for the program's life: windows come and go (a device
    // reset, a mode change) and reloading the driver each time costs a second and its memory.
    if (!glLoaded) glLoaded = SDL_GL_LoadLibrary(nullptr) == 0;
    // A GL driver that did not load is no failure here; the next call tries it again.
    return true;
}

Window* windowFind(std::uint32_t sdlId) {
    for (Window* w = g_windows; w; w = w->next)
        if (w->id == sdlId) return w;
    return nullptr;
}

Window* windowCreate(const char* title, int x, int y, int width, int height, std::uint32_t flags) {
    if (!windowStartVideo()) return nullptr;
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    Uint32 sdlFlags = SDL_WINDOW_OPENGL;
    if (flags & kWindowHidden) sdlFlags |= SDL_WINDOW_HIDDEN;
    if (flags & kWindowBorderless) sdlFlags |= SDL_WINDOW_BORDERLESS;
    if (flags & kWindowTopmost) sdlFlags |= SDL_WINDOW_ALWAYS_ON_TOP;
    SDL_Window* sdl = SDL_CreateWindow(title ? title : "", x, y, width, height, sdlFlags);
    // Without a GL driver the window still opens (for the recording device and message boxes).
    if (!sdl) sdl = SDL_CreateWindow(title ? title : "", x, y, width, height, sdlFlags & ~SDL_WINDOW_OPENGL);
    if (!sdl) {
        windowSetError("no window");
        return nullptr;
    }
    Window* window = new Window;
    window->sdl = sdl;
    window->id = SDL_GetWindowID(sdl);
    window->next = g_windows;
    g_windows = window;
    return window;
}

void windowDestroy(Window* window) {
    if (!window) return;
    // Taken off the list first, so windowFind cannot return a window that is being destroyed.
    unlink(window);
    SDL_DestroyWindow(window->sdl);
    delete window;
    // The message carries no pointer, since the Window is already freed when the message is taken.
    osPostMessage(OsMessage{kWindowMsgDestroy, 0, 0});
}

void windowSetTitle(Window* window, const char* title) {
    if (window) SDL_SetWindowTitle(window->sdl, title ? title : "");
}

bool windowSetIcon(Window* window, const std::uint32_t* argb, int width, int height) {
    if (!window || !argb || width <= 0 || height <= 0) return false;
    // SDL copies the pixels into the window's icon.
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(argb), width, height, 32,
                                                            width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!image) return false;
    SDL_SetWindowIcon(window->sdl, image);
    // This frees only the surface: one made from existing pixels does not own them, so argb stays
    // the caller's.
    SDL_FreeSurface(image);
    return true;
}

void windowGetClientRect(const Window* window, WindowRect* rect) {
    // A null window gives an empty rectangle, but rect itself must not be null.
    int w = 0, h = 0;
    if (window) SDL_GetWindowSize(window->sdl, &w, &h);
    *rect = WindowRect{0, 0, w, h};
}

void windowGetPosition(const Window* window, int* x, int* y) {
    *x = *y = 0;
    if (window) SDL_GetWindowPosition(window->sdl, x, y);
}

void windowMove(Window* window, int x, int y, int width, int height) {
    if (!window) return;
    SDL_SetWindowPosition(window->sdl, x, y);
    SDL_SetWindowSize(window->sdl, width < 1 ? 1 : width, height < 1 ? 1 : height);
}

void windowShow(Window* window, bool show) {
    if (!window) return;
    if (show)
        SDL_ShowWindow(window->sdl);
    else
        SDL_HideWindow(window->sdl);
}

bool windowIsShown(const Window* window) {
    return window && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN) != 0;
}

void windowFocus(Window* window) {
    if (!window) return;
    SDL_RaiseWindow(window->sdl);
    SDL_SetWindowInputFocus(window->sdl);
}

int windowSetFullscreen(Window* window, int width, int height, int refreshRate) {
    if (!window) return -1;
    SDL_DisplayMode want{SDL_PIXELFORMAT_UNKNOWN, width, height, refreshRate, nullptr}, got;
    int display = SDL_GetWindowDisplayIndex(window->sdl);
    // A negative index means SDL could not tell the window's display, so the first one is used.
    if (display < 0) display = 0;
    if (!SDL_GetClosestDisplayMode(display, &want, &got)) got = want;  // the driver lists no modes
    // The mode is set first, because SDL_WINDOW_FULLSCREEN switches the display to the mode stored
    // for the window.
    if (SDL_SetWindowDisplayMode(window->sdl, &got) != 0 ||
        SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN) != 0) {
        windowSetError("no full-screen mode");
        return -1;
    }
    SDL_SetWindowSize(window->sdl, width, height);
    return 0;
}

int windowSetWindowed(Window* window, int width, int height) {
    if (!window) return -1;
    // Flags of 0 mean windowed. The size follows only after this succeeds, so that it applies to
    // the window and not to the full-screen mode.
    if (SDL_SetWindowFullscreen(window->sdl, 0) != 0) {
        windowSetError("cannot leave full screen");
        return -1;
    }
    SDL_SetWindowSize(window->sdl, width < 1 ? 1 : width, height < 1 ? 1 : height);
    return 0;
}

bool windowIsFullscreen(const Window* window) {
    // The bit is also part of SDL_WINDOW_FULLSCREEN_DESKTOP, so both kinds of full screen count.
    return window && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_FULLSCREEN) != 0;
}

void* windowSdlWindow(const Window* window) { return window ? window->sdl : nullptr; }
// SDL itself returns 0 when it has no id to give, so 0 does not clash with an open window.
std::uint32_t windowSdlId(const Window* window) { return window ? window->id : 0; }

void windowMessageBox(Window*, const char* caption, const char* text) { osErrorBox(caption, text); }

/*
 * Wraps SDL's mouse cursor: making, choosing, hiding, confining and locating it. Making a cursor
 * or asking for the arrow starts video, while the set, show and position calls skip SDL until
 * video runs. windowSetCursor and windowShowCursor share one counter, and a count of 0 or more
 * lets a chosen cursor show.
 */
#include "platform/window/window_local.h"

class WindowCursor {
public:
    SDL_Cursor* sdl = nullptr;
    SDL_Surface* image = nullptr;
};

namespace {
int g_showCount = 0;
}

WindowCursor* windowCreateCursor(const std::uint32_t* argb, int width, int height, int hotX, int hotY) {
    if (!argb || width <= 0 || height <= 0 || !windowStartVideo()) return nullptr;
    // ARGB8888 is the words as given; SDL copies the pixels into the cursor.
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(argb), width, height, 32,
                                                            width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!image) return nullptr;
    SDL_Cursor* sdl = SDL_CreateColorCursor(image, hotX, hotY);
    // The surface only borrows the caller's pixels, so freeing it leaves argb alone.
    SDL_FreeSurface(image);
    if (!sdl) {
        windowSetError("no cursor");
        return nullptr;
    }
    WindowCursor* cursor = new WindowCursor;
    cursor->sdl = sdl;
    return cursor;
}

WindowCursor* windowArrowCursor() {
    static WindowCursor arrow;
    // A failed creation leaves sdl null, so the next call tries again.
    if (!arrow.sdl && windowStartVideo()) arrow.sdl = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    return arrow.sdl ? &arrow : nullptr;
}

void windowDestroyCursor(WindowCursor* cursor) {
    // The arrow has static storage and must never reach delete.
    if (!cursor || cursor == windowArrowCursor()) return;
    if (SDL_GetCursor() == cursor->sdl) SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_FreeCursor(cursor->sdl);
    delete cursor;
}

void windowSetCursor(WindowCursor* cursor) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    if (cursor) {
        SDL_SetCursor(cursor->sdl);
        SDL_ShowCursor(g_showCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    } else {
        // Hides without touching the counter, so a later windowShowCursor can bring the pointer
        // back.
        SDL_ShowCursor(SDL_DISABLE);
    }
}

int windowShowCursor(bool show) {
    // Calls nest: two hides from 0 give -2, and it takes two shows to reach 0 again.
    g_showCount += show ? 1 : -1;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(g_showCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return g_showCount;
}

void windowClipCursor(Window* window, const WindowRect* rect) {
    if (!window) return;
    if (!rect) {
        SDL_SetWindowMouseRect(window->sdl, nullptr);
        SDL_SetWindowGrab(window->sdl, SDL_FALSE);
        return;
    }
    SDL_Rect r{rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top};
    // Left 10 and right 10 give width 0, raised to 1.
    if (r.w < 1) r.w = 1;
    if (r.h < 1) r.h = 1;
    SDL_SetWindowMouseRect(window->sdl, &r);
}

void windowGetCursorPos(const Window* window, int* x, int* y) {
    *x = *y = 0;
    if (!window || !SDL_WasInit(SDL_INIT_VIDEO)) return;
    int gx = 0, gy = 0, wx = 0, wy = 0;
    // Desktop position less window position: 500 - 300 gives 200, and left of the window it is
    // negative.
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(window->sdl, &wx, &wy);
    *x = gx - wx;
    *y = gy - wy;
}

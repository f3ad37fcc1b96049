/*
 * Lists displays and their modes in the layer's own terms. Callers number modes without gaps, and
 * sdlIndex turns such a number into SDL's index by skipping modes that have no size. The display
 * queries check their range through windowDisplayCount, which also starts video.
 */
#include "platform/window/window_local.h"

#include <cstdio>

namespace {
bool convert(const SDL_DisplayMode& in, WindowDisplayMode* out) {
    if (in.w <= 0 || in.h <= 0) return false;
    int bits = SDL_BITSPERPIXEL(in.format);
    out->width = in.w;
    out->height = in.h;
    // Depth becomes 32, 16 or 0: 24 bits give 32, 15 give 16, and an unknown format gives 0.
    out->bitsPerPixel = bits > 16 ? 32 : bits > 0 ? 16 : 0;
    out->refreshRate = in.refresh_rate;
    return true;
}

// SDL's index of the n-th mode that has a size.
int sdlIndex(int display, int n) {
    int total = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < total; ++i) {
        SDL_DisplayMode m;
        // n falls only on modes that pass the earlier tests. With sizes at SDL indices 0, 2 and 3,
        // n = 1 returns 2.
        if (SDL_GetDisplayMode(display, i, &m) == 0 && m.w > 0 && m.h > 0 && n-- == 0) return i;
    }
    return -1;
}
}  // namespace

int windowDisplayCount() {
    if (!windowStartVideo()) return 0;
    int n = SDL_GetNumVideoDisplays();
    return n > 0 ? n : 0;
}

bool windowDisplayName(int display, char* out, int size) {
    if (size > 0) out[0] = 0;
    if (display < 0 || display >= windowDisplayCount()) return false;
    const char* name = SDL_GetDisplayName(display);
    if (size > 0) std::snprintf(out, static_cast<std::size_t>(size), "%s", name ? name : "");
    return true;
}

int windowDisplayModeCount(int display) {
    if (display < 0 || display >= windowDisplayCount()) return 0;
    int n = 0;
    while (sdlIndex(display, n) >= 0) ++n;
    return n;
}

bool windowDisplayMode(int display, int index, WindowDisplayMode* mode) {
    if (display < 0 || display >= windowDisplayCount() || index < 0) return false;
    int i = sdlIndex(display, index);
    SDL_DisplayMode m;
    // mode is written only when every step succeeds.
    return i >= 0 && SDL_GetDisplayMode(display, i, &m) == 0 && convert(m, mode);
}

bool windowDesktopMode(int display, WindowDisplayMode* mode) {
    if (display < 0 || display >= windowDisplayCount()) return false;
    SDL_DisplayMode m;
    return SDL_GetDesktopDisplayMode(display, &m) == 0 && convert(m, mode);
}

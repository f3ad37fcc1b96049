#include "platform/os/os.h"

#include <SDL.h>
#include <cstdio>

void osErrorBox(const char* caption, const char* text) {
    if (!caption) caption = "";
    if (!text) text = "";
    // SDL shows the box without an initialised video system and fails fast when no display answers.
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) == 0) return;
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
}

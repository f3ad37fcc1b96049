// The layer's own video window, for as long as no window layer hands one: an SDL2 window with an
// SDL renderer and one streaming texture, stretched over the window. While a movie plays it is the
// window system: it takes SDL's events one at a time, follows Escape (pushed events included, which
// SDL's keyboard state never sees) and turns a quit request into the thread's quit message, so that
// the main loop still ends the program after the movie.
#include "platform/media/media.h"

#include "platform/os/os.h"

#include <SDL.h>

#include <cstdio>

namespace {

// The video system and the GL driver, once started, stay up for the program's life: the window
// layer keeps them so anyway, and a few intro movies in a row should not reload the display
// driver each time.
bool startVideo() {
    static bool started = false;
    if (started) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_LoadLibrary(nullptr);  // without GL the renderer falls back to software
    started = true;
    return true;
}

class SdlVideoWindow final : public MediaVideoWindow {
public:
    ~SdlVideoWindow() override {
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
    }

    bool create(const char* title, char* reason, int reasonSize) {
        const std::size_t size = static_cast<std::size_t>(reasonSize);
        if (!startVideo()) {
            std::snprintf(reason, size, "no display (%s)", SDL_GetError());
            return false;
        }
        window_ = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                                   SDL_WINDOW_HIDDEN);
        if (!window_) {
            std::snprintf(reason, size, "no window (%s)", SDL_GetError());
            return false;
        }
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) {
            std::snprintf(reason, size, "no renderer for the window (%s)", SDL_GetError());
            return false;
        }
        id_ = SDL_GetWindowID(window_);
        return true;
    }

    int show(int videoWidth, int videoHeight) override {
        if (videoWidth <= 0 || videoHeight <= 0) return -1;
        closed_ = false;
        SDL_SetWindowSize(window_, videoWidth, videoHeight);
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        SDL_ShowWindow(window_);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
        return 0;
    }

    void present(const MediaFrame& frame) override {
        if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return;
        if (!texture_ || frame.width != textureWidth_ || frame.height != textureHeight_) {
            if (texture_) SDL_DestroyTexture(texture_);
            // ARGB8888 is B, G, R, A in memory on the little-endian machines we build for.
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                         frame.width, frame.height);
            textureWidth_ = frame.width;
            textureHeight_ = frame.height;
            if (!texture_) return;
        }
        SDL_UpdateTexture(texture_, nullptr, frame.pixels, frame.pitch);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }

    void hide() override { SDL_HideWindow(window_); }

    int pumpOne() override {
        SDL_Event e;
        if (SDL_PollEvent(&e) != 1) return 0;
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) escapeDown_ = e.type == SDL_KEYDOWN;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.windowID == id_ && e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
            break;
        case SDL_QUIT:
            closed_ = true;
            osPostQuit();
            break;
        default:
            break;
        }
        return 1;
    }

    bool escapeHeld() override {
        SDL_PumpEvents();
        SDL_Event waiting[64];
        int n = SDL_PeepEvents(waiting, 64, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP);
        for (int i = n - 1; i >= 0; --i)
            if (waiting[i].key.keysym.scancode == SDL_SCANCODE_ESCAPE) return waiting[i].type == SDL_KEYDOWN;
        const Uint8* keys = SDL_GetKeyboardState(nullptr);
        return escapeDown_ || (keys && keys[SDL_SCANCODE_ESCAPE]);
    }

    bool userClosed() override { return closed_; }

private:
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    Uint32 id_ = 0;
    bool escapeDown_ = false;
    bool closed_ = false;
};

}  // namespace

MediaVideoWindow* mediaCreateSdlVideoWindow(const char* title, char* reason, int reasonSize) {
    auto* window = new SdlVideoWindow;
    if (!window->create(title, reason, reasonSize)) {
        delete window;
        return nullptr;
    }
    return window;
}

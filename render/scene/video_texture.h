// Video into a texture, or in a window of its own.
//
// One movie plays at a time, through one media graph (platform/media). Into a texture, the graph's
// frames go to the TextureRenderer, which copies each into the back one of two textures and swaps
// them, and the device layer draws the front texture full screen behind everything else at the
// start of every frame (drawQuad), so that the 3D frame and the main loop keep running; in a
// window, the graph draws into the video window itself and the main loop does not render.
//
// The graph is served on the main thread: every drawQuad (and every serve) decodes what is due,
// which stands in for the streaming thread that fed the renderer, so the textures are only touched
// on the device's thread. The end of the movie arrives as a graph event (onGraphEvent): a looping
// movie starts again from its beginning, any other closes.
//
// Frames reach the textures as a bottom-up picture would (the last row first), so the quad's
// texture coordinates, which undo that, are those of a bottom-up video.
//
// Device reset: a movie that plays, loops and goes into a texture is closed before the reset and
// opened again after it; any other keeps playing (its textures are MANAGED and survive).
#pragma once

#include "platform/gpu/gpu.h"

#include <cstdint>

class MediaVideoWindow;

// What the video needs of the device layer: the device, the render size, the present counter and
// a present, the back buffer bound again after a close, and the window a movie in a window plays in.
class VideoHost {
public:
    virtual ~VideoHost() = default;
    virtual GpuDevice* device() = 0;
    virtual void viewportSize(int* width, int* height) = 0;
    virtual std::uint32_t presentCount() = 0;
    virtual void present() = 0;
    virtual void restoreBackBuffer() {}
    virtual MediaVideoWindow* videoWindow() { return nullptr; }
};

// HRESULT-like results of open.
inline constexpr int kVideoOk = 0;
inline constexpr int kVideoFail = static_cast<int>(0x80004005u);        // E_FAIL
inline constexpr int kVideoNotAccepted = static_cast<int>(0x8004022Au);  // VFW_E_TYPE_NOT_ACCEPTED

struct VideoTexture {
    static void setHost(VideoHost* host);
    // The device layer's start and end.
    static void comInit();
    static void shutdown();

    // Plays the movie at path into a texture (intoTexture) or in the video window; loop rewinds it
    // at its end. kVideoOk, or the failure; a movie that plays already is closed first.
    static int open(const char* path, int intoTexture, int loop);
    static void close();
    static int isPlaying();
    static bool isPlayingInWindow();
    static void onGraphEvent();
    static void onDeviceLost();
    static void onDeviceReset();
    // Serves the graph, then draws the front texture over the render area (called right after the
    // frame's BeginScene).
    static void drawQuad();
    // Serves the graph without drawing (a movie in a window, whose frames the graph shows itself).
    static void serve();

    // For tests and the statistics: the textures, their size and the quad's corners.
    static GpuTexture* frontTexture();
    static int framesRendered();
    static void textureSize(int* width, int* height);
    static void videoSize(int* width, int* height);
    struct QuadVertex {
        float x, y, z, rhw, u, v;
    };
    static const QuadVertex* quad();
};

/*
 * Plays one movie at a time from a single state record, g, which the static methods share. open
 * builds the reader, the graph and, for a texture, the renderer, then sizes the textures from the
 * graph's video size and starts it. drawQuad and serve poll the graph, and its end event either
 * rebuilds the graph over the same renderer or closes everything. comInit has to come before open,
 * which fails without it, and close does nothing until then.
 */
#include "render/scene/video_texture.h"

#include "platform/media/media.h"
#include "runtime/core/byteorder.h"
#include "runtime/core/error.h"
#include "runtime/core/strings.h"
#include "runtime/files/vfs.h"
#include "runtime/media/vfs_media_reader.h"

#include <algorithm>
#include <cstring>

namespace {

// The smallest power of two not below v, and at least 2: 640 gives 1024, 512 stays 512. The sizes
// passed in come from positive ints, so the shift cannot wrap to zero.
std::uint32_t powerOfTwo(std::uint32_t v) {
    std::uint32_t p = 2;
    while (p < v) p <<= 1;
    return p;
}

// The renderer the graph's frames go to: two textures, the back one written, then swapped.
class TextureRenderer final : public MediaVideoWindow {
public:
    explicit TextureRenderer(GpuDevice* device) : device_(device) {}
    ~TextureRenderer() override {
        if (front) front->Release();
        if (back) back->Release();
    }

    // The textures for a video of that size; kVideoOk or why not.
    int setMediaType(int width, int height) {
        // Called by open on a fresh renderer, since the texture pointers are overwritten without a
        // release. If the second texture cannot be made, the destructor still releases the first.
        if (!device_ || width <= 0 || height <= 0) return kVideoFail;
        videoWidth = width;
        videoHeight = height < 0 ? -height : height;
        GpuCaps caps{};
        device_->GetDeviceCaps(&caps);
        // Without this capability both sides are rounded up, so a 640 by 480 video gets a 1024 by
        // 512 texture and fills only part of it; buildQuad scales its texture coordinates to
        // match.
        const bool any = caps.textureCaps & kGpuTexCapsNonPow2Conditional;
        textureWidth = any ? static_cast<std::uint32_t>(videoWidth) : powerOfTwo(static_cast<std::uint32_t>(videoWidth));
        textureHeight = any ? static_cast<std::uint32_t>(videoHeight) : powerOfTwo(static_cast<std::uint32_t>(videoHeight));
        for (GpuTexture** t : {&front, &back})
            if (device_->CreateTexture(textureWidth, textureHeight, 1, 0, kGpuFmtX8R8G8B8, kGpuPoolManaged, t) != kGpuOk)
                return kVideoFail;
        // The format is read back from the texture instead of being assumed, because present picks
        // its pixel layout by it and can write just the two accepted below.
        GpuSurfaceDesc d;
        front->GetLevelDesc(0, &d);
        format = d.format;
        if (format != kGpuFmtX8R8G8B8 && format != kGpuFmtA1R5G5B5) return kVideoNotAccepted;
        return kVideoOk;
    }

    int show(int, int) override { return 0; }
    void hide() override {}
    int pumpOne() override { return 0; }
    bool escapeHeld() override { return false; }
    bool userClosed() override { return false; }

    // One frame into the back texture, bottom row first, then the two swap.
    void present(const MediaFrame& frame) override {
        if (!front || !back || !frame.pixels) return;
        GpuLockedRect r;
        if (back->LockRect(0, &r, nullptr, 0) != kGpuOk) return;
        // A frame larger than the texture is cropped, so the copy never writes past the locked
        // rectangle.
        const int rows = std::min(frame.height, static_cast<int>(textureHeight));
        const int columns = std::min(frame.width, static_cast<int>(textureWidth));
        for (int y = 0; y < rows; ++y) {
            // Texture row 0 takes the last row of the frame: with 480 rows, y = 0 reads row 479
            // and y = 479 reads row 0.
            const std::uint8_t* in = frame.pixels + static_cast<std::size_t>(frame.height - 1 - y) * frame.pitch;
            std::uint8_t* out = static_cast<std::uint8_t*>(r.bits) + static_cast<std::size_t>(y) * r.pitch;
            for (int x = 0; x < columns; ++x, in += 4) {
                // The source bytes are blue, green, red and one ignored byte. The 16-bit format
                // keeps the top five bits of each colour and sets the alpha bit, so pure red
                // becomes 0xFC00.
                if (format == kGpuFmtA1R5G5B5)
                    writeU16(out + 2 * x, 0x8000u | (in[2] >> 3) << 10 | (in[1] >> 3) << 5 | in[0] >> 3);
                else
                    writeU32(out + 4 * x, 0xFF000000u | std::uint32_t{in[2]} << 16 | std::uint32_t{in[1]} << 8 | in[0]);
            }
        }
        back->UnlockRect(0);
        // Swapped only after the unlock, so front is a completely written frame. A frame whose
        // lock fails returns earlier, leaving front and the count as they were.
        std::swap(front, back);
        ++frames;
    }

    GpuTexture* front = nullptr;
    GpuTexture* back = nullptr;
    int videoWidth = 0, videoHeight = 0;
    std::uint32_t textureWidth = 0, textureHeight = 0;
    GpuFormat format = kGpuFmtUnknown;
    int frames = 0;

private:
    GpuDevice* device_;
};

// host and comReady outlive a movie. path and loop also survive close, which is what lets
// onDeviceReset open the same movie again; reopen carries that request from onDeviceLost.
struct VideoState {
    VideoHost* host = nullptr;
    bool comReady = false;
    int playing = 0;
    MediaGraph* graph = nullptr;
    VfsMediaReader* reader = nullptr;
    TextureRenderer* renderer = nullptr;
    char path[512] = {};
    int intoTexture = 1;
    int loop = 0;
    int reopen = 0;
    GpuVertexBuffer* quadBuffer = nullptr;
    VideoTexture::QuadVertex quad[4] = {};
    int framesBefore = 0;  // of renderers since let go, for the count across rewinds
};
VideoState g;

constexpr std::uint32_t kQuadFvf = kGpuFvfXyzRhw | gpuFvfTex(1);

// A graph for the kept path that draws where the state says; false when it cannot be had.
bool buildGraph() {
    // Expects g.graph and g.reader to be empty, since it overwrites both. On failure it leaves
    // whatever it had made in g, and the caller frees that through close or releaseGraph.
    const VfsHandle handle = Vfs::open(g.path);
    if (!handle) return false;
    g.reader = new VfsMediaReader(handle);
    g.graph = mediaGraphCreate();
    if (!g.graph) return false;
    mediaGraphSetVideoWindow(g.graph, g.intoTexture ? g.renderer : (g.host ? g.host->videoWindow() : nullptr));
    return mediaGraphRender(g.graph, g.reader, g.path) == 0;
}

void releaseGraph() {
    // The graph was given the reader when it was rendered, so it is stopped and released before
    // the reader is deleted. Calling this with nothing built is harmless.
    if (g.graph) {
        mediaGraphStop(g.graph);
        mediaGraphRelease(g.graph);
    }
    g.graph = nullptr;
    delete g.reader;
    g.reader = nullptr;
}

void buildQuad() {
    if (!g.renderer || !g.host) return;
    int w = 0, h = 0;
    g.host->viewportSize(&w, &h);
    const float W = static_cast<float>(w), H = static_cast<float>(h);
    const float vw = static_cast<float>(g.renderer->videoWidth), vh = static_cast<float>(g.renderer->videoHeight);
    const float aspect = vw / vh;
    float qw, qh;
    // Fits the video into the viewport with its shape kept. A 640 by 480 video in 1280 by 720 has
    // aspect 1.33 against 1.78, so the height is 720 and the width 960, with bars of 160 at either
    // side.
    if (aspect > W / H) {
        qw = W;
        qh = W / aspect;
    } else {
        qh = H;
        qw = H * aspect;
    }
    // The half pixel lines texel centres up with pixel centres for pre-transformed vertices; in
    // the example x0 is 159.5 and x1 is 1119.5.
    const float x0 = (W - qw) / 2 - 0.5f, y0 = (H - qh) / 2 - 0.5f, x1 = x0 + qw, y1 = y0 + qh;
    // The share of the texture the picture fills: 640 / 1024 = 0.625 and 480 / 512 = 0.9375 when
    // the sides were rounded up.
    const float u = vw / static_cast<float>(g.renderer->textureWidth), v = vh / static_cast<float>(g.renderer->textureHeight);
    // In triangle strip order: bottom left, bottom right, top left, top right. The bottom corners
    // get v = 0 because present stores the picture's last row first.
    const VideoTexture::QuadVertex q[4] = {{x0, y1, 0, 1, 0, 0}, {x1, y1, 0, 1, u, 0}, {x0, y0, 0, 1, 0, v}, {x1, y0, 0, 1, u, v}};
    std::memcpy(g.quad, q, sizeof q);
    GpuDevice* device = g.host->device();
    if (!device) return;
    if (!g.quadBuffer &&
        device->CreateVertexBuffer(sizeof q, kGpuUsageWriteOnly, kQuadFvf, kGpuPoolManaged, &g.quadBuffer) != kGpuOk)
        return;
    void* out = nullptr;
    if (g.quadBuffer->Lock(0, sizeof q, &out, 0) == kGpuOk) {
        std::memcpy(out, q, sizeof q);
        g.quadBuffer->Unlock();
    }
}

}  // namespace

void VideoTexture::setHost(VideoHost* host) { g.host = host; }

void VideoTexture::comInit() { g.comReady = true; }

void VideoTexture::shutdown() {
    // close has to run while comReady is still set, or it would return without freeing anything.
    close();
    g.comReady = false;
}

int VideoTexture::open(const char* path, int intoTexture, int loop) {
    if (!g.comReady) return kVideoFail;
    if (g.graph || g.renderer) close();
    strCopyN(g.path, path ? path : "", sizeof g.path);
    g.intoTexture = intoTexture;
    // Cleared after the close above, which adds the old renderer's frames to it, so the count
    // starts at zero for each movie opened.
    g.framesBefore = 0;
    if (intoTexture) g.renderer = new TextureRenderer(g.host ? g.host->device() : nullptr);
    if (!buildGraph()) {
        close();
        return kVideoFail;
    }
    // The video size is asked for only once the graph has been rendered, and the textures must
    // exist before it runs, since present drops frames without them.
    if (intoTexture) {
        int w = 0, h = 0;
        mediaGraphVideoSize(g.graph, &w, &h);
        const int result = g.renderer->setMediaType(w, h);
        if (result != kVideoOk) {
            close();
            return result;
        }
    }
    g.loop = loop;
    // An even number of frames presented when the movie starts.
    if (g.host && (g.host->presentCount() & 1)) g.host->present();
    if (mediaGraphRun(g.graph) != 0) {
        g.playing = 0;
    } else {
        g.playing = 1;
        if (intoTexture) buildQuad();
    }
    return kVideoOk;
}

void VideoTexture::close() {
    if (!g.comReady) return;
    g.playing = 0;
    // The graph goes first because it holds the renderer as its video window. The renderer's frame
    // count is then saved before the renderer is deleted.
    releaseGraph();
    if (g.renderer) g.framesBefore += g.renderer->frames;
    delete g.renderer;
    g.renderer = nullptr;
    if (g.quadBuffer) g.quadBuffer->Release();
    g.quadBuffer = nullptr;
    if (g.host) g.host->restoreBackBuffer();
}

int VideoTexture::isPlaying() { return g.playing; }

bool VideoTexture::isPlayingInWindow() { return g.playing && !g.intoTexture; }

void VideoTexture::onGraphEvent() {
    if (!g.graph) return;
    if (!g.loop) {
        close();
        return;
    }
    // Back to the beginning: the graph is built again over the same renderer.
    releaseGraph();
    // The renderer and its textures are kept, so the last frame stays in front during a rewind. If
    // the restart fails, playing drops to 0 and drawQuad stops drawing, while the textures remain
    // until close.
    if (!buildGraph() || mediaGraphRun(g.graph) != 0) {
        releaseGraph();
        g.playing = 0;
    }
}

void VideoTexture::serve() {
    if (!g.graph || !g.playing) return;
    // A timeout of 0 polls without holding up the frame.
    const int event = mediaGraphWaitForCompletion(g.graph, 0);
    if (event == kMediaEventComplete || event == kMediaEventUserAbort) onGraphEvent();
}

void VideoTexture::onDeviceLost() {
    if (g.playing && g.loop && g.intoTexture) {
        g.reopen = 1;
        close();
    }
}

void VideoTexture::onDeviceReset() {
    if (!g.reopen) return;
    g.reopen = 0;
    // open copies its argument into g.path, so it is given a local copy and not the buffer it
    // writes to.
    char path[sizeof g.path];
    strCopyN(path, g.path, sizeof path);
    open(path, 1, 1);
}

void VideoTexture::drawQuad() {
    // Serving can swap the textures or close the movie, so the checks and the choice of front
    // texture must follow it.
    serve();
    if (!g.playing || !g.intoTexture || !g.renderer || !g.renderer->front || !g.quadBuffer || !g.host) return;
    GpuDevice* d = g.host->device();
    if (!d) return;
    // The quad ignores the depth buffer and leaves it unwritten, so whatever is drawn later covers
    // it. The states are set to fixed values afterwards, not to what they were before.
    d->SetRenderState(kGpuRsZFunc, kGpuCmpAlways);
    d->SetRenderState(kGpuRsZWriteEnable, 0);
    d->SetFVF(kQuadFvf);
    d->SetTexture(0, g.renderer->front);
    d->SetSamplerState(0, kGpuSampAddressU, kGpuTaddressClamp);
    d->SetSamplerState(0, kGpuSampAddressV, kGpuTaddressClamp);
    d->SetStreamSource(0, g.quadBuffer, 0, sizeof(QuadVertex));
    d->DrawPrimitive(kGpuPtTriangleStrip, 0, 2);
    d->SetStreamSource(0, nullptr, 0, 0);
    d->SetSamplerState(0, kGpuSampAddressU, kGpuTaddressWrap);
    d->SetSamplerState(0, kGpuSampAddressV, kGpuTaddressWrap);
    d->SetRenderState(kGpuRsZFunc, kGpuCmpLessEqual);
    d->SetRenderState(kGpuRsZWriteEnable, 1);
    d->SetTexture(0, nullptr);
}

// The pointer is good only until the next frame or close, since each presented frame swaps the two
// textures.
GpuTexture* VideoTexture::frontTexture() { return g.renderer ? g.renderer->front : nullptr; }

int VideoTexture::framesRendered() { return g.framesBefore + (g.renderer ? g.renderer->frames : 0); }

void VideoTexture::textureSize(int* width, int* height) {
    *width = g.renderer ? static_cast<int>(g.renderer->textureWidth) : 0;
    *height = g.renderer ? static_cast<int>(g.renderer->textureHeight) : 0;
}

void VideoTexture::videoSize(int* width, int* height) {
    *width = g.renderer ? g.renderer->videoWidth : 0;
    *height = g.renderer ? g.renderer->videoHeight : 0;
}

// The corners outlive close and are zero until the first quad is built.
const VideoTexture::QuadVertex* VideoTexture::quad() { return g.quad; }

// The recording back end: a device that draws nothing. It keeps what GpuDeviceCommon keeps, the
// contents of every surface in memory (clears and copies work on them, so captures show them),
// and the list of calls and draws of gpu_recording.h.
#include "platform/gpu/gpu_local.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/window/window.h"

#include <cstdio>
#include <cstring>
#include <utility>

// --- The recorder ----------------------------------------------------------------------------------------
std::size_t GpuRecorderImpl::count(GpuCall call) const {
    std::size_t n = 0;
    // Only what is in the list now counts: calls dropped at the limit or forgotten by clear() are
    // missing from the sum.
    for (const GpuRecordedCall& c : calls_) n += c.call == call;
    return n;
}

std::size_t GpuRecorderImpl::countState(GpuCall call, std::uint32_t state) const {
    std::size_t n = 0;
    for (const GpuRecordedCall& c : calls_) {
        if (c.call != call) continue;
        // Stage and sampler states carry the stage or sampler in a and the state in b, so b is
        // compared and the stage is ignored. For the other calls the number asked for is compared
        // with a.
        std::uint32_t s = call == kGpuCallSetTextureStageState || call == kGpuCallSetSamplerState ? c.b : c.a;
        n += s == state;
    }
    return n;
}

void GpuRecorderImpl::clear() {
    // Both lists go together, because a listed draw call holds an index into draws_ that would be
    // wrong if only one were emptied. The limits stay as set.
    calls_.clear();
    draws_.clear();
    dropped_ = 0;
}

void GpuRecorderImpl::setLimits(std::size_t calls, std::size_t draws) {
    // A limit below the present size removes nothing; it only stops the list from growing further.
    callLimit_ = calls;
    drawLimit_ = draws;
}

void GpuRecorderImpl::addCall(const GpuRecordedCall& call) {
    if (call.call == kGpuCallPresent) ++presents_;
    // For a reset, a is its result. A refused reset is still listed but does not raise this count.
    if (call.call == kGpuCallReset && call.a == 0) ++resets_;
    if (calls_.size() >= callLimit_) {
        ++dropped_;
        return;
    }
    calls_.push_back(call);
}

void GpuRecorderImpl::addDraw(const GpuRecordedDraw& draw) {
    // A draw over its limit returns before addCall(), so it counts as one drop and leaves no entry
    // among the calls either.
    if (draws_.size() >= drawLimit_) {
        ++dropped_;
        return;
    }
    draws_.push_back(draw);
    // The index is that of the draw just stored, 0 for the first. If the call list is full while
    // draws_ has room, the draw is kept without a call entry and dropped_ still rises.
    addCall(GpuRecordedCall{kGpuCallDraw, static_cast<std::uint32_t>(draws_.size() - 1), 0, 0, 0, nullptr});
}

GpuRecorder* gpuRecorderOf(GpuDevice* device) {
    // The cast is unchecked, so the device must derive from GpuDeviceCommon. Whether it records is
    // told by the recorder field alone, which RecordingDevice sets in backendStart() and clears in
    // backendStop().
    return device ? static_cast<GpuDeviceCommon*>(device)->recorder : nullptr;
}

// --- The device ------------------------------------------------------------------------------------------
namespace {
// Carries out the back end's steps in plain memory. Draws go to recorder_ and touch no pixels,
// clears and stretches write the surfaces' pixels, and a present copies the back buffer into
// front_, from which backendFrontBuffer() answers.
class RecordingDevice final : public GpuDeviceCommon {
public:
    using GpuDeviceCommon::GpuDeviceCommon;

    bool backendStart() override {
        // The recorder is a member of the device, so a pointer got through gpuRecorderOf() must
        // not be used after the device has ended.
        recorder = &recorder_;
        return true;
    }
    void backendStop() override { recorder = nullptr; }

    GpuResult backendDraw(const GpuDrawCall& d) override {
        GpuRecordedDraw r;
        r.kind = d.kind;
        r.type = d.type;
        r.baseVertex = d.baseVertex;
        r.minIndex = d.minIndex;
        // Only an indexed draw brings its own vertex count; for the others it is worked out from
        // the primitive type and count.
        r.vertexCount = d.kind == kGpuDrawIndexedPrimitive ? d.vertexCount : gpuPrimitiveVertexCount(d.type, d.count);
        r.start = d.start;
        r.primitiveCount = d.count;
        r.stride = d.stride;
        // The whole state is copied, so later changes do not alter this draw. The pointers in it
        // take no reference: compare them, but do not follow them once the objects may have ended.
        r.state = state;
        recorder_.addDraw(r);
        return kGpuOk;
    }

    GpuResult backendClear(std::uint32_t rectCount, const GpuRect* rects, std::uint32_t flags, std::uint32_t color,
                           float, std::uint32_t) override {
        // Clearing only depth or stencil changes no memory here and still succeeds, as does a
        // clear with no target bound.
        if (!(flags & kGpuClearTarget) || !boundTarget) return kGpuOk;
        GpuSurfaceCommon* t = boundTarget;
        t->allocatePixels();
        const GpuViewport& v = state.viewport;
        // The viewport as a rectangle whose right and bottom edges are excluded: x 10 and width
        // 100 give 10 to 110.
        GpuRect view{static_cast<std::int32_t>(v.x), static_cast<std::int32_t>(v.y),
                     static_cast<std::int32_t>(v.x + v.width), static_cast<std::int32_t>(v.y + v.height)};
        auto fill = [&](GpuRect r) {
            // Clips to the viewport. With a view from 10 to 110, a rect from 0 to 50 becomes 10 to
            // 50; one from 0 to 5 becomes 10 to 5, and the loops below do nothing.
            if (r.left < view.left) r.left = view.left;
            if (r.top < view.top) r.top = view.top;
            if (r.right > view.right) r.right = view.right;
            if (r.bottom > view.bottom) r.bottom = view.bottom;
            std::uint32_t bytes = gpuFormatInfo(t->desc.format)->bytes;
            for (std::int32_t y = r.top; y < r.bottom; ++y)
                for (std::int32_t x = r.left; x < r.right; ++x)
                    gpuWritePixel(t->desc.format, t->pixels.get() + y * t->pitch + x * bytes, color);
        };
        if (rectCount == 0) fill(view);
        for (std::uint32_t i = 0; i < rectCount; ++i) fill(rects[i]);
        // Tells the owning texture which level changed. Levels are numbered face after face: with
        // 4 levels, level 1 of face 2 is number 9.
        if (t->container) t->container->dirtyLevels |= gpuLevelBit(t->face * t->container->levels + t->level);
        return kGpuOk;
    }

    GpuResult backendPresent() override {
        // Must come before the size is worked out, because allocatePixels() is also what sets the
        // pitch.
        backBuffer->allocatePixels();
        std::size_t bytes = static_cast<std::size_t>(backBuffer->pitch) * backBuffer->desc.height;
        // A copy, so that later clears of the back buffer do not show in the front one. Format and
        // size are kept beside it, since a reset may change those of the back buffer.
        front_.assign(backBuffer->pixels.get(), backBuffer->pixels.get() + bytes);
        frontFormat_ = backBuffer->desc.format;
        frontWidth_ = backBuffer->desc.width;
        frontHeight_ = backBuffer->desc.height;
        return kGpuOk;
    }

    GpuResult backendReset() override {
        // In a window, a zero side takes its size from the client area, and each side is filled in
        // by itself: 800 by 0 keeps the 800. With no device window the missing side comes from 640
        // by 480.
        if (parameters.windowed && (parameters.backBufferWidth == 0 || parameters.backBufferHeight == 0)) {
            WindowRect r{0, 0, 640, 480};
            if (parameters.deviceWindow) windowGetClientRect(parameters.deviceWindow, &r);
            if (parameters.backBufferWidth == 0) parameters.backBufferWidth = static_cast<std::uint32_t>(r.right);
            if (parameters.backBufferHeight == 0) parameters.backBufferHeight = static_cast<std::uint32_t>(r.bottom);
        }
        if (parameters.backBufferFormat == kGpuFmtUnknown) parameters.backBufferFormat = kGpuFmtX8R8G8B8;
        // With front_ empty, backendFrontBuffer() gives black until the next present, even though
        // the old front size is still stored.
        front_.clear();
        return kGpuOk;
    }

    GpuResult backendStretchRect(GpuSurfaceCommon* s, const GpuRect& sr, GpuSurfaceCommon* d, const GpuRect& dr,
                                 GpuTextureFilter) override {
        s->allocatePixels();
        d->allocatePixels();
        // Formats whose pixels cannot be read one by one leave the destination as it was, and the
        // call still succeeds.
        if (!gpuPixelFormatReadable(s->desc.format) || !gpuPixelFormatReadable(d->desc.format)) return kGpuOk;
        std::uint32_t sb = gpuFormatInfo(s->desc.format)->bytes, db = gpuFormatInfo(d->desc.format)->bytes;
        std::int32_t dw = dr.right - dr.left, dh = dr.bottom - dr.top, sw = sr.right - sr.left, sh = sr.bottom - sr.top;
        for (std::int32_t y = 0; y < dh; ++y)
            for (std::int32_t x = 0; x < dw; ++x) {
                // Takes the nearest source pixel at or before the scaled position, whatever filter
                // was asked for. Stretching 2 pixels to 4 reads 0, 0, 1, 1; shrinking 4 to 2 reads
                // 0 and 2. An empty destination never gets here, so there is no division by zero.
                std::int32_t sx = sr.left + x * sw / dw, sy = sr.top + y * sh / dh;
                std::uint32_t argb = gpuReadPixel(s->desc.format, s->pixels.get() + sy * s->pitch + sx * sb);
                gpuWritePixel(d->desc.format, d->pixels.get() + (dr.top + y) * d->pitch + (dr.left + x) * db, argb);
            }
        if (d->container) d->container->dirtyLevels |= gpuLevelBit(d->face * d->container->levels + d->level);
        return kGpuOk;
    }

    GpuResult backendReadSurface(GpuSurfaceCommon* s) override {
        s->allocatePixels();  // what the clears and copies left
        return kGpuOk;
    }

    GpuResult backendFrontBuffer(GpuSurfaceCommon* d) override {
        // With no format stored there is nothing to look up; the 4 is then only a filler, as
        // front_ is empty and no pixel is read with it.
        std::uint32_t bytes = frontFormat_ ? gpuFormatInfo(frontFormat_)->bytes : 4;
        std::uint32_t pitch = frontWidth_ * bytes;
        for (std::uint32_t y = 0; y < d->desc.height; ++y)
            for (std::uint32_t x = 0; x < d->desc.width; ++x) {
                // Opaque black stands wherever the destination reaches beyond the presented
                // picture, or when nothing has been presented. Pixels that are read get full alpha
                // too.
                std::uint32_t argb = 0xFF000000u;
                if (x < frontWidth_ && y < frontHeight_ && !front_.empty())
                    argb = gpuReadPixel(frontFormat_, front_.data() + y * pitch + x * bytes) | 0xFF000000u;
                // Written as A8R8G8B8 at 4 bytes a pixel, so the caller must pass a surface of
                // that format with its pixels already allocated.
                gpuWritePixel(kGpuFmtA8R8G8B8, d->pixels.get() + y * d->pitch + x * 4, argb);
            }
        return kGpuOk;
    }

    GpuResult backendCompile(GpuResourceLink* shader, bool vertex) override {
        const std::string& text = vertex ? static_cast<GpuVertexShaderCommon*>(shader)->source
                                         : static_cast<GpuPixelShaderCommon*>(shader)->source;
        // Nothing compiles here; a source without its entry point is what a compiler would refuse.
        return text.find(vertex ? "vsMain" : "psMain") != std::string::npos ? kGpuOk : kGpuErrInvalidCall;
    }

    void backendQuery(GpuQueryCommon*, std::uint32_t) override {}

    GpuResult backendQueryResult(GpuQueryCommon* q, std::uint32_t* count, bool) override {
        // The draws made while the query counted stand for the pixels they would have drawn.
        *count = q->type == kGpuQueryEvent ? 1 : q->recordedDraws;
        return kGpuOk;
    }

    void backendCreated(GpuResourceLink* r) override {
        // Surfaces, and the levels of both kinds of texture, get their memory at creation. This
        // includes default-pool textures, for which build() may have left the pixels unallocated;
        // levels that have theirs are untouched. Other resources match none of the casts.
        GpuObject* o = r->object();
        if (auto* s = dynamic_cast<GpuSurfaceCommon*>(o)) s->allocatePixels();
        if (auto* t = dynamic_cast<GpuTextureCommon*>(o))
            for (auto& s : t->surfaces) s->allocatePixels();
        if (auto* t = dynamic_cast<GpuCubeTextureCommon*>(o))
            for (auto& s : t->surfaces) s->allocatePixels();
    }
    void backendDestroyed(GpuResourceLink*) override {}
    void backendPreLoad(GpuResourceLink*) override {}

private:
    GpuRecorderImpl recorder_;
    std::vector<std::uint8_t> front_;
    GpuFormat frontFormat_ = kGpuFmtUnknown;
    std::uint32_t frontWidth_ = 0, frontHeight_ = 0;
};

class RecordingSystem final : public GpuSystemCommon {
public:
    explicit RecordingSystem(const GpuSystemOptions& o) : GpuSystemCommon(o) {
        // Without a list from the options, two formats in three sizes make six modes. The X8R8G8B8
        // ones come first, so the front of the list is 640 by 480 in that format.
        if (o.modes && o.modeCount) {
            modes.assign(o.modes, o.modes + o.modeCount);
        } else {
            for (GpuFormat f : {kGpuFmtX8R8G8B8, kGpuFmtR5G6B5})
                for (auto [w, h] : {std::pair{640u, 480u}, {800u, 600u}, {1024u, 768u}})
                    modes.push_back(GpuDisplayMode{w, h, 60, f});
        }
        // An unset current mode falls back to the front of the list, so it must be chosen after
        // modes is filled.
        current_ = o.currentMode.format != kGpuFmtUnknown ? o.currentMode
                   : modes.empty()                         ? GpuDisplayMode{640, 480, 60, kGpuFmtX8R8G8B8}
                                                           : modes.front();
    }

    std::uint32_t GetAdapterCount() const override { return 1; }

    GpuResult GetAdapterIdentifier(std::uint32_t adapter, std::uint32_t, GpuAdapterIdentifier* id) const override {
        if (adapter != 0 || !id) return kGpuErrInvalidCall;
        *id = GpuAdapterIdentifier{};
        std::snprintf(id->driver, sizeof id->driver, "velmora-recording");
        std::snprintf(id->description, sizeof id->description, "Recording device");
        std::snprintf(id->deviceName, sizeof id->deviceName, "recording0");
        return kGpuOk;
    }

    GpuResult GetAdapterDisplayMode(std::uint32_t adapter, GpuDisplayMode* mode) const override {
        if (adapter != 0 || !mode) return kGpuErrInvalidCall;
        *mode = current_;
        return kGpuOk;
    }

    GpuDeviceCommon* newDevice(const GpuPresentParameters& p, std::uint32_t behavior) override {
        return new RecordingDevice(this, options.caps, p, behavior);
    }

private:
    GpuDisplayMode current_;
};
}  // namespace

GpuSystem* gpuCreateRecordingSystem(const GpuSystemOptions& options) { return new RecordingSystem(options); }

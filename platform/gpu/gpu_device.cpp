// The device as every back end keeps it: life, loss and reset, frames, and the making of
// resources. States and draws are in gpu_device_states.cpp.
#include "platform/gpu/gpu_local.h"

#include <cstring>

// Keeps the part of a graphics device that is the same for every back end, and passes the real
// work to the backend calls. start brings the back end up, makes the device's own surfaces and
// binds them through resetState; Reset goes the same way with new parameters, and the last Release
// takes it all down. The Create methods check their arguments, fill an object, attach it to the
// device and then show it to the back end. While the device is lost, Present and the read-backs
// report the loss, but Clear and StretchRect succeed and do nothing.
GpuDeviceCommon::GpuDeviceCommon(GpuSystemCommon* system, GpuCapsProfile caps_, const GpuPresentParameters& p,
                                 std::uint32_t behaviorFlags)
    : parameters(p), profile(caps_), behavior(behaviorFlags), system_(system) {
    // The capabilities are worked out once from the profile. Later checks of texture sizes, stream
    // strides, light indices and shader versions read this copy.
    gpuCapsOfProfile(profile, &caps);
    // The first ramp changes nothing: times 257 spreads 0 to 255 over the full 16 bits, so 0 stays
    // 0, 128 becomes 32896 and 255 becomes 65535.
    for (int i = 0; i < 256; ++i)
        gamma.red[i] = gamma.green[i] = gamma.blue[i] = static_cast<std::uint16_t>(i * 257);
    // The device holds the system for its whole life, because format checks and display mode
    // queries go through system_. The destructor gives this reference back.
    system_->AddRef();
    system_->device = this;
}

// The system's pointer to the device is cleared first, since the Release after it may end the
// system and nothing may touch it from then on.
GpuDeviceCommon::~GpuDeviceCommon() {
    system_->device = nullptr;
    system_->Release();
}

// Returns the count that is left. A count above one takes the ordinary path; at one the device is
// torn down here, so callers must not use it after a result of 0.
std::uint32_t GpuDeviceCommon::Release() {
    std::uint32_t refs = GpuObjectAccess::refs(this);
    if (refs == 0) return 0;
    if (refs > 1) return GpuObject::Release();
    // The last reference: what only the device binds goes with it, then the back end, then the
    // device. Resources the engine still holds hold the device, so none is left here.
    resetState();
    // The device's own surfaces end before backendStop, so the back end is still running when they
    // are detached and destroyed.
    dropOwnSurfaces();
    backendStop();
    // The ordinary GpuObject::Release is bypassed on this path, so the last reference is counted
    // down by hand before the delete.
    GpuObjectAccess::decrement(this);
    delete this;
    return 0;
}

// Puts the resource at the head of the list, which takes constant time. It must not be in the list
// already, because its old neighbours would keep pointing at it.
void GpuDeviceCommon::link(GpuResourceLink* r) {
    r->prev = nullptr;
    r->next = resources_;
    if (resources_) resources_->prev = r;
    resources_ = r;
}

// Takes the resource out in constant time. A resource that is not linked has null neighbours and
// is not the head, so unlinking it, or unlinking twice, changes nothing.
void GpuDeviceCommon::unlink(GpuResourceLink* r) {
    if (r->prev)
        r->prev->next = r->next;
    else if (resources_ == r)
        resources_ = r->next;
    if (r->next) r->next->prev = r->prev;
    r->prev = r->next = nullptr;
}

// Counts the default-pool resources the engine still holds; Reset refuses to run while this is
// above zero. An object kept only by a device binding has no engine references and is not counted.
std::uint32_t GpuDeviceCommon::defaultPoolHeld() const {
    std::uint32_t n = 0;
    for (GpuResourceLink* r = resources_; r; r = r->next) {
        GpuObject* o = r->object();
        bool own = o == backBuffer || o == autoDepth;
        if ((r->pool == kGpuPoolDefault || own) && GpuObjectAccess::refs(o) > 0) ++n;
    }
    return n;
}

// --- The device's own surfaces ---------------------------------------------------------------------------
void GpuDeviceCommon::makeOwnSurfaces() {
    // Both surfaces take the size of the back buffer, so parameters must already hold the final
    // size when this runs. That is why start and Reset call backendReset first.
    auto make = [this](GpuFormat format, std::uint32_t usage) {
        GpuSurfaceCommon* s = new GpuSurfaceCommon;
        // A new object starts out with a reference for its creator. Without this step
        // defaultPoolHeld would count the device's own surfaces and every Reset would be refused.
        GpuObjectAccess::decrement(s);  // the engine holds none yet
        GpuObjectAccess::bind(s);       // and the device's own hold keeps unbinding from ending it
        s->implicit = true;
        s->device = this;
        s->pool = kGpuPoolDefault;
        s->lockable = false;
        s->desc = GpuSurfaceDesc{format, kGpuRtypeSurface, usage, kGpuPoolDefault, 0, 0, parameters.backBufferWidth,
                                 parameters.backBufferHeight};
        // Linked like any other resource, so that a back buffer or depth surface the engine has
        // fetched and not released is found by defaultPoolHeld.
        link(s);
        return s;
    };
    backBuffer = make(parameters.backBufferFormat, kGpuUsageRenderTarget);
    backendCreated(backBuffer);
    // Without an automatic depth surface autoDepth stays null, and resetState then binds no depth
    // surface and asks for default state without one.
    if (parameters.enableAutoDepthStencil) {
        autoDepth = make(parameters.autoDepthStencilFormat, kGpuUsageDepthStencil);
        backendCreated(autoDepth);
    }
}

void GpuDeviceCommon::dropOwnSurfaces() {
    // The loop goes over the addresses of the two members so that each can be cleared; a member
    // that is already null is skipped, so a second call does nothing.
    for (GpuSurfaceCommon** s : {&backBuffer, &autoDepth})
        if (*s) {
            // The member is cleared before the surface is destroyed, so the device no longer names
            // it while it is being taken apart.
            GpuSurfaceCommon* surface = *s;
            *s = nullptr;
            surface->holdDevice(false);
            surface->detach();
            GpuObjectAccess::destroyOwned(surface);
        }
}

// Puts bindings, state record and change marks back to their starting values. The own surfaces
// must exist if they are to be bound, so start and Reset call makeOwnSurfaces just before this.
void GpuDeviceCommon::resetState() {
    for (GpuBaseTexture*& t : boundTextures) gpuRebind(t, static_cast<GpuBaseTexture*>(nullptr));
    textureStages = 0;
    for (GpuVertexBufferCommon*& v : boundStreams) gpuRebind(v, static_cast<GpuVertexBufferCommon*>(nullptr));
    gpuRebind(boundIndices, static_cast<GpuIndexBufferCommon*>(nullptr));
    gpuRebind(boundDeclaration, static_cast<GpuDeclarationCommon*>(nullptr));
    gpuRebind(boundVertexShader, static_cast<GpuVertexShaderCommon*>(nullptr));
    gpuRebind(boundPixelShader, static_cast<GpuPixelShaderCommon*>(nullptr));
    // The back buffer and the automatic depth surface are the default targets. autoDepth may be
    // null, which leaves the device with no depth surface.
    gpuRebind(boundTarget, backBuffer);
    gpuRebind(boundDepth, autoDepth);
    // This fills the whole state record, so everything derived from it or written into it, such as
    // the stride, the target pointers and the shape, has to come afterwards.
    gpuDefaultState(&state, parameters.backBufferWidth, parameters.backBufferHeight, autoDepth != nullptr);
    fvfStride = gpuFvfStride(state.fvf);
    // The record carries plain copies of the two bindings. They must name the same surfaces as
    // boundTarget and boundDepth, which are the pointers that hold them.
    state.renderTarget = boundTarget;
    state.depthStencil = boundDepth;
    // The shape is computed in full here; from then on the setters only swap single terms in and
    // out, so it has to start out matching the record.
    programShape = shapeOfState();
    countingQueries.clear();
    // After a reset nothing set earlier can be relied on, so every group of state and every
    // sampler bit is marked as changed.
    changes = kGpuChangeAll;
    samplerChanges = ~0u;
}

// --- Life ------------------------------------------------------------------------------------------------
bool GpuDeviceCommon::start() {
    // backendReset runs before the surfaces are made because it settles a windowed size of 0. If
    // either step fails, no surfaces are made and no state is set.
    if (!backendStart() || backendReset() != kGpuOk) return false;
    makeOwnSurfaces();
    resetState();
    return true;
}

// Tells the engine what to do next: kGpuErrDeviceLost means wait, as Reset would fail too, and
// kGpuErrDeviceNotReset means that Reset may now be tried.
GpuResult GpuDeviceCommon::TestCooperativeLevel() {
    switch (loss) {
    case kGpuNotLost: return kGpuOk;
    case kGpuLost: return kGpuErrDeviceLost;
    case kGpuLostResettable: return kGpuErrDeviceNotReset;
    }
    return kGpuOk;
}

// Going from lost to resettable is the same loss, so the generation moves only when a working
// device becomes lost. Setting kGpuNotLost clears the loss without a Reset and leaves the
// generation alone.
void GpuDeviceCommon::SimulateLoss(GpuSimulatedLoss l) {
    if (l != kGpuNotLost && loss == kGpuNotLost) ++lossGeneration;
    loss = l;
}

// Arms the next count resets to fail. A negative count is taken as 0, so the test in Reset can
// simply look for a value above zero.
void GpuDeviceCommon::SimulateResetFailures(int count) { resetFailures = count > 0 ? count : 0; }

// A null device gives counts that are all zero. Any other pointer must be a GpuDeviceCommon,
// because the cast is not checked.
GpuProgramCounts gpuProgramCounts(GpuDevice* device) {
    return device ? static_cast<GpuDeviceCommon*>(device)->backendProgramCounts() : GpuProgramCounts{};
}

// Marks everything as changed without altering any state, then lets the back end drop what it
// remembers. The bindings and the record stay as they were.
void GpuDeviceCommon::InvalidateStateCache() {
    changes = kGpuChangeAll;
    samplerChanges = ~0u;
    backendInvalidate();
}

// The refusals are tested in order: null parameters, a device still fully lost, default-pool
// objects still held, and last an armed failure. A refused call for one of the first three reasons
// does not use up an armed failure.
GpuResult GpuDeviceCommon::Reset(GpuPresentParameters* p) {
    GpuResult result = kGpuOk;
    if (!p)
        result = kGpuErrInvalidCall;
    else if (loss == kGpuLost)
        result = kGpuErrDeviceLost;
    else if (defaultPoolHeld() > 0)
        result = kGpuErrInvalidCall;
    else if (resetFailures > 0) {
        --resetFailures;
        // A failed reset turns a working device into a lost one, so it opens a new generation. If
        // the device was lost already, the generation moved when that loss began.
        if (loss == kGpuNotLost) ++lossGeneration;
        loss = kGpuLostResettable;
        result = kGpuErrDeviceLost;
    }
    if (result == kGpuOk) {
        // The changes are made on a copy, so the device keeps its old parameters until its old
        // surfaces are gone.
        GpuPresentParameters next = *p;
        // A missing window means the present one is kept, and a back buffer count of 0 means one.
        if (!next.deviceWindow) next.deviceWindow = parameters.deviceWindow;
        if (next.backBufferCount == 0) next.backBufferCount = 1;
        ++lossGeneration;  // queries issued before a reset never answer
        // The bindings go before the device's own surfaces they may hold.
        for (GpuBaseTexture*& t : boundTextures) gpuRebind(t, static_cast<GpuBaseTexture*>(nullptr));
        textureStages = 0;
        // These are set to null rather than to the own surfaces, since dropOwnSurfaces is about to
        // destroy those and a binding would be left pointing at them.
        gpuRebind(boundTarget, static_cast<GpuSurfaceCommon*>(nullptr));
        gpuRebind(boundDepth, static_cast<GpuSurfaceCommon*>(nullptr));
        dropOwnSurfaces();
        parameters = next;
        result = backendReset();  // fixes a windowed size of 0 from the window
        *p = parameters;
        // Made after backendReset so that the surfaces get the size it settled. resetState then
        // binds them and clears the remaining bindings, such as streams and shaders.
        makeOwnSurfaces();
        resetState();
        // A loss ends only when the back end has reset. If it fails, the device stays in the loss
        // state it had and the result carries the error.
        if (result == kGpuOk) loss = kGpuNotLost;
    }
    // Refused resets are recorded as well, with the result as the first value.
    note(kGpuCallReset, static_cast<std::uint32_t>(result));
    return result;
}

// A lost device answers with an error here and records nothing, so this is one of the calls
// through which the engine learns of the loss.
GpuResult GpuDeviceCommon::Present() {
    if (loss != kGpuNotLost) return kGpuErrDeviceLost;
    note(kGpuCallPresent);
    return backendPresent();
}

// Scenes do not nest: a second begin without an end is refused. The flag matters to draw, which
// rejects draws made outside a scene.
GpuResult GpuDeviceCommon::BeginScene() {
    if (state.inScene) return kGpuErrInvalidCall;
    state.inScene = true;
    note(kGpuCallBeginScene);
    return kGpuOk;
}

GpuResult GpuDeviceCommon::EndScene() {
    if (!state.inScene) return kGpuErrInvalidCall;
    state.inScene = false;
    note(kGpuCallEndScene);
    return kGpuOk;
}

// At least one of the three clear flags is needed, and rectangles may be null only when their
// count is 0. The call is recorded even on a lost device, where it then succeeds without touching
// any pixels.
GpuResult GpuDeviceCommon::Clear(std::uint32_t rectCount, const GpuRect* rects, std::uint32_t flags,
                                 std::uint32_t color, float z, std::uint32_t stencil) {
    if ((rectCount && !rects) || !(flags & (kGpuClearTarget | kGpuClearZBuffer | kGpuClearStencil)))
        return kGpuErrInvalidCall;
    // Depth and stencil clears need a bound depth surface; asking for one along with the target
    // makes the whole call fail.
    if ((flags & (kGpuClearZBuffer | kGpuClearStencil)) && !boundDepth) return kGpuErrInvalidCall;
    // The recorder keeps 32-bit integers, so the depth value goes in as the bits of its float.
    note(kGpuCallClear, flags, color, gpuFloatBits(z), stencil);
    if (loss != kGpuNotLost) return kGpuOk;
    return backendClear(rectCount, rects, flags, color, z, stencil);
}

GpuResult GpuDeviceCommon::GetDeviceCaps(GpuCaps* out) const {
    if (!out) return kGpuErrInvalidCall;
    *out = caps;
    return kGpuOk;
}

// A window shares the desktop, so its mode is the adapter's. In full screen the mode is built from
// the device's own parameters.
GpuResult GpuDeviceCommon::GetDisplayMode(GpuDisplayMode* mode) const {
    if (!mode) return kGpuErrInvalidCall;
    if (parameters.windowed) return system_->GetAdapterDisplayMode(0, mode);
    *mode = GpuDisplayMode{parameters.backBufferWidth, parameters.backBufferHeight, parameters.fullScreenRefreshRate,
                           parameters.backBufferFormat};
    return kGpuOk;
}

void GpuDeviceCommon::SetGammaRamp(std::uint32_t, const GpuGammaRamp* ramp) {
    if (!ramp) return;
    gamma = *ramp;
    note(kGpuCallSetGammaRamp);
}

void GpuDeviceCommon::GetGammaRamp(GpuGammaRamp* ramp) const {
    if (ramp) *ramp = gamma;
}

// Only a mixed device can switch. On others the mode is fixed at creation, so a request for the
// mode in use succeeds and the opposite one fails: with kGpuCreateSoftwareVertexProcessing, true
// is accepted and false is not.
GpuResult GpuDeviceCommon::SetSoftwareVertexProcessing(bool software) {
    if (!(behavior & kGpuCreateMixedVertexProcessing)) {
        bool fixed = behavior & kGpuCreateSoftwareVertexProcessing;
        return software == fixed ? kGpuOk : kGpuErrInvalidCall;
    }
    state.softwareVertexProcessing = software;
    note(kGpuCallSetSoftwareVertexProcessing, software);
    return kGpuOk;
}

bool GpuDeviceCommon::GetSoftwareVertexProcessing() const {
    if (!(behavior & kGpuCreateMixedVertexProcessing)) return behavior & kGpuCreateSoftwareVertexProcessing;
    return state.softwareVertexProcessing;
}

// --- Resources ---------------------------------------------------------------------------------------------
namespace {
bool isDepthFormat(GpuFormat f) {
    const GpuFormatInfo* info = gpuFormatInfo(f);
    return info && info->depth;
}

// The caller names the interface type T, so the pointer to the concrete object is converted to it
// on the way in.
template <class T> GpuResult out(T* object, T** where) {
    *where = object;
    return kGpuOk;
}
}  // namespace

// The result pointer is nulled before the other checks, so a caller who ignores the error finds
// null and not an old pointer. The other Create methods with a result pointer do the same.
GpuResult GpuDeviceCommon::CreateVertexBuffer(std::uint32_t length, std::uint32_t usage, std::uint32_t fvf,
                                              GpuPool pool, GpuVertexBuffer** buffer) {
    if (!buffer) return kGpuErrInvalidCall;
    *buffer = nullptr;
    // Dynamic buffers cannot be managed, and target usages belong to surfaces and textures. Pools
    // above kGpuPoolSystemMem are refused here, though checkTexture accepts them up to
    // kGpuPoolScratch.
    if (length == 0 || pool > kGpuPoolSystemMem || ((usage & kGpuUsageDynamic) && pool == kGpuPoolManaged) ||
        (usage & (kGpuUsageRenderTarget | kGpuUsageDepthStencil)))
        return kGpuErrInvalidCall;
    // A format of 0 is allowed, for buffers read through a declaration. Any other value must
    // describe a vertex with a size.
    if (fvf && gpuFvfStride(fvf) == 0) return kGpuErrInvalidCall;
    auto* b = new GpuVertexBufferCommon;
    b->size = length;
    b->usage = usage;
    b->fvf = fvf;
    // The trailing parentheses zero the memory, so a buffer that is read before it is filled gives
    // zeros.
    b->data.reset(new std::uint8_t[length]());
    b->attach(this, pool);
    // The back end is told last, when size, usage, format, memory and pool are all in place.
    backendCreated(b);
    return out<GpuVertexBuffer>(b, buffer);
}

GpuResult GpuDeviceCommon::CreateIndexBuffer(std::uint32_t length, std::uint32_t usage, GpuFormat format,
                                             GpuPool pool, GpuIndexBuffer** buffer) {
    if (!buffer) return kGpuErrInvalidCall;
    *buffer = nullptr;
    if (length == 0 || pool > kGpuPoolSystemMem || (format != kGpuFmtIndex16 && format != kGpuFmtIndex32) ||
        ((usage & kGpuUsageDynamic) && pool == kGpuPoolManaged) ||
        (usage & (kGpuUsageRenderTarget | kGpuUsageDepthStencil)))
        return kGpuErrInvalidCall;
    auto* b = new GpuIndexBufferCommon;
    b->size = length;
    b->usage = usage;
    b->format = format;
    b->data.reset(new std::uint8_t[length]());
    b->attach(this, pool);
    backendCreated(b);
    return out<GpuIndexBuffer>(b, buffer);
}

namespace {
// The rules shared by textures and cube textures; kGpuOk when the texture may be made.
GpuResult checkTexture(const GpuSystemCommon* system, const GpuCaps& caps, std::uint32_t width, std::uint32_t height,
                       std::uint32_t usage, GpuFormat format, GpuPool pool, GpuResourceType type) {
    if (width == 0 || height == 0 || width > caps.maxTextureWidth || height > caps.maxTextureHeight)
        return kGpuErrInvalidCall;
    if (pool > kGpuPoolScratch) return kGpuErrInvalidCall;
    bool render = usage & (kGpuUsageRenderTarget | kGpuUsageDepthStencil);
    if (render && pool != kGpuPoolDefault) return kGpuErrInvalidCall;
    if ((usage & kGpuUsageDynamic) && pool == kGpuPoolManaged) return kGpuErrInvalidCall;
    const GpuFormatInfo* info = gpuFormatInfo(format);
    // Depth formats and depth usage go together: a depth format without the usage is refused, and
    // so is the usage with a colour format.
    if (!info || info->depth != ((usage & kGpuUsageDepthStencil) != 0)) return kGpuErrInvalidCall;
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32.
    bool pow2 = !(width & (width - 1)) && !(height & (height - 1));
    // Other sizes fail only where the capabilities demand powers of two and do not grant the
    // conditional exception.
    if (!pow2 && (caps.textureCaps & kGpuTexCapsPow2) && !(caps.textureCaps & kGpuTexCapsNonPow2Conditional))
        return kGpuErrInvalidCall;
    if (type == kGpuRtypeCubeTexture && !(caps.textureCaps & kGpuTexCapsCubeMap)) return kGpuErrInvalidCall;
    if (system->CheckDeviceFormat(0, kGpuDevHal, kGpuFmtX8R8G8B8, usage & (kGpuUsageRenderTarget | kGpuUsageDepthStencil),
                                  type, format) != kGpuOk)
        return kGpuErrInvalidCall;
    return kGpuOk;
}
}  // namespace

GpuResult GpuDeviceCommon::CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                         std::uint32_t usage, GpuFormat format, GpuPool pool, GpuTexture** texture) {
    if (!texture) return kGpuErrInvalidCall;
    *texture = nullptr;
    if (GpuResult r = checkTexture(system_, caps, width, height, usage, format, pool, kGpuRtypeTexture); r != kGpuOk)
        return r;
    auto* t = new GpuTextureCommon;
    t->type = kGpuRtypeTexture;
    t->width = width;
    t->height = height;
    t->levels = levels;
    t->usage = usage;
    t->format = format;
    t->attach(this, pool);
    // build is given nothing but the device, so size, levels, format and pool must be set in the
    // texture before it.
    t->build(this);
    backendCreated(t);
    return out<GpuTexture>(t, texture);
}

GpuResult GpuDeviceCommon::CreateCubeTexture(std::uint32_t edge, std::uint32_t levels, std::uint32_t usage,
                                             GpuFormat format, GpuPool pool, GpuCubeTexture** texture) {
    if (!texture) return kGpuErrInvalidCall;
    *texture = nullptr;
    if (GpuResult r = checkTexture(system_, caps, edge, edge, usage, format, pool, kGpuRtypeCubeTexture); r != kGpuOk)
        return r;
    auto* t = new GpuCubeTextureCommon;
    t->type = kGpuRtypeCubeTexture;
    t->width = t->height = edge;
    t->levels = levels;
    t->usage = usage;
    t->format = format;
    t->attach(this, pool);
    t->build(this);
    backendCreated(t);
    return out<GpuCubeTexture>(t, texture);
}

namespace {
// Makes a surface without pixels. CreateOffscreenPlainSurface allocates them at once, while
// GetRenderTargetData does so for a target when it is first read back.
GpuSurfaceCommon* newSurface(GpuDeviceCommon* device, std::uint32_t width, std::uint32_t height, GpuFormat format,
                             std::uint32_t usage, GpuPool pool, bool lockable) {
    auto* s = new GpuSurfaceCommon;
    s->desc = GpuSurfaceDesc{format, kGpuRtypeSurface, usage, pool, 0, 0, width, height};
    s->lockable = lockable;
    s->attach(device, pool);
    return s;
}
}  // namespace

GpuResult GpuDeviceCommon::CreateRenderTarget(std::uint32_t width, std::uint32_t height, GpuFormat format,
                                              std::uint32_t multiSampleType, std::uint32_t, bool lockable,
                                              GpuSurface** surface) {
    if (!surface) return kGpuErrInvalidCall;
    *surface = nullptr;
    // Multisampling is not offered, so any type but 0 fails. The format must also be a colour
    // format whose pixels can be read.
    if (width == 0 || height == 0 || multiSampleType != 0 || isDepthFormat(format) || !gpuPixelFormatReadable(format) ||
        system_->CheckDeviceFormat(0, kGpuDevHal, kGpuFmtX8R8G8B8, kGpuUsageRenderTarget, kGpuRtypeSurface, format) !=
            kGpuOk)
        return kGpuErrInvalidCall;
    GpuSurfaceCommon* s = newSurface(this, width, height, format, kGpuUsageRenderTarget, kGpuPoolDefault, lockable);
    backendCreated(s);
    return out<GpuSurface>(s, surface);
}

GpuResult GpuDeviceCommon::CreateDepthStencilSurface(std::uint32_t width, std::uint32_t height, GpuFormat format,
                                                     std::uint32_t multiSampleType, std::uint32_t, bool,
                                                     GpuSurface** surface) {
    if (!surface) return kGpuErrInvalidCall;
    *surface = nullptr;
    if (width == 0 || height == 0 || multiSampleType != 0 || !isDepthFormat(format) ||
        system_->CheckDeviceFormat(0, kGpuDevHal, kGpuFmtX8R8G8B8, kGpuUsageDepthStencil, kGpuRtypeSurface, format) !=
            kGpuOk)
        return kGpuErrInvalidCall;
    // Whether a depth surface can be locked follows from its format; the caller's own wish is an
    // unnamed parameter and is ignored.
    GpuSurfaceCommon* s = newSurface(this, width, height, format, kGpuUsageDepthStencil, kGpuPoolDefault,
                                     format == kGpuFmtD16Lockable);
    backendCreated(s);
    return out<GpuSurface>(s, surface);
}

GpuResult GpuDeviceCommon::CreateOffscreenPlainSurface(std::uint32_t width, std::uint32_t height, GpuFormat format,
                                                       GpuPool pool, GpuSurface** surface) {
    if (!surface) return kGpuErrInvalidCall;
    *surface = nullptr;
    if (width == 0 || height == 0 || (pool != kGpuPoolSystemMem && pool != kGpuPoolScratch) || isDepthFormat(format) ||
        !gpuFormatInfo(format))
        return kGpuErrInvalidCall;
    GpuSurfaceCommon* s = newSurface(this, width, height, format, 0, pool, true);
    s->allocatePixels();
    backendCreated(s);
    return out<GpuSurface>(s, surface);
}

GpuResult GpuDeviceCommon::CreateVertexDeclaration(const GpuVertexElement* elements,
                                                   GpuVertexDeclaration** declaration) {
    if (!declaration || !elements) return kGpuErrInvalidCall;
    *declaration = nullptr;
    std::vector<GpuVertexElement> list;
    // The list ends at the element whose stream is 0xFF, and the caller must supply it. Up to 64
    // elements fit; a 65th before the end mark is refused.
    for (const GpuVertexElement* e = elements; e->stream != 0xFF; ++e) {
        // The bound on the type also protects the byte table in elementsEnd, which is indexed by
        // it without a further check.
        if (list.size() >= 64 || e->stream >= kGpuStreams || e->type > kGpuDeclShort4 || e->usage > kGpuDeclUsageColor ||
            e->usageIndex > 7)
            return kGpuErrInvalidCall;
        list.push_back(*e);
    }
    auto* d = new GpuDeclarationCommon;
    d->elements = std::move(list);
    // Declarations and shaders go into the managed pool, so defaultPoolHeld does not count them
    // and the engine may keep them through a Reset.
    d->attach(this, kGpuPoolManaged);
    backendCreated(d);
    return out<GpuVertexDeclaration>(d, declaration);
}

namespace {
// A shader of either kind: its source kept, compiled by the back end.
template <class Common, class Interface>
GpuResult makeShader(GpuDeviceCommon* device, bool vertex, std::uint32_t version, const char* source,
                     std::size_t length, Interface** shader) {
    if (!shader) return kGpuErrInvalidCall;
    *shader = nullptr;
    // A shader version of 0 in the capabilities means this kind of shader is not available, so
    // creation fails before anything is made.
    if (!source || version == 0) return kGpuErrInvalidCall;
    auto* s = new Common;
    s->source.assign(source, length);
    s->attach(device, kGpuPoolManaged);
    if (device->backendCompile(s, vertex) != kGpuOk) {
        // This drops the only reference, so a shader that fails to compile does not outlive the
        // call and the caller's pointer stays null.
        s->Release();
        return kGpuErrInvalidCall;
    }
    *shader = s;
    return kGpuOk;
}
}  // namespace

GpuResult GpuDeviceCommon::CreateVertexShader(const char* source, std::size_t length, GpuVertexShader** shader) {
    return makeShader<GpuVertexShaderCommon>(this, true, caps.vertexShaderVersion, source, length, shader);
}

GpuResult GpuDeviceCommon::CreatePixelShader(const char* source, std::size_t length, GpuPixelShader** shader) {
    return makeShader<GpuPixelShaderCommon>(this, false, caps.pixelShaderVersion, source, length, shader);
}

// With a null result pointer the call only asks whether the type is supported. Event queries are
// available on every profile, occlusion queries only where the profile has them.
GpuResult GpuDeviceCommon::CreateQuery(GpuQueryType type, GpuQuery** query) {
    bool supported = type == kGpuQueryEvent || (type == kGpuQueryOcclusion && gpuProfileHasQueries(profile));
    if (!supported) {
        if (query) *query = nullptr;
        return kGpuErrNotAvailable;
    }
    if (!query) return kGpuOk;
    auto* q = new GpuQueryCommon;
    q->type = type;
    // Queries count as default-pool objects, so one the engine still holds makes Reset fail.
    q->attach(this, kGpuPoolDefault);
    backendCreated(q);
    return out<GpuQuery>(q, query);
}

// --- Targets and copies --------------------------------------------------------------------------------------
namespace {
GpuSurfaceCommon* ours(GpuSurface* s) { return static_cast<GpuSurfaceCommon*>(s); }

GpuRect whole(const GpuSurfaceCommon* s) {
    return GpuRect{0, 0, static_cast<std::int32_t>(s->desc.width), static_cast<std::int32_t>(s->desc.height)};
}

// Right and bottom are exclusive, so on a surface 640 wide a right edge of 640 fits and 641 does
// not. Empty and reversed rectangles are refused.
bool inside(const GpuRect& r, const GpuSurfaceCommon* s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<std::int32_t>(s->desc.width) && r.bottom <= static_cast<std::int32_t>(s->desc.height);
}
}  // namespace

// The caller gets a reference of its own and must release it, or defaultPoolHeld will see the back
// buffer as held and Reset will be refused.
GpuResult GpuDeviceCommon::GetBackBuffer(std::uint32_t index, GpuSurface** surface) {
    if (!surface) return kGpuErrInvalidCall;
    *surface = nullptr;
    if (index != 0 || !backBuffer) return kGpuErrInvalidCall;
    backBuffer->AddRef();
    *surface = backBuffer;
    return kGpuOk;
}

// There is one target slot and it cannot be emptied: null is refused. Setting a target also resets
// viewport and scissor to its full size, even if it was bound already, so both must be set after
// it.
GpuResult GpuDeviceCommon::SetRenderTarget(std::uint32_t index, GpuSurface* surface) {
    GpuSurfaceCommon* s = ours(surface);
    if (index != 0 || !s || !(s->desc.usage & kGpuUsageRenderTarget)) return kGpuErrInvalidCall;
    gpuRebind(boundTarget, s);
    state.renderTarget = s;
    state.viewport = GpuViewport{0, 0, s->desc.width, s->desc.height, 0.0f, 1.0f};
    changes |= kGpuChangeCamera | kGpuChangeRaster;
    state.scissor = whole(s);
    note(kGpuCallSetRenderTarget, index, 0, 0, 0, s);
    return kGpuOk;
}

GpuResult GpuDeviceCommon::GetRenderTarget(std::uint32_t index, GpuSurface** surface) {
    if (!surface) return kGpuErrInvalidCall;
    *surface = nullptr;
    if (index != 0 || !boundTarget) return kGpuErrNotFound;
    boundTarget->AddRef();
    *surface = boundTarget;
    return kGpuOk;
}

// Null is allowed and leaves the device without a depth surface. Unlike SetRenderTarget, this does
// not touch the viewport.
GpuResult GpuDeviceCommon::SetDepthStencilSurface(GpuSurface* surface) {
    GpuSurfaceCommon* s = ours(surface);
    if (s && !(s->desc.usage & kGpuUsageDepthStencil)) return kGpuErrInvalidCall;
    gpuRebind(boundDepth, s);
    state.depthStencil = s;
    changes |= kGpuChangeRaster;  // the depth test needs a depth surface
    note(kGpuCallSetDepthStencilSurface, 0, 0, 0, 0, s);
    return kGpuOk;
}

GpuResult GpuDeviceCommon::GetDepthStencilSurface(GpuSurface** surface) {
    if (!surface) return kGpuErrInvalidCall;
    *surface = nullptr;
    if (!boundDepth) return kGpuErrNotFound;
    boundDepth->AddRef();
    *surface = boundDepth;
    return kGpuOk;
}

GpuResult GpuDeviceCommon::GetFrontBufferData(GpuSurface* destination) {
    GpuSurfaceCommon* d = ours(destination);
    if (!d || d->desc.format != kGpuFmtA8R8G8B8 ||
        (d->desc.pool != kGpuPoolSystemMem && d->desc.pool != kGpuPoolScratch) || d->locked)
        return kGpuErrInvalidCall;
    GpuDisplayMode mode;
    GetDisplayMode(&mode);
    // In a window the copy must have the size of the back buffer, in full screen that of the
    // display mode. Any other size is refused, as nothing is scaled here.
    std::uint32_t w = parameters.windowed ? parameters.backBufferWidth : mode.width;
    std::uint32_t h = parameters.windowed ? parameters.backBufferHeight : mode.height;
    if (d->desc.width != w || d->desc.height != h) return kGpuErrInvalidCall;
    // Wrong arguments are reported before the loss, so a lost device still answers a bad call with
    // kGpuErrInvalidCall.
    if (loss != kGpuNotLost) return kGpuErrDeviceLost;
    d->allocatePixels();
    return backendFrontBuffer(d);
}

GpuResult GpuDeviceCommon::StretchRect(GpuSurface* source, const GpuRect* sourceRect, GpuSurface* destination,
                                       const GpuRect* destinationRect, GpuTextureFilter filter) {
    GpuSurfaceCommon *s = ours(source), *d = ours(destination);
    if (!s || !d || s == d || s->desc.pool != kGpuPoolDefault || d->desc.pool != kGpuPoolDefault ||
        !(d->desc.usage & kGpuUsageRenderTarget) || (s->desc.usage & kGpuUsageDepthStencil) ||
        filter > kGpuTexfLinear)
        return kGpuErrInvalidCall;
    // A null rectangle stands for the whole surface. The two may differ in size, and the filter is
    // passed on for the scaling.
    GpuRect sr = sourceRect ? *sourceRect : whole(s), dr = destinationRect ? *destinationRect : whole(d);
    if (!inside(sr, s) || !inside(dr, d)) return kGpuErrInvalidCall;
    note(kGpuCallStretchRect, 0, 0, 0, 0, d);
    if (loss != kGpuNotLost) return kGpuOk;
    return backendStretchRect(s, sr, d, dr, filter);
}

GpuResult GpuDeviceCommon::GetRenderTargetData(GpuSurface* renderTarget, GpuSurface* destination) {
    GpuSurfaceCommon *s = ours(renderTarget), *d = ours(destination);
    if (!s || !d || !(s->desc.usage & kGpuUsageRenderTarget) || d->desc.pool != kGpuPoolSystemMem ||
        s->desc.width != d->desc.width || s->desc.height != d->desc.height || s->desc.format != d->desc.format ||
        d->locked)
        return kGpuErrInvalidCall;
    if (loss != kGpuNotLost) return kGpuErrDeviceLost;
    // The back end reads into the target's own pixel memory, so that has to exist first; the copy
    // to the destination follows from there.
    s->allocatePixels();
    GpuResult r = backendReadSurface(s);
    if (r != kGpuOk) return r;
    // The destination is touched only after the read has succeeded, so a failure leaves its
    // contents alone.
    d->allocatePixels();
    // Size and format were checked to be equal, so one block copy serves for all rows. With a
    // pitch of 2560 bytes and 480 rows it moves 1228800 bytes.
    std::memcpy(d->pixels.get(), s->pixels.get(), static_cast<std::size_t>(s->pitch) * gpuFormatRows(s->desc.format, s->desc.height));
    return kGpuOk;
}

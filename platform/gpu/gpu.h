// platform/gpu: the engine's graphics device, shaped after the device the render code was written
// against, over OpenGL 3.3 core (through libepoxy, on the SDL2 window's context) or over a
// recording back end that draws nothing.
//
// Shape. A GpuSystem lists adapters and display modes, answers format checks and makes one
// GpuDevice for a window. The device holds every state as the engine sets it (render states,
// texture-stage and sampler states, transforms, lights, material, textures, streams, shaders and
// their constants), makes the resources (vertex and index buffers, textures, cube textures,
// surfaces, render targets, depth surfaces, vertex declarations, shaders, queries) and draws.
// Objects are counted: AddRef and Release return the count left, and an object goes when the
// count reaches 0. A surface of a texture shares its texture's count. The device holds its own
// reference to whatever is bound to it (a texture on a stage, a stream, the indices, the render
// target), as the engine's code expects.
//
// Conventions at this boundary are the engine's, whatever the back end does below: row vectors
// (p x World x View x Projection), depth 0..1, clockwise front faces, colours as 32-bit ARGB words
// (B, G, R, A in memory), the top-left texel at texture coordinate (0, 0), pixel centres on whole
// coordinates (a pre-transformed vertex at x = -0.5 lies on the left edge of the target), and
// locked texture rows from the top. The OpenGL back end converts.
//
// Pools. DEFAULT resources live on the card and are lost with the device: Reset refuses
// (kGpuErrInvalidCall) while any of them exists, so the engine must release them on a loss and
// make them again after the reset; the back buffer and the automatic depth surface are the
// device's and are made anew by Reset. MANAGED resources survive a reset and keep a copy in
// memory, so they can be read back; SYSTEMMEM and SCRATCH ones live in memory only and cannot be
// drawn with. Locks hand out memory of the resource's own: DISCARD starts a dynamic buffer afresh,
// NOOVERWRITE promises not to touch what pending draws read, READONLY leaves the contents as they
// were. A render target or depth surface can be locked only when made lockable.
//
// Loss. TestCooperativeLevel says whether the device can draw (kGpuOk), is lost
// (kGpuErrDeviceLost: draws do nothing, Present fails, Reset fails) or waits for a Reset
// (kGpuErrDeviceNotReset). Reset makes the back buffer anew and returns every state to its
// default, as a real reset does. The OpenGL context is never lost on its own; the loss switch of
// GpuDevice (SimulateLoss) makes any back end act lost, so that tests drive the reset path.
//
// Fixed function. With no shader set, the device draws with the fixed-function pipeline: up to 8
// lights with material sources, fog (vertex or table, linear, exponential), texture stages with
// their operations, arguments, temporary register and coordinate generation and transforms, alpha
// test, vertex blending of up to 4 world matrices and pre-transformed vertices. The OpenGL back
// end turns each distinct state into a generated GLSL program, cached by a packed key.
//
// Shaders are GLSL in one convention (gpu_shaders.h); the engine's constant registers are
// uniform vec4 c[256] (vertex) and p[32] (pixel), indexed as the engine sets them.
//
// Capabilities. The device reports one card (a GpuCapsProfile, shader model 2 by default);
// ValidateDevice, CreateQuery and the shader calls keep to it, so a lower profile drives the
// engine's fallback paths on the same machine.
//
// Threads. One thread (the one that made the device) calls the device. A texture of the MANAGED
// pool on a device made with kGpuCreateMultithreaded may also be locked and filled on another
// thread; its upload waits for the device's thread.
//
// Failure. Calls return negative GpuResults and leave their out-pointers null; nothing here shows
// a message. The layer's own live-object count (gpuLiveObjectCount) says what has not been
// released, so tests can show that nothing leaked.
#pragma once

#include "platform/gpu/gpu_types.h"

#include <cstddef>
#include <cstdint>

class GpuDevice;

// --- Counted objects ------------------------------------------------------------------------------
class GpuObject {
public:
    // The count after the call.
    virtual std::uint32_t AddRef();
    // The count after the call; at 0 the object is gone (once nothing binds it to the device). A
    // release of an object whose count is 0 already returns 0 and does nothing.
    virtual std::uint32_t Release();

protected:
    GpuObject();
    virtual ~GpuObject();
    GpuObject(const GpuObject&) = delete;
    GpuObject& operator=(const GpuObject&) = delete;
    // The engine's count fell to 0 while the device still binds the object, or rose from 0 again.
    virtual void referencesGone() {}
    virtual void referencesBack() {}

private:
    friend struct GpuObjectAccess;
    std::uint32_t refs_ = 1;   // the engine's references
    std::uint32_t binds_ = 0;  // the device's references (bound as a texture, stream, target, ...)
};

class GpuResource : public GpuObject {
public:
    virtual GpuResourceType GetType() const = 0;
    virtual GpuPool GetPool() const = 0;
    // Makes sure the resource is on the card; MANAGED resources upload what changed.
    virtual void PreLoad() = 0;
};

class GpuVertexBuffer : public GpuResource {
public:
    // Locks size bytes from offset (size 0: to the end) and gives their address. kGpuOk, or
    // kGpuErrInvalidCall for a range outside the buffer or a buffer locked already.
    virtual GpuResult Lock(std::uint32_t offset, std::uint32_t size, void** data, std::uint32_t flags) = 0;
    // kGpuOk, or kGpuErrInvalidCall when the buffer is not locked.
    virtual GpuResult Unlock() = 0;
    virtual GpuResult GetDesc(GpuVertexBufferDesc* desc) const = 0;
};

class GpuIndexBuffer : public GpuResource {
public:
    virtual GpuResult Lock(std::uint32_t offset, std::uint32_t size, void** data, std::uint32_t flags) = 0;
    virtual GpuResult Unlock() = 0;
    virtual GpuResult GetDesc(GpuIndexBufferDesc* desc) const = 0;
};

class GpuSurface : public GpuResource {
public:
    virtual GpuResult GetDesc(GpuSurfaceDesc* desc) const = 0;
    // Locks the rectangle (null: all). kGpuErrInvalidCall when the surface cannot be locked or is
    // locked already, or for a rectangle outside it (block-compressed surfaces: on 4 x 4 blocks).
    virtual GpuResult LockRect(GpuLockedRect* locked, const GpuRect* rect, std::uint32_t flags) = 0;
    virtual GpuResult UnlockRect() = 0;
};

class GpuBaseTexture : public GpuResource {
public:
    virtual std::uint32_t GetLevelCount() const = 0;
    // Sets the most detailed level drawn from (MANAGED textures only; others ignore it) and returns
    // the previous one.
    virtual std::uint32_t SetLOD(std::uint32_t level) = 0;
    virtual std::uint32_t GetLOD() const = 0;
};

class GpuTexture : public GpuBaseTexture {
public:
    virtual GpuResult GetLevelDesc(std::uint32_t level, GpuSurfaceDesc* desc) const = 0;
    // The surface of a level (sharing the texture's count): kGpuOk, or kGpuErrInvalidCall.
    virtual GpuResult GetSurfaceLevel(std::uint32_t level, GpuSurface** surface) = 0;
    virtual GpuResult LockRect(std::uint32_t level, GpuLockedRect* locked, const GpuRect* rect, std::uint32_t flags) = 0;
    virtual GpuResult UnlockRect(std::uint32_t level) = 0;
};

class GpuCubeTexture : public GpuBaseTexture {
public:
    virtual GpuResult GetLevelDesc(std::uint32_t level, GpuSurfaceDesc* desc) const = 0;
    virtual GpuResult GetCubeMapSurface(GpuCubeFace face, std::uint32_t level, GpuSurface** surface) = 0;
    virtual GpuResult LockRect(GpuCubeFace face, std::uint32_t level, GpuLockedRect* locked, const GpuRect* rect,
                               std::uint32_t flags) = 0;
    virtual GpuResult UnlockRect(GpuCubeFace face, std::uint32_t level) = 0;
};

class GpuVertexDeclaration : public GpuObject {
public:
    // The elements, end marker included, into elements (room for count); the number of elements
    // with the end marker is put in count.
    virtual GpuResult GetDeclaration(GpuVertexElement* elements, std::uint32_t* count) const = 0;
};

class GpuVertexShader : public GpuObject {};
class GpuPixelShader : public GpuObject {};

class GpuQuery : public GpuObject {
public:
    virtual GpuQueryType GetType() const = 0;
    // Bytes of the answer: 4 for occlusion (the count of pixels drawn), 4 for an event (1 done).
    virtual std::uint32_t GetDataSize() const = 0;
    // kGpuIssueBegin starts counting (occlusion only), kGpuIssueEnd ends it.
    virtual GpuResult Issue(std::uint32_t flags) = 0;
    // kGpuOk with the answer in data, kGpuFalse while it is not there yet, kGpuErrDeviceLost when
    // the device was lost since the query was issued.
    virtual GpuResult GetData(void* data, std::uint32_t size, std::uint32_t flags) = 0;
};

// --- The device -----------------------------------------------------------------------------------
// What SimulateLoss makes the device do.
enum GpuSimulatedLoss : int {
    kGpuNotLost = 0,
    kGpuLost = 1,           // TestCooperativeLevel: kGpuErrDeviceLost
    kGpuLostResettable = 2, // TestCooperativeLevel: kGpuErrDeviceNotReset; a Reset ends the loss
};

class GpuDevice : public GpuObject {
public:
    // --- Life and frames
    // kGpuOk, kGpuErrDeviceLost or kGpuErrDeviceNotReset.
    virtual GpuResult TestCooperativeLevel() = 0;
    // New presentation parameters (a windowed device may change size, a full-screen one mode).
    // kGpuErrInvalidCall while DEFAULT-pool resources, or extra references to the back buffer or
    // depth surface, remain; kGpuErrDeviceLost while the device is lost and cannot be reset yet.
    virtual GpuResult Reset(GpuPresentParameters* parameters) = 0;
    // Shows the back buffer (the whole of it, on the device's window). kGpuErrDeviceLost when lost.
    virtual GpuResult Present() = 0;
    virtual GpuResult BeginScene() = 0;
    virtual GpuResult EndScene() = 0;
    // Clears the rectangles (none: the viewport) of the render target (colour as ARGB), the depth
    // surface (z in 0..1) and the stencil, as flags ask.
    virtual GpuResult Clear(std::uint32_t rectCount, const GpuRect* rects, std::uint32_t flags, std::uint32_t color,
                            float z, std::uint32_t stencil) = 0;
    virtual GpuResult GetDeviceCaps(GpuCaps* caps) const = 0;
    virtual GpuResult GetDisplayMode(GpuDisplayMode* mode) const = 0;
    // The ramp the device's output goes through on the way to the screen (not into captures).
    virtual void SetGammaRamp(std::uint32_t flags, const GpuGammaRamp* ramp) = 0;
    virtual void GetGammaRamp(GpuGammaRamp* ramp) const = 0;
    // Switches between the card's and the processor's vertex processing (a device made for mixed
    // processing); the OpenGL back end keeps it as a state.
    virtual GpuResult SetSoftwareVertexProcessing(bool software) = 0;
    virtual bool GetSoftwareVertexProcessing() const = 0;
    // Whether the current states can be drawn in one pass on the reported card: kGpuOk with passes
    // 1, or the failure that names what is beyond it.
    virtual GpuResult ValidateDevice(std::uint32_t* passes) = 0;

    // --- Resources
    virtual GpuResult CreateVertexBuffer(std::uint32_t length, std::uint32_t usage, std::uint32_t fvf, GpuPool pool,
                                         GpuVertexBuffer** buffer) = 0;
    virtual GpuResult CreateIndexBuffer(std::uint32_t length, std::uint32_t usage, GpuFormat format, GpuPool pool,
                                        GpuIndexBuffer** buffer) = 0;
    // levels 0: the full chain down to 1 x 1. Usage kGpuUsageRenderTarget or kGpuUsageDepthStencil
    // needs the DEFAULT pool.
    virtual GpuResult CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t usage,
                                    GpuFormat format, GpuPool pool, GpuTexture** texture) = 0;
    virtual GpuResult CreateCubeTexture(std::uint32_t edge, std::uint32_t levels, std::uint32_t usage, GpuFormat format,
                                        GpuPool pool, GpuCubeTexture** texture) = 0;
    virtual GpuResult CreateRenderTarget(std::uint32_t width, std::uint32_t height, GpuFormat format,
                                         std::uint32_t multiSampleType, std::uint32_t multiSampleQuality, bool lockable,
                                         GpuSurface** surface) = 0;
    virtual GpuResult CreateDepthStencilSurface(std::uint32_t width, std::uint32_t height, GpuFormat format,
                                                std::uint32_t multiSampleType, std::uint32_t multiSampleQuality,
                                                bool discard, GpuSurface** surface) = 0;
    // A surface in memory (SYSTEMMEM or SCRATCH), for captures and copies.
    virtual GpuResult CreateOffscreenPlainSurface(std::uint32_t width, std::uint32_t height, GpuFormat format,
                                                  GpuPool pool, GpuSurface** surface) = 0;
    // elements end with kGpuDeclEnd.
    virtual GpuResult CreateVertexDeclaration(const GpuVertexElement* elements, GpuVertexDeclaration** declaration) = 0;
    // GLSL source in the convention of gpu_shaders.h. kGpuErrInvalidCall when the reported card has
    // no shaders of the kind or the source does not compile (gpuShaderLog says why).
    virtual GpuResult CreateVertexShader(const char* source, std::size_t length, GpuVertexShader** shader) = 0;
    virtual GpuResult CreatePixelShader(const char* source, std::size_t length, GpuPixelShader** shader) = 0;
    // With a null query only says whether the type is supported: kGpuOk or kGpuErrNotAvailable.
    virtual GpuResult CreateQuery(GpuQueryType type, GpuQuery** query) = 0;

    // --- Targets and copies
    virtual GpuResult GetBackBuffer(std::uint32_t index, GpuSurface** surface) = 0;
    // Target 0 only (one target at a time on the reported card); null is refused for target 0.
    // Setting a target sets the viewport to the whole of it.
    virtual GpuResult SetRenderTarget(std::uint32_t index, GpuSurface* surface) = 0;
    virtual GpuResult GetRenderTarget(std::uint32_t index, GpuSurface** surface) = 0;
    // Null: no depth surface (depth tests then pass and nothing is written).
    virtual GpuResult SetDepthStencilSurface(GpuSurface* surface) = 0;
    // kGpuErrNotFound when none is set.
    virtual GpuResult GetDepthStencilSurface(GpuSurface** surface) = 0;
    // The last presented picture into an A8R8G8B8 SYSTEMMEM or SCRATCH surface of the display
    // mode's size (the back buffer's size when windowed).
    virtual GpuResult GetFrontBufferData(GpuSurface* destination) = 0;
    // Copies a rectangle (null: all) of a render target, back buffer or DEFAULT-pool surface into a
    // rectangle of a render target or render-target texture level, scaled with the filter.
    virtual GpuResult StretchRect(GpuSurface* source, const GpuRect* sourceRect, GpuSurface* destination,
                                  const GpuRect* destinationRect, GpuTextureFilter filter) = 0;
    // A render target's pixels into a SYSTEMMEM surface of the same size and format.
    virtual GpuResult GetRenderTargetData(GpuSurface* renderTarget, GpuSurface* destination) = 0;

    // --- States
    virtual GpuResult SetRenderState(GpuRenderState state, std::uint32_t value) = 0;
    virtual GpuResult GetRenderState(GpuRenderState state, std::uint32_t* value) const = 0;
    virtual GpuResult SetTextureStageState(std::uint32_t stage, GpuTextureStageState state, std::uint32_t value) = 0;
    virtual GpuResult GetTextureStageState(std::uint32_t stage, GpuTextureStageState state, std::uint32_t* value) const = 0;
    virtual GpuResult SetSamplerState(std::uint32_t sampler, GpuSamplerState state, std::uint32_t value) = 0;
    virtual GpuResult GetSamplerState(std::uint32_t sampler, GpuSamplerState state, std::uint32_t* value) const = 0;
    // Null unbinds. The texture may be a GpuTexture or a GpuCubeTexture.
    virtual GpuResult SetTexture(std::uint32_t stage, GpuBaseTexture* texture) = 0;
    // Adds a reference to what it gives.
    virtual GpuResult GetTexture(std::uint32_t stage, GpuBaseTexture** texture) = 0;
    virtual GpuResult SetTransform(std::uint32_t state, const GpuMatrix* matrix) = 0;
    virtual GpuResult GetTransform(std::uint32_t state, GpuMatrix* matrix) const = 0;
    virtual GpuResult SetMaterial(const GpuMaterial* material) = 0;
    virtual GpuResult GetMaterial(GpuMaterial* material) const = 0;
    // Lights 0 .. 7 (the reported card's maxActiveLights); a light that was never set is a white
    // directional light along +z.
    virtual GpuResult SetLight(std::uint32_t index, const GpuLight* light) = 0;
    virtual GpuResult GetLight(std::uint32_t index, GpuLight* light) const = 0;
    virtual GpuResult LightEnable(std::uint32_t index, bool enable) = 0;
    virtual GpuResult GetLightEnable(std::uint32_t index, bool* enable) const = 0;
    // kGpuErrInvalidCall for a rectangle outside the render target or of no size.
    virtual GpuResult SetViewport(const GpuViewport* viewport) = 0;
    virtual GpuResult GetViewport(GpuViewport* viewport) const = 0;
    virtual GpuResult SetScissorRect(const GpuRect* rect) = 0;
    virtual GpuResult GetScissorRect(GpuRect* rect) const = 0;

    // --- Vertex input and draws
    // A vertex format replaces the declaration and the other way round.
    virtual GpuResult SetFVF(std::uint32_t fvf) = 0;
    virtual GpuResult GetFVF(std::uint32_t* fvf) const = 0;
    virtual GpuResult SetVertexDeclaration(GpuVertexDeclaration* declaration) = 0;
    virtual GpuResult GetVertexDeclaration(GpuVertexDeclaration** declaration) = 0;
    virtual GpuResult SetStreamSource(std::uint32_t stream, GpuVertexBuffer* buffer, std::uint32_t offset,
                                      std::uint32_t stride) = 0;
    virtual GpuResult GetStreamSource(std::uint32_t stream, GpuVertexBuffer** buffer, std::uint32_t* offset,
                                      std::uint32_t* stride) = 0;
    virtual GpuResult SetIndices(GpuIndexBuffer* indices) = 0;
    virtual GpuResult GetIndices(GpuIndexBuffer** indices) = 0;
    virtual GpuResult SetVertexShader(GpuVertexShader* shader) = 0;
    virtual GpuResult GetVertexShader(GpuVertexShader** shader) = 0;
    virtual GpuResult SetPixelShader(GpuPixelShader* shader) = 0;
    virtual GpuResult GetPixelShader(GpuPixelShader** shader) = 0;
    // count registers of four floats from start.
    virtual GpuResult SetVertexShaderConstantF(std::uint32_t start, const float* data, std::uint32_t count) = 0;
    virtual GpuResult GetVertexShaderConstantF(std::uint32_t start, float* data, std::uint32_t count) const = 0;
    virtual GpuResult SetPixelShaderConstantF(std::uint32_t start, const float* data, std::uint32_t count) = 0;
    virtual GpuResult GetPixelShaderConstantF(std::uint32_t start, float* data, std::uint32_t count) const = 0;

    // Draws count primitives from the vertices of stream 0 from startVertex on.
    virtual GpuResult DrawPrimitive(GpuPrimitiveType type, std::uint32_t startVertex, std::uint32_t count) = 0;
    // Draws count primitives from the indices from startIndex on; each index is taken relative to
    // baseVertex; minIndex and vertexCount bound the vertices the indices reach.
    virtual GpuResult DrawIndexedPrimitive(GpuPrimitiveType type, std::int32_t baseVertex, std::uint32_t minIndex,
                                           std::uint32_t vertexCount, std::uint32_t startIndex, std::uint32_t count) = 0;
    // Draws from vertices in the caller's memory; afterwards stream 0 is unbound.
    virtual GpuResult DrawPrimitiveUP(GpuPrimitiveType type, std::uint32_t count, const void* vertices,
                                      std::uint32_t stride) = 0;

    // --- The loss switch (any back end)
    virtual void SimulateLoss(GpuSimulatedLoss loss) = 0;
    // The next count calls of Reset fail with kGpuErrDeviceLost and leave the device waiting for
    // a reset, as a reset refused by the system does.
    virtual void SimulateResetFailures(int count) = 0;

    // --- Sharing the context (OpenGL)
    // The OpenGL back end remembers what it last gave GL and sends only differences. Code that
    // calls GL itself on the device's context (a tool, a benchmark's baseline) changes GL behind
    // that memory: it calls this before the device's next call, which then sets every state,
    // binding and object the device relies on again. A Reset does the same. The recording back end
    // has nothing to forget.
    virtual void InvalidateStateCache() = 0;
};

// --- The system -----------------------------------------------------------------------------------
enum GpuBackend : int {
    kGpuBackendOpenGL = 0,
    kGpuBackendRecording = 1,  // draws nothing; records (gpu_recording.h)
};

struct GpuSystemOptions {
    GpuBackend backend = kGpuBackendOpenGL;
    GpuCapsProfile caps = kGpuCapsShaderModel2;
    // Recording back end only: the one adapter's display modes (null: 640 x 480, 800 x 600 and
    // 1024 x 768 in X8R8G8B8 and R5G6B5 at 60 Hz), its current mode (format unknown: the first
    // mode), and formats it refuses in every check (kGpuFmtUnknown ends the list).
    const GpuDisplayMode* modes = nullptr;
    std::uint32_t modeCount = 0;
    GpuDisplayMode currentMode = {};
    const GpuFormat* refusedFormats = nullptr;
    std::uint32_t refusedFormatCount = 0;
    // OpenGL: states reach GL by differences from what GL holds; false sets every state before
    // every draw (for finding a fault in the differences).
    bool stateCache = true;
    // OpenGL: the fixed-function state sets of the programs a device made (and the driver's binaries
    // of them, where it offers binary formats) are kept in the per-user cache folder, keyed by the
    // driver, and made again while the next device is made, so that a light or fog combination met
    // in an earlier run does not stall its first frame; false keeps and reads nothing.
    bool programCache = true;
    // OpenGL: false keeps the state sets without the driver's binaries and compiles them at the
    // start, as with a driver that offers no binary formats (for tests of that path).
    bool programBinaries = true;
};

class GpuSystem : public GpuObject {
public:
    virtual GpuBackend GetBackend() const = 0;
    // OpenGL: one adapter, the display SDL opens windows on.
    virtual std::uint32_t GetAdapterCount() const = 0;
    virtual GpuResult GetAdapterIdentifier(std::uint32_t adapter, std::uint32_t flags,
                                           GpuAdapterIdentifier* identifier) const = 0;
    // The modes of a display format (X8R8G8B8, X1R5G5B5, R5G6B5) as the display reports them,
    // with their refresh rates.
    virtual std::uint32_t GetAdapterModeCount(std::uint32_t adapter, GpuFormat format) const = 0;
    virtual GpuResult EnumAdapterModes(std::uint32_t adapter, GpuFormat format, std::uint32_t mode,
                                       GpuDisplayMode* out) const = 0;
    virtual GpuResult GetAdapterDisplayMode(std::uint32_t adapter, GpuDisplayMode* mode) const = 0;
    // kGpuOk when a device can show backBufferFormat on a display of displayFormat, else
    // kGpuErrNotAvailable.
    virtual GpuResult CheckDeviceType(std::uint32_t adapter, GpuDeviceType type, GpuFormat displayFormat,
                                      GpuFormat backBufferFormat, bool windowed) const = 0;
    // kGpuOk when a resource of the type, format and usage can be made on a display of
    // adapterFormat, else kGpuErrNotAvailable.
    virtual GpuResult CheckDeviceFormat(std::uint32_t adapter, GpuDeviceType type, GpuFormat adapterFormat,
                                        std::uint32_t usage, GpuResourceType resourceType, GpuFormat format) const = 0;
    virtual GpuResult CheckDepthStencilMatch(std::uint32_t adapter, GpuDeviceType type, GpuFormat adapterFormat,
                                             GpuFormat renderTargetFormat, GpuFormat depthFormat) const = 0;
    virtual GpuResult GetDeviceCaps(std::uint32_t adapter, GpuDeviceType type, GpuCaps* caps) const = 0;
    // One device at a time per system. The OpenGL back end needs the window (platform/window) and
    // takes over its GL context; the recording back end takes a null window. A full-screen device
    // switches the window's display mode.
    virtual GpuResult CreateDevice(std::uint32_t adapter, GpuDeviceType type, Window* focusWindow,
                                   std::uint32_t behaviorFlags, GpuPresentParameters* parameters,
                                   GpuDevice** device) = 0;
};

// A new system, or null when the back end cannot start (gpuLastError says why): the OpenGL one
// needs a display that SDL's video system can open.
GpuSystem* gpuCreateSystem(const GpuSystemOptions& options);
const char* gpuLastError();

// Objects of the layer alive now (systems, devices and everything they made, of every back end).
std::int64_t gpuLiveObjectCount();

// How a device came by its programs since it was made: compiled from source, taken from the
// driver's binaries of an earlier run, and, of both, made while the device was made from the state
// sets an earlier run kept. Zeros for the recording back end, which makes none.
struct GpuProgramCounts {
    std::uint32_t compiled;
    std::uint32_t fromBinaries;
    std::uint32_t atStart;
};
GpuProgramCounts gpuProgramCounts(GpuDevice* device);

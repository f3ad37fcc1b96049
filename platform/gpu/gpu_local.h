// platform/gpu: what the back ends share. Not for the engine.
//
// GpuDeviceCommon holds the whole state record and the rules every back end keeps (argument
// checks, references held by bindings, the pools, loss and reset, capabilities); a back end adds
// only what reaches its target: drawing, clearing, presenting, copying, and the lives of its own
// objects behind the resources (the backend* hooks).
#pragma once

#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_recording.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// --- Counting ---------------------------------------------------------------------------------------
struct GpuObjectAccess {
    static std::uint32_t refs(const GpuObject* o) { return o->refs_; }
    static std::uint32_t binds(const GpuObject* o) { return o->binds_; }
    static void bind(GpuObject* o);
    static void unbind(GpuObject* o);
    // Drops the count to 0 and the bindings with it: for objects the device owns.
    static void destroyOwned(GpuObject* o) { delete o; }
    static std::uint32_t decrement(GpuObject* o) { return o->refs_ ? --o->refs_ : 0; }
};

// The engine's references to a resource hold its device.
#define GPU_RESOURCE_HOLDS_DEVICE                          \
    void referencesGone() override { holdDevice(false); } \
    void referencesBack() override { holdDevice(true); }

// Replaces what a slot binds: binds the new object first, then lets go of the old one.
template <class T> void gpuRebind(T*& slot, T* object) {
    if (slot == object) return;
    if (object) GpuObjectAccess::bind(object);
    T* old = slot;
    slot = object;
    if (old) GpuObjectAccess::unbind(old);
}

// --- Formats ----------------------------------------------------------------------------------------
struct GpuFormatInfo {
    std::uint32_t bytes;   // per pixel, or per 4 x 4 block when block is set
    bool block;            // DXT: 4 x 4 blocks
    bool depth;
    bool hasAlpha;
};
// The description of a texture or surface format, or null for a format the layer does not make.
const GpuFormatInfo* gpuFormatInfo(GpuFormat format);
// Rows (or rows of blocks) and the pitch of a level of the format.
std::uint32_t gpuFormatPitch(GpuFormat format, std::uint32_t width);
std::uint32_t gpuFormatRows(GpuFormat format, std::uint32_t height);
// A pixel of the format as ARGB, and back (formats of gpuPixelFormatReadable only).
bool gpuPixelFormatReadable(GpuFormat format);
std::uint32_t gpuReadPixel(GpuFormat format, const std::uint8_t* p);
void gpuWritePixel(GpuFormat format, std::uint8_t* p, std::uint32_t argb);

// --- Capabilities -----------------------------------------------------------------------------------
void gpuCapsOfProfile(GpuCapsProfile profile, GpuCaps* caps);
bool gpuProfileHasQueries(GpuCapsProfile profile);

// --- Resources --------------------------------------------------------------------------------------
class GpuDeviceCommon;

// What every resource of a device keeps: the device (which it holds while the engine holds the
// resource), its pool, and its place in the device's list.
class GpuResourceLink {
public:
    GpuDeviceCommon* device = nullptr;
    GpuPool pool = kGpuPoolManaged;
    GpuResourceLink* prev = nullptr;
    GpuResourceLink* next = nullptr;
    std::uint32_t backendName = 0;   // the back end's object (a GL name), 0 for none
    std::uint32_t backendExtra = 0;  // a second one (a GL framebuffer, a renderbuffer)
    bool holdsDevice = false;
    virtual GpuObject* object() = 0;

    // Links into the device's list and takes its reference (a resource holds the device while the
    // engine holds the resource).
    void attach(GpuDeviceCommon* owner, GpuPool p);
    // Unlinks, lets the back end drop its objects, and lets go of the device: the last thing a
    // resource's destructor does.
    void detach();
    void holdDevice(bool hold);

protected:
    ~GpuResourceLink() = default;
};

class GpuBufferCommon : public GpuResourceLink {
public:
    std::uint32_t size = 0;
    std::uint32_t usage = 0;
    std::unique_ptr<std::uint8_t[]> data;  // the contents, whatever the pool
    bool locked = false;
    std::uint32_t lockOffset = 0, lockSize = 0, lockFlags = 0;
    std::uint32_t version = 0;     // advances at every unlock that may have written
    // What the back end has not seen yet: [dirtyFrom, dirtyTo), whether the whole buffer was
    // discarded first, and whether every write since was an append (a no-overwrite lock of a
    // dynamic buffer, or any lock after the discard), so that it reaches nothing a draw made
    // before it reads.
    std::uint32_t dirtyFrom = 0, dirtyTo = 0;
    bool discarded = false;
    bool appendsOnly = true;
    // The largest index of the last range asked of an index buffer (indexed-draw checks).
    std::uint32_t maxCacheVersion = ~0u, maxCacheStart = 0, maxCacheCount = 0, maxCacheValue = 0;

    GpuResult lock(std::uint32_t offset, std::uint32_t bytes, void** out, std::uint32_t flags);
    GpuResult unlock();
};

class GpuVertexBufferCommon final : public GpuVertexBuffer, public GpuBufferCommon {
public:
    GPU_RESOURCE_HOLDS_DEVICE
    std::uint32_t fvf = 0;
    GpuObject* object() override { return this; }
    GpuResourceType GetType() const override { return kGpuRtypeVertexBuffer; }
    GpuPool GetPool() const override { return pool; }
    void PreLoad() override;
    GpuResult Lock(std::uint32_t offset, std::uint32_t size, void** data, std::uint32_t flags) override {
        return lock(offset, size, data, flags);
    }
    GpuResult Unlock() override { return unlock(); }
    GpuResult GetDesc(GpuVertexBufferDesc* desc) const override;
    ~GpuVertexBufferCommon() override;
};

class GpuIndexBufferCommon final : public GpuIndexBuffer, public GpuBufferCommon {
public:
    GPU_RESOURCE_HOLDS_DEVICE
    GpuFormat format = kGpuFmtIndex16;
    GpuObject* object() override { return this; }
    GpuResourceType GetType() const override { return kGpuRtypeIndexBuffer; }
    GpuPool GetPool() const override { return pool; }
    void PreLoad() override;
    GpuResult Lock(std::uint32_t offset, std::uint32_t size, void** data, std::uint32_t flags) override {
        return lock(offset, size, data, flags);
    }
    GpuResult Unlock() override { return unlock(); }
    GpuResult GetDesc(GpuIndexBufferDesc* desc) const override;
    std::uint32_t indexBytes() const { return format == kGpuFmtIndex32 ? 4 : 2; }
    // The largest index among count indices from start.
    std::uint32_t maxIndex(std::uint32_t start, std::uint32_t count);
    ~GpuIndexBufferCommon() override;
};

class GpuBaseTextureCommon;

// The dirty bit of a surface of a texture (face * levels + level); surfaces past the 63rd share
// the last bit.
inline std::uint64_t gpuLevelBit(std::uint32_t index) { return 1ull << (index < 63 ? index : 63); }

// A surface: a level of a texture (counted with it), a cube face's level, or a surface of its own
// (render target, depth surface, plain surface, the device's back buffer and depth surface).
class GpuSurfaceCommon final : public GpuSurface, public GpuResourceLink {
public:
    GpuSurfaceDesc desc;
    GpuBaseTextureCommon* container = nullptr;  // null for a surface of its own
    std::uint32_t level = 0;
    std::uint32_t face = 0;
    bool lockable = false;
    bool implicit = false;  // the device's own back buffer or depth surface
    std::unique_ptr<std::uint8_t[]> pixels;  // the contents kept in memory (null: on the card only)
    std::uint32_t pitch = 0;
    bool locked = false;
    bool lockReadOnly = false;
    GpuRect lockRect = {};
    bool dirty = false;  // a surface of its own written through a lock since the back end's upload

    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    GPU_RESOURCE_HOLDS_DEVICE
    GpuObject* object() override;
    GpuResourceType GetType() const override { return kGpuRtypeSurface; }
    GpuPool GetPool() const override { return desc.pool; }
    void PreLoad() override {}
    GpuResult GetDesc(GpuSurfaceDesc* out) const override;
    GpuResult LockRect(GpuLockedRect* out, const GpuRect* rect, std::uint32_t flags) override;
    GpuResult UnlockRect() override;
    // Makes the memory copy when the surface keeps none yet.
    void allocatePixels();
    ~GpuSurfaceCommon() override;
};

class GpuBaseTextureCommon : public GpuResourceLink {
public:
    GpuResourceType type = kGpuRtypeTexture;
    std::uint32_t width = 0, height = 0, levels = 0, usage = 0;
    GpuFormat format = kGpuFmtUnknown;
    std::uint32_t lod = 0;
    std::vector<std::unique_ptr<GpuSurfaceCommon>> surfaces;  // face-major: face * levels + level
    std::mutex contents;      // held from a lock to its unlock, and while the back end uploads
    // Bit face * levels + level: changed since the back end's upload. Written under contents; atomic
    // because the device's thread looks at it before it tries to take contents.
    std::atomic<std::uint64_t> dirtyLevels{0};
    std::atomic<std::uint32_t> lockedCount{0};

    GpuSurfaceCommon* surface(std::uint32_t face, std::uint32_t level) const {
        return level < levels && face < (type == kGpuRtypeCubeTexture ? 6u : 1u) ? surfaces[face * levels + level].get()
                                                                                 : nullptr;
    }
    void build(GpuDeviceCommon* owner);
    std::uint32_t setLod(std::uint32_t level);
    GpuResult levelDesc(std::uint32_t level, GpuSurfaceDesc* desc) const;

protected:
    ~GpuBaseTextureCommon() = default;
};

class GpuTextureCommon final : public GpuTexture, public GpuBaseTextureCommon {
public:
    GPU_RESOURCE_HOLDS_DEVICE
    GpuObject* object() override { return this; }
    GpuResourceType GetType() const override { return kGpuRtypeTexture; }
    GpuPool GetPool() const override { return pool; }
    void PreLoad() override;
    std::uint32_t GetLevelCount() const override { return levels; }
    std::uint32_t SetLOD(std::uint32_t level) override;
    std::uint32_t GetLOD() const override { return lod; }
    GpuResult GetLevelDesc(std::uint32_t level, GpuSurfaceDesc* desc) const override;
    GpuResult GetSurfaceLevel(std::uint32_t level, GpuSurface** surface) override;
    GpuResult LockRect(std::uint32_t level, GpuLockedRect* locked, const GpuRect* rect, std::uint32_t flags) override;
    GpuResult UnlockRect(std::uint32_t level) override;
    ~GpuTextureCommon() override;
};

class GpuCubeTextureCommon final : public GpuCubeTexture, public GpuBaseTextureCommon {
public:
    GPU_RESOURCE_HOLDS_DEVICE
    GpuObject* object() override { return this; }
    GpuResourceType GetType() const override { return kGpuRtypeCubeTexture; }
    GpuPool GetPool() const override { return pool; }
    void PreLoad() override;
    std::uint32_t GetLevelCount() const override { return levels; }
    std::uint32_t SetLOD(std::uint32_t level) override;
    std::uint32_t GetLOD() const override { return lod; }
    GpuResult GetLevelDesc(std::uint32_t level, GpuSurfaceDesc* desc) const override;
    GpuResult GetCubeMapSurface(GpuCubeFace face, std::uint32_t level, GpuSurface** surface) override;
    GpuResult LockRect(GpuCubeFace face, std::uint32_t level, GpuLockedRect* locked, const GpuRect* rect,
                       std::uint32_t flags) override;
    GpuResult UnlockRect(GpuCubeFace face, std::uint32_t level) override;
    ~GpuCubeTextureCommon() override;
};

// The texture of a base-texture pointer the engine hands in (every texture is one of ours).
GpuBaseTextureCommon* gpuTextureCommon(GpuBaseTexture* texture);
const GpuBaseTextureCommon* gpuTextureCommon(const GpuBaseTexture* texture);

class GpuDeclarationCommon final : public GpuVertexDeclaration, public GpuResourceLink {
public:
    GPU_RESOURCE_HOLDS_DEVICE
    std::vector<GpuVertexElement> elements;  // without the end marker
    GpuObject* object() override { return this; }
    GpuResult GetDeclaration(GpuVertexElement* out, std::uint32_t* count) const override;
    ~GpuDeclarationCommon() override;
};

class GpuVertexShaderCommon final : public GpuVertexShader, public GpuResourceLink {
public:
    GPU_RESOURCE_HOLDS_DEVICE
    std::string source;
    GpuObject* object() override { return this; }
    ~GpuVertexShaderCommon() override;
};

class GpuPixelShaderCommon final : public GpuPixelShader, public GpuResourceLink {
public:
    GPU_RESOURCE_HOLDS_DEVICE
    std::string source;
    GpuObject* object() override { return this; }
    ~GpuPixelShaderCommon() override;
};

class GpuQueryCommon final : public GpuQuery, public GpuResourceLink {
public:
    GPU_RESOURCE_HOLDS_DEVICE
    GpuQueryType type = kGpuQueryOcclusion;
    int state = 0;  // 0 never issued, 1 counting, 2 ended
    std::uint32_t lossGeneration = 0;
    std::uint32_t recordedDraws = 0;  // the recording back end's answer: draws while counting
    GpuObject* object() override { return this; }
    GpuQueryType GetType() const override { return type; }
    std::uint32_t GetDataSize() const override { return 4; }
    GpuResult Issue(std::uint32_t flags) override;
    GpuResult GetData(void* data, std::uint32_t size, std::uint32_t flags) override;
    ~GpuQueryCommon() override;
};

// --- Draws ------------------------------------------------------------------------------------------
struct GpuDrawCall {
    GpuDrawKind kind;
    GpuPrimitiveType type;
    std::int32_t baseVertex;
    std::uint32_t minIndex;
    std::uint32_t vertexCount;
    std::uint32_t start;
    std::uint32_t count;
    const void* vertices;  // DrawPrimitiveUP
    std::uint32_t stride;  // DrawPrimitiveUP
};

// The defaults of every state, as a new or reset device has them.
void gpuDefaultState(GpuStateSnapshot* s, std::uint32_t width, std::uint32_t height, bool depth);

// --- The device -------------------------------------------------------------------------------------
class GpuSystemCommon;

// Groups of states the engine set since a back end last took them (GpuDeviceCommon::changes): a
// back end that applies states by differences need not compare the large ones nobody touched.
enum GpuChange : std::uint32_t {
    kGpuChangeTextureMatrices = 1u << 0,
    kGpuChangeLights = 1u << 1,  // lights and their enables
    kGpuChangeMaterial = 1u << 2,
    kGpuChangeSamplers = 1u << 3,
    kGpuChangeVertexConstants = 1u << 4,
    kGpuChangePixelConstants = 1u << 5,
    kGpuChangeProgram = 1u << 6,  // what shapes the fixed function or picks a shader (gpuShapesProgram)
    kGpuChangeCamera = 1u << 7,   // view, projection, viewport
    kGpuChangeWorld = 1u << 8,    // the first world matrix
    kGpuChangeVertexInput = 1u << 9,  // the vertex layout, the streams or the indices
    kGpuChangeRaster = 1u << 10,      // depth, culling, blending, masks, scissor, bias, fill, viewport, depth surface
    kGpuChangeFog = 1u << 11,         // the ambient colour and the fog's colour, start, end and density
    kGpuChangeAll = ~0u,
};

// The groups a change of a render state's value falls in: kGpuChangeProgram for those that shape
// the fixed-function pipeline (lighting and its sources, vertex blending, fog, the alpha test,
// specular), so that a back end that generates programs from the states need not look at its key
// again while only other states change; kGpuChangeRaster and kGpuChangeFog likewise.
std::uint32_t gpuRenderStateChanges(GpuRenderState state);
inline bool gpuShapesProgram(GpuRenderState state) { return gpuRenderStateChanges(state) & kGpuChangeProgram; }

// The share of one state in GpuDeviceCommon::programShape: a mix of where the state lies and its
// value, distinct for every pair. The slots: render states 0-255, stage states from 256 (33 a
// stage), the kind of each stage's texture from 1024, the lights' enables from 1100 and their
// types from 1200.
inline std::uint64_t gpuShapeTerm(std::uint32_t slot, std::uint32_t value) {
    std::uint64_t x = (std::uint64_t{slot} << 32 | value) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    return x ^ x >> 29;
}
inline constexpr std::uint32_t kGpuShapeStageSlot = 256, kGpuShapeTextureSlot = 1024, kGpuShapeLightOnSlot = 1100,
                               kGpuShapeLightTypeSlot = 1200;

class GpuDeviceCommon : public GpuDevice {
public:
    GpuDeviceCommon(GpuSystemCommon* system, GpuCapsProfile profile, const GpuPresentParameters& parameters,
                    std::uint32_t behavior);

    // The state every draw runs under; bound objects are the typed pointers below.
    GpuStateSnapshot state;
    GpuBaseTexture* boundTextures[kGpuStages] = {};
    GpuVertexBufferCommon* boundStreams[kGpuStreams] = {};
    GpuIndexBufferCommon* boundIndices = nullptr;
    GpuDeclarationCommon* boundDeclaration = nullptr;
    GpuVertexShaderCommon* boundVertexShader = nullptr;
    GpuPixelShaderCommon* boundPixelShader = nullptr;
    GpuSurfaceCommon* boundTarget = nullptr;
    GpuSurfaceCommon* boundDepth = nullptr;
    GpuSurfaceCommon* backBuffer = nullptr;     // the device's own
    GpuSurfaceCommon* autoDepth = nullptr;      // the device's own, or null
    GpuPresentParameters parameters;
    GpuCaps caps;
    GpuCapsProfile profile;
    std::uint32_t behavior;
    GpuGammaRamp gamma;
    GpuSimulatedLoss loss = kGpuNotLost;
    int resetFailures = 0;
    std::uint32_t lossGeneration = 0;  // advances whenever the device is lost
    GpuRecorder* recorder = nullptr;    // the recording back end's, null for the others
    std::vector<GpuQueryCommon*> countingQueries;
    std::uint32_t changes = kGpuChangeAll;  // GpuChange bits
    std::uint32_t samplerChanges = ~0u;     // bit s: a state of sampler s changed
    std::uint32_t textureStages = 0;        // bit s: boundTextures[s] is set
    std::uint32_t fvfStride = 0;            // the bytes of a vertex of state.fvf
    // The terms of every state that shapes the fixed-function programs (the render states of
    // gpuShapesProgram, the stage states, the kind of texture each stage has, the lights' enables
    // and types) folded together, kept current by their setters: a back end that generates programs
    // finds the one of states it met before without packing them into its key again.
    std::uint64_t programShape = 0;
    // programShape worked out afresh from the state.
    std::uint64_t shapeOfState() const;

    // Every resource of the device.
    void link(GpuResourceLink* r);
    void unlink(GpuResourceLink* r);
    // DEFAULT-pool resources the engine still holds.
    std::uint32_t defaultPoolHeld() const;
    // Lists a call for the recorder (nothing without one).
    void note(GpuCall call, std::uint32_t a = 0, std::uint32_t b = 0, std::uint32_t c = 0, std::uint32_t d = 0,
              const void* object = nullptr);

    // --- GpuDevice
    std::uint32_t Release() override;
    GpuResult TestCooperativeLevel() override;
    GpuResult Reset(GpuPresentParameters* parameters) override;
    GpuResult Present() override;
    GpuResult BeginScene() override;
    GpuResult EndScene() override;
    GpuResult Clear(std::uint32_t rectCount, const GpuRect* rects, std::uint32_t flags, std::uint32_t color, float z,
                    std::uint32_t stencil) override;
    GpuResult GetDeviceCaps(GpuCaps* caps) const override;
    GpuResult GetDisplayMode(GpuDisplayMode* mode) const override;
    void SetGammaRamp(std::uint32_t flags, const GpuGammaRamp* ramp) override;
    void GetGammaRamp(GpuGammaRamp* ramp) const override;
    GpuResult SetSoftwareVertexProcessing(bool software) override;
    bool GetSoftwareVertexProcessing() const override;
    GpuResult ValidateDevice(std::uint32_t* passes) override;
    GpuResult CreateVertexBuffer(std::uint32_t length, std::uint32_t usage, std::uint32_t fvf, GpuPool pool,
                                 GpuVertexBuffer** buffer) override;
    GpuResult CreateIndexBuffer(std::uint32_t length, std::uint32_t usage, GpuFormat format, GpuPool pool,
                                GpuIndexBuffer** buffer) override;
    GpuResult CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t usage,
                            GpuFormat format, GpuPool pool, GpuTexture** texture) override;
    GpuResult CreateCubeTexture(std::uint32_t edge, std::uint32_t levels, std::uint32_t usage, GpuFormat format,
                                GpuPool pool, GpuCubeTexture** texture) override;
    GpuResult CreateRenderTarget(std::uint32_t width, std::uint32_t height, GpuFormat format,
                                 std::uint32_t multiSampleType, std::uint32_t multiSampleQuality, bool lockable,
                                 GpuSurface** surface) override;
    GpuResult CreateDepthStencilSurface(std::uint32_t width, std::uint32_t height, GpuFormat format,
                                        std::uint32_t multiSampleType, std::uint32_t multiSampleQuality, bool discard,
                                        GpuSurface** surface) override;
    GpuResult CreateOffscreenPlainSurface(std::uint32_t width, std::uint32_t height, GpuFormat format, GpuPool pool,
                                          GpuSurface** surface) override;
    GpuResult CreateVertexDeclaration(const GpuVertexElement* elements, GpuVertexDeclaration** declaration) override;
    GpuResult CreateVertexShader(const char* source, std::size_t length, GpuVertexShader** shader) override;
    GpuResult CreatePixelShader(const char* source, std::size_t length, GpuPixelShader** shader) override;
    GpuResult CreateQuery(GpuQueryType type, GpuQuery** query) override;
    GpuResult GetBackBuffer(std::uint32_t index, GpuSurface** surface) override;
    GpuResult SetRenderTarget(std::uint32_t index, GpuSurface* surface) override;
    GpuResult GetRenderTarget(std::uint32_t index, GpuSurface** surface) override;
    GpuResult SetDepthStencilSurface(GpuSurface* surface) override;
    GpuResult GetDepthStencilSurface(GpuSurface** surface) override;
    GpuResult GetFrontBufferData(GpuSurface* destination) override;
    GpuResult StretchRect(GpuSurface* source, const GpuRect* sourceRect, GpuSurface* destination,
                          const GpuRect* destinationRect, GpuTextureFilter filter) override;
    GpuResult GetRenderTargetData(GpuSurface* renderTarget, GpuSurface* destination) override;
    GpuResult SetRenderState(GpuRenderState state, std::uint32_t value) override;
    GpuResult GetRenderState(GpuRenderState state, std::uint32_t* value) const override;
    GpuResult SetTextureStageState(std::uint32_t stage, GpuTextureStageState state, std::uint32_t value) override;
    GpuResult GetTextureStageState(std::uint32_t stage, GpuTextureStageState state, std::uint32_t* value) const override;
    GpuResult SetSamplerState(std::uint32_t sampler, GpuSamplerState state, std::uint32_t value) override;
    GpuResult GetSamplerState(std::uint32_t sampler, GpuSamplerState state, std::uint32_t* value) const override;
    GpuResult SetTexture(std::uint32_t stage, GpuBaseTexture* texture) override;
    GpuResult GetTexture(std::uint32_t stage, GpuBaseTexture** texture) override;
    GpuResult SetTransform(std::uint32_t state, const GpuMatrix* matrix) override;
    GpuResult GetTransform(std::uint32_t state, GpuMatrix* matrix) const override;
    GpuResult SetMaterial(const GpuMaterial* material) override;
    GpuResult GetMaterial(GpuMaterial* material) const override;
    GpuResult SetLight(std::uint32_t index, const GpuLight* light) override;
    GpuResult GetLight(std::uint32_t index, GpuLight* light) const override;
    GpuResult LightEnable(std::uint32_t index, bool enable) override;
    GpuResult GetLightEnable(std::uint32_t index, bool* enable) const override;
    GpuResult SetViewport(const GpuViewport* viewport) override;
    GpuResult GetViewport(GpuViewport* viewport) const override;
    GpuResult SetScissorRect(const GpuRect* rect) override;
    GpuResult GetScissorRect(GpuRect* rect) const override;
    GpuResult SetFVF(std::uint32_t fvf) override;
    GpuResult GetFVF(std::uint32_t* fvf) const override;
    GpuResult SetVertexDeclaration(GpuVertexDeclaration* declaration) override;
    GpuResult GetVertexDeclaration(GpuVertexDeclaration** declaration) override;
    GpuResult SetStreamSource(std::uint32_t stream, GpuVertexBuffer* buffer, std::uint32_t offset,
                              std::uint32_t stride) override;
    GpuResult GetStreamSource(std::uint32_t stream, GpuVertexBuffer** buffer, std::uint32_t* offset,
                              std::uint32_t* stride) override;
    GpuResult SetIndices(GpuIndexBuffer* indices) override;
    GpuResult GetIndices(GpuIndexBuffer** indices) override;
    GpuResult SetVertexShader(GpuVertexShader* shader) override;
    GpuResult GetVertexShader(GpuVertexShader** shader) override;
    GpuResult SetPixelShader(GpuPixelShader* shader) override;
    GpuResult GetPixelShader(GpuPixelShader** shader) override;
    GpuResult SetVertexShaderConstantF(std::uint32_t start, const float* data, std::uint32_t count) override;
    GpuResult GetVertexShaderConstantF(std::uint32_t start, float* data, std::uint32_t count) const override;
    GpuResult SetPixelShaderConstantF(std::uint32_t start, const float* data, std::uint32_t count) override;
    GpuResult GetPixelShaderConstantF(std::uint32_t start, float* data, std::uint32_t count) const override;
    GpuResult DrawPrimitive(GpuPrimitiveType type, std::uint32_t startVertex, std::uint32_t count) override;
    GpuResult DrawIndexedPrimitive(GpuPrimitiveType type, std::int32_t baseVertex, std::uint32_t minIndex,
                                   std::uint32_t vertexCount, std::uint32_t startIndex, std::uint32_t count) override;
    GpuResult DrawPrimitiveUP(GpuPrimitiveType type, std::uint32_t count, const void* vertices,
                              std::uint32_t stride) override;
    void SimulateLoss(GpuSimulatedLoss loss) override;
    void SimulateResetFailures(int count) override;
    void InvalidateStateCache() override;

    // Builds the back end, the device's own surfaces and the default state: false when the back
    // end cannot start (the device is then released by the caller).
    bool start();

    // --- What a back end adds
    // Called once the common part is built: makes the back buffer's and depth surface's own
    // objects. False fails the creation.
    virtual bool backendStart() = 0;
    // Before the common part goes (the device is about to be deleted).
    virtual void backendStop() = 0;
    virtual GpuResult backendDraw(const GpuDrawCall& draw) = 0;
    virtual GpuResult backendClear(std::uint32_t rectCount, const GpuRect* rects, std::uint32_t flags,
                                   std::uint32_t color, float z, std::uint32_t stencil) = 0;
    virtual GpuResult backendPresent() = 0;
    // The device's own surfaces were made anew for the new parameters.
    virtual GpuResult backendReset() = 0;
    virtual GpuResult backendStretchRect(GpuSurfaceCommon* source, const GpuRect& sourceRect,
                                         GpuSurfaceCommon* destination, const GpuRect& destinationRect,
                                         GpuTextureFilter filter) = 0;
    // The pixels of a surface the back end keeps on the card, into its memory copy.
    virtual GpuResult backendReadSurface(GpuSurfaceCommon* surface) = 0;
    // The last presented picture as A8R8G8B8 into destination (of the front buffer's size).
    virtual GpuResult backendFrontBuffer(GpuSurfaceCommon* destination) = 0;
    virtual GpuResult backendCompile(GpuResourceLink* shader, bool vertex) = 0;
    virtual void backendQuery(GpuQueryCommon* query, std::uint32_t issue) = 0;
    // kGpuOk with the count, kGpuFalse while it is not there.
    virtual GpuResult backendQueryResult(GpuQueryCommon* query, std::uint32_t* count, bool flush) = 0;
    // A resource's own objects (buffers: uploads follow their dirty ranges at use).
    virtual void backendCreated(GpuResourceLink* resource) = 0;
    virtual void backendDestroyed(GpuResourceLink* resource) = 0;
    virtual void backendPreLoad(GpuResourceLink* resource) = 0;
    // What the back end believes its target holds may be wrong (InvalidateStateCache).
    virtual void backendInvalidate() {}
    virtual GpuProgramCounts backendProgramCounts() const { return {}; }

protected:
    ~GpuDeviceCommon() override;
    // Makes the back buffer and the automatic depth surface for the parameters.
    void makeOwnSurfaces();
    void dropOwnSurfaces();
    // Unbinds everything and returns every state to its default.
    void resetState();
    GpuSystemCommon* system_;

private:
    GpuResult draw(const GpuDrawCall& call);
    bool checkStreams(const GpuDrawCall& call) const;
    GpuResourceLink* resources_ = nullptr;
};

class GpuSystemCommon : public GpuSystem {
public:
    explicit GpuSystemCommon(const GpuSystemOptions& options);
    GpuSystemOptions options;
    std::vector<GpuDisplayMode> modes;
    std::vector<GpuFormat> refused;
    GpuDeviceCommon* device = nullptr;  // the one device, while it lives

    GpuBackend GetBackend() const override { return options.backend; }
    GpuResult GetDeviceCaps(std::uint32_t adapter, GpuDeviceType type, GpuCaps* caps) const override;
    GpuResult CheckDeviceType(std::uint32_t adapter, GpuDeviceType type, GpuFormat displayFormat,
                              GpuFormat backBufferFormat, bool windowed) const override;
    GpuResult CheckDeviceFormat(std::uint32_t adapter, GpuDeviceType type, GpuFormat adapterFormat,
                                std::uint32_t usage, GpuResourceType resourceType, GpuFormat format) const override;
    GpuResult CheckDepthStencilMatch(std::uint32_t adapter, GpuDeviceType type, GpuFormat adapterFormat,
                                     GpuFormat renderTargetFormat, GpuFormat depthFormat) const override;
    std::uint32_t GetAdapterModeCount(std::uint32_t adapter, GpuFormat format) const override;
    GpuResult EnumAdapterModes(std::uint32_t adapter, GpuFormat format, std::uint32_t mode,
                               GpuDisplayMode* out) const override;
    // Checks the arguments, makes the back end's device with newDevice and starts it.
    GpuResult CreateDevice(std::uint32_t adapter, GpuDeviceType type, Window* focusWindow, std::uint32_t behaviorFlags,
                           GpuPresentParameters* parameters, GpuDevice** device) override;

protected:
    // A new device of the back end for the parameters (the window filled in), or null when the
    // back end cannot make one for them.
    virtual GpuDeviceCommon* newDevice(const GpuPresentParameters& parameters, std::uint32_t behavior) = 0;
    bool isRefused(GpuFormat format) const;
    bool validAdapter(std::uint32_t adapter) const { return adapter < GetAdapterCount(); }
};

void gpuSetLastError(const char* text);

// The back ends' makers.
GpuSystem* gpuCreateRecordingSystem(const GpuSystemOptions& options);
GpuSystem* gpuCreateGlSystem(const GpuSystemOptions& options);

// render/device: C3DLow, the one object through which the renderer reaches the graphics device.
//
// What it owns. The GPU system (platform/gpu) and, from Create to Destroy, the game's main window
// and the device made on it; the vertex- and index-buffer managers with their pools; the kept
// transforms, blend state, fog and fixed-function lights; the device's own back-buffer and depth
// surfaces; the texture manager (render/device/textures/texture.h), whose textures the device layer's
// targets and drawers use; the neutral texture; the shader-constant cache; the occlusion queries;
// and the buffers of the special drawers. The scene engine makes
// the one instance through createC3DLow; everything else of the renderer reaches it, the device
// and the system through c3dLow(), c3dDevice() and c3dSystem(), and calls nothing of the device
// except through them. Only the main thread calls it.
//
// Life. Construction makes the system, lists adapter 0's display modes and loads the six game
// cursors; it opens no window. Create opens the window (main_window.h), chooses the back-buffer
// and depth formats (display modes and format checks in display_modes.cpp), makes the device
// (mixed vertex processing, else software), the buffers and the default states. Each frame the
// scene engine calls Present for the previous frame, BeginFrame (0: skip the frame), draws, and
// EndFrame. Destroy releases what Create made, the device and the system.
//
// Loss and reset. BeginFrame asks the device whether it can draw. A lost device skips frames; a
// device that waits for a reset, or a reset asked for by SetDisplayMode, is reset there: first
// everything in the DEFAULT pool is released (dynamic buffers, the render textures, the kept
// surfaces, the drawer surfaces, the occlusion queries and their read-back target) and a looping
// movie into a texture is closed, then the device is reset with the kept presentation parameters,
// then it is all made again, the default states are set and the movie is opened again. A reset
// the device refuses is reported on the debugger output and the frame is skipped; the next frame
// tries again, and what was released stays released until a reset succeeds.
//
// Pools and render copies. After the reset check every frame begin trims the texture, vertex and
// index pools by at most two releases each, then counts the render copies down (a texture drawn
// into stands in for its texture for some frames) up to the first that expires and gives its
// texture back; TrimCaches empties the three pools.
//
// State. The device layer keeps a copy of what it set (blend, depth presets, fog, lights, which
// record each of the eight light slots holds) so that callers switch state with one call and the
// device hears only what changed where the operations say so; the GPU layer below keeps the
// device's whole state and turns fixed-function states into generated programs.
//
// Conventions are the device's: row vectors, depth 0..1, clockwise front faces, ARGB colours,
// render units of ten per metre. After a failed Create, or after the fatal path has destroyed the
// device, every operation still runs but touches no device.
//
// Beside this file, by concern: shaders/ (programs, constants, declarations), queries/
// (occlusion), targets/ (render targets, post effects, screenshots), drawers/ (sprites, skid
// marks, lens flares, the dynamic batch, mesh projection, screen text) and cameras/ (render-to-texture and shadow-map cameras).
#pragma once

#include "platform/gpu/gpu.h"
#include "render/device/buffers.h"
#include "runtime/math/matrix.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Texture;  // the texture manager's wrapper
class TextureManager;
class ShaderConstantCache;
class C3DLowOcclusionQuery;
struct SpriteMaterial;
struct BillboardParticle;
struct StreakParticle;
struct TriangleParticle;
struct SpriteQuad;
struct SkidMaterial;
struct TrailPointRing;
struct LensFlareMaterial;
struct FlareSource;
struct DynamicVertex;
struct ProjectionVertex;
struct PaintGeometry;
struct MeshVertexData;
struct FontVertexData;
struct BitmapFont;
struct TargetAtlas;
struct TargetBox;
struct ShadowPass;
struct VertexDeclarationNode;
class CMaterial;  // render/device/materials
struct MaterialParam;
struct MaterialExtraList;
class Window;
class WindowCursor;

// One adapter: its driver name and its index in the system.
struct AdapterInfo {
    char driverName[512];
    std::int32_t index;
};

// One entry of the display-mode list: colour depth 16 or 32, and the mode's index in the system's
// list of its format.
struct DisplayMode {
    std::int32_t width;
    std::int32_t height;
    std::int32_t depth;
    std::int32_t modeIndex;
};

struct ViewportRect {
    std::int32_t x, y, width, height;
};

// A point Q (metres) is inside when n . Q - d < 0.
struct FrustumPlane {
    float nx, ny, nz, d;
};

struct FogRecord {
    std::uint32_t enabled;  // the low byte counts
    float start, end;       // render units
    std::uint32_t colour;   // ARGB
};

// An entry of the scene's light table: the device light (types 4 and 5 are point and spot lights
// that the scene marks as dynamic), its intensity scale and its attenuation textures.
struct LightRecord {
    GpuLight light;
    float intensity;
    Texture* attenuationV;
    Texture* attenuationH;
};

// A vertex lit on the processor: position, normal, the weight of the weighted light, and the
// colour that the lighting accumulates (channels 0..1, not clamped).
struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
    float weight;
    float r, g, b;
};

inline constexpr int kGameCursors = 6;
inline constexpr int kDrawerSurfaces = 4;

class C3DLow {
public:
    explicit C3DLow(const GpuSystemOptions& options);
    // Over a system made elsewhere, whose reference it takes over (null: no system, so Create
    // fails).
    explicit C3DLow(GpuSystem* system);
    // Destroys what Create made and closes the main window; the process-wide pointers go.
    virtual ~C3DLow();
    C3DLow(const C3DLow&) = delete;
    C3DLow& operator=(const C3DLow&) = delete;

    // --- The table of operations, in its order ------------------------------------------------------
    virtual bool Create(int width, int height, int depth, bool windowed);
    virtual void Destroy();
    virtual int EnumAdapters(AdapterInfo** table);
    virtual void EnumDisplayModes(int adapter);
    virtual void SetAdapter(int index);
    virtual void SetDisplayMode(int width, int height, int depth);
    virtual GpuResult Present();
    virtual void Clear(bool target, bool depth, std::uint32_t colour);
    virtual void ClearAll();
    virtual int BeginFrame();
    virtual void EndFrame();
    virtual void BeginSky();
    virtual void EndSky();
    virtual void SetBlendMode(int kind, int depthMode);
    virtual void ResetBlend();
    virtual void SetBlendFactor(std::uint32_t colour);
    virtual void SetGlobalAlpha(float value);
    virtual void DisableDepth();
    virtual void EnableDepth();
    virtual void SetRenderTargetTexture(Texture* colour, Texture* depth);
    // The pixels of the last presented picture (32-bit A8R8G8B8 rows of pitch bytes), or null.
    virtual const void* CaptureFrontBuffer(std::int32_t* pitch = nullptr);
    virtual void ReleaseFrontBuffer();
    // An uncompressed 24-bit TGA of the screen; 1 when it was written, 0 when not.
    virtual int SaveScreenshot(const char* path);
    virtual void SetBudgets(std::uint32_t textureBytes, std::uint32_t vertexBytes);
    virtual void GetViewportSize(int* width, int* height);
    virtual void SetViewport(const ViewportRect& rect);
    virtual void SetFarPlane(float far);
    virtual void SetNearPlane(float near);
    virtual void SetProjectionMatrix(const Matrix44& matrix);
    virtual void SetPerspective(float fov, float aspect);
    virtual void SetOrthoProjection();
    virtual Matrix44* BuildPerspective(Matrix44* out, float fov, float aspect, float near, float far);
    virtual void SetWorldMatrix(const Matrix44& matrix);
    virtual void SetViewMatrix(const Matrix44& view, const Matrix44* inverse);
    virtual float GetFovScale();
    virtual void ComputeFrustumPlanes(FrustumPlane out[6]);
    virtual const Matrix44& GetViewMatrix();
    virtual const Matrix44& GetInverseViewMatrix();
    virtual const Matrix44& GetProjectionMatrix();
    virtual const Matrix44& GetWorldMatrix();
    virtual VertexBuffer* CreateVertexBuffer(int count, std::uint32_t format, std::uint32_t flags);
    virtual IndexBuffer* CreateIndexBuffer(int triangles, std::uint32_t flags);
    virtual GpuVertexDeclaration* GetVertexDeclaration(std::uint32_t first, std::uint32_t second);
    virtual void DrawBuffers(VertexBuffer* vertices, IndexBuffer* indices);
    virtual void DrawIndexed(VertexBuffer* vertices, IndexBuffer* indices, int vertexCount, int triangleCount,
                             int baseVertex, int startIndex);
    virtual void DrawGeometry(const GeometryRange* range);
    virtual int DrawWithMaterial(const GeometryRange* range, CMaterial* material, int mode);
    virtual void SetBlendMatrices(const Matrix44* matrices, std::uint32_t value);
    virtual void SetBlendIndices(const std::int32_t* indices, int count);
    // Materials (render/device/materials/material.h).
    virtual CMaterial* CreateMaterial(std::int32_t kind, const MaterialParam* params, int count, std::uint32_t flags);
    virtual CMaterial* CreateMaterialFromBlock(const std::uint8_t* block, std::size_t size, std::uint32_t extraFlags);
    virtual CMaterial* CreateMaterialFromRecord(std::uint8_t* record, std::uint32_t extraFlags);
    virtual MaterialExtraList* CopyMaterialHandle(const std::uint32_t* packed, std::size_t words);
    virtual void InitMaterials();
    virtual void ReleaseMaterials();
    virtual int BeginMaterial(CMaterial* material, int mode);
    virtual int SetMaterialPass(CMaterial* material, int pass);
    virtual void EndMaterial(CMaterial* material);
    // A texture of the texture manager (kind as the manager's kind table); deleted by its maker.
    virtual Texture* CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels, int kind);
    virtual void SetLighting(bool on, bool forced);
    virtual int SetLights(LightRecord* records, int count);
    virtual void SetActiveLights(const std::int32_t* indices, int count);
    virtual void SetAmbient(std::uint32_t colour);
    virtual void LightVertices(LitVertex* vertices, int vertexCount, const std::int32_t* lights, int lightCount,
                               int weightedLight, const Matrix44* object);
    virtual void SetFog(const FogRecord& fog);
    virtual void GetFog(FogRecord* out);
    virtual void SetEnvironmentTexture(Texture* texture);
    // A render-target texture; height 0 makes a square.
    virtual Texture* CreateRenderTexture(std::uint32_t width, std::uint32_t height);
    // Render-to-texture and shadow-map cameras (cameras/target_cameras.h).
    virtual Texture* GetCameraTarget();
    virtual TargetAtlas* CreateTargetAtlas(int entryHeight, int ratio, int bigCount, int smallCount);
    virtual void SetTargetSelector(int selector);
    virtual void SetTargetAtlasEntry(TargetAtlas* atlas, int entry);
    virtual bool TargetCameraPole(Texture* texture, const float* base, const float* up, float length, float radius,
                                  const float* light);
    virtual int TargetCameraFit(Texture* target, const float* direction, const TargetBox* box);
    virtual bool TargetCameraAim(Texture* target, const float* direction, const float* centre, float radius);
    virtual void BeginTargetRender();
    virtual void EndTargetRender();
    virtual void TargetDraw(const GeometryRange* range, const float* offset, bool clear);
    virtual void BeginAtlasRender(TargetAtlas* atlas);
    virtual void EndAtlasRender();
    virtual void AtlasEntryCamera(int entry, const float* direction, const TargetBox* box);
    virtual void RestoreViewProjection();
    virtual void BeginShadowPass(const ShadowPass* pass);
    virtual void EndShadowPass();
    virtual void SetShadowTextureMatrix(Texture* depth, const Matrix44& lightView, const Matrix44& lightProjection);
    virtual int AlwaysTrue();
    virtual Texture* CreateScreenTexture(int divisor);
    virtual bool CopyBackBuffer(Texture* texture);
    virtual void DrawFullScreenQuad(Texture* texture);
    virtual void BlurTexture(Texture* target, Texture* source);
    virtual void ClearBelow(Texture* target, Texture* source, std::uint32_t colour);
    virtual bool GlowChain();
    virtual void TintTexture(Texture* texture, std::uint32_t colour);
    virtual C3DLowOcclusionQuery* CreateOcclusionQuery();
    virtual void BeginOcclusionQuery();
    virtual void EndOcclusionQuery();
    // The special drawers (drawers/drawers.h).
    virtual void SpriteBatchBegin(SpriteMaterial* material);
    virtual void SpriteBatchAddTriangles(const TriangleParticle* records, int count);
    virtual void SpriteBatchAddQuads(const SpriteQuad* records, int count);
    virtual void SpriteBatchAddStreaks(const StreakParticle* records, int count);
    virtual void SpriteBatchAddBillboards(const BillboardParticle* records, int count);
    virtual void SpriteBatchEnd();
    virtual void SkidmarkBegin(SkidMaterial* material);
    virtual void SkidmarkAdd(const TrailPointRing* ring);
    virtual void SkidmarkEnd();
    virtual void FlareBegin(LensFlareMaterial* record);
    virtual void FlareDraw(const FlareSource* sources, int count);
    virtual void FlareEnd();
    virtual void FlareOcclusionPoint(LensFlareMaterial* record, FlareSource* source);
    virtual void DynamicBatchBegin(CMaterial* material);
    virtual void DynamicBatchSetMode(int mode, int sizeHint);
    virtual void DynamicBatchAdd(const DynamicVertex* vertices, int count);
    virtual void DynamicBatchEndGroup();
    virtual void DynamicBatchEnd();
    // Mesh projection (drawers/drawers.h): the facing flag's low byte, non-zero for triangles
    // wound counter-clockwise in the projected texture.
    virtual bool ProjectionAccepts(std::uint32_t a, std::uint32_t b, std::uint32_t c, float radius,
                                   const Matrix44& projector);
    virtual bool ProjectionTestVertices(const MeshVertexData& data, const Matrix44& projector, int facing);
    virtual bool ProjectionTestGeometry(const GeometryRange* range, const Matrix44& projector, int facing);
    virtual void ProjectionDraw(const MeshVertexData& data, CMaterial* material, Texture* texture,
                                const Matrix44& projector, int facing, std::uint32_t colour);
    virtual void ProjectionDrawRange(const GeometryRange* range, CMaterial* material, Texture* texture,
                                     const Matrix44& projector, int facing, std::uint32_t colour);
    virtual void ProjectionOverlay(const GeometryRange* range, CMaterial* material, Texture* texture,
                                   const Matrix44& projector, std::uint32_t unused, std::uint32_t colour);
    // Screen text (drawers/drawers.h). Texts are bytes up to their NUL.
    virtual void DrawTextScaled(const char* text, float x, float y, std::uint32_t colour, float advanceScale);
    virtual void DrawText(const char* text, float x, float y, std::uint32_t colour, float advanceScale);
    virtual void SetFontMesh(const FontVertexData* data, CMaterial* material);
    virtual void SetFontTexture(const GeometryRange* range, CMaterial* material);
    virtual void SetFont(BitmapFont* font);
    virtual float TextWidth(const char* text, float advanceScale);
    virtual void SetTextMode(int mode);
    virtual void FlushText();
    virtual void DrawTextureRect(Texture* texture, float x, float y, float s0, float t0, float s1, float t1,
                                 std::uint32_t colour);
    virtual void DrawWireSphere(float radius, std::uint32_t colour);
    virtual void DrawLine3D(float x1, float y1, float z1, float x2, float y2, float z2, std::uint32_t colour);
    virtual void DrawLine2D(float x1, float y1, float z1, float x2, float y2, float z2, std::uint32_t colour);
    virtual void DrawDebugLights();
    virtual void DrawTexture2D(Texture* texture);
    virtual int GetStatA();
    virtual int GetStatB();
    virtual int GetStatC();
    virtual int GetStatD();
    virtual int GetStatE();
    virtual int GetStatF();
    virtual int GetStatG();
    virtual void ApplyBlendState();

    // --- Not in the table ----------------------------------------------------------------------------
    void CreateMainWindow();
    // Closes the main window (the fatal paths, and the end of the object); its destruction posts
    // the message on which the main loop ends.
    void DestroyMainWindow();
    // The index of the list entry of the requested mode, 0 when none matches.
    int FindCurrentMode() const;
    // "%d %d %d" of entry index into out (256 bytes) and 1; an empty text and 0 outside the list.
    int FormatModeText(int index, char* out) const;
    int DisplayModeCount() const { return static_cast<int>(modes_.size()); }
    const DisplayMode* DisplayModes() const { return modes_.data(); }
    GpuFormat ChooseDepthFormat(GpuFormat backBuffer);
    void AddModesOfFormat(int adapter, GpuFormat format);
    // The back-buffer format of a full-screen device for a colour depth; Unknown when none will do.
    GpuFormat ChooseFullScreenFormat(int depth) const;
    void SetDefaultStates();
    void OnDeviceLost();
    void OnDeviceReset();
    // The video into a texture lives in the scene, which installs what a reset tells it: lost
    // before the DEFAULT pool goes (a movie that must be reopened is saved and closed), reset once
    // the device is back (it is opened again). Null hooks: nothing is told.
    struct VideoResetHooks {
        void (*lost)() = nullptr;
        void (*reset)() = nullptr;
    };
    void SetVideoResetHooks(const VideoResetHooks& hooks) { videoHooks_ = hooks; }
    void ApplyViewport();
    void ApplyBlendMatrices();
    void ClearBlendMatrices();
    void BasisFromDirection(Matrix44* out, float x, float y, float z);
    void ReleaseVertexDeclarations();
    // Occlusion queries: set-up at creation (with the post-effect shaders), the collection at frame
    // begin, and their release and return around a reset.
    void SetupOcclusion();
    void PollOcclusionQueries();
    void ReleaseOcclusion();
    void RestoreOcclusion();
    bool UnlinkOcclusionQuery(C3DLowOcclusionQuery* node);
    // Draws the pending glows, then the pending rays and flares.
    void FlareFlush();
    // The dynamic batch's draw of what is pending, and its copy of n vertices at the open lock.
    void DynamicBatchFlush();
    void DynamicBatchCopy(const DynamicVertex* vertices, int n);
    // One triangle of a paint (false when it misses the projected texture or faces away), and the
    // fins along the edges whose mask bits (1, 2, 4) are clear.
    bool ProjectionAddTriangle(const ProjectionVertex& q0, const ProjectionVertex& q1, const ProjectionVertex& q2,
                               float sign);
    void ProjectionAddEdgeFins(const ProjectionVertex& q0, const ProjectionVertex& q1, const ProjectionVertex& q2,
                               std::uint32_t mask);
    // The light-0 camera of the shadow map fitted to a box.
    void ShadowMapFit(Matrix44* viewOut, Matrix44* projectionOut, const TargetBox* box);
    // What the projecting materials read of the render-to-texture camera and the shadow map.
    const Matrix44& CameraTextureMatrix() const { return camera_.textureMatrix; }
    const Matrix44& CameraView() const { return camera_.view; }
    float CameraScale() const { return camera_.scale; }
    const float* CameraCentre() const { return camera_.centre; }
    int CameraPole() const { return camera_.pole; }
    Texture* ShadowDepthTexture() const { return camera_.shadowDepth; }
    const Matrix44& ShadowTextureMatrix() const { return camera_.shadowMatrix; }
    bool TargetPassOpen() const { return targetPass_; }
    bool OcclusionQueriesSupported() const { return occlusion_.supported; }
    GpuSurface* OcclusionTarget() const { return occlusion_.readBack; }
    // Three 4 x 4 matrices (red, green, blue) whose quadratic form n^T M n, for a normal n with w 1,
    // is the irradiance of the active lights at the world matrix's position.
    void ComputeIrradianceMatrices(float* out);

    // What other parts of the renderer read.
    VertexBufferManager* VertexBuffers() { return vertexBuffers_; }
    IndexBufferManager* IndexBuffers() { return indexBuffers_; }
    TextureManager* Textures() { return textureManager_; }
    IndexBuffer* QuadIndexBuffer() { return quadIndices_; }
    IndexBuffer* StripIndexBuffer() { return stripIndices_; }
    VertexBuffer* SpriteVertexBuffer() { return spriteBuffers_[0]; }
    VertexBuffer* DynamicBatchBuffer() { return dynamicVertices_; }
    VertexBuffer* TextBuffer() { return textBuffer_; }
    VertexBuffer* ProjectionBuffer() { return screenBuffer_; }
    int DepthSurfaceCount() const { return drawerSurfaceCount_; }
    GpuSurface* const* DepthSurfaces() const { return drawerSurfaces_; }
    int TextMode() const { return textMode_; }
    GpuTexture* NeutralTexture() { return neutralTexture_; }
    Texture* EnvironmentTexture() const { return environmentTexture_; }
    float GlobalAlpha() const { return globalAlpha_; }
    std::uint32_t BrightenedFogColour() const { return fogBright_; }
    const GpuCaps& Caps() const { return caps_; }
    const GpuPresentParameters& PresentParameters() const { return present_; }
    bool IsWindowed() const { return windowed_; }
    bool IsResetPending() const { return resetPending_; }
    int ColourDepth() const { return requestedDepth_; }
    GpuFormat RenderTextureDepthFormat() const { return renderTextureDepth_; }
    std::uint32_t ChangeBits() const { return changes_; }
    const Matrix44* BlendMatrices() const { return blendMatrices_; }
    const std::int32_t* BlendIndices() const { return blendIndices_; }
    int BlendCount() const { return blendCount_; }
    // The mode of the material being drawn (-1 between materials).
    int MaterialMode() const { return static_cast<std::int32_t>(passState_); }
    const LightRecord* LightRecords() const { return lights_; }
    int LightRecordCount() const { return lightCount_; }
    const std::int32_t* ActiveLights() const { return activeLights_; }
    int ActiveLightCount() const { return activeCount_; }
    void ClearChangeBits(std::uint32_t bits) { changes_ &= ~bits; }

    // What the materials read and switch besides the table (render/device/materials).
    void BindTextureParam(std::uint32_t stage, const MaterialParam& param);
    void UnbindTextureParam(std::uint32_t stage, const MaterialParam& param);
    void CombineLights(LightRecord* out);
    std::uint32_t CullMode() const { return cullMode_; }
    std::uint32_t KeptBlendEnabled() const { return blendEnabled_; }
    std::uint32_t KeptAlphaTest() const { return alphaTest_; }
    std::uint32_t KeptSourceBlend() const { return srcBlend_; }
    std::uint32_t KeptDestinationBlend() const { return destBlend_; }
    std::uint32_t KeptBlendOperation() const { return blendOp_; }
    std::uint32_t Ambient() const { return ambient_; }
    bool FogOn() const { return fogOn(); }
    std::uint32_t FogColour() const { return fogColour_; }
    std::uint32_t MinFilter(int sampler) const { return minFilter_[sampler & 7]; }
    std::uint32_t MagFilter(int sampler) const { return magFilter_[sampler & 7]; }
    std::uint32_t MipFilter(int sampler) const { return mipFilter_[sampler & 7]; }
    bool Lighting() const { return lighting_; }
    // A light slot that a material set by hand: it remembers no record and counts as enabled, so
    // that turning lighting on again sets it from the active lights.
    void ClaimLightSlot(int slot) {
        slotRecord_[slot & 7] = -1;
        slotEnabled_[slot & 7] = true;
    }
    // Object space to the decal's texture coordinates, for the projected-decal material.
    void SetDecalProjector(const Matrix44& m) { decalProjector_ = m; }
    const Matrix44& DecalProjector() const { return decalProjector_; }

    // Per-frame creation counters, cleared by BeginFrame; every device-resource creation counts.
    std::int32_t vertexBuffersCreated = 0;
    std::int32_t indexBuffersCreated = 0;
    std::int32_t texturesCreated = 0;

    // The change bits that the rest of the renderer reads: bit 0 view or projection, bit 1 world or
    // blend matrices, bit 2 fog, bit 3 lights or ambient, bit 4 world.
    enum : std::uint32_t {
        kChangedViewProjection = 0x1,
        kChangedWorldOrBlend = 0x2,
        kChangedFog = 0x4,
        kChangedLights = 0x8,
        kChangedWorld = 0x10,
    };

private:
    // Device calls that do nothing without a device.
    void renderState(GpuRenderState state, std::uint32_t value);
    void stageState(std::uint32_t stage, GpuTextureStageState state, std::uint32_t value);
    // The colour and the alpha operation of a stage, both on the same first argument.
    void stageOperation(std::uint32_t stage, std::uint32_t operation, std::uint32_t argument1);
    void transform(std::uint32_t state, const Matrix44& matrix);
    void stageTexture(std::uint32_t stage, GpuBaseTexture* texture);
    bool resetDevice();
    void applyGamma();
    void setNeutralLight(std::uint32_t slot);
    void buildWireSphere();
    void refreshClientRect();
    void releaseKeptSurfaces();
    void keepSurfaces();
    void makeOcclusionTarget();
    void makeOcclusionQueries();
    void clearOcclusionTarget();
    void loadPostEffects();
    void releasePostEffects();
    // The current render target's size; false when it cannot be read.
    bool targetSize(std::uint32_t* width, std::uint32_t* height);
    // The drawers' shared steps: the tint of the scene's directional lights on stage 1 and back,
    // and the draws of what is pending.
    std::uint32_t sunTint(bool whiteWithoutLights) const;
    void tintStageOne(std::uint32_t tint);
    void untintStageOne();
    void spriteFlush();
    template <class Write> void spriteAdd(int count, int perElement, Write&& write);
    IndexBuffer* makeStripIndices();
    void skidFlush();
    void drawBitmapText(const char* text, float x, float y, std::uint32_t colour, float spacing);
    // The paint of mesh projection: the geometry into the material's base texture, the draw of
    // what is pending, the lock with room for more, and the depth surface of a target's size.
    void paintGeometry(const PaintGeometry& geometry, CMaterial* material, Texture* texture, const Matrix44& projector,
                       int facing, std::uint32_t colour);
    void paintFlush();
    bool paintLock(int room);
    GpuSurface* paintDepth(std::uint32_t width, std::uint32_t height);
    bool flareVisibleFromCamera(const LensFlareMaterial& record, const FlareSource& source) const;
    // The back buffer and its depth again, with the kept viewport, view and projection.
    void backToTheBackBuffer();
    void publishTargetCamera();
    // Pre-transformed vertices of the stride's layout, as a strip or a list.
    void drawScreenVertices(GpuPrimitiveType type, std::uint32_t count, const void* vertices, std::uint32_t fvf,
                            std::uint32_t stride);

    friend std::intptr_t mainWindowProc(Window* window, std::uint32_t message, std::uint64_t wParam,
                                        std::uint64_t lParam);

    GpuSystem* system_ = nullptr;
    GpuDevice* device_ = nullptr;

    std::uint32_t cullMode_ = kGpuCullCw;
    // Blend state.
    std::uint32_t blendEnabled_ = 0;
    std::uint32_t alphaTest_ = 0;
    std::uint32_t srcBlend_ = kGpuBlendSrcAlpha;
    std::uint32_t destBlend_ = kGpuBlendInvSrcAlpha;
    std::uint32_t blendOp_ = kGpuBlendOpAdd;
    std::uint32_t ambient_ = 0;
    std::uint32_t blendFactor_ = 0;
    float globalAlpha_ = 1.0f;

    GpuCaps caps_;
    GpuPresentParameters present_;
    bool renderTargetBound_ = false;
    bool resetPending_ = false;
    bool defaultPoolReleased_ = false;  // the loss has released the DEFAULT pool; no reset since
    VideoResetHooks videoHooks_;
    std::int32_t adapter_ = -1;
    // The requested mode.
    std::int16_t requestedWidth_ = 640;
    std::int16_t requestedHeight_ = 480;
    std::int16_t requestedDepth_ = 16;
    bool windowed_ = false;
    ViewportRect viewport_{0, 0, 0, 0};
    std::int32_t renderWidth_ = 0, renderHeight_ = 0;

    // Transforms.
    Matrix44 projection_;
    float fovScale_ = 1.0f;
    float aspect_ = 0.0f;
    float fov_ = 0.0f;
    float farPlane_ = 125000.0f;
    float nearPlane_ = 8.0f;
    float defaultFov_ = 0.955f;
    Matrix44 view_, inverseView_;
    bool inverseValid_ = false;
    Matrix44 world_;
    const Matrix44* blendMatrices_ = nullptr;
    std::uint32_t blendValue_ = 0;
    const std::int32_t* blendIndices_ = nullptr;
    std::int32_t blendCount_ = 0;
    std::uint32_t changes_ = 0;
    std::uint32_t passState_ = static_cast<std::uint32_t>(-1);
    Matrix44 decalProjector_;

    VertexBufferManager* vertexBuffers_ = nullptr;
    IndexBufferManager* indexBuffers_ = nullptr;
    TextureManager* textureManager_ = nullptr;
    VertexDeclarationNode* declarations_ = nullptr;
    ShaderConstantCache* constants_ = nullptr;
    std::uint32_t minFilter_[8], magFilter_[8], mipFilter_[8];
    GpuTexture* neutralTexture_ = nullptr;
    GpuSurface* backBufferSurface_ = nullptr;
    GpuSurface* depthSurface_ = nullptr;

    // Fog.
    std::uint32_t fogEnabled_ = 0;  // the low byte counts
    bool fogOn() const { return (fogEnabled_ & 0xFF) != 0; }
    float fogStart_ = 0.0f, fogEnd_ = 0.0f;
    std::uint32_t fogColour_ = 0;
    std::uint32_t fogBright_ = 0;

    // Lights.
    bool lighting_ = false;
    LightRecord* lights_ = nullptr;
    std::int32_t lightCount_ = 0;
    std::int32_t slotRecord_[8];
    bool slotEnabled_[8] = {};
    const std::int32_t* activeLights_ = nullptr;
    std::int32_t activeCount_ = 0;

    Texture* environmentTexture_ = nullptr;
    std::int32_t targetSelector_ = -1;

    // Drawer buffers.
    VertexBuffer* spriteBuffers_[2] = {};
    VertexBuffer* spriteScreenBuffer_ = nullptr;  // 64 pre-transformed vertices
    GpuSurface* drawerSurfaces_[kDrawerSurfaces] = {};
    std::int32_t drawerSurfaceCount_ = 0;
    GpuFormat renderTextureDepth_ = kGpuFmtUnknown;
    VertexBuffer* screenBuffer_ = nullptr;  // 1024 pre-transformed vertices
    std::int32_t textMode_ = 2;
    std::int32_t quadCapacity_ = 4096;
    IndexBuffer* quadIndices_ = nullptr;

    // Occlusion queries.
    struct OcclusionState {
        bool supported = false;
        GpuSurface* readBack = nullptr;  // the emulated path's target
        C3DLowOcclusionQuery* nodes = nullptr;
    } occlusion_;
    // Render targets and post effects.
    GpuSurface* frontCapture_ = nullptr;
    GpuPixelShader* clearBelowShader_ = nullptr;
    GpuPixelShader* blurShader_ = nullptr;
    Texture* glowTextures_[3] = {};  // full size and two quarters, made on first use

    // The special drawers: what is pending in each.
    struct SpriteBatchState {
        SpriteMaterial* material = nullptr;
        int pendingPrimitives = 0, pendingVertices = 0, baseVertex = 0;
        int mode = 0;  // 0 nothing pending, 1 triangles, 2 quads
    } sprites_;
    struct SkidBatchState {
        SkidMaterial* material = nullptr;
        int pendingPrimitives = 0, pendingVertices = 0, baseVertex = 0;
    } skids_;
    IndexBuffer* stripIndices_ = nullptr;
    struct FlareState {
        LensFlareMaterial* record = nullptr;
        int glowPrimitives = 0, glowVertices = 0, glowBase = 0;
        int flarePrimitives = 0, flareVertices = 0, flareBase = 0;
    } flares_;

    struct DynamicBatchState {
        CMaterial* material = nullptr;
        int mode = 0;                      // 0 closed, 1 triangle list
        DynamicVertex* cursor = nullptr;   // into the open lock; null when none is open
        int room = 0, sizeHint = 0, pending = 0, baseVertex = 0;
    } dynamic_;
    VertexBuffer* dynamicVertices_ = nullptr;  // 1024 vertices
    IndexBuffer* dynamicIndices_ = nullptr;    // 3072 triangles, bound while the batch is open
    // Screen text: the font (kind 0 bitmap, 1 vertex buffer, 2 vertex array) and what is pending.
    struct TextState {
        int kind = 0;
        BitmapFont* bitmap = nullptr;
        GeometryRange range{};
        const void* arrayVertices = nullptr;
        std::uint32_t arrayFormat = 0, arrayCount = 0;
        CMaterial* material = nullptr;
        int texOffset = -1;        // bytes into a font vertex; -1: it has no texture coordinates
        std::uint32_t stride = 0;  // bytes
        int pendingVertices = 0, pendingTriangles = 0, baseVertex = 0, startIndex = 0;
    } text_;
    VertexBuffer* textBuffer_ = nullptr;  // 1024 pre-transformed vertices
    // Mesh projection: the open lock of the paint's buffer (screenBuffer_) and what it holds.
    struct PaintState {
        ProjectionVertex* locked = nullptr;
        int count = 0;
    } paint_;

    // The render-to-texture camera, the atlas pass and the shadow map.
    struct TargetCameraState {
        Texture* target = nullptr;
        Matrix44 textureMatrix{};
        float scale = 0.0f;
        float centre[3] = {};
        Matrix44 view{};
        std::int32_t pole = 0;
        Texture* drawing = nullptr;
        TargetAtlas* atlas = nullptr;
        int boundTexture = -1;
        int entry = 0;
        std::int32_t depthCompare = 0;  // -1 would select reversed depth
        Texture* shadowDepth = nullptr;
        Matrix44 shadowMatrix{};
    } camera_;
    bool targetPass_ = false;

    GpuBaseTexture* stageTextures_[8] = {};
    std::int32_t stats_[7] = {-1, -1, -1, -1, -1, -1, -1};

    std::vector<AdapterInfo> adapters_;
    std::vector<DisplayMode> modes_;
    std::vector<float> wireSphere_;  // x, y, z, colour bits per vertex
    // The world the last wire sphere was scaled from, while the kept world is still that sphere's.
    Matrix44 sphereBase_{};
    bool worldIsSphere_ = false;
};

// Makes the one C3DLow over a GPU system of these options (the game's: OpenGL; tests: the
// recording back end). Construction cannot fail; only Create can.
C3DLow* createC3DLow(const GpuSystemOptions& options = GpuSystemOptions{});
C3DLow* createC3DLow(GpuSystem* system);

// The process-wide references: the one C3DLow, its system and its device (null when there is
// none).
C3DLow* c3dLow();
GpuSystem* c3dSystem();
GpuDevice* c3dDevice();

// When the C3DLow exists: empties the texture pool and the vertex- and index-buffer pools.
void TrimCaches();

// The exponent of the gamma ramp is the engine settings' gamma; BeginFrame keeps the one applied.
float appliedGamma();
// Presents since the start; the video texture reads its parity.
std::uint32_t presentCounter();

// The fatal path of a failed device call: for a negative result, a box captioned with the window
// title, the C3DLow destroyed and the main window closed (which ends the main loop). The second
// form shows text in a second box first. Non-negative results do nothing.
void fatalD3DError(GpuResult result);
void fatalD3DErrorText(GpuResult result, const char* text);

// m as the GPU layer's matrix, and back.
GpuMatrix toGpuMatrix(const Matrix44& m);
Matrix44 fromGpuMatrix(const GpuMatrix& m);
// out = a x b; out may be a or b.
Matrix44* matrixMultiply44(Matrix44* out, const Matrix44* a, const Matrix44* b);

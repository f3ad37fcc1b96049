// Creation and destruction of the device, and the default states that creation and every reset
// set.
#include "render/device/c3dlow.h"

#include "platform/os/os.h"
#include "render/device/c3dlow_local.h"
#include "render/device/drawers/drawers.h"
#include "render/device/main_window.h"
#include "render/device/shaders/shaders.h"
#include "render/device/textures/texture.h"
#include "runtime/core/error.h"

#include <cstring>

namespace {
// Brings the graphics device up, gives it its starting states and takes it down again. Create goes
// from window to present parameters to device, and only then makes the managers, shared buffers,
// materials and occlusion objects that rely on it. SetDefaultStates runs both at creation and
// after a successful reset, so it sends the settings kept in members again. Destroy releases
// dependent objects before the device and the device before the system object, and also cleans up
// when device creation fails.
int depthOfDisplay(GpuFormat format, int previous) {
    if (format == kGpuFmtA8R8G8B8 || format == kGpuFmtX8R8G8B8) return 32;
    if (format == kGpuFmtR5G6B5 || format == kGpuFmtX1R5G5B5) return 16;
    return previous;
}

// Gives up one reference and clears the caller's pointer, so that a repeated Destroy finds null
// and does not release twice.
template <class T> void release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

template <class T> void destroy(T*& object) {
    delete object;
    object = nullptr;
}
}  // namespace

// Returns false without opening a window when there is no system object. If device creation fails,
// Destroy releases system_ as well, so another call stops at the first test until system_ is set
// again.
bool C3DLow::Create(int width, int height, int depth, bool windowed) {
    if (!system_) return false;
    requestedWidth_ = static_cast<std::int16_t>(width);
    requestedHeight_ = static_cast<std::int16_t>(height);
    requestedDepth_ = static_cast<std::int16_t>(depth);
    windowed_ = windowed;
    viewport_ = ViewportRect{0, 0, width, height};
    CreateMainWindow();
    MainWindowState& w = mainWindow();
    // In a window the client area decides the render size, which may differ from the size
    // requested.
    if (windowed_) {
        viewport_.width = w.client.right - w.client.left;
        viewport_.height = w.client.bottom - w.client.top;
    }
    renderWidth_ = viewport_.width;
    renderHeight_ = viewport_.height;

    // An adapter index of -1 means none has been chosen; the adapter table is filled and the first
    // adapter taken.
    if (adapter_ == -1) {
        EnumAdapters(nullptr);
        adapter_ = 0;
    }

    present_ = GpuPresentParameters{};
    present_.backBufferCount = 1;
    present_.deviceWindow = w.window;
    if (windowed_) {
        GpuDisplayMode mode;
        if (gpuFailed(system_->GetAdapterDisplayMode(0, &mode))) return false;
        present_.backBufferFormat = mode.format;
        // A zero size makes the device take the back-buffer size from the window's client area.
        present_.backBufferWidth = present_.backBufferHeight = 0;
        present_.swapEffect = kGpuSwapDiscard;
        present_.windowed = true;
        present_.presentationInterval = kGpuPresentIntervalImmediate;
        // Records the desktop's real depth: a R5G6B5 desktop gives 16 whatever was asked for, and
        // a format not listed keeps the requested value.
        requestedDepth_ = static_cast<std::int16_t>(depthOfDisplay(mode.format, requestedDepth_));
    } else {
        present_.backBufferFormat = ChooseFullScreenFormat(depth);
        present_.backBufferWidth = static_cast<std::uint32_t>(width);
        present_.backBufferHeight = static_cast<std::uint32_t>(height);
        present_.swapEffect = kGpuSwapFlip;
        present_.windowed = false;
        present_.fullScreenRefreshRate = 0;
        present_.presentationInterval = kGpuPresentIntervalDefault;
        requestedDepth_ = static_cast<std::int16_t>(depthOfDisplay(present_.backBufferFormat, requestedDepth_));
    }
    present_.enableAutoDepthStencil = true;
    // Must follow the choice of back-buffer format and the update of requestedDepth_, since the
    // depth choice depends on the first and may fall back on the second.
    present_.autoDepthStencilFormat = ChooseDepthFormat(present_.backBufferFormat);
    present_.multiSampleType = 0;
    present_.flags = 0;

    std::uint32_t adapter = static_cast<std::uint32_t>(adapter_);
    // Mixed vertex processing is tried first; the second call, with software processing, runs only
    // if the first fails.
    if (gpuFailed(system_->CreateDevice(adapter, kGpuDevHal, w.window,
                                        kGpuCreateMixedVertexProcessing | kGpuCreateMultithreaded, &present_,
                                        &device_)) &&
        gpuFailed(system_->CreateDevice(adapter, kGpuDevHal, w.window,
                                        kGpuCreateSoftwareVertexProcessing | kGpuCreateMultithreaded, &present_,
                                        &device_))) {
        device_ = nullptr;
        showErrorBox(w.title, "Create hw 3d device FAILED");
        Destroy();
        DestroyMainWindow();
        return false;
    }
    c3dSetDevice(system_, device_);
    // Flags left from an earlier device would make BeginFrame reset this one at once, or make
    // resetDevice skip releasing the default pool.
    resetPending_ = false;
    defaultPoolReleased_ = false;

    vertexBuffers_ = new VertexBufferManager;
    indexBuffers_ = new IndexBufferManager;
    textureManager_ = new TextureManager(device_);
    constants_ = new ShaderConstantCache;
    setShaderConstantCache(constants_);

    // The quads of the drawers share one index buffer: two triangles per four vertices.
    int triangles = quadCapacity_ > 1024 ? quadCapacity_ / 2 : 512;
    // Four vertices and two triangles per quad make the triangle count half the vertex capacity:
    // 2000 vertices need 1000 triangles. The minimum of 512 covers 1024 vertices.
    quadIndices_ = CreateIndexBuffer(triangles, 1);
    void* p = nullptr;
    if (quadIndices_->Lock(0, quadIndices_->indexCount, &p, 0)) {
        auto* index = static_cast<std::uint16_t*>(p);
        // Rounds up for an odd triangle count; the loop's test against indexCount then leaves out
        // a quad that would not fit whole.
        std::uint32_t quads = static_cast<std::uint32_t>(triangles + 1) / 2;
        for (std::uint32_t k = 0; k < quads && 6 * k + 6 <= quadIndices_->indexCount; ++k) {
            std::uint16_t v = static_cast<std::uint16_t>(4 * k);
            // Vertices 0 and 3 are opposite corners, and both triangles share that diagonal. The
            // second quad, with v = 4, becomes 4, 5, 7, 4, 7, 6.
            const std::uint16_t quad[6] = {v, static_cast<std::uint16_t>(v + 1), static_cast<std::uint16_t>(v + 3), v,
                                           static_cast<std::uint16_t>(v + 3), static_cast<std::uint16_t>(v + 2)};
            std::memcpy(index + 6 * k, quad, sizeof quad);
        }
        quadIndices_->Unlock();
    }

    stripIndices_ = makeStripIndices();
    const std::uint32_t sprite = kGpuFvfXyz | kGpuFvfDiffuse | gpuFvfTex(1);
    const std::uint32_t screen = kGpuFvfXyzRhw | kGpuFvfDiffuse | gpuFvfTex(1);
    spriteBuffers_[0] = CreateVertexBuffer(quadCapacity_, sprite, kBufferDynamic);
    spriteBuffers_[1] = CreateVertexBuffer(quadCapacity_, sprite, kBufferDynamic);
    spriteScreenBuffer_ = CreateVertexBuffer(64, screen, kBufferDynamic);
    screenBuffer_ = CreateVertexBuffer(1024, screen, kBufferDynamic);
    textBuffer_ = CreateVertexBuffer(kTextBufferVertices, screen, kBufferDynamic);
    dynamicVertices_ = CreateVertexBuffer(1024, kDynamicFormat, kBufferDynamic);
    dynamicIndices_ = CreateIndexBuffer(3072, kBufferDynamic);
    for (GpuSurface*& s : drawerSurfaces_) s = nullptr;
    drawerSurfaceCount_ = 0;

    auto depthSurface = [this](GpuFormat f) {
        return system_->CheckDeviceFormat(0, kGpuDevHal, kGpuFmtX8R8G8B8, kGpuUsageDepthStencil, kGpuRtypeSurface,
                                          f) == kGpuOk;
    };
    // The first supported format wins, and kGpuFmtUnknown records that neither is available.
    renderTextureDepth_ = depthSurface(kGpuFmtD24X8)   ? kGpuFmtD24X8
                          : depthSurface(kGpuFmtD24S8) ? kGpuFmtD24S8
                                                       : kGpuFmtUnknown;

    keepSurfaces();
    SetDefaultStates();
    if (!device_) return false;  // the default states took the fatal path

    // The neutral texture: mid-grey and half opaque, for materials whose texture is missing.
    GpuTexture* neutral = nullptr;
    // A managed texture survives a device reset, so the loss and reset handlers need not rebuild
    // it.
    if (!gpuFailed(device_->CreateTexture(4, 4, 1, 0, kGpuFmtA8R8G8B8, kGpuPoolManaged, &neutral))) {
        ++texturesCreated;
        GpuLockedRect rect;
        if (!gpuFailed(neutral->LockRect(0, &rect, nullptr, 0))) {
            // Each row has four texels of four bytes, 16 in all, but rows are stepped by the
            // pitch, which may be larger.
            for (int y = 0; y < 4; ++y) std::memset(static_cast<std::uint8_t*>(rect.bits) + y * rect.pitch, 0x80, 16);
            neutral->UnlockRect(0);
        }
        neutralTexture_ = neutral;
    }
    InitMaterials();
    SetupOcclusion();
    return true;
}

// Both getters add a reference that this class must release. OnDeviceLost gives them up before a
// reset, which would fail while they were held, and OnDeviceReset fetches the new surfaces.
void C3DLow::keepSurfaces() {
    if (!device_) return;
    if (gpuFailed(device_->GetRenderTarget(0, &backBufferSurface_))) backBufferSurface_ = nullptr;
    if (gpuFailed(device_->GetDepthStencilSurface(&depthSurface_))) depthSurface_ = nullptr;
}

void C3DLow::releaseKeptSurfaces() {
    release(backBufferSurface_);
    release(depthSurface_);
}

void C3DLow::Destroy() {
    modes_.clear();
    ReleaseFrontBuffer();
    for (Texture*& t : glowTextures_) destroy(t);
    destroy(textBuffer_);
    destroy(quadIndices_);
    destroy(stripIndices_);
    destroy(dynamicVertices_);
    destroy(dynamicIndices_);
    ReleaseVertexDeclarations();
    ReleaseMaterials();
    releasePostEffects();
    ReleaseOcclusion();
    release(neutralTexture_);
    destroy(screenBuffer_);
    for (GpuSurface*& s : drawerSurfaces_) release(s);
    drawerSurfaceCount_ = 0;
    destroy(spriteBuffers_[0]);
    destroy(spriteBuffers_[1]);
    destroy(spriteScreenBuffer_);
    destroy(vertexBuffers_);
    destroy(indexBuffers_);
    destroy(textureManager_);
    // Clears the shared pointer before the cache is deleted, but only if it still points to this
    // object's cache.
    if (shaderConstantCache() == constants_) setShaderConstantCache(nullptr);
    destroy(constants_);
    releaseKeptSurfaces();
    // A bound texture is still referenced by the device, so the stages are emptied while device_
    // exists.
    for (std::uint32_t i = 0; i < 8; ++i)
        if (stageTextures_[i]) stageTexture(i, nullptr);
    release(device_);
    c3dSetDevice(system_, nullptr);
    release(system_);
    c3dSetDevice(nullptr, nullptr);
}

void C3DLow::SetDefaultStates() {
    if (!device_) return;
    ClearAll();
    for (std::uint32_t i = 0; i < 8; ++i) {
        // The filters come from members, so a chosen filter outlasts a reset, which puts the
        // device's own states back to their defaults.
        device_->SetSamplerState(i, kGpuSampMinFilter, minFilter_[i]);
        device_->SetSamplerState(i, kGpuSampMagFilter, magFilter_[i]);
        device_->SetSamplerState(i, kGpuSampMipFilter, mipFilter_[i]);
        device_->SetSamplerState(i, kGpuSampAddressU, kGpuTaddressWrap);
        device_->SetSamplerState(i, kGpuSampAddressV, kGpuTaddressWrap);
    }
    srcBlend_ = kGpuBlendSrcAlpha;
    destBlend_ = kGpuBlendInvSrcAlpha;
    blendOp_ = kGpuBlendOpAdd;
    renderState(kGpuRsSrcBlend, srcBlend_);
    renderState(kGpuRsDestBlend, destBlend_);
    stageState(0, kGpuTssAlphaOp, kGpuTopModulate);
    stageState(0, kGpuTssAlphaArg2, kGpuTaTFactor);
    renderState(kGpuRsCullMode, cullMode_);
    renderState(kGpuRsColorVertex, 1);
    renderState(kGpuRsLocalViewer, 1);
    // Kept in step with the render state, because DrawLine3D restores lighting from this member.
    lighting_ = true;
    renderState(kGpuRsLighting, 1);
    renderState(kGpuRsNormalizeNormals, 0);
    ApplyViewport();
    // Applying the viewport can end in the fatal path, which destroys the device and clears
    // device_.
    if (!device_) return;
    SetPerspective(defaultFov_, 0.0f);
    device_->GetDeviceCaps(&caps_);
    // Needs the capabilities read just before: table fog is used where the hardware offers it,
    // vertex fog otherwise.
    renderState((caps_.rasterCaps & kGpuRasterFogTable) ? kGpuRsFogTableMode : kGpuRsFogVertexMode, kGpuFogLinear);
    renderState(kGpuRsRangeFogEnable, 1);
    buildWireSphere();
    GpuMaterial material{};
    material.diffuse = GpuColorValue{1, 1, 1, 1};
    material.ambient = GpuColorValue{1, 1, 1, 1};
    device_->SetMaterial(&material);
    SetAmbient(ambient_);
    // With these four sources set to the material, lit geometry takes its colours from the
    // material even though vertex colours are enabled.
    renderState(kGpuRsAmbientMaterialSource, kGpuMcsMaterial);
    renderState(kGpuRsDiffuseMaterialSource, kGpuMcsMaterial);
    renderState(kGpuRsSpecularMaterialSource, kGpuMcsMaterial);
    renderState(kGpuRsEmissiveMaterialSource, kGpuMcsMaterial);
    renderState(kGpuRsSpecularEnable, 0);
    for (std::uint32_t i = 0; i < 8; ++i) {
        // Its colours are all zero, so it adds no light, but a directional light still needs a
        // direction that is not zero. The slot record of -1 marks the slot as holding no light.
        GpuLight dark{};
        dark.type = kGpuLightDirectional;
        dark.direction = GpuVector{0, -1, 0};
        dark.range = 1.0f;
        device_->SetLight(i, &dark);
        device_->LightEnable(i, false);
        slotRecord_[i] = -1;
        slotEnabled_[i] = false;
    }
    // A device reset loses the shader registers, so the cache is reset along with the states.
    if (constants_) constants_->Reset();
}

Texture* C3DLow::CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels, int kind) {
    if (!textureManager_) return nullptr;
    Texture* t = textureManager_->Create(width, height, levels, kind);
    // Moves the manager's count into the frame total and zeroes it, so the next call does not
    // count the same textures again.
    texturesCreated += textureManager_->createdThisFrame;
    textureManager_->createdThisFrame = 0;
    return t;
}

// The scene engine's life: start-up, the record pools, fog, shadows, shutdown, and what scripts
// ask of it.
#include "render/scene/gfx_engine.h"

#include "framework/config_settings.h"
#include "render/device/c3dlow.h"
#include "render/scene/batches/render_technique.h"
#include "render/device/textures/texture.h"
#include "render/scene/device_scene.h"
#include "render/scene/instances/instance_hash.h"
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/meshes/render_resources.h"
#include "render/scene/scene_device.h"
#include "render/scene/video_texture.h"
#include "render/scene/views/angular_occlusion.h"
#include "render/scene/views/render_view.h"

#include <numbers>
#include <vector>

std::uint32_t skipPresent = 0;

// The per-frame record arrays of the scene collection, lights and glows; an array of no size (a
// count of 0 or less) is none.
struct GfxEngine::Pools {
    std::vector<ResourceRef> refs[4];
    std::vector<std::uint32_t> words[9];
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> moreWords[2];
};

namespace {

template <class T> void sized(std::vector<T>& v, long long count) {
    if (count > 0) v.resize(static_cast<std::size_t>(count));
}

}  // namespace

GfxEngine& gfxEngine() {
    static GfxEngine engine;
    return engine;
}

GfxEngine::GfxEngine() {
    // The sizes the engine starts with, until init and the game main set their own.
    const int initial[kPoolCount] = {32, 32, 1, 32, 32, 32, 1, 32, 16};
    for (int i = 0; i < kPoolCount; ++i) pools_[i] = initial[i];
}

// At process exit only the records go: a device still open (a fatal error ended the game) stays
// as it is until the process is gone, since the window system may be gone before it.
GfxEngine::~GfxEngine() { freePools(); }

bool GfxEngine::hasDevice() const { return device_ && c3dDevice(); }

void GfxEngine::init(int width, int height, int depth, int windowed) {
    if (width == 0 || height == 0) {
        width = kDefaultWidth;
        height = kDefaultHeight;
        depth = kDefaultDepth;
        windowed = 1;
    }
    if (engineSettings().shadowSize == 0) shadowMode = 0;
    if (!device_) device_ = createC3DLow(deviceOptions);
    // A device that cannot be made has said so; the engine goes on without one and the main loop
    // ends at the quit that the closed window posts.
    device_->Create(width, height, depth, windowed != 0);
    device_->SetPerspective(std::numbers::pi_v<float> / 2.0f, 1.0f);
    startScene();
    allocPools(32, 1, 32, 32, 1, 32, 16, 1, 32);
    shadowPass = 0;
    deleteShadowTextures();
    if (shadowMode != 0) makeShadowTextures();
    if (!angularOcclusion()) angularOcclusion() = new AngularOcclusion;
    angularOcclusion()->clear();
    if (!instanceHash()) instanceHash() = new InstanceHash;
    if (!nullMesh_) makeNullMesh();
    framesDrawn_ = framesPresented_ = 0;
    skipPresent = 0;
}

void GfxEngine::makeShadowTextures() {
    if (!hasDevice()) return;
    const auto size = static_cast<std::uint32_t>(engineSettings().shadowSize);
    for (Texture*& t : shadowTextures_) t = device_->CreateRenderTexture(size, 0);
}

void GfxEngine::deleteShadowTextures() {
    for (Texture*& t : shadowTextures_) {
        delete t;
        t = nullptr;
    }
}

// One group (its material the projected-light kind) with one null part over dynamic buffers of
// 1024 vertices of positions and normals and 1024 triangles.
void GfxEngine::makeNullMesh() {
    nullMesh_ = new MeshResource;
    auto* group = new MeshGroup;
    group->init(3);
    auto* part = new NullMeshPart;
    if (SceneDevice* d = sceneDevice()) {
        part->vertexBuffer = d->createVertexBuffer(1024, kGpuFvfXyz | kGpuFvfNormal, 2);
        part->indexBuffer = d->createIndexBuffer(1024, 2);
    }
    group->addPart(part);
    nullMesh_->groups.push_back(group);
}

// Meshes, textures and video reach the device layer through the scene's interfaces over it.
void GfxEngine::startScene() {
    stopScene();
    sceneDevice_ = new DeviceSceneDevice(device_);
    previousSceneDevice_ = setSceneDevice(sceneDevice_);
    videoHost_ = new DeviceVideoHost(device_);
    VideoTexture::setHost(videoHost_);
    VideoTexture::comInit();
    if (device_) device_->SetVideoResetHooks({VideoTexture::onDeviceLost, VideoTexture::onDeviceReset});
}

void GfxEngine::stopScene() {
    if (!videoHost_) return;
    if (device_) device_->SetVideoResetHooks({});
    VideoTexture::shutdown();
    VideoTexture::setHost(nullptr);
    delete videoHost_;
    videoHost_ = nullptr;
    setSceneDevice(previousSceneDevice_);
    delete sceneDevice_;
    sceneDevice_ = nullptr;
    previousSceneDevice_ = nullptr;
}

void GfxEngine::freePools() {
    delete arrays_;
    arrays_ = nullptr;
}

void GfxEngine::allocPools(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9) {
    freePools();
    const int sizes[kPoolCount] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
    for (int i = 0; i < kPoolCount; ++i) pools_[i] = sizes[i];
    arrays_ = new Pools;
    Pools& p = *arrays_;
    sized(p.refs[0], 2LL * a1);
    sized(p.refs[1], a1);
    sized(p.refs[2], 2LL * a2);
    sized(p.refs[3], a3);
    const int words[9] = {a3, a4, a4, a5, a6, a7, a7, a8, a9};
    for (int i = 0; i < 9; ++i) sized(p.words[i], words[i]);
    sized(p.bytes, a1);
    sized(p.moreWords[0], a4);
    sized(p.moreWords[1], a7);
}

void GfxEngine::setFog(const GfxFogRecord* record) {
    if (!record) return;
    fog_ = *record;
    if ((fog_.flags & 1) && device_) device_->SetFog(FogRecord{fog_.enabled, fog_.start, fog_.end, fog_.colour});
}

void GfxEngine::recreateShadowTextures() {
    if (!hasDevice()) return;
    deleteShadowTextures();
    makeShadowTextures();
}

void GfxEngine::shutdown() {
    delete instanceHash();
    instanceHash() = nullptr;
    deleteRoots(false);
    RenderTechnique::clearCache();
    freeLinks();
    freePools();
    envMap_.release();
    deleteShadowTextures();
    delete nullMesh_;
    nullMesh_ = nullptr;
    releaseViewDrawing();
    delete angularOcclusion();
    angularOcclusion() = nullptr;
    stopScene();
    // The device layer goes with its window; the next init makes it anew.
    if (device_) {
        device_->Destroy();
        delete device_;
        device_ = nullptr;
    }
}

void GfxEngine::getViewportSize(int* width, int* height) {
    *width = *height = 0;
    if (hasDevice()) device_->GetViewportSize(width, height);
}

// ---- What scripts ask -------------------------------------------------------------------------

void GfxEngine::forceFrame() {
    skipPresent = 0;
    renderFrame();
}

void GfxEngine::trimCaches() { TrimCaches(); }

void GfxEngine::setGlobalEnvmap(const ResourceRef* ref) { envMap_.set(ref ? ref->node() : nullptr); }

// The window flag places the video window as a child of the main window or not; the window
// layer has one kind of video window, so only the texture flag chooses. Without a device video
// support has not started.
int GfxEngine::openVideo(const char* file, int, int textureFlag) {
    if (!videoHost_) return kNoVideoSupport;
    return VideoTexture::open(file, textureFlag != 0 ? 1 : 0, 0);
}
void GfxEngine::closeVideo() { VideoTexture::close(); }
int GfxEngine::isPlayingVideo() { return VideoTexture::isPlaying(); }

bool GfxEngine::beginPump() { return RenderPump::beginPump(); }
bool GfxEngine::pumpOne() { return RenderPump::pumpOne(); }
void GfxEngine::endPump() { RenderPump::endPump(); }

void GfxEngine::changeVideoMode(int width, int height, int bitsPerPixel) {
    if (hasDevice()) device_->SetDisplayMode(width, height, bitsPerPixel);
}

int GfxEngine::displayModeCount() { return hasDevice() ? device_->DisplayModeCount() : 0; }
int GfxEngine::currentDisplayMode() { return hasDevice() ? device_->FindCurrentMode() : 0; }

int GfxEngine::formatModeText(int index, char* out) {
    if (hasDevice()) return device_->FormatModeText(index, out);
    out[0] = '\0';
    return 0;
}

// The device-layer object: construction, the process-wide references and the small operations.
#include "render/device/c3dlow.h"

#include "render/device/c3dlow_local.h"
#include "render/device/main_window.h"
#include "render/device/textures/texture.h"

#include <bit>

namespace {
// The constructor sets g_instance and the destructor clears it, while c3dSetDevice replaces the
// system and device pointers together.
C3DLow* g_instance = nullptr;
GpuSystem* g_system = nullptr;
GpuDevice* g_device = nullptr;
}  // namespace

C3DLow* c3dLow() { return g_instance; }
GpuSystem* c3dSystem() { return g_system; }
GpuDevice* c3dDevice() { return g_device; }

void c3dSetDevice(GpuSystem* system, GpuDevice* device) {
    g_system = system;
    g_device = device;
}

C3DLow* createC3DLow(const GpuSystemOptions& options) { return new C3DLow(options); }
C3DLow* createC3DLow(GpuSystem* system) { return new C3DLow(system); }

// Delegates to the constructor below, which takes over the reference to the system made here.
C3DLow::C3DLow(const GpuSystemOptions& options) : C3DLow(gpuCreateSystem(options)) {}

C3DLow::C3DLow(GpuSystem* system) : system_(system) {
    projection_.setIdentity();
    view_.setIdentity();
    inverseView_.setIdentity();
    world_.setIdentity();
    decalProjector_.setIdentity();
    // The eight entries are texture samplers for the filters and light slots for slotRecord_,
    // where -1 means that the slot holds no light record.
    for (int i = 0; i < 8; ++i) {
        minFilter_[i] = magFilter_[i] = mipFilter_[i] = kGpuTexfLinear;
        slotRecord_[i] = -1;
    }
    // The newest object becomes the one that c3dLow() returns, and the null device stands until
    // one is made.
    g_instance = this;
    c3dSetDevice(system_, nullptr);
    // A virtual call during construction runs C3DLow's own version, even when the object is of a
    // derived class.
    EnumDisplayModes(0);
    loadGameCursors();
}

C3DLow::~C3DLow() {
    // The device was made on the main window, so Destroy releases it before the window closes.
    Destroy();
    DestroyMainWindow();
    freeGameCursors();
    // The test keeps the pointer of a later instance when an earlier one is destroyed.
    if (g_instance == this) g_instance = nullptr;
}

// --- Device calls without a device do nothing -----------------------------------------------------
void C3DLow::renderState(GpuRenderState state, std::uint32_t value) {
    if (device_) device_->SetRenderState(state, value);
}

void C3DLow::stageState(std::uint32_t stage, GpuTextureStageState state, std::uint32_t value) {
    if (device_) device_->SetTextureStageState(stage, state, value);
}

void C3DLow::stageOperation(std::uint32_t stage, std::uint32_t operation, std::uint32_t argument1) {
    stageState(stage, kGpuTssColorOp, operation);
    stageState(stage, kGpuTssColorArg1, argument1);
    stageState(stage, kGpuTssAlphaOp, operation);
    stageState(stage, kGpuTssAlphaArg1, argument1);
}

void C3DLow::transform(std::uint32_t state, const Matrix44& matrix) {
    if (!device_) return;
    // SetTransform takes an address, so the converted matrix needs a local to live in during the
    // call.
    GpuMatrix m = toGpuMatrix(matrix);
    device_->SetTransform(state, &m);
}

void C3DLow::stageTexture(std::uint32_t stage, GpuBaseTexture* texture) {
    // The texture is recorded even without a device. The stage must be 0 to 7, because the array
    // has eight entries.
    stageTextures_[stage] = texture;
    if (device_) device_->SetTexture(stage, texture);
}

// The bits are copied unchanged, with no transposition; this compiles only while both matrix types
// have the same size and are trivially copyable.
GpuMatrix toGpuMatrix(const Matrix44& m) { return std::bit_cast<GpuMatrix>(m); }
Matrix44 fromGpuMatrix(const GpuMatrix& m) { return std::bit_cast<Matrix44>(m); }

// --- Operations of their own ------------------------------------------------------------------------
void C3DLow::SetTargetSelector(int selector) { targetSelector_ = selector; }
int C3DLow::AlwaysTrue() { return 1; }
void C3DLow::SetTextMode(int mode) { textMode_ = mode; }

// No operation changes the statistics; they read -1.
int C3DLow::GetStatA() { return stats_[0]; }
int C3DLow::GetStatB() { return stats_[1]; }
int C3DLow::GetStatC() { return stats_[2]; }
int C3DLow::GetStatD() { return stats_[3]; }
int C3DLow::GetStatE() { return stats_[4]; }
int C3DLow::GetStatF() { return stats_[5]; }
int C3DLow::GetStatG() { return stats_[6]; }

void C3DLow::SetBudgets(std::uint32_t textureBytes, std::uint32_t vertexBytes) {
    texturePoolBudget() = textureBytes;
    vertexPoolBudget() = vertexBytes;
    // The index pool gets a fifth of the vertex budget, rounded down: 1003 bytes give 200.
    indexPoolBudget() = vertexBytes / 5;
}

void TrimCaches() {
    C3DLow* low = c3dLow();
    if (!low) return;
    // Each manager pointer starts out null, so each pool is checked separately and a missing one
    // does not stop the others from being emptied.
    if (TextureManager* t = low->Textures()) t->TrimPool(true);
    if (VertexBufferManager* v = low->VertexBuffers()) v->ReleaseLast(true);
    if (IndexBufferManager* i = low->IndexBuffers()) i->ReleaseLast(true);
}

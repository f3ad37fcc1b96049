// Occlusion queries: the nodes, their set-up with the device, the per-frame collection, and their
// release and return around a reset.
#include "render/device/queries/occlusion.h"

#include "platform/os/os.h"
#include "render/device/c3dlow.h"

#include <new>

int C3DLowOcclusionQuery::Begin() {
    if (pending) return 0;
    if (query) query->Issue(kGpuIssueBegin);
    // Set without a query too: on the emulated path this flag is what makes PollOcclusionQueries
    // read the node's pixel.
    pending = 1;
    return 1;
}

void C3DLowOcclusionQuery::End() {
    if (query) query->Issue(kGpuIssueEnd);
}

C3DLowOcclusionQuery::~C3DLowOcclusionQuery() {
    if (query) query->Release();
    query = nullptr;
    C3DLow* low = c3dLow();
    if (low && !low->UnlinkOcclusionQuery(this))
        osDebugOutput("Error in C3DLowOcclusionQuery::~C3DLowOcclusionQuery(): query not found in list.");
}

bool C3DLow::UnlinkOcclusionQuery(C3DLowOcclusionQuery* node) {
    // Walks the links rather than the nodes, so taking out the head needs no special case: at then
    // points to occlusion_.nodes itself.
    for (C3DLowOcclusionQuery** at = &occlusion_.nodes; *at; at = &(*at)->next)
        if (*at == node) {
            *at = node->next;
            node->next = nullptr;
            return true;
        }
    return false;
}

C3DLowOcclusionQuery* C3DLow::CreateOcclusionQuery() {
    if (!occlusion_.supported && !occlusion_.readBack) return nullptr;
    auto* node = new (std::nothrow) C3DLowOcclusionQuery;
    if (!node) return nullptr;
    // A failed creation still yields a listed node. makeOcclusionQueries tries again for it, and
    // until then a poll answers it as not visible.
    if (occlusion_.supported && device_ && gpuFailed(device_->CreateQuery(kGpuQueryOcclusion, &node->query)))
        node->query = nullptr;
    node->next = occlusion_.nodes;
    occlusion_.nodes = node;
    return node;
}

void C3DLow::BeginOcclusionQuery() {
    // With real queries readBack is null, so the test items go to whatever target is bound
    // already.
    if (occlusion_.readBack && device_) device_->SetRenderTarget(0, occlusion_.readBack);
}

void C3DLow::EndOcclusionQuery() {
    if (!occlusion_.readBack || !device_) return;
    if (backBufferSurface_) device_->SetRenderTarget(0, backBufferSurface_);
    ApplyViewport();
}

// The read-back target has the back buffer's size, format and multisampling, and can be locked.
void C3DLow::makeOcclusionTarget() {
    // Drops the old pointer without a Release, so a target still held has to go through
    // ReleaseOcclusion first.
    occlusion_.readBack = nullptr;
    if (occlusion_.supported || !backBufferSurface_ || !device_) return;
    GpuSurfaceDesc d;
    if (gpuFailed(backBufferSurface_->GetDesc(&d))) return;
    if (gpuFailed(device_->CreateRenderTarget(d.width, d.height, d.format, d.multiSampleType, d.multiSampleQuality,
                                              true, &occlusion_.readBack)))
        occlusion_.readBack = nullptr;
}

void C3DLow::makeOcclusionQueries() {
    if (!occlusion_.supported || !device_) return;
    // Passes over nodes that already hold a query, as creating a second one would leak the first.
    for (C3DLowOcclusionQuery* n = occlusion_.nodes; n; n = n->next)
        if (!n->query && gpuFailed(device_->CreateQuery(kGpuQueryOcclusion, &n->query))) n->query = nullptr;
}

void C3DLow::SetupOcclusion() {
    // A null output pointer only asks whether the type is supported. The answer must be stored
    // before the two calls below, which both choose their path by it.
    occlusion_.supported = device_ && device_->CreateQuery(kGpuQueryOcclusion, nullptr) == kGpuOk;
    makeOcclusionTarget();
    makeOcclusionQueries();
    loadPostEffects();
}

void C3DLow::ReleaseOcclusion() {
    // Release returns the references left, so anything but 0 means the surface is still held
    // elsewhere.
    if (occlusion_.readBack && occlusion_.readBack->Release() != 0) osDebugOutput("Error releasing m_pRTQuery\n");
    occlusion_.readBack = nullptr;
    // Nodes stay in the list with their query emptied, so callers' pointers remain valid and
    // RestoreOcclusion can refill them.
    for (C3DLowOcclusionQuery* n = occlusion_.nodes; n; n = n->next) {
        if (n->query) n->query->Release();
        n->query = nullptr;
        // What was being counted is lost with the device; the node can be tested again.
        if (n->pending) n->pending = n->visible = 0;
    }
}

// Relies on the supported flag from SetupOcclusion, and needs backBufferSurface_ to be set again
// beforehand, or no read-back target is made.
void C3DLow::RestoreOcclusion() {
    makeOcclusionTarget();
    makeOcclusionQueries();
}

namespace {
// The query's answer when it has arrived; otherwise the node stays pending.
void collect(C3DLowOcclusionQuery* n) {
    std::uint32_t pixels = 0;
    // Until the answer is there, visible keeps the previous result, which IsVisible goes on
    // returning.
    if (n->query->GetData(&pixels, sizeof pixels, 0) != kGpuOk) return;
    n->visible = pixels != 0;
    n->pending = 0;
}
}  // namespace

void C3DLow::PollOcclusionQueries() {
    bool any = false;
    // With nothing pending the surface is not locked, which could make the CPU wait for the GPU.
    for (C3DLowOcclusionQuery* n = occlusion_.nodes; n && !any; n = n->next) any = n->pending;
    if (!any) return;
    if (!occlusion_.readBack) {
        for (C3DLowOcclusionQuery* n = occlusion_.nodes; n; n = n->next) {
            if (!n->pending) continue;
            if (n->query) {
                collect(n);
            } else {
                // No answer can ever come for this node; clearing pending lets Begin accept it
                // again.
                n->visible = 0;
                n->pending = 0;
            }
        }
        return;
    }
    GpuSurfaceDesc d;
    GpuLockedRect locked;
    // On failure the nodes stay pending and the next poll tries again.
    if (gpuFailed(occlusion_.readBack->GetDesc(&d)) ||
        gpuFailed(occlusion_.readBack->LockRect(&locked, nullptr, kGpuLockReadOnly)))
        return;
    int bytes = d.format == kGpuFmtX1R5G5B5 || d.format == kGpuFmtR5G6B5 ? 2 : 4;
    int width = static_cast<int>(d.width), height = static_cast<int>(d.height);
    for (C3DLowOcclusionQuery* n = occlusion_.nodes; n; n = n->next) {
        if (!n->pending) continue;
        if (n->query) {
            collect(n);
            continue;
        }
        // Far outside the target (or not a number) stays outside, without a cast out of range.
        float fx = static_cast<float>(width) * n->x, fy = static_cast<float>(height) * n->y;
        bool near = fx > -2.0f * width && fx < 2.0f * width && fy > -2.0f * height && fy < 2.0f * height;
        int px = near ? static_cast<int>(fx) : -1;
        // Surface rows count downwards while y counts upwards: with height 480, y = 0.25 gives fy
        // = 120 and row 360.
        int py = near ? height - static_cast<int>(fy) : -1;
        n->visible = 0;
        if (px >= 0 && px < width && py >= 0 && py < height) {
            const std::uint8_t* p = static_cast<const std::uint8_t*>(locked.bits) +
                                    static_cast<std::ptrdiff_t>(py) * locked.pitch + px * bytes;
            // The clear left zeros, so a nonzero byte means something was drawn. Two bytes are the
            // whole pixel in a 16-bit format; in a 32-bit one only the first two count, so the
            // test item's colour must show there.
            n->visible = p[0] + p[1] != 0;
        }
        n->pending = 0;
    }
    // Pairs with the LockRect above; the loop must not return early, or the surface would stay
    // locked.
    occlusion_.readBack->UnlockRect();
}

// The read-back target starts every frame black.
void C3DLow::clearOcclusionTarget() {
    if (!occlusion_.readBack || !device_) return;
    device_->SetRenderTarget(0, occlusion_.readBack);
    device_->Clear(0, nullptr, kGpuClearTarget, 0, 1.0f, 0);
    if (backBufferSurface_) device_->SetRenderTarget(0, backBufferSurface_);
    ApplyViewport();
}

// Counting, the live-object count, the layer's last error and the choice of back end.
#include "platform/gpu/gpu_local.h"

#include <atomic>
#include <cstdio>

namespace {
// Changed with relaxed order because it is only a tally; no other memory is published through it.
std::atomic<std::int64_t> g_live{0};
char g_error[512] = "";
}  // namespace

GpuObject::GpuObject() { g_live.fetch_add(1, std::memory_order_relaxed); }
GpuObject::~GpuObject() { g_live.fetch_sub(1, std::memory_order_relaxed); }

std::uint32_t GpuObject::AddRef() {
    // The count can rise from zero more than once, since a bound object outlives its last
    // reference.
    if (refs_++ == 0) referencesBack();
    return refs_;
}

std::uint32_t GpuObject::Release() {
    if (refs_ == 0) return 0;
    // Kept in a local because the object may be gone before the return, when refs_ can no longer
    // be read.
    std::uint32_t n = --refs_;
    if (n == 0) {
        if (binds_ == 0)
            delete this;
        else
            referencesGone();  // may end the device, which unbinds and so ends this object
    }
    return n;
}

void GpuObjectAccess::bind(GpuObject* o) { ++o->binds_; }

void GpuObjectAccess::unbind(GpuObject* o) {
    if (o->binds_ == 0) return;
    // Whichever goes last, binding or reference, ends the object: with one of each, Release()
    // leaves it alive and this unbind deletes it.
    if (--o->binds_ == 0 && o->refs_ == 0) delete o;
}

std::int64_t gpuLiveObjectCount() { return g_live.load(std::memory_order_relaxed); }

// Text beyond 511 characters is cut, and null is stored as an empty text.
void gpuSetLastError(const char* text) { std::snprintf(g_error, sizeof g_error, "%s", text ? text : ""); }
const char* gpuLastError() { return g_error; }

GpuSystem* gpuCreateSystem(const GpuSystemOptions& options) {
    gpuSetLastError("");
    switch (options.backend) {
    case kGpuBackendRecording: return gpuCreateRecordingSystem(options);
    case kGpuBackendOpenGL: return gpuCreateGlSystem(options);
    }
    gpuSetLastError("no such back end");
    return nullptr;
}

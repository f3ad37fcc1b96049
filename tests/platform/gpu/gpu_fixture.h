// A recording device (or an OpenGL one) for the GPU layer's tests, and the checks they share.
#pragma once

#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_recording.h"

#include <gtest/gtest.h>

#include <cstring>

// Releases what it holds at the end of the scope; the count left is checked where it matters.
template <class T> struct GpuHold {
    T* p = nullptr;
    GpuHold() = default;
    // Takes over the caller's reference without adding one.
    explicit GpuHold(T* o) : p(o) {}
    // A copy would hold the same pointer and release one reference twice.
    GpuHold(const GpuHold&) = delete;
    GpuHold& operator=(const GpuHold&) = delete;
    ~GpuHold() { reset(); }
    void reset() {
        if (p) p->Release();
        p = nullptr;
    }
    // Drops the current object first, so the create call that fills the pointer does not lose a
    // reference.
    T** out() {
        reset();
        return &p;
    }
    T* operator->() const { return p; }
    // Lets a holder be passed where a plain pointer is expected; the reference stays with the
    // holder.
    operator T*() const { return p; }
};

class RecordingDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { open(kGpuCapsShaderModel2); }
    void TearDown() override { close(); }

    void open(GpuCapsProfile caps, std::uint32_t width = 64, std::uint32_t height = 48) {
        // Counted before the system exists, so close() can expect exactly this number again.
        baseline = gpuLiveObjectCount();
        GpuSystemOptions o;
        o.backend = kGpuBackendRecording;
        o.caps = caps;
        system = gpuCreateSystem(o);
        ASSERT_NE(system, nullptr);
        params = GpuPresentParameters{};
        params.backBufferWidth = width;
        params.backBufferHeight = height;
        params.backBufferFormat = kGpuFmtX8R8G8B8;
        params.enableAutoDepthStencil = true;
        params.autoDepthStencilFormat = kGpuFmtD24X8;
        ASSERT_EQ(system->CreateDevice(0, kGpuDevHal, nullptr, kGpuCreateMixedVertexProcessing, &params, &device), kGpuOk);
        recorder = gpuRecorderOf(device);
        ASSERT_NE(recorder, nullptr);
    }

    // Releases the device and the system; everything the test made must be gone by then.
    void close() {
        // The device goes before the system that made it. Release returns the references left, so
        // anything but 0 means something still holds the device. Holders local to a test body are
        // gone by the time TearDown gets here.
        if (device) {
            EXPECT_EQ(device->Release(), 0u) << "the device is still held";
        }
        if (system) {
            EXPECT_EQ(system->Release(), 0u);
        }
        device = nullptr;
        system = nullptr;
        EXPECT_EQ(gpuLiveObjectCount(), baseline) << "objects of the layer leaked";
    }

    // Returns a buffer of three 16-byte vertices, laid out as the position and diffuse flags
    // declare. The caller owns the reference and must release it before close().
    GpuVertexBuffer* triangleBuffer(GpuPool pool = kGpuPoolManaged, std::uint32_t usage = 0) {
        struct V {
            float x, y, z;
            std::uint32_t c;
        } v[3] = {{0, 0, 0, 0xFFFF0000u}, {1, 0, 0, 0xFF00FF00u}, {0, 1, 0, 0xFF0000FFu}};
        GpuVertexBuffer* b = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(sizeof v, usage, kGpuFvfXyz | kGpuFvfDiffuse, pool, &b), kGpuOk);
        void* p = nullptr;
        // Offset and size 0 lock the whole buffer; the discard flag is passed only for dynamic
        // buffers.
        EXPECT_EQ(b->Lock(0, 0, &p, (usage & kGpuUsageDynamic) ? std::uint32_t{kGpuLockDiscard} : 0u), kGpuOk);
        std::memcpy(p, v, sizeof v);
        EXPECT_EQ(b->Unlock(), kGpuOk);
        return b;
    }

    std::int64_t baseline = 0;
    GpuSystem* system = nullptr;
    GpuDevice* device = nullptr;
    GpuRecorder* recorder = nullptr;
    GpuPresentParameters params;
};

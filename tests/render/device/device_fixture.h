// A C3DLow over the recording back end (or another system), with the debugger output and the error
// boxes captured, and the checks that nothing of the GPU layer outlives the test.
#pragma once

#include "platform/gpu/gpu_recording.h"
#include "platform/os/os.h"
#include "render/device/c3dlow.h"
#include "render/device/main_window.h"
#include "render/device/textures/texture.h"
#include "support/error_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// What the device layer wrote on the debugger output.
inline std::vector<std::string>& debugTexts() {
    static std::vector<std::string> texts;
    return texts;
}

inline int countDebugText(const std::string& text) {
    int n = 0;
    for (const std::string& t : debugTexts()) n += t == text;
    return n;
}

inline GpuSystemOptions recordingOptions(GpuCapsProfile caps = kGpuCapsShaderModel2) {
    GpuSystemOptions o;
    o.backend = kGpuBackendRecording;
    o.caps = caps;
    return o;
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        baseline = gpuLiveObjectCount();
        debugTexts().clear();
        osSetDebugOutputHook([](const char* text) { debugTexts().push_back(text); });
    }

    void TearDown() override {
        for (Texture* t : textures) delete t;
        textures.clear();
        close();
        osSetDebugOutputHook(nullptr);
        osSetMessageHandler(nullptr);
        OsMessage m;
        while (osTakeMessage(m)) {
        }
    }

    // A windowed 64 x 48 device, or what the arguments ask for, on the recording back end (or the
    // back end the options name).
    void open(int width = 64, int height = 48, int depth = 32, bool windowed = true,
              const GpuSystemOptions& options = recordingOptions()) {
        low = createC3DLow(options);
        ASSERT_NE(c3dSystem(), nullptr) << gpuLastError();
        ASSERT_TRUE(low->Create(width, height, depth, windowed));
        ASSERT_NE(c3dDevice(), nullptr);
        recorder = gpuRecorderOf(c3dDevice());
        if (options.backend == kGpuBackendRecording) {
            ASSERT_NE(recorder, nullptr);
        }
    }

    void close() {
        delete low;
        low = nullptr;
        recorder = nullptr;
        EXPECT_EQ(c3dLow(), nullptr);
        EXPECT_EQ(c3dDevice(), nullptr);
        EXPECT_EQ(gpuLiveObjectCount(), baseline) << "objects of the GPU layer outlived the device layer";
    }

    GpuDevice* device() { return c3dDevice(); }

    std::uint32_t renderState(GpuRenderState s) {
        std::uint32_t v = 0;
        device()->GetRenderState(s, &v);
        return v;
    }

    // Frames until one is drawn (at most a few).
    int frame() {
        int drawn = low->BeginFrame();
        if (drawn) low->EndFrame();
        return drawn;
    }

    // A texture deleted when the test ends (before the device).
    Texture* keep(Texture* t) {
        if (t) textures.push_back(t);
        return t;
    }

    ErrorCapture errors;
    std::vector<Texture*> textures;
    std::int64_t baseline = 0;
    C3DLow* low = nullptr;
    GpuRecorder* recorder = nullptr;
};

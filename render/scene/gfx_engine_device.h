// The device under the scene engine: the main window and the graphics device of platform/gpu
// made on it, and the few operations the frame uses. It stands in for the device layer until that
// layer (render/device) carries the frame; its operations keep that layer's names and rules so
// that the scene engine's code does not change when it moves over.
#pragma once

#include "platform/gpu/gpu.h"

#include <cstdint>
#include <vector>

class Window;

struct GfxDisplayMode {
    int width, height, depth;
};

class GfxDevice {
public:
    GfxDevice() = default;
    ~GfxDevice();
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    // Opens the main window (titled with the error boxes' caption) and makes the device; false,
    // with the reason in "diag.log" and the box "Create hw 3d device FAILED", when it cannot.
    bool Create(int width, int height, int depth, bool windowed);
    void Destroy();
    bool valid() const { return device_ != nullptr; }

    // Shows the back buffer. The device's result.
    GpuResult Present();
    // 1 when the frame may be drawn (the gamma ramp applied, the scene begun), 0 when it is
    // skipped (a lost device).
    int BeginFrame();
    void EndFrame();
    void Clear(bool target, bool depth, std::uint32_t colour);
    void GetViewportSize(int* width, int* height) const;

    // The display modes of adapter 0, sorted by width, height and depth.
    int DisplayModeCount() const { return static_cast<int>(modes_.size()); }
    int FindCurrentMode() const;
    int FormatModeText(int index, char* out) const;
    // Records the mode for the next reset; nothing when it is the current one.
    void ChangeMode(int width, int height, int depth);

    // The picture last shown, as 32-bit ARGB rows from the top (width x height); false when it
    // cannot be read.
    bool CaptureFrontBuffer(std::vector<std::uint32_t>* pixels, int* width, int* height);

    GpuDevice* gpu() const { return device_; }
    Window* window() const { return window_; }

private:
    void listModes();
    void applyGamma();

    Window* window_ = nullptr;
    GpuSystem* system_ = nullptr;
    GpuDevice* device_ = nullptr;
    std::vector<GfxDisplayMode> modes_;
    int width_ = 0, height_ = 0, depth_ = 32;
    bool windowed_ = true;
    float appliedGamma_ = 1.0f;
};

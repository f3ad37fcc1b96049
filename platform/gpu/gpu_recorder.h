// platform/gpu: the recorder behind gpu_recording.h. Not for the engine.
#pragma once

#include "platform/gpu/gpu_recording.h"

// Keeps calls and draws in two lists, each with its own limit but sharing one count of drops. A
// draw is stored first and then listed as a call that carries its index, so its place among the
// state changes can be found.
class GpuRecorderImpl final : public GpuRecorder {
public:
    const std::vector<GpuRecordedCall>& calls() const override { return calls_; }
    const std::vector<GpuRecordedDraw>& draws() const override { return draws_; }
    std::size_t count(GpuCall call) const override;
    std::size_t countState(GpuCall call, std::uint32_t state) const override;
    void clear() override;
    void setLimits(std::size_t calls, std::size_t draws) override;
    std::size_t dropped() const override { return dropped_; }
    std::uint32_t presentCount() const override { return presents_; }
    std::uint32_t resetCount() const override { return resets_; }

    void addCall(const GpuRecordedCall& call);
    void addDraw(const GpuRecordedDraw& draw);

private:
    std::vector<GpuRecordedCall> calls_;
    std::vector<GpuRecordedDraw> draws_;
    std::size_t callLimit_ = 1000000, drawLimit_ = 100000, dropped_ = 0;
    // clear() leaves these alone, and they go on rising when the call list is full.
    std::uint32_t presents_ = 0, resets_ = 0;
};

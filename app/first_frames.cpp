// Until the game main exists, the program shows that the device layer runs: it opens the window
// and the device through C3DLow, clears and presents a few frames, and closes them in order.
#include "app/first_frames.h"

#include "platform/os/os.h"
#include "platform/window/window.h"
#include "render/device/c3dlow.h"
#include "runtime/core/timer.h"

#include <cstdint>

namespace {
constexpr int kFrames = 90;

// From night blue to a lighter teal and back.
std::uint32_t colourOf(int frame) {
    int t = frame < kFrames / 2 ? frame : kFrames - frame;
    std::uint32_t g = static_cast<std::uint32_t>(0x20 + t * 3), b = static_cast<std::uint32_t>(0x40 + t * 3);
    return 0xFF000000u | 0x10u << 16 | g << 8 | b;
}
}  // namespace

void showFirstFrames() {
    C3DLow* low = createC3DLow();
    if (low->Create(800, 600, 32, true)) {
        for (int frame = 0; frame < kFrames; ++frame) {
            windowPumpEvents();
            if (pumpMessages()) break;  // the window was closed
            if (frame > 0) low->Present();
            if (low->BeginFrame()) {
                low->Clear(true, true, colourOf(frame));
                low->EndFrame();
            }
            osSleepMs(16);
        }
        low->Present();
        low->Destroy();
    }
    delete low;  // closes the window
}

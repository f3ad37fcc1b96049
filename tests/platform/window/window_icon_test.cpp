// A window's icon from pixels.
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <vector>

TEST(WindowIcon, IsSetFromPixelsAndRefusesNothingToShow) {
    Window* window = windowCreate("icon", 0, 0, 32, 32, kWindowHidden);
    ASSERT_NE(window, nullptr) << windowLastError();
    // One 32-bit value for each pixel, 256 for an icon of 16 by 16.
    std::vector<std::uint32_t> pixels(16 * 16, 0xFF336699u);
    EXPECT_TRUE(windowSetIcon(window, pixels.data(), 16, 16));
    // Each refused call differs from the accepted one in a single argument: no pixels, no width,
    // no window.
    EXPECT_FALSE(windowSetIcon(window, nullptr, 16, 16));
    EXPECT_FALSE(windowSetIcon(window, pixels.data(), 0, 16));
    EXPECT_FALSE(windowSetIcon(nullptr, pixels.data(), 16, 16));
    windowDestroy(window);
}

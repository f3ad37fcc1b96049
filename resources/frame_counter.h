// The game's frame counter: 1 at start, advanced by one per frame by the main loop. Resource nodes,
// render resources and views are stamped with it. Main thread only.
#pragma once

#include <cstdint>

extern std::uint32_t frameCounter;

/*
 * The one definition behind the header's extern declaration.
 */
#include "resources/frame_counter.h"

std::uint32_t frameCounter = 1;

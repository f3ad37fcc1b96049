// render/device: what the device layer's own files share. Not for the rest of the renderer.
#pragma once

#include "render/device/c3dlow.h"

// Sets the process-wide system and device references (Create and Destroy).
void c3dSetDevice(GpuSystem* system, GpuDevice* device);

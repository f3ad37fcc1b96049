/*
 * Keeps the installed scene device as a borrowed pointer, null until set, never deleted.
 */
#include "render/scene/scene_device.h"

namespace {
SceneDevice* g_device = nullptr;
}

SceneDevice* sceneDevice() { return g_device; }

SceneDevice* setSceneDevice(SceneDevice* device) {
    SceneDevice* previous = g_device;
    g_device = device;
    return previous;
}

// What the scene benchmarks share: the engine started as the game starts it (semaphores, temporary
// folder, loader, file system, the scene's hooks, the resource engine), with game objects that
// carry a payload of their own as the world's objects do, so that collection walks into them. The
// files a benchmark makes go into a folder of its own under the system's temporary folder.
#pragma once

#include "render/scene/scene_hooks.h"
#include "resources/instance_node.h"
#include "resources/resource_engine.h"
#include "runtime/core/sync.h"
#include "runtime/files/loader.h"
#include "runtime/files/osfile.h"
#include "runtime/files/vfs.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

class BenchGameObject : public PooledInstanceNode {
public:
    using PooledInstanceNode::PooledInstanceNode;
    NodePayload* getPayload(float) override { return &payload; }
    NodePayload payload;
};

inline ResourceRef benchRefOf(ResourceNode* n) {
    ResourceRef r;
    r.set(n);
    return r;
}

inline void startBenchEngine() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("scene_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    initSemaphoreTable();
    initTempFolder();
    AsyncLoader::start();
    Vfs::init();
    installSceneHooks();
    resourceEngine().init();
    resourceEngine().setNodeMaker(U_IGAME, [](const ResourceDescriptor& d, const BoundVolume* b, int e) -> ResourceNode* {
        return new (std::nothrow) BenchGameObject(d, b, e);
    });
}

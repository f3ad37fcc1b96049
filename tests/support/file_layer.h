// The engine's file layer for a test: the semaphore table (its locks; the VM's channels use it
// too), the temporary-folder overlay, the background loader and Vfs, started in the test's folder
// with an empty "error.log", and stopped in the reverse order.
#pragma once

#include "runtime/core/sync.h"
#include "runtime/files/loader.h"
#include "runtime/files/osfile.h"
#include "runtime/files/vfs.h"

#include <cstdio>

inline void startFileLayer() {
    std::remove("error.log");
    initSemaphoreTable();
    initTempFolder();
    AsyncLoader::start();
    Vfs::init();
}

inline void stopFileLayer() {
    Vfs::shutdown();
    AsyncLoader::stop();
    closeTempFolder();
    closeAllSemaphores();
}

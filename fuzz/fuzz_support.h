// Shared set-up of the fuzz targets: the runtime tables they read through, once per process, and
// an error sink that neither shows boxes nor ends the process.
#pragma once

#include "runtime/error.h"

#include <cstddef>
#include <cstdint>

// A fatal report from inside a target ends that input only.
struct FuzzFatal {};

// Semaphores, the file layer and the loader, in a fresh working folder of the process's own.
void fuzzInitOnce();

// Shared set-up of the fuzz targets: the runtime tables they read through, once per process, and
// an error sink that neither shows boxes nor ends the process.
#pragma once

#include "runtime/core/error.h"

#include <cstddef>
#include <cstdint>
#include <string>

// A fatal report from inside a target ends that input only.
struct FuzzFatal {};

// The text of the last error reported (fatal or not) since the process started.
const std::string& lastFuzzError();

// Semaphores, the file layer and the loader, in a fresh working folder of the process's own.
void fuzzInitOnce();
// Writes (replaces) a file of the working folder with the bytes; false when it cannot.
bool writeFuzzFile(const char* name, const void* data, std::size_t size);

// Programs by name: the built-in ones, else the files of the shader folder.
#include "render/device/shaders/shaders.h"

#include "render/device/c3dlow.h"
#include "runtime/core/memory.h"
#include "runtime/files/vfs.h"

#include <cstdio>
#include <string>

namespace {
// The file's text through the file layer; empty when it cannot be read.
bool readProgram(const char* name, std::string* text) {
    if (!name) return false;
    char path[kVfsPathSize];
    // At most 127 characters of the name are used.
    std::snprintf(path, sizeof path, "system\\shaders\\%.127s", name);
    void* data = nullptr;
    int size = Vfs::loadFile(path, &data);
    // An empty file counts as unreadable, so no empty source reaches the device.
    if (size <= 0) {
        memFree(data);
        return false;
    }
    // Copied with its explicit size, so the data needs no terminator and can be freed straight
    // after.
    text->assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
    memFree(data);
    return true;
}

bool versionAtLeast(std::uint32_t have, std::uint32_t want) { return have >= want; }
}  // namespace

// False as well when there is no device layer.
bool SupportsVertexShader(int major, int minor) {
    C3DLow* low = c3dLow();
    return low && versionAtLeast(low->Caps().vertexShaderVersion,
                                 gpuVsVersion(static_cast<std::uint32_t>(major), static_cast<std::uint32_t>(minor)));
}

bool SupportsPixelShader(int major, int minor) {
    C3DLow* low = c3dLow();
    return low && versionAtLeast(low->Caps().pixelShaderVersion,
                                 gpuPsVersion(static_cast<std::uint32_t>(major), static_cast<std::uint32_t>(minor)));
}

GpuVertexShader* LoadVertexShader(const char* name) {
    GpuDevice* device = c3dDevice();
    if (!device || !name) return nullptr;
    GpuVertexShader* shader = nullptr;
    // A built-in program wins over a file of the same name; the file is tried only if the device
    // refuses the built-in source.
    if (const char* builtin = builtinVertexProgram(name)) {
        if (!gpuFailed(device->CreateVertexShader(builtin, std::char_traits<char>::length(builtin), &shader)))
            return shader;
    }
    std::string text;
    if (!readProgram(name, &text)) return nullptr;
    if (gpuFailed(device->CreateVertexShader(text.data(), text.size(), &shader))) return nullptr;
    return shader;
}

// Pixel programs have no built-in set, so the name always leads to a file. A null name, an
// unreadable file and a refused program all give null.
GpuPixelShader* LoadPixelShader(const char* name) {
    GpuDevice* device = c3dDevice();
    std::string text;
    if (!device || !readProgram(name, &text)) return nullptr;
    GpuPixelShader* shader = nullptr;
    if (gpuFailed(device->CreatePixelShader(text.data(), text.size(), &shader))) return nullptr;
    return shader;
}

// Gives up one reference; the caller's pointer is not cleared and should not be used afterwards
// unless another reference is held.
void ReleaseShader(GpuObject* shader) {
    if (shader) shader->Release();
}

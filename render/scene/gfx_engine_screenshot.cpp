// Screenshots: the device layer writes them (C3DLow::SaveScreenshot, an uncompressed 24-bit TGA
// of the screen). Without a device nothing can be read, and the file is left empty, as a capture
// that fails leaves it.
#include "render/scene/gfx_engine.h"

#include "render/device/c3dlow.h"
#include "runtime/files/vfs.h"

int GfxEngine::saveScreenshot(const char* file) {
    if (!file) return 0;
    if (hasDevice()) return device_->SaveScreenshot(file);
    VfsHandle h = Vfs::openWrite(file);
    if (!h) return 0;
    return Vfs::close(h) == 0 ? 1 : 0;
}

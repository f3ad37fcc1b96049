/*
 * Chooses a GPU format for each texture kind and manages the texels and lifetime of textures.
 * chooseTextureFormats fills a shared table that render copies read later, so it has to run before
 * them. Pixels arrive whole or in bands, where a begin call is followed by UploadStep until it
 * returns 0. A texture can be swapped for a render-target copy for some frames and take the result
 * back afterwards. Backup and Restore release and recreate textures in the default pool, which do
 * not survive a device reset; their contents are lost.
 */
#include "render/device/textures/texture.h"

#include "platform/os/os.h"
#include "runtime/core/byteorder.h"
#include "runtime/core/error.h"

#include <algorithm>
#include <cstring>

namespace {

// Indexed by texture kind. These are starting values that chooseTextureFormats overwrites, except
// entry 8, which it leaves alone, and the depth entries 10 and 12, which keep their value when no
// matching depth format is found.
GpuFormat g_kinds[kTextureKinds] = {
    kGpuFmtR5G6B5,   kGpuFmtA4R4G4B4, kGpuFmtX8R8G8B8, kGpuFmtA8R8G8B8, kGpuFmtA8R8G8B8,
    kGpuFmtA8R8G8B8, kGpuFmtR5G6B5,   kGpuFmtA4R4G4B4, kGpuFmtV8U8,     kGpuFmtA8R8G8B8,
    kGpuFmtD24X8,    kGpuFmtR5G6B5,   kGpuFmtD16,      kGpuFmtA4R4G4B4,
};

// Relies on the render target and depth kinds being neighbours in the enumeration; a kind inserted
// between them would count as a render kind too.
bool isRenderKind(int kind) { return kind >= kTextureRenderTarget && kind <= kTextureDepth16; }

bool isDxt(GpuFormat f) { return f == kGpuFmtDxt1 || f == kGpuFmtDxt3 || f == kGpuFmtDxt5; }

void debugOut(const char* text) { osDebugOutput(text); }

// Copies level of from into level of to, whatever pools they are in: locks where both can be
// locked, a DEFAULT staging texture and StretchRect into a render target, a capture out of one.
bool copyLevel(GpuDevice* device, GpuTexture* from, GpuTexture* to, std::uint32_t level) {
    GpuSurfaceDesc a, b;
    if (from->GetLevelDesc(level, &a) != kGpuOk || to->GetLevelDesc(level, &b) != kGpuOk) return false;
    const bool fromTarget = a.usage & kGpuUsageRenderTarget, toTarget = b.usage & kGpuUsageRenderTarget;
    // Where the sizes differ, conversions cover only the top left part both levels share.
    const std::uint32_t w = std::min(a.width, b.width), h = std::min(a.height, b.height);
    if (!fromTarget && !toTarget) {
        GpuLockedRect s, d;
        if (from->LockRect(level, &s, nullptr, kGpuLockReadOnly) != kGpuOk) return false;
        bool ok = to->LockRect(level, &d, nullptr, 0) == kGpuOk;
        if (ok) {
            // Equal formats are copied row by row, by the smaller pitch so that neither buffer is
            // overrun. A DXT row holds four pixel rows: a height of 10 gives (10 + 3) / 4 = 3
            // rows.
            if (a.format == b.format)
                for (std::uint32_t y = 0; y < (isDxt(a.format) ? (h + 3) / 4 : h); ++y)
                    std::memcpy(static_cast<std::uint8_t*>(d.bits) + std::size_t{y} * d.pitch,
                                static_cast<const std::uint8_t*>(s.bits) + std::size_t{y} * s.pitch,
                                static_cast<std::size_t>(std::min(s.pitch, d.pitch)));
            else
                ok = convertPixels(s.bits, s.pitch, a.format, d.bits, d.pitch, b.format, w, h);
            to->UnlockRect(level);
        }
        from->UnlockRect(level);
        return ok;
    }
    GpuSurface* src = nullptr;
    GpuSurface* dst = nullptr;
    bool ok = false;
    if (toTarget && to->GetSurfaceLevel(level, &dst) == kGpuOk) {
        // Both surfaces are in video memory, so the device copies directly and no lock is needed.
        if (fromTarget) {
            if (from->GetSurfaceLevel(level, &src) == kGpuOk)
                ok = device->StretchRect(src, nullptr, dst, nullptr, kGpuTexfPoint) == kGpuOk;
        } else {
            // A DEFAULT texture that can be locked stands between the two.
            GpuTexture* staging = nullptr;
            // StretchRect takes its source from the default pool only, so a managed or system
            // texture cannot be used directly. Dynamic usage is what makes a default-pool texture
            // lockable.
            if (device->CreateTexture(a.width, a.height, 1, kGpuUsageDynamic, a.format, kGpuPoolDefault, &staging) == kGpuOk) {
                GpuLockedRect s, d;
                if (from->LockRect(level, &s, nullptr, kGpuLockReadOnly) == kGpuOk) {
                    if (staging->LockRect(0, &d, nullptr, 0) == kGpuOk) {
                        // The whole source height is copied, not the shared part, because
                        // StretchRect then scales the full staging surface onto the destination.
                        for (std::uint32_t y = 0; y < (isDxt(a.format) ? (a.height + 3) / 4 : a.height); ++y)
                            std::memcpy(static_cast<std::uint8_t*>(d.bits) + std::size_t{y} * d.pitch,
                                        static_cast<const std::uint8_t*>(s.bits) + std::size_t{y} * s.pitch,
                                        static_cast<std::size_t>(std::min(s.pitch, d.pitch)));
                        // The staging texture must be unlocked before the device can read it.
                        staging->UnlockRect(0);
                        if (staging->GetSurfaceLevel(0, &src) == kGpuOk)
                            ok = device->StretchRect(src, nullptr, dst, nullptr, kGpuTexfPoint) == kGpuOk;
                    }
                    from->UnlockRect(level);
                }
                // Cleared after the release so that the common cleanup at the end does not release
                // it a second time.
                if (src) src->Release(), src = nullptr;
                staging->Release();
            }
        }
    } else if (fromTarget && !toTarget && from->GetSurfaceLevel(level, &src) == kGpuOk) {
        // A render target cannot be locked. GetRenderTargetData needs a system memory surface of
        // the same size and format, which can then be locked and converted.
        GpuSurface* capture = nullptr;
        if (device->CreateOffscreenPlainSurface(a.width, a.height, a.format, kGpuPoolSystemMem, &capture) == kGpuOk) {
            GpuLockedRect s, d;
            if (device->GetRenderTargetData(src, capture) == kGpuOk && capture->LockRect(&s, nullptr, kGpuLockReadOnly) == kGpuOk) {
                if (to->LockRect(level, &d, nullptr, 0) == kGpuOk) {
                    ok = convertPixels(s.bits, s.pitch, a.format, d.bits, d.pitch, b.format, w, h);
                    to->UnlockRect(level);
                }
                capture->UnlockRect();
            }
            capture->Release();
        }
    }
    if (src) src->Release();
    if (dst) dst->Release();
    return ok;
}

}  // namespace

GpuFormat* textureKindFormats() { return g_kinds; }

// Takes the pixel format block of a DDS header, whose four-character code is at byte 8, so at
// least 12 bytes must be readable. The results index the format table; a code other than these
// three counts as plain 32-bit with alpha.
int ddsTextureKind(const std::uint8_t* pixelFormat) {
    const std::uint32_t code = readU32(pixelFormat + 8);
    if (code == kGpuFmtDxt1) return 6;
    if (code == kGpuFmtDxt3) return 13;
    if (code == kGpuFmtDxt5) return 7;
    return 3;
}

// Bytes per block of 4 by 4 pixels. A code other than DXT1 gives 16, even if it names no block
// format.
std::uint32_t ddsBlockBytes(const std::uint8_t* pixelFormat) { return readU32(pixelFormat + 8) == kGpuFmtDxt1 ? 8 : 16; }

// Adds up the mip chain: three levels from 4 by 4 at 4 bytes a pixel give 64 + 16 + 4 = 84.
// Compressed levels are counted by pixel, not by whole block, so small ones come out lower than
// their storage.
std::int64_t textureBytes(std::uint32_t width, std::uint32_t height, std::uint32_t levels, GpuFormat format) {
    double f = 4;
    switch (format) {
    case kGpuFmtR8G8B8:
        f = 3;
        break;
    case kGpuFmtR5G6B5:
    case kGpuFmtX1R5G5B5:
    case kGpuFmtA1R5G5B5:
    case kGpuFmtA4R4G4B4:
    case kGpuFmtV8U8:
        f = 2;
        break;
    case kGpuFmtDxt1:
        f = 0.5;
        break;
    case kGpuFmtDxt2:
    case kGpuFmtDxt3:
    case kGpuFmtDxt4:
    case kGpuFmtDxt5:
        f = 1;
        break;
    default:
        break;
    }
    std::int64_t bytes = 0;
    for (std::uint32_t l = 0; l < levels; ++l) {
        // A side stops at 1 while the other goes on halving: 8 by 1 is followed by 4 by 1.
        const std::uint32_t w = std::max(1u, width >> l), h = std::max(1u, height >> l);
        bytes += static_cast<std::int64_t>(static_cast<double>(w) * h * f);
    }
    return bytes;
}

// Returns null on success, otherwise a message for the first format found missing. The table is
// filled before those checks, so it has changed even when a message comes back.
const char* chooseTextureFormats(const GpuSystem& system, GpuFormat display) {
    auto supported = [&](GpuFormat f, std::uint32_t usage = 0) {
        return system.CheckDeviceFormat(0, kGpuDevHal, display, usage, kGpuRtypeTexture, f) == kGpuOk;
    };
    GpuFormat* k = g_kinds;
    // In order of preference; the first one the device can sample becomes entry 0.
    const GpuFormat sixteen[] = {kGpuFmtR5G6B5, kGpuFmtX1R5G5B5, kGpuFmtA1R5G5B5, kGpuFmtX4R4G4B4, kGpuFmtA4R4G4B4};
    bool from16 = false;
    k[0] = kGpuFmtUnknown;
    for (GpuFormat f : sixteen)
        if (supported(f)) {
            k[0] = f;
            from16 = true;
            break;
        }
    // Without a 16-bit format the 32-bit one takes its place, so the entry is unknown only if that
    // is missing as well.
    if (!from16) k[0] = supported(kGpuFmtX8R8G8B8) ? kGpuFmtX8R8G8B8 : kGpuFmtUnknown;
    if (from16)
        k[1] = supported(kGpuFmtA4R4G4B4)   ? kGpuFmtA4R4G4B4
               : supported(kGpuFmtA1R5G5B5) ? kGpuFmtA1R5G5B5
               : supported(kGpuFmtA8R8G8B8) ? kGpuFmtA8R8G8B8
                                            : kGpuFmtUnknown;
    else
        k[1] = supported(kGpuFmtA8R8G8B8) ? kGpuFmtA8R8G8B8 : kGpuFmtUnknown;
    k[2] = supported(kGpuFmtR8G8B8)     ? kGpuFmtR8G8B8
           : supported(kGpuFmtX8R8G8B8) ? kGpuFmtX8R8G8B8
           : supported(kGpuFmtA8R8G8B8) ? kGpuFmtA8R8G8B8
                                        : k[0];
    // Each fallback uses an entry settled above, so the order of these assignments matters: 3
    // needs 1, 4 and 5 need 3, and 6 needs 0.
    k[3] = supported(kGpuFmtA8R8G8B8) ? kGpuFmtA8R8G8B8 : k[1];
    k[4] = k[5] = k[3];
    k[6] = supported(kGpuFmtDxt1) ? kGpuFmtDxt1 : k[0];
    // One test decides both entries; without DXT5 both use the 16-bit format with alpha.
    if (supported(kGpuFmtDxt5)) {
        k[7] = kGpuFmtDxt5;
        k[13] = kGpuFmtDxt3;
    } else {
        k[7] = k[13] = k[1];
    }
    bool target32 = false, target16 = false;
    // The first format that can be a target is taken, and the search ends there whether or not a
    // depth format matches it. A depth format must both exist and work together with that target.
    for (GpuFormat f : {kGpuFmtA8R8G8B8, kGpuFmtX8R8G8B8, kGpuFmtR8G8B8})
        if (supported(f, kGpuUsageRenderTarget)) {
            k[9] = f;
            target32 = true;
            for (GpuFormat d : {kGpuFmtD32, kGpuFmtD24X8, kGpuFmtD24S8})
                if (system.CheckDeviceFormat(0, kGpuDevHal, display, kGpuUsageDepthStencil, kGpuRtypeSurface, d) == kGpuOk &&
                    system.CheckDepthStencilMatch(0, kGpuDevHal, display, f, d) == kGpuOk) {
                    k[10] = d;
                    break;
                }
            break;
        }
    for (GpuFormat f : {kGpuFmtA1R5G5B5, kGpuFmtX1R5G5B5, kGpuFmtR5G6B5})
        if (supported(f, kGpuUsageRenderTarget)) {
            k[11] = f;
            target16 = true;
            // The depth of the 16-bit target is kept with it, in entry 12.
            for (GpuFormat d : {kGpuFmtD16, kGpuFmtD15S1})
                if (system.CheckDeviceFormat(0, kGpuDevHal, display, 0, kGpuRtypeSurface, d) == kGpuOk &&
                    system.CheckDepthStencilMatch(0, kGpuDevHal, display, f, d) == kGpuOk) {
                    k[12] = d;
                    break;
                }
            break;
        }
    // If only one target depth is available, it serves for both kinds along with its depth format,
    // so that colour and depth still match.
    if (!target32 && target16) k[9] = k[11], k[10] = k[12];
    if (!target16 && target32) k[11] = k[9], k[12] = k[10];
    if (k[0] == kGpuFmtUnknown) return "No 16bit format found";
    if (k[2] == kGpuFmtUnknown) return "No 32bit format found";
    if (k[1] == kGpuFmtUnknown) return "No 16bit format with alpha found";
    if (k[3] == kGpuFmtUnknown) return "No 32bit format with alpha found";
    if (!target32 && !target16) return "No RenderTarget format found";
    return nullptr;
}

// ---- Texture ----

Texture::~Texture() {
    handles().remove(handle_);
    // The texture is destroyed while its render copy is in use. It leaves the manager's list
    // first, so no dangling pointer stays there; the copy is dropped without being written back,
    // and the saved original is released below.
    if (saved_) {
        auto& copies = manager_.renderCopies_;
        copies.erase(std::remove(copies.begin(), copies.end(), this), copies.end());
        releaseDevice(texture_, "Error in ~Texture: render texture release count!=0\n");
        texture_ = saved_;
        saved_ = nullptr;
    }
    manager_.Link(this);
    releaseDevice(texture_, "Error in ~BaseTexture:  release count!=0\n");
}

// Takes the pointer by reference so that it also clears the caller's member. A count other than 0
// means something else still holds the texture; this is only reported.
void Texture::releaseDevice(GpuTexture*& texture, const char* message) {
    if (texture && texture->Release() != 0) debugOut(message);
    texture = nullptr;
}

int Texture::Backup() {
    if (!texture_) return 1;
    GpuSurfaceDesc d;
    // Textures in other pools survive a reset and stay as they are. During a render copy, texture_
    // is that copy, so it is what gets released, while saved_ is not touched.
    if (texture_->GetLevelDesc(0, &d) != kGpuOk || d.pool != kGpuPoolDefault) return 1;
    backupDesc_ = d;
    backupLevels_ = texture_->GetLevelCount();
    backedUp_ = true;
    if (texture_->Release() != 0) debugOut("Error in Texture::Backup \n");
    texture_ = nullptr;
    return 1;
}

// Recreates only what Backup released, with the same size, levels, usage and pool, but with
// undefined pixels.
int Texture::Restore() {
    if (texture_ || !backedUp_) return 1;
    GpuDevice* device = manager_.device();
    if (device && device->CreateTexture(backupDesc_.width, backupDesc_.height, backupLevels_, backupDesc_.usage,
                                        backupDesc_.format, backupDesc_.pool, &texture_) == kGpuOk)
        ++manager_.createdThisFrame;
    // Cleared even if the creation failed, so a second call does not try again.
    backedUp_ = false;
    contentsLost_ = true;
    return 1;
}

void Texture::SetLOD(std::uint32_t level) {
    if (!texture_) return;
    texture_->SetLOD(level);
    // Loads the levels now rather than at the first draw that uses them.
    if (!isRenderKind(kind_)) texture_->PreLoad();
}

int Texture::GetSize(int* x, int* y, int* width, int* height) const {
    if (x) *x = 0;
    if (y) *y = 0;
    if (width) *width = static_cast<int>(width_);
    if (height) *height = static_cast<int>(height_);
    return 1;
}

// Pairs the levels from 0 up and stops at the shorter chain: 4 levels and 1 level copy only level
// 0. A failure ends the loop, with the earlier levels already copied.
bool Texture::copyLevels(GpuTexture* from, GpuTexture* to) const {
    if (!from || !to) return false;
    const std::uint32_t n = std::min(from->GetLevelCount(), to->GetLevelCount());
    for (std::uint32_t l = 0; l < n; ++l)
        if (!copyLevel(manager_.device(), from, to, l)) return false;
    return true;
}

int Texture::CopyFrom(const Texture& other) {
    if (!texture_ || !other.texture_) return 0;
    if (!copyLevels(other.texture_, texture_)) return 0;
    ready_ = true;
    return 1;
}

// Asks the device texture itself, so the result reflects the format really in use; without a
// texture it is 0.
std::int64_t Texture::ByteSize() const {
    GpuSurfaceDesc d;
    if (!texture_ || texture_->GetLevelDesc(0, &d) != kGpuOk) return 0;
    return textureBytes(d.width, d.height, texture_->GetLevelCount(), d.format);
}

// The pixels must be tightly packed 32-bit ARGB and cover the size of this level, not of level 0:
// level 1 of a 256 by 256 texture takes 128 * 128 words.
bool Texture::LoadLevelFromMemory(std::uint32_t level, const std::uint32_t* pixels) {
    GpuSurfaceDesc d;
    GpuLockedRect r;
    if (!texture_ || !pixels || texture_->GetLevelDesc(level, &d) != kGpuOk) return false;
    if (texture_->LockRect(level, &r, nullptr, 0) != kGpuOk) return false;
    const bool ok = convertPixels(pixels, static_cast<int>(d.width * 4), kGpuFmtA8R8G8B8, r.bits, r.pitch, d.format,
                                  d.width, d.height);
    texture_->UnlockRect(level);
    ready_ = true;
    return ok;
}

// Only notes the source, so its memory must stay valid until UploadStep returns 0. A level out of
// range leaves uploading_ false and the first step ends at once; 0 rows per step become 1.
void Texture::BeginUpload(std::uint32_t level, const void* pixels, std::uint32_t rowsPerStep, bool hasAlpha) {
    uploading_ = texture_ != nullptr && level < levels_;
    uploadLevel_ = level;
    rowsDone_ = 0;
    uploadSource_ = static_cast<const std::uint8_t*>(pixels);
    rowsPerStep_ = std::max(1u, rowsPerStep);
    uploadAlpha_ = hasAlpha;
    uploadFourCC_ = 0;
}

void Texture::BeginUploadDds(std::uint32_t level, const void* data, std::uint32_t rowsPerStep, const std::uint8_t* format) {
    BeginUpload(level, data, rowsPerStep, false);
    // Has to come after BeginUpload, which resets the code to 0. A null format keeps 0, and the
    // data is then read as 32-bit pixels without alpha. The step is rounded down to a multiple of
    // 4 but not below it: 10 becomes 8 and 3 becomes 4.
    uploadFourCC_ = format ? readU32(format + 8) : 0;
    // A step must cover whole rows of blocks.
    rowsPerStep_ = std::max(4u, rowsPerStep_ / 4 * 4);
}

// Returns 1 while rows remain, and 0 both on completion and on failure. With 100 rows and 40 per
// step the bands are 0 to 40, 40 to 80 and 80 to 100, returning 1, 1 and 0.
int Texture::UploadStep() {
    if (!uploading_ || !texture_) return 0;
    GpuSurfaceDesc d;
    if (texture_->GetLevelDesc(uploadLevel_, &d) != kGpuOk) {
        uploading_ = false;
        return 0;
    }
    const std::uint32_t top = rowsDone_;
    const std::uint32_t bottom = std::min(rowsDone_ + rowsPerStep_, d.height);
    rowsDone_ += rowsPerStep_;
    const GpuFormat source = uploadFourCC_ ? static_cast<GpuFormat>(uploadFourCC_)
                             : uploadAlpha_ ? kGpuFmtA8R8G8B8
                                            : kGpuFmtX8R8G8B8;
    const bool blocks = uploadFourCC_ != 0;
    // The source has no row padding. A compressed row is counted in blocks: a width of 10 needs 3,
    // which is 24 bytes for DXT1 and 48 for the others.
    const int pitch = blocks ? static_cast<int>(std::max(1u, (d.width + 3) / 4) * (source == kGpuFmtDxt1 ? 8 : 16))
                             : static_cast<int>(d.width * 4);
    GpuRect rect{0, static_cast<std::int32_t>(top), static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(bottom)};
    GpuLockedRect r;
    bool ok = top < bottom && texture_->LockRect(uploadLevel_, &r, &rect, 0) == kGpuOk;
    if (ok) {
        // Only the source needs an offset, since the lock already points at the start of the band.
        // For blocks it counts block rows: pixel row 8 is block row 2.
        const std::uint8_t* from = uploadSource_ + std::size_t{blocks ? top / 4 : top} * pitch;
        ok = convertPixels(from, pitch, source, r.bits, r.pitch, d.format, d.width, bottom - top);
        texture_->UnlockRect(uploadLevel_);
    }
    if (!ok) {
        uploading_ = false;
        return 0;
    }
    if (rowsDone_ < d.height) return 1;
    uploading_ = false;
    ready_ = true;
    return 0;
}

// Gives a 32-bit copy of level 0 in readCopy_, so writing to it would not change the texture. The
// pointer holds until UnlockRead or the next call.
const std::uint32_t* Texture::LockForRead(int* pitchInWords) {
    GpuSurfaceDesc d;
    if (!texture_ || texture_->GetLevelDesc(0, &d) != kGpuOk) return nullptr;
    GpuTexture* copy = nullptr;
    GpuDevice* device = manager_.device();
    // Formats other than X8R8G8B8 are converted to one with alpha, so each pixel fills one word.
    const GpuFormat format = d.format == kGpuFmtX8R8G8B8 ? kGpuFmtX8R8G8B8 : kGpuFmtA8R8G8B8;
    if (!device || device->CreateTexture(d.width, d.height, 1, 0, format, kGpuPoolManaged, &copy) != kGpuOk ||
        !copyLevel(device, texture_, copy, 0)) {
        if (copy) copy->Release();
        fatalError("CopyRects");
        return nullptr;
    }
    GpuLockedRect r;
    // Zeroed first, so if the lock below fails the caller reads zeros rather than leftovers.
    readCopy_.assign(std::size_t{d.width} * d.height, 0);
    if (copy->LockRect(0, &r, nullptr, kGpuLockReadOnly) == kGpuOk) {
        for (std::uint32_t y = 0; y < d.height; ++y)
            std::memcpy(&readCopy_[std::size_t{y} * d.width], static_cast<const std::uint8_t*>(r.bits) + std::size_t{y} * r.pitch,
                        std::size_t{d.width} * 4);
        copy->UnlockRect(0);
    }
    copy->Release();
    readLocked_ = true;
    // The rows were packed without the lock's padding, so the pitch is the width itself.
    if (pitchInWords) *pitchInWords = static_cast<int>(d.width);
    return readCopy_.data();
}

void Texture::UnlockRead() {
    readLocked_ = false;
    readCopy_.clear();
    // Clearing alone would keep the capacity; this asks for the memory back.
    readCopy_.shrink_to_fit();
}

// Makes the texture drawable for a number of frames by putting a render-target copy in its place.
// Calling it again while the copy exists only resets the count.
void Texture::MakeRenderCopy(int frames) {
    if (kind_ == kTextureRenderTarget || kind_ == kTextureRenderTarget16) return;
    renderFrames_ = frames;
    GpuDevice* device = manager_.device();
    if (!saved_) {
        if (!texture_ || !device) return;
        GpuTexture* copy = nullptr;
        if (device->CreateTexture(width_, height_, levels_, kGpuUsageRenderTarget, g_kinds[kTextureRenderTarget],
                                  kGpuPoolDefault, &copy) != kGpuOk)
            return;
        ++manager_.createdThisFrame;
        // The original is kept aside and the copy takes its place, so code using texture_ draws
        // into or samples the copy. FlushRender and the destructor rely on saved_ being set
        // exactly while this lasts.
        saved_ = texture_;
        texture_ = copy;
        manager_.renderCopies_.push_back(this);
        copyLevels(saved_, texture_);
    } else if (contentsLost_) {
        // Restore has recreated the copy with undefined pixels, so it is filled again from the
        // original.
        copyLevels(saved_, texture_);
    }
}

// Counts down and returns 1 only when the copy is retired: after MakeRenderCopy(2) the first call
// returns 0 and the second 1. A count of 0 keeps the copy in place.
int Texture::FlushRender() {
    if (kind_ == kTextureRenderTarget || kind_ == kTextureRenderTarget16 || !saved_ || renderFrames_ == 0) return 0;
    if (--renderFrames_ > 0) return 0;
    // A copy that lost its contents must not overwrite the original; otherwise what was drawn is
    // written back before the copy is released.
    if (contentsLost_)
        contentsLost_ = false;
    else
        copyLevels(texture_, saved_);
    releaseDevice(texture_, "Error in FlushRender:  release count!=0\n");
    texture_ = saved_;
    saved_ = nullptr;
    return 1;
}

// ---- Cube textures ----

CubeTexture::~CubeTexture() {
    if (cubeTexture_ && cubeTexture_->Release() != 0) debugOut("Error in ~BaseTexture:  release count!=0\n");
    cubeTexture_ = nullptr;
}

// Follows the flat texture's Backup, but on the separate cube pointer. Level 0 describes all six
// faces, as they share one size and format.
int CubeTexture::Backup() {
    GpuSurfaceDesc d;
    if (!cubeTexture_ || cubeTexture_->GetLevelDesc(0, &d) != kGpuOk || d.pool != kGpuPoolDefault) return 1;
    backupDesc_ = d;
    backupLevels_ = cubeTexture_->GetLevelCount();
    backedUp_ = true;
    if (cubeTexture_->Release() != 0) debugOut("Error in Texture::Backup \n");
    cubeTexture_ = nullptr;
    return 1;
}

int CubeTexture::Restore() {
    if (cubeTexture_ || !backedUp_) return 1;
    GpuDevice* device = manager_.device();
    // The faces are square, so the saved width alone gives the edge length.
    if (device)
        device->CreateCubeTexture(backupDesc_.width, backupLevels_, backupDesc_.usage, backupDesc_.format,
                                  backupDesc_.pool, &cubeTexture_);
    backedUp_ = false;
    contentsLost_ = true;
    return 1;
}

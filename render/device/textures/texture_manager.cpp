// The texture manager: the live list, the pool of device textures by size, kind and levels, resets
// and render copies; and textures made from image files (PNG, BMP, TGA and the rest through
// stb_image, JPEG through libjpeg, DDS through our own reader).
#include "render/device/textures/texture.h"

#include "render/device/textures/texture_files.h"
#include "platform/os/os.h"
#include "runtime/core/byteorder.h"
#include "runtime/core/error.h"
#include "runtime/core/memory.h"
#include "runtime/files/vfs.h"
#include "runtime/media/jpeg.h"

#include <stb_image.h>

#include <algorithm>
#include <cstring>

namespace {

// Relies on the render target and depth kinds having consecutive values from kTextureRenderTarget
// to kTextureDepth16. A kind inserted between them would go to the default pool and would never be
// kept by Link for reuse.
bool isRenderKind(int kind) { return kind >= kTextureRenderTarget && kind <= kTextureDepth16; }

std::uint32_t usageOf(int kind) {
    if (kind == kTextureRenderTarget || kind == kTextureRenderTarget16) return kGpuUsageRenderTarget;
    if (kind == kTextureDepth || kind == kTextureDepth16) return kGpuUsageDepthStencil;
    return 0;
}

// stbi_failure_reason may return null, and building a std::string from null is undefined, hence
// the fallback text.
std::string stbReason() {
    const char* r = stbi_failure_reason();
    return r ? r : "no reason given";
}

// A kind outside the format table falls back to A8R8G8B8 instead of indexing past its end.
GpuFormat formatOf(int kind) { return kind >= 0 && kind < kTextureKinds ? textureKindFormats()[kind] : kGpuFmtA8R8G8B8; }

// What decodeJpeg allocates, kept in memory the error's longjmp does not roll back (automatic
// variables changed after setjmp are indeterminate after it).
struct JpegBuffers {
    std::uint32_t* pixels = nullptr;
    std::uint8_t* row = nullptr;
    // Sets both pointers back to null after freeing, so a second call cannot free the same block
    // twice.
    void release() {
        memFree(pixels);
        memFree(row);
        pixels = nullptr;
        row = nullptr;
    }
};

// A JPEG's pixels as A8R8G8B8 words (b->pixels, the caller's to free); the setjmp frame holds
// nothing with a destructor.
bool decodeJpeg(const std::uint8_t* data, std::size_t size, std::uint32_t maxSide, JpegBuffers* b,
                std::uint32_t* width, std::uint32_t* height, std::string* why) {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    // The error manager goes in before jpeg_create_decompress, because that call can already
    // report an error.
    cinfo.err = jpegStdError(&err);
    // An error raised inside the libjpeg calls below jumps back here with a nonzero value. The
    // buffers are reached through b, so whatever was allocated by then is still known and can be
    // freed.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        b->release();
        *why = std::string("a JPEG that cannot be decoded: ") + err.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpegMemorySource(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    // The size is checked before anything is allocated from it, so a header claiming huge
    // dimensions costs no memory.
    if (!cinfo.image_width || !cinfo.image_height || cinfo.image_width > maxSide || cinfo.image_height > maxSide) {
        *why = "a JPEG of " + std::to_string(cinfo.image_width) + " x " + std::to_string(cinfo.image_height) +
               " beyond the device's " + std::to_string(maxSide);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // A single-component JPEG stays grey, one byte per pixel, and any other is requested as RGB.
    // The pixel loop tells the two apart by output_components.
    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    *width = cinfo.output_width;
    *height = cinfo.output_height;
    // The product is formed in size_t because 32 bits are not enough: 32768 x 32768 x 4 is exactly
    // 2^32 and would wrap to 0.
    b->pixels = static_cast<std::uint32_t*>(memAlloc(static_cast<std::ptrdiff_t>(std::size_t{*width} * *height * 4)));
    // Three bytes per pixel hold an RGB row and are more than enough for a grey one.
    b->row = static_cast<std::uint8_t*>(memAlloc(static_cast<std::ptrdiff_t>(std::size_t{*width} * 3)));
    if (!b->pixels || !b->row) {
        jpeg_destroy_decompress(&cinfo);
        b->release();
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline, which is
        // also what ends this loop.
        const std::uint32_t y = cinfo.output_scanline;
        JSAMPROW r = b->row;
        jpeg_read_scanlines(&cinfo, &r, 1);
        const std::uint8_t* row = b->row;
        for (std::uint32_t x = 0; x < *width; ++x) {
            const bool rgb = cinfo.output_components == 3;
            const std::uint32_t red = rgb ? row[3 * x] : row[x];
            const std::uint32_t green = rgb ? row[3 * x + 1] : row[x];
            const std::uint32_t blue = rgb ? row[3 * x + 2] : row[x];
            // Alpha is always opaque. Red 0x12, green 0x34 and blue 0x56 give 0xFF123456, and a
            // grey 0x80 gives 0xFF808080.
            b->pixels[std::size_t{y} * *width + x] = 0xFF000000u | red << 16 | green << 8 | blue;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // Only the row buffer is freed on success; b->pixels passes to the caller, who calls release
    // after copying it.
    memFree(b->row);
    b->row = nullptr;
    return true;
}

// The next level of a chain of A8R8G8B8 words: each texel the mean of its 2 x 2 block.
std::vector<std::uint32_t> halve(const std::vector<std::uint32_t>& in, std::uint32_t w, std::uint32_t h) {
    // A side never falls below 1, so 8 x 1 goes to 4 x 1. An odd side rounds down: 5 becomes 2,
    // whose blocks read columns 0 to 3.
    const std::uint32_t nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
    std::vector<std::uint32_t> out(std::size_t{nw} * nh);
    for (std::uint32_t y = 0; y < nh; ++y)
        for (std::uint32_t x = 0; x < nw; ++x) {
            std::uint32_t sum[4] = {0, 0, 0, 0};
            for (std::uint32_t d = 0; d < 4; ++d) {
                // Bit 0 of d picks the column and bit 1 the row of the 2 x 2 block. The clamp
                // matters when a side is 1: the second sample then repeats the first instead of
                // reading past the edge.
                const std::uint32_t sx = std::min(2 * x + (d & 1), w - 1), sy = std::min(2 * y + (d >> 1), h - 1);
                const std::uint32_t p = in[std::size_t{sy} * w + sx];
                for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
            }
            std::uint32_t p = 0;
            // Adding 2 rounds to the nearest value: channel values 1, 2, 2, 2 sum to 7 and give 9
            // / 4 = 2, where plain division would give 1.
            for (int c = 0; c < 4; ++c) p |= ((sum[c] + 2) / 4) << (8 * c);
            out[std::size_t{y} * nw + x] = p;
        }
    return out;
}

}  // namespace

TextureManager::TextureManager(GpuDevice* device) : device_(device) {
    GpuCaps caps{};
    // Without a device, or when the caps cannot be read, maxSide_ keeps its initial value.
    // Otherwise the smaller of the two limits serves for both sides.
    if (device_ && device_->GetDeviceCaps(&caps) == kGpuOk && caps.maxTextureWidth)
        maxSide_ = std::min(caps.maxTextureWidth, caps.maxTextureHeight);
}

TextureManager::~TextureManager() {
    if (live_) {
        char text[96];
        formatText(text, "TextureManager::~TextureManager %d texture is not deallocated\n", liveCount());
        osDebugOutput(text);
    }
    while (live_) delete live_;
    // The pool is emptied last because Link can move the device textures of dying objects into it.
    // The loop above ends only if each delete takes its texture out of the live list.
    TrimPool(true);
}

int TextureManager::liveCount() const {
    int n = 0;
    for (Texture* t = live_; t; t = t->next_) ++n;
    return n;
}

// New textures go to the head, so BackupAll and RestoreAll visit the newest first.
void TextureManager::pushLive(Texture* t) {
    t->prev_ = nullptr;
    t->next_ = live_;
    if (live_) live_->prev_ = t;
    live_ = t;
}

// Walks the whole list to find t before touching its links, so a texture that was never pushed
// gives false and leaves the list as it was.
bool TextureManager::unlinkLive(Texture* t) {
    bool found = false;
    for (Texture* p = live_; p; p = p->next_) found |= p == t;
    if (!found) return false;
    // A null prev_ means t is the head, so live_ itself has to move on.
    if (t->prev_) t->prev_->next_ = t->next_;
    else live_ = t->next_;
    if (t->next_) t->next_->prev_ = t->prev_;
    t->next_ = t->prev_ = nullptr;
    return true;
}

// Returns a texture object even when the device creates nothing, unlike wrapImage and wrapDds,
// which return null. A pooled device texture is taken first if size, kind and level count all
// match.
Texture* TextureManager::Create(std::uint32_t width, std::uint32_t height, std::uint32_t levels, int kind) {
    // Zero asks for the full chain. It is replaced by the real count before the pool search, since
    // pool entries record actual levels and would never match 0.
    if (levels == 0) levels = static_cast<std::uint32_t>(fullLevelCount(width, height));
    auto* t = new Texture(*this, kind);
    for (auto it = pool_.begin(); it != pool_.end(); ++it)
        if (it->width == width && it->height == height && it->kind == kind && it->levels == levels) {
            t->texture_ = it->texture;
            t->width_ = width;
            t->height_ = height;
            t->levels_ = levels;
            // Only poolBytes_ drops. Link left these bytes in totalBytes_ when it pooled the
            // texture, so adding them again would count them twice.
            poolBytes_ -= it->bytes;
            pool_.erase(it);
            pushLive(t);
            return t;
        }
    if (device_ && device_->CreateTexture(width, height, levels, usageOf(kind), formatOf(kind),
                                          isRenderKind(kind) ? kGpuPoolDefault : kGpuPoolManaged, &t->texture_) == kGpuOk) {
        ++createdThisFrame;
        // Size and level count are read back from the device texture, so ByteSize and later pool
        // matches use what was really created.
        GpuSurfaceDesc d;
        t->texture_->GetLevelDesc(0, &d);
        t->width_ = d.width;
        t->height_ = d.height;
        t->levels_ = t->texture_->GetLevelCount();
        // A render target is filled by drawing and has no upload to wait for. Other kinds, depth
        // included, keep the ready_ value they were constructed with.
        if (kind == kTextureRenderTarget || kind == kTextureRenderTarget16) t->ready_ = true;
    }
    pushLive(t);
    totalBytes_ += t->ByteSize();
    return t;
}

// Takes A8R8G8B8 words and makes the smaller levels itself. The device texture is created before
// the Texture object, so a refusal returns null with nothing to undo.
Texture* TextureManager::wrapImage(const std::vector<std::uint32_t>& pixels, std::uint32_t width, std::uint32_t height,
                                   int kind, bool mipmaps) {
    const std::uint32_t levels = mipmaps ? static_cast<std::uint32_t>(fullLevelCount(width, height)) : 1;
    GpuTexture* texture = nullptr;
    if (!device_ || device_->CreateTexture(width, height, levels, usageOf(kind), formatOf(kind),
                                           isRenderKind(kind) ? kGpuPoolDefault : kGpuPoolManaged, &texture) != kGpuOk)
        return nullptr;
    ++createdThisFrame;
    auto* t = new Texture(*this, kind);
    t->texture_ = texture;
    t->width_ = width;
    t->height_ = height;
    t->levels_ = texture->GetLevelCount();
    std::vector<std::uint32_t> level = pixels;
    std::uint32_t w = width, h = height;
    for (std::uint32_t l = 0; l < t->levels_; ++l) {
        // Level 0 is the image as given and each later level is halved from the one before. An 8 x
        // 4 image with a full chain goes through 4 x 2, 2 x 1 and 1 x 1; w and h must still be the
        // old size when halve is called.
        if (l) {
            level = halve(level, w, h);
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
        t->LoadLevelFromMemory(l, level.data());
    }
    t->ready_ = true;
    pushLive(t);
    totalBytes_ += t->ByteSize();
    return t;
}

Texture* TextureManager::wrapDds(const std::uint8_t* data, std::size_t size, int kind, bool mipmaps, std::string* why) {
    DdsInfo info;
    if (!readDdsHeader(data, size, maxSide_, &info, why)) return nullptr;
    // The levels come from the file and are not computed here, so with mipmaps the chain is as
    // long as the one the file stores.
    const std::uint32_t levels = mipmaps ? static_cast<std::uint32_t>(info.fileLevels) : 1;
    GpuTexture* texture = nullptr;
    // Kind 3 takes its format from the file's pixel format, while other kinds impose their own.
    const GpuFormat format = kind == 3 ? formatOf(ddsTextureKind(info.pixelFormat)) : formatOf(kind);
    if (!device_ || device_->CreateTexture(info.width, info.height, levels, 0, format, kGpuPoolManaged, &texture) != kGpuOk)
        return nullptr;
    ++createdThisFrame;
    auto* t = new Texture(*this, kind);
    t->texture_ = texture;
    t->width_ = info.width;
    t->height_ = info.height;
    t->levels_ = texture->GetLevelCount();
    for (std::uint32_t l = 0; l < t->levels_; ++l) {
        t->BeginUploadDds(l, data + info.dataStart + ddsLevelOffset(info, static_cast<int>(l)), 0x7FFFFFFF, info.pixelFormat);
        // Runs the stepwise upload to its end, so one level is finished before the next begins and
        // the caller may free data on return.
        while (t->UploadStep()) {
        }
    }
    t->ready_ = true;
    pushLive(t);
    totalBytes_ += t->ByteSize();
    return t;
}

// Chooses the decoder by the leading bytes, not by a file name: "DDS " goes to wrapDds, FF D8 FF
// to libjpeg and the rest to stb_image. The bytes remain the caller's.
Texture* TextureManager::CreateFromMemory(const void* data, int size, int kind, bool mipmaps, std::string* whyOut) {
    std::string ignored;
    // A caller may pass no string for the reason; the local one lets the code below write through
    // why without testing it.
    std::string* why = whyOut ? whyOut : &ignored;
    if (!data || size <= 0) {
        *why = "no bytes";
        return nullptr;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::size_t n = static_cast<std::size_t>(size);
    if (n >= 4 && std::memcmp(bytes, "DDS ", 4) == 0) return wrapDds(bytes, n, kind, mipmaps, why);
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    if (n >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        JpegBuffers decoded;
        if (!decodeJpeg(bytes, n, maxSide_, &decoded, &width, &height, why)) return nullptr;
        pixels.assign(decoded.pixels, decoded.pixels + std::size_t{width} * height);
        decoded.release();
    } else {
        int w = 0, h = 0, components = 0;
        // The header against the bytes and the size against the device before anything is decoded.
        if (!checkImageFile(bytes, n, why)) return nullptr;
        if (!stbi_info_from_memory(bytes, size, &w, &h, &components)) {
            *why = "an image stb_image does not read: " + stbReason();
            return nullptr;
        }
        // Signs are tested first, because a negative int cast to unsigned would become a huge
        // number.
        if (w <= 0 || h <= 0 || static_cast<std::uint32_t>(w) > maxSide_ || static_cast<std::uint32_t>(h) > maxSide_) {
            *why = "an image of " + std::to_string(w) + " x " + std::to_string(h) + " beyond the device's " +
                   std::to_string(maxSide_);
            return nullptr;
        }
        // The final 4 makes stb_image return RGBA whatever the file holds, with alpha 255 where it
        // has none, so the loop below can step by four bytes.
        stbi_uc* rgba = stbi_load_from_memory(bytes, size, &w, &h, &components, 4);
        if (!rgba) {
            *why = "an image stb_image cannot decode: " + stbReason();
            return nullptr;
        }
        width = static_cast<std::uint32_t>(w);
        height = static_cast<std::uint32_t>(h);
        pixels.resize(std::size_t{width} * height);
        // Reorders stb_image's R, G, B, A bytes into ARGB words: 10 20 30 FF in hex becomes
        // 0xFF102030.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = std::uint32_t{rgba[4 * i + 3]} << 24 | std::uint32_t{rgba[4 * i]} << 16 |
                        std::uint32_t{rgba[4 * i + 1]} << 8 | rgba[4 * i + 2];
        stbi_image_free(rgba);
    }
    return wrapImage(pixels, width, height, kind, mipmaps);
}

Texture* TextureManager::CreateFromFile(const char* path, int kind, bool mipmaps) {
    void* data = nullptr;
    const int size = Vfs::loadFile(path, &data);
    std::string why;
    Texture* t = size > 0 ? CreateFromMemory(data, size, kind, mipmaps, &why) : nullptr;
    // An empty why means nothing was reported against the contents, as when the file did not load
    // or the device refused the texture, so the file is not logged as damaged.
    if (!t && !why.empty()) logError("Damaged texture file %s: %s", path ? path : "", why.c_str());
    memFree(data);
    return t;
}

// The cube is not pushed onto the live list, so liveCount, BackupAll and RestoreAll pass over it.
// Checks run only while size is positive, and the first one to fail fills why, which stops
// creation.
CubeTexture* TextureManager::CreateCubeFromFile(const char* path, int kind, bool mipmaps) {
    void* data = nullptr;
    const int size = Vfs::loadFile(path, &data);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    DdsInfo info;
    std::string why;
    CubeTexture* cube = nullptr;
    // A DDS cube map: six faces (+x, -x, +y, -y, +z, -z), each with its level chain.
    if (size > 0 && !(std::memcmp(bytes, "DDS ", 4) == 0 && readDdsHeader(bytes, static_cast<std::size_t>(size), maxSide_, &info, &why)))
        why = why.empty() ? "not a DDS cube map" : why;
    else if (size > 0 && (readU32(bytes + 112) & 0xFE00) != 0xFE00)
        why = "not all six faces";
    else if (size > 0 && info.width != info.height)
        why = "faces that are not square";
    // Faces lie one after another, each level in whole 4 x 4 blocks.
    auto levelAt = [&info](int l) {
        std::size_t at = 0;
        for (int k = 0; k < l; ++k) at += ddsLevelBytes(info, k);
        return at;
    };
    // The stride between faces covers every level stored in the file, even if only the top one is
    // used; counting just the used levels would put the second face inside the first one's chain.
    const std::size_t face = size > 0 ? levelAt(info.fileLevels) : 0;
    if (why.empty() && size > 0 && face * 6 > static_cast<std::size_t>(size) - info.dataStart) why = "faces past the end of the file";
    if (size > 0 && why.empty()) {
        const std::uint32_t levels = mipmaps ? static_cast<std::uint32_t>(info.fileLevels) : 1;
        const GpuFormat format = kind == 3 ? formatOf(ddsTextureKind(info.pixelFormat)) : formatOf(kind);
        GpuCubeTexture* texture = nullptr;
        if (device_ && device_->CreateCubeTexture(info.width, levels, 0, format, kGpuPoolManaged, &texture) == kGpuOk) {
            cube = new CubeTexture(*this, kind);
            cube->cubeTexture_ = texture;
            cube->width_ = cube->height_ = info.width;
            cube->levels_ = texture->GetLevelCount();
            cube->ready_ = true;
            const GpuFormat source = static_cast<GpuFormat>(info.fourCC);
            for (int f = 0; f < 6; ++f)
                for (std::uint32_t l = 0; l < cube->levels_; ++l) {
                    const std::uint32_t w = levelSize(info.width, static_cast<int>(l));
                    GpuLockedRect r;
                    if (texture->LockRect(static_cast<GpuCubeFace>(f), l, &r, nullptr, 0) != kGpuOk) continue;
                    const std::uint8_t* from = bytes + info.dataStart + face * f + levelAt(static_cast<int>(l));
                    // The source pitch is a row of whole blocks: a width of 10 takes (10 + 3) / 4
                    // = 3 blocks, and a width of 1 or 2 still takes one.
                    convertPixels(from, static_cast<int>(std::max(1u, (w + 3) / 4) * info.blockBytes), source, r.bits, r.pitch,
                                  format, w, w);
                    texture->UnlockRect(static_cast<GpuCubeFace>(f), l);
                }
            totalBytes_ += 6 * textureBytes(info.width, info.width, cube->levels_, format);
        }
    } else if (size > 0) {
        logError("Cube texture %s: %s", path ? path : "", why.c_str());
    }
    memFree(data);
    return cube;
}

// Takes a dying texture out of the live list, then either parks its device texture in the pool for
// Create to reuse or stops counting its bytes. Render kinds are never pooled.
void TextureManager::Link(Texture* dying) {
    if (!unlinkLive(dying)) {
        // Cube textures were never in the list.
        if (!dying->cube_) osDebugOutput("C3DLow Error: in TextureManager::Link trying to Unlink non-linked Texture\n");
        return;
    }
    const std::int64_t bytes = dying->ByteSize();
    // The budget is tested before the new bytes are added, so the pool can go over it by one
    // texture until TrimPool runs.
    if (!isRenderKind(dying->kind_) && dying->texture_ && poolBytes_ < static_cast<std::int64_t>(texturePoolBudget())) {
        pool_.push_back({dying->texture_, dying->width_, dying->height_, dying->levels_, dying->kind_, bytes});
        poolBytes_ += bytes;
        // The pool holds the device texture now; clearing the pointer keeps the dying object from
        // also treating it as its own.
        dying->texture_ = nullptr;
        return;
    }
    totalBytes_ -= bytes;
}

void TextureManager::TrimPool(bool all) {
    int released = 0;
    while (!pool_.empty()) {
        // Unless everything must go, a call releases at most two textures and stops once the pool
        // fits its budget, which spreads the cost over several calls.
        if (!all && (poolBytes_ <= static_cast<std::int64_t>(texturePoolBudget()) || released == 2)) break;
        // Link appends at the back, so the front entry has been in the pool longest.
        PoolEntry e = pool_.front();
        pool_.erase(pool_.begin());
        // Release returns the references still held, so a nonzero result means something else is
        // keeping the texture alive.
        if (e.texture->Release() != 0) osDebugOutput("Error Releasing texture but still not dealloced\n");
        totalBytes_ -= e.bytes;
        poolBytes_ -= e.bytes;
        ++released;
    }
}

int TextureManager::BackupAll() {
    int ok = 1;
    // The &= does not short-circuit: after one failure the remaining textures are still backed up,
    // and the result stays 0.
    for (Texture* t = live_; t; t = t->next_) ok &= t->Backup();
    return ok;
}

int TextureManager::RestoreAll() {
    int ok = 1;
    // As in BackupAll, a failure does not stop the walk.
    for (Texture* t = live_; t; t = t->next_) ok &= t->Restore();
    return ok;
}

// Tries each pending copy at most once and stops after n have finished. Copies that are not ready
// do not count towards n and stay for a later call.
void TextureManager::FlushRenderCopies(int n) {
    int finished = 0;
    for (std::size_t i = 0; i < renderCopies_.size() && finished < n;) {
        if (renderCopies_[i]->FlushRender()) {
            // The last entry fills the gap and i stays put, so the moved entry is tried next. The
            // order of the list is not kept.
            renderCopies_[i] = renderCopies_.back();
            renderCopies_.pop_back();
            ++finished;
        } else {
            ++i;
        }
    }
}

/*
 * Turns file bytes into device textures, one load call per step while RRF_LOADING is set. The DX
 * kind is over after a single call; PTX and DDS first make the texture from the header, then bring
 * in one level after another and lower the LOD as each arrives. A load ends with RRF_DONE set, by
 * success or through fail. Textures are counted in shared totals when made and taken out again by
 * the destructor.
 */
#include "render/scene/meshes/texture_resource.h"

#include "framework/config_settings.h"
#include "render/scene/meshes/damaged_file.h"
#include "render/scene/scene_device.h"
#include "resources/frame_counter.h"
#include "resources/resource_engine.h"
#include "runtime/core/error.h"
#include "runtime/core/memory.h"
#include "runtime/files/vfs.h"
#include "runtime/media/jpeg.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

TextureManager* manager() {
    SceneDevice* device = sceneDevice();
    return device ? device->textureManager() : nullptr;
}

// "texture_size"; at least one level, so that a texture is made at all.
std::uint32_t cap() { return static_cast<std::uint32_t>(std::max(1, engineSettings().textureSize)); }

std::uint32_t maxSide() {
    TextureManager* m = manager();
    return m ? m->maxSide() : 4096;
}

}  // namespace

TextureCounters& textureCounters() {
    static TextureCounters counters;
    return counters;
}

// ---- The base ----

TextureResource::TextureResource() : formatSetting(engineSettings().textureFormat) {}

// count reads the size and kind from the texture itself, so it has to run before each delete.
TextureResource::~TextureResource() {
    count(texture_, -1);
    delete texture_;
    count(second_, -1);
    delete second_;
    texture_ = second_ = nullptr;
}

// The totals balance only if a texture has the same size, kind and device texture at +1 and at -1.
// Render targets stay out of the resource engine's texture usage.
void TextureResource::count(Texture* t, int sign) {
    if (!t || !t->device()) return;
    const std::int64_t bytes = t->ByteSize() * sign;
    TextureCounters& c = textureCounters();
    if (t->kind() == kTextureRenderTarget) {
        c.targetCount += sign;
        c.targetBytes += bytes;
    } else {
        c.count += sign;
        c.bytes += bytes;
        resourceEngine().textureBytes += bytes;
    }
}

// A null reason fails the load without a log line. Clearing RRF_LOADING stops step from calling
// load again.
void TextureResource::fail(const char* why) {
    if (why) logDamagedFile("texture file", name, why);
    flags = (flags & ~RRF_LOADING) | RRF_FAILED | RRF_DONE;
}

// An object that comes back without a device texture is deleted and treated as a failure. texture_
// is overwritten, so callers come here only while it is null.
bool TextureResource::makeTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels, int textureKind) {
    TextureManager* m = manager();
    Texture* t = m ? m->Create(width, height, levels, textureKind) : nullptr;
    if (!t || !t->device()) {
        delete t;
        fail(nullptr);
        return false;
    }
    texture_ = t;
    count(t, 1);
    bytes = t->ByteSize();
    return true;
}

void TextureResource::step() {
    if (flags & RRF_LOADING) load();
}

// The copy is made in the texture format set now, which its constructor read, not in the
// original's. Without a source or a manager it comes back with no texture.
RenderResource* TextureResource::clone() {
    TextureResource* copy = makeEmpty();
    if (!copy) return nullptr;
    copy->flags = flags | RRF_COPY;
    copy->loadOptions = loadOptions;
    copy->frameStamp = frameStamp;
    copy->bytes = bytes;
    copy->ownerValue = ownerValue;
    copy->createFlags = createFlags;
    copy->scale = scale;
    copy->setName(name);
    Texture* from = source();
    TextureManager* m = manager();
    if (from && from->device() && m) {
        Texture* t = m->Create(from->width(), from->height(), from->levels(), copy->formatSetting);
        if (t && t->device()) {
            copy->texture_ = t;
            copy->count(t, 1);
            t->CopyFrom(*from);
        } else {
            delete t;
        }
    }
    return copy;
}

// RRF_DONE is set after a failed load too, so the clone may have no texture.
RenderResource* TextureResource::cloneIfLoaded() { return (flags & RRF_DONE) ? clone() : nullptr; }

int TextureResource::beginRenderCopy() {
    SceneDevice* device = sceneDevice();
    if (!device || !device->applicationActive() || !texture_ || !texture_->device()) return 0;
    texture_->MakeRenderCopy(1);
    return 1;
}

void TextureResource::copyFrom(RenderResource* other) {
    auto* from = dynamic_cast<TextureResource*>(other);
    if (!from || !from->texture_ || !texture_ || !from->texture_->device() || !texture_->device()) return;
    texture_->CopyFrom(*from->texture_);
}

bool TextureResource::saveJpeg(const char* path) {
    if (!path || !*path || !texture_ || !texture_->device()) return false;
    int w = 0, h = 0;
    texture_->GetSize(nullptr, nullptr, &w, &h);
    int pitch = 0;
    const std::uint32_t* pixels = texture_->LockForRead(&pitch);
    if (!pixels || w <= 0 || h <= 0) return false;
    const std::size_t data = std::size_t(w) * h * 3;
    // Builds the image in memory as a 64-byte head and then three bytes a pixel: 4 x 2 pixels give
    // 24 bytes of data and 88 in all. Head words not copied in stay zero.
    std::vector<std::uint8_t> record(sizeof(std::uint32_t) * 16 + data);
    const std::uint32_t head[8] = {kJpegRgb, static_cast<std::uint32_t>(64 + data), static_cast<std::uint32_t>(w),
                                   static_cast<std::uint32_t>(h), 64, static_cast<std::uint32_t>(data), 0, 0};
    std::memcpy(record.data(), head, sizeof head);
    std::uint8_t* out = record.data() + 64;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, out += 3) {
            // pitch counts pixels, not bytes. A pixel 0xFF804020 is stored as 0x80, 0x40, 0x20;
            // its top byte is dropped.
            const std::uint32_t p = pixels[std::size_t(y) * pitch + x];
            out[0] = static_cast<std::uint8_t>(p >> 16), out[1] = static_cast<std::uint8_t>(p >> 8), out[2] = static_cast<std::uint8_t>(p);
        }
    texture_->UnlockRead();
    const auto* image = reinterpret_cast<const JpegImage*>(record.data());
    // Room enough for any image: a small texture compresses to more than its pixels' bytes.
    int size = saveJpegBound(image);
    if (size <= 0) return false;
    std::vector<std::uint8_t> jpeg(static_cast<std::size_t>(size));
    // size goes in by pointer as the room, and what it holds after the call is the number of bytes
    // written to the file.
    if (::saveJpeg(jpeg.data(), &size, image, engineSettings().textureSaveQuality) != 0) return false;
    const VfsHandle file = Vfs::openWrite(path);
    if (!file) return false;
    const bool ok = Vfs::write(file, jpeg.data(), size) == size;
    Vfs::close(file);
    return ok;
}

// ---- DX ----

int TextureResourceDX::load() {
    TextureManager* m = manager();
    std::string why;
    Texture* t = m && fileData ? m->CreateFromMemory(fileData, fileSize, formatSetting, false, &why) : nullptr;
    if (!t) {
        fail(why.empty() ? nullptr : why.c_str());
        return 0;
    }
    texture_ = t;
    count(t, 1);
    bytes = t->ByteSize();
    flags = (flags & ~RRF_LOADING) | RRF_DONE | RRF_SHOWN;
    frameStamp = frameCounter;
    return 1;
}

// ---- PTX ----

int TextureResourcePTX::levelStep() {
    // A level passes through three states over successive calls: nothing begun, which returns 1 so
    // that load reads a record; decoding, a part per call; and uploading, once levelComplete is
    // set.
    if (!decoder_.active() && !levelComplete) return 1;
    if (levelComplete) {
        if (texture_->UploadStep()) return 0;
        // With 5 levels, the first finished one sets LOD 4 and the fifth LOD 0. The decoder is
        // ended only now, because BeginUpload was given its pixels.
        texture_->SetLOD(levels - std::min(started, cappedLevels));
        decoder_.end();
        hasCurrent = false;
        levelComplete = false;
        return 1;
    }
    std::string why;
    const int result = decoder_.step(&why);
    if (result < 0) {
        fail(why.c_str());
        return -1;
    }
    if (result == 0) {
        texture_->BeginUpload(levels - started, decoder_.pixels(), decoder_.rowsPerStep(), decoder_.hasAlpha());
        levelComplete = true;
    }
    return 0;
}

int TextureResourcePTX::load() {
    const auto* data = static_cast<const std::uint8_t*>(fileData);
    const std::size_t size = fileData && fileSize > 0 ? static_cast<std::size_t>(fileSize) : 0;
    std::string why;
    if (!texture_) {
        if (!readPtxHeader(data, size, maxSide(), &header_, &why)) {
            fail(why.c_str());
            return 0;
        }
        levels = header_.levels;
        started = 0;
        nextRecord = 16;
        std::uint32_t w = header_.width, h = header_.height;
        // With 11 levels in the file and a cap of 9, the texture gets the size of file level 2 and
        // 9 levels. Loading stops after those 9, so the records of the two largest are not read.
        if (cap() < levels) {
            w = levelSize(w, static_cast<int>(levels - cap()));
            h = levelSize(h, static_cast<int>(levels - cap()));
            levels = cap();
        }
        cappedLevels = levels;
        if (!makeTexture(w, h, levels, formatSetting)) return 0;
    }
    if (hasCurrent && !decoder_.active() && !levelComplete) {
        const int level = static_cast<int>(levels - started);
        if (!decoder_.begin(current_, levelSize(texture_->width(), level), levelSize(texture_->height(), level), &why)) {
            fail(why.c_str());
            return 0;
        }
    }
    const int step = levelStep();
    if (step < 0) return 0;
    if (step == 0) return 1;  // the level goes on at the next step
    // In the very first call started is still 0, so neither test holds and the smallest level's
    // record is read. With a single level both hold in the same call.
    if (started == 1) {
        flags |= RRF_SHOWN;
        frameStamp = frameCounter;
    }
    if (started == levels) {
        flags = (flags & ~RRF_LOADING) | RRF_DONE;
        return 1;
    }
    if (!readPtxRecord(data, size, nextRecord, &current_, &why)) {
        fail(why.c_str());
        return 0;
    }
    nextRecord = current_.next;
    hasCurrent = true;
    ++started;
    return 1;
}

// ---- DDS ----

int TextureResourceDDS::load() {
    const auto* data = static_cast<const std::uint8_t*>(fileData);
    const std::size_t size = fileData && fileSize > 0 ? static_cast<std::size_t>(fileSize) : 0;
    if (!texture_) {
        std::string why;
        if (!readDdsHeader(data, size, maxSide(), &info_, &why)) {
            fail(why.c_str());
            return 0;
        }
        levels = info_.fileLevels;
        std::uint32_t w = info_.width, h = info_.height;
        if (static_cast<int>(cap()) < levels) {
            w = levelSize(w, levels - static_cast<int>(cap()));
            h = levelSize(h, levels - static_cast<int>(cap()));
            levels = static_cast<int>(cap());
        }
        // The texture kind follows the pixel format of the file, not formatSetting as for PTX.
        if (!makeTexture(w, h, static_cast<std::uint32_t>(levels), ddsTextureKind(info_.pixelFormat)))
            return 0;
        done = 0;
    }
    if (!uploadActive) {
        // level counts in the texture and fileLevel in the file. With 10 file levels capped to 8,
        // the first pass fills level 7 from file level 9 and the last fills level 0 from file
        // level 2.
        const int level = levels - done - 1;
        const std::uint32_t w = levelSize(texture_->width(), level);
        const int fileLevel = info_.fileLevels - done - 1;
        texture_->BeginUploadDds(static_cast<std::uint32_t>(level), data + info_.dataStart + ddsLevelOffset(info_, fileLevel),
                                 static_cast<std::uint32_t>(16384.0 / w), info_.pixelFormat);
        uploadActive = uploadStarted = true;
    }
    if (texture_->UploadStep()) return 1;
    // done does not include this level yet, hence the - 1: with 8 levels the first one sets LOD 7.
    // Clearing uploadActive lets the next call begin the next level.
    texture_->SetLOD(static_cast<std::uint32_t>(levels - std::min(done, levels) - 1));
    uploadActive = false;
    ++done;
    if (done == 1) {
        flags |= RRF_SHOWN;
        frameStamp = frameCounter;
    }
    if (done == levels) flags = (flags & ~RRF_LOADING) | RRF_DONE;
    return 1;
}

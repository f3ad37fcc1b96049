// Texture resources: the render resources of the kinds CRT_TEXTURE_DX (an image file the texture
// manager reads in one step), CRT_TEXTURE_PTX (the engine's level-coded JPEG file) and
// CRT_TEXTURE_DDS (DXT levels). PTX and DDS textures load level by level, smallest first, about
// 16384 pixels a step, and are shown as soon as their smallest level is in; the "texture_size"
// setting caps how many levels are loaded at all.
//
// A file that fails a check of texture_files.h, or an image file the texture manager refuses, is
// refused ("Damaged texture file <path>: ...") and ends failed and done without a texture, as a
// texture the device could not make does; users test the texture as well as the ready flag.
#pragma once

#include "render/device/textures/texture.h"
#include "render/device/textures/texture_files.h"
#include "resources/typed/render_resource.h"

#include <cstdint>

// The device textures of texture resources and their bytes ("tex"), and those of clones whose
// texture kind is 9 ("ttex"). The texture bytes also count in the resource engine's texture usage.
struct TextureCounters {
    int count = 0;
    std::int64_t bytes = 0;
    int targetCount = 0;
    std::int64_t targetBytes = 0;
};
TextureCounters& textureCounters();

class TextureResource : public RenderResource {
public:
    TextureResource();
    ~TextureResource() override;

    RenderResource* clone() override;
    // clone() once the load is over, else null.
    virtual RenderResource* cloneIfLoaded();
    virtual int load() { return 0; }
    int beginRenderCopy() override;
    void copyFrom(RenderResource* source) override;
    int endRenderCopy() override { return 0; }
    // Writes level 0 as a JPEG file; false when nothing was written.
    bool saveJpeg(const char* path);

    Texture* texture() const { return texture_; }
    // The texture clones copy from (the second texture, when there is one).
    Texture* source() const { return second_ ? second_ : texture_; }
    void step() override;

    float scale = 1.0f;
    int formatSetting = 3;

protected:
    // Makes the resource's texture and counts it; false (and the load failed) when it cannot be made.
    bool makeTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels, int kind);
    void fail(const char* why);
    virtual TextureResource* makeEmpty() const = 0;
    void count(Texture* t, int sign);

    Texture* texture_ = nullptr;
    Texture* second_ = nullptr;
};

class TextureResourceDX : public TextureResource {
public:
    TextureResourceDX() { kind = CRT_TEXTURE_DX; }
    int load() override;

private:
    TextureResource* makeEmpty() const override { return new TextureResourceDX; }
};

class TextureResourcePTX : public TextureResource {
public:
    TextureResourcePTX() { kind = CRT_TEXTURE_PTX; }
    int load() override;

    std::uint32_t levels = 0;   // levels to load
    std::uint32_t started = 0;  // levels begun
    std::size_t nextRecord = 0;
    bool hasCurrent = false;
    bool levelComplete = false;
    std::uint32_t cappedLevels = 0;

private:
    TextureResource* makeEmpty() const override { return new TextureResourcePTX; }
    // 1 finished, 0 unfinished, -1 refused.
    int levelStep();

    PtxHeader header_;
    PtxRecord current_;
    PtxLevelDecoder decoder_;
};

class TextureResourceDDS : public TextureResource {
public:
    TextureResourceDDS() { kind = CRT_TEXTURE_DDS; }
    int load() override;

    int levels = 0;  // levels to load
    int done = 0;
    bool uploadActive = false;
    bool uploadStarted = false;

private:
    TextureResource* makeEmpty() const override { return new TextureResourceDDS; }
    DdsInfo info_;
};

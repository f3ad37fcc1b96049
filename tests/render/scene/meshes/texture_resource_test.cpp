// Texture resources of the three kinds loaded at once and through the pump: the level cap, the
// level shown after each level, failures without a texture, clones and saved JPEG files.
#include "render/scene/meshes/render_resources.h"
#include "render/scene/texture_fixture.h"
#include "tools/texture_writer.h"

#include <chrono>
#include <thread>

namespace {

// Loads PTX, DDS and ordinary image files through createRenderResource and checks the texture that
// results. load() writes the bytes to a file and reads it synchronously, so a test can look at
// flags, levels and pixels straight away; one test goes through the loader and the pump instead,
// to see the steps between. The tests own what they load, and deleting a resource has to bring the
// texture counters back down. Level 0 is the largest level loaded, which under a cap is smaller
// than the file's first.
class TextureResources : public TextureTest {
protected:
    // Red grows by 4 with each x and green by 4 with each y, so neighbouring pixels differ and
    // nothing wraps up to 64 x 64. Alpha stays at 0x80, which gives the tests with an alpha
    // channel something other than opaque.
    static TextureImage image(std::uint32_t w, std::uint32_t h) {
        TextureImage i{w, h, {}};
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) i.pixels.push_back(0x80000000u | (x * 4 & 0xFF) << 16 | (y * 4 & 0xFF) << 8 | 0x60);
        return i;
    }

    // The 0 after the kind asks for a synchronous load, so no pump is needed. The caller owns the
    // result. A file that is found but damaged still gives a resource, marked failed, so tests
    // check the flags as well as the pointer.
    TextureResource* load(const std::string& bytes, const char* name, int kind) {
        writeWholeFile(name, bytes);
        return static_cast<TextureResource*>(createRenderResource(kind, 0, name, 0, 0, 0));
    }
};

TEST_F(TextureResources, ThePtxLevelCapLoadsOnlyTheSmallerLevels) {
    // Six levels from 64 down to 2. The cap keeps the four smallest, 16, 8, 4 and 2, so the
    // texture is 16 wide.
    const std::string file = PtxWriter().levelsOf(image(64, 64), 6, true, 90).build();
    std::unique_ptr<TextureResource> r(load(file, "cap.ptx", CRT_TEXTURE_PTX));
    ASSERT_TRUE(r && r->isReady());
    ASSERT_TRUE(r->texture());
    EXPECT_EQ(r->texture()->width(), 16u);
    EXPECT_EQ(r->texture()->levels(), 4u);
    EXPECT_EQ(r->texture()->device()->GetLOD(), 0u);  // every loaded level shown
    EXPECT_EQ(textureCounters().count, 1);
    EXPECT_EQ(resourceEngine().textureBytes, r->texture()->ByteSize());
    // Destroyed before the counts are read again, since the texture and its bytes are given back
    // with the resource.
    r.reset();
    EXPECT_EQ(textureCounters().count, 0);
    EXPECT_EQ(resourceEngine().textureBytes, 0);
}

TEST_F(TextureResources, APtxTextureShowsItsSmallestLevelFirst) {
    const std::string file = PtxWriter().levelsOf(image(32, 32), 3, false).build();
    writeWholeFile("steps.ptx", file);
    auto* r = static_cast<TextureResourcePTX*>(createRenderResource(CRT_TEXTURE_PTX, 1, "steps.ptx", 0, 0, 0));
    ASSERT_TRUE(r);
    bool sawFirst = false;
    for (int frame = 0; frame < 400 && !(r->flags & RRF_READY); ++frame) {
        // A resource that has been shown waits for the next frame before its next step, so without
        // this the levels would stop coming.
        ++frameCounter;
        // beginPump already takes the first step and pumpOne the further ones, so the check inside
        // the loop runs after a later step of the frame.
        if (RenderPump::beginPump())
            while (RenderPump::pumpOne()) {
                if (r->started == 2 && !sawFirst && r->texture()) {
                    sawFirst = true;
                    EXPECT_TRUE(r->flags & RRF_SHOWN);
                    // The LOD is the most detailed level in use: 2 of 0 to 2 is the 8 x 8 one, the
                    // only level filled so far.
                    EXPECT_EQ(r->texture()->device()->GetLOD(), 2u);
                }
            }
        // Called whether or not beginPump found work, to close the pass.
        RenderPump::endPump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(r->flags & RRF_READY);
    // Without this the checks inside the loop could be passed over unnoticed if the early stage
    // never came up.
    EXPECT_TRUE(sawFirst);
    EXPECT_EQ(r->texture()->device()->GetLOD(), 0u);
    delete r;
}

TEST_F(TextureResources, DdsAndImageFilesLoad) {
    std::unique_ptr<TextureResource> d(load(ddsOf(image(16, 16), "DXT5", 1, 0), "one.dds", CRT_TEXTURE_DDS));
    ASSERT_TRUE(d && d->isReady() && d->texture());
    EXPECT_EQ(d->texture()->levels(), 1u);
    // The file's levels are 32 x 16, 16 x 8, 8 x 4, 4 x 2 and 2 x 1; four are kept, so the top one
    // is 16 x 8.
    std::unique_ptr<TextureResource> chain(load(ddsOf(image(32, 16), "DXT1", 5, 5), "chain.dds", CRT_TEXTURE_DDS));
    ASSERT_TRUE(chain && chain->texture());
    EXPECT_EQ(chain->texture()->levels(), 4u);  // capped
    EXPECT_EQ(chain->texture()->width(), 16u);
    std::unique_ptr<TextureResource> jpeg(load(jpegOfColour(image(8, 8), 90), "plain.jpg", CRT_TEXTURE_DX));
    ASSERT_TRUE(jpeg && jpeg->isReady() && jpeg->texture());
    EXPECT_EQ(jpeg->texture()->width(), 8u);
}

// The levels loaded are the file's, down to 1 x 1 whatever the texture's shape, and "texture_size"
// caps them from the largest down; every level holds its picture.
TEST_F(TextureResources, ChainsOfEveryShapeLoadTheirLevelsUpToTheCap) {
    // The file's kind, size and level count, then the cap, then what has to be loaded. For 32 x 4
    // with six levels the height stops at 1: 32 x 4, 16 x 2, 8 x 1, 4 x 1, 2 x 1, 1 x 1, and a cap
    // of 2 leaves 2 x 1 and 1 x 1. A cap of 0 still loads the smallest level.
    struct Case {
        int kind;
        std::uint32_t width, height, levels;
        int cap;
        std::uint32_t loadedWidth, loadedHeight, loadedLevels;
    } const cases[] = {
        {CRT_TEXTURE_DDS, 16, 16, 5, 8, 16, 16, 5}, {CRT_TEXTURE_DDS, 16, 8, 5, 8, 16, 8, 5},
        {CRT_TEXTURE_DDS, 8, 16, 5, 4, 4, 8, 4},    {CRT_TEXTURE_DDS, 32, 4, 6, 2, 2, 1, 2},
        {CRT_TEXTURE_DDS, 16, 8, 5, 1, 1, 1, 1},    {CRT_TEXTURE_PTX, 8, 8, 4, 4, 8, 8, 4},
        {CRT_TEXTURE_PTX, 8, 4, 4, 4, 8, 4, 4},     {CRT_TEXTURE_PTX, 4, 8, 4, 3, 2, 4, 3},
        {CRT_TEXTURE_PTX, 8, 4, 4, 1, 1, 1, 1},     {CRT_TEXTURE_PTX, 16, 2, 5, 0, 1, 1, 1},
    };
    // One flat colour looks the same at each size, so a single texel tells whether a level was
    // filled.
    constexpr std::uint32_t kColour = 0xFF3366CCu;
    for (const Case& c : cases) {
        // Set before the load, which is when the cap is applied.
        engineSettings().textureSize = c.cap;
        const TextureImage picture{c.width, c.height, std::vector<std::uint32_t>(std::size_t{c.width} * c.height, kColour)};
        const bool dds = c.kind == CRT_TEXTURE_DDS;
        const std::string file = dds ? ddsOf(picture, "DXT1", static_cast<int>(c.levels), c.levels)
                                     : PtxWriter().levelsOf(picture, static_cast<int>(c.levels), false, 95).build();
        const std::string what = std::string(dds ? "DDS " : "PTX ") + std::to_string(c.width) + " x " +
                                 std::to_string(c.height) + " cap " + std::to_string(c.cap);
        std::unique_ptr<TextureResource> r(load(file, dds ? "chain.dds" : "chain.ptx", c.kind));
        ASSERT_TRUE(r && r->isReady() && r->texture()) << what << ": " << readWholeFile("error.log");
        EXPECT_FALSE(r->flags & RRF_FAILED) << what;
        Texture* t = r->texture();
        EXPECT_EQ(t->width(), c.loadedWidth) << what;
        EXPECT_EQ(t->height(), c.loadedHeight) << what;
        ASSERT_EQ(t->levels(), c.loadedLevels) << what;
        for (std::uint32_t l = 0; l < t->levels(); ++l) {
            GpuSurfaceDesc d;
            GpuLockedRect locked;
            ASSERT_EQ(t->device()->GetLevelDesc(l, &d), kGpuOk);
            ASSERT_EQ(t->device()->LockRect(l, &locked, nullptr, kGpuLockReadOnly), kGpuOk);
            std::uint32_t texel = 0;
            // Turns the first texel into plain 32-bit colour whatever format the texture has,
            // compressed ones included. The value is copied out before the unlock, after which the
            // locked bits may not be read.
            ASSERT_TRUE(convertPixels(locked.bits, locked.pitch, d.format, &texel, 4, kGpuFmtA8R8G8B8, 1, 1));
            t->device()->UnlockRect(l);
            // Blue, green and red; alpha is not compared. The 8 leaves room for DXT1's 5 and 6 bit
            // channels and for JPEG loss: 0x33 = 51 in 5 bits is 6, which reads back as about 49.
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(static_cast<int>((texel >> shift) & 0xFF), static_cast<int>((kColour >> shift) & 0xFF), 8)
                    << what << " level " << l;
        }
    }
}

TEST_F(TextureResources, DamagedFilesEndFailedWithoutATexture) {
    std::string ptx = PtxWriter().levelsOf(image(16, 16), 2, false).build();
    // Only the tail is lost, so the header still reads well and the damage shows up in the level
    // data.
    ptx.resize(ptx.size() - 40);
    std::unique_ptr<TextureResource> a(load(ptx, "cut.ptx", CRT_TEXTURE_PTX));
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->flags & RRF_FAILED);
    EXPECT_FALSE(a->isReady());
    EXPECT_NE(readWholeFile("error.log").find("Damaged texture file cut.ptx"), std::string::npos);
    // The header and the level both say 8 x 8, while the JPEG inside is 16 x 8.
    std::unique_ptr<TextureResource> b(load(PtxWriter().header(1, 8, 8).level(jpegOfColour(image(16, 8), 90), "", 8, 8).build(),
                                            "size.ptx", CRT_TEXTURE_PTX));
    EXPECT_TRUE(b->flags & RRF_FAILED);
    EXPECT_NE(readWholeFile("error.log").find("a colour JPEG of 16 x 8"), std::string::npos);
    std::unique_ptr<TextureResource> c(load("not an image at all", "junk.png", CRT_TEXTURE_DX));
    EXPECT_TRUE(c->flags & RRF_FAILED);
    EXPECT_EQ(c->texture(), nullptr);
    // Without a device no texture can be made: failed, never a crash.
    device.textures = nullptr;
    // The file is a good one, so the failure can come only from the missing texture manager.
    std::unique_ptr<TextureResource> d(load(PtxWriter().levelsOf(image(8, 8), 1, false).build(), "none.ptx", CRT_TEXTURE_PTX));
    EXPECT_TRUE(d->flags & RRF_FAILED);
    // device outlives this block, so the null must not stay behind on it.
    device.textures = manager;
}

TEST_F(TextureResources, ClonesCopyThePixelsAndSavedJpegsReadBack) {
    std::unique_ptr<TextureResource> r(load(PtxWriter().levelsOf(image(16, 8), 1, true).build(), "src.ptx", CRT_TEXTURE_PTX));
    ASSERT_TRUE(r && r->texture());
    std::unique_ptr<RenderResource> copy(r->cloneIfLoaded());
    // The clone comes back as the base type; the cast also checks that it kept the PTX kind.
    auto* c = dynamic_cast<TextureResourcePTX*>(copy.get());
    ASSERT_TRUE(c && c->texture());
    EXPECT_NE(c->texture()->device(), r->texture()->device());
    EXPECT_TRUE(c->flags & RRF_COPY);
    int pitch = 0;
    // Pixel 5 of the first row, copied before the unlock. JPEG changes colours slightly, so the
    // clone is compared with the loaded texture and not with the source image.
    const std::uint32_t a = r->texture()->LockForRead(&pitch)[5];
    r->texture()->UnlockRead();
    EXPECT_EQ(c->texture()->LockForRead(&pitch)[5], a);
    c->texture()->UnlockRead();
    // The clone has a texture of its own and is counted separately.
    EXPECT_EQ(textureCounters().count, 2);
    ASSERT_TRUE(r->saveJpeg("saved.jpg"));
    std::unique_ptr<TextureResource> back(load(readWholeFile("saved.jpg"), "back.jpg", CRT_TEXTURE_DX));
    ASSERT_TRUE(back && back->texture());
    EXPECT_EQ(back->texture()->width(), 16u);
    EXPECT_EQ(back->texture()->height(), 8u);
    EXPECT_FALSE(r->saveJpeg(""));
    EXPECT_EQ(r->endRenderCopy(), 0);
}

}  // namespace

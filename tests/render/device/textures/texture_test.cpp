// The texture manager: level chains, the pool of device textures, render copies across frames
// and resets, uploads a number of rows at a time, reads back, and image files of every kind.
#include "render/device/textures/texture_fixture.h"
#include "tools/texture_writer.h"

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Checks a TextureManager on the recording device by creating textures, filling them with a colour
// or an image file, and reading single texels back. The caller owns what Create and its relatives
// return, so tests mostly hold it in a unique_ptr. Those pointers die with the test body, before
// TearDown deletes the manager and counts leaked device objects. The pool budget is shared between
// tests, so one that lowers it has to raise it again.
class Textures : public TextureManagerTest {};

std::vector<std::uint32_t> solid(std::uint32_t w, std::uint32_t h, std::uint32_t argb) {
    return std::vector<std::uint32_t>(std::size_t{w} * h, argb);
}

// The pitch counts texels, not bytes, since it is part of an index into 32-bit words. A failed
// lock gives 0, the same as transparent black, so an expected value of 0 would prove nothing.
std::uint32_t texel(Texture* t, std::uint32_t x, std::uint32_t y) {
    int pitch = 0;
    const std::uint32_t* p = t->LockForRead(&pitch);
    const std::uint32_t v = p ? p[std::size_t{y} * pitch + x] : 0;
    t->UnlockRead();
    return v;
}

TEST_F(Textures, AFullChainHasTheLevelsBothSidesAllow) {
    std::unique_ptr<Texture> a(manager->Create(64, 64, 0, 0));
    EXPECT_EQ(a->levels(), 7u);
    // The shorter side sets the length of the chain: 64 reaches 1 after six halvings, which makes
    // seven levels, while 256 has only come down to 4.
    std::unique_ptr<Texture> b(manager->Create(256, 64, 0, 3));
    EXPECT_EQ(b->levels(), 7u);
    EXPECT_EQ(a->ByteSize(), textureBytes(64, 64, 7, textureKindFormats()[0]));
    EXPECT_EQ(manager->liveCount(), 2);
}

TEST_F(Textures, ADeadTextureIsPooledAndGivenBackForTheSameShape) {
    Texture* a = manager->Create(256, 256, 0, 3);
    GpuTexture* device = a->device();
    const std::int64_t total = manager->totalBytes();
    // The device texture moves to the pool instead of being released, so the total does not
    // change.
    delete a;
    EXPECT_EQ(manager->poolCount(), 1);
    EXPECT_EQ(manager->totalBytes(), total);
    std::unique_ptr<Texture> b(manager->Create(256, 256, 0, 3));
    EXPECT_EQ(b->device(), device);
    EXPECT_EQ(manager->totalBytes(), total);
    EXPECT_EQ(manager->poolBytes(), 0);
    // Render targets are never pooled.
    delete manager->Create(32, 32, 1, kTextureRenderTarget);
    EXPECT_EQ(manager->poolCount(), 0);
    // A full pool trims two textures a call, all of them with all.
    texturePoolBudget() = 0;
    // The budget is raised only around the delete, so that the dead texture is pooled. Each round
    // asks for the same shape and has one texture alive, so the pool ends with 1 and not 3.
    for (int i = 0; i < 3; ++i) {
        Texture* t = manager->Create(8, 8, 1, 3);
        texturePoolBudget() = 0x800000;
        delete t;
        texturePoolBudget() = 0;
    }
    EXPECT_EQ(manager->poolCount(), 1);
    texturePoolBudget() = 0x800000;
}

TEST_F(Textures, AnUploadOfManyRowsTakesSeveralSteps) {
    std::unique_ptr<Texture> t(manager->Create(64, 256, 1, 3));
    const std::vector<std::uint32_t> pixels = solid(64, 256, 0x80112233);
    // 256 rows at 64 a step take four steps. A step returns 1 while rows are left and 0 once the
    // last are in, so the fourth call returns 0. Row 200, read below, belongs to that last step.
    t->BeginUpload(0, pixels.data(), 64, true);
    EXPECT_EQ(t->UploadStep(), 1);
    EXPECT_EQ(t->UploadStep(), 1);
    EXPECT_EQ(t->UploadStep(), 1);
    EXPECT_FALSE(t->ready());
    EXPECT_EQ(t->UploadStep(), 0);
    EXPECT_TRUE(t->ready());
    EXPECT_EQ(t->UploadStep(), 0);
    EXPECT_EQ(texel(t.get(), 10, 200), 0x80112233u);
    // Without alpha the fourth byte is not the source's.
    t->BeginUpload(0, pixels.data(), 256, false);
    t->UploadStep();
    EXPECT_EQ(texel(t.get(), 1, 1), 0xFF112233u);
}

TEST_F(Textures, ARenderCopyIsCopiedBackWhenItExpires) {
    std::unique_ptr<Texture> t(manager->Create(16, 16, 1, 3));
    const std::vector<std::uint32_t> red = solid(16, 16, 0xFFFF0000);
    ASSERT_TRUE(t->LoadLevelFromMemory(0, red.data()));
    GpuTexture* original = t->device();
    t->MakeRenderCopy(3);
    ASSERT_TRUE(t->hasRenderCopy());
    EXPECT_NE(t->device(), original);
    EXPECT_EQ(manager->renderCopyCount(), 1);
    EXPECT_EQ(texel(t.get(), 3, 3), 0xFFFF0000u);  // the copy holds the texture's contents
    // The copy was made for three frames and each flush counts one off: it survives two and goes
    // with the third, when device() is the original again.
    manager->FlushRenderCopies(1);
    manager->FlushRenderCopies(1);
    EXPECT_TRUE(t->hasRenderCopy());
    manager->FlushRenderCopies(1);
    EXPECT_FALSE(t->hasRenderCopy());
    EXPECT_EQ(t->device(), original);
    EXPECT_EQ(manager->renderCopyCount(), 0);
}

TEST_F(Textures, AResetLosesARenderCopysContentsAndItsExpiryCopiesNothingBack) {
    std::unique_ptr<Texture> t(manager->Create(8, 8, 1, 3));
    const std::vector<std::uint32_t> blue = solid(8, 8, 0xFF0000FF);
    t->LoadLevelFromMemory(0, blue.data());
    t->MakeRenderCopy(1);
    // These two calls are the halves of a reset, without resetting the device. In between the
    // texture has no device texture at all; afterwards it has a new target whose contents are
    // marked lost.
    EXPECT_EQ(manager->BackupAll(), 1);
    EXPECT_EQ(t->device(), nullptr);
    EXPECT_EQ(manager->RestoreAll(), 1);
    ASSERT_NE(t->device(), nullptr);
    EXPECT_TRUE(t->contentsLost());
    t->MakeRenderCopy(1);  // copies the saved texture in again
    EXPECT_EQ(texel(t.get(), 0, 0), 0xFF0000FFu);
    manager->FlushRenderCopies(1);
    EXPECT_FALSE(t->hasRenderCopy());
    EXPECT_FALSE(t->contentsLost());
    EXPECT_EQ(texel(t.get(), 0, 0), 0xFF0000FFu);
}

// A texture of any kind reads back as 32-bit words: the fewer bits of its format widened, and
// alpha opaque where the format has none.
TEST_F(Textures, TexturesOfEveryColourKindReadBackAsThirtyTwoBitWords) {
    // Four-bit channels widen by repeating the digit: 0x80FF8040 is stored as 8, F, 8, 4 and reads
    // back as 0x88FF8844. The colour for R5G6B5 uses only 00 and FF, which survive five and six
    // bits exactly, so just its alpha changes.
    struct Case {
        int kind;
        std::uint32_t written, read;
    } const cases[] = {
        {0, 0x40FF00FFu, 0xFFFF00FFu},  // R5G6B5
        {1, 0x80FF8040u, 0x88FF8844u},  // A4R4G4B4
        {2, 0x12345678u, 0xFF345678u},  // X8R8G8B8
        {3, 0x12345678u, 0x12345678u},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Texture> t(manager->Create(4, 4, 1, c.kind));
        const std::vector<std::uint32_t> pixels = solid(4, 4, c.written);
        ASSERT_TRUE(t->LoadLevelFromMemory(0, pixels.data())) << c.kind;
        EXPECT_EQ(texel(t.get(), 2, 3), c.read) << "kind " << c.kind;
    }
}

TEST_F(Textures, ImageFilesOfEveryKindBecomeTextures) {
    TextureImage image{4, 2, {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFF000000, 0xFFFFFFFF, 0xFF00FF00, 0xFF0000FF}};
    // An uncompressed 32-bit TGA, bottom row first.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 4, tga[14] = 2, tga[16] = 32;
    // The header's last byte stays 0, which in a TGA puts the origin at the bottom left, so row 1
    // is written before row 0.
    for (int y = 1; y >= 0; --y)
        for (int x = 0; x < 4; ++x) {
            const std::uint32_t p = image.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
            // Lowest byte first gives the file's order of blue, green, red, alpha: 0xFF102030
            // becomes 30 20 10 FF.
            for (int k = 0; k < 4; ++k) tga.push_back(static_cast<char>(p >> (8 * k)));
        }
    std::unique_ptr<Texture> t(manager->CreateFromMemory(tga.data(), static_cast<int>(tga.size()), 3, true));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width(), 4u);
    EXPECT_EQ(t->levels(), 2u);
    EXPECT_EQ(texel(t.get(), 1, 0), 0xFF405060u);
    EXPECT_EQ(texel(t.get(), 3, 1), 0xFF0000FFu);
    const std::string jpeg = jpegOfColour(image, 95);
    std::unique_ptr<Texture> j(manager->CreateFromMemory(jpeg.data(), static_cast<int>(jpeg.size()), 3, false));
    ASSERT_TRUE(j);
    // JPEG is lossy, so only the size is compared and no texel.
    EXPECT_EQ(j->height(), 2u);
    const std::string dds = ddsOf(image, "DXT1", 1, 1);
    std::unique_ptr<Texture> d(manager->CreateFromMemory(dds.data(), static_cast<int>(dds.size()), 3, false));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->width(), 4u);
    EXPECT_EQ(manager->CreateFromMemory("not an image", 12, 3, false), nullptr);
}

TEST_F(Textures, DdsKindsAndBlockSizesFollowTheFourCharacterCode) {
    std::uint8_t format[32] = {};
    // An unknown code falls back to kind 3 and 16-byte blocks.
    for (auto [code, kind, bytes] : {std::tuple{"DXT1", 6, 8u}, std::tuple{"DXT3", 13, 16u}, std::tuple{"DXT5", 7, 16u},
                                     std::tuple{"ABCD", 3, 16u}}) {
        std::memcpy(format + 8, code, 4);
        EXPECT_EQ(ddsTextureKind(format), kind) << code;
        EXPECT_EQ(ddsBlockBytes(format), bytes) << code;
    }
}

}  // namespace

namespace {

TEST_F(Textures, CubeMapsAreReadFromDdsFilesOfSixFaces) {
    std::string dds = ddsOf(TextureImage{4, 4, std::vector<std::uint32_t>(16, 0xFFFF0000u)}, "DXT1", 1, 1);
    // Everything after the 128 bytes of magic and header is one face, a single 8-byte DXT1 block
    // for 4 x 4 texels.
    const std::string face = dds.substr(128);
    for (int f = 1; f < 6; ++f) dds += face;
    // Copied before the cube flags are set: the same six faces of data, but a header that does not
    // announce them, so loading it as a cube must fail.
    std::string lone = dds;
    const std::uint32_t caps2 = 0xFE00;
    std::memcpy(&dds[112], &caps2, 4);
    writeWholeFile("sky.dds", dds);
    writeWholeFile("flat.dds", lone);
    std::unique_ptr<CubeTexture> cube(manager->CreateCubeFromFile("sky.dds", 3, false));
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->edge(), 4u);
    EXPECT_EQ(manager->liveCount(), 0);  // cube textures are not in the live list
    GpuLockedRect r;
    // Negative Z is the last of the six faces, so locking it shows that the cube goes all the way.
    ASSERT_EQ(cube->cube()->LockRect(kGpuCubeNegativeZ, 0, &r, nullptr, kGpuLockReadOnly), kGpuOk);
    cube->cube()->UnlockRect(kGpuCubeNegativeZ, 0);
    EXPECT_EQ(manager->CreateCubeFromFile("flat.dds", 3, false), nullptr);
    EXPECT_NE(readWholeFile("error.log").find("not all six faces"), std::string::npos);
    // Four bytes less leave the sixth face with half of its block.
    dds.resize(dds.size() - 4);
    writeWholeFile("cut.dds", dds);
    EXPECT_EQ(manager->CreateCubeFromFile("cut.dds", 3, false), nullptr);
}

}  // namespace

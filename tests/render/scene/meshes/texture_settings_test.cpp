// The texture settings of "Config" as the game reads them (the world's start, and again when a
// script asks for the options): the level cap and the texture kind of the textures loaded, and
// the quality of the JPEG files saved.
#include "framework/config_settings.h"
#include "render/device/textures/texture_fixture.h"
#include "render/scene/memory_device.h"
#include "render/scene/meshes/render_resources.h"
#include "render/scene/meshes/texture_resource.h"
#include "tests/framework/world_fixture.h"
#include "tools/texture_writer.h"

#include <csetjmp>
#include <memory>

namespace {

// Runs the texture settings from the script class Config through to loaded textures and saved
// files. The fixture joins a script world to a texture manager and an in-memory scene device;
// startWith() puts the settings into Config's source and starts the world, after which load() and
// saveJpeg() work under them. The saved quality is read back from the JPEG's quantisation table.
class ConfigTextures : public WorldTest, protected RecordingTextures {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        openTextures();
        // Needs the manager that openTextures has just set up.
        device.textures = manager;
        renderResourcesInit();
        previous_ = setSceneDevice(&device);
    }
    void TearDown() override {
        // The device is a member and ends with the test, so the scene gets its former one back
        // first.
        setSceneDevice(previous_);
        device.textures = nullptr;
        WorldTest::TearDown();
        renderResourcesShutdown();
        closeTextures();
        // The settings are global; without this the cap and kind would carry over into later
        // tests.
        engineSettings() = EngineSettings{};
    }

    // The test world's Config with these texture settings.
    void startWith(const std::string& size, const std::string& format, const std::string& quality) {
        std::string source = configSource("int init = 80;");
        // The old text has to be in the source word for word: if find misses, replace throws
        // std::out_of_range, so a changed default cannot go unnoticed.
        auto set = [&source](const std::string& from, const std::string& to) { source.replace(source.find(from), from.size(), to); };
        set("int texture_size = 1024", "int texture_size = " + size);
        set("int texture_format = 0", "int texture_format = " + format);
        set("float texture_save_quality = 0.87", "float texture_save_quality = " + quality);
        setClass("Config", source);
        startWorld();
    }

    static TextureResource* load(const std::string& bytes, const char* name, int kind) {
        writeWholeFile(name, bytes);
        return static_cast<TextureResource*>(createRenderResource(kind, 0, name, 0, 0, 0));
    }

    // The first value of the first quantisation table of a JPEG file: 16 at quality 50, and
    // (16 x (200 - 2q) + 50) / 100 above.
    static int firstQuantiser(const std::string& file) {
        jpeg_decompress_struct cinfo;
        JpegErrorManager err;
        cinfo.err = jpegStdError(&err);
        // A libjpeg error jumps back here; the decoder is freed and -1, which no expected value
        // equals, is returned.
        if (setjmp(err.jump)) {
            jpeg_destroy_decompress(&cinfo);
            return -1;
        }
        jpeg_create_decompress(&cinfo);
        jpegMemorySource(&cinfo, reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
        jpeg_read_header(&cinfo, TRUE);
        // The header is enough, as no pixels are needed. The value is taken before the destroy
        // call frees the table.
        const int q = cinfo.quant_tbl_ptrs[0] ? cinfo.quant_tbl_ptrs[0]->quantval[0] : -1;
        jpeg_destroy_decompress(&cinfo);
        return q;
    }

    static TextureImage picture(std::uint32_t side) {
        TextureImage image{side, side, {}};
        for (std::uint32_t i = 0; i < side * side; ++i) image.pixels.push_back(0xFF000000u | (i * 37 & 0xFFFFFF));
        return image;
    }

    MemorySceneDevice device;

private:
    SceneDevice* previous_ = nullptr;
};

TEST_F(ConfigTextures, TheSettingsOfConfigCapTheLevelsChooseTheKindAndSetTheSavedQuality) {
    startWith("2", "0", "0.5");
    // Levels 64 down to 2; a cap of 2 keeps 4 and 2.
    const std::string file = PtxWriter().levelsOf(picture(64), 6, false).build();
    std::unique_ptr<TextureResource> r(load(file, "config.ptx", CRT_TEXTURE_PTX));
    ASSERT_TRUE(r && r->isReady() && r->texture());
    EXPECT_EQ(r->texture()->levels(), 2u);
    EXPECT_EQ(r->texture()->width(), 4u);
    EXPECT_EQ(r->texture()->kind(), 0) << "the kind of \"texture_format\"";
    ASSERT_TRUE(r->saveJpeg("saved.jpg"));
    EXPECT_EQ(firstQuantiser(readWholeFile("saved.jpg")), 16) << "quality 50";

    // The options read again take the new values.
    Instance* config = scriptOf(world().config().node());
    ASSERT_NE(config, nullptr);
    vm_set_int_field(config, "texture_size", 5);
    vm_set_int_field(config, "texture_format", 2);
    vm_set_float_field(config, "texture_save_quality", 0.9f);
    // Reads the changed fields into the engine's settings; the cap of 5 then gives 32, 16, 8, 4
    // and 2.
    GetConfigData();
    std::unique_ptr<TextureResource> again(load(file, "again.ptx", CRT_TEXTURE_PTX));
    ASSERT_TRUE(again && again->texture());
    EXPECT_EQ(again->texture()->levels(), 5u);
    EXPECT_EQ(again->texture()->width(), 32u);
    EXPECT_EQ(again->texture()->kind(), 2);
    ASSERT_TRUE(again->saveJpeg("again.jpg"));
    // (16 x 20 + 50) / 100 = 3.7, cut to 3.
    EXPECT_EQ(firstQuantiser(readWholeFile("again.jpg")), 3) << "quality 90";
}

}  // namespace

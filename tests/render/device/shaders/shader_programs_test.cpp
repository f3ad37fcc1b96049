// Programs by name: the built-in ones without the disk, the shader folder's files through the file
// layer, refusals that give none; every built-in program and every file of the game's shader
// folder compiled by OpenGL.
#include "../device_images.h"

#include "platform/gpu/gpu_shaders.h"
#include "render/device/shaders/shaders.h"
#include "support/files.h"

namespace {
// Programs are loaded by name on a device the test opens and handed back through ReleaseShader,
// and a refused name gives null. The first test loads built-in vertex programs with no shader
// folder on disk; the next writes small files into that folder and loads them through the file
// layer, which the fixture keeps running around each test. The last two open the device
// differently, once per capability profile and then with default options, and report gpuShaderLog
// when a program does not load.
const char* const kBuiltins[] = {"skinmesh1_diffenvmap.vsh", "skinmesh2_diffenvmap.vsh", "skinmesh3_diffenvmap.vsh",
                                 "skinmesh4_diffenvmap.vsh", "mixtaspec_vcprelit.vsh",   "mixtaspec_lightmapped.vsh"};

class ShaderPrograms : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        startFileLayer();
    }
    // The base fixture is torn down while the file layer still runs, so the order is not the
    // mirror of SetUp.
    void TearDown() override {
        DeviceTest::TearDown();
        stopFileLayer();
    }
};
}  // namespace

TEST_F(ShaderPrograms, BuiltInNamesInAnyCaseNeedNoFile) {
    open();
    // With no system folder there is no shader file to find, so a program that loads below is a
    // built-in one.
    ASSERT_FALSE(std::filesystem::exists("system"));
    GpuVertexShader* s = LoadVertexShader("SKINMESH2_DIFFENVMAP.VSH");
    ASSERT_NE(s, nullptr);
    ReleaseShader(s);
    for (const char* name : kBuiltins) {
        s = LoadVertexShader(name);
        EXPECT_NE(s, nullptr) << name;
        ReleaseShader(s);
    }
    // Null is accepted here, which lets the loops release a result even after its EXPECT_NE has
    // failed.
    ReleaseShader(nullptr);
    EXPECT_EQ(LoadVertexShader("bump.vsh"), nullptr);
    EXPECT_EQ(LoadPixelShader("blur.psh"), nullptr);
    EXPECT_EQ(LoadVertexShader(nullptr), nullptr);
}

TEST_F(ShaderPrograms, FilesOfTheShaderFolder) {
    open();
    std::filesystem::create_directories("system/shaders");
    // The files hold only the entry function and declare none of the registers they use, so those
    // names have to be supplied around the text when it is loaded.
    writeWholeFile("system/shaders/plain.vsh", "void vsMain() { oPos = inPosition; }\n");
    writeWholeFile("system/shaders/plain.psh", "void psMain() { oC0 = vD0; }\n");
    writeWholeFile("system/shaders/broken.psh", "this is not a program\n");
    writeWholeFile("system/shaders/empty.vsh", "");
    GpuVertexShader* v = LoadVertexShader("plain.vsh");
    GpuPixelShader* p = LoadPixelShader("PLAIN.PSH");  // the file layer finds names in any case
    EXPECT_NE(v, nullptr);
    EXPECT_NE(p, nullptr);
    ReleaseShader(v);
    ReleaseShader(p);
    EXPECT_EQ(LoadPixelShader("broken.psh"), nullptr);
    EXPECT_EQ(LoadVertexShader("empty.vsh"), nullptr);
    EXPECT_EQ(LoadPixelShader("missing.psh"), nullptr);
    // A name longer than the path allows is cut, not overrun.
    std::string longName(400, 'a');
    EXPECT_EQ(LoadPixelShader(longName.c_str()), nullptr);
    // Pixel programs have no built-in ones.
    EXPECT_EQ(LoadPixelShader("skinmesh1_diffenvmap.vsh"), nullptr);
}

TEST_F(ShaderPrograms, VersionsFollowTheReportedCard) {
    struct {
        GpuCapsProfile caps;
        bool vs11, vs20, ps11, ps20;
    } const cases[] = {
        {kGpuCapsShaderModel2, true, true, true, true},
        {kGpuCapsShaderModel1, true, false, true, false},
        {kGpuCapsFixedFunction, false, false, false, false},
    };
    for (const auto& c : cases) {
        open(64, 48, 32, true, recordingOptions(c.caps));
        EXPECT_EQ(SupportsVertexShader(1, 1), c.vs11) << c.caps;
        EXPECT_EQ(SupportsVertexShader(2, 0), c.vs20) << c.caps;
        EXPECT_EQ(SupportsPixelShader(1, 1), c.ps11) << c.caps;
        EXPECT_EQ(SupportsPixelShader(2, 0), c.ps20) << c.caps;
        EXPECT_FALSE(SupportsVertexShader(3, 0));
        // Without shader support even a built-in name is refused, so a caller must handle null for
        // those too.
        if (c.caps == kGpuCapsFixedFunction) {
            EXPECT_EQ(LoadVertexShader("skinmesh1_diffenvmap.vsh"), nullptr);
        }
        // The device closes before the next profile opens, and the last close leaves none for the
        // check after the loop.
        close();
    }
    EXPECT_FALSE(SupportsVertexShader(1, 1)) << "no device, no shaders";
}

TEST_F(ShaderPrograms, EveryProgramCompilesOnOpenGL) {
    open(64, 64, 32, true, GpuSystemOptions{});
    copyGameShaders();
    for (const char* name : kBuiltins) {
        GpuVertexShader* s = LoadVertexShader(name);
        EXPECT_NE(s, nullptr) << name << ": " << gpuShaderLog();
        ReleaseShader(s);
    }
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator("system/shaders")) {
        std::string name = entry.path().filename().string();
        // Whatever does not end in exactly .vsh is loaded as a pixel program.
        bool vertex = entry.path().extension() == ".vsh";
        GpuObject* s = vertex ? static_cast<GpuObject*>(LoadVertexShader(name.c_str()))
                              : static_cast<GpuObject*>(LoadPixelShader(name.c_str()));
        EXPECT_NE(s, nullptr) << name << ": " << gpuShaderLog();
        ReleaseShader(s);
        ++files;
    }
    // A folder with few or no files would pass the loop unnoticed, so a minimum count is required.
    EXPECT_GE(files, 8);
}

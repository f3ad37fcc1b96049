// A skinned mesh in a pose, drawn through llvmpipe by the built-in skinning programs with their
// constants from the cache, against a picture made here.
#include "../device_images.h"

#include "platform/gpu/gpu_image.h"
#include "platform/gpu/gpu_math.h"
#include "platform/gpu/gpu_shaders.h"
#include "render/device/shaders/shaders.h"

#include <array>
#include <cstring>

namespace {
struct SkinVertex {
    float x, y, z;
    float weights[3];
    std::uint32_t indices;  // first bone in the low byte
    float nx, ny, nz;
};
constexpr std::uint32_t kSkinFormat = kGpuFvfXyzB4 | kGpuFvfLastBetaColor | kGpuFvfNormal;
static_assert(sizeof(SkinVertex) == 40);

Matrix44 translation(float x, float y) {
    Matrix44 m;
    m.setIdentity();
    m.at(3, 0) = x;
    m.at(3, 1) = y;
    return m;
}

class SkinImages : public DeviceImageTest {
protected:
    void SetUp() override {
        DeviceImageTest::SetUp();
        openImages();
    }

    // The quad [x0, x1) x [y0, y1) (pixels) as two triangles facing the light.
    static void quad(std::vector<SkinVertex>& out, float x0, float y0, float x1, float y1, const float w[3],
                     std::uint32_t indices) {
        auto v = [&](float x, float y) {
            out.push_back(SkinVertex{x - 0.5f, y - 0.5f, 0.0f, {w[0], w[1], w[2]}, indices, 0.0f, 0.0f, -1.0f});
        };
        v(x0, y0), v(x1, y0), v(x0, y1), v(x1, y0), v(x1, y1), v(x0, y1);
    }

    void draw(const char* program, const std::vector<SkinVertex>& vertices) {
        VertexBuffer* vb = low->CreateVertexBuffer(static_cast<int>(vertices.size()), kSkinFormat, 0);
        void* p = nullptr;
        ASSERT_TRUE(vb->LockWhole(&p, 0));
        std::memcpy(p, vertices.data(), vertices.size() * sizeof(SkinVertex));
        vb->Unlock();
        GpuVertexShader* shader = LoadVertexShader(program);
        ASSERT_NE(shader, nullptr) << gpuShaderLog();
        device()->SetVertexShader(shader);
        GeometryRange range;
        range.vertices = vb;
        range.vertexCount = static_cast<std::uint16_t>(vertices.size());
        range.primitiveCount = static_cast<std::uint16_t>(vertices.size() / 3);
        low->DrawGeometry(&range);
        device()->SetVertexShader(nullptr);
        ReleaseShader(shader);
        delete vb;
    }
};
}  // namespace

// Bone 0 stays, bone 1 moves 16 pixels right, bone 3 moves 40: a quad on bone 0, one shared half
// and half, one on bone 1 (all drawn by the two-weight program), and one on bone 3 alone through
// the four-weight program, which takes its fourth index from the last byte. All face a grey-white
// light, so each is the irradiance 1.0625 x 0.8 times the diffuse colour.
TEST_F(SkinImages, APoseOfFourBones) {
    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFF000000u);
    device()->SetRenderState(kGpuRsCullMode, kGpuCullNone);
    GpuMatrix ortho;
    gpuMatrixOrthoOffCenterLH(&ortho, 0.0f, 64.0f, 64.0f, 0.0f, -10.0f, 10.0f);
    low->SetProjectionMatrix(fromGpuMatrix(ortho));
    Matrix44 identity = translation(0, 0);
    low->SetViewMatrix(identity, &identity);
    low->SetWorldMatrix(identity);
    const Matrix44 bones[4] = {identity, translation(16, 0), translation(-30, 0), translation(40, 0)};
    low->SetBlendMatrices(bones, 0);
    const std::int32_t inUse[4] = {0, 1, 2, 3};
    low->SetBlendIndices(inUse, 4);
    LightRecord light{};
    light.light.type = kGpuLightDirectional;
    light.light.diffuse = GpuColorValue{0.8f, 0.8f, 0.8f, 1.0f};
    light.light.direction = GpuVector{0.0f, 0.0f, 1.0f};
    low->SetLights(&light, 1);
    const std::int32_t active = 0;
    low->SetActiveLights(&active, 1);

    ShaderConstantCache* c = shaderConstantCache();
    c->SetVS(0, 1.0f, 0.0f, 0.0f, 765.01f);
    c->SetVS(1, 1.0f, 0.5f, 0.25f, 1.0f);
    c->SetKind(2, kConstViewProjectionTransposed, true);
    c->SetKind(6, kConstIrradiance, true);
    c->SetKind(18, kConstFog, true);
    c->SetKind(19, kConstViewColumn, true);
    c->SetKind(20, kConstBlendMatrices, true);

    const float onFirst[3] = {1.0f, 0.0f, 0.0f}, half[3] = {0.5f, 0.0f, 0.0f}, onSecond[3] = {0.0f, 0.0f, 0.0f};
    const std::uint32_t bones01 = 0x0100u;  // first bone 0, second bone 1
    std::vector<SkinVertex> two;
    quad(two, 4, 4, 20, 16, onFirst, bones01);
    quad(two, 4, 18, 20, 30, half, bones01);
    quad(two, 4, 32, 20, 42, onSecond, bones01);
    draw("skinmesh2_diffenvmap.vsh", two);
    std::vector<SkinVertex> four;
    quad(four, 4, 46, 20, 60, onSecond, 0x03020100u);
    draw("skinmesh4_diffenvmap.vsh", four);
    c->ClearQueue();
    low->EndFrame();

    const std::uint32_t lit = gpuArgb(1.0f, 0.85f, 0.425f, 0.2125f);
    GpuImage expected(kSize, kSize, 0xFF000000u);
    const std::vector<std::array<int, 4>> rects = {{4, 4, 20, 16}, {12, 18, 28, 30}, {20, 32, 36, 42}, {44, 46, 60, 60}};
    for (const auto& r : rects) expected.fillRect(r[0], r[1], r[2], r[3], lit);
    auto skip = edgeBands(kSize, kSize, rects);
    EXPECT_EQ(gpuCompareImages("skin-pose", capture(), expected, 4, &skip), "");
}

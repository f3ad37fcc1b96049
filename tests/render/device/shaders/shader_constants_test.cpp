// The shader-constant cache on the recording back end: the written ranges and their uploads, the
// derived kinds, when queued kinds are recomputed, and the vertex declarations.
#include "../device_fixture.h"

#include "platform/gpu/gpu_math.h"
#include "render/device/shaders/shaders.h"

#include <cmath>

namespace {
Matrix44 identity() {
    Matrix44 m;
    m.setIdentity();
    return m;
}

// Elements grow by 0.5 so that a swapped row, column or factor shows up. The extra 3 on the
// diagonal (indices 0, 5, 10 and 15) is needed: without it the rows would differ by a constant,
// and such a matrix has no inverse.
Matrix44 patterned(float base) {
    Matrix44 m;
    for (int i = 0; i < 16; ++i) m.m[i] = base + static_cast<float>(i) * 0.5f + (i % 5 == 0 ? 3.0f : 0.0f);
    return m;
}

Matrix44 times(const Matrix44& a, const Matrix44& b) {
    Matrix44 out;
    matrixMultiply44(&out, &a, &b);
    return out;
}

Matrix44 transposed(Matrix44 m) {
    m.transpose();
    return m;
}

// Gets the expected inverse from the GPU math helper; a null result is reported as a failure,
// since the comparison would then be against a meaningless matrix.
Matrix44 inverted(const Matrix44& m) {
    GpuMatrix g = toGpuMatrix(m), out;
    EXPECT_NE(gpuMatrixInverse(&out, nullptr, &g), nullptr);
    return fromGpuMatrix(out);
}

// Opens the device and hands each test a cache with nothing left to send and an empty recording,
// so calls can be counted from zero.
class ShaderConstants : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        open();
        cache = shaderConstantCache();
        ASSERT_NE(cache, nullptr);
        // The flush must come before the clear: it may itself send registers written while
        // opening, and those calls must not be counted in the test.
        cache->Flush();
        recorder->clear();
    }

    // The four registers from reg as the rows of a matrix.
    void expectRows(int reg, const Matrix44& m, const char* what) {
        // The tolerance grows with the value, about 0.001 near 0 and 0.101 at 100, because
        // products and inverses computed along different paths round differently.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(cache->vertexRegister(reg + i)[j], m.at(i, j), 1e-3f * (1.0f + std::fabs(m.at(i, j))))
                    << what << " row " << i << " column " << j;
    }

    // Picks out the vertex constant uploads in order. In these calls a is the first register and b
    // the number of registers.
    std::vector<GpuRecordedCall> constantCalls() const {
        std::vector<GpuRecordedCall> out;
        for (const GpuRecordedCall& c : recorder->calls())
            if (c.call == kGpuCallSetVertexShaderConstant) out.push_back(c);
        return out;
    }

    // Null until SetUp has opened the device; the tests use it but do not delete it.
    ShaderConstantCache* cache = nullptr;
};
}  // namespace

// A store keeps one range from the lowest to the highest written register. Writing 5 and then 2
// gives the range 2 to 5, sent as start 2 and count 4, with the untouched registers 3 and 4
// included. Vertex and pixel constants have separate ranges.
TEST_F(ShaderConstants, WrittenRegistersGoUpInOneCallPerStore) {
    cache->SetVS(5, 1, 2, 3, 4);
    cache->SetVS(2, 5, 6, 7, 8);
    cache->SetPS(3, 1, 1, 1, 1);
    cache->SetPS(1, 0, 0, 0, 0);
    cache->Flush();
    auto calls = constantCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a, 2u);
    EXPECT_EQ(calls[0].b, 4u);
    EXPECT_EQ(recorder->count(kGpuCallSetPixelShaderConstant), 1u);
    float got[4];
    device()->GetVertexShaderConstantF(5, got, 1);
    EXPECT_EQ(got[3], 4.0f);
    device()->GetPixelShaderConstantF(3, got, 1);
    EXPECT_EQ(got[0], 1.0f);
    // Both ranges are empty afterwards: a second flush sends nothing.
    recorder->clear();
    cache->Flush();
    EXPECT_EQ(recorder->count(kGpuCallSetVertexShaderConstant), 0u);
    EXPECT_EQ(recorder->count(kGpuCallSetPixelShaderConstant), 0u);
}

TEST_F(ShaderConstants, RegistersOutsideTheStoresAreIgnored) {
    cache->SetVS(-1, 1, 1, 1, 1);
    cache->SetVS(kVertexConstantRegisters, 1, 1, 1, 1);
    cache->SetPS(kPixelConstantRegisters, 1, 1, 1, 1);
    // A matrix kind that runs past the end writes and sends only what fits.
    EXPECT_EQ(cache->SetKind(kVertexConstantRegisters - 2, kConstWorld, false), 4);
    cache->Flush();
    auto calls = constantCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The rejected writes to -1 and to the end of the store must not have widened the range, so it
    // starts at the matrix. The return value of 4 above is the size of the kind, while only two
    // registers were written.
    EXPECT_EQ(calls[0].a, static_cast<std::uint32_t>(kVertexConstantRegisters - 2));
    EXPECT_EQ(calls[0].b, 2u);
    EXPECT_EQ(recorder->count(kGpuCallSetPixelShaderConstant), 0u);
}

TEST_F(ShaderConstants, MatrixKindsFromTheDeviceLayersTransforms) {
    Matrix44 w = patterned(1.0f), v = patterned(-2.0f), p = patterned(0.25f);
    low->SetWorldMatrix(w);
    // The inverse is handed over together with the view, as the layer keeps both.
    Matrix44 vi = inverted(v);
    low->SetViewMatrix(v, &vi);
    low->SetProjectionMatrix(p);
    // Products run in the order world, view, projection, and the transposed kinds transpose the
    // finished product. Each kind is stored at the same registers and read back before the next
    // one overwrites them.
    struct {
        int kind;
        Matrix44 expected;
    } const cases[] = {
        {kConstWorldViewProjection, times(times(w, v), p)},
        {kConstViewProjection, times(v, p)},
        {kConstWorld, w},
        {kConstWorldInverse, inverted(w)},
        {kConstWorldInverseTransposed, transposed(inverted(w))},
        {kConstViewProjectionTransposed, transposed(times(v, p))},
        {kConstWorldViewProjectionTransposed, transposed(times(times(w, v), p))},
        {kConstWorldView, times(w, v)},
        {kConstWorldViewTransposed, transposed(times(w, v))},
        {kConstProjection, p},
        {kConstProjectionTransposed, transposed(p)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cache->SetKind(40, c.kind, false), 4) << c.kind;
        // The string is a temporary, but it lives until the end of this statement, so the pointer
        // stays valid throughout the call.
        expectRows(40, c.expected, std::to_string(c.kind).c_str());
    }
}

TEST_F(ShaderConstants, SingleRegisterKinds) {
    // vi is deliberately not the inverse of v. The camera position can then match only if it is
    // taken from row 3 of the inverse that was handed over, not worked out from the view.
    Matrix44 v = patterned(3.0f), vi = patterned(-7.0f);
    low->SetViewMatrix(v, &vi);
    EXPECT_EQ(cache->SetKind(10, kConstViewColumn, false), 1);
    // One register takes column 2 of the view, one row per component. The values are copied, so
    // they are compared exactly.
    for (int row = 0; row < 4; ++row) EXPECT_EQ(cache->vertexRegister(10)[row], v.at(row, 2));
    EXPECT_EQ(cache->SetKind(11, kConstCameraPosition, false), 1);
    EXPECT_EQ(cache->vertexRegister(11)[0], vi.at(3, 0));
    EXPECT_EQ(cache->vertexRegister(11)[1], vi.at(3, 1));
    EXPECT_EQ(cache->vertexRegister(11)[2], vi.at(3, 2));
    EXPECT_EQ(cache->vertexRegister(11)[3], 1.0f);
    // A kind of no meaning writes nothing and counts one register.
    cache->SetVS(12, 9, 9, 9, 9);
    EXPECT_EQ(cache->SetKind(12, 0, false), 1);
    // 0 and 17 lie outside the known kinds; the register keeps its 9s.
    EXPECT_EQ(cache->SetKind(12, 17, false), 1);
    EXPECT_EQ(cache->vertexRegister(12)[0], 9.0f);
}

TEST_F(ShaderConstants, FogWritesItsScaleOnlyWhileFogIsOn) {
    cache->SetVS(18, 7, 7, 7, 7);
    cache->Flush();
    low->SetFog(FogRecord{0, 100.0f, 300.0f, 0});
    EXPECT_EQ(cache->SetKind(18, kConstFog, false), 1);
    // With fog off the old value stays, though the kind still counts its one register.
    EXPECT_EQ(cache->vertexRegister(18)[0], 7.0f);
    // Still sent: the register counts as written.
    recorder->clear();
    cache->Flush();
    auto calls = constantCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a, 18u);
    low->SetFog(FogRecord{1, 100.0f, 300.0f, 0});
    cache->SetKind(18, kConstFog, false);
    // x is 1 / (end - start) = 1 / 200 and y is end / (end - start) = 300 / 200 = 1.5. For a
    // distance d, y - d * x therefore runs from 1 at 100 to 0 at 300. The last two components are
    // left alone.
    EXPECT_FLOAT_EQ(cache->vertexRegister(18)[0], 1.0f / 200.0f);
    EXPECT_FLOAT_EQ(cache->vertexRegister(18)[1], 1.5f);
    EXPECT_EQ(cache->vertexRegister(18)[2], 7.0f);
    EXPECT_EQ(cache->vertexRegister(18)[3], 7.0f);
}

TEST_F(ShaderConstants, BlendMatricesAsThreeColumnsEach) {
    Matrix44 bones[3] = {patterned(1.0f), patterned(2.0f), patterned(3.0f)};
    // The order is that of the index list, not of the array: bone 2 fills registers 20 to 22 and
    // bone 0 fills 23 to 25.
    const std::int32_t inUse[2] = {2, 0};
    // Without a matrix array the registers are counted, not written, and not sent.
    cache->SetVS(20, 5, 5, 5, 5);
    cache->Flush();
    low->SetBlendIndices(inUse, 2);
    EXPECT_EQ(cache->SetKind(20, kConstBlendMatrices, false), 6);
    EXPECT_EQ(cache->vertexRegister(20)[0], 5.0f);
    recorder->clear();
    cache->Flush();
    // Unlike fog that is off, a missing matrix array does not mark its registers as written.
    EXPECT_EQ(recorder->count(kGpuCallSetVertexShaderConstant), 0u);

    low->SetBlendMatrices(bones, 0);
    EXPECT_EQ(cache->SetKind(20, kConstBlendMatrices, false), 6);
    for (int b = 0; b < 2; ++b)
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 4; ++row)
                EXPECT_EQ(cache->vertexRegister(20 + 3 * b + column)[row], bones[inUse[b]].at(row, column));
}

// One white light shining down, no ambient: the red matrix gives about 1.0625 for a normal
// facing it and 0.0625 for one facing away.
TEST_F(ShaderConstants, IrradianceOfADirectionalLight) {
    LightRecord sun{};
    sun.light.type = kGpuLightDirectional;
    sun.light.diffuse = GpuColorValue{1.0f, 1.0f, 1.0f, 1.0f};
    sun.light.direction = GpuVector{0.0f, -1.0f, 0.0f};
    low->SetLights(&sun, 1);
    const std::int32_t active = 0;
    low->SetActiveLights(&active, 1);
    // Three colour channels with a 4 x 4 matrix each make 12 registers.
    EXPECT_EQ(cache->SetKind(6, kConstIrradiance, false), 12);
    // Evaluates the stored matrix M of one channel as n * M * n with n = (x, y, z, 1). The matrix
    // for channel 2 starts at register 6 + 8 = 14.
    auto irradiance = [&](int channel, float nx, float ny, float nz) {
        const float n[4] = {nx, ny, nz, 1.0f};
        float sum = 0.0f;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) sum += n[i] * cache->vertexRegister(6 + 4 * channel + i)[j] * n[j];
        return sum;
    };
    EXPECT_NEAR(irradiance(0, 0, 1, 0), 1.0625f, 0.01f);
    EXPECT_NEAR(irradiance(0, 0, -1, 0), 0.0625f, 0.01f);
    EXPECT_NEAR(irradiance(2, 0, 1, 0), 1.0625f, 0.01f);
    // A point light out of its range adds nothing; one index beyond the table is skipped.
    LightRecord lights[2] = {sun, {}};
    // The point light is pure red and sits 100 units from the origin with a range of 90. If it
    // counted, channel 0 would change, which is the one checked below.
    lights[1].light.type = kGpuLightPoint;
    lights[1].light.diffuse = GpuColorValue{1.0f, 0.0f, 0.0f, 1.0f};
    lights[1].light.position = GpuVector{100.0f, 0.0f, 0.0f};
    lights[1].light.range = 90.0f;
    lights[1].light.attenuation0 = 1.0f;
    low->SetLights(lights, 2);
    const std::int32_t both[3] = {0, 1, 7};
    low->SetActiveLights(both, 3);
    cache->SetKind(6, kConstIrradiance, false);
    EXPECT_NEAR(irradiance(0, 0, 1, 0), 1.0625f, 0.01f);
}

TEST_F(ShaderConstants, QueuedKindsAreRecomputedWhenTheirInputsChange) {
    low->SetWorldMatrix(identity());
    // The third argument queues the kind as well as computing it now, so later uploads can refresh
    // it.
    cache->SetKind(0, kConstWorld, true);
    cache->SetKind(4, kConstFog, true);
    EXPECT_EQ(cache->queuedCount(), 2);
    cache->Upload();
    EXPECT_EQ(low->ChangeBits(), 0u) << "an upload with queued kinds clears the change bits";
    // Nothing changed: a stored value stays.
    cache->SetVS(0, 42, 42, 42, 42);
    cache->Upload();
    // The 42 stands in a register that the queued world kind owns. It survives because the world
    // has not changed since the last upload, so the kind is not computed again.
    EXPECT_EQ(cache->vertexRegister(0)[0], 42.0f);
    // The world moves: the world kind comes back, and goes to the device in the upload.
    Matrix44 w = patterned(1.0f);
    low->SetWorldMatrix(w);
    recorder->clear();
    cache->Upload();
    expectRows(0, w, "world");
    float got[4];
    device()->GetVertexShaderConstantF(1, got, 1);
    EXPECT_EQ(got[0], w.at(1, 0));
    // BeginMaterial empties the queue; without queued kinds an upload leaves the bits.
    cache->ClearQueue();
    low->SetWorldMatrix(identity());
    cache->Upload();
    EXPECT_NE(low->ChangeBits(), 0u);
    // The kind is no longer queued, so the register keeps the matrix from the previous upload
    // although the world is now the identity.
    EXPECT_EQ(cache->vertexRegister(0)[0], w.at(0, 0));
}

TEST_F(ShaderConstants, DrawGeometryUploadsBeforeTheDraw) {
    VertexBuffer* vb = low->CreateVertexBuffer(3, kGpuFvfXyz, 0);
    GeometryRange range;
    range.vertices = vb;
    range.vertexCount = 3;
    range.primitiveCount = 1;
    Matrix44 w = patterned(4.0f);
    low->SetWorldMatrix(w);
    // Queued but neither uploaded nor flushed here, so the value can reach the device only through
    // DrawGeometry itself.
    cache->SetKind(8, kConstWorld, true);
    ASSERT_EQ(low->BeginFrame(), 1);
    recorder->clear();
    low->DrawGeometry(&range);
    ASSERT_EQ(recorder->draws().size(), 1u);
    // The world starts at register 8, so register 9 is its row 1.
    EXPECT_EQ(recorder->draws()[0].state.vertexConstants[9][2], w.at(1, 2));
    low->EndFrame();
    cache->ClearQueue();
    // The test owns the buffer, and range refers to it, so it is deleted only after the frame has
    // ended.
    delete vb;
}

TEST_F(ShaderConstants, VertexDeclarationsByFormatPair) {
    GpuVertexDeclaration* d = low->GetVertexDeclaration(0x241, 0);
    ASSERT_NE(d, nullptr);
    // Asking again for the same pair returns the same object and not a new one.
    EXPECT_EQ(low->GetVertexDeclaration(0x241, 0), d);
    GpuVertexElement e[40];
    // Goes in as the room in e and comes back as the number of elements, including the end marker.
    // It must be set to 40 again before each call, since the last one left its count there.
    std::uint32_t n = 40;
    ASSERT_EQ(d->GetDeclaration(e, &n), kGpuOk);
    // Position, normal and one texture coordinate plus the end marker, whose stream is 0xFF. The
    // offsets add up from two three-float elements: 12, then 24.
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(e[0].usage, kGpuDeclUsagePosition);
    EXPECT_EQ(e[0].offset, 0);
    EXPECT_EQ(e[1].usage, kGpuDeclUsageNormal);
    EXPECT_EQ(e[1].offset, 12);
    EXPECT_EQ(e[2].usage, kGpuDeclUsageTexCoord);
    EXPECT_EQ(e[2].usageIndex, 0);
    EXPECT_EQ(e[2].offset, 24);
    EXPECT_EQ(e[3].stream, 0xFF);

    // Every element in its order; both position flags give the three-float position only; the
    // second stream counts its offsets from 0.
    d = low->GetVertexDeclaration(0x80000 | 0x1 | 0x10 | 0x20 | 0x80 | 0x100 | 0x400 | 0x60000, 0x200);
    ASSERT_NE(d, nullptr);
    n = 40;
    ASSERT_EQ(d->GetDeclaration(e, &n), kGpuOk);
    // Each offset is the sum of the sizes before it: 12 bytes for three floats, 4 for a colour, 8
    // for two floats. The texture index follows the flag and not the position in the stream, so
    // 0x400 gives index 1 in the first stream and 0x200 gives index 0 in the second.
    struct {
        std::uint16_t stream, offset;
        std::uint8_t type, usage, index;
    } const expected[] = {
        {0, 0, kGpuDeclFloat3, kGpuDeclUsagePosition, 0},  {0, 12, kGpuDeclFloat3, kGpuDeclUsageBlendWeight, 0},
        {0, 24, kGpuDeclColor, kGpuDeclUsageBlendIndices, 0}, {0, 28, kGpuDeclColor, kGpuDeclUsageColor, 0},
        {0, 32, kGpuDeclColor, kGpuDeclUsageColor, 1},     {0, 36, kGpuDeclFloat2, kGpuDeclUsageTexCoord, 1},
        {0, 44, kGpuDeclFloat3, kGpuDeclUsageBinormal, 0}, {0, 56, kGpuDeclFloat3, kGpuDeclUsageTangent, 0},
        {1, 0, kGpuDeclFloat2, kGpuDeclUsageTexCoord, 0},
    };
    ASSERT_EQ(n, std::size(expected) + 1);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(e[i].stream, expected[i].stream) << i;
        EXPECT_EQ(e[i].offset, expected[i].offset) << i;
        EXPECT_EQ(e[i].type, expected[i].type) << i;
        EXPECT_EQ(e[i].usage, expected[i].usage) << i;
        EXPECT_EQ(e[i].usageIndex, expected[i].index) << i;
    }
    // One and two blend weights, and the pre-transformed position.
    d = low->GetVertexDeclaration(0x80000 | 0x4 | 0x8, 0);
    n = 40;
    ASSERT_EQ(d->GetDeclaration(e, &n), kGpuOk);
    ASSERT_EQ(n, 3u);
    // The transformed position takes four floats, which puts the single weight at offset 16.
    EXPECT_EQ(e[0].type, kGpuDeclFloat4);
    EXPECT_EQ(e[0].usage, kGpuDeclUsagePositionT);
    EXPECT_EQ(e[1].type, kGpuDeclFloat1);
    EXPECT_EQ(e[1].offset, 16);
}

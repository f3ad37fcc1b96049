// Vertex layouts from format words, single vertices through the registers, copies with and without
// the transform, lighting records, and index arrays into 16-bit buffers.
#include "render/device/vertex_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Room for triangles x 3 indices in memory.
class FakeIndexBuffer : public IndexBufferTarget {
public:
    explicit FakeIndexBuffer(std::uint32_t triangles) : data(std::size_t{triangles} * 3) {}
    // The sum is taken in 64 bits, so a large first cannot wrap round and pass the check. A range
    // ending exactly at the end is allowed.
    std::uint16_t* lockIndices(std::uint32_t first, std::uint32_t count) override {
        return std::uint64_t{first} + count > data.size() ? nullptr : data.data() + first;
    }
    void unlockIndices() override {}

    std::vector<std::uint16_t> data;
};

TEST(VertexLayout, OffsetsSizesAndDeviceCodesFollowTheFormatWord) {
    // Sizes add up in bytes: position 12, two weights 8 and blend index 4 make 24. The device code
    // for that is XYZB3, because the index counts as the last of three betas.
    struct Case {
        std::uint32_t format;
        int size;
        std::uint32_t fvf;
    } cases[] = {
        {kVertexPosition, 12, kGpuFvfXyz},
        {kVertexPosition | 2u << kVertexWeightShift | kVertexBlendIndex, 24, kGpuFvfXyzB3 | kGpuFvfLastBetaColor},
        {kVertexPosition | kVertexNormal | kVertexDiffuse | kVertexSpecular, 32,
         kGpuFvfXyz | kGpuFvfNormal | kGpuFvfDiffuse | kGpuFvfSpecular},
        // One set of one float (size code 0) and one of four (code 3).
        {kVertexPosition | 2u << kVertexSetShift | 3u << (kVertexSetSizeShift + 2), 12 + 4 + 16,
         kGpuFvfXyz | gpuFvfTex(2) | gpuFvfTexCoordSize1(0) | gpuFvfTexCoordSize4(1)},
        {0x15003F, 12 + 12 + 4 + 4 + 24, kGpuFvfXyz | kGpuFvfNormal | kGpuFvfDiffuse | kGpuFvfSpecular | gpuFvfTex(3)},
        // Seven weights say more than the device takes: four are kept.
        {kVertexPosition | 7u << kVertexWeightShift, 28, kGpuFvfXyzB4},
    };
    for (const Case& c : cases) {
        VertexLayout l;
        l.build(c.format);
        EXPECT_EQ(l.size, c.size) << std::hex << c.format;
        EXPECT_EQ(l.fvf, c.fvf) << std::hex << c.format;
        // The device steps through a buffer by the stride of its own code, so the layout's size
        // must agree with it.
        EXPECT_EQ(static_cast<std::uint32_t>(l.size), gpuFvfStride(l.fvf)) << std::hex << c.format;
    }
    VertexLayout skinned;
    skinned.build(kVertexPosition | 2u << kVertexWeightShift | kVertexBlendIndex);
    EXPECT_EQ(skinned.weights[0], 12);
    EXPECT_EQ(skinned.weights[1], 16);
    EXPECT_EQ(skinned.blendIndex, 20);
}

TEST(VertexLayout, VerticesMoveThroughTheRegistersAndOutOfRangeOnesAreIgnored) {
    VertexArray a;
    ASSERT_TRUE(a.init(0x15003F, 2));
    VertexRegisters& r = vertexRegisters();
    // The registers are shared by writing and reading, so they are cleared between the two;
    // otherwise old values could pass for ones read from the array.
    r = VertexRegisters{};
    r.x = 1, r.y = 2, r.z = 3, r.nx = 0, r.ny = 1, r.diffuse = 0x11223344, r.specular = 0x55667788;
    r.tex[2][1] = 0.5f;
    a.writeVertex(1);
    a.writeVertex(2);  // past the end: nothing
    r = VertexRegisters{};
    // A marker that must still be there after the read past the end.
    r.x = 42;
    a.readVertex(2);
    EXPECT_EQ(r.x, 42);
    a.readVertex(1);
    EXPECT_EQ(r.z, 3);
    EXPECT_EQ(r.specular, 0x55667788u);
    EXPECT_EQ(r.tex[2][1], 0.5f);
    // Other arrays may be counted too, so the test compares with the number just before free().
    const int arrays = vertexStats().arrays;
    a.free();
    EXPECT_EQ(vertexStats().arrays, arrays - 1);
}

TEST(VertexLayout, ACopyWithTheIdentityTransformMovesTheColourIntoTheSpecular) {
    VertexArray a;
    ASSERT_TRUE(a.init(kVertexPosition | kVertexNormal | kVertexDiffuse | kVertexSpecular, 1));
    VertexRegisters& r = vertexRegisters();
    r = VertexRegisters{};
    r.x = 5, r.ny = 1, r.diffuse = 0x80FFFFFF, r.specular = 0x00FF8000;
    a.writeVertex(0);
    VertexCopyState& s = vertexCopyState();
    s.transform = true;
    s.keepColours = false;
    // With the identity, position and normal come through unchanged and only the colours differ.
    s.matrix.setIdentity();
    std::unique_ptr<VertexArray> b(a.copy(1.0f, 0.5f, 1.0f, 1.0f));
    // The copy state is shared, so the flag is taken back at once; the plain copy below depends on
    // it.
    s.transform = false;
    ASSERT_TRUE(b);
    b->readVertex(0);
    EXPECT_EQ(r.x, 5);
    EXPECT_EQ(r.ny, 1);
    EXPECT_EQ(r.diffuse, 0x80808080u);
    // The old specular is scaled by the factors: red FF stays, green 0x80 halves to 0x40, blue
    // stays 0. Alpha comes out as FF although it went in as 00.
    EXPECT_EQ(r.specular, 0xFFFF4000u);  // green x 0.5
    // Without the transform the bytes are copied.
    std::unique_ptr<VertexArray> c(a.copy(0, 0, 0, 0));
    // The factors are all 0 here and have no effect on a plain copy.
    EXPECT_EQ(std::memcmp(c->data, a.data, a.byteSize()), 0);
}

TEST(VertexLayout, LightingRecordsAreLitBackIntoTheDiffuse) {
    // The table is shared and the records are checked by position, so it has to start empty.
    lightingTable().clear();
    VertexArray a;
    ASSERT_TRUE(a.init(kVertexPosition | kVertexDiffuse | kVertexSpecular, 2));
    VertexRegisters& r = vertexRegisters();
    r = VertexRegisters{};
    r.diffuse = 0x40000000, r.specular = 0xFF000000;
    a.writeVertex(0);
    a.writeVertex(1);
    a.registerForLighting();
    ASSERT_EQ(lightingTable().count, 2);
    EXPECT_EQ(lightingTable().items[1].weight, 1.0f);
    lightingTable().items[1].red = 0.75f;
    a.applyLighting(0.5f, 0.0f, 2.0f);
    a.readVertex(1);
    // Red is 0.75 from the record plus 0.5, or 1.25, and blue is 2; both are held at FF. Green
    // stays 0, and alpha keeps the vertex's own 0x40.
    EXPECT_EQ(r.diffuse, 0x40FF00FFu);
    lightingTable().release();
}

TEST(VertexLayout, IndexArraysCopyTheirLowSixteenBitsPlusTheBase) {
    IndexArray wide;
    ASSERT_TRUE(wide.init(3, 3));
    wide.set(0, 0x12345);
    wide.set(1, 1);
    wide.set(2, 2);
    wide.set(3, 9);  // past the end
    FakeIndexBuffer buffer(2);
    // Three indices from position 3 just fill the buffer's six. The first becomes 0x2345 + 10 =
    // 0x234F, the last 2 + 10 = 12.
    wide.copyToBuffer(&buffer, 3, 10);
    EXPECT_EQ(buffer.data[3], static_cast<std::uint16_t>(0x2345 + 10));
    EXPECT_EQ(buffer.data[5], 12);
    IndexArray bytes;
    ASSERT_TRUE(bytes.init(1, 2));
    bytes.set(0, 0xFF);
    // Too large for one byte: only the low 8 bits, 0, are kept, so it comes out as the base, 1.
    bytes.set(1, 0x100);
    std::uint16_t out[2];
    bytes.copyTo(out, 0, 1);
    // The base is added in 16 bits, so 0xFF + 1 carries into the high byte instead of wrapping to
    // 0.
    EXPECT_EQ(out[0], 0x100);
    EXPECT_EQ(out[1], 1);
}

}  // namespace

// Material parameters: their matching, overrides and colours, the saved block's bytes both ways, and
// copies.
#include "material_fixture.h"

#include "runtime/core/byteorder.h"
#include "tools/material_block_writer.h"

#include <bit>
#include <limits>
#include <cstring>
#include <vector>

namespace {
// Checks how material parameters are matched, packed, saved and copied. The first tests use single
// entries and materials made straight from their classes; an entry goes out through Write, which
// returns the size when given null so that a buffer can be sized first, and comes back through
// Read. The MaterialBlocks tests open a device and go one level up: a material created with the
// keep flag hands out its saved block, and CreateMaterialFromBlock builds a material from such
// bytes. Each test deletes the materials it made.
std::vector<std::uint8_t> written(const MaterialParam& p) {
    std::vector<std::uint8_t> bytes(p.Write(nullptr));
    p.Write(bytes.data());
    return bytes;
}

// Read returns the number of bytes it used and reports through yielded whether they gave a
// parameter. The checks are not fatal, so the entry is returned even after a mismatch and the
// caller's own comparisons still run.
MaterialParam readBack(const std::vector<std::uint8_t>& bytes) {
    MaterialParam p;
    bool yielded = false;
    EXPECT_EQ(p.Read(bytes.data(), bytes.size(), &yielded), bytes.size());
    EXPECT_TRUE(yielded);
    return p;
}

// The tag given here differs from MP_DIFFUSE inside the ignored bits. If ApplyParams masked them
// as the lookups do, the red would replace the default and both lookups would read 0xFFFF0000.
TEST(MaterialParams, MatchingIgnoresBitsSixteenToTwentyThreeOnlyInLookups) {
    MaterialParam given = MaterialParam::Color(0x0010000, 1, 0, 0, 1);
    CMaterial* m = CMaterial_Color::Create(48, &given, 1, 0);
    // The exact match of ApplyParams leaves the declared diffuse white ...
    EXPECT_EQ(m->GetParamInt(MP_DIFFUSE), 0xFFFFFFFFu);
    // ... and the masked lookup finds it for the odd tag too.
    EXPECT_EQ(m->GetParamInt(0x0010000), 0xFFFFFFFFu);
    EXPECT_EQ(m->GetParamInt(MP_TEX_BASE), 0u);  // the class declares no base texture
    std::uint32_t a = 7, b = 7, c = 7, d = 7;
    // GetParam4 leaves its outputs alone for a tag the class does not declare, while GetParamInt
    // answers 0. The 7 put in beforehand tells "not written" from "written as zero".
    m->GetParam4(MP_SPECULAR, &a, &b, &c, &d);
    EXPECT_EQ(a, 7u);
    m->Delete(1);
}

// The reference depends on the flag first and the parameter second: with the alpha test it is the
// given 100, or 56 when none is given; without the test it is 0 even though 100 was passed.
TEST(MaterialParams, AlphaReferenceOnlyWithAlphaTest) {
    MaterialParam ref = MaterialParam::Int(MP_ALPHA_REF, 100);
    CMaterial* tested = CMaterial_Color::Create(48, nullptr, 0, MCF_ALPHA_TEST);
    CMaterial* given = CMaterial_Color::Create(48, &ref, 1, MCF_ALPHA_TEST);
    CMaterial* untested = CMaterial_Color::Create(48, &ref, 1, 0);
    EXPECT_EQ(tested->alphaRef, 56);
    EXPECT_EQ(given->alphaRef, 100);
    EXPECT_EQ(untested->alphaRef, 0);
    for (CMaterial* m : {tested, given, untested}) m->Delete(1);
}

// Each channel is scaled by 255 and cut, not rounded: 0.5 gives 127.5 and so 0x7F, 0.25 gives
// 63.75 and so 0x3F. Values outside 0 to 1 keep their low byte: 2.0 gives 510, or 0x1FE, hence FE,
// and -0.5 gives -127, hence 81.
TEST(MaterialParams, ColoursPackByTruncation) {
    CMaterial* m = CMaterial_Color::Create(48, nullptr, 0, 0);
    m->SetColorParam(MP_DIFFUSE, 1.0f, 0.5f, 0.25f, 1.0f);
    EXPECT_EQ(m->GetParamInt(MP_DIFFUSE), 0xFFFF7F3Fu);
    // GetParam4 hands out the bits of the stored floats, so green reads back as exactly 0.5
    // although its packed byte stands for slightly less.
    std::uint32_t r, g, b, a;
    m->GetParam4(MP_DIFFUSE, &r, &g, &b, &a);
    EXPECT_EQ(std::bit_cast<float>(g), 0.5f);
    // Out of range and not a number stay within their byte.
    EXPECT_EQ(packMaterialColor(2.0f, -0.5f, std::numeric_limits<float>::quiet_NaN(), 1e30f), 0x00FE8100u);
    // With the colour locked, SetColorParam changes nothing; the packed value from before the lock
    // has to survive the write of zeros.
    m->flags |= MCF_COLOR_LOCKED;
    m->SetColorParam(MP_DIFFUSE, 0, 0, 0, 0);
    EXPECT_EQ(m->GetParamInt(MP_DIFFUSE), 0xFFFF7F3Fu);
    m->Delete(1);
}

// The top byte of a tag is its value kind, and the kind fixes the entry's length: the four tag
// bytes plus the payload. A texture has 28 bytes of payload, four floats have 16 and a text has
// 32, which gives the 32, 20 and 36 checked below.
TEST(MaterialParams, EntriesRoundTripFieldByField) {
    MaterialParam t = MaterialParam::InitTexture(MP_TEX_LIGHTMAP, 2, 1);
    t.value[0] = 1234;  // a bound texture is not saved
    t.value[1] = 1;
    t.setFloatAt(4, 2.0f);
    t.setFloatAt(5, 2.0f);
    t.setFloatAt(6, 0.5f);
    std::vector<std::uint8_t> bytes = written(t);
    ASSERT_EQ(bytes.size(), 32u);
    MaterialParam back = readBack(bytes);
    EXPECT_EQ(back.texture(), 0u);
    EXPECT_EQ(back.textureIndex(), 2);
    EXPECT_EQ(back.channel(), 1);
    EXPECT_EQ(back.wrap(), 1u);
    EXPECT_EQ(back.floatAt(4), 2.0f);
    EXPECT_EQ(back.floatAt(6), 0.5f);
    EXPECT_EQ(back.floatAt(7), 0.0f);

    MaterialParam v;
    v.tag = 0x4000009;
    for (int i = 0; i < 4; ++i) v.setFloatAt(i, 1.5f + i);
    bytes = written(v);
    ASSERT_EQ(bytes.size(), 20u);
    back = readBack(bytes);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back.floatAt(i), 1.5f + i);

    MaterialParam c = MaterialParam::Color(MP_SPECULAR, 1.0f, 0.5f, 0.0f, 1.0f);
    // A colour is saved packed, so the trip loses precision: green 0.5 is written as byte 127 and
    // returns as 127 * kByteToUnit, not as 0.5.
    back = readBack(written(c));
    EXPECT_EQ(back.packed(), 0xFFFF7F00u);
    EXPECT_FLOAT_EQ(back.green(), 127 * kByteToUnit);

    const char* forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    MaterialParam s;
    s.tag = 0x8000001;
    // All 32 bytes are filled and no terminator is stored. Reading ends the text inside its field,
    // so 31 characters come back and the last one is given up.
    std::memcpy(s.value, forty, 32);
    bytes = written(s);
    ASSERT_EQ(bytes.size(), 36u);
    back = readBack(bytes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.value)), std::string(forty, 31));
}

TEST(MaterialParams, ReadingChecksEverySize) {
    std::vector<std::uint8_t> bytes = written(MaterialParam::InitTexture(MP_TEX_BASE, 0, 0));
    MaterialParam p;
    // Every length from 0 to 31 is short of the 32-byte entry, and a short entry uses 0 bytes.
    // This holds for a cut inside the tag as well as inside the payload.
    for (std::size_t n = 0; n < bytes.size(); ++n) EXPECT_EQ(p.Read(bytes.data(), n), 0u) << n;
    // An unknown value kind takes its tag and yields nothing.
    std::uint8_t unknown[4];
    // Kind 9 has no known length, so only the tag's four bytes can be skipped. The flag starts out
    // true to prove that Read clears it.
    putU32LE(unknown, 0x9000000);
    bool yielded = true;
    EXPECT_EQ(p.Read(unknown, 4, &yielded), 4u);
    EXPECT_FALSE(yielded);
    // As a signed number the top byte 0xF6 is -10. The kind must be checked below zero as well as
    // above the known ones.
    putU32LE(unknown, 0xF6000000);  // negative kind
    EXPECT_EQ(p.Read(unknown, 4, &yielded), 4u);
    EXPECT_FALSE(yielded);
}

// The copy has a parameter array of its own and no saved block. Changing and deleting it first
// shows that the original neither shares those values nor loses them with the copy.
TEST(MaterialParams, DuplicateOwnsItsCopies) {
    CMaterial* m = CMaterial_Color::Create(48, nullptr, 0, 0);
    CMaterial* copy = m->Duplicate();
    EXPECT_EQ(copy->block, nullptr);
    EXPECT_NE(copy->params, m->params);
    copy->SetColorParam(MP_DIFFUSE, 0, 0, 0, 1);
    copy->Delete(1);
    EXPECT_EQ(m->GetParamInt(MP_DIFFUSE), 0xFFFFFFFFu);
    m->Delete(1);
}

TEST(MaterialParams, TextureListsBindByIndex) {
    MaterialParam given[] = {MaterialParam::InitTexture(MP_TEX_BASE, 1, 0),
                             MaterialParam::InitTexture(MP_TEX_LIGHTMAP, 5, 1)};
    CMaterial* m = CMaterial_Tex::Create(0, given, 2, MCF_PRELIT);
    // A texture parameter holds an index into this table until SetTextureIds replaces its handle:
    // index 1 picks 22. An index past the end binds 0 instead of reading beyond the table.
    const Handle table[] = {11, 22};
    EXPECT_EQ(m->SetTextureIds(table, 2), m->paramCount);
    EXPECT_EQ(m->GetParamInt(MP_TEX_BASE), 22u);
    EXPECT_EQ(m->GetParamInt(MP_TEX_LIGHTMAP), 0u);  // index 5 is beyond the table
    std::int32_t indices[8];
    ASSERT_EQ(m->GetTextureIds(indices), 2);
    EXPECT_EQ(indices[0], 5);
    EXPECT_EQ(indices[1], 1);
    m->Delete(1);
}

class MaterialBlocks : public MaterialTest {
protected:
    void SetUp() override {
        MaterialTest::SetUp();
        openWith(kGpuCapsShaderModel2);
    }
};

// The header is three little-endian words: kind, flags and entry count. The keep flag is a request
// to this creation and is not saved, so the flags word holds MCF_PRELIT alone.
TEST_F(MaterialBlocks, ABlockWithoutParametersIsItsHeader) {
    CMaterial* m = low->CreateMaterial(48, nullptr, 0, MCF_KEEP_BLOCK | MCF_PRELIT);
    const std::uint8_t* data;
    std::int32_t size;
    m->GetParamBlock(&data, &size);
    ASSERT_EQ(size, 12);
    EXPECT_EQ(getU32LE(data), 48u);
    EXPECT_EQ(getU32LE(data + 4), MCF_PRELIT);
    EXPECT_EQ(getU32LE(data + 8), 0u);
    m->Delete(1);
}

TEST_F(MaterialBlocks, NormalizedBlocksNameTheCoordinateSet) {
    MaterialParam lightmap = MaterialParam::InitTexture(MP_TEX_LIGHTMAP, 0, 1);
    MaterialParam stray = MaterialParam::InitTexture(MP_TEX_DETAIL, 3, 7);
    stray.setFloatAt(4, 3.0f);
    MaterialParam given[] = {lightmap, stray};
    CMaterial* m = low->CreateMaterial(0, given, 2, MCF_KEEP_BLOCK | MCF_PRELIT);
    const std::uint8_t* data;
    std::int32_t size;
    m->GetParamBlock(&data, &size);
    // The first entry starts at 12, after the header, and the second at 12 + 32 = 44. Within an
    // entry the coordinate set is at offset 8 and the transform starts at 16, so the stray's scale
    // of 3 would show at 44 + 16.
    ASSERT_EQ(size, 12 + 32 + 32);
    EXPECT_EQ(getU32LE(data + 12 + 8), 1u);      // set 1 carries the lightmap
    EXPECT_EQ(getU32LE(data + 44 + 8), 7u);      // no set matches: the channel stays
    EXPECT_EQ(getF32LE(data + 44 + 16), 1.0f);   // ... and the transform is the identity
    m->Delete(1);
}

TEST_F(MaterialBlocks, BlocksRebuildTheirMaterial) {
    MaterialParam given[] = {MaterialParam::InitTexture(MP_TEX_LAYER, 0, 1),
                             MaterialParam::Color(MP_DIFFUSE, 1, 0, 0, 1)};
    CMaterial* source = low->CreateMaterial(48, given, 2, MCF_KEEP_BLOCK | MCF_PRELIT);
    const std::uint8_t* data;
    std::int32_t size;
    source->GetParamBlock(&data, &size);
    std::vector<std::uint8_t> block(data, data + size);
    CMaterial* m = low->CreateMaterialFromBlock(block.data(), block.size(), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->kind, 48);
    EXPECT_TRUE(m->stateFlags & MSF_PRELIT);
    EXPECT_EQ(m->GetParamInt(MP_DIFFUSE), 0xFFFF0000u);
    // A layer in a block is the lightmap; the saved block still says layer.
    EXPECT_EQ(m->FindParam(MP_TEX_LIGHTMAP)->textureIndex(), 0);
    // The layer parameter exists but holds no index: the entry moved to the lightmap and was not
    // applied to both.
    EXPECT_EQ(m->FindParam(MP_TEX_LAYER)->textureIndex(), -1);
    m->GetParamBlock(&data, &size);
    EXPECT_EQ(getU32LE(data + 12), MP_TEX_LAYER);
    m->Delete(1);
    source->Delete(1);
}

// A block of every value kind as the block writer lays it out: the declared parameters take their
// entries, the others and an unknown kind are read past, and the block is kept as far as it was read.
TEST_F(MaterialBlocks, WrittenBlocksOfEveryValueKind) {
    // The kind word carries extra high bits; 0x3000030 must still give kind 48, which is 0x30.
    MaterialBlockWriter w(0x3000030, MCF_KEEP_BLOCK | MCF_PRELIT);
    w.color(MP_DIFFUSE, 0xFF8040C0)
        .floats(MP_SPECULAR_POWER, {16})
        .floats(0x2000009, {1, 2})
        .floats(0x3000009, {1, 2, 3})
        .floats(0x4000009, {1, 2, 3, 4})
        .integer(MP_ALPHA_REF, 100)
        .texture(MP_TEX_LAYER, 2, 1, 1, 2, 2, 0.5f, 0)
        .flag(0x7000001, 0xDEADBEEF)
        .unknown(0x9000000)
        .text(0x8000001, "a name of some forty characters or so");
    std::vector<std::uint8_t> block = w.build();
    const std::size_t length = block.size();
    // The length is taken before the seven filler bytes are added. The kept block must have that
    // length, which shows that the reader stops after the last counted entry and does not keep the
    // whole buffer.
    block.resize(length + 7, 0xEE);  // what follows the block in its file
    CMaterial* m = low->CreateMaterialFromBlock(block.data(), block.size(), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->kind, 48);
    EXPECT_TRUE(m->stateFlags & MSF_PRELIT);
    EXPECT_FALSE(m->flags & MCF_KEEP_BLOCK);
    EXPECT_EQ(m->GetParamInt(MP_DIFFUSE), 0xFF8040C0u);
    const MaterialParam* lightmap = m->FindParam(MP_TEX_LIGHTMAP);
    ASSERT_NE(lightmap, nullptr);
    EXPECT_EQ(lightmap->textureIndex(), 2);
    EXPECT_EQ(lightmap->wrap(), 1u);
    EXPECT_EQ(lightmap->floatAt(6), 0.5f);
    const std::uint8_t* data;
    std::int32_t size;
    m->GetParamBlock(&data, &size);
    EXPECT_EQ(size, static_cast<std::int32_t>(length));
    m->Delete(1);
    // A count beyond the entries written runs into the bytes after the block, or past its end.
    std::vector<std::uint8_t> claimed = w.claimCount(11).build();
    // Ten entries were written and eleven are claimed. No filler follows this time, so the reader
    // finds no tag for the last one and refuses the whole block.
    EXPECT_EQ(low->CreateMaterialFromBlock(claimed.data(), claimed.size(), 0), nullptr);
}

TEST_F(MaterialBlocks, DamagedBlocksAreRefused) {
    MaterialParam given = MaterialParam::InitTexture(MP_TEX_BASE, 0, 0);
    CMaterial* source = low->CreateMaterial(0, &given, 1, MCF_KEEP_BLOCK);
    const std::uint8_t* data;
    std::int32_t size;
    source->GetParamBlock(&data, &size);
    std::vector<std::uint8_t> block(data, data + size);
    source->Delete(1);
    // The block is 44 bytes, a header and one texture entry, so these lengths cut it at each point
    // of both. A part of a block gives no material at all, not one with fewer parameters.
    for (std::size_t n = 0; n < block.size(); ++n) EXPECT_EQ(low->CreateMaterialFromBlock(block.data(), n, 0), nullptr) << n;
    // The word at offset 8 is the entry count. Both 65 and 0xFFFFFFFF, which is -1 when read as
    // signed, disagree with the single entry that follows.
    putU32LE(block.data() + 8, 65);
    EXPECT_EQ(low->CreateMaterialFromBlock(block.data(), block.size(), 0), nullptr);
    putU32LE(block.data() + 8, 0xFFFFFFFF);
    EXPECT_EQ(low->CreateMaterialFromBlock(block.data(), block.size(), 0), nullptr);
}
}  // namespace

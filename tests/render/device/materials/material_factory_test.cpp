// The factory's choice of class by kind id, flags and technique levels, and materials made from mesh
// records.
#include "material_fixture.h"

#include "runtime/core/byteorder.h"

#include <cstring>
#include <typeinfo>

namespace {
class MaterialFactory : public MaterialTest {
protected:
    // The base set-up must run first: it puts the shader files where the registry looks for them
    // when the device opens.
    void SetUp() override {
        MaterialTest::SetUp();
        openWith(kGpuCapsShaderModel2);
    }

    // typeid on the dereferenced pointer compares the exact dynamic class, so a subclass of T does
    // not count. The answer is taken before Delete, since afterwards there is no object to ask.
    template <class T> bool makes(std::int32_t kind, std::uint32_t flags) {
        CMaterial* m = low->CreateMaterial(kind, nullptr, 0, flags);
        bool is = typeid(*m) == typeid(T);
        m->Delete(1);
        return is;
    }
};

TEST_F(MaterialFactory, KindsChooseTheirClasses) {
    EXPECT_TRUE(makes<CMaterial_Tex>(0, 0));
    EXPECT_TRUE(makes<CMaterial_Tex>(54, 0));
    EXPECT_TRUE(makes<CMaterial_Tex>(40, 0));
    // 0x3000030 without its top byte is 0x30, which is kind 48.
    EXPECT_TRUE(makes<CMaterial_Color>(0x3000030, 0));  // the top byte is not part of the kind
    // Alpha flags can take a class away: 38 gives MixVCA only without blending, and 32 below loses
    // its sphere map as soon as alpha testing is asked for.
    EXPECT_TRUE(makes<CMaterial_MixVCA>(38, 0));
    EXPECT_TRUE(makes<CMaterial_Tex>(38, MCF_ALPHA_BLEND));
    EXPECT_TRUE(makes<CMaterial_TexSpheremap>(32, 0));
    EXPECT_TRUE(makes<CMaterial_Tex>(32, MCF_ALPHA_TEST));
    EXPECT_TRUE(makes<CMaterial_Color>(49, MCF_PRELIT));
    EXPECT_TRUE(makes<CMaterial_ColorSpheremap>(51, MCF_PRELIT));
    EXPECT_TRUE(makes<CMaterial_Color>(51, MCF_SIMPLE));
    EXPECT_TRUE(makes<CMaterial_TexSpheremap>(12, MCF_PRELIT));
    EXPECT_TRUE(makes<CMaterial_Tex>(12, MCF_PRELIT | MCF_ALPHA_BLEND));
    // For the same kind 7, MCF_SIMPLE drops the texture mix that MCF_PRELIT keeps.
    EXPECT_TRUE(makes<CMaterial_Color>(7, MCF_SIMPLE));
    EXPECT_TRUE(makes<CMaterial_ColorMixTex>(7, MCF_PRELIT));
    EXPECT_TRUE(makes<CMaterial_ColorMixTex>(15, MCF_PRELIT));
    EXPECT_TRUE(makes<CMaterial_Water>(52, 0));  // the registry has run
    EXPECT_TRUE(makes<CMaterial_Color>(53, MCF_PRELIT));
    EXPECT_TRUE(makes<CMaterial_ProjectedShadowTexture>(kKindProjectedShadowTexture, MCF_SIMPLE));
}

TEST_F(MaterialFactory, AliasesKeepTheirOwnKindAndTheBlockTheGivenOne) {
    // 25 is an alias: the material reports kind 1, while the first word of its block still holds
    // the 25 it was asked for. In the same way the second case keeps the top byte that the choice
    // of class ignores.
    CMaterial* m = low->CreateMaterial(25, nullptr, 0, MCF_KEEP_BLOCK);
    EXPECT_EQ(typeid(*m), typeid(CMaterial_MixTA));
    EXPECT_EQ(m->kind, 1);
    EXPECT_EQ(getU32LE(m->block), 25u);
    m->Delete(1);
    m = low->CreateMaterial(0x3000030, nullptr, 0, MCF_KEEP_BLOCK);
    EXPECT_EQ(getU32LE(m->block), 0x3000030u);
    m->Delete(1);
}

TEST_F(MaterialFactory, AlphaFallsBackWhereTheLevelsCannotBlend) {
    // techniqueLevels returns a reference into a shared table, so the write affects each later
    // creation until the fixture resets the table.
    techniqueLevels(kEntryMixTA).prelit = 0;
    EXPECT_TRUE(makes<CMaterial_Tex>(1, MCF_ALPHA_BLEND));
    EXPECT_TRUE(makes<CMaterial_MixTA>(1, 0));
    // With its base level at -1 the sphere-map class is passed over for plain MixTA. The prelit
    // level zeroed above does not matter here, as no blending is asked for.
    techniqueLevels(kEntryMixTASpheremap).base = -1;
    EXPECT_TRUE(makes<CMaterial_MixTA>(9, 0));
}

TEST_F(MaterialFactory, WaterBeforeTheRegistryIsTextured) {
    // Opening the device has already run the registry, so its levels are cleared to get back to
    // the earlier state. The same kind 52 gave CMaterial_Water before.
    resetTechniqueLevels();
    EXPECT_TRUE(makes<CMaterial_Tex>(52, 0));
}

TEST_F(MaterialFactory, DiffuseOfTheTexturedKindsIsWhite) {
    MaterialParam red = MaterialParam::Color(MP_DIFFUSE, 1, 0, 0, 1);
    // The red passed in is ignored by these three kinds, which report opaque white; kind 48 at the
    // end keeps it as 0xFFFF0000, alpha in the top byte.
    for (std::int32_t kind : {0, 4, 12}) {
        CMaterial* m = low->CreateMaterial(kind, &red, 1, 0);
        EXPECT_EQ(m->GetParamInt(MP_DIFFUSE), 0xFFFFFFFFu) << kind;
        m->Delete(1);
    }
    CMaterial* m = low->CreateMaterial(48, &red, 1, 0);
    EXPECT_EQ(m->GetParamInt(MP_DIFFUSE), 0xFFFF0000u);
    m->Delete(1);
}

// A mesh record with the given fields; everything else zero, every index -1.
struct Record {
    std::uint8_t bytes[kMeshMaterialRecordSize] = {};
    Record() {
        // 0xFFFF read as a signed 16-bit index is -1. Index 0 is a real texture, so zeroed bytes
        // would not mean "none".
        for (std::size_t at : {0x2C, 0x30, 0x32, 0x34, 0x38}) putU16LE(bytes + at, 0xFFFF);
        // Puts an unmodified record on the opaque side: 0.99 in this field still comes out without
        // MCF_ALPHA_BLEND, 0.98 with it.
        putF32LE(bytes + 0x10, 1.0f);
    }
    // Each setter returns the record itself so that calls can be chained; the finished record is
    // copied into the test's variable before the temporary goes.
    Record& f32(std::size_t at, float v) {
        putF32LE(bytes + at, v);
        return *this;
    }
    Record& i16(std::size_t at, int v) {
        putU16LE(bytes + at, static_cast<std::uint32_t>(v));
        return *this;
    }
    Record& flags(std::uint32_t v) {
        putU32LE(bytes + 0x28, v);
        return *this;
    }
    // The copy is unbounded, so the name and its NUL must fit between 0x68 and the end of the
    // record.
    Record& name(const char* n) {
        std::strcpy(reinterpret_cast<char*>(bytes + 0x68), n);
        return *this;
    }
};

TEST_F(MaterialFactory, RecordsChooseKindAndFlags) {
    Record colourMix = Record().i16(0x2C, 5).flags(0x100).f32(0x10, 0.5f);
    CMaterial* m = low->CreateMaterialFromRecord(colourMix.bytes, 0);
    EXPECT_EQ(m->kind, 3);
    EXPECT_EQ(m->FindParam(MP_TEX_SECOND)->textureIndex(), 5);
    EXPECT_EQ(m->flags & (MCF_ALPHA_TEST | MCF_ALPHA_BLEND), 0u);
    EXPECT_EQ(getU32LE(m->block), 3u);
    m->Delete(1);
    // Texture B missing: the record loses its mixing flags.
    EXPECT_EQ(getU32LE(colourMix.bytes + 0x28), 0x100u);

    Record opaque = Record().f32(0x10, 0.99f);
    m = low->CreateMaterialFromRecord(opaque.bytes, 0);
    EXPECT_EQ(m->kind, 48);
    EXPECT_EQ(m->flags & MCF_ALPHA_BLEND, 0u);
    m->Delete(1);
    Record clear = Record().f32(0x10, 0.98f);
    m = low->CreateMaterialFromRecord(clear.bytes, 0);
    EXPECT_NE(m->flags & MCF_ALPHA_BLEND, 0u);
    m->Delete(1);
    Record tested = Record().flags(0x801);
    m = low->CreateMaterialFromRecord(tested.bytes, 0);
    EXPECT_EQ(m->alphaRef, 56);
    m->Delete(1);

    // Texture index 0 at 0x2C together with an index at 0x32 makes this kind 12, where the records
    // above with both at -1 became 48.
    Record shiny = Record().i16(0x2C, 0).f32(0x14, 1).f32(0x20, 1).f32(0x24, 20).i16(0x32, 1);
    m = low->CreateMaterialFromRecord(shiny.bytes, 0);
    EXPECT_EQ(m->kind, 12);
    EXPECT_FLOAT_EQ(m->FindParam(MP_REFLECTIVITY)->floatAt(0), 1.0f / 6.0f);
    m->Delete(1);
}

TEST_F(MaterialFactory, LampAtlasesFollowTheLampFlag) {
    // The name decides where the index at 0x38 goes: with this one, texture 2 becomes the lamps
    // and the light map stays at -1.
    Record north = Record().i16(0x2C, 0).i16(0x38, 2).name("_uvwNight");
    CMaterial* m = low->CreateMaterialFromRecord(north.bytes, 0);
    const MaterialParam* lamps = m->FindParam(MP_TEX_LAMPS);
    ASSERT_NE(lamps, nullptr);
    EXPECT_EQ(lamps->textureIndex(), 2);
    // 0x3EAAAAAB is the float nearest to 1/3; comparing the bits allows no rounding error at all.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(lamps->floatAt(4)), 0x3EAAAAABu);
    EXPECT_EQ(lamps->floatAt(5), 0.25f);
    EXPECT_EQ(lamps->floatAt(7), 0.5f);
    EXPECT_EQ(m->FindParam(MP_TEX_LIGHTMAP)->textureIndex(), -1);
    EXPECT_TRUE(m->flags & MCF_PRELIT);
    m->Delete(1);
    // With the flag off the texture goes to neither parameter, yet the material stays prelit. A
    // plainly named record still gets its light map below, with the flag off.
    materialRegistry().lampFlag = false;
    m = low->CreateMaterialFromRecord(north.bytes, 0);
    EXPECT_EQ(m->FindParam(MP_TEX_LAMPS)->textureIndex(), -1);
    EXPECT_TRUE(m->flags & MCF_PRELIT);
    m->Delete(1);
    Record plain = Record().i16(0x2C, 0).i16(0x38, 2).name("wall");
    m = low->CreateMaterialFromRecord(plain.bytes, 0);
    EXPECT_EQ(m->FindParam(MP_TEX_LIGHTMAP)->textureIndex(), 2);
    EXPECT_EQ(m->FindParam(MP_TEX_LIGHTMAP)->channel(), 1);
    m->Delete(1);
}

TEST_F(MaterialFactory, NamesEndWithinTheRecord) {
    Record r = Record().i16(0x38, 0);
    // The fill ends exactly at the record's last byte, so a reader that searched for a NUL without
    // a limit would run out of the array.
    std::memset(r.bytes + 0x68, 'x', kMeshMaterialRecordSize - 0x68);  // no terminating NUL
    CMaterial* m = low->CreateMaterialFromRecord(r.bytes, 0);
    EXPECT_EQ(m->FindParam(MP_TEX_LIGHTMAP)->textureIndex(), 0);
    m->Delete(1);
}

TEST_F(MaterialFactory, ExtraListsFromPackedLists) {
    // The first word is the count. In these lists an entry whose second word is 0 takes five words
    // and the others three: 1, 0, 3, 4, 5, then 6, 7, 8.
    const std::uint32_t packed[] = {2, 1, 0, 3, 4, 5, 6, 7, 8};
    MaterialExtraList* list = low->CopyMaterialHandle(packed, std::size(packed));
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(list->entries[0][4], 5u);
    EXPECT_EQ(list->entries[1][0], 6u);
    CMaterial* m = CMaterial_Color::Create(48, nullptr, 0, 0);
    m->extra = list;
    CMaterial* copy = m->Duplicate();
    // The duplicate needs a list of its own with equal content, so that either material can be
    // deleted without touching the other's.
    EXPECT_NE(copy->extra, list);
    EXPECT_EQ(copy->extra->entries[1][2], 8u);
    copy->Delete(1);
    m->Delete(1);
    // Five entries are announced, but the first would need five words and only two follow the
    // count, so the list ends up empty.
    const std::uint32_t truncated[] = {5, 1, 0};
    list = low->CopyMaterialHandle(truncated, std::size(truncated));
    EXPECT_EQ(list->count, 0);
    // A list that was never given to a material belongs to the caller: the entries array goes
    // first, then the list, even when the count is 0.
    delete[] list->entries;
    delete list;
    // A count far beyond the list's words makes room for what the words hold, not for the count.
    const std::uint32_t huge[] = {0xFFFFFFFFu, 1, 2, 3, 4, 0, 5, 6};
    list = low->CopyMaterialHandle(huge, std::size(huge));
    ASSERT_NE(list, nullptr);
    // 1, 2, 3 form a whole entry; the next starts with 4, 0 and needs five words where four
    // remain, so it is dropped.
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(list->entries[0][2], 3u);
    delete[] list->entries;
    delete list;
}
}  // namespace

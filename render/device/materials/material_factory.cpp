// The factory: a kind id and the creation flags choose the class, with the fallbacks that the
// technique levels and the flags call for; and the two other ways to make a material, from a mesh
// file's material record and from a saved parameter block.
#include "render/device/c3dlow.h"

#include "render/device/materials/material_classes.h"
#include "runtime/core/byteorder.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace {
MaterialCreator creatorOf(std::uint32_t id) {
    switch (id) {
    case 1:
    case 25: return CMaterial_MixTA::Create;
    case 2:
    case 26:
    case 6:
    case 10:
    case 18:
    case 30:
    case 34:
    case 14:
    case 22:
    case 38: return CMaterial_MixVCA::Create;
    case 3:
    case 27: return CMaterial_ColorMixTex::Create;
    case 4: return CMaterial_TexSpecular::Create;
    case 5: return CMaterial_MixTASpecular::Create;
    case 7:
    case 31: return CMaterial_ColorMixTexSpecular::Create;
    case 8:
    case 16:
    case 32: return CMaterial_TexSpheremap::Create;
    case 9:
    case 17:
    case 33: return CMaterial_MixTASpheremap::Create;
    case 11:
    case 19:
    case 35: return CMaterial_ColorMixTexSpheremap::Create;
    case 12:
    case 20:
    case 36: return CMaterial_TexSpecularSpheremap::Create;
    case 13:
    case 37: return CMaterial_MixTASpecularSpheremap::Create;
    case 15:
    case 23:
    case 39: return CMaterial_ColorMixTexSpecularSpheremap::Create;
    case 21: return CMaterial_MixTASpecularSpheremapMasked::Create;
    case 24: return CMaterial_TexBump::Create;
    case 28: return CMaterial_TexBumpSpecular::Create;
    case 29: return CMaterial_MixTABumpSpecular::Create;
    case 48: return CMaterial_Color::Create;
    case 49: return CMaterial_ColorSpecular::Create;
    case 50: return CMaterial_ColorSpheremap::Create;
    case 51: return CMaterial_ColorSpecularSpheremap::Create;
    case 52: return CMaterial_Water::Create;
    case 53: return CMaterial_RimGlow::Create;
    case 55: return CMaterial_TexMix::Create;
    case kKindWeld: return CMaterial_Weld::Create;
    case kKindProjectedLights: return CMaterial_ProjectedLights::Create;
    case kKindProjectedDecal: return CMaterial_ProjectedDecal::Create;
    case kKindShadowMap: return CMaterial_ShadowMap::Create;
    case kKindProjectedShadowTexture: return CMaterial_ProjectedShadowTexture::Create;
    default: return CMaterial_Tex::Create;
    }
}

// The saved block of the given parameters: {kind id as given, flags without bit 0, count}, then
// every parameter of a saved value kind in the given order.
void keepBlock(CMaterial* m, std::int32_t id, const MaterialParam* given, int count, std::uint32_t flags) {
    std::size_t size = 12;
    for (int i = 0; i < count; ++i) size += given[i].Write(nullptr);
    auto* block = new std::uint8_t[size];
    putU32LE(block, static_cast<std::uint32_t>(id));
    putU32LE(block + 4, flags & ~MCF_KEEP_BLOCK);
    putU32LE(block + 8, static_cast<std::uint32_t>(count));
    std::size_t at = 12;
    for (int i = 0; i < count; ++i) at += given[i].Write(block + at);
    delete[] m->block;
    m->block = block;
    m->blockSize = static_cast<std::int32_t>(size);
}
}  // namespace

CMaterial* C3DLow::CreateMaterial(std::int32_t kind, const MaterialParam* params, int count, std::uint32_t flags) {
    if (count < 0 || !params) count = 0;
    std::uint32_t id = static_cast<std::uint32_t>(kind) & 0xFFFFFF;
    CMaterial* m = creatorOf(id)(kind, params, count, flags);
    if (!m) m = CMaterial_Tex::Create(kind, params, count, flags);
    if (flags & MCF_KEEP_BLOCK) keepBlock(m, kind, params, count, flags);
    m->NormalizeParamBlock();
    return m;
}

namespace {

constexpr std::uint32_t kMaxBlockEntries = 64;

// Reads the entries of a block into scratch (room for kMaxBlockEntries); the bytes the block takes,
// or 0 with the reason when it is damaged.
std::size_t readBlockEntries(const std::uint8_t* block, std::size_t size, MaterialParam* scratch, int* count,
                             std::string* why) {
    auto fail = [why](std::string text) {
        if (why) *why = std::move(text);
        return std::size_t{0};
    };
    if (!block || size < 12)
        return fail("a parameter block of " + std::to_string(size) + " bytes, shorter than its 12-byte header");
    const std::uint32_t n = getU32LE(block + 8);
    // Blocks this factory writes never hold more; a block that claims more is damaged.
    if (n > kMaxBlockEntries)
        return fail("a parameter block that claims " + std::to_string(n) + " entries, more than " +
                    std::to_string(kMaxBlockEntries));
    *count = 0;
    std::size_t at = 12;
    for (std::uint32_t e = 0; e < n; ++e) {
        bool yielded = false;
        MaterialParam& p = scratch[*count];
        const std::size_t used = p.Read(block + at, size - at, &yielded);
        if (used == 0)
            return fail("entry " + std::to_string(e) + " of the " + std::to_string(n) +
                        " a parameter block claims runs past its " + std::to_string(size) + " bytes");
        at += used;
        if (!yielded) continue;
        if ((p.tag & kMaterialTagMask) == MP_TEX_LAYER) p.tag = (p.tag & ~kMaterialTagMask) | MP_TEX_LIGHTMAP;
        ++*count;
    }
    return at;
}

}  // namespace

bool CheckParamBlock(const std::uint8_t* block, std::size_t size, std::string* why) {
    MaterialParam scratch[kMaxBlockEntries];
    int count = 0;
    return readBlockEntries(block, size, scratch, &count, why) != 0;
}

CMaterial* C3DLow::CreateMaterialFromBlock(const std::uint8_t* block, std::size_t size, std::uint32_t extraFlags) {
    MaterialParam scratch[kMaxBlockEntries];
    int count = 0;
    const std::size_t at = readBlockEntries(block, size, scratch, &count, nullptr);
    if (!at) return nullptr;
    const std::uint32_t kind = getU32LE(block), flags = getU32LE(block + 4);
    CMaterial* m = CreateMaterial(static_cast<std::int32_t>(kind), scratch, count, (flags | extraFlags) & ~MCF_KEEP_BLOCK);
    delete[] m->block;
    m->block = new std::uint8_t[at];
    std::memcpy(m->block, block, at);
    m->blockSize = static_cast<std::int32_t>(at);
    m->NormalizeParamBlock();
    return m;
}

MaterialExtraList* C3DLow::CopyMaterialHandle(const std::uint32_t* packed, std::size_t words) {
    if (!packed || words < 1) return nullptr;
    std::uint32_t n = packed[0];
    auto* list = new MaterialExtraList;
    std::size_t at = 1;
    std::uint32_t made = 0;
    // The count word is the list's own: no more entries than its words can hold are made room for.
    n = static_cast<std::uint32_t>(std::min<std::size_t>(n, (words - 1) / 3));
    list->entries = n ? new std::uint32_t[n][5]() : nullptr;
    for (; made < n && at + 3 <= words; ++made) {
        std::uint32_t* e = list->entries[made];
        e[0] = packed[at];
        e[1] = packed[at + 1];
        e[2] = packed[at + 2];
        at += 3;
        if (e[1] == 0) {
            if (at + 2 > words) break;
            e[3] = packed[at];
            e[4] = packed[at + 1];
            at += 2;
        }
    }
    list->count = static_cast<std::int32_t>(made);
    return list;
}

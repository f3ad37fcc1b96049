// The operations every material shares: parameter lookups and overrides, copies, texture lists and
// the saved block's normal form.
#include "render/device/materials/material.h"

#include "render/device/materials/material_program.h"
#include "runtime/core/byteorder.h"

#include <cstring>

namespace {
// Clears bits 16 to 23 on both sides before comparing, so 0x06120001 and 0x06000001 count as the
// same tag.
bool sameMasked(std::uint32_t a, std::uint32_t b) { return (a & kMaterialTagMask) == (b & kMaterialTagMask); }
}  // namespace

// The result points into params itself, so writes through it change the material, and
// DeclareParams or Destroy leaves it dangling.
MaterialParam* CMaterial::FindParam(std::uint32_t tag) const {
    for (int i = 0; i < paramCount; ++i)
        if (sameMasked(params[i].tag, tag)) return &params[i];
    return nullptr;
}

MaterialParam* CMaterial::FindExactParam(std::uint32_t tag) const {
    for (int i = 0; i < paramCount; ++i)
        if (params[i].tag == tag) return &params[i];
    return nullptr;
}

// Frees the runs only. The parameters, block and extra list go in Destroy, so a plain delete
// without it leaks them.
CMaterial::~CMaterial() { dropMaterialRuns(*this); }

void CMaterial::DeclareParams(const MaterialParam* defaults, int count) {
    // The runs remember parameters found in the old array, so they go before that array is freed.
    dropMaterialRuns(*this);
    delete[] params;
    params = count > 0 ? new MaterialParam[count] : nullptr;
    paramCount = count > 0 ? count : 0;
    for (int i = 0; i < paramCount; ++i) params[i] = defaults[i];
}

std::uint32_t CMaterial::GetParamInt(std::uint32_t tag) {
    MaterialParam* p = FindParam(tag);
    // A missing tag reads as 0, the same as a stored 0.
    return p ? p->value[0] : 0;
}

void CMaterial::SetParamInt(std::uint32_t tag, std::uint32_t word) {
    // Only the first word changes. On a colour the four floats in words 1 to 4 keep their old
    // values, unlike with SetColorParam.
    if (MaterialParam* p = FindParam(tag)) p->value[0] = word;
}

void CMaterial::GetParam4(std::uint32_t tag, std::uint32_t* a, std::uint32_t* b, std::uint32_t* c, std::uint32_t* d) {
    MaterialParam* p = FindParam(tag);
    // A missing tag leaves all four outputs unwritten, so the caller sets them beforehand.
    if (!p) return;
    *a = p->value[1];
    *b = p->value[2];
    *c = p->value[3];
    *d = p->value[4];
}

// Tags must match in full here, bits 16 to 23 included. A given parameter the class did not
// declare is ignored, and of two with the same tag the first wins.
void CMaterial::ApplyParams(const MaterialParam* given, int count) {
    for (int i = 0; i < paramCount; ++i)
        for (int j = 0; j < count; ++j)
            if (given[j].tag == params[i].tag) {
                params[i] = given[j];
                break;
            }
    // The reference comes from the given list, not from params, so a declared default for it has
    // no effect and 56 stands when none is given.
    if (flags & MCF_ALPHA_TEST) {
        alphaRef = 56;
        for (int j = 0; j < count; ++j)
            if (given[j].tag == MP_ALPHA_REF) {
                alphaRef = static_cast<std::int32_t>(given[j].value[0]);
                break;
            }
    }
}

void CMaterial::Destroy() {
    dropMaterialRuns(*this);
    delete[] params;
    params = nullptr;
    paramCount = 0;
    delete[] block;
    block = nullptr;
    blockSize = 0;
    if (extra) {
        delete[] extra->entries;
        delete extra;
        extra = nullptr;
    }
}

void CMaterial::Delete(int deleteFlags) {
    Destroy();
    // Without bit 0 the object survives, emptied, with null buffers and zero counts.
    if (deleteFlags & 1) delete this;
}

CMaterial* CMaterial::Duplicate() {
    // Clone shares the buffers, so each non-null one is replaced below by a copy. Otherwise
    // destroying both objects would free the same memory twice.
    CMaterial* copy = Clone();
    if (params) {
        copy->params = new MaterialParam[paramCount];
        std::memcpy(copy->params, params, sizeof(MaterialParam) * static_cast<std::size_t>(paramCount));
    }
    if (block) {
        copy->block = new std::uint8_t[static_cast<std::size_t>(blockSize)];
        std::memcpy(copy->block, block, static_cast<std::size_t>(blockSize));
    }
    if (extra) {
        copy->extra = new MaterialExtraList;
        copy->extra->count = extra->count;
        if (extra->count > 0 && extra->entries) {
            copy->extra->entries = new std::uint32_t[extra->count][5];
            std::memcpy(copy->extra->entries, extra->entries, sizeof(std::uint32_t[5]) * static_cast<std::size_t>(extra->count));
        }
    }
    return copy;
}

void CMaterial::SetColorParam(std::uint32_t tag, float red, float green, float blue, float alpha) {
    if (flags & MCF_COLOR_LOCKED) return;
    // Every match is replaced, not just the first, and the new value is built from the masked tag.
    for (int i = 0; i < paramCount; ++i)
        if (sameMasked(params[i].tag, tag)) params[i] = MaterialParam::Color(tag & kMaterialTagMask, red, green, blue, alpha);
}

int CMaterial::SetTextureIds(const Handle* table, int count) {
    for (int i = 0; i < paramCount; ++i) {
        MaterialParam& p = params[i];
        if (p.kind() != MPK_TEXTURE) continue;
        std::int32_t index = p.textureIndex();
        // With count 3, index 2 takes table[2], while -1 or 3 keeps its present binding.
        if (index >= 0 && index < count) p.value[0] = table[index];
    }
    return paramCount;
}

// Writes in parameter order with repeats kept. The caller provides the room; paramCount entries
// always suffice.
int CMaterial::GetTextureIds(std::int32_t* indices) {
    int n = 0;
    for (int i = 0; i < paramCount; ++i)
        if (params[i].kind() == MPK_TEXTURE && params[i].textureIndex() >= 0) indices[n++] = params[i].textureIndex();
    return n;
}

// The pointer is lent and lasts until Destroy.
void CMaterial::GetParamBlock(const std::uint8_t** data, std::int32_t* size) const {
    *data = block;
    *size = block ? blockSize : 0;
}

// The block says which coordinate set of the mesh feeds each texture, with the transform applied
// into the set: a texture entry whose channel and transform a set of the material's vertex format
// carries gets that set's number as its channel, and every texture entry an identity transform.
void CMaterial::NormalizeParamBlock() {
    // Entries start after 12 header bytes, whose last four hold the entry count.
    if (!block || blockSize < 12) return;
    MaterialVertexFormat format;
    GetVertexFormat(format);
    std::size_t size = static_cast<std::size_t>(blockSize);
    std::uint32_t n = getU32LE(block + 8);
    std::size_t at = 12;
    for (std::uint32_t e = 0; e < n && at + 4 <= size; ++e) {
        std::uint32_t tag = getU32LE(block + at);
        std::size_t entry = MaterialParam::EntrySize(tag);
        // A cut-off entry ends the walk; entries before it stay rewritten.
        if (at + entry > size) break;
        if ((tag >> 24) == MPK_TEXTURE) {
            // Saved words are laid out differently from MaterialParam::value: the channel is at
            // byte 4, the scales at 12 and 16, the offsets at 20 and 24.
            std::uint8_t* w = block + at + 4;
            std::int32_t channel = static_cast<std::int32_t>(getU32LE(w + 4));
            float su = getF32LE(w + 12), sv = getF32LE(w + 16), ou = getF32LE(w + 20), ov = getF32LE(w + 24);
            int sets = format.setCount < 8 ? format.setCount : 8;
            for (int i = 0; i < sets; ++i) {
                const MaterialTexSet& s = format.sets[i];
                // Floats are compared exactly and the first match wins. Channel 0 with scale 2, 2
                // and offset 0, 0, carried by set 1, becomes channel 1.
                if (s.channel == channel && s.scaleU == su && s.scaleV == sv && s.offsetU == ou && s.offsetV == ov) {
                    putU32LE(w + 4, static_cast<std::uint32_t>(i));
                    break;
                }
            }
            // Done even when no set matched, in which case the channel stays. A second run would
            // take the rewritten channel for a source channel.
            putF32LE(w + 12, 1.0f);
            putF32LE(w + 16, 1.0f);
            putF32LE(w + 20, 0.0f);
            putF32LE(w + 24, 0.0f);
        }
        at += entry;
    }
}

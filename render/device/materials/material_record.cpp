// A material from a mesh file's material record: its colours, textures and flags become the given
// parameters, creation flags and kind id of the factory.
#include "render/device/c3dlow.h"

#include "render/device/materials/material_classes.h"
#include "runtime/core/byteorder.h"

#include <bit>
#include <cstring>

namespace {
// The 16 bits are sign-extended, so a stored 0xFFFF comes back as -1, the value the tests below
// take as "no texture".
std::int32_t index16(const std::uint8_t* r, std::size_t at) {
    return static_cast<std::int16_t>(getU16LE(r + at));
}
}  // namespace

CMaterial* C3DLow::CreateMaterialFromRecord(std::uint8_t* record, std::uint32_t extraFlags) {
    const std::uint8_t* r = record;
    std::uint32_t flags = extraFlags | MCF_KEEP_BLOCK;
    float dr = getF32LE(r + 0x04), dg = getF32LE(r + 0x08), db = getF32LE(r + 0x0C), opacity = getF32LE(r + 0x10);
    float sr = getF32LE(r + 0x14), sg = getF32LE(r + 0x18), sb = getF32LE(r + 0x1C);
    float level = getF32LE(r + 0x20), gloss = getF32LE(r + 0x24);
    std::uint32_t rf = getU32LE(r + 0x28);
    std::int32_t texA = index16(r, 0x2C), suppress = index16(r, 0x30), env = index16(r, 0x32), texB = index16(r, 0x34),
                 lightmap = index16(r, 0x38), channelA = index16(r, 0x46), channelB = index16(r, 0x48);
    float er = getF32LE(r + 0x5C), eg = getF32LE(r + 0x60), eb = getF32LE(r + 0x64);
    // One byte longer than the name field and zero-filled, so a name that runs to the end of the
    // record without a zero is still terminated for strlen.
    char name[kMeshMaterialRecordSize - 0x68 + 1] = {};
    for (std::size_t i = 0; i + 0x68 < kMeshMaterialRecordSize && r[0x68 + i]; ++i) name[i] = static_cast<char>(r[0x68 + i]);

    // At most ten entries get filled: four unconditionally, two for env, and one each for texA,
    // texB, the lightmap or lamps, and the alpha reference. Keep the sum within 12 when adding a
    // parameter.
    MaterialParam params[12];
    int n = 0;
    params[n++] = MaterialParam::Color(MP_DIFFUSE, dr, dg, db, opacity);
    params[n++] = MaterialParam::Color(MP_EMISSIVE, er, eg, eb, 1.0f);
    params[n++] = MaterialParam::Color(MP_SPECULAR, sr * level, sg * level, sb * level, 1.0f);
    params[n++] = MaterialParam::Float(MP_SPECULAR_POWER, gloss);
    bool textured = false;
    if (texA != -1) {
        std::uint32_t tag = (rf & 0x100) && !(rf & 0x1) ? MP_TEX_SECOND : MP_TEX_BASE;
        params[n++] = MaterialParam::InitTexture(tag, texA, channelA);
        textured = true;
    }
    if (texB != -1) {
        params[n++] = MaterialParam::InitTexture(MP_TEX_SECOND, texB, channelB);
        textured = true;
    } else {
        // Without texB the bits that select base 1 and base 2 below are cleared, so the record
        // falls to base 0 or 3. The result is also written back, so the caller's record must be
        // writable and later readers see the cleared bits.
        rf &= ~(0x40u | 0x1000u);
        putU32LE(record + 0x28, rf);
    }
    if (env != -1) {
        params[n++] = MaterialParam::InitTexture(MP_TEX_ENVIRONMENT, env, -1);
        // Half the mean of the specular channels before scaling by level: 0.6 in each gives 1.8 /
        // 6 = 0.3, and white gives 0.5.
        params[n++] = MaterialParam::Float(MP_REFLECTIVITY, (sr + sg + sb) / 6.0f);
    }
    if (lightmap != -1) {
        flags |= MCF_PRELIT;
        if (std::strlen(name) > 4 && std::memcmp(name, "_uvw", 4) == 0) {
            if (materialRegistry().lampFlag && (name[4] == 'N' || name[4] == 'F')) {
                MaterialParam lamps = MaterialParam::InitTexture(MP_TEX_LAMPS, lightmap, 0);
                const float third = std::bit_cast<float>(0x3EAAAAABu);
                bool north = name[4] == 'N';
                lamps.setFloatAt(4, north ? third : 0.25f);
                lamps.setFloatAt(5, north ? 0.25f : third);
                lamps.setFloatAt(6, north ? 0.0f : 0.5f);
                lamps.setFloatAt(7, north ? 0.5f : 0.0f);
                params[n++] = lamps;
            }
        } else {
            params[n++] = MaterialParam::InitTexture(MP_TEX_LIGHTMAP, lightmap, 1);
        }
    }
    if (rf & 0x2) flags |= MCF_PRELIT;
    // Flag 0x1 or an opacity under 0.99 asks for transparency; 0x800 then picks the alpha test in
    // place of blending.
    if ((rf & 0x1) || opacity < 0.99f) {
        if (rf & 0x800) {
            params[n++] = MaterialParam::Int(MP_ALPHA_REF, 56);
            flags |= MCF_ALPHA_TEST;
        } else {
            flags |= MCF_ALPHA_BLEND;
        }
    }
    // The colour test uses the same products that went into MP_SPECULAR: a level of 0.5 with sr
    // 0.3 gives 0.15 and passes. A gloss of exactly 8 does not.
    bool specular = (level * sr > 0.1f || level * sg > 0.1f || level * sb > 0.1f) && gloss > 8.0f && suppress == -1;
    bool mapped = env != -1;
    std::int32_t kind;
    if (!textured) {
        kind = 48 + (specular ? 1 : 0) + (mapped ? 2 : 0);
    } else {
        int base;
        if (rf & 0x40)
            base = 1;
        else if (rf & 0x1000)
            base = 2;
        else if (!(rf & 0x100) || (rf & 0x1))
            base = 0;
        else {
            base = 3;
            flags &= ~(MCF_ALPHA_TEST | MCF_ALPHA_BLEND);
        }
        // The parts never overlap, so the kinds run from 0 to 15: base 1 with specular and env is
        // 1 + 4 + 8 = 13. Untextured materials took 48 to 51 above.
        kind = base + (specular ? 4 : 0) + (mapped ? 8 : 0);
    }
    return CreateMaterial(kind, params, n, flags);
}

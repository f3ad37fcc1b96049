// The specular and sphere-mapped forms of the textured and colour-mixing kinds, and the masked
// reflection: lit in modes 0 and 1, with the highlight and the environment reflection added in the
// same pass where the level allows, in passes of their own where it does not.
#include "render/device/materials/material_classes.h"
#include "render/device/materials/material_program.h"

using namespace steps;

namespace {
constexpr std::uint32_t BASE = MP_TEX_BASE, SECOND = MP_TEX_SECOND, ENV = MP_TEX_ENVIRONMENT, LAYER = MP_TEX_LAYER;

const MaterialParam kDiffuse = MaterialParam::Color(MP_DIFFUSE, 1, 1, 1, 1);
const MaterialParam kEmissive = MaterialParam::Color(MP_EMISSIVE, 0, 0, 0, 1);
const MaterialParam kSpecular = MaterialParam::Color(MP_SPECULAR, 1, 1, 1, 1);
const MaterialParam kPower = MaterialParam::Float(MP_SPECULAR_POWER, 16.0f);
const MaterialParam kReflect = MaterialParam::Float(MP_REFLECTIVITY, 0.5f);
const MaterialParam kBase = MaterialParam::NoTexture(BASE), kSecond = MaterialParam::NoTexture(SECOND),
                    kEnv = MaterialParam::NoTexture(ENV), kLayer = MaterialParam::NoTexture(LAYER);

const MaterialParam kTexSpecularParams[] = {kBase, kDiffuse, kSpecular, kPower, kEmissive};
const MaterialParam kMixTASpecularParams[] = {kLayer, kBase, kSecond, kDiffuse, kSpecular, kPower, kEmissive};
const MaterialParam kColorMixTexSpecularParams[] = {kSecond, kDiffuse, kSpecular, kPower, kEmissive};
const MaterialParam kMixTASpheremapParams[] = {kEnv, kBase, kSecond, kDiffuse, kReflect, kEmissive};
const MaterialParam kColorMixTexSpheremapParams[] = {kEnv, kSecond, kDiffuse, kReflect, kEmissive};
const MaterialParam kTexSpecularSpheremapParams[] = {kEnv, kBase, kDiffuse, kReflect, kSpecular, kPower, kEmissive};
const MaterialParam kMixTASpecularSpheremapParams[] = {kEnv,    kBase,      kSecond, kDiffuse,
                                                       kReflect, kSpecular, kPower,  kEmissive};
const MaterialParam kColorMixTexSpecularSpheremapParams[] = {kEnv, kSecond, kDiffuse, kReflect, kSpecular, kPower, kEmissive};

// Lays the second texture over the base by the second's own alpha: alpha 0.25 gives a quarter of
// the second and three quarters of the base. The vertex lighting isn't in the result yet, because
// stage 0 selects the texture alone.
#define MIX bind(0, BASE), bind(1, SECOND), colorOp(0, SELECTARG1), colorOp(1, BLENDTEXTUREALPHA)
// Brings the lighting into the mix. It needs no texture but takes up a third stage, so the
// programs for lower levels light in a separate pass.
#define LIT_STAGE2 colorOp(2, MODULATE), colorArg1(2, DIFFUSE)
#define MIX_UNDO release(0, BASE), release(1, SECOND), colorOp(0, MODULATE), colorOp(1, DISABLE), colorOp(2, DISABLE), \
                 colorArg1(2, TEXTURE)
// The texture factor scales the reflection, so a program must have set it to the reflectivity in
// this pass or an earlier one. The operation is set again because the earlier passes leave stage 0
// on a select.
#define ENV_PASS bind(0, ENV), sphere(0), colorOp(0, MODULATE), colorArg2(0, TFACTOR)
#define ENV_UNDO release(0, ENV), plain(0), colorArg2(0, CURRENT)

// --- CMaterial_TexSpecular ----------------------------------------------------------------------
constexpr Step kTexSpecular[] = {specularOn(), material(kMaterialDiffuseSpecular), bind(0, BASE), factor(kFactorPlain),
                                 restore(), specularOff(), release(0, BASE)};

// --- CMaterial_MixTASpecular --------------------------------------------------------------------
constexpr Step kMixSpec2[] = {specularOn(), material(kMaterialWhiteSpecular), MIX, LIT_STAGE2, factor(kFactorPlain),
                              restore(), specularOff(), MIX_UNDO};
// Draws the geometry without textures in white, so only the lighting reaches the blend and
// multiplies the unlit mix in the frame.
#define MIX_SPEC_PASS1 multiplyBlend(), material(kMaterialWhite), release(0, BASE), release(1, SECOND), \
                       colorOp(0, SELECTARG2), colorArg2(0, CURRENT), colorOp(1, DISABLE)
// The multiply blend has to end before the additive one begins. Diffuse is black in this material,
// so the pass adds the highlight and nothing else.
#define MIX_SPEC_PASS2 restoreBlend(), additiveBlend(), specularOn(), material(kMaterialSpecularOnly)
#define MIX_SPEC_UNDO endBlend(), specularOff(), colorOp(0, MODULATE)
constexpr Step kMixSpec1[] = {MIX, factor(kFactorPlain), nextPass(), MIX_SPEC_PASS1, nextPass(), MIX_SPEC_PASS2,
                              restore(), MIX_SPEC_UNDO};
// The passes of level 1, but the mixing pass samples without mip levels. mipBack waits for the
// second pass, when the mix has been drawn.
constexpr Step kMixSpec0[] = {MIX, factor(kFactorPlain), mipNone(), nextPass(), MIX_SPEC_PASS1, mipBack(), nextPass(),
                              MIX_SPEC_PASS2, restore(), MIX_SPEC_UNDO};

// --- CMaterial_ColorMixTexSpecular --------------------------------------------------------------
constexpr Step kColorMixSpec[] = {specularOn(), material(kMaterialWhiteSpecular), bind(0, SECOND),
                                  factor(kFactorDiffuseRgb), colorOp(0, BLENDTEXTUREALPHA), colorArg2(0, TFACTOR),
                                  colorOp(1, MODULATE), colorArg1(1, DIFFUSE), restore(), specularOff(),
                                  release(0, SECOND), colorOp(0, MODULATE), colorArg2(0, CURRENT), colorOp(1, DISABLE),
                                  colorArg1(1, TEXTURE)};

// --- CMaterial_MixTASpheremap -------------------------------------------------------------------
#define SPHERE3 MIX, bind(3, ENV), sphere(3), factor(kFactorReflectB), LIT_STAGE2, colorOp(3, MULTIPLYADD), \
                colorArg2(3, TFACTOR)
#define SPHERE3_UNDO MIX_UNDO, release(3, ENV), plain(3), colorOp(3, DISABLE), colorArg2(3, CURRENT)
// The releases come first because ENV_PASS binds stage 0 anew. Stages 1 and 2 are turned off here,
// mix and light included, so the restore part needs only endBlend and ENV_UNDO.
#define SPHERE2_PASS1 release(0, BASE), release(1, SECOND), ENV_PASS, colorOp(1, DISABLE), colorOp(2, DISABLE), \
                      colorArg1(2, TEXTURE)
// The lighting pass of the sphere-mapped programs. It sets no material, so each program has to
// make it white before or after this macro; stage 0's second argument is still on CURRENT because
// MIX doesn't touch it.
#define LOW_PASS1 multiplyBlend(), release(0, BASE), release(1, SECOND), colorOp(0, SELECTARG2), colorOp(1, DISABLE)
constexpr Step kMixSphere3[] = {material(kMaterialWhite), SPHERE3, restore(), SPHERE3_UNDO};
// Three stages draw the lit mix, and a second pass adds the reflection. The factor is set in the
// first pass, where no colour stage reads it, and holds until the second.
constexpr Step kMixSphere2[] = {material(kMaterialWhite), MIX, factor(kFactorReflectA), LIT_STAGE2, nextPass(),
                                additiveBlend(), SPHERE2_PASS1, restore(), endBlend(), ENV_UNDO};
// With two stages the light needs a pass of its own between mix and reflection. The reflection is
// added last so that the light doesn't darken it.
constexpr Step kMixSphere1[] = {material(kMaterialWhite), MIX, factor(kFactorReflectA), nextPass(), LOW_PASS1,
                                nextPass(), restoreBlend(), additiveBlend(), ENV_PASS, restore(), endBlend(), ENV_UNDO};
constexpr Step kMixSphere0[] = {material(kMaterialWhite), MIX, factor(kFactorReflectA), mipNone(), nextPass(), LOW_PASS1,
                                mipBack(), nextPass(), restoreBlend(), additiveBlend(), ENV_PASS, restore(), endBlend(),
                                ENV_UNDO};

// --- CMaterial_MixTASpecularSpheremap -------------------------------------------------------------
#define SPEC_MAT specularOn(), material(kMaterialWhiteSpecular)
// Highlight and reflection share this pass, since both are added to the frame: stage 0 makes the
// reflection and the device adds the specular colour after the stages.
#define SPEC_PASS2 restoreBlend(), additiveBlend(), material(kMaterialSpecularOnly), specularOn(), ENV_PASS
// The device adds the highlight after the last stage, so the specular form needs only another
// material and the specular switch around the same stages.
constexpr Step kMixSpecSphere3[] = {SPEC_MAT, SPHERE3, restore(), specularOff(), SPHERE3_UNDO};
// The first pass already carries the highlight, so specular goes off for the second; left on, it
// would be added twice.
constexpr Step kMixSpecSphere2[] = {SPEC_MAT, MIX, factor(kFactorReflectA), LIT_STAGE2, nextPass(), additiveBlend(),
                                    specularOff(), SPHERE2_PASS1, restore(), endBlend(), ENV_UNDO};
// No material is chosen for the first pass, because its stages don't read the lit colour. The
// highlight has to wait for the last pass, past the multiplication by the light.
constexpr Step kMixSpecSphere1[] = {MIX, factor(kFactorReflectA), nextPass(), LOW_PASS1, material(kMaterialWhite),
                                    nextPass(), SPEC_PASS2, restore(), endBlend(), specularOff(), ENV_UNDO};
constexpr Step kMixSpecSphere0[] = {MIX, factor(kFactorReflectA), mipNone(), nextPass(), LOW_PASS1,
                                    material(kMaterialWhite), mipBack(), nextPass(), SPEC_PASS2, restore(), endBlend(),
                                    specularOff(), ENV_UNDO};

// --- CMaterial_MixTASpecularSpheremapMasked: the reflection times one minus the second's alpha ----
#define MASK(s) colorOp(s, MODULATE), colorArg1(s, TEXTURE | COMPLEMENT | ALPHAREPLICATE)
#define MASK_UNDO release(1, SECOND), colorOp(1, DISABLE), colorArg1(1, TEXTURE)
// Stage 3 writes the scaled reflection to TEMP so that CURRENT still holds the lit mix when stage
// 4 adds TEMP * (1 - alpha). A lit mix of 0.4, a reflection of 0.3 and an alpha of 0.25 give
// 0.625. The second texture is bound twice, and stage 4 borrows coordinate set 1 for it. The
// restore part must send stage 3's result back to CURRENT, or later programs using that stage
// would lose its colour.
constexpr Step kMaskedSphere3[] = {SPEC_MAT, MIX, bind(3, ENV), sphere(3), factor(kFactorReflectB), LIT_STAGE2,
                                   bind(4, SECOND), tci(4, 1), colorOp(3, MODULATE), colorArg2(3, TFACTOR),
                                   resultArg(3, TEMP), colorOp(4, MULTIPLYADD),
                                   colorArg1(4, TEXTURE | COMPLEMENT | ALPHAREPLICATE), colorArg2(4, TEMP), restore(),
                                   specularOff(), SPHERE3_UNDO, release(4, SECOND), tci(4, 4), resultArg(3, CURRENT),
                                   colorOp(4, DISABLE), colorArg1(4, TEXTURE), colorArg2(4, CURRENT)};
// Only the base is released: the second texture stays on stage 1, where MASK now applies its alpha
// to the reflection from stage 0.
constexpr Step kMaskedSphere2[] = {SPEC_MAT, MIX, factor(kFactorReflectA), LIT_STAGE2, nextPass(), additiveBlend(),
                                   specularOff(), release(0, BASE), ENV_PASS, MASK(1), colorOp(2, DISABLE),
                                   colorArg1(2, TEXTURE), restore(), endBlend(), ENV_UNDO, MASK_UNDO};
// LOW_PASS1 released the second texture, so it is bound again for the mask. The mask weakens the
// reflection alone; the highlight is added after the stages and keeps its full strength.
constexpr Step kMaskedSphere1[] = {MIX, factor(kFactorReflectA), nextPass(), LOW_PASS1, material(kMaterialWhite),
                                   nextPass(), SPEC_PASS2, bind(1, SECOND), MASK(1), restore(), endBlend(),
                                   specularOff(), ENV_UNDO, MASK_UNDO};
// Unlike the other three-pass programs for level 0, this one keeps mip levels off until the
// restore part, so the mask and the reflection are sampled without them too.
constexpr Step kMaskedSphere0[] = {MIX, factor(kFactorReflectA), mipNone(), nextPass(), LOW_PASS1,
                                   material(kMaterialWhite), nextPass(), SPEC_PASS2, bind(1, SECOND), MASK(1), restore(),
                                   endBlend(), specularOff(), ENV_UNDO, MASK_UNDO, mipBack()};

// --- CMaterial_ColorMixTexSpheremap and its specular form ----------------------------------------
#define CM_MIX bind(0, SECOND), colorOp(0, BLENDTEXTUREALPHA), colorArg2(0, TFACTOR), colorOp(1, MODULATE), \
               colorArg1(1, DIFFUSE)
#define CM_UNDO release(0, SECOND), colorOp(0, MODULATE), colorArg2(0, CURRENT), colorOp(1, DISABLE), \
                colorArg1(1, TEXTURE)
// The device has one texture factor, and two stages share it: stage 0 reads its colour under the
// texture, stage 2 its alpha, spread over the channels, as the reflectivity. A plain TFACTOR in
// stage 2 would tint the reflection with the diffuse colour.
#define CM_SPHERE bind(2, ENV), sphere(2), factor(kFactorReflectAlpha), colorOp(2, MULTIPLYADD), \
                  colorArg2(2, TFACTOR | ALPHAREPLICATE)
#define CM_SPHERE_UNDO release(2, ENV), plain(2), colorOp(2, DISABLE), colorArg2(2, CURRENT)
// The first pass used the factor for the diffuse colour, so it is loaded anew here for the
// reflection. The release has to precede the bind, since both use stage 0.
#define CM_PASS1 additiveBlend(), release(0, SECOND), bind(0, ENV), sphere(0), factor(kFactorReflectOnly), \
                 colorOp(0, MODULATE), colorArg2(0, TFACTOR | ALPHAREPLICATE), colorOp(1, DISABLE), colorArg1(1, TEXTURE)
constexpr Step kCmSphere1[] = {material(kMaterialWhite), CM_MIX, CM_SPHERE, restore(), CM_UNDO, CM_SPHERE_UNDO};
constexpr Step kCmSphere0[] = {material(kMaterialWhite), CM_MIX, factor(kFactorDiffuseRgb), nextPass(), CM_PASS1,
                               restore(), endBlend(), ENV_UNDO, colorOp(0, MODULATE)};
constexpr Step kCmSpecSphere1[] = {SPEC_MAT, CM_MIX, CM_SPHERE, restore(), specularOff(), CM_UNDO, CM_SPHERE_UNDO,
                                   tci(0, 0)};
// Specular is on for the first pass only, so the highlight isn't added a second time with the
// reflection.
constexpr Step kCmSpecSphere0[] = {SPEC_MAT, CM_MIX, factor(kFactorDiffuseRgb), nextPass(), CM_PASS1, specularOff(),
                                   restore(), endBlend(), ENV_UNDO};

// --- CMaterial_TexSpecularSpheremap ---------------------------------------------------------------
#define TSS_PASS specularOn(), material(kMaterialDiffuseSpecular), bind(0, BASE), bind(1, ENV), sphere(1)
#define TSS_UNDO specularOff(), release(0, BASE), release(1, ENV), plain(1), colorOp(1, DISABLE), colorArg2(1, CURRENT)
constexpr Step kTexSpecSphere1[] = {TSS_PASS, factor(kFactorReflectB), colorOp(1, MULTIPLYADD), colorArg2(1, TFACTOR),
                                    restore(), TSS_UNDO};
// A plain ADD takes the place of the scaled sum, so the reflectivity has no effect at this level:
// a lit base of 0.4 and a reflection of 0.3 give 0.7.
constexpr Step kTexSpecSphere0[] = {TSS_PASS, colorOp(1, ADD), mipNone(), factor(kFactorPlain), restore(), TSS_UNDO,
                                    mipBack()};

// The index in each table is the technique level. The number of passes a program holds has to
// match what its class's GetPassCount returns for that level.
const Program kMixSpecPrograms[] = {kMixSpec0, kMixSpec1, kMixSpec2};
const Program kMixSpherePrograms[] = {kMixSphere0, kMixSphere1, kMixSphere2, kMixSphere3};
const Program kMixSpecSpherePrograms[] = {kMixSpecSphere0, kMixSpecSphere1, kMixSpecSphere2, kMixSpecSphere3};
const Program kMaskedPrograms[] = {kMaskedSphere0, kMaskedSphere1, kMaskedSphere2, kMaskedSphere3};
const Program kCmSpherePrograms[] = {kCmSphere0, kCmSphere1};
const Program kCmSpecSpherePrograms[] = {kCmSpecSphere0, kCmSpecSphere1};
const Program kTexSpecSpherePrograms[] = {kTexSpecSphere0, kTexSpecSphere1};

bool alpha(std::uint32_t flags) { return flags & (MCF_ALPHA_TEST | MCF_ALPHA_BLEND); }
// The specular kinds depend on lighting at draw time, so their Create methods send prelit and
// simple materials to other classes by this test.
bool plainLit(std::uint32_t flags) { return !(flags & (MCF_PRELIT | MCF_SIMPLE)); }
// Read at each call, so a level lowered after a material was made changes its passes but not its
// class.
int level(MaterialEntry e) { return techniqueLevels(e).base; }
// Passes of the mixing sphere-mapped classes: L <= 1: 3; L = 2: 2; otherwise 1.
int sphereMixPasses(int l) { return l <= 1 ? 3 : l == 2 ? 2 : 1; }

// Overwrites the diffuse colour even when the caller gave one, alpha included, so these textured
// kinds are lit as white.
void setWhiteDiffuse(CMaterial* m) {
    if (MaterialParam* d = m->FindParam(MP_DIFFUSE)) *d = MaterialParam::Color(MP_DIFFUSE, 1, 1, 1, 1);
}

// The MixTASpheremap rule, which the specular and masked forms fall back to.
CMaterial* mixTASpheremapRule(std::int32_t kind, const MaterialParam* given, int count, std::uint32_t flags) {
    return CMaterial_MixTASpheremap::Create(kind, given, count, flags);
}

// The order of the tags fixes the set numbers: with {BASE, SECOND} the second texture is set 1,
// which kMaskedSphere3 relies on.
void format(MaterialVertexFormat& out, const CMaterial& m, std::initializer_list<std::uint32_t> sets) {
    out = MaterialVertexFormat{};
    out.flags = 0x41;
    int i = 0;
    for (std::uint32_t tag : sets) addSet(m, out, i++, tag);
}
}  // namespace

// --- CMaterial_TexSpecular ----------------------------------------------------------------------
CMaterial* CMaterial_TexSpecular::Create(std::int32_t kind, const MaterialParam* given, int count, std::uint32_t flags) {
    if (!plainLit(flags)) return CMaterial_Tex::Create(kind, given, count, flags);
    // The kind argument only travels on to the fallback; an object made here carries its class's
    // own number.
    CMaterial* m = makeMaterial<CMaterial_TexSpecular>(4, kTexSpecularParams, given, count, flags);
    setWhiteDiffuse(m);
    return m;
}
int CMaterial_TexSpecular::GetPassCount(int mode_) {
    mode = mode_;
    return (mode == 0 || mode == 1) && holdsTexture(*this, BASE) ? 1 : 0;
}
int CMaterial_TexSpecular::SetupPass(int pass) { return runProgram(*this, kTexSpecular, pass); }
void CMaterial_TexSpecular::GetVertexFormat(MaterialVertexFormat& out) { format(out, *this, {BASE}); }

// --- CMaterial_MixTASpecular --------------------------------------------------------------------
CMaterial* CMaterial_MixTASpecular::Create(std::int32_t kind, const MaterialParam* given, int count, std::uint32_t flags) {
    // An alpha flag rules the class out at level 0 only; the material then becomes a plain mix
    // without the highlight.
    if (plainLit(flags) && (!alpha(flags) || level(kEntryMixTASpecular) != 0))
        return makeMaterial<CMaterial_MixTASpecular>(5, kMixTASpecularParams, given, count, flags);
    return CMaterial_MixTA::Create(kind, given, count, flags);
}
int CMaterial_MixTASpecular::GetPassCount(int mode_) {
    // SetupPass reads this stored mode, so the count has to be asked for before the first pass is
    // set up.
    mode = mode_;
    if (mode == 0 || mode == 1) return level(kEntryMixTASpecular) == 2 ? 1 : 3;
    if (mode == 3) return 1;
    return mode == 9 ? 4 : 0;
}
int CMaterial_MixTASpecular::SetupPass(int pass) {
    // Passes of other modes are counted above but change no state here.
    if (mode != 0 && mode != 1) return 1;
    return runOrNothing(*this, programOf(kMixSpecPrograms, level(kEntryMixTASpecular)), pass);
}
void CMaterial_MixTASpecular::GetVertexFormat(MaterialVertexFormat& out) {
    format(out, *this, {BASE, SECOND});
    if (flags & MCF_PRELIT) out.flags = 0x141;
    if (textureIndexOf(*this, LAYER) != -1) addSet(*this, out, 2, LAYER);
}

// --- CMaterial_ColorMixTexSpecular --------------------------------------------------------------
CMaterial* CMaterial_ColorMixTexSpecular::Create(std::int32_t kind, const MaterialParam* given, int count,
                                                 std::uint32_t flags) {
    if (plainLit(flags)) return makeMaterial<CMaterial_ColorMixTexSpecular>(7, kColorMixTexSpecularParams, given, count, flags);
    // MCF_SIMPLE is tested first, so a material that is both simple and prelit becomes a
    // CMaterial_Color.
    if (flags & MCF_SIMPLE) return CMaterial_Color::Create(kind, given, count, flags);
    return CMaterial_ColorMixTex::Create(kind, given, count, flags);
}
int CMaterial_ColorMixTexSpecular::GetPassCount(int mode_) {
    mode = mode_;
    return mode == 3 ? 0 : 1;
}
int CMaterial_ColorMixTexSpecular::SetupPass(int pass) { return runProgram(*this, kColorMixSpec, pass); }
void CMaterial_ColorMixTexSpecular::GetVertexFormat(MaterialVertexFormat& out) { format(out, *this, {SECOND}); }

// --- CMaterial_MixTASpheremap -------------------------------------------------------------------
CMaterial* CMaterial_MixTASpheremap::Create(std::int32_t kind, const MaterialParam* given, int count, std::uint32_t flags) {
    int l = level(kEntryMixTASpheremap);
    // Level -1 means not available and is refused along with the alpha case at level 0.
    if (plainLit(flags) && l != -1 && (!alpha(flags) || l != 0))
        return makeMaterial<CMaterial_MixTASpheremap>(9, kMixTASpheremapParams, given, count, flags);
    return CMaterial_MixTA::Create(kind, given, count, flags);
}
int CMaterial_MixTASpheremap::GetPassCount(int mode_) {
    mode = mode_;
    return sphereMixPasses(level(kEntryMixTASpheremap));
}
int CMaterial_MixTASpheremap::SetupPass(int pass) {
    return runOrNothing(*this, programOf(kMixSpherePrograms, level(kEntryMixTASpheremap)), pass);
}
void CMaterial_MixTASpheremap::GetVertexFormat(MaterialVertexFormat& out) { format(out, *this, {BASE, SECOND}); }

// --- CMaterial_ColorMixTexSpheremap -------------------------------------------------------------
CMaterial* CMaterial_ColorMixTexSpheremap::Create(std::int32_t kind, const MaterialParam* given, int count,
                                                  std::uint32_t flags) {
    if (plainLit(flags) && (!alpha(flags) || level(kEntryColorMixTexSpheremap) != 0))
        return makeMaterial<CMaterial_ColorMixTexSpheremap>(11, kColorMixTexSpheremapParams, given, count, flags);
    if (flags & MCF_SIMPLE) return CMaterial_Color::Create(kind, given, count, flags);
    return CMaterial_ColorMixTex::Create(kind, given, count, flags);
}
int CMaterial_ColorMixTexSpheremap::GetPassCount(int mode_) {
    mode = mode_;
    if (mode == 3) return 0;
    return level(kEntryColorMixTexSpheremap) == 0 ? 2 : 1;
}
int CMaterial_ColorMixTexSpheremap::SetupPass(int pass) {
    return runOrNothing(*this, programOf(kCmSpherePrograms, level(kEntryColorMixTexSpheremap)), pass);
}
void CMaterial_ColorMixTexSpheremap::GetVertexFormat(MaterialVertexFormat& out) { format(out, *this, {SECOND}); }

// --- CMaterial_TexSpecularSpheremap -------------------------------------------------------------
CMaterial* CMaterial_TexSpecularSpheremap::Create(std::int32_t kind, const MaterialParam* given, int count,
                                                  std::uint32_t flags) {
    if (!plainLit(flags)) {
        // Prelit materials without alpha keep the reflection and lose only the highlight; simple
        // ones and those with an alpha flag lose both.
        if ((flags & MCF_SIMPLE) || alpha(flags)) return CMaterial_Tex::Create(kind, given, count, flags);
        return CMaterial_TexSpheremap::Create(kind, given, count, flags);
    }
    CMaterial* m = makeMaterial<CMaterial_TexSpecularSpheremap>(12, kTexSpecularSpheremapParams, given, count, flags);
    setWhiteDiffuse(m);
    return m;
}
int CMaterial_TexSpecularSpheremap::GetPassCount(int mode_) {
    mode = mode_;
    return mode == 0 || mode == 1 ? 1 : 0;
}
int CMaterial_TexSpecularSpheremap::SetupPass(int pass) {
    return runOrNothing(*this, programOf(kTexSpecSpherePrograms, level(kEntryTexSpecularSpheremap)), pass);
}
void CMaterial_TexSpecularSpheremap::GetVertexFormat(MaterialVertexFormat& out) { format(out, *this, {BASE}); }

// --- CMaterial_MixTASpecularSpheremap -----------------------------------------------------------
CMaterial* CMaterial_MixTASpecularSpheremap::Create(std::int32_t kind, const MaterialParam* given, int count,
                                                    std::uint32_t flags) {
    if (plainLit(flags) && (!alpha(flags) || level(kEntryMixTASpecularSpheremap) != 0))
        return makeMaterial<CMaterial_MixTASpecularSpheremap>(13, kMixTASpecularSpheremapParams, given, count, flags,
                                                              false);
    // Gives up the highlight first. An alpha material refused at level 0 here still gets its
    // reflection if the MixTASpheremap level is 1 or more; otherwise it ends as a CMaterial_MixTA.
    return mixTASpheremapRule(kind, given, count, flags);
}
int CMaterial_MixTASpecularSpheremap::GetPassCount(int mode_) {
    mode = mode_;
    return mode == 0 || mode == 1 ? sphereMixPasses(level(kEntryMixTASpecularSpheremap)) : 0;
}
int CMaterial_MixTASpecularSpheremap::SetupPass(int pass) {
    return runOrNothing(*this, programOf(kMixSpecSpherePrograms, level(kEntryMixTASpecularSpheremap)), pass);
}
void CMaterial_MixTASpecularSpheremap::GetVertexFormat(MaterialVertexFormat& out) { format(out, *this, {BASE, SECOND}); }

// --- CMaterial_MixTASpecularSpheremapMasked -----------------------------------------------------
CMaterial* CMaterial_MixTASpecularSpheremapMasked::Create(std::int32_t kind, const MaterialParam* given, int count,
                                                          std::uint32_t flags) {
    // The masked class is tested on its own level, which may differ from the unmasked one's; the
    // fallback drops the mask along with the highlight.
    if (plainLit(flags) && (!alpha(flags) || level(kEntryMixTASpecularSpheremapMasked) != 0))
        return makeMaterial<CMaterial_MixTASpecularSpheremapMasked>(21, kMixTASpecularSpheremapParams, given, count,
                                                                    flags, false);
    return mixTASpheremapRule(kind, given, count, flags);
}
int CMaterial_MixTASpecularSpheremapMasked::GetPassCount(int mode_) {
    mode = mode_;
    return mode == 0 || mode == 1 ? sphereMixPasses(level(kEntryMixTASpecularSpheremapMasked)) : 0;
}
int CMaterial_MixTASpecularSpheremapMasked::SetupPass(int pass) {
    return runOrNothing(*this, programOf(kMaskedPrograms, level(kEntryMixTASpecularSpheremapMasked)), pass);
}
void CMaterial_MixTASpecularSpheremapMasked::GetVertexFormat(MaterialVertexFormat& out) {
    format(out, *this, {BASE, SECOND});
}

// --- CMaterial_ColorMixTexSpecularSpheremap -----------------------------------------------------
CMaterial* CMaterial_ColorMixTexSpecularSpheremap::Create(std::int32_t kind, const MaterialParam* given, int count,
                                                          std::uint32_t flags) {
    if (flags & MCF_SIMPLE) return CMaterial_Color::Create(kind, given, count, flags);
    if (flags & MCF_PRELIT) return CMaterial_ColorMixTex::Create(kind, given, count, flags);
    if (alpha(flags) && level(kEntryColorMixTexSpecularSpheremap) == 0) {
        // The reflection alone is tried before giving up both effects. The class is made directly,
        // since the flags have passed the simple and prelit tests and this line has checked the
        // level.
        if (level(kEntryColorMixTexSpheremap) == 0) return CMaterial_ColorMixTex::Create(kind, given, count, flags);
        return makeMaterial<CMaterial_ColorMixTexSpheremap>(11, kColorMixTexSpheremapParams, given, count, flags);
    }
    return makeMaterial<CMaterial_ColorMixTexSpecularSpheremap>(15, kColorMixTexSpecularSpheremapParams, given, count,
                                                                flags);
}
int CMaterial_ColorMixTexSpecularSpheremap::GetPassCount(int mode_) {
    mode = mode_;
    if (mode == 3) return 0;
    return level(kEntryColorMixTexSpecularSpheremap) == 0 ? 2 : 1;
}
int CMaterial_ColorMixTexSpecularSpheremap::SetupPass(int pass) {
    return runOrNothing(*this, programOf(kCmSpecSpherePrograms, level(kEntryColorMixTexSpecularSpheremap)), pass);
}
void CMaterial_ColorMixTexSpecularSpheremap::GetVertexFormat(MaterialVertexFormat& out) {
    format(out, *this, {SECOND});
}

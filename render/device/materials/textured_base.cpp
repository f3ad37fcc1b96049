// The textured base kinds: the base texture (CMaterial_Tex), two textures mixed by the second's
// alpha (CMaterial_MixTA) or by the vertices' specular colour (CMaterial_MixVCA), and a texture
// over the diffuse colour (CMaterial_ColorMixTex); lit, or prelit with light maps in mode 3.
#include "render/device/materials/material_classes.h"
#include "render/device/materials/material_program.h"
#include "render/device/materials/material_local.h"
#include "render/device/shaders/shaders.h"
#include "runtime/core/handle_kinds.h"

using namespace steps;

namespace {
// Draws the base kinds by running step lists picked from the material's mode, its prelit textures
// and the hardware level. GetPassCount stores the mode that SetupPass and the skinned path read,
// so it must run first, and its count has to match the nextPass() steps of the chosen list. The
// steps after restore() return the stages to rest: stage 0 on MODULATE, later stages disabled,
// arguments on TEXTURE and CURRENT, and stage n reading coordinate set n. The helpers between the
// tables and the classes choose the configuration and lay out the coordinate sets, and the sphere
// map material uses them too.
constexpr std::uint32_t BASE = MP_TEX_BASE, SECOND = MP_TEX_SECOND, LIGHTMAP = MP_TEX_LIGHTMAP, LAYER = MP_TEX_LAYER,
                        LAMPS = MP_TEX_LAMPS;

const MaterialParam kTexParams[] = {
    MaterialParam::NoTexture(LIGHTMAP), MaterialParam::NoTexture(LAYER), MaterialParam::NoTexture(LAMPS),
    MaterialParam::NoTexture(BASE),     MaterialParam::Color(MP_DIFFUSE, 1, 1, 1, 1),
    MaterialParam::Color(MP_EMISSIVE, 0, 0, 0, 1),
};
// Shared by CMaterial_MixTA and CMaterial_MixVCA, which take the same textures and differ only in
// what weighs the second against the base.
const MaterialParam kMixParams[] = {
    MaterialParam::NoTexture(LIGHTMAP), MaterialParam::NoTexture(LAYER),  MaterialParam::NoTexture(LAMPS),
    MaterialParam::NoTexture(BASE),     MaterialParam::NoTexture(SECOND), MaterialParam::Color(MP_DIFFUSE, 1, 1, 1, 1),
    MaterialParam::Color(MP_EMISSIVE, 0, 0, 0, 1),
};
// There is no base texture in this kind: its one surface texture is stored under SECOND, and its
// programs and vertex format look it up there.
const MaterialParam kColorMixParams[] = {
    MaterialParam::NoTexture(LIGHTMAP), MaterialParam::NoTexture(LAYER),  MaterialParam::NoTexture(LAMPS),
    MaterialParam::NoTexture(SECOND),   MaterialParam::Color(MP_DIFFUSE, 1, 1, 1, 1),
    MaterialParam::Color(MP_EMISSIVE, 0, 0, 0, 1),
};

// --- CMaterial_Tex ---------------------------------------------------------------------------------
constexpr Step kTexLit[] = {material(kMaterialDiffuse), bind(0, BASE), factor(kFactorPlain), restore(), release(0, BASE)};
// Sets no material, because the prelit colour comes from the vertices and not from lighting.
constexpr Step kTexPrelit[] = {bind(0, BASE), factor(kFactorPlain), restore(), release(0, BASE)};
// SELECTARG1 takes the base without the vertex colour, so the light map alone supplies the light.
// Stage 1 reads coordinate set 1 by default, which is where addPrelitSets puts the light map for
// this kind.
constexpr Step kTexLightmap1[] = {bind(0, BASE), bind(1, LIGHTMAP), colorOp(0, SELECTARG1), colorOp(1, MODULATE),
                                  factor(kFactorPlain), restore(), release(0, BASE), release(1, LIGHTMAP),
                                  colorOp(0, MODULATE), colorOp(1, DISABLE)};
// mipBack() stands after restore(): placed earlier, it would cancel mipNone() before anything was
// drawn.
constexpr Step kTexLightmap0[] = {bind(0, BASE), bind(1, LIGHTMAP), colorOp(0, SELECTARG1), colorOp(1, MODULATE),
                                  factor(kFactorPlain), mipNone(), restore(), release(0, BASE), release(1, LIGHTMAP),
                                  colorOp(0, MODULATE), colorOp(1, DISABLE), mipBack()};
// Stage 0 keeps its resting MODULATE, so the result is base * diffuse * layer.
constexpr Step kTexLayer1[] = {bind(0, BASE), bind(1, LAYER), colorOp(1, MODULATE), factor(kFactorPlain), restore(),
                               release(0, BASE), release(1, LAYER), colorOp(1, DISABLE)};
constexpr Step kTexLayer0[] = {bind(0, BASE), bind(1, LAYER), colorOp(1, MODULATE), factor(kFactorPlain), mipNone(),
                               restore(), release(0, BASE), release(1, LAYER), colorOp(1, DISABLE), mipBack()};
// Computes (lamps + diffuse) * base. On stage 0 CURRENT means the diffuse colour, so the lamps
// must sit there to be added to the light before the base multiplies it. Both stages therefore
// read sets other than their own, and both indices are put back afterwards.
constexpr Step kTexLamps1[] = {bind(0, LAMPS), tci(0, 2), bind(1, BASE), tci(1, 0), colorOp(0, ADD),
                               colorOp(1, MODULATE), factor(kFactorPlain), restore(), release(0, LAMPS),
                               release(1, BASE), tci(0, 0), tci(1, 1), colorOp(0, MODULATE), colorOp(1, DISABLE)};
constexpr Step kTexLamps0[] = {bind(0, LAMPS), tci(0, 2), bind(1, BASE), tci(1, 0), colorOp(0, ADD),
                               colorOp(1, MODULATE), factor(kFactorPlain), mipNone(), restore(), release(0, LAMPS),
                               release(1, BASE), tci(0, 0), tci(1, 1), colorOp(0, MODULATE), colorOp(1, DISABLE),
                               mipBack()};
// Computes (layer * diffuse + lamps) * base. With a layer of 0.5, diffuse 0.8, lamps 0.2 and base
// 0.5, that is (0.4 + 0.2) * 0.5 = 0.3.
constexpr Step kTexLayerLamps2[] = {bind(0, LAYER), tci(0, 1), bind(1, LAMPS), tci(1, 2), bind(2, BASE), tci(2, 0),
                                    colorOp(1, ADD), colorOp(2, MODULATE), factor(kFactorPlain), restore(),
                                    release(0, LAYER), release(1, LAMPS), release(2, BASE), tci(0, 0), tci(1, 1),
                                    tci(2, 2), colorOp(1, DISABLE), colorOp(2, DISABLE)};
// Splits the same product over two passes: the base alone, then layer * diffuse + lamps multiplied
// into the frame. The second pass must set MODULATE because the first left SELECTARG1 on stage 0,
// and as that is also the resting value, the cleanup doesn't repeat it.
constexpr Step kTexLayerLamps1[] = {bind(0, BASE), colorOp(0, SELECTARG1), factor(kFactorPlain), nextPass(),
                                    multiplyBlend(), release(0, BASE), bind(0, LAYER), tci(0, 1), bind(1, LAMPS),
                                    tci(1, 2), colorOp(0, MODULATE), colorOp(1, ADD), restore(), restoreBlend(),
                                    release(0, LAYER), release(1, LAMPS), tci(0, 0), tci(1, 1), colorOp(1, DISABLE)};
constexpr Step kTexLayerLamps0[] = {bind(0, BASE), colorOp(0, SELECTARG1), factor(kFactorPlain), nextPass(),
                                    multiplyBlend(), release(0, BASE), bind(0, LAYER), tci(0, 1), bind(1, LAMPS),
                                    tci(1, 2), colorOp(0, MODULATE), colorOp(1, ADD), mipNone(), restore(),
                                    restoreBlend(), release(0, LAYER), release(1, LAMPS), tci(0, 0), tci(1, 1),
                                    colorOp(1, DISABLE), mipBack()};

// --- CMaterial_MixTA --------------------------------------------------------------------------------
#define MIX_PASS bind(0, BASE), bind(1, SECOND), colorOp(0, SELECTARG1), colorOp(1, BLENDTEXTUREALPHA), factor(kFactorPlain)
// Kept apart from MIX_PASS because the CMaterial_MixVCA macros below expand it too, so it has to
// stay defined until they are done.
#define MIX_RELEASE release(0, BASE), release(1, SECOND)
// MIX_PASS yields second * a + base * (1 - a), where a is the alpha of the second texture: for a =
// 0.25, second 0.8 and base 0.4 it gives 0.2 + 0.3 = 0.5. Stage 2 then multiplies the mix by the
// lit colour of a white material.
constexpr Step kMixLit2[] = {material(kMaterialWhite), MIX_PASS, colorOp(2, MODULATE), colorArg1(2, DIFFUSE), restore(),
                             MIX_RELEASE, colorOp(0, MODULATE), colorOp(1, DISABLE), colorOp(2, DISABLE),
                             colorArg1(2, TEXTURE)};
// With two stages the light needs its own pass. SELECTARG2 on stage 0 yields CURRENT, which is the
// diffuse colour there, so the second pass draws pure lighting and multiplies it into the mix. The
// material is set only then, since the colour of the first pass doesn't read the lighting.
constexpr Step kMixLit1[] = {MIX_PASS, nextPass(), multiplyBlend(), material(kMaterialWhite), MIX_RELEASE,
                             colorOp(0, SELECTARG2), colorOp(1, DISABLE), restore(), restoreBlend(), colorOp(0, MODULATE)};
// mipBack() comes before restore() here, so the changed mip setting covers the first pass only;
// the second has no texture bound by this list.
constexpr Step kMixLit0[] = {MIX_PASS, mipNone(), nextPass(), multiplyBlend(), material(kMaterialWhite), MIX_RELEASE,
                             colorOp(0, SELECTARG2), colorOp(1, DISABLE), mipBack(), restore(), restoreBlend(),
                             colorOp(0, MODULATE)};
// Mode 3: [config][level 0, 1, 2].
constexpr Step kMixPrelit2[] = {MIX_PASS, colorOp(2, MODULATE), colorArg1(2, DIFFUSE), restore(), MIX_RELEASE,
                                colorOp(0, MODULATE), colorOp(1, DISABLE), colorOp(2, DISABLE), colorArg1(2, TEXTURE)};
constexpr Step kMixPrelit1[] = {MIX_PASS, nextPass(), multiplyBlend(), MIX_RELEASE, colorOp(0, SELECTARG2),
                                colorOp(1, DISABLE), restore(), restoreBlend(), colorOp(0, MODULATE)};
constexpr Step kMixPrelit0[] = {MIX_PASS, mipNone(), nextPass(), multiplyBlend(), MIX_RELEASE, colorOp(0, SELECTARG2),
                                colorOp(1, DISABLE), mipBack(), restore(), restoreBlend(), colorOp(0, MODULATE)};
// No tci() is needed: the two mixed textures take sets 0 and 1, so the light map is in set 2, the
// default of its stage.
constexpr Step kMixLightmap2[] = {MIX_PASS, bind(2, LIGHTMAP), colorOp(2, MODULATE), restore(), MIX_RELEASE,
                                  release(2, LIGHTMAP), colorOp(0, MODULATE), colorOp(1, DISABLE), colorOp(2, DISABLE)};
// Stage 0 is still on SELECTARG1 from MIX_PASS, so the second pass draws the light map alone
// without setting an operation. Changing the operation in MIX_PASS would change this pass too.
constexpr Step kMixLightmap1[] = {MIX_PASS, nextPass(), multiplyBlend(), MIX_RELEASE, bind(0, LIGHTMAP), tci(0, 2),
                                  colorOp(1, DISABLE), restore(), restoreBlend(), release(0, LIGHTMAP), tci(0, 0),
                                  colorOp(0, MODULATE)};
constexpr Step kMixLightmap0[] = {MIX_PASS, mipNone(), nextPass(), multiplyBlend(), MIX_RELEASE, bind(0, LIGHTMAP),
                                  tci(0, 2), colorOp(1, DISABLE), mipBack(), restore(), restoreBlend(),
                                  release(0, LIGHTMAP), tci(0, 0), colorOp(0, MODULATE)};
constexpr Step kMixLayer2[] = {MIX_PASS, bind(2, LAYER), colorOp(2, MODULATE), colorOp(3, MODULATE),
                               colorArg1(3, DIFFUSE), restore(), MIX_RELEASE, release(2, LAYER), colorOp(0, MODULATE),
                               colorOp(1, DISABLE), colorOp(2, DISABLE), colorOp(3, DISABLE), colorArg1(3, TEXTURE)};
// Unlike the light map pass, this one needs the vertex colour, so it sets MODULATE to get layer *
// diffuse. That leaves stage 0 at rest, and no reset follows restore().
constexpr Step kMixLayer1[] = {MIX_PASS, nextPass(), multiplyBlend(), MIX_RELEASE, bind(0, LAYER), tci(0, 2),
                               colorOp(0, MODULATE), colorOp(1, DISABLE), restore(), restoreBlend(), release(0, LAYER),
                               tci(0, 0)};
constexpr Step kMixLayer0[] = {MIX_PASS, mipNone(), nextPass(), multiplyBlend(), MIX_RELEASE, bind(0, LAYER), tci(0, 2),
                               colorOp(0, MODULATE), colorOp(1, DISABLE), mipBack(), restore(), restoreBlend(),
                               release(0, LAYER), tci(0, 0)};
// Stage 2 writes lamps + diffuse to TEMP so that CURRENT still holds the mixed textures, and stage
// 3 multiplies the two. With a mix of 0.5, lamps 0.2 and diffuse 0.6, TEMP is 0.8 and the result
// 0.4. The result argument must go back to CURRENT, or a later user of stage 2 would write where
// its next stage doesn't look.
constexpr Step kMixLamps2[] = {MIX_PASS, bind(2, LAMPS), tci(2, 3), colorOp(2, ADD), colorArg2(2, DIFFUSE),
                               resultArg(2, TEMP), colorOp(3, MODULATE), colorArg1(3, TEMP), restore(), MIX_RELEASE,
                               release(2, LAMPS), tci(2, 2), colorOp(0, MODULATE), colorOp(1, DISABLE), colorOp(2, DISABLE),
                               colorArg2(2, CURRENT), resultArg(2, CURRENT), colorOp(3, DISABLE), colorArg1(3, TEXTURE)};
// The lamps stay in set 3 even when there is no layer, because addPrelitSets fills set 2 with a
// default; hence tci(0, 3).
constexpr Step kMixLamps1[] = {MIX_PASS, nextPass(), multiplyBlend(), MIX_RELEASE, bind(0, LAMPS), tci(0, 3),
                               colorOp(0, ADD), colorOp(1, DISABLE), restore(), restoreBlend(), release(0, LAMPS),
                               tci(0, 0), colorOp(0, MODULATE)};
constexpr Step kMixLamps0[] = {MIX_PASS, mipNone(), nextPass(), multiplyBlend(), MIX_RELEASE, bind(0, LAMPS), tci(0, 3),
                               colorOp(0, ADD), colorOp(1, DISABLE), mipBack(), restore(), restoreBlend(),
                               release(0, LAMPS), tci(0, 0), colorOp(0, MODULATE)};
// TEMP carries the light through two stages, layer * diffuse and then + lamps, while CURRENT keeps
// the mix for stage 4. Layer and lamps sit on stages 2 and 3, which match their sets, so no index
// changes.
constexpr Step kMixLayerLamps2[] = {MIX_PASS, bind(2, LAYER), bind(3, LAMPS), colorOp(2, MODULATE), colorArg2(2, DIFFUSE),
                                    resultArg(2, TEMP), colorOp(3, ADD), colorArg2(3, TEMP), resultArg(3, TEMP),
                                    colorOp(4, MODULATE), colorArg1(4, TEMP), restore(), MIX_RELEASE, release(2, LAYER),
                                    release(3, LAMPS), colorOp(0, MODULATE), colorOp(1, DISABLE), colorOp(2, DISABLE),
                                    colorArg2(2, CURRENT), resultArg(2, CURRENT), colorOp(3, DISABLE),
                                    colorArg2(3, CURRENT), resultArg(3, CURRENT), colorOp(4, DISABLE),
                                    colorArg1(4, TEXTURE)};
constexpr Step kMixLayerLamps1[] = {MIX_PASS, nextPass(), multiplyBlend(), MIX_RELEASE, bind(0, LAYER), tci(0, 2),
                                    bind(1, LAMPS), tci(1, 3), colorOp(0, MODULATE), colorOp(1, ADD), restore(),
                                    restoreBlend(), release(0, LAYER), release(1, LAMPS), tci(0, 0), tci(1, 1),
                                    colorOp(1, DISABLE)};
// mipBack() is last here, so the setting stays in force for the layer and lamp pass as well.
constexpr Step kMixLayerLamps0[] = {MIX_PASS, mipNone(), nextPass(), multiplyBlend(), MIX_RELEASE, bind(0, LAYER),
                                    tci(0, 2), bind(1, LAMPS), tci(1, 3), colorOp(0, MODULATE), colorOp(1, ADD),
                                    restore(), restoreBlend(), release(0, LAYER), release(1, LAMPS), tci(0, 0),
                                    tci(1, 1), colorOp(1, DISABLE), mipBack()};
#undef MIX_PASS

// Indexed by PrelitConfig and then by level 0 to 2. In each row the level 2 program has one pass
// and the others two, which is what GetPassCount relies on.
const Program kMixPrograms[5][3] = {
    {kMixPrelit0, kMixPrelit1, kMixPrelit2},       {kMixLightmap0, kMixLightmap1, kMixLightmap2},
    {kMixLayer0, kMixLayer1, kMixLayer2},          {kMixLamps0, kMixLamps1, kMixLamps2},
    {kMixLayerLamps0, kMixLayerLamps1, kMixLayerLamps2},
};

// --- CMaterial_MixVCA -------------------------------------------------------------------------------
#define VC_MIX bind(0, BASE), bind(1, SECOND), colorArg2(0, SPECULAR | COMPLEMENT), colorOp(1, MULTIPLYADD), \
               colorArg2(1, SPECULAR), factor(kFactorPlain)
// Leaves the operation of stage 0 alone, because VC_MIX works with its resting MODULATE and never
// changes it.
#define VC_UNDO MIX_RELEASE, colorArg2(0, CURRENT), colorOp(1, DISABLE), colorArg2(1, CURRENT)
// Resets the arguments but not the operation of stage 1, which is still MULTIPLYADD. A program
// using this has to disable that stage or give it a new operation.
#define VC_PASS1 multiplyBlend(), MIX_RELEASE, colorArg2(0, CURRENT), colorArg2(1, CURRENT)
// The mix weighs the textures by the vertices' specular colour s: base * (1 - s) + second * s, so
// s = 0.25, base 0.8 and second 0.4 give 0.6 + 0.1 = 0.7. Lighting is off in that pass so that the
// specular colour stored in the vertices reaches the stages instead of a computed one. The second
// pass turns lighting on again and multiplies in the light of a white material.
constexpr Step kVcaLit[] = {lighting(false), VC_MIX, nextPass(), multiplyBlend(), material(kMaterialWhite), MIX_RELEASE,
                            lighting(true), colorOp(0, SELECTARG2), colorArg2(0, CURRENT), colorOp(1, DISABLE),
                            colorArg2(1, CURRENT), restore(), restoreBlend(), colorOp(0, MODULATE)};
constexpr Step kVcaPrelit1[] = {VC_MIX, colorOp(2, MODULATE), colorArg1(2, DIFFUSE), restore(), VC_UNDO,
                                colorOp(2, DISABLE), colorArg1(2, TEXTURE)};
// SELECTARG2 draws only the vertex diffuse colour, which the blend multiplies into the mix of the
// first pass.
constexpr Step kVcaPrelit0[] = {VC_MIX, nextPass(), VC_PASS1, colorOp(1, DISABLE), colorOp(0, SELECTARG2), restore(),
                                restoreBlend(), colorOp(0, MODULATE)};
constexpr Step kVcaLightmap1[] = {VC_MIX, bind(2, LIGHTMAP), colorOp(2, MODULATE), restore(), VC_UNDO,
                                  release(2, LIGHTMAP), colorOp(2, DISABLE)};
// SELECTARG1 has to be set here, since VC_MIX leaves stage 0 on MODULATE and the light map would
// otherwise be multiplied by the vertex colour.
constexpr Step kVcaLightmap0[] = {VC_MIX, nextPass(), VC_PASS1, colorOp(1, DISABLE), bind(0, LIGHTMAP), tci(0, 2),
                                  colorOp(0, SELECTARG1), restore(), restoreBlend(), release(0, LIGHTMAP), tci(0, 0),
                                  colorOp(0, MODULATE)};
constexpr Step kVcaLayer1[] = {VC_MIX, bind(2, LAYER), colorOp(2, MODULATE), colorOp(3, MODULATE), colorArg1(3, DIFFUSE),
                               restore(), VC_UNDO, release(2, LAYER), colorOp(2, DISABLE), colorOp(3, DISABLE),
                               colorArg1(3, TEXTURE)};
// Relies on the MODULATE that stage 0 still has: the second pass is layer * diffuse with no
// operation set, and nothing about the operation needs undoing.
constexpr Step kVcaLayer0[] = {VC_MIX, nextPass(), VC_PASS1, colorOp(1, DISABLE), bind(0, LAYER), tci(0, 2), restore(),
                               restoreBlend(), release(0, LAYER), tci(0, 0)};
// The same route through TEMP as in kMixLamps2: light is summed on the side, then multiplied with
// the mix still held in CURRENT.
constexpr Step kVcaLamps1[] = {VC_MIX, bind(2, LAMPS), tci(2, 3), colorOp(2, ADD), colorArg2(2, DIFFUSE),
                               resultArg(2, TEMP), colorOp(3, MODULATE), colorArg1(3, TEMP), restore(), VC_UNDO,
                               release(2, LAMPS), tci(2, 2), colorOp(2, DISABLE), colorArg2(2, CURRENT),
                               resultArg(2, CURRENT), colorOp(3, DISABLE), colorArg1(3, TEXTURE)};
constexpr Step kVcaLamps0[] = {VC_MIX, nextPass(), VC_PASS1, colorOp(1, DISABLE), bind(0, LAMPS), tci(0, 3),
                               colorOp(0, ADD), restore(), restoreBlend(), release(0, LAMPS), tci(0, 0),
                               colorOp(0, MODULATE)};
constexpr Step kVcaLayerLamps1[] = {VC_MIX, bind(2, LAYER), bind(3, LAMPS), colorOp(2, MODULATE), colorArg2(2, DIFFUSE),
                                    resultArg(2, TEMP), colorOp(3, ADD), colorArg2(3, TEMP), resultArg(3, TEMP),
                                    colorOp(4, MODULATE), colorArg1(4, TEMP), restore(), VC_UNDO, release(2, LAYER),
                                    release(3, LAMPS), colorOp(2, DISABLE), colorArg2(2, CURRENT),
                                    resultArg(2, CURRENT), colorOp(3, DISABLE), colorArg2(3, CURRENT),
                                    resultArg(3, CURRENT), colorOp(4, DISABLE), colorArg1(4, TEXTURE)};
// Stage 1 isn't disabled as in the other two-pass programs; ADD replaces its leftover MULTIPLYADD
// and puts the lamps on top of layer * diffuse.
constexpr Step kVcaLayerLamps0[] = {VC_MIX, nextPass(), VC_PASS1, bind(0, LAYER), tci(0, 2), bind(1, LAMPS), tci(1, 3),
                                    colorOp(1, ADD), restore(), restoreBlend(), release(0, LAYER), release(1, LAMPS),
                                    tci(0, 0), tci(1, 1), colorOp(1, DISABLE)};
#undef VC_MIX
#undef VC_UNDO
#undef VC_PASS1
#undef MIX_RELEASE

// Two levels are enough for this kind: level 0 takes two passes and level 1 one, in all five
// configurations.
const Program kVcaPrograms[5][2] = {
    {kVcaPrelit0, kVcaPrelit1}, {kVcaLightmap0, kVcaLightmap1},     {kVcaLayer0, kVcaLayer1},
    {kVcaLamps0, kVcaLamps1},   {kVcaLayerLamps0, kVcaLayerLamps1},
};

// --- CMaterial_ColorMixTex --------------------------------------------------------------------------
#define WHITE_MIX bind(0, SECOND), factor(kFactorWhite), colorOp(0, BLENDTEXTUREALPHA), colorArg2(0, TFACTOR)
// Like WHITE_MIX, but the colour under the texture comes from the vertices' specular colour, so it
// can vary across the mesh.
#define VC2_MIX bind(0, SECOND), colorOp(0, BLENDTEXTUREALPHA), colorArg2(0, SPECULAR), factor(kFactorPlain)
#define CM_UNDO release(0, SECOND), colorOp(0, MODULATE), colorArg2(0, CURRENT)
// The diffuse colour goes into the factor and the material is white, so lighting acts on the
// finished mix and doesn't tint the texture. With a = 0.25, texture 0.8 and diffuse 0.4 the mix is
// 0.2 + 0.3 = 0.5, and a light of 0.5 brings it to 0.25.
constexpr Step kCmLit[] = {material(kMaterialWhite), bind(0, SECOND), factor(kFactorDiffuseRgb),
                           colorOp(0, BLENDTEXTUREALPHA), colorArg2(0, TFACTOR), colorOp(1, MODULATE),
                           colorArg1(1, DIFFUSE), restore(), CM_UNDO, colorOp(1, DISABLE), colorArg1(1, TEXTURE)};
constexpr Step kCmPrelit1[] = {VC2_MIX, colorOp(1, MODULATE), colorArg1(1, DIFFUSE), restore(), CM_UNDO,
                               colorOp(1, DISABLE), colorArg1(1, TEXTURE)};
constexpr Step kCmPrelit0[] = {WHITE_MIX, colorOp(1, MODULATE), colorArg1(1, DIFFUSE), restore(), CM_UNDO,
                               colorOp(1, DISABLE), colorArg1(1, TEXTURE)};
constexpr Step kCmLightmap1[] = {VC2_MIX, bind(1, LIGHTMAP), colorOp(1, MODULATE), restore(), CM_UNDO,
                                 release(1, LIGHTMAP), colorOp(1, DISABLE)};
// Leaves the operation and argument 2 of stage 0 as the mix set them, so the program using it must
// choose both for its second texture.
#define CM_SECOND_PASS(tag, index) multiplyBlend(), release(0, SECOND), bind(0, tag), tci(0, index)
// Restores the operation but not argument 2; the programs that use it have already put that back
// to CURRENT in their second pass.
#define CM_SECOND_UNDO(tag) restoreBlend(), release(0, tag), tci(0, 0), colorOp(0, MODULATE)
constexpr Step kCmLightmap0[] = {WHITE_MIX, nextPass(), CM_SECOND_PASS(LIGHTMAP, 1), colorOp(0, SELECTARG1),
                                 colorArg2(0, CURRENT), restore(), CM_SECOND_UNDO(LIGHTMAP)};
constexpr Step kCmLayer2[] = {VC2_MIX, bind(1, LAYER), colorOp(1, MODULATE), colorOp(2, MODULATE), colorArg1(2, DIFFUSE),
                              restore(), CM_UNDO, release(1, LAYER), colorOp(1, DISABLE), colorOp(2, DISABLE),
                              colorArg1(2, TEXTURE)};
// Both stages are taken by the mix and the layer, so the vertex diffuse colour moves to a second,
// untextured pass.
constexpr Step kCmLayer1[] = {VC2_MIX, bind(1, LAYER), colorOp(1, MODULATE), nextPass(), multiplyBlend(),
                              release(0, SECOND), release(1, LAYER), colorOp(0, SELECTARG2), colorArg2(0, CURRENT),
                              colorOp(1, DISABLE), restore(), restoreBlend(), colorOp(0, MODULATE)};
// Splits the work the other way from kCmLayer1: the diffuse colour joins the mix in the first
// pass, and the layer is multiplied in alone.
constexpr Step kCmLayer0[] = {WHITE_MIX, colorOp(1, MODULATE), colorArg1(1, DIFFUSE), nextPass(),
                              CM_SECOND_PASS(LAYER, 1), colorOp(0, SELECTARG1), colorArg2(0, CURRENT),
                              colorOp(1, DISABLE), colorArg1(1, TEXTURE), restore(), CM_SECOND_UNDO(LAYER)};
constexpr Step kCmLamps2[] = {VC2_MIX, bind(1, LAMPS), tci(1, 2), colorOp(1, ADD), colorArg2(1, DIFFUSE),
                              resultArg(1, TEMP), colorOp(2, MODULATE), colorArg1(2, TEMP), restore(), CM_UNDO,
                              release(1, LAMPS), tci(1, 1), colorOp(1, DISABLE), colorArg2(1, CURRENT),
                              resultArg(1, CURRENT), colorOp(2, DISABLE), colorArg1(2, TEXTURE)};
// Fog is off for the first pass and comes back through fogIfOn() for the second, so it isn't
// applied in both. Without that step the fog would also stay off for whatever is drawn next.
constexpr Step kCmLamps1[] = {render(kGpuRsFogEnable, 0), VC2_MIX, nextPass(), fogIfOn(), CM_SECOND_PASS(LAMPS, 2),
                              colorOp(0, ADD), colorArg2(0, CURRENT), restore(), CM_SECOND_UNDO(LAMPS)};
constexpr Step kCmLamps0[] = {WHITE_MIX, nextPass(), CM_SECOND_PASS(LAMPS, 2), colorOp(0, ADD), colorArg2(0, CURRENT),
                              restore(), CM_SECOND_UNDO(LAMPS)};
// Layer and lamps are on stages 1 and 2, the same numbers as their coordinate sets for this kind,
// so no tci() is needed. The light gathers in TEMP, and stage 3 multiplies it with the mix in
// CURRENT.
constexpr Step kCmLayerLamps2[] = {VC2_MIX, bind(1, LAYER), bind(2, LAMPS), colorOp(1, MODULATE), colorArg2(1, DIFFUSE),
                                   resultArg(1, TEMP), colorOp(2, ADD), colorArg2(2, TEMP), resultArg(2, TEMP),
                                   colorOp(3, MODULATE), colorArg1(3, TEMP), restore(), CM_UNDO, release(1, LAYER),
                                   release(2, LAMPS), colorOp(1, DISABLE), colorArg2(1, CURRENT), resultArg(1, CURRENT),
                                   colorOp(2, DISABLE), colorArg2(2, CURRENT), resultArg(2, CURRENT),
                                   colorOp(3, DISABLE), colorArg1(3, TEXTURE)};
#define CM_LL_PASS1 CM_SECOND_PASS(LAYER, 1), bind(1, LAMPS), tci(1, 2), colorOp(0, MODULATE), colorArg2(0, CURRENT), \
                    colorOp(1, ADD)
// Doesn't touch the operation or argument 2 of stage 0, because CM_LL_PASS1 has already set both
// to their resting values.
#define CM_LL_UNDO restoreBlend(), release(0, LAYER), release(1, LAMPS), tci(0, 0), tci(1, 1), colorOp(1, DISABLE)
constexpr Step kCmLayerLamps1[] = {VC2_MIX, nextPass(), CM_LL_PASS1, restore(), CM_LL_UNDO};
constexpr Step kCmLayerLamps0[] = {WHITE_MIX, nextPass(), CM_LL_PASS1, mipNone(), restore(), CM_LL_UNDO, mipBack()};
#undef WHITE_MIX
#undef VC2_MIX
#undef CM_UNDO
#undef CM_SECOND_PASS
#undef CM_SECOND_UNDO
#undef CM_LL_PASS1
#undef CM_LL_UNDO

// The empty entries stand for level 2 of the prelit and light map configurations, which have
// programs for levels 0 and 1 only.
const Program kCmPrograms[5][3] = {
    {kCmPrelit0, kCmPrelit1, {}},           {kCmLightmap0, kCmLightmap1, {}}, {kCmLayer0, kCmLayer1, kCmLayer2},
    {kCmLamps0, kCmLamps1, kCmLamps2},      {kCmLayerLamps0, kCmLayerLamps1, kCmLayerLamps2},
};

}  // namespace

static void setTextureFactor(const CMaterial& m) { setRenderState(kGpuRsTextureFactor, materialFactor(m, kFactorPlain)); }

// True for mode 9 and for prelit materials in mode 0. The SetupPass methods ask this first and
// pass the work to handOffPass, and GetPassCount answers 4 in those cases.
bool handsOff(const CMaterial& m, int mode) { return mode == 9 || (mode == 0 && (m.flags & MCF_PRELIT)); }

// --- Shared by the families -----------------------------------------------------------------------
bool holdsTexture(const CMaterial& material, std::uint32_t tag) {
    // A nonzero handle isn't enough: it must still resolve in the handle table, so a texture that
    // has been released counts as absent.
    const MaterialParam* p = material.FindParam(tag);
    return p && p->kind() == MPK_TEXTURE && p->texture() != 0 && handles().getRaw(p->texture(), kHandleTexture);
}

std::int32_t textureIndexOf(const CMaterial& material, std::uint32_t tag) {
    const MaterialParam* p = material.FindParam(tag);
    return p ? p->textureIndex() : -1;
}

// The light map wins over layer and lamps, and is recognised by its index alone. Layer and lamps
// have to resolve to a texture, so a material whose layer is gone falls back to the lamp or plain
// prelit program.
PrelitConfig prelitConfig(const CMaterial& m) {
    if (textureIndexOf(m, LIGHTMAP) != -1) return kConfigLightmap;
    bool layer = holdsTexture(m, LAYER), lamps = holdsTexture(m, LAMPS);
    if (layer && lamps) return kConfigLayerLamps;
    if (layer) return kConfigLayer;
    if (lamps) return kConfigLamps;
    return kConfigPrelit;
}

// Picks the hardware level that belongs to the configuration; the same material kind can have
// different levels for different configurations.
int configLevel(const TechniqueLevels& l, PrelitConfig c) {
    switch (c) {
    case kConfigPrelit: return l.prelit;
    case kConfigLightmap: return l.lightmap;
    case kConfigLayer: return l.layer;
    case kConfigLamps: return l.lamps;
    case kConfigLayerLamps: return l.layerLamps;
    }
    // Reached only by a value outside the five configurations; -1 matches no program level.
    return -1;
}

void addSet(const CMaterial& material, MaterialVertexFormat& out, int i, std::uint32_t tag) {
    MaterialVertexFormat::AddTexSet(out, i, paramOr(material, tag));
    // The count only grows, so filling a lower set later doesn't hide a higher one: adding set 2
    // gives a count of 3, and adding set 0 after that keeps it.
    if (out.setCount < i + 1) out.setCount = i + 1;
}

// Lays out the sets from k on: the light map alone at k, or else the layer at k and the lamps at k
// + 1. It goes by texture index and not by live handle, so the layout doesn't shift when a texture
// is released.
void addPrelitSets(const CMaterial& m, MaterialVertexFormat& out, int k) {
    if (textureIndexOf(m, LIGHTMAP) != -1) {
        addSet(m, out, k, LIGHTMAP);
        return;
    }
    bool layer = textureIndexOf(m, LAYER) != -1;
    if (layer) addSet(m, out, k, LAYER);
    if (textureIndexOf(m, LAMPS) != -1) {
        if (!layer) {
            // Fills the layer's place with a default set so the lamps keep their number. With k =
            // 1 they are always in set 2, as tci(0, 2) expects; with k = 2 they are in set 3.
            MaterialVertexFormat::AddDefaultTexSet(out, k);
            if (out.setCount < k + 1) out.setCount = k + 1;
        }
        addSet(m, out, k + 1, LAMPS);
    }
}

// --- CMaterial_Tex ---------------------------------------------------------------------------------
CMaterial* CMaterial_Tex::Create(std::int32_t, const MaterialParam* given, int count, std::uint32_t flags) {
    CMaterial_Tex* m = makeMaterial<CMaterial_Tex>(0, kTexParams, given, count, flags);
    if (MaterialParam* d = m->FindParam(MP_DIFFUSE)) *d = MaterialParam::Color(MP_DIFFUSE, 1, 1, 1, 1);
    return m;
}

int CMaterial_Tex::GetPassCount(int mode_) {
    mode = mode_;
    bool prelit = flags & MCF_PRELIT;
    if (mode == 3) {
        if (!prelit) return 0;
        // Only layer with lamps can need two passes, and only below level 2. A blended material
        // stays at one, because SetupPass then uses the layer program and leaves the lamps out; a
        // multiplying second pass would also act on what lies behind the surface.
        return prelitConfig(*this) == kConfigLayerLamps && !(stateFlags & MSF_BLENDED) &&
                       techniqueLevels(kEntryTex).layerLamps != 2
                   ? 2
                   : 1;
    }
    if (mode == 9) return 4;
    return prelit ? 4 : 1;
}

// Modes 5 to 8: skinned by the vertex program of one to four weights, lit by the irradiance.
static int skinnedPass(CMaterial& m, int pass) {
    C3DLow* low = c3dLow();
    GpuDevice* d = c3dDevice();
    bool software = !SupportsVertexShader(1, 1);
    // A nonzero pass is the cleanup after the single drawing pass: the vertex shader is cleared
    // first, and software processing, if it was needed, is switched off after it.
    if (pass != 0) {
        if (d) d->SetVertexShader(nullptr);
        if (d && software) d->SetSoftwareVertexProcessing(false);
        low->UnbindTextureParam(0, paramOr(m, BASE));
        return 1;
    }
    if (d && software) d->SetSoftwareVertexProcessing(true);
    // Modes 5 to 8 map to entries 0 to 3, so mode 7 takes skin[2]. Any other mode would index
    // outside that range, which is why SetupPass checks it before calling.
    if (d) d->SetVertexShader(materialRegistry().skin[m.mode - 5]);
    if (ShaderConstantCache* c = shaderConstantCache()) {
        const MaterialParam& diffuse = paramOr(m, MP_DIFFUSE);
        // The register numbers are a contract with the vertex programs. The gaps leave room for
        // values longer than one register, as with the view projection matrix in 2 to 5; moving
        // one means changing the programs as well.
        c->SetVS(0, 1.0f, 0.0f, 0.0f, 765.01f);
        c->SetVS(1, diffuse.red(), diffuse.green(), diffuse.blue(), diffuse.alpha());
        c->SetKind(2, kConstViewProjectionTransposed, true);
        c->SetKind(6, kConstIrradiance, true);
        c->SetKind(18, kConstFog, true);
        c->SetKind(19, kConstViewColumn, true);
        c->SetKind(20, kConstBlendMatrices, true);
    }
    low->BindTextureParam(0, paramOr(m, BASE));
    setTextureFactor(m);
    return 1;
}

int CMaterial_Tex::SetupPass(int pass) {
    if (handsOff(*this, mode)) return handOffPass(*this, pass);
    if (mode == 0 || mode == 1) return runProgram(*this, kTexLit, pass);
    if (mode >= 5 && mode <= 8) return skinnedPass(*this, pass);
    if (mode != 3) return 1;
    const TechniqueLevels& l = techniqueLevels(kEntryTex);
    PrelitConfig c = prelitConfig(*this);
    int level = configLevel(l, c);
    Program p;
    switch (c) {
    // Program is written out in these choices because the lists are arrays of different lengths
    // and the conditional operator needs one common type. A level without a list leaves an empty
    // program for runOrNothing.
    case kConfigPrelit: p = level == 0 ? Program(kTexPrelit) : Program{}; break;
    case kConfigLightmap: p = level == 1 ? Program(kTexLightmap1) : level == 0 ? Program(kTexLightmap0) : Program{}; break;
    case kConfigLayer: p = level == 1 ? Program(kTexLayer1) : level == 0 ? Program(kTexLayer0) : Program{}; break;
    case kConfigLamps: p = level == 1 ? Program(kTexLamps1) : level == 0 ? Program(kTexLamps0) : Program{}; break;
    case kConfigLayerLamps:
        // Level 2 is tested before the blended state, since its single pass handles layer and
        // lamps together and suits blended materials too. The order has to agree with the test in
        // GetPassCount.
        if (level == 2)
            p = kTexLayerLamps2;
        else if (stateFlags & MSF_BLENDED)
            p = level == 1 ? Program(kTexLayer1) : level == 0 ? Program(kTexLayer0) : Program{};
        else
            p = level == 1 ? Program(kTexLayerLamps1) : level == 0 ? Program(kTexLayerLamps0) : Program{};
        break;
    }
    return runOrNothing(*this, p, pass);
}

void CMaterial_Tex::GetVertexFormat(MaterialVertexFormat& out) {
    out = MaterialVertexFormat{};
    out.flags = (flags & MCF_PRELIT) ? 0x1C1 : 0x41;
    addSet(*this, out, 0, BASE);
    addPrelitSets(*this, out, 1);
}

// --- CMaterial_MixTA --------------------------------------------------------------------------------
CMaterial* CMaterial_MixTA::Create(std::int32_t kind, const MaterialParam* given, int count, std::uint32_t flags) {
    const TechniqueLevels& l = techniqueLevels(kEntryMixTA);
    bool alpha = flags & (MCF_ALPHA_TEST | MCF_ALPHA_BLEND);
    // With alpha test or alpha blend, level 0 in the lit, prelit or layer case is enough to fall
    // back to the plain base texture. The choice is made once at creation, whatever textures the
    // material turns out to use.
    if ((flags & MCF_SIMPLE) || (alpha && (l.base == 0 || l.prelit == 0 || l.layer == 0)))
        return CMaterial_Tex::Create(kind, given, count, flags);
    return makeMaterial<CMaterial_MixTA>(1, kMixParams, given, count, flags);
}

int CMaterial_MixTA::GetPassCount(int mode_) {
    mode = mode_;
    // Level 2 fits the mix and the light into one pass in all configurations; other levels report
    // two.
    if (mode == 3) return configLevel(techniqueLevels(kEntryMixTA), prelitConfig(*this)) == 2 ? 1 : 2;
    if (mode == 9 || (flags & MCF_PRELIT)) return 4;
    return techniqueLevels(kEntryMixTA).base == 2 ? 1 : 2;
}

int CMaterial_MixTA::SetupPass(int pass) {
    if (handsOff(*this, mode)) return handOffPass(*this, pass);
    const TechniqueLevels& l = techniqueLevels(kEntryMixTA);
    if (mode == 0 || mode == 1) {
        // Ordered by level, so l.base picks the list: level 0 and 1 give two passes and level 2
        // one, as GetPassCount reports.
        const Program lit[] = {kMixLit0, kMixLit1, kMixLit2};
        return runOrNothing(*this, programOf(lit, l.base), pass);
    }
    if (mode != 3) return 1;
    PrelitConfig c = prelitConfig(*this);
    return runOrNothing(*this, programOf(kMixPrograms[c], configLevel(l, c)), pass);
}

void CMaterial_MixTA::GetVertexFormat(MaterialVertexFormat& out) {
    out = MaterialVertexFormat{};
    out.flags = (flags & MCF_PRELIT) ? 0x141 : 0x41;
    addSet(*this, out, 0, BASE);
    addSet(*this, out, 1, SECOND);
    // The mixed textures occupy sets 0 and 1, which moves the prelit sets to 2 and 3; the tci()
    // steps of the mix programs depend on those numbers.
    addPrelitSets(*this, out, 2);
}

// --- CMaterial_MixVCA -------------------------------------------------------------------------------
CMaterial* CMaterial_MixVCA::Create(std::int32_t kind, const MaterialParam* given, int count, std::uint32_t flags) {
    // Falls back to the base texture alone for simple or alpha materials, and when the registry
    // marks this mix as unavailable.
    if ((flags & (MCF_SIMPLE | MCF_ALPHA_TEST | MCF_ALPHA_BLEND)) || materialRegistry().mixVcaUnavailable)
        return CMaterial_Tex::Create(kind, given, count, flags);
    return makeMaterial<CMaterial_MixVCA>(2, kMixParams, given, count, flags, false);
}

int CMaterial_MixVCA::GetPassCount(int mode_) {
    mode = mode_;
    if (mode == 3) return configLevel(techniqueLevels(kEntryMixVCA), prelitConfig(*this)) == 0 ? 2 : 1;
    if (mode == 9 || (flags & MCF_PRELIT)) return 4;
    // The lit program has a single form with two passes, so no hardware level is consulted here.
    return 2;
}

int CMaterial_MixVCA::SetupPass(int pass) {
    if (handsOff(*this, mode)) return handOffPass(*this, pass);
    if (mode == 0 || mode == 1) return runProgram(*this, kVcaLit, pass);
    if (mode != 3) return 1;
    PrelitConfig c = prelitConfig(*this);
    return runOrNothing(*this, programOf(kVcaPrograms[c], configLevel(techniqueLevels(kEntryMixVCA), c)), pass);
}

void CMaterial_MixVCA::GetVertexFormat(MaterialVertexFormat& out) {
    out = MaterialVertexFormat{};
    out.flags = (flags & MCF_PRELIT) ? 0x1C1 : 0x41;
    addSet(*this, out, 0, BASE);
    addSet(*this, out, 1, SECOND);
    addPrelitSets(*this, out, 2);
}

// --- CMaterial_ColorMixTex --------------------------------------------------------------------------
CMaterial* CMaterial_ColorMixTex::Create(std::int32_t kind, const MaterialParam* given, int count, std::uint32_t flags) {
    // A simple version keeps the colour and drops the texture, the reverse of the mix kinds, which
    // fall back to their base texture.
    if (flags & MCF_SIMPLE) return CMaterial_Color::Create(kind, given, count, flags);
    return makeMaterial<CMaterial_ColorMixTex>(3, kColorMixParams, given, count, flags);
}

int CMaterial_ColorMixTex::GetPassCount(int mode_) {
    mode = mode_;
    if (mode == 3) {
        PrelitConfig c = prelitConfig(*this);
        int level = configLevel(techniqueLevels(kEntryColorMixTex), c);
        // Both prelit programs fit in one pass, so the level doesn't matter. The light map needs
        // level 1 for a single pass, and the layer and lamp configurations need level 2.
        if (c == kConfigPrelit) return 1;
        if (c == kConfigLightmap) return level == 1 ? 1 : 2;
        return level == 2 ? 1 : 2;
    }
    if (mode == 9 || (flags & MCF_PRELIT)) return 4;
    return 1;
}

int CMaterial_ColorMixTex::SetupPass(int pass) {
    if (handsOff(*this, mode)) return handOffPass(*this, pass);
    if (mode == 0 || mode == 1) return runProgram(*this, kCmLit, pass);
    if (mode != 3) return 1;
    PrelitConfig c = prelitConfig(*this);
    return runOrNothing(*this, programOf(kCmPrograms[c], configLevel(techniqueLevels(kEntryColorMixTex), c)), pass);
}

void CMaterial_ColorMixTex::GetVertexFormat(MaterialVertexFormat& out) {
    out = MaterialVertexFormat{};
    out.flags = (flags & MCF_PRELIT) ? 0x1C1 : 0x41;
    // The only surface texture takes set 0, so the prelit sets start at 1, one lower than for the
    // mix kinds.
    addSet(*this, out, 0, SECOND);
    addPrelitSets(*this, out, 1);
}

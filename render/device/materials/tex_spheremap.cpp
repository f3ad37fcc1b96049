// CMaterial_TexSpheremap: a base texture with a sphere-mapped reflection, and prelit programs of its
// own for mode 3, with the reflection in the same pass or added in a pass of its own.
#include "render/device/materials/material_classes.h"
#include "render/device/materials/material_program.h"

using namespace steps;

namespace {
// Each way of drawing is a constexpr list of steps: nextPass() separates the passes, and the steps
// after restore() put back what the drawing changed. At rest, stage 0 multiplies its texture by
// CURRENT, later stages are disabled, colour argument 1 is TEXTURE and argument 2 is CURRENT, and
// a list changes only what differs from that. GetPassCount stores the mode that SetupPass reads,
// so it has to run first. Its result must equal the number of nextPass() steps in the chosen list
// plus one.
constexpr std::uint32_t BASE = MP_TEX_BASE, ENV = MP_TEX_ENVIRONMENT, LIGHTMAP = MP_TEX_LIGHTMAP, LAYER = MP_TEX_LAYER,
                        LAMPS = MP_TEX_LAMPS;

const MaterialParam kParams[] = {
    MaterialParam::NoTexture(LIGHTMAP), MaterialParam::NoTexture(LAYER), MaterialParam::NoTexture(LAMPS),
    MaterialParam::NoTexture(ENV),      MaterialParam::NoTexture(BASE),  MaterialParam::Color(MP_DIFFUSE, 1, 1, 1, 1),
    MaterialParam::Float(MP_REFLECTIVITY, 0.5f), MaterialParam::Color(MP_EMISSIVE, 0, 0, 0, 1),
};

// MULTIPLYADD gives argument 0 + argument 1 * argument 2, here CURRENT + reflection * factor. With
// 0.4 so far, a reflection of 0.6 and a factor of 0.5, the result is 0.4 + 0.3 = 0.7.
#define MADD(s) colorOp(s, MULTIPLYADD), colorArg2(s, TFACTOR)
#define MADD_UNDO(s) release(s, ENV), plain(s), colorOp(s, DISABLE), colorArg2(s, CURRENT)
// Sets the operation as well as the argument, because the layer programs reach this pass with
// stage 0 still on a SELECT operation.
#define ENV_ADD additiveBlend(), bind(0, ENV), sphere(0), colorOp(0, MODULATE), colorArg2(0, TFACTOR)
#define ENV_UNDO endBlend(), release(0, ENV), plain(0), colorArg2(0, CURRENT)
// Multiplies the colour so far by the vertices' specular colour. The stage samples no texture, so
// the next texture is bound one stage further on.
#define VERTEX_SPECULAR(s) colorOp(s, MODULATE), colorArg1(s, SPECULAR)
#define VERTEX_SPECULAR_UNDO(s) colorOp(s, DISABLE), colorArg1(s, TEXTURE)

constexpr Step kBase1[] = {material(kMaterialDiffuse), bind(0, BASE), bind(1, ENV), sphere(1), factor(kFactorReflectB),
                           MADD(1), restore(), release(0, BASE), MADD_UNDO(1)};
// ADD takes the reflection at full strength, as no colour operation here reads TFACTOR. MADD_UNDO
// still fits, because it disables the stage whichever operation was set.
constexpr Step kBase0[] = {material(kMaterialDiffuse), bind(0, BASE), bind(1, ENV), sphere(1), colorOp(1, ADD),
                           factor(kFactorPlain), mipNone(), restore(), release(0, BASE), MADD_UNDO(1), mipBack()};

constexpr Step kPrelit2[] = {bind(0, BASE), bind(2, ENV), sphere(2), VERTEX_SPECULAR(1), factor(kFactorReflectB), MADD(2),
                             restore(), release(0, BASE), VERTEX_SPECULAR_UNDO(1), MADD_UNDO(2)};
// The first pass draws base * diffuse * specular and the second adds reflection * factor, so the
// specular colour never dims the reflection.
constexpr Step kPrelit1[] = {bind(0, BASE), VERTEX_SPECULAR(1), factor(kFactorReflectA), nextPass(), additiveBlend(),
                             release(0, BASE), bind(0, ENV), sphere(0), colorArg2(0, TFACTOR), VERTEX_SPECULAR_UNDO(1),
                             restore(), ENV_UNDO};
constexpr Step kPrelit0[] = {bind(0, BASE), factor(kFactorReflectA), nextPass(), additiveBlend(), release(0, BASE),
                             bind(0, ENV), sphere(0), colorArg2(0, TFACTOR), restore(), ENV_UNDO};

constexpr Step kLightmap2[] = {bind(0, BASE), bind(1, LIGHTMAP), bind(2, ENV), sphere(2), colorArg2(0, SPECULAR),
                               colorOp(1, MODULATE), factor(kFactorReflectB), MADD(2), restore(), release(0, BASE),
                               release(1, LIGHTMAP), colorArg2(0, CURRENT), colorOp(1, DISABLE), MADD_UNDO(2)};
// MODULATE is set again for kLightmap0, whose first pass leaves stage 0 on SELECTARG1; the
// reflection would otherwise ignore the factor.
#define LIGHTMAP_PASS1 additiveBlend(), release(0, BASE), release(1, LIGHTMAP), bind(0, ENV), sphere(0), \
                       colorOp(0, MODULATE), colorArg2(0, TFACTOR), colorOp(1, DISABLE)
constexpr Step kLightmap1[] = {bind(0, BASE), bind(1, LIGHTMAP), colorArg2(0, SPECULAR), colorOp(1, MODULATE),
                               factor(kFactorReflectA), nextPass(), LIGHTMAP_PASS1, restore(), ENV_UNDO};
constexpr Step kLightmap0[] = {bind(0, BASE), bind(1, LIGHTMAP), colorOp(0, SELECTARG1), colorOp(1, MODULATE),
                               factor(kFactorReflectA), mipNone(), nextPass(), LIGHTMAP_PASS1, mipBack(), restore(),
                               ENV_UNDO};

constexpr Step kLayer2[] = {bind(0, BASE), bind(1, LAYER), bind(3, ENV), sphere(3), colorOp(1, MODULATE),
                            VERTEX_SPECULAR(2), MADD(3), factor(kFactorReflectB), restore(), release(0, BASE),
                            release(1, LAYER), colorOp(1, DISABLE), VERTEX_SPECULAR_UNDO(2), MADD_UNDO(3)};
// The middle pass has no texture: SELECTARG2 draws the specular colour alone, to be multiplied
// into base * diffuse * layer. ENV_ADD then replaces both the operation and the argument.
constexpr Step kLayer1[] = {bind(0, BASE), bind(1, LAYER), colorOp(1, MODULATE), factor(kFactorReflectA), nextPass(),
                            multiplyBlend(), release(0, BASE), release(1, LAYER), colorOp(0, SELECTARG2),
                            colorArg2(0, SPECULAR), colorOp(1, DISABLE), nextPass(), ENV_ADD, restore(), ENV_UNDO};
constexpr Step kLayer0[] = {bind(0, BASE), factor(kFactorReflectA), nextPass(), multiplyBlend(), release(0, BASE),
                            bind(0, LAYER), tci(0, 1), colorOp(0, SELECTARG1), nextPass(), release(0, LAYER), tci(0, 0),
                            ENV_ADD, restore(), ENV_UNDO};

// The lamps go first so that they join the diffuse light before the base multiplies the sum: lamps
// 0.3 + diffuse 0.5 = 0.8, times a base of 0.5 gives 0.4. The tci() calls keep lamps on coordinate
// set 2 and base on set 0 although their stages are swapped.
constexpr Step kLamps2[] = {bind(0, LAMPS), tci(0, 2), bind(1, BASE), tci(1, 0), bind(3, ENV), sphere(3), colorOp(0, ADD),
                            colorOp(1, MODULATE), VERTEX_SPECULAR(2), factor(kFactorReflectA), MADD(3), restore(),
                            release(0, LAMPS), release(1, BASE), tci(0, 0), tci(1, 1), colorOp(0, MODULATE),
                            colorOp(1, DISABLE), VERTEX_SPECULAR_UNDO(2), MADD_UNDO(3)};
#define LAMPS_PASS1 multiplyBlend(), release(0, BASE), bind(0, LAMPS), tci(0, 2), colorOp(0, ADD)
#define LAMPS_PASS2 additiveBlend(), release(0, LAMPS), bind(0, ENV), sphere(0), colorOp(0, MODULATE), \
                    colorArg2(0, TFACTOR)
// Argument 2 has to return to CURRENT in the second pass, or the lamps would be added to the
// specular colour instead of the diffuse one.
constexpr Step kLamps1[] = {bind(0, BASE), colorArg2(0, SPECULAR), factor(kFactorReflectA), nextPass(), LAMPS_PASS1,
                            colorArg2(0, CURRENT), nextPass(), LAMPS_PASS2, restore(), ENV_UNDO};
constexpr Step kLamps0[] = {bind(0, BASE), colorOp(0, SELECTARG1), factor(kFactorReflectA), nextPass(), LAMPS_PASS1,
                            nextPass(), LAMPS_PASS2, restore(), ENV_UNDO};

// Builds ((layer * diffuse + lamps) * base) * specular + reflection * factor in five stages.
constexpr Step kLayerLamps2[] = {bind(0, LAYER), tci(0, 1), bind(1, LAMPS), tci(1, 2), bind(2, BASE), tci(2, 0),
                                 bind(4, ENV), sphere(4), colorOp(1, ADD), colorOp(2, MODULATE), VERTEX_SPECULAR(3),
                                 factor(kFactorReflectB), MADD(4), restore(), release(0, LAYER), release(1, LAMPS),
                                 release(2, BASE), tci(0, 0), tci(1, 1), tci(2, 2), colorOp(1, DISABLE),
                                 colorOp(2, DISABLE), VERTEX_SPECULAR_UNDO(3), MADD_UNDO(4)};
#define LL_PASS1 multiplyBlend(), release(0, BASE), bind(0, LAYER), tci(0, 1), bind(1, LAMPS), tci(1, 2)
#define LL_PASS2 additiveBlend(), release(0, LAYER), release(1, LAMPS), bind(0, ENV), sphere(0), tci(1, 1), \
                 colorArg2(0, TFACTOR), colorOp(1, DISABLE)
constexpr Step kLayerLamps1[] = {bind(0, BASE), colorArg2(0, SPECULAR), factor(kFactorReflectA), nextPass(), LL_PASS1,
                                 colorArg2(0, CURRENT), colorOp(1, ADD), nextPass(), LL_PASS2, restore(), ENV_UNDO};
constexpr Step kLayerLamps0[] = {bind(0, BASE), colorOp(0, SELECTARG1), factor(kFactorReflectA), nextPass(), LL_PASS1,
                                 colorOp(0, MODULATE), colorOp(1, ADD), mipNone(), nextPass(), LL_PASS2, mipBack(),
                                 restore(), ENV_UNDO};

// The row is the PrelitConfig value and the column the hardware level, so the rows must stay in
// the order of that enum.
const Program kPrograms[5][3] = {
    {kPrelit0, kPrelit1, kPrelit2}, {kLightmap0, kLightmap1, kLightmap2}, {kLayer0, kLayer1, kLayer2},
    {kLamps0, kLamps1, kLamps2},    {kLayerLamps0, kLayerLamps1, kLayerLamps2},
};
const Program kBasePrograms[] = {kBase0, kBase1};
}  // namespace

CMaterial* CMaterial_TexSpheremap::Create(std::int32_t kind, const MaterialParam* given, int count, std::uint32_t flags) {
    if (flags & (MCF_SIMPLE | MCF_ALPHA_TEST | MCF_ALPHA_BLEND)) return CMaterial_Tex::Create(kind, given, count, flags);
    CMaterial* m = makeMaterial<CMaterial_TexSpheremap>(8, kParams, given, count, flags);
    // Runs after the given parameters are in, so a diffuse colour passed by the caller is replaced
    // by white.
    if (MaterialParam* d = m->FindParam(MP_DIFFUSE)) *d = MaterialParam::Color(MP_DIFFUSE, 1, 1, 1, 1);
    return m;
}

int CMaterial_TexSpheremap::GetPassCount(int mode_) {
    mode = mode_;
    bool prelit = flags & MCF_PRELIT;
    if (mode == 3) {
        if (!prelit) return 0;
        PrelitConfig c = prelitConfig(*this);
        int l = configLevel(techniqueLevels(kEntryTexSpheremap), c);
        // Matches the tables: level 2 puts the reflection in the same pass, while lower levels
        // take two passes here and three for the layer and lamp configurations.
        if (c == kConfigPrelit || c == kConfigLightmap) return l == 2 ? 1 : 2;
        return l == 2 ? 1 : 3;
    }
    if (mode == 9) return 4;
    return prelit ? 4 : 1;
}

int CMaterial_TexSpheremap::SetupPass(int pass) {
    if (handsOff(*this, mode)) return handOffPass(*this, pass);
    const TechniqueLevels& l = techniqueLevels(kEntryTexSpheremap);
    if (mode == 0) return runOrNothing(*this, programOf(kBasePrograms, l.base), pass);
    if (mode != 3) return 1;
    PrelitConfig c = prelitConfig(*this);
    return runOrNothing(*this, programOf(kPrograms[c], configLevel(l, c)), pass);
}

void CMaterial_TexSpheremap::GetVertexFormat(MaterialVertexFormat& out) {
    out = MaterialVertexFormat{};
    out.flags = (flags & MCF_PRELIT) ? 0x1C1 : 0x41;
    // The reflection gets no coordinate set, since sphere() has its coordinates generated. Base is
    // set 0, and the sets from 1 on are the ones the tci() steps above refer to.
    addSet(*this, out, 0, BASE);
    addPrelitSets(*this, out, 1);
}

// The untextured colour kinds: the lit diffuse colour, with a specular highlight, with a
// sphere-mapped reflection, and with both; prelit with light maps in mode 3 for the plain and the
// sphere-mapped kind.
#include "render/device/materials/material_classes.h"
#include "render/device/materials/material_program.h"

using namespace steps;

namespace {
// These tags link the bind and release steps: a list takes a texture off with the same tag and
// stage it was bound with. The lists assume that stage 0 rests at MODULATE of TEXTURE and CURRENT,
// that higher stages are disabled, and that stage n reads coordinate set n. They rely on this
// state without setting it first. So a step that changes a stage needs its counterpart in a later
// pass or after restore(), or the next material drawn would inherit the change.
constexpr std::uint32_t ENV = MP_TEX_ENVIRONMENT, LIGHTMAP = MP_TEX_LIGHTMAP, LAYER = MP_TEX_LAYER, LAMPS = MP_TEX_LAMPS;

const MaterialParam kDiffuse = MaterialParam::Color(MP_DIFFUSE, 1, 1, 1, 1);
const MaterialParam kEmissive = MaterialParam::Color(MP_EMISSIVE, 0, 0, 0, 1);
const MaterialParam kSpecular = MaterialParam::Color(MP_SPECULAR, 1, 1, 1, 1);
const MaterialParam kPower = MaterialParam::Float(MP_SPECULAR_POWER, 16.0f);
const MaterialParam kReflectivity = MaterialParam::Float(MP_REFLECTIVITY, 0.5f);

const MaterialParam kColorParams[] = {MaterialParam::NoTexture(LIGHTMAP), MaterialParam::NoTexture(LAYER),
                                      MaterialParam::NoTexture(LAMPS), kDiffuse, kEmissive};
// This list has no light-map textures because Create sends prelit materials to CMaterial_Color,
// whose own list has them.
const MaterialParam kColorSpecularParams[] = {kDiffuse, kSpecular, kPower, kEmissive};
const MaterialParam kColorSpheremapParams[] = {MaterialParam::NoTexture(LIGHTMAP), MaterialParam::NoTexture(LAYER),
                                               MaterialParam::NoTexture(LAMPS),    kDiffuse,
                                               MaterialParam::NoTexture(ENV),      kReflectivity,
                                               kEmissive};
const MaterialParam kColorSpecularSpheremapParams[] = {MaterialParam::NoTexture(ENV), kReflectivity, kDiffuse,
                                                       kSpecular,                     kPower,        kEmissive};

// Stage 0's alpha comes from the texture factor alone, as these surfaces have no texture alpha to
// multiply it by. FIRST also loads the factor, and one factor serves all stages, so a list that
// needs it for the reflection's strength writes alphaOp(0, SELECTARG2) itself. FIRST placed after
// ENV_MADD would replace the reflection factor.
#define FIRST alphaOp(0, SELECTARG2), factor(kFactorPlain)
#define ALPHA_BACK alphaOp(0, MODULATE)

// --- CMaterial_Color --------------------------------------------------------------------------------
constexpr Step kColorLit[] = {material(kMaterialDiffuse), colorOp(0, SELECTARG2), FIRST, restore(), colorOp(0, MODULATE),
                              ALPHA_BACK};
// Stage 0 multiplies the vertices' specular colour by their diffuse colour, so 0.5 and 0.6 give
// 0.3. The level 0 list that follows leaves the specular colour out.
constexpr Step kColorPrelit1[] = {colorArg1(0, SPECULAR), FIRST, restore(), colorArg1(0, TEXTURE), ALPHA_BACK};
constexpr Step kColorPrelit0[] = {FIRST, restore(), ALPHA_BACK};
// The light map replaces the diffuse colour here. In stage 0 CURRENT means the diffuse colour, and
// pointing argument 2 at SPECULAR drops it, which gives map times specular. Level 0 selects the
// map alone.
constexpr Step kColorLightmap1[] = {bind(0, LIGHTMAP), colorArg2(0, SPECULAR), FIRST, restore(), release(0, LIGHTMAP),
                                    colorArg2(0, CURRENT), ALPHA_BACK};
constexpr Step kColorLightmap0[] = {bind(0, LIGHTMAP), colorOp(0, SELECTARG1), FIRST, restore(), release(0, LIGHTMAP),
                                    colorOp(0, MODULATE), ALPHA_BACK};
constexpr Step kColorLayer1[] = {bind(0, LAYER), colorOp(1, MODULATE), colorArg1(1, SPECULAR), FIRST, restore(),
                                 release(0, LAYER), colorOp(1, DISABLE), colorArg1(1, TEXTURE), ALPHA_BACK};
constexpr Step kColorLayer0[] = {bind(0, LAYER), FIRST, restore(), release(0, LAYER), ALPHA_BACK};
constexpr Step kColorLamps1[] = {bind(0, LAMPS), tci(0, 1), colorOp(0, ADD), colorOp(1, MODULATE), colorArg1(1, SPECULAR),
                                 FIRST, restore(), release(0, LAMPS), tci(0, 0), colorOp(0, MODULATE),
                                 colorOp(1, DISABLE), colorArg1(1, TEXTURE), ALPHA_BACK};
constexpr Step kColorLamps0[] = {bind(0, LAMPS), tci(0, 1), colorOp(0, ADD), FIRST, restore(), release(0, LAMPS),
                                 tci(0, 0), colorOp(0, MODULATE), ALPHA_BACK};
// Three stages compute (layer * diffuse + lamps) * specular in one pass. With 0.8, 0.5, 0.1 and
// 0.6 that is (0.4 + 0.1) * 0.6 = 0.3.
constexpr Step kColorLayerLamps2[] = {bind(0, LAYER), bind(1, LAMPS), colorOp(1, ADD), colorOp(2, MODULATE),
                                      colorArg1(2, SPECULAR), FIRST, restore(), release(0, LAYER), release(1, LAMPS),
                                      colorOp(1, DISABLE), colorOp(2, DISABLE), colorArg1(2, TEXTURE), ALPHA_BACK};
// This gives the same product with two stages. The first pass draws layer * diffuse + lamps, and
// the second multiplies the frame by the specular colour, which stage 0 selects alone. Stage 1
// must be disabled before the second pass, or it would still add to that colour.
constexpr Step kColorLayerLamps1[] = {bind(0, LAYER), bind(1, LAMPS), colorOp(1, ADD), FIRST, nextPass(),
                                      multiplyBlend(), release(0, LAYER), release(1, LAMPS), colorOp(0, SELECTARG2),
                                      colorArg2(0, SPECULAR), alphaOp(0, MODULATE), colorOp(1, DISABLE), restore(),
                                      restoreBlend(), colorOp(0, MODULATE), colorArg2(0, CURRENT)};
// The lowest level keeps to one pass by leaving out the specular colour, and draws without mip
// maps until mipBack().
constexpr Step kColorLayerLamps0[] = {bind(0, LAYER), bind(1, LAMPS), colorOp(1, ADD), mipNone(), FIRST, restore(),
                                      release(0, LAYER), release(1, LAMPS), colorOp(1, DISABLE), mipBack(), ALPHA_BACK};

// The row is the PrelitConfig value and the column is the technique level, so the row order must
// follow the enum. GetPassCount does not look into these lists: adding or removing a nextPass()
// here needs the same change there. An empty entry means the configuration has no list at that
// level.
const Program kColorPrograms[5][3] = {
    {kColorPrelit0, kColorPrelit1, {}}, {kColorLightmap0, kColorLightmap1, {}},
    {kColorLayer0, kColorLayer1, {}},   {kColorLamps0, kColorLamps1, {}},
    {kColorLayerLamps0, kColorLayerLamps1, kColorLayerLamps2},
};

// --- CMaterial_ColorSpecular ------------------------------------------------------------------------
constexpr Step kColorSpecular[] = {specularOn(), material(kMaterialDiffuseSpecular), colorOp(0, SELECTARG2), FIRST,
                                   restore(), specularOff(), colorOp(0, MODULATE), ALPHA_BACK};

// --- CMaterial_ColorSpheremap -----------------------------------------------------------------------
#define ENV_MADD(s) bind(s, ENV), sphere(s), factor(kFactorReflectB), colorOp(s, MULTIPLYADD), colorArg2(s, TFACTOR)
// This undoes ENV_MADD(s), which makes stage s compute environment * factor + the colour so far:
// 0.6 * 0.5 + 0.4 = 0.7. It suits stages from 1 up, because it ends by disabling the stage. Stage
// 0 must return to MODULATE, so lists with the environment in stage 0 spell out their own undo.
#define ENV_MADD_UNDO(s) release(s, ENV), plain(s), colorOp(s, DISABLE), colorArg2(s, CURRENT)
constexpr Step kSphereLit1[] = {material(kMaterialDiffuse), ENV_MADD(1), colorOp(0, SELECTARG2), alphaOp(0, SELECTARG2),
                                restore(), ENV_MADD_UNDO(1), colorOp(0, MODULATE), ALPHA_BACK};
// With a single stage there is no room to scale the reflection, so the environment is added to the
// diffuse colour at full strength: 0.6 + 0.4 = 1.0, where level 1 with a factor of 0.5 gives 0.7.
constexpr Step kSphereLit0[] = {material(kMaterialDiffuse), bind(0, ENV), sphere(0), colorOp(0, ADD), FIRST, restore(),
                                release(0, ENV), plain(0), colorOp(0, MODULATE), ALPHA_BACK};
constexpr Step kSpherePrelit1[] = {ENV_MADD(1), colorArg1(0, SPECULAR), alphaOp(0, SELECTARG2), restore(),
                                   ENV_MADD_UNDO(1), colorArg1(0, TEXTURE), ALPHA_BACK};
constexpr Step kSpherePrelit0[] = {bind(0, ENV), sphere(0), colorOp(0, ADD), FIRST, restore(), release(0, ENV), plain(0),
                                   colorOp(0, MODULATE), ALPHA_BACK};
// The reflection comes in after the light map has been multiplied by the specular colour, so dark
// areas of the map do not dim it.
constexpr Step kSphereLightmap1[] = {bind(0, LIGHTMAP), ENV_MADD(1), colorArg2(0, SPECULAR), alphaOp(0, SELECTARG2),
                                     restore(), release(0, LIGHTMAP), ENV_MADD_UNDO(1), colorArg2(0, CURRENT),
                                     ALPHA_BACK};
constexpr Step kSphereLightmap0[] = {bind(0, LIGHTMAP), bind(1, ENV), sphere(1), colorOp(0, SELECTARG1), colorOp(1, ADD),
                                     mipNone(), FIRST, restore(), release(0, LIGHTMAP), release(1, ENV), plain(1),
                                     colorOp(0, MODULATE), colorOp(1, DISABLE), mipBack(), ALPHA_BACK};
// The layer and lamps programs differ only in what stage 0 gets.
#define LAYER_IN bind(0, LAYER)
#define LAYER_OUT release(0, LAYER)
#define LAMPS_IN bind(0, LAMPS), tci(0, 1), colorOp(0, ADD)
#define LAMPS_OUT release(0, LAMPS), tci(0, 0), colorOp(0, MODULATE)
// This makes three lists for one light texture. Level 2 uses three stages: the light, times
// specular, plus the scaled environment. Level 1 draws the first two, then adds environment *
// factor in a second pass; the factor loaded in the first pass serves that pass's alpha and the
// second's colour, so nothing may reload it between them. OUT precedes bind(0, ENV) because both
// work on stage 0. Level 0 adds the environment unscaled and omits the specular colour.
#define SPHERE_ONE_TEXTURE(IN, OUT, TAG)                                                                            \
    constexpr Step k##TAG##2[] = {IN, ENV_MADD(2), colorOp(1, MODULATE), colorArg1(1, SPECULAR), alphaOp(0, SELECTARG2), \
                                  restore(), OUT, ENV_MADD_UNDO(2), colorOp(1, DISABLE), colorArg1(1, TEXTURE),       \
                                  ALPHA_BACK};                                                                        \
    constexpr Step k##TAG##1[] = {IN, colorOp(1, MODULATE), colorArg1(1, SPECULAR), alphaOp(0, SELECTARG2),          \
                                  factor(kFactorReflectA), nextPass(), additiveBlend(), OUT, bind(0, ENV), sphere(0), \
                                  colorOp(0, MODULATE), colorArg2(0, TFACTOR), alphaOp(0, MODULATE),                  \
                                  colorOp(1, DISABLE), colorArg1(1, TEXTURE), restore(), endBlend(), release(0, ENV), \
                                  plain(0), colorArg2(0, CURRENT)};                                                   \
    constexpr Step k##TAG##0[] = {IN, bind(1, ENV), sphere(1), colorOp(1, ADD), mipNone(), FIRST, restore(), OUT,     \
                                  release(1, ENV), plain(1), colorOp(1, DISABLE), mipBack(), ALPHA_BACK};
SPHERE_ONE_TEXTURE(LAYER_IN, LAYER_OUT, SphereLayer)
SPHERE_ONE_TEXTURE(LAMPS_IN, LAMPS_OUT, SphereLamps)
#undef SPHERE_ONE_TEXTURE
constexpr Step kSphereLayerLamps2[] = {bind(0, LAYER), bind(1, LAMPS), ENV_MADD(3), colorOp(1, ADD), colorOp(2, MODULATE),
                                       colorArg1(2, SPECULAR), alphaOp(0, SELECTARG2), restore(), release(0, LAYER),
                                       release(1, LAMPS), ENV_MADD_UNDO(3), colorOp(1, DISABLE), colorOp(2, DISABLE),
                                       colorArg1(2, TEXTURE), ALPHA_BACK};
// The order of the three passes decides the result: light, times specular, plus reflection. With
// 0.5, 0.6 and 0.2 that is 0.5 * 0.6 + 0.2 = 0.5. Adding the reflection before the multiplying
// pass would give (0.5 + 0.2) * 0.6 = 0.42. The last pass switches straight from the multiplying
// to the additive blend, so endBlend() alone closes both.
constexpr Step kSphereLayerLamps1[] = {bind(0, LAYER), bind(1, LAMPS), colorOp(1, ADD), factor(kFactorReflectA),
                                       alphaOp(0, SELECTARG2), nextPass(), multiplyBlend(), release(0, LAYER),
                                       release(1, LAMPS), colorOp(0, SELECTARG2), colorArg2(0, SPECULAR),
                                       alphaOp(0, MODULATE), colorOp(1, DISABLE), nextPass(), additiveBlend(),
                                       bind(0, ENV), sphere(0), colorOp(0, MODULATE), colorArg2(0, TFACTOR), restore(),
                                       endBlend(), release(0, ENV), plain(0), colorArg2(0, CURRENT)};
// Even the lowest level needs two passes here, since layer and lamps fill both stages and the
// reflection has to be added afterwards. The specular colour is left out. Mip maps come back
// before the second pass, so the environment is drawn with them.
constexpr Step kSphereLayerLamps0[] = {bind(0, LAYER), bind(1, LAMPS), colorOp(1, ADD), factor(kFactorReflectA),
                                       alphaOp(0, SELECTARG2), mipNone(), nextPass(), additiveBlend(), release(0, LAYER),
                                       release(1, LAMPS), bind(0, ENV), sphere(0), colorOp(0, MODULATE),
                                       colorArg2(0, TFACTOR), alphaOp(0, MODULATE), colorOp(1, DISABLE), mipBack(),
                                       restore(), endBlend(), release(0, ENV), plain(0), colorArg2(0, CURRENT)};

const Program kSpherePrograms[5][3] = {
    {kSpherePrelit0, kSpherePrelit1, {}},           {kSphereLightmap0, kSphereLightmap1, {}},
    {kSphereLayer0, kSphereLayer1, kSphereLayer2},  {kSphereLamps0, kSphereLamps1, kSphereLamps2},
    {kSphereLayerLamps0, kSphereLayerLamps1, kSphereLayerLamps2},
};

// --- CMaterial_ColorSpecularSpheremap ---------------------------------------------------------------
constexpr Step kSpecSphere1[] = {specularOn(), material(kMaterialDiffuseSpecular), ENV_MADD(1), colorOp(0, SELECTARG2),
                                 alphaOp(0, SELECTARG2), restore(), specularOff(), ENV_MADD_UNDO(1),
                                 colorOp(0, MODULATE), ALPHA_BACK};
// This list leaves stage 0's alpha operation at MODULATE, so the environment texture's alpha
// counts, and there is no ALPHA_BACK to undo.
constexpr Step kSpecSphere0[] = {specularOn(), material(kMaterialDiffuseSpecular), bind(0, ENV), sphere(0),
                                 colorOp(0, ADD), factor(kFactorPlain), restore(), specularOff(), release(0, ENV),
                                 plain(0), colorOp(0, MODULATE)};
// A blended surface is drawn in two passes: first the diffuse colour with the factor's alpha, then
// the highlight and the scaled environment added on top. Specular lighting is switched on for the
// second pass alone, which keeps the highlight from being counted twice.
constexpr Step kSpecSphereBlended[] = {material(kMaterialDiffuse), factor(kFactorReflectA), alphaOp(0, SELECTARG2),
                                       nextPass(), additiveBlend(), specularOn(), material(kMaterialSpecularScaled),
                                       bind(0, ENV), alphaOp(0, MODULATE), colorArg2(0, TFACTOR), sphere(0), restore(),
                                       endBlend(), specularOff(), release(0, ENV), plain(0), colorArg2(0, CURRENT)};
#undef ENV_MADD
#undef ENV_MADD_UNDO
#undef FIRST
#undef ALPHA_BACK

bool prelit(const CMaterial& m) { return m.flags & MCF_PRELIT; }
}  // namespace

// --- CMaterial_Color --------------------------------------------------------------------------------
CMaterial* CMaterial_Color::Create(std::int32_t, const MaterialParam* given, int count, std::uint32_t flags) {
    return makeMaterial<CMaterial_Color>(48, kColorParams, given, count, flags);
}

// Stores the mode that SetupPass reads later, so it has to be called first for each mode. In mode
// 3 an unlit-by-vertex material has nothing to draw and gets 0. The one configuration with two
// passes is layer plus lamps at level 1, matching kColorLayerLamps1.
int CMaterial_Color::GetPassCount(int mode_) {
    mode = mode_;
    if (mode == 3) {
        if (!prelit(*this)) return 0;
        PrelitConfig c = prelitConfig(*this);
        return c == kConfigLayerLamps && configLevel(techniqueLevels(kEntryColor), c) == 1 ? 2 : 1;
    }
    if (mode == 9) return 4;
    return prelit(*this) ? 4 : 1;
}

// The hand-off test comes before the material's own lists, as it covers passes the lists know
// nothing of. In mode 3 the configuration and level are worked out again, so they must not change
// between GetPassCount and the last SetupPass. A level without a list sets nothing up.
int CMaterial_Color::SetupPass(int pass) {
    if (handsOff(*this, mode)) return handOffPass(*this, pass);
    if (mode == 0 || mode == 1) return runProgram(*this, kColorLit, pass);
    if (mode != 3) return 1;
    PrelitConfig c = prelitConfig(*this);
    return runOrNothing(*this, programOf(kColorPrograms[c], configLevel(techniqueLevels(kEntryColor), c)), pass);
}

void CMaterial_Color::GetVertexFormat(MaterialVertexFormat& out) {
    out = MaterialVertexFormat{};
    out.flags = prelit(*this) ? 0x1C1 : 0x41;
    addPrelitSets(*this, out, 0);
}

// --- CMaterial_ColorSpecular ------------------------------------------------------------------------
CMaterial* CMaterial_ColorSpecular::Create(std::int32_t kind, const MaterialParam* given, int count, std::uint32_t flags) {
    // Prelit and simple materials lose the highlight and become a CMaterial_Color, which ignores
    // the kind passed in and is made with 48.
    if (flags & (MCF_PRELIT | MCF_SIMPLE)) return CMaterial_Color::Create(kind, given, count, flags);
    return makeMaterial<CMaterial_ColorSpecular>(49, kColorSpecularParams, given, count, flags);
}

int CMaterial_ColorSpecular::GetPassCount(int mode_) {
    mode = mode_;
    // SetupPass runs its list whatever the mode, so this 0 is what keeps the material out of other
    // modes.
    return mode == 0 || mode == 1 ? 1 : 0;
}

int CMaterial_ColorSpecular::SetupPass(int pass) { return runProgram(*this, kColorSpecular, pass); }

void CMaterial_ColorSpecular::GetVertexFormat(MaterialVertexFormat& out) {
    out = MaterialVertexFormat{};
    out.flags = 0x41;
}

// --- CMaterial_ColorSpheremap -----------------------------------------------------------------------
CMaterial* CMaterial_ColorSpheremap::Create(std::int32_t kind, const MaterialParam* given, int count, std::uint32_t flags) {
    // Prelit materials stay in this class, unlike the specular kind, because kSpherePrograms
    // covers them.
    if (flags & MCF_SIMPLE) return CMaterial_Color::Create(kind, given, count, flags);
    return makeMaterial<CMaterial_ColorSpheremap>(50, kColorSpheremapParams, given, count, flags);
}

int CMaterial_ColorSpheremap::GetPassCount(int mode_) {
    mode = mode_;
    if (mode == 3) {
        if (!prelit(*this)) return 0;
        PrelitConfig c = prelitConfig(*this);
        int level = configLevel(techniqueLevels(kEntryColorSpheremap), c);
        switch (c) {
        // Level 0 needs two passes, level 1 three and level 2 one: a higher level is not simply
        // fewer passes. These numbers mirror the three kSphereLayerLamps lists.
        case kConfigLayerLamps: return level == 0 ? 2 : level == 1 ? 3 : 1;
        case kConfigLayer:
        case kConfigLamps: return level == 1 ? 2 : 1;
        default: return 1;
        }
    }
    if (mode == 9) return 4;
    return prelit(*this) ? 4 : 1;
}

int CMaterial_ColorSpheremap::SetupPass(int pass) {
    if (handsOff(*this, mode)) return handOffPass(*this, pass);
    const TechniqueLevels& l = techniqueLevels(kEntryColorSpheremap);
    if (mode == 0 || mode == 1) {
        const Program lit[] = {kSphereLit0, kSphereLit1};
        // The lit variants depend on the base level, not on a prelit configuration.
        return runOrNothing(*this, programOf(lit, l.base), pass);
    }
    if (mode != 3) return 1;
    PrelitConfig c = prelitConfig(*this);
    return runOrNothing(*this, programOf(kSpherePrograms[c], configLevel(l, c)), pass);
}

void CMaterial_ColorSpheremap::GetVertexFormat(MaterialVertexFormat& out) {
    out = MaterialVertexFormat{};
    out.flags = prelit(*this) ? 0x1C1 : 0x41;
    addPrelitSets(*this, out, 0);
}

// --- CMaterial_ColorSpecularSpheremap ---------------------------------------------------------------
CMaterial* CMaterial_ColorSpecularSpheremap::Create(std::int32_t kind, const MaterialParam* given, int count,
                                                    std::uint32_t flags) {
    // The fallback can take two steps. A simple material goes to CMaterial_ColorSpheremap, which
    // passes it on to CMaterial_Color, while one that is just prelit stops at the sphere-mapped
    // kind.
    if (flags & (MCF_PRELIT | MCF_SIMPLE)) return CMaterial_ColorSpheremap::Create(kind, given, count, flags);
    return makeMaterial<CMaterial_ColorSpecularSpheremap>(51, kColorSpecularSpheremapParams, given, count, flags);
}

int CMaterial_ColorSpecularSpheremap::GetPassCount(int mode_) {
    mode = mode_;
    if (mode != 0 && mode != 1) return 0;
    // SetupPass chooses its list by the same flag. If the flag changed between the two calls, the
    // count and the list would disagree.
    return (flags & MCF_ALPHA_BLEND) ? 2 : 1;
}

int CMaterial_ColorSpecularSpheremap::SetupPass(int pass) {
    if (flags & MCF_ALPHA_BLEND) return runProgram(*this, kSpecSphereBlended, pass);
    const Program byLevel[] = {kSpecSphere0, kSpecSphere1};
    return runOrNothing(*this, programOf(byLevel, techniqueLevels(kEntryColorSpecularSpheremap).base), pass);
}

void CMaterial_ColorSpecularSpheremap::GetVertexFormat(MaterialVertexFormat& out) {
    out = MaterialVertexFormat{};
    out.flags = 0x41;
}

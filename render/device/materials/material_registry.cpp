// The registry: technique levels, their validation on the device and the warm-up draws, and what
// the registry makes for the life of a device (the default material, the ramp and test textures).
#include "render/device/materials/material_registry.h"
#include "render/device/materials/material_shadow.h"

#include "render/device/materials/material_classes.h"
#include "render/device/materials/material_local.h"
#include "render/device/shaders/shaders.h"
#include "render/device/textures/texture.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {
constexpr int X = 0;  // a level the entry has none of (it is never validated nor read)

struct EntryInit {
    const char* name;
    TechniqueLevels levels;
};

// Rows are looked up by MaterialEntry value, so their order must follow that enum. Each number is
// the level that validation tries first and lowers from; -1 means that no technique is left.
const EntryInit kEntries[kEntryCount] = {
    {"CMaterial_Color", {0, 1, 1, 1, 2, 1}},
    {"CMaterial_ColorSpecular", {0, X, X, X, X, X}},
    {"CMaterial_ColorSpheremap", {1, 1, 2, 2, 2, 1}},
    {"CMaterial_ColorSpecularSpheremap", {1, X, X, X, X, X}},
    {"CMaterial_Tex", {0, 0, 1, 1, 2, 1}},
    {"CMaterial_MixTA", {2, 2, 2, 2, 2, 2}},
    {"CMaterial_MixVCA", {0, 1, 1, 1, 1, 0}},
    {"CMaterial_ColorMixTex", {0, 1, 2, 2, 2, 1}},
    {"CMaterial_TexSpecular", {0, X, X, X, X, X}},
    {"CMaterial_MixTASpecular", {2, -1, -1, X, X, X}},
    {"CMaterial_MixVCASpecular", {X, X, X, X, X, X}},
    {"CMaterial_ColorMixTexSpecular", {0, X, X, X, X, X}},
    {"CMaterial_TexSpheremap", {1, 2, 2, 2, 2, 2}},
    {"CMaterial_MixTASpheremap", {3, X, X, X, X, X}},
    {"CMaterial_MixVCASpheremap", {X, X, X, X, X, X}},
    {"CMaterial_ColorMixTexSpheremap", {1, X, X, X, X, X}},
    {"CMaterial_TexSpecularSpheremap", {1, X, X, X, X, X}},
    {"CMaterial_MixTASpecularSpheremap", {3, X, X, X, X, X}},
    {"CMaterial_MixVCASpecularSpheremap", {X, X, X, X, X, X}},
    {"CMaterial_ColorMixTexSpecularSpheremap", {1, X, X, X, X, X}},
    {"CMaterial_MixTASpecularSpheremapMasked", {3, X, X, X, X, X}},
    {"CMaterial_TexMulVC", {0, 0, 2, 2, 2, 1}},
    {"CMaterial_TexBump", {0, X, X, X, X, X}},
    {"CMaterial_TexBumpSpecular", {0, X, X, X, X, X}},
    {"CMaterial_MixTABumpSpecular", {0, 0, 0, X, X, X}},
    {"CMaterial_Weld", {0, X, X, X, X, X}},
    {"CMaterial_ProjectedShadowTexture", {0, X, X, X, X, X}},
    {"CMaterial_ShadowMap", {0, X, X, X, X, X}},
};

// Which levels each entry validates: base, prelit, layer, lamps, layer and lamps, lightmap.
struct Validated {
    bool base, prelit, layer, lamps, layerLamps, lightmap;
};
// A false here becomes a null pointer in validateEntry, and lower leaves a null level alone, so
// that level keeps its value from the table.
Validated validatedOf(MaterialEntry e) {
    switch (e) {
    case kEntryColor:
    case kEntryColorSpheremap:
    case kEntryTex:
    case kEntryMixTA:
    case kEntryMixVCA:
    case kEntryColorMixTex:
    case kEntryTexSpheremap:
    case kEntryTexMulVC: return {true, true, true, true, true, true};
    case kEntryMixTASpecular:
    case kEntryMixTABumpSpecular: return {true, true, true, false, false, false};
    case kEntryMixVCASpecular:
    case kEntryMixVCASpheremap:
    case kEntryMixVCASpecularSpheremap: return {false, false, false, false, false, false};
    default: return {true, false, false, false, false, false};
    }
}

TechniqueLevels g_levels[kEntryCount];
// techniqueLevels fills the table on first access. The helpers in this namespace index g_levels
// directly, so InitMaterials calls techniqueLevels before it validates anything.
bool g_levelsSet = false;
MaterialRegistry g_registry;

void setInitialLevels() {
    for (int i = 0; i < kEntryCount; ++i) g_levels[i] = kEntries[i].levels;
    g_levelsSet = true;
}

// One attempt at the present levels: every pass of the material in the mode validates.
bool validates(CMaterial& m, int mode, std::uint32_t flags) {
    C3DLow* low = c3dLow();
    GpuDevice* d = c3dDevice();
    // The caller's flags replace the object's and are not put back, which suits objects made just
    // for the test.
    m.flags = flags;
    int n = low->BeginMaterial(&m, mode);
    // A failed pass does not end the loop, so EndMaterial still follows a BeginMaterial that
    // reported passes. With no passes nothing is tested and the level counts as valid; with passes
    // but no device it fails.
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        low->SetMaterialPass(&m, i);
        std::uint32_t passes = 0;
        if (!d || gpuFailed(d->ValidateDevice(&passes))) ok = false;
    }
    if (n > 0) low->EndMaterial(&m);
    return ok;
}

// Lowers *level until the material validates; true when a technique is left.
bool lower(CMaterial& m, int* level, int mode, std::uint32_t flags) {
    if (!level || *level < 0) return false;
    // The level is a reference into the shared table, so each decrement changes what the next
    // attempt runs with. From 2, if 2 fails and 1 validates, the level stays at 1; if 0 fails as
    // well it ends at -1 and the result is false.
    while (!validates(m, mode, flags)) {
        if (--*level < 0) return false;
    }
    return true;
}

// Makes an object of the entry's class without parameters, under a kind id of that class. The
// caller owns it and must Delete it.
CMaterial* testObject(MaterialEntry e) {
    switch (e) {
    case kEntryColor: return CMaterial_Color::Create(48, nullptr, 0, 0);
    case kEntryColorSpecular: return CMaterial_ColorSpecular::Create(49, nullptr, 0, 0);
    case kEntryColorSpheremap: return CMaterial_ColorSpheremap::Create(50, nullptr, 0, 0);
    case kEntryColorSpecularSpheremap: return CMaterial_ColorSpecularSpheremap::Create(51, nullptr, 0, 0);
    case kEntryTex: return CMaterial_Tex::Create(0, nullptr, 0, 0);
    case kEntryMixTA: return CMaterial_MixTA::Create(1, nullptr, 0, 0);
    // The four MixVCA entries share one class. The last three have no level to validate, so for
    // them the object is made and deleted without touching the table.
    case kEntryMixVCA:
    case kEntryMixVCASpecular:
    case kEntryMixVCASpheremap:
    case kEntryMixVCASpecularSpheremap: return CMaterial_MixVCA::Create(2, nullptr, 0, 0);
    case kEntryColorMixTex: return CMaterial_ColorMixTex::Create(3, nullptr, 0, 0);
    case kEntryTexSpecular: return CMaterial_TexSpecular::Create(4, nullptr, 0, 0);
    case kEntryMixTASpecular: return CMaterial_MixTASpecular::Create(5, nullptr, 0, 0);
    case kEntryColorMixTexSpecular: return CMaterial_ColorMixTexSpecular::Create(7, nullptr, 0, 0);
    case kEntryTexSpheremap: return CMaterial_TexSpheremap::Create(8, nullptr, 0, 0);
    case kEntryMixTASpheremap:
        // With a base of -1 lower has nothing to try, so the plain MixTA merely has to be an
        // object on which Validate and Delete can be called.
        if (g_levels[e].base == -1) return CMaterial_MixTA::Create(1, nullptr, 0, 0);
        return CMaterial_MixTASpheremap::Create(9, nullptr, 0, 0);
    case kEntryColorMixTexSpheremap: return CMaterial_ColorMixTexSpheremap::Create(11, nullptr, 0, 0);
    case kEntryTexSpecularSpheremap: return CMaterial_TexSpecularSpheremap::Create(12, nullptr, 0, 0);
    case kEntryMixTASpecularSpheremap: return CMaterial_MixTASpecularSpheremap::Create(13, nullptr, 0, 0);
    case kEntryColorMixTexSpecularSpheremap: return CMaterial_ColorMixTexSpecularSpheremap::Create(15, nullptr, 0, 0);
    case kEntryMixTASpecularSpheremapMasked:
        return CMaterial_MixTASpecularSpheremapMasked::Create(21, nullptr, 0, 0);
    case kEntryTexMulVC: return CMaterial_TexMulVC::Create(54, nullptr, 0, 0);
    case kEntryWeld: return CMaterial_Weld::Create(kKindWeld, nullptr, 0, 0);
    case kEntryProjectedShadowTexture: return CMaterial_ProjectedShadowTexture::Create(kKindProjectedShadowTexture, nullptr, 0, 0);
    case kEntryShadowMap: return CMaterial_ShadowMap::Create(kKindShadowMap, nullptr, 0, 0);
    default: return CMaterial_Tex::Create(0, nullptr, 0, 0);
    }
}

void validateEntry(MaterialEntry e) {
    CMaterial* m = testObject(e);
    // A reference into g_levels, so what Validate lowers is at once the level that techniqueLevels
    // hands out.
    TechniqueLevels& l = g_levels[e];
    Validated v = validatedOf(e);
    m->Validate(kEntries[e].name, v.base ? &l.base : nullptr, v.prelit ? &l.prelit : nullptr,
                v.layer ? &l.layer : nullptr, v.lamps ? &l.lamps : nullptr, v.layerLamps ? &l.layerLamps : nullptr,
                v.lightmap ? &l.lightmap : nullptr);
    m->Delete(1);
}

// Takes the pointer by reference to clear the registry's own field. validateBump reads a non-null
// field as a loaded program, so a stale pointer would keep the entry available.
template <class T> void release(T*& shader) {
    ReleaseShader(shader);
    shader = nullptr;
}

// A bump entry: its programs when the card runs shaders 1.1, and validation of its own object.
// Without the programs the entry is not available and the factory makes the textured fallback.
void validateBump(MaterialEntry e, bool shaders, const char* vsName, const char* psName, GpuVertexShader** vs,
                  GpuPixelShader** ps) {
    TechniqueLevels& l = g_levels[e];
    if (shaders) {
        *vs = LoadVertexShader(vsName);
        *ps = LoadPixelShader(psName);
    }
    // One missing program is enough to drop the entry. If just one of the two loaded, it stays in
    // the registry until ReleaseMaterials.
    if (!*vs || !*ps) {
        l.base = -1;
        // The mix entry is the bump entry with prelit and layer techniques of its own, so these
        // are withdrawn together with the base.
        if (e == kEntryMixTABumpSpecular) l.prelit = l.layer = -1;
        return;
    }
    // The mix of kind 29 is validated on itself; its levels are its own programs'.
    CMaterial* m = e == kEntryTexBump             ? CMaterial_TexBump::Create(24, nullptr, 0, 0)
                   : e == kEntryTexBumpSpecular ? CMaterial_TexBumpSpecular::Create(28, nullptr, 0, 0)
                                                : CMaterial_MixTABumpSpecular::makeTestObject(nullptr, 0, MCF_PRELIT);
    bool mix = e == kEntryMixTABumpSpecular;
    m->Validate(kEntries[e].name, &l.base, mix ? &l.prelit : nullptr, mix ? &l.layer : nullptr, nullptr, nullptr,
                nullptr);
    m->Delete(1);
}

// The ramp that fades a projected shadow along its projection.
Texture* makeRampTexture() {
    C3DLow* low = c3dLow();
    Texture* t = low->CreateTexture(256, 1, 1, 3);
    if (!t) return nullptr;
    std::uint32_t texels[256];
    for (std::uint32_t i = 0; i < 256; ++i) {
        // Rises by 4 a texel from 0 to 252 at texel 63, holds 255 from 64 to 127, then falls by 16
        // a texel from 240 at 128 to 0 at 143, and stays 0 to the end.
        std::uint32_t v = i < 64 ? 4 * i : i < 128 ? 255 : i < 144 ? (143 - i) * 16 : 0;
        // Copies the value into the four bytes of the texel: 252 (0xFC) becomes 0xFCFCFCFC. It
        // never exceeds 255, so no byte carries into the next.
        texels[i] = v * 0x01010101u;
    }
    t->LoadLevelFromMemory(0, texels);
    return t;
}
}  // namespace

const char* materialEntryName(MaterialEntry entry) { return kEntries[entry].name; }

// Returns the live entry, not a copy: callers see the levels as validation has lowered them so
// far, and a write through the reference changes them for everyone.
TechniqueLevels& techniqueLevels(MaterialEntry entry) {
    if (!g_levelsSet) setInitialLevels();
    return g_levels[entry];
}

// Brings back the untested starting levels, so InitMaterials has to run afterwards to fit them to
// the device. InitMaterials does not call this itself; without it, a second run goes on from the
// levels already lowered.
void resetTechniqueLevels() {
    setInitialLevels();
    g_registry.mixVcaUnavailable = false;
    g_registry.waterTechnique = -1;
    g_registry.lampFlag = true;
}

MaterialRegistry& materialRegistry() { return g_registry; }

// An alpha-tested material is not handed off and gets 0. So does any material while there is no
// default one, which includes the validation in InitMaterials, since the default material is made
// after it.
int handOffPass(const CMaterial& material, int pass) {
    if (material.flags & MCF_ALPHA_TEST) return 0;
    CMaterial* d = g_registry.defaultMaterial;
    return d ? d->SetupPass(pass) : 0;
}

// Tries the unlit-flag case in mode 0 and the others in mode 3 with MCF_PRELIT, each warmed up
// once a level validates. A null or negative level is skipped, and the lightmap, layer and lamps
// cases also need the object to have the matching parameter.
void CMaterial::Validate(const char*, int* base, int* prelit, int* layer, int* lamps, int* layerLamps, int* lightmap) {
    C3DLow* low = c3dLow();
    if (!low) return;
    // Passes that switch lighting off leave it to their caller to switch it on again.
    bool lighting = low->Lighting();
    if (lower(*this, base, 0, 0)) WarmUp(0, 0);
    if (lower(*this, prelit, 3, MCF_PRELIT)) WarmUp(3, MCF_PRELIT);
    MaterialParam* lm = FindExactParam(MP_TEX_LIGHTMAP);
    MaterialParam* la = FindExactParam(MP_TEX_LAYER);
    MaterialParam* lp = FindExactParam(MP_TEX_LAMPS);
    Texture* test = g_registry.testTexture;
    Handle h = test ? test->handle() : 0;
    if (lightmap && *lightmap >= 0 && lm) {
        // The lightmap has an index only for this trial; -1 puts it back to none, so the layer and
        // lamps trials below run without it.
        lm->setTextureIndex(0);
        if (lower(*this, lightmap, 3, MCF_PRELIT)) WarmUp(3, MCF_PRELIT);
        lm->setTextureIndex(-1);
    }
    // Puts the test texture's handle straight into the parameters for one trial and clears it
    // afterwards, so the layer trial, the lamps trial and the one with both do not affect each
    // other.
    auto withBound = [&](int* level, std::initializer_list<MaterialParam*> bound) {
        for (MaterialParam* p : bound) p->value[0] = h;
        if (lower(*this, level, 3, MCF_PRELIT)) WarmUp(3, MCF_PRELIT);
        for (MaterialParam* p : bound) p->value[0] = 0;
    };
    if (layer && *layer >= 0 && la) withBound(layer, {la});
    if (lamps && *lamps >= 0 && lp) withBound(lamps, {lp});
    if (layerLamps && *layerLamps >= 0 && la && lp) withBound(layerLamps, {la, lp});
    low->SetLighting(lighting, false);
}

// Draws one triangle per pass so that the driver meets the material's states before the first real
// frame. It opens its own scene, so it must be called outside BeginScene and EndScene. Returns the
// pass count, or 0 without a device.
int CMaterial::WarmUp(int warmMode, std::uint32_t creationFlags) {
    C3DLow* low = c3dLow();
    GpuDevice* d = c3dDevice();
    if (!low || !d) return 0;
    flags = creationFlags;
    MaterialVertexFormat format;
    GetVertexFormat(format);
    std::uint32_t fvf = kGpuFvfXyz;
    // The stride must grow in step with the format bits, or the draw would read past the buffer.
    // Position, normal and two texture sets make 12 + 12 + 2 x 8 = 40 bytes, so three vertices
    // take 120.
    std::uint32_t stride = 12;
    if (format.flags & 0x40) fvf |= kGpuFvfNormal, stride += 12;
    if (format.flags & 0x80) fvf |= kGpuFvfDiffuse, stride += 4;
    if (format.flags & 0x100) fvf |= kGpuFvfSpecular, stride += 4;
    // A vertex format can describe at most eight texture coordinate sets.
    int sets = format.setCount < 0 ? 0 : format.setCount > 8 ? 8 : format.setCount;
    fvf |= gpuFvfTex(static_cast<std::uint32_t>(sets));
    stride += 8 * static_cast<std::uint32_t>(sets);
    // The three vertices are all zero, so the triangle has no area and covers no pixels, yet the
    // draw call still goes through with the pass's states.
    std::vector<std::uint8_t> vertices(3 * stride, 0);
    auto drawPasses = [&]() {
        int n = low->BeginMaterial(this, warmMode);
        for (int i = 0; i < n; ++i)
            if (low->SetMaterialPass(this, i)) {
                d->SetFVF(fvf);
                d->DrawPrimitiveUP(kGpuPtTriangleList, 1, vertices.data(), stride);
            }
        if (n > 0) low->EndMaterial(this);
        return n;
    };
    bool lighting = low->Lighting();
    int n = 0;
    d->BeginScene();
    if (!(creationFlags & MCF_PRELIT)) {
        // What the device layer kept is put back: the lights here live only for the warm-up.
        FogRecord fog;
        low->GetFog(&fog);
        // The table the scene gave the device layer, given back as it was.
        LightRecord* records = const_cast<LightRecord*>(low->LightRecords());
        int recordCount = low->LightRecordCount();
        const std::int32_t* active = low->ActiveLights();
        int activeCount = low->ActiveLightCount();
        low->SetFog(FogRecord{1, 0.0f, 1.0f, 0xFFFFFFFF});
        low->SetLighting(true, false);
        LightRecord lights[3] = {};
        const GpuLightType types[3] = {kGpuLightDirectional, kGpuLightPoint, kGpuLightSpot};
        for (int i = 0; i < 3; ++i) {
            GpuLight& l = lights[i].light;
            l.type = types[i];
            l.diffuse = l.specular = l.ambient = GpuColorValue{1, 1, 1, 1};
            l.position = GpuVector{1, 1, 1};
            l.direction = GpuVector{1, 0, 0};
            l.range = 100.0f;
            l.falloff = 1.0f;
            l.attenuation0 = 1.0f;
            // The inner cone angle theta may not exceed the outer angle phi, and phi may not
            // exceed pi.
            l.theta = 1.0f;
            l.phi = 2.0f;
            lights[i].intensity = 1.0f;
        }
        low->SetLights(lights, 3);
        std::int32_t indices[9];
        // One draw per pass with a light of every type compiles what the first frames would; the
        // sweep over every count of spot and point lights (25 light sets) made a device take a
        // minute to start on a software renderer.
        for (int points = 1; points <= 1; ++points)
            for (int spots = 1; spots <= 1; ++spots) {
                int k = 0;
                // The numbers index the lights array: 0 is directional, 1 point, 2 spot. One of
                // each gives {0, 2, 1}. Nine places leave room for eight spot and point lights
                // together if the loop bounds are raised.
                indices[k++] = 0;
                for (int s = 0; s < spots; ++s) indices[k++] = 2;
                for (int p = 0; p < points; ++p) indices[k++] = 1;
                low->SetActiveLights(indices, k);
                n = drawPasses();
            }
        low->SetActiveLights(nullptr, 0);
        // The slots the warm-up lit go back to the dark lights of the default states.
        for (std::uint32_t i = 0; i < 3; ++i) {
            GpuLight dark{};
            dark.type = kGpuLightDirectional;
            dark.direction = GpuVector{0, -1, 0};
            dark.range = 1.0f;
            d->SetLight(i, &dark);
        }
        // The table goes back before the active list, because the list holds indices into it.
        low->SetLights(records, recordCount);
        low->SetActiveLights(active, activeCount);
        low->SetFog(fog);
        setRenderState(kGpuRsFogColor, fog.colour);
    } else {
        low->SetLighting(false, false);
        n = drawPasses();
    }
    d->EndScene();
    low->SetLighting(lighting, false);
    return n;
}

void C3DLow::InitMaterials() {
    if (!device_) return;
    techniqueLevels(kEntryColor);  // the initial values, on first use
    MaterialRegistry& r = g_registry;
    // The passes leave the device material and the texture factor as they set them; the device
    // starts with its default ones.
    GpuMaterial material;
    device_->GetMaterial(&material);
    std::uint32_t factor = 0;
    device_->GetRenderState(kGpuRsTextureFactor, &factor);
    // Must exist before the first validateEntry, since Validate binds its handle for the layer and
    // lamps trials.
    r.testTexture = CreateTexture(128, 128, 1, 2);
    for (MaterialEntry e : {kEntryColor, kEntryColorSpecular, kEntryColorSpheremap, kEntryColorSpecularSpheremap})
        validateEntry(e);
    for (int i = 0; i < 4; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "skinmesh%d_diffenvmap.vsh", i + 1);
        r.skin[i] = LoadVertexShader(name);
    }
    for (MaterialEntry e : {kEntryTex, kEntryMixTA, kEntryMixVCA}) validateEntry(e);
    const TechniqueLevels& v = g_levels[kEntryMixVCA];
    // Has to follow the validation of kEntryMixVCA: a single one of the six levels at -1 marks the
    // whole kind as unavailable.
    r.mixVcaUnavailable = v.base == -1 || v.prelit == -1 || v.layer == -1 || v.lamps == -1 || v.layerLamps == -1 ||
                          v.lightmap == -1;
    validateEntry(kEntryColorMixTex);
    validateEntry(kEntryTexSpecular);
    // Set to -1 beforehand so that Validate skips both and can lower the base level alone.
    g_levels[kEntryMixTASpecular].prelit = -1;
    g_levels[kEntryMixTASpecular].layer = -1;
    for (MaterialEntry e :
         {kEntryMixTASpecular, kEntryMixVCASpecular, kEntryColorMixTexSpecular, kEntryTexSpheremap,
          kEntryMixTASpheremap, kEntryMixVCASpheremap, kEntryColorMixTexSpheremap, kEntryTexSpecularSpheremap,
          kEntryMixTASpecularSpheremap, kEntryMixVCASpecularSpheremap, kEntryColorMixTexSpecularSpheremap,
          kEntryMixTASpecularSpheremapMasked, kEntryTexMulVC})
        validateEntry(e);
    bool shaders = SupportsVertexShader(1, 1) && SupportsPixelShader(1, 1);
    validateBump(kEntryTexBump, shaders, "bump.vsh", "bump.psh", &r.bumpVertex, &r.bumpPixel);
    validateBump(kEntryTexBumpSpecular, shaders, "bump_spec.vsh", "bump_spec.psh", &r.bumpSpecularVertex,
                 &r.bumpSpecularPixel);
    validateBump(kEntryMixTABumpSpecular, shaders, "mixtabumpspec_vcprelit.vsh", "mixtabumpspec_vcprelit.psh",
                 &r.mixBumpVertex, &r.mixBumpPixel);
    r.waterTechnique = 0;
    validateEntry(kEntryWeld);
    r.rampTexture = makeRampTexture();
    validateEntry(kEntryProjectedShadowTexture);
    validateEntry(kEntryShadowMap);
    // The last entry has been validated, so nothing binds the test texture any more.
    delete r.testTexture;
    r.testTexture = nullptr;
    r.defaultMaterial = CreateMaterial(kKindProjectedLights, nullptr, 0, 0);
    device_->SetMaterial(&material);
    device_->SetRenderState(kGpuRsTextureFactor, factor);
}

// Undoes InitMaterials and nulls each field it frees, so a later InitMaterials starts from empty
// fields. The technique levels are not touched; resetTechniqueLevels does that.
void C3DLow::ReleaseMaterials() {
    MaterialRegistry& r = g_registry;
    for (GpuVertexShader*& s : r.skin) release(s);
    for (GpuVertexShader** s : {&r.bumpVertex, &r.bumpSpecularVertex, &r.mixBumpVertex}) release(*s);
    for (GpuPixelShader** s : {&r.bumpPixel, &r.bumpSpecularPixel, &r.mixBumpPixel}) release(*s);
    delete r.rampTexture;
    r.rampTexture = nullptr;
    delete r.testTexture;
    r.testTexture = nullptr;
    if (r.defaultMaterial) r.defaultMaterial->Delete(1);
    r.defaultMaterial = nullptr;
    // The camera's target goes with the device.
    materialShadowState() = MaterialShadowState{};
    camera_.target = nullptr;
}

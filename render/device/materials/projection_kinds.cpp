// The materials that project a texture onto what is drawn instead of mapping it by the vertices'
// coordinates: a decal multiplied onto the frame, the shadow-map pass's depth texture, and the
// shadow silhouette of the render-to-texture camera faded by the ramp.
#include "render/device/materials/material_classes.h"
#include "render/device/materials/material_local.h"
#include "render/device/materials/material_program.h"
#include "render/device/materials/material_shadow.h"
#include "render/device/materials/material_states.h"
#include "render/device/textures/texture.h"

// Lays a texture over surfaces already drawn by computing its coordinates from the camera-space
// position and multiplying the result into the frame. The three classes follow one protocol: pass
// 0 sets up the device for their only pass, and any other number puts states back, so a draw has
// to be followed by that second call. The two shadow materials hold no parameters of their own and
// read their textures and matrices at each pass from the one MaterialShadowState, which must be
// filled before they are drawn.
MaterialShadowState& materialShadowState() {
    static MaterialShadowState state;
    return state;
}

namespace {
const MaterialParam kDecalParams[] = {MaterialParam::Color(MP_DIFFUSE, 1, 1, 1, 1), MaterialParam::NoTexture(MP_TEX_BASE),
                                      MaterialParam::NoTexture(MP_TEX_SECOND)};

// Worked through the inverse multiply blend: where this colour arrives in full, the frame keeps
// 0.24 of its red, 0.16 of its green and 0.13 of its blue.
GpuMaterial shadowColour() {
    GpuMaterial m{};
    m.diffuse = GpuColorValue{0.76f, 0.84f, 0.87f, 1.0f};
    return m;
}

// Clamped in u, v and w, no mip levels, linear filters.
void projectedSampler(std::uint32_t s) {
    // Without the clamp the silhouette would repeat across everything outside the projected
    // square.
    clampSampler(s, true);
    setSamplerState(s, kGpuSampMipFilter, kGpuTexfNone);
    setSamplerState(s, kGpuSampMinFilter, kGpuTexfLinear);
    setSamplerState(s, kGpuSampMagFilter, kGpuTexfLinear);
}

// The stage's matrix therefore has to start from camera space, whatever space the projector was
// defined in.
void fromCameraSpace(std::uint32_t s, std::uint32_t count) {
    setStageState(s, kGpuTssTexCoordIndex, kGpuTciCameraSpacePosition);
    setStageState(s, kGpuTssTextureTransformFlags, count);
}

CMaterial* plainObject(CMaterial* m, std::int32_t kind, std::uint32_t flags) {
    m->kind = kind;
    m->flags = flags;
    return m;
}

// No coordinate sets are added, since the vertices' own coordinates go unused.
void shadowFormat(MaterialVertexFormat& out) {
    out = MaterialVertexFormat{};
    out.flags = 0xFC1;
}
}  // namespace

// --- CMaterial_ProjectedDecal ---------------------------------------------------------------------
CMaterial* CMaterial_ProjectedDecal::Create(std::int32_t, const MaterialParam* given, int count, std::uint32_t flags) {
    CMaterial* m = makeMaterial<CMaterial_ProjectedDecal>(kKindProjectedDecal, kDecalParams, given, count, flags, false);
    m->stateFlags = 0;
    return m;
}
int CMaterial_ProjectedDecal::GetPassCount(int) { return 1; }
int CMaterial_ProjectedDecal::SetupPass(int pass) {
    C3DLow* low = c3dLow();
    const MaterialParam& base = paramOr(*this, MP_TEX_BASE);
    if (pass != 0) {
        EndPassBlend();
        if (base.texture() != 0) {
            if (!(base.wrap() & 1)) setSamplerState(0, kGpuSampAddressU, kGpuTaddressWrap);
            if (!(base.wrap() & 2)) setSamplerState(0, kGpuSampAddressV, kGpuTaddressWrap);
        }
        setStageTexture(0, nullptr);
        setStageTexture(1, nullptr);
        setStageState(0, kGpuTssColorArg2, kGpuTaCurrent);
        setStageState(0, kGpuTssAlphaOp, kGpuTopModulate);
        setStageState(1, kGpuTssColorOp, kGpuTopDisable);
        setStageState(1, kGpuTssTexCoordIndex, 1);
        // Stage 1's alpha goes back to the baseline (disabled), which every program assumes.
        setStageState(1, kGpuTssAlphaOp, kGpuTopDisable);
        setStageState(1, kGpuTssAlphaArg1, kGpuTaTexture);
        setSamplerState(0, kGpuSampAddressU, kGpuTaddressWrap);
        setSamplerState(0, kGpuSampAddressV, kGpuTaddressWrap);
        setStageState(0, kGpuTssTextureTransformFlags, kGpuTtffDisable);
        setStageState(0, kGpuTssTexCoordIndex, 0);
        setRenderState(kGpuRsCullMode, low->CullMode());
        return 1;
    }
    BeginMultiplyBlend();
    low->BindTextureParam(0, base);
    setRenderState(kGpuRsZFunc, kGpuCmpLessEqual);
    setRenderState(kGpuRsCullMode, kGpuCullCw);
    setRenderState(kGpuRsZWriteEnable, 0);
    setRenderState(kGpuRsZEnable, kGpuZbTrue);
    // The diffuse parameter reaches stage 0 as a constant factor, so the decal's colour doesn't
    // depend on the lighting.
    setRenderState(kGpuRsTextureFactor, paramOr(*this, MP_DIFFUSE).packed());
    setStageState(0, kGpuTssColorArg2, kGpuTaTFactor);
    setStageState(0, kGpuTssAlphaOp, kGpuTopSelectArg1);
    const MaterialParam& second = paramOr(*this, MP_TEX_SECOND);
    // The second texture changes alpha only: colour passes through, and alpha is multiplied by one
    // minus the texture's, so 0.25 there leaves three quarters. Without it stage 1 stays disabled.
    if (boundTexture(second)) {
        low->BindTextureParam(1, second);
        setStageState(1, kGpuTssColorOp, kGpuTopSelectArg2);
        setStageState(1, kGpuTssAlphaOp, kGpuTopModulate);
        setStageState(1, kGpuTssAlphaArg1, kGpuTaTexture | kGpuTaComplement);
    }
    Matrix44 worldView;
    matrixMultiply44(&worldView, &low->GetWorldMatrix(), &low->GetViewMatrix());
    // Coordinates arrive in camera space but the projector starts from object space, so the
    // inverse of world times view comes first and the projector second. Swapping the factors would
    // project from the wrong space.
    Matrix44 inverse;
    inverse.setInverse(worldView);
    Matrix44 t;
    matrixMultiply44(&t, &inverse, &low->DecalProjector());
    setTextureTransform(0, toGpuMatrix(t));
    fromCameraSpace(0, kGpuTtffCount2);
    // Comes after the bind so that this addressing is the one in force.
    clampSampler(0, false);
    return 1;
}
void CMaterial_ProjectedDecal::GetVertexFormat(MaterialVertexFormat& out) { shadowFormat(out); }

// --- CMaterial_ShadowMap --------------------------------------------------------------------------
CMaterial* CMaterial_ShadowMap::Create(std::int32_t, const MaterialParam*, int, std::uint32_t flags) {
    return plainObject(new CMaterial_ShadowMap, kKindShadowMap, flags);
}
int CMaterial_ShadowMap::GetPassCount(int) { return 1; }
int CMaterial_ShadowMap::SetupPass(int pass) {
    const MaterialShadowState& s = materialShadowState();
    if (pass != 0) {
        EndPassBlend();
        setStageState(0, kGpuTssTexCoordIndex, 0);
        setStageState(0, kGpuTssTextureTransformFlags, kGpuTtffDisable);
        for (GpuSamplerState a : {kGpuSampAddressU, kGpuSampAddressV, kGpuSampAddressW})
            setSamplerState(0, a, kGpuTaddressWrap);
        for (GpuSamplerState f : {kGpuSampMipFilter, kGpuSampMinFilter, kGpuSampMagFilter})
            setSamplerState(0, f, kGpuTexfLinear);
        // Takes the complement off the texture argument, which would otherwise invert whatever
        // stage 0 draws next.
        setStageState(0, kGpuTssColorOp, kGpuTopModulate);
        setStageState(0, kGpuTssColorArg1, kGpuTaTexture);
        setStageState(0, kGpuTssColorArg2, kGpuTaCurrent);
        return 1;
    }
    BeginInverseMultiplyBlend();
    SetDeviceMaterial(shadowColour());
    setTextureTransform(0, toGpuMatrix(s.shadowTextureMatrix));
    projectedSampler(0);
    // Three coordinates, because the third is the depth that the hardware compares with the map.
    fromCameraSpace(0, kGpuTtffCount3);
    // The comparison gives 1 for lit and 0 for shadowed points. Inverted, a lit point sends 0 and
    // keeps the frame, while a shadowed one sends the shadow colour.
    setStageState(0, kGpuTssColorArg1, kGpuTaTexture | kGpuTaComplement);
    setStageTexture(0, s.shadowDepth ? s.shadowDepth->device() : nullptr);
    return 1;
}
void CMaterial_ShadowMap::GetVertexFormat(MaterialVertexFormat& out) { shadowFormat(out); }

// --- CMaterial_ProjectedShadowTexture -------------------------------------------------------------
CMaterial* CMaterial_ProjectedShadowTexture::Create(std::int32_t, const MaterialParam*, int, std::uint32_t flags) {
    return plainObject(new CMaterial_ProjectedShadowTexture, kKindProjectedShadowTexture, flags);
}
int CMaterial_ProjectedShadowTexture::GetPassCount(int) { return 1; }
int CMaterial_ProjectedShadowTexture::SetupPass(int pass) {
    C3DLow* low = c3dLow();
    const MaterialShadowState& s = materialShadowState();
    if (pass != 0) {
        EndPassBlend();
        setRenderState(kGpuRsZWriteEnable, 1);
        unprojectStage(0);
        unprojectStage(1);
        // unprojectStage leaves the operations alone, so stage 1 has to be switched off
        // separately.
        setStageState(1, kGpuTssColorOp, kGpuTopDisable);
        return 1;
    }
    BeginInverseMultiplyBlend();
    setRenderState(kGpuRsZWriteEnable, 0);
    Texture* ramp = materialRegistry().rampTexture;
    Matrix44 second{};
    if (s.atlasCurrent) {
        setStageTexture(0, stageTextureOf(s.atlasTexture));
        setStageTexture(1, stageTextureOf(ramp));
        setTextureTransform(0, toGpuMatrix(s.atlasEntryMatrix));
        projectedSampler(0);
        SetDeviceMaterial(shadowColour());
        fromCameraSpace(0, kGpuTtffCount2);
        const Matrix44& e = s.atlasEntryMatrix;
        // The ramp shares the silhouette's u, and its v is the entry's third coordinate, so the
        // fade can vary with the depth along the projection.
        for (int r = 0; r < 4; ++r) {
            second.at(r, 0) = e.at(r, 0);
            second.at(r, 1) = e.at(r, 2);
        }
        second.at(2, 2) = 1;
        second.at(3, 3) = 1;
    } else {
        setStageTexture(0, stageTextureOf(s.cameraTarget));
        setStageTexture(1, stageTextureOf(ramp));
        setTextureTransform(0, toGpuMatrix(s.cameraTextureMatrix));
        setRenderState(kGpuRsTextureFactor, 0xFFFFFFFF);
        projectedSampler(0);
        GpuMaterial m{};
        // The blend darkens by this value, so 0 draws no shadow and 0.5 takes away at most half of
        // the frame.
        float o = low->GlobalAlpha();
        m.diffuse = GpuColorValue{o, o, o, 1.0f};
        SetDeviceMaterial(m);
        fromCameraSpace(0, kGpuTtffCount2);
        if (s.pole) {
            // Here the fade runs with the projection's own depth instead of the world height.
            for (int r = 0; r < 4; ++r) second.at(r, 0) = s.cameraTextureMatrix.at(r, 2);
        } else {
            // Column 1 of the inverse view matrix turns a camera-space point into its world
            // height, so u = (height - centre) / (4 * scale) + 0.5. With scale 1 and centre 0,
            // height -2 gives 0, 0 gives 0.5 and 2 gives 1. The scale is a divisor and must not be
            // 0.
            const Matrix44& inv = low->GetInverseViewMatrix();
            float k = 4.0f * s.cameraScale;
            second.at(0, 0) = inv.at(0, 1) / k;
            second.at(1, 0) = inv.at(1, 1) / k;
            second.at(2, 0) = inv.at(2, 1) / k;
            second.at(3, 0) = (inv.at(3, 1) - s.cameraCentre[1]) / k + 0.5f;
        }
        // v doesn't vary, so the ramp is read along its middle row.
        second.at(3, 1) = 0.5f;
    }
    setTextureTransform(1, toGpuMatrix(second));
    projectedSampler(1);
    // Silhouette times ramp: where the ramp is black the source is 0 and the shadow is gone.
    setStageState(1, kGpuTssColorOp, kGpuTopModulate);
    fromCameraSpace(1, kGpuTtffCount2);
    return 1;
}
void CMaterial_ProjectedShadowTexture::GetVertexFormat(MaterialVertexFormat& out) { shadowFormat(out); }

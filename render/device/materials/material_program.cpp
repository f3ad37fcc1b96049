// Running the step tables of the fixed-function programs.
#include "render/device/materials/material_program.h"

#include "render/device/materials/material_local.h"
#include "render/device/materials/material_states.h"

namespace {
// The parameter a program reads when its material lacks the tag: the defaults the classes declare.
const MaterialParam& defaultOf(std::uint32_t tag) {
    static const MaterialParam white = MaterialParam::Color(MP_DIFFUSE, 1, 1, 1, 1);
    static const MaterialParam specular = MaterialParam::Color(MP_SPECULAR, 1, 1, 1, 1);
    static const MaterialParam black = MaterialParam::Color(MP_EMISSIVE, 0, 0, 0, 1);
    static const MaterialParam power = MaterialParam::Float(MP_SPECULAR_POWER, 16.0f);
    static const MaterialParam reflectivity = MaterialParam::Float(MP_REFLECTIVITY, 0.5f);
    static const MaterialParam mix = MaterialParam::Float(MP_MIX_FACTOR, 0.5f);
    static const MaterialParam bump = MaterialParam::Float(MP_BUMP_SCALE, 1.0f);
    static MaterialParam texture[8];
    switch (tag & kMaterialTagMask) {
    case MP_DIFFUSE: return white;
    case MP_SPECULAR: return specular;
    case MP_EMISSIVE: return black;
    case MP_SPECULAR_POWER: return power;
    case MP_REFLECTIVITY: return reflectivity;
    case MP_MIX_FACTOR: return mix;
    case MP_BUMP_SCALE: return bump;
    default: break;
    }
    MaterialParam& t = texture[tag & 7];
    t = MaterialParam::NoTexture(tag & kMaterialTagMask);
    return t;
}

std::uint32_t A(float x) { return truncatedByte(x * c3dLow()->GlobalAlpha() * 255.0f); }
std::uint32_t B(float x) { return truncatedByte(x * 255.0f); }
std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// Each form looks up only the parameters it reads: a pass sets its material at every draw.
void setMaterial(const CMaterial& m, MaterialForm form) {
    auto diffuse = [&m]() -> const MaterialParam& { return paramOr(m, MP_DIFFUSE); };
    auto emissive = [&m]() -> const MaterialParam& { return paramOr(m, MP_EMISSIVE); };
    auto specular = [&m]() -> const MaterialParam& { return paramOr(m, MP_SPECULAR); };
    auto power = [&m] { return paramOr(m, MP_SPECULAR_POWER).floatAt(0); };
    switch (form) {
    case kMaterialDiffuse: SetMaterialFromParams(emissive(), diffuse()); break;
    case kMaterialWhite: SetMaterialColorEmissive(emissive(), 1, 1, 1, 1); break;
    case kMaterialDiffuseSpecular: SetMaterialFromParamsSpecular(emissive(), diffuse(), specular(), power()); break;
    case kMaterialWhiteSpecular: SetMaterialColorSpecular(emissive(), 1, 1, 1, 1, specular(), power()); break;
    case kMaterialSpecularOnly: SetMaterialSpecularParam(specular(), power()); break;
    case kMaterialSpecularScaled: {
        float g = c3dLow()->GlobalAlpha();
        const MaterialParam& s = specular();
        SetMaterialSpecularColor(g * s.red(), g * s.green(), g * s.blue(), power());
        break;
    }
    case kMaterialPlainWhite: SetMaterialColor(1, 1, 1, 1); break;
    }
}

void run(CMaterial& m, const Step& s) {
    C3DLow* low = c3dLow();
    switch (s.op) {
    case StepOp::Bind: low->BindTextureParam(s.stage, paramOr(m, s.a)); break;
    case StepOp::Release: low->UnbindTextureParam(s.stage, paramOr(m, s.a)); break;
    case StepOp::Stage: setStageState(s.stage, static_cast<GpuTextureStageState>(s.a), s.b); break;
    case StepOp::MipNone:
        setSamplerState(0, kGpuSampMipFilter, kGpuTexfNone);
        setSamplerState(1, kGpuSampMipFilter, kGpuTexfNone);
        break;
    case StepOp::MipBack:
        setSamplerState(0, kGpuSampMipFilter, low->MipFilter(0));
        setSamplerState(1, kGpuSampMipFilter, low->MipFilter(1));
        break;
    case StepOp::Factor: setRenderState(kGpuRsTextureFactor, materialFactor(m, static_cast<MaterialFactor>(s.a))); break;
    case StepOp::Material: setMaterial(m, static_cast<MaterialForm>(s.a)); break;
    case StepOp::MultiplyBlend: BeginMultiplyBlend(); break;
    case StepOp::RestoreBlend: EndPassBlend(); break;
    case StepOp::AdditiveBlend: BeginAdditiveBlend(false); break;
    case StepOp::EndBlend: EndAdditiveBlend(false); break;
    case StepOp::Sphere: SetSphereMapTransform(s.stage); break;
    case StepOp::Plain: ResetTexCoordTransform(s.stage); break;
    case StepOp::Render: setRenderState(static_cast<GpuRenderState>(s.a), s.b); break;
    case StepOp::Lighting: low->SetLighting(s.b != 0, false); break;
    case StepOp::FogIfOn:
        if (low->FogOn()) setRenderState(kGpuRsFogEnable, 1);
        break;
    case StepOp::NextPass:
    case StepOp::Restore: break;
    }
}
}  // namespace

const MaterialParam& paramOr(const CMaterial& material, std::uint32_t tag) {
    const MaterialParam* p = material.FindParam(tag);
    return p ? *p : defaultOf(tag);
}

std::uint32_t materialFactor(const CMaterial& m, MaterialFactor form) {
    const MaterialParam& d = paramOr(m, MP_DIFFUSE);
    auto reflect = [&m] { return paramOr(m, MP_REFLECTIVITY).floatAt(0); };
    std::uint32_t a = A(d.alpha());
    std::uint32_t rgb = d.packed() & 0xFFFFFF;
    switch (form) {
    case kFactorPlain: return argb(a, 0, 0, 0);
    case kFactorReflectB: return argb(a, B(reflect()), B(reflect()), B(reflect()));
    case kFactorReflectA: return argb(a, A(reflect()), A(reflect()), A(reflect()));
    case kFactorDiffuseRgb: return a << 24 | rgb;
    case kFactorWhite: return argb(a, 255, 255, 255);
    case kFactorReflectAlpha: return B(reflect()) << 24 | rgb;
    case kFactorReflectOnly: return argb(A(reflect()), 0, 0, 0);
    case kFactorMix: {
        std::uint32_t f = B(paramOr(m, MP_MIX_FACTOR).floatAt(0));
        return argb(A(1.0f), f, f, f);
    }
    }
    return 0;
}

int programPasses(Program program) {
    int passes = 1;
    for (const Step& s : program) {
        if (s.op == StepOp::Restore) break;
        if (s.op == StepOp::NextPass) ++passes;
    }
    return passes;
}

int runProgram(CMaterial& material, Program program, int pass) {
    if (!c3dLow()) return 1;
    std::size_t i = 0, n = program.size();
    if (pass >= 0 && pass < programPasses(program)) {
        for (int p = 0; p < pass; ++i)
            if (program[i].op == StepOp::NextPass) ++p;
        for (; i < n && program[i].op != StepOp::NextPass && program[i].op != StepOp::Restore; ++i)
            run(material, program[i]);
        return 1;
    }
    while (i < n && program[i].op != StepOp::Restore) ++i;
    for (++i; i < n; ++i) run(material, program[i]);
    return 1;
}

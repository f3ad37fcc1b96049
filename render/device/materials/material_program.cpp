// Running the step tables of the fixed-function programs.
#include "render/device/materials/material_program.h"

#include "render/device/materials/material_local.h"
#include "render/device/materials/material_states.h"

#include <memory>
#include <vector>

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

std::uint32_t factorOf(MaterialFactor form, const MaterialParam& d, const MaterialParam& reflectivity,
                       const MaterialParam& mix) {
    auto reflect = [&reflectivity] { return reflectivity.floatAt(0); };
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
        std::uint32_t f = B(mix.floatAt(0));
        return argb(A(1.0f), f, f, f);
    }
    }
    return 0;
}

void setMaterial(MaterialForm form, const MaterialParam& diffuse, const MaterialParam& emissive,
                 const MaterialParam& specular, const MaterialParam& powerParam) {
    float power = powerParam.floatAt(0);
    switch (form) {
    case kMaterialDiffuse: SetMaterialFromParams(emissive, diffuse); break;
    case kMaterialWhite: SetMaterialColorEmissive(emissive, 1, 1, 1, 1); break;
    case kMaterialDiffuseSpecular: SetMaterialFromParamsSpecular(emissive, diffuse, specular, power); break;
    case kMaterialWhiteSpecular: SetMaterialColorSpecular(emissive, 1, 1, 1, 1, specular, power); break;
    case kMaterialSpecularOnly: SetMaterialSpecularParam(specular, power); break;
    case kMaterialSpecularScaled: {
        float g = c3dLow()->GlobalAlpha();
        SetMaterialSpecularColor(g * specular.red(), g * specular.green(), g * specular.blue(), power);
        break;
    }
    case kMaterialPlainWhite: SetMaterialColor(1, 1, 1, 1); break;
    }
}

// A step as an object runs it, in 12 bytes: where the parameters it reads begin in its run's list
// (Bind and Release the texture parameter; Factor diffuse, reflectivity and mix factor; Material
// diffuse, emissive, specular and power).
struct RunStep {
    StepOp op;
    std::uint8_t stage;
    std::uint16_t param;
    std::uint32_t a;
    std::uint32_t b;
};

// A program as one object runs it. The steps are one array, so that a draw reads few lines: first
// one entry per pass, one for the restore and one for the end, each with (in a) where its steps
// begin; then the steps without the markers. Beside them the parameters the steps read and copies
// of the class-independent defaults among them.
struct MaterialRun {
    const Step* program;
    std::size_t size;
    std::uint32_t passes;
    std::vector<RunStep> steps;
    std::vector<const MaterialParam*> params;
    std::unique_ptr<MaterialParam[]> defaults;
};

void run(C3DLow* low, GpuDevice* d, const RunStep& s, const MaterialParam* const* p) {
    switch (s.op) {
    case StepOp::Bind: low->BindTextureParam(s.stage, *p[0]); break;
    case StepOp::Release: low->UnbindTextureParam(s.stage, *p[0]); break;
    case StepOp::Stage: setStageState(d, s.stage, static_cast<GpuTextureStageState>(s.a), s.b); break;
    case StepOp::MipNone:
        setSamplerState(d, 0, kGpuSampMipFilter, kGpuTexfNone);
        setSamplerState(d, 1, kGpuSampMipFilter, kGpuTexfNone);
        break;
    case StepOp::MipBack:
        setSamplerState(d, 0, kGpuSampMipFilter, low->MipFilter(0));
        setSamplerState(d, 1, kGpuSampMipFilter, low->MipFilter(1));
        break;
    case StepOp::Factor:
        setRenderState(d, kGpuRsTextureFactor, factorOf(static_cast<MaterialFactor>(s.a), *p[0], *p[1], *p[2]));
        break;
    case StepOp::Material: setMaterial(static_cast<MaterialForm>(s.a), *p[0], *p[1], *p[2], *p[3]); break;
    case StepOp::MultiplyBlend: BeginMultiplyBlend(); break;
    case StepOp::RestoreBlend: EndPassBlend(); break;
    case StepOp::AdditiveBlend: BeginAdditiveBlend(false); break;
    case StepOp::EndBlend: EndAdditiveBlend(false); break;
    case StepOp::Sphere: SetSphereMapTransform(s.stage); break;
    case StepOp::Plain: ResetTexCoordTransform(s.stage); break;
    case StepOp::Render: setRenderState(d, static_cast<GpuRenderState>(s.a), s.b); break;
    case StepOp::Lighting: low->SetLighting(s.b != 0, false); break;
    case StepOp::FogIfOn:
        if (low->FogOn()) setRenderState(d, kGpuRsFogEnable, 1);
        break;
    case StepOp::NextPass:
    case StepOp::Restore: break;
    }
}

// The tags a step reads, in the order it reads their parameters; their number.
int tagsOf(const Step& s, std::uint32_t (&tags)[4]) {
    switch (s.op) {
    case StepOp::Bind:
    case StepOp::Release: tags[0] = s.a; return 1;
    case StepOp::Factor:
        tags[0] = MP_DIFFUSE, tags[1] = MP_REFLECTIVITY, tags[2] = MP_MIX_FACTOR;
        return 3;
    case StepOp::Material:
        tags[0] = MP_DIFFUSE, tags[1] = MP_EMISSIVE, tags[2] = MP_SPECULAR, tags[3] = MP_SPECULAR_POWER;
        return 4;
    default: return 0;
    }
}

std::unique_ptr<MaterialRun> compile(const CMaterial& m, Program program) {
    auto r = std::make_unique<MaterialRun>(MaterialRun{program.data(), program.size(), 0, {}, {}, nullptr});
    r->defaults = std::make_unique<MaterialParam[]>(program.size() * 4);
    std::size_t defaults = 0;
    std::vector<std::uint32_t> starts{0};
    std::vector<RunStep> body;
    bool restore = false;
    for (const Step& s : program) {
        // The markers up to the restore's divide the steps; any after it are steps of the restore.
        if (!restore && (s.op == StepOp::NextPass || s.op == StepOp::Restore)) {
            starts.push_back(static_cast<std::uint32_t>(body.size()));
            restore = s.op == StepOp::Restore;
            continue;
        }
        RunStep rs{s.op, s.stage, static_cast<std::uint16_t>(r->params.size()), s.a, s.b};
        std::uint32_t tags[4];
        for (int i = 0, n = tagsOf(s, tags); i < n; ++i) {
            if (const MaterialParam* p = m.FindParam(tags[i])) {
                r->params.push_back(p);
            } else {
                r->defaults[defaults] = defaultOf(tags[i]);
                r->params.push_back(&r->defaults[defaults++]);
            }
        }
        body.push_back(rs);
    }
    // Without a restore every step belongs to the passes, and the restore sets nothing.
    if (!restore) starts.push_back(static_cast<std::uint32_t>(body.size()));
    starts.push_back(static_cast<std::uint32_t>(body.size()));
    r->passes = static_cast<std::uint32_t>(starts.size() - 2);
    std::uint32_t head = static_cast<std::uint32_t>(starts.size());
    for (std::uint32_t at : starts) r->steps.push_back(RunStep{StepOp::Restore, 0, 0, head + at, 0});
    r->steps.insert(r->steps.end(), body.begin(), body.end());
    return r;
}
}  // namespace

// What a draw reads of a run, kept beside the object's parameters for the run used last, so that
// it starts on the steps without going through the run.
struct RunView {
    const Step* program;
    std::size_t size;
    std::uint32_t passes;
    const RunStep* steps;
    const MaterialParam* const* params;
};

struct MaterialRuns {
    const MaterialParam* params;
    std::int32_t paramCount;
    RunView last;  // looked at first: an object mostly runs one program
    std::vector<std::unique_ptr<MaterialRun>> runs;
};

void dropMaterialRuns(CMaterial& material) {
    delete material.runs;
    material.runs = nullptr;
}

namespace {
// The object's run of a program, made on first use; all of them made again when the object's
// parameters were replaced since.
const RunView& runOf(CMaterial& m, Program program) {
    MaterialRuns*& runs = m.runs;
    if (runs && (runs->params != m.params || runs->paramCount != m.paramCount)) dropMaterialRuns(m);
    if (!runs) runs = new MaterialRuns{m.params, m.paramCount, {nullptr, 0, 0, nullptr, nullptr}, {}};
    RunView& last = runs->last;
    if (last.steps && last.program == program.data() && last.size == program.size()) return last;
    const MaterialRun* found = nullptr;
    for (const auto& r : runs->runs)
        if (r->program == program.data() && r->size == program.size()) found = r.get();
    if (!found) {
        runs->runs.push_back(compile(m, program));
        found = runs->runs.back().get();
    }
    last = RunView{found->program, found->size, found->passes, found->steps.data(), found->params.data()};
    return last;
}
}  // namespace

const MaterialParam& paramOr(const CMaterial& material, std::uint32_t tag) {
    const MaterialParam* p = material.FindParam(tag);
    return p ? *p : defaultOf(tag);
}

std::uint32_t materialFactor(const CMaterial& m, MaterialFactor form) {
    // The mix factor's form reads no reflectivity, the others no mix factor.
    const MaterialParam& other = paramOr(m, form == kFactorMix ? MP_MIX_FACTOR : MP_REFLECTIVITY);
    return factorOf(form, paramOr(m, MP_DIFFUSE), other, other);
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
    C3DLow* low = c3dLow();
    if (!low) return 1;
    GpuDevice* d = c3dDevice();
    const RunView& r = runOf(material, program);
    std::uint32_t at = pass >= 0 && static_cast<std::uint32_t>(pass) < r.passes ? static_cast<std::uint32_t>(pass) : r.passes;
    const RunStep* steps = r.steps;
    const MaterialParam* const* params = r.params;
    for (std::uint32_t i = steps[at].a, end = steps[at + 1].a; i < end; ++i) run(low, d, steps[i], params + steps[i].param);
    return 1;
}

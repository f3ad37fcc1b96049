// render/device/materials: fixed-function programs as tables of steps.
//
// A program is one array of steps: the steps of pass 0, a NextPass marker, the steps of pass 1, ...,
// a Restore marker and the steps that undo what the passes changed. runProgram sets up pass n
// (0-based) when the program has it, and runs the restore for any other number, so a caller that
// reports more passes than the program has draws the extra ones with the restored states, and the
// -1 of C3DLow::EndMaterial restores. The steps name parameters by tag, so the same table serves
// every object of a class; an object finds the parameters of a program's steps the first time it
// runs it and keeps them with where each pass begins (the values are read as the steps run).
#pragma once

#include "render/device/materials/material.h"

#include <cstdint>
#include <span>

enum class StepOp : std::uint8_t {
    Bind,             // stage <- the parameter of tag a (C3DLow::BindTextureParam)
    Release,          // stage released from the parameter of tag a
    Stage,            // texture-stage state a = b
    MipNone,          // MIPFILTER NONE on samplers 0 and 1
    MipBack,          // their mip filters back to the device layer's
    Factor,           // TEXTUREFACTOR of form a (MaterialFactor)
    Material,         // the device material of form a (MaterialForm)
    MultiplyBlend,    // BeginMultiplyBlend
    RestoreBlend,     // EndPassBlend
    AdditiveBlend,    // BeginAdditiveBlend(false)
    EndBlend,         // EndAdditiveBlend(false)
    Sphere,           // SetSphereMapTransform(stage)
    Plain,            // ResetTexCoordTransform(stage)
    Render,           // render state a = b
    Lighting,         // C3DLow::SetLighting(b, not forced)
    FogIfOn,          // FOGENABLE TRUE when the device layer's fog is on
    NextPass,
    Restore,
};

// Texture factors: (alpha, red, green, blue) with A(x) = trunc(x x global opacity x 255) and
// B(x) = trunc(x x 255), each reduced to 8 bits.
enum MaterialFactor : std::uint32_t {
    kFactorPlain,          // (A(diffuse alpha), 0, 0, 0)
    kFactorReflectB,       // (A(diffuse alpha), B(reflectivity) x 3)
    kFactorReflectA,       // (A(diffuse alpha), A(reflectivity) x 3)
    kFactorDiffuseRgb,     // (A(diffuse alpha), diffuse RGB bytes)
    kFactorWhite,          // (A(diffuse alpha), 255, 255, 255)
    kFactorReflectAlpha,   // (B(reflectivity), diffuse RGB bytes)
    kFactorReflectOnly,    // (A(reflectivity), 0, 0, 0)
    kFactorMix,            // (A(1.0), B(mix factor) x 3)
};

// Device materials {diffuse, specular, emissive, power} through the helpers of material_states.h.
enum MaterialForm : std::uint32_t {
    kMaterialDiffuse,          // {diffuse, black, emissive, 0}
    kMaterialWhite,            // {white, black, emissive, 0}
    kMaterialDiffuseSpecular,  // {diffuse, specular, emissive, power}
    kMaterialWhiteSpecular,    // {white, specular, emissive, power}
    kMaterialSpecularOnly,     // SetMaterialSpecularParam(specular, power)
    kMaterialSpecularScaled,   // SetMaterialSpecularColor(g x specular, power)
    kMaterialPlainWhite,       // SetMaterialColor(1, 1, 1, 1)
};

struct Step {
    StepOp op;
    std::uint8_t stage;
    std::uint32_t a;
    std::uint32_t b;
};

using Program = std::span<const Step>;

// The passes the program has (NextPass markers before its Restore, plus one).
int programPasses(Program program);
// Sets up pass n, or restores for any number that is not a pass. Returns 1.
int runProgram(CMaterial& material, Program program, int pass);
// Forgets what runProgram kept for the object (its parameters are going).
void dropMaterialRuns(CMaterial& material);
// Runs a program, or sets nothing and returns 1 when there is none (empty).
inline int runOrNothing(CMaterial& m, Program p, int pass) { return p.empty() ? 1 : runProgram(m, p, pass); }
// The program of a level in a table of levels 0 .. N-1; none for any other level.
template <std::size_t N> Program programOf(const Program (&byLevel)[N], int level) {
    return level >= 0 && level < static_cast<int>(N) ? byLevel[level] : Program{};
}
// The texture factor of a form for this material.
std::uint32_t materialFactor(const CMaterial& material, MaterialFactor form);
// The parameter of a tag, or the class-independent default of that tag when the material lacks it.
const MaterialParam& paramOr(const CMaterial& material, std::uint32_t tag);

// Builders of steps, so that the tables read like the programs they are.
namespace steps {
constexpr Step bind(std::uint8_t s, std::uint32_t tag) { return {StepOp::Bind, s, tag, 0}; }
constexpr Step release(std::uint8_t s, std::uint32_t tag) { return {StepOp::Release, s, tag, 0}; }
constexpr Step stage(std::uint8_t s, std::uint32_t state, std::uint32_t v) { return {StepOp::Stage, s, state, v}; }
constexpr Step colorOp(std::uint8_t s, std::uint32_t v) { return stage(s, 1, v); }
constexpr Step colorArg1(std::uint8_t s, std::uint32_t v) { return stage(s, 2, v); }
constexpr Step colorArg2(std::uint8_t s, std::uint32_t v) { return stage(s, 3, v); }
constexpr Step alphaOp(std::uint8_t s, std::uint32_t v) { return stage(s, 4, v); }
constexpr Step alphaArg1(std::uint8_t s, std::uint32_t v) { return stage(s, 5, v); }
constexpr Step alphaArg2(std::uint8_t s, std::uint32_t v) { return stage(s, 6, v); }
constexpr Step tci(std::uint8_t s, std::uint32_t v) { return stage(s, 11, v); }
constexpr Step resultArg(std::uint8_t s, std::uint32_t v) { return stage(s, 28, v); }
constexpr Step mipNone() { return {StepOp::MipNone, 0, 0, 0}; }
constexpr Step mipBack() { return {StepOp::MipBack, 0, 0, 0}; }
constexpr Step factor(MaterialFactor f) { return {StepOp::Factor, 0, f, 0}; }
constexpr Step material(MaterialForm f) { return {StepOp::Material, 0, f, 0}; }
constexpr Step multiplyBlend() { return {StepOp::MultiplyBlend, 0, 0, 0}; }
constexpr Step restoreBlend() { return {StepOp::RestoreBlend, 0, 0, 0}; }
constexpr Step additiveBlend() { return {StepOp::AdditiveBlend, 0, 0, 0}; }
constexpr Step endBlend() { return {StepOp::EndBlend, 0, 0, 0}; }
constexpr Step sphere(std::uint8_t s) { return {StepOp::Sphere, s, 0, 0}; }
constexpr Step plain(std::uint8_t s) { return {StepOp::Plain, s, 0, 0}; }
constexpr Step render(std::uint32_t state, std::uint32_t v) { return {StepOp::Render, 0, state, v}; }
constexpr Step specularOn() { return render(29, 1); }
constexpr Step specularOff() { return render(29, 0); }
constexpr Step lighting(bool on) { return {StepOp::Lighting, 0, 0, on ? 1u : 0u}; }
constexpr Step fogIfOn() { return {StepOp::FogIfOn, 0, 0, 0}; }
constexpr Step nextPass() { return {StepOp::NextPass, 0, 0, 0}; }
constexpr Step restore() { return {StepOp::Restore, 0, 0, 0}; }

// Texture-stage operations and arguments by their short names.
inline constexpr std::uint32_t DISABLE = 1, SELECTARG1 = 2, SELECTARG2 = 3, MODULATE = 4, ADD = 7,
                               BLENDTEXTUREALPHA = 13, MULTIPLYADD = 25;
inline constexpr std::uint32_t DIFFUSE = 0, CURRENT = 1, TEXTURE = 2, TFACTOR = 3, SPECULAR = 4, TEMP = 5,
                               COMPLEMENT = 0x10, ALPHAREPLICATE = 0x20;
}  // namespace steps

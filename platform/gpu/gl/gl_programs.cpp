// The generated programs: GLSL for the fixed-function vertex side (transforms, vertex blending,
// lighting, fog, texture-coordinate generation and transforms) and pixel side (the texture stages,
// specular, alpha test, fog), and the wrappers around the engine's own shaders (gpu_shaders.h).
#include "platform/gpu/gl/gl_local.h"

#include <cstdio>
#include <string>

namespace {
// Turns a packed GlKey into a linked GL program and keeps it in the device's map. Bit fields of
// the key choose which lines of GLSL fixedVertex and fixedPixel write, while userVertex and
// userPixel wrap an engine shader in the same inputs, varyings and finish. glProgramFor looks a
// key up and calls glMakeProgram on a miss; that tries a kept binary first, then compiles and
// links the text, and both ways end in finishProgram, which reads the uniform locations. g_log is
// shared by every step and holds the text of the latest failure.
std::string g_log;

// What changes seldom is a block the programs that read it share; what a draw changes is a few
// uniforms of each program's own (GlUniform), of which the compiler keeps those the program reads.
// A block is never dropped by the compiler, and each draw hands the driver every block its program
// declares, so a side of a generated program declares it only where it reads from it.
const char* kBlock = R"(layout(std140) uniform Fixed {
    mat4 uWorldViewB[4];
    mat4 uNormalB[4];
    mat4 uProj;  // into GL's clip space
    mat4 uTex[8];
    vec4 uLightDiffuse[8], uLightSpecular[8], uLightAmbient[8], uLightPos[8], uLightDir[8], uLightAtt[8], uLightSpot[8];
    vec4 uAmbient;
    vec4 uFogColor;
    vec4 uFogParams;
};
)";
// Both sides of a program include this same text, since GL refuses to link a uniform declared with
// different types in its two stages.
const char* kUniforms = R"(uniform mat4 uClip;  // the position into GL's clip space
uniform mat4 uWorldView0;
uniform mat4 uNormal0;
uniform vec4 uMaterial[5];
uniform vec4 uViewport;
uniform vec4 uPixel;
uniform float uPointSize;
uniform vec4 uTFactor;
uniform float uAlphaRef;
#define uMatDiffuse uMaterial[0]
#define uMatAmbient uMaterial[1]
#define uMatSpecular uMaterial[2]
#define uMatEmissive uMaterial[3]
#define uMatPower uMaterial[4].x
)";

// The names of the GlUniform values, in their order.
const char* const kUniformNames[kGlUniformCount] = {"uClip",   "uWorldView0", "uNormal0",   "uMaterial", "uViewport",
                                                    "uPixel",  "uPointSize",  "uTFactor",   "uAlphaRef"};

// Matrix 0 is a uniform of the program's own, so an unblended vertex needs no block for its
// transform; matrices 1 and up are read from the block, and element 0 there is never named by
// generated code.
std::string worldView(std::uint32_t i) { return i == 0 ? "uWorldView0" : "uWorldViewB[" + std::to_string(i) + "]"; }
std::string normalMatrix(std::uint32_t i) { return i == 0 ? "uNormal0" : "uNormalB[" + std::to_string(i) + "]"; }

// The locations are fixed in the text, so one vertex layout fits every program and nothing has to
// be asked of a program after linking.
const char* kInputs = R"(layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec4 inBlendWeight;
layout(location = 2) in vec4 inBlendIndicesN;  // bytes, read as 0..1
layout(location = 3) in vec4 inNormal;
layout(location = 4) in vec4 inColor0;
layout(location = 5) in vec4 inColor1;
layout(location = 6) in vec4 inTexCoord0;
layout(location = 7) in vec4 inTexCoord1;
layout(location = 8) in vec4 inTexCoord2;
layout(location = 9) in vec4 inTexCoord3;
layout(location = 10) in vec4 inTexCoord4;
layout(location = 11) in vec4 inTexCoord5;
layout(location = 12) in vec4 inTexCoord6;
layout(location = 13) in vec4 inTexCoord7;
layout(location = 14) in vec4 inTangent;
layout(location = 15) in vec4 inBinormal;
#define inPositionT inPosition
)";

std::string num(std::uint32_t v) { return std::to_string(v); }

// What the vertex side hands the pixel side ("out" or "in"). The coordinate sets are variables of
// their own rather than an array, so that the linker drops those the pixel side does not read and
// a draw interpolates only what it uses. The fixed vertex side hands on the texture factor too, so
// that the pixel side reads no uniform of its own: a program switch then gives the driver no pixel
// constants to take in.
std::string varyings(const char* way) {
    // Called with "out" for the vertex side and "in" for the pixel side, so that names, types and
    // the flat qualifier agree, as the linker demands.
    std::string s = std::string(way) + " vec4 vD0;\n" + way + " vec4 vD1;\n" + way + " float vFog;\nflat " + way +
                    " vec4 vFactor;\n";
    for (int i = 0; i < 8; ++i) s += std::string(way) + " vec4 vTex" + std::to_string(i) + ";\n";
    return s;
}

// The engine's clip position (y up, depth 0..1) as GL's in the turned-over target, with pixel
// centres on whole coordinates (for the engine's shaders; the fixed function has it in uClip and
// uProj).
const char* kToGlClip =
    "    gl_Position = vec4(clip.x + clip.w * uPixel.x, -clip.y + clip.w * uPixel.y, 2.0 * clip.z - clip.w, clip.w);\n";

// --- The fixed-function vertex side ------------------------------------------------------------------------
std::string fixedVertex(const GlKey& k) {
    // Word 0 holds the vertex side's choices; a field read here must keep the same bits in finish,
    // fixedPixel and glFixedKey, which read the word too.
    std::uint32_t w0 = k.w[0];
    bool rhw = (w0 & 3) == 1;
    std::uint32_t blend = (w0 >> 2) & 7;
    bool normal = w0 >> 5 & 1, diffuse = w0 >> 6 & 1, specular = w0 >> 7 & 1;
    std::uint32_t sets = (w0 >> 8) & 15;
    bool normalize = w0 >> 12 & 1, lighting = w0 >> 13 & 1, specEnable = w0 >> 14 & 1, localViewer = w0 >> 15 & 1,
         colorVertex = w0 >> 16 & 1;
    std::uint32_t fogKind = (w0 >> 25) & 3, fogMode = (w0 >> 27) & 3;
    bool rangeFog = w0 >> 29 & 1;
    bool userPs = (w0 >> 30) & 1;
    // The stages whose coordinates the vertex side hands on: every stage for the engine's pixel
    // shaders, else those up to the first disabled one.
    std::uint32_t stages = 0;
    while (stages < kGpuStages && (userPs || (k.w[5 + 3 * stages] & 31) != 0)) ++stages;
    // A stage's third word holds its transform count in bits 6 to 8; any count but zero means uTex
    // is read for that stage.
    bool transformed = false;
    for (std::uint32_t st = 0; st < stages; ++st) transformed |= ((k.w[5 + 3 * st + 2] >> 6) & 7) != 0;
    std::string s = "#version 330 core\n";
    // This condition has to cover every read of a block member below: blending reads uWorldViewB,
    // uNormalB and uProj, lighting the light arrays and uAmbient, fog kind 1 uFogParams, and a
    // transformed stage uTex. A new read that is not covered here gives a shader that does not
    // compile.
    if (blend != 0 || lighting || fogKind == 1 || transformed) s += kBlock;
    s += kUniforms;
    s += kInputs;
    s += varyings("out");
    s += "void main() {\n";
    // A vertex without colours is white with a black specular whose alpha is 0. Lighting, where it
    // is on, replaces both values.
    s += "    vec4 d0 = " + std::string(diffuse ? "inColor0" : "vec4(1.0)") + ";\n";
    s += "    vec4 d1 = " + std::string(specular ? "inColor1" : "vec4(0.0)") + ";\n";
    s += "    vec3 pe = vec3(0.0);\n    vec3 n = vec3(0.0);\n";
    if (rhw) {
        // The position is already in pixels and its w is the reciprocal of the clip w. Multiplying
        // by w undoes GL's later division, yet lets the varyings interpolate in perspective. With
        // a viewport 640 wide at 0, x = 319.5 gives 320 / 640 * 2 - 1 = 0, the middle. Depth 0..1
        // becomes -1..1, and pe.z takes w so that fog has a distance to read.
        s += "    float w = inPosition.w > 0.0 ? 1.0 / inPosition.w : 1.0;\n"
             "    vec2 ndc = (inPosition.xy + 0.5 - uViewport.xy) / uViewport.zw * 2.0 - 1.0;\n"
             "    gl_Position = vec4(ndc * w, (inPosition.z * 2.0 - 1.0) * w, w);\n"
             "    pe = vec3(0.0, 0.0, w);\n";
    } else {
        s += "    vec4 p = vec4(inPosition.xyz, 1.0);\n";
        if (blend == 0) {
            s += "    pe = (uWorldView0 * p).xyz;\n";
            if (normal) s += "    n = mat3(uNormal0) * inNormal.xyz;\n";
        } else {
            // The vertex carries one weight fewer than there are matrices, and the last is what
            // remains of 1. With blend = 2 and weights 0.5 and 0.3, matrix 2 gets 0.2. The block
            // holds four matrices, so blend may be at most 3.
            s += "    float last = 1.0;\n";
            for (std::uint32_t i = 0; i <= blend; ++i) {
                std::string wi = i < blend ? "inBlendWeight[" + num(i) + "]" : "last";
                if (i < blend) s += "    last -= " + wi + ";\n";
                s += "    pe += " + wi + " * (" + worldView(i) + " * p).xyz;\n";
                if (normal) s += "    n += " + wi + " * (mat3(" + normalMatrix(i) + ") * inNormal.xyz);\n";
            }
        }
        // The length is tested first because normalize of a zero vector is undefined in GLSL, and
        // a single NaN would spread through the lighting.
        if (normal && normalize) s += "    n = length(n) > 0.0 ? normalize(n) : n;\n";
        // Eye space is worked out only where lighting, fog or coordinates read it.
        s += blend == 0 ? "    gl_Position = uClip * p;\n" : "    gl_Position = uProj * vec4(pe, 1.0);\n";
    }
    if (lighting) {
        // A material colour comes from the vertex only if the key allows it and the vertex has
        // that colour; otherwise the material's uniform stands in. The vertex input is named
        // directly, not d0 or d1, which lighting overwrites.
        auto source = [&](std::uint32_t mcs, const char* material) -> std::string {
            if (colorVertex && mcs == kGpuMcsColor1 && diffuse) return "inColor0";
            if (colorVertex && mcs == kGpuMcsColor2 && specular) return "inColor1";
            return material;
        };
        std::string md = source((w0 >> 17) & 3, "uMatDiffuse"), ms = source((w0 >> 19) & 3, "uMatSpecular"),
                    ma = source((w0 >> 21) & 3, "uMatAmbient"), me = source((w0 >> 23) & 3, "uMatEmissive");
        s += "    vec3 amb = vec3(0.0), dif = vec3(0.0), spc = vec3(0.0);\n";
        // A vertex exactly at the eye has no direction to normalize, so it falls back to the fixed
        // one.
        s += "    vec3 eye = " + std::string(localViewer ? "length(pe) > 0.0 ? -normalize(pe) : vec3(0.0, 0.0, 1.0)"
                                                         : "vec3(0.0, 0.0, 1.0)") + ";\n";
        for (int i = 0; i < 8; ++i) {
            // Each light has two bits, light 3 using bits 6 and 7, and 0 means off. The kinds of
            // light are thus part of the program, while their colours and positions change without
            // a new one.
            std::uint32_t type = (k.w[1] >> (2 * i)) & 3;
            if (!type) continue;
            std::string I = num(static_cast<std::uint32_t>(i));
            s += "    {\n        vec3 L;\n        float att = 1.0;\n";
            if (type == kGpuLightDirectional) {
                s += "        L = -normalize(uLightDir[" + I + "].xyz);\n";
            } else {
                // Beyond the range in w the light gives nothing. Within it the divisor is x + y *
                // d + z * d * d: with 1, 0.1 and 0 at distance 10, att is 1 / 2. The floor of 1e-6
                // keeps three zero factors from dividing by zero.
                s += "        vec3 dv = uLightPos[" + I + "].xyz - pe;\n        float d = length(dv);\n"
                     "        L = d > 0.0 ? dv / d : vec3(0.0, 0.0, 1.0);\n"
                     "        att = d > uLightAtt[" + I + "].w ? 0.0 : 1.0 / max(uLightAtt[" + I + "].x + uLightAtt[" + I +
                     "].y * d + uLightAtt[" + I + "].z * d * d, 1e-6);\n";
                // rho is the cosine between the light's direction and the ray to the vertex, so
                // larger means nearer the axis. Above x the light is full, at or below y it is
                // dark, and between them it falls off by the power z: with x = 0.9, y = 0.7 and
                // rho = 0.8 the factor is 0.5 to the power z.
                if (type == kGpuLightSpot)
                    s += "        float rho = dot(-L, normalize(uLightDir[" + I + "].xyz));\n"
                         "        att *= rho > uLightSpot[" + I + "].x ? 1.0 : rho <= uLightSpot[" + I + "].y ? 0.0 : "
                         "pow(clamp((rho - uLightSpot[" + I + "].y) / max(uLightSpot[" + I + "].x - uLightSpot[" + I +
                         "].y, 1e-6), 0.0, 1.0), uLightSpot[" + I + "].z);\n";
            }
            // Ambient light fades with distance and cone but not with the angle to the surface,
            // hence no nl in its line.
            s += "        float nl = max(dot(n, L), 0.0);\n"
                 "        amb += uLightAmbient[" + I + "].rgb * att;\n"
                 "        dif += uLightDiffuse[" + I + "].rgb * nl * att;\n";
            // The highlight uses the half vector between light and eye. The test on nl keeps it
            // off surfaces turned away from the light.
            if (specEnable)
                s += "        if (nl > 0.0) spc += uLightSpecular[" + I + "].rgb * pow(max(dot(n, normalize(L + eye)), 0.0), "
                     "uMatPower) * att;\n";
            s += "    }\n";
        }
        // The alpha is that of the diffuse source alone; no light changes it.
        s += "    d0 = clamp(vec4(" + me + ".rgb + (uAmbient.rgb + amb) * " + ma + ".rgb + dif * " + md + ".rgb, " + md +
             ".a), 0.0, 1.0);\n";
        s += specEnable ? "    d1 = clamp(vec4(spc * " + ms + ".rgb, " + ms + ".a), 0.0, 1.0);\n" : "    d1 = vec4(0.0);\n";
    }
    s += "    vD0 = d0;\n    vD1 = d1;\n    vFactor = uTFactor;\n";
    // Fog: the distance (or depth) of the vertex, or the factor itself.
    if (fogKind == 1) {
        // In linear fog y is the far end and w the scale. With y = 100 and w = 0.02, a vertex at
        // 75 gets 25 * 0.02 = 0.5. A factor of 1 means no fog.
        s += std::string("    float fd = ") + (rangeFog ? "length(pe)" : "abs(pe.z)") + ";\n";
        if (fogMode == kGpuFogLinear) s += "    vFog = clamp((uFogParams.y - fd) * uFogParams.w, 0.0, 1.0);\n";
        else if (fogMode == kGpuFogExp) s += "    vFog = clamp(exp(-uFogParams.z * fd), 0.0, 1.0);\n";
        else s += "    vFog = clamp(exp(-(uFogParams.z * fd) * (uFogParams.z * fd)), 0.0, 1.0);\n";
    } else if (fogKind == 2) {
        // For this kind vFog carries the depth, not a factor, and finish works the factor out for
        // each pixel. Both sides branch on the same key bits, so they must be changed together.
        s += "    vFog = abs(pe.z);\n";
    } else if (fogKind == 3) {
        // This is read after lighting has set d1, so a lit vertex takes its factor from the lit
        // specular alpha.
        s += "    vFog = d1.a;\n";
    } else {
        s += "    vFog = 1.0;\n";
    }
    // Texture coordinates, one set per stage the pixel side reads.
    for (std::uint32_t st = 0; st < stages; ++st) {
        std::uint32_t w = k.w[5 + 3 * st + 2];
        // The low three bits name a coordinate set of the vertex, which counts only in the default
        // mode; modes 1 to 4 generate the coordinates from the normal, the position or a
        // reflection.
        std::uint32_t idx = w & 7, mode = (w >> 3) & 7, count = (w >> 6) & 7;
        std::string in;
        switch (mode) {
        case 1: in = "vec4(n, 1.0)"; break;
        case 2: in = "vec4(pe, 1.0)"; break;
        case 3:
            s += "    vec3 r" + num(st) + " = reflect(" + std::string(localViewer ? "normalize(pe)" : "vec3(0.0, 0.0, -1.0)") +
                 ", n);\n";
            in = "vec4(r" + num(st) + ", 1.0)";
            break;
        case 4:
            // Sphere mapping: the reflected ray's x and y are divided by m and moved to be centred
            // on 0.5. A ray of (0, 0, -1) makes m zero, which the max below catches.
            s += "    vec3 r" + num(st) + " = reflect(normalize(pe), n);\n    float m" + num(st) +
                 " = 2.0 * sqrt(r" + num(st) + ".x * r" + num(st) + ".x + r" + num(st) + ".y * r" + num(st) +
                 ".y + (r" + num(st) + ".z + 1.0) * (r" + num(st) + ".z + 1.0));\n";
            in = "vec4(r" + num(st) + ".xy / max(m" + num(st) + ", 1e-6) + 0.5, 0.0, 1.0)";
            break;
        default: {
            // A stage may name a set the vertex does not have; it then reads zeros instead of an
            // attribute no one supplies.
            if (idx >= sets) {
                in = "vec4(0.0)";
                break;
            }
            std::string t = "inTexCoord" + num(idx);
            // Each set has a two-bit size code, where 3 is one component, 0 two, 1 three and 2
            // four. The first component missing is filled with 1, so that a texture matrix can
            // translate: for two components its third column does so.
            switch ((k.w[2] >> (2 * idx)) & 3) {
            case 3: in = "vec4(" + t + ".x, 1.0, 0.0, 0.0)"; break;
            case 0: in = "vec4(" + t + ".xy, 1.0, 0.0)"; break;
            case 1: in = "vec4(" + t + ".xyz, 1.0)"; break;
            default: in = t; break;
            }
        }
        }
        // The count only switches the matrix on here. Which component divides a projected
        // coordinate is settled in fixedPixel.
        if (count) in = "(uTex[" + num(st) + "] * " + in + ")";
        s += "    vTex" + num(st) + " = " + in + ";\n";
    }
    // The size reaches only points; other primitives leave it out of every vertex.
    if (w0 >> 31) s += "    gl_PointSize = uPointSize;\n";
    return s + "}\n";
}

// The source must define vsMain, which reads the inputs and writes the o variables. The block is
// declared whether or not the source reads it. vFactor is left unwritten, which is why fixedPixel
// takes the factor from the uniform behind such a shader.
std::string userVertex(const std::string& source) {
    std::string s = "#version 330 core\n";
    s += kBlock;
    s += kUniforms;
    s += kInputs;
    s += "uniform vec4 c[256];\n" + varyings("out");
    s += "vec4 oPos, oD0, oD1, oT0, oT1, oT2, oT3, oT4, oT5, oT6, oT7;\nfloat oFog;\nvec4 inBlendIndices;\n";
    // Restarting the line count makes the driver's messages give line numbers in the engine's own
    // source.
    s += "#line 1\n" + source + "\n";
    // The outputs get defaults before vsMain runs, so one the source never writes is still
    // defined. Blend indices arrive divided by 255 and are scaled back: a byte 3 comes in as 3 /
    // 255 and leaves as 3.
    s += "void main() {\n    inBlendIndices = inBlendIndicesN * 255.0;\n    oPos = vec4(0.0, 0.0, 0.0, 1.0);\n    oD0 = vec4(1.0);\n    oD1 = vec4(0.0);\n"
         "    oT0 = oT1 = oT2 = oT3 = oT4 = oT5 = oT6 = oT7 = vec4(0.0);\n    oFog = 1.0;\n    vsMain();\n"
         "    vec4 clip = oPos;\n";
    s += kToGlClip;
    s += "    vD0 = oD0;\n    vD1 = oD1;\n    vFog = oFog;\n"
         "    vTex0 = oT0; vTex1 = oT1; vTex2 = oT2; vTex3 = oT3;\n"
         "    vTex4 = oT4; vTex5 = oT5; vTex6 = oT6; vTex7 = oT7;\n    gl_PointSize = uPointSize;\n}\n";
    return s;
}

// --- The pixel side ------------------------------------------------------------------------------------------
// factor: where the pixel side reads the texture factor.
std::string argument(std::uint32_t a, std::uint32_t stage, const std::string& factor) {
    std::string v;
    switch (a & kGpuTaSelectMask) {
    case kGpuTaDiffuse: v = "vD0"; break;
    // In the first stage nothing has been computed yet, so the current colour is the diffuse one.
    case kGpuTaCurrent: v = stage == 0 ? "vD0" : "current"; break;
    case kGpuTaTexture: v = "tex"; break;
    case kGpuTaTFactor: v = factor; break;
    case kGpuTaSpecular: v = "vD1"; break;
    case kGpuTaTemp: v = "temp"; break;
    default: v = "vec4(1.0)"; break;
    }
    // Replication comes before the complement, so both together on a texture give (1.0 -
    // tex.aaaa). The parentheses are needed because operation appends a channel suffix to the
    // result.
    if (a & kGpuTaAlphaReplicate) v = v + ".aaaa";
    if (a & kGpuTaComplement) v = "(1.0 - " + v + ")";
    return v;
}

// An operation on three arguments of type T (".rgb" or ".a" picks the channels).
std::string operation(std::uint32_t op, const std::string& a1, const std::string& a2, const std::string& a0,
                      const char* ch, std::uint32_t stage, const std::string& factor) {
    // Arguments are plain names or are parenthesised already, so they can be joined without more
    // brackets. The result itself is not bracketed and must stand alone, as it does between the
    // commas of fixedPixel's vec4.
    std::string x = a1 + ch, y = a2 + ch, z = a0 + ch;
    // The factor weights the first argument: 1 gives x, 0 gives y.
    auto lerp = [&](const std::string& f) { return x + " * " + f + " + " + y + " * (1.0 - " + f + ")"; };
    switch (op) {
    case kGpuTopSelectArg1: return x;
    case kGpuTopSelectArg2: return y;
    case kGpuTopModulate: return x + " * " + y;
    case kGpuTopModulate2x: return x + " * " + y + " * 2.0";
    case kGpuTopModulate4x: return x + " * " + y + " * 4.0";
    case kGpuTopAdd: return x + " + " + y;
    case kGpuTopAddSigned: return x + " + " + y + " - 0.5";
    case kGpuTopAddSigned2x: return "(" + x + " + " + y + " - 0.5) * 2.0";
    case kGpuTopSubtract: return x + " - " + y;
    case kGpuTopAddSmooth: return x + " + " + y + " - " + x + " * " + y;
    case kGpuTopBlendDiffuseAlpha: return lerp("vD0.a");
    case kGpuTopBlendTextureAlpha: return lerp("tex.a");
    case kGpuTopBlendFactorAlpha: return lerp(factor + ".a");
    case kGpuTopBlendCurrentAlpha: return lerp(stage == 0 ? "vD0.a" : "current.a");
    // Arguments are taken as vectors stored around 0.5. Two of (0.5, 0.5, 1.0) give 4 * 0.25 = 1.
    // The scalar is widened to a vec4 so that either channel suffix can follow it.
    case kGpuTopDotProduct3: return "vec4(clamp(4.0 * dot(" + a1 + ".rgb - 0.5, " + a2 + ".rgb - 0.5), 0.0, 1.0))" + ch;
    case kGpuTopMultiplyAdd: return z + " + " + x + " * " + y;
    case kGpuTopLerp: return z + " * " + x + " + (1.0 - " + z + ") * " + y;
    // An operation not listed passes the colour so far through unchanged.
    default: return std::string(stage == 0 ? "vD0" : "current") + ch;
    }
}

// Indexed by the function number from the key, so the order matters. The names a and r are the
// locals that finish declares around the test.
const char* kCompare[kGpuCompareCount] = {"true", "false", "a < r", "a == r", "a <= r", "a > r", "a != r", "a >= r", "true"};

// Alpha test and fog after the colour is known, as the card does them for any pixel program.
std::string finish(const GlKey& k) {
    std::string s;
    std::uint32_t func = (k.w[1] >> 16) & 15;
    // Alpha is rounded to whole steps of 0..255, the scale uAlphaRef must be in, so that equality
    // can hold: 0.5 becomes floor(128.0) = 128.
    if (func != kGpuCmpAlways && func < kGpuCompareCount)
        s += "    { float a = floor(clamp(current.a, 0.0, 1.0) * 255.0 + 0.5), r = uAlphaRef;\n      if (!(" +
             std::string(kCompare[func]) + ")) discard; }\n";
    std::uint32_t fogKind = (k.w[0] >> 25) & 3, fogMode = (k.w[0] >> 27) & 3;
    if (fogKind) {
        if (fogKind == 2) {
            if (fogMode == kGpuFogLinear) s += "    float f = clamp((uFogParams.y - vFog) * uFogParams.w, 0.0, 1.0);\n";
            else if (fogMode == kGpuFogExp) s += "    float f = clamp(exp(-uFogParams.z * vFog), 0.0, 1.0);\n";
            else s += "    float f = clamp(exp(-(uFogParams.z * vFog) * (uFogParams.z * vFog)), 0.0, 1.0);\n";
        } else {
            s += "    float f = clamp(vFog, 0.0, 1.0);\n";
        }
        // Only the colour is fogged; alpha goes on to blending as it was. This follows the alpha
        // test, so discarded pixels never matter here.
        s += "    current.rgb = mix(uFogColor.rgb, current.rgb, f);\n";
    }
    // The closing brace ends the main that fixedPixel or userPixel opened; both must leave their
    // result in current before calling finish.
    s += "    fragColor = current;\n}\n";
    return s;
}

// Two sets are declared because a stage may hold either a flat or a cube texture. finishProgram
// gives them separate units, since GL does not allow samplers of different types on one unit.
const char* kSamplers =
    "uniform sampler2D s0, s1, s2, s3, s4, s5, s6, s7;\n"
    "uniform samplerCube sc0, sc1, sc2, sc3, sc4, sc5, sc6, sc7;\n";

std::string fixedPixel(const GlKey& k) {
    bool userVs = (k.w[0] & 3) == 2;
    // Only the generated vertex side writes vFactor.
    const std::string factor = userVs ? "uTFactor" : "vFactor";
    std::string s = "#version 330 core\n";
    if ((k.w[0] >> 25) & 3) s += kBlock;  // the fog's colour and range
    s += kUniforms;
    s += kSamplers;
    s += varyings("in") + "out vec4 fragColor;\n";
    s += "void main() {\n    vec4 current = vD0;\n    vec4 temp = vec4(0.0);\n    vec4 tex;\n";
    for (std::uint32_t st = 0; st < kGpuStages; ++st) {
        const std::uint32_t* w = &k.w[5 + 3 * st];
        std::uint32_t colorOp = w[0] & 31;
        // The first stage with operation 0 ends the chain, and later ones are ignored even if set.
        // fixedVertex stops at the same stage, so no coordinates are missing.
        if (!colorOp) break;
        std::string S = num(st);
        std::uint32_t texKind = (w[0] >> 24) & 3;
        // The generated vertex side has already resolved each stage's source and stores it under
        // the stage's number. An engine vertex shader writes by set number, so the set has to be
        // looked up here.
        std::uint32_t coordSet = userVs ? (w[2] & 7) : st;
        std::uint32_t count = (w[2] >> 6) & 7;
        bool projected = (w[2] >> 9) & 1;
        std::string tc = "vTex" + num(coordSet);
        // The divisor is the last component in use: with a count of 3, stage 0 reads vTex0 /
        // vTex0[2]. A count below 2 leaves nothing to divide by and is not projected.
        if (projected && count >= 2) tc = "(" + tc + " / " + tc + "[" + num(count - 1) + "])";
        if (texKind == 1) s += "    tex = texture(s" + S + ", " + tc + ".xy);\n";
        else if (texKind == 2) s += "    tex = texture(sc" + S + ", " + tc + ".xyz);\n";
        else s += "    tex = vec4(1.0);\n";  // a stage without a texture reads white

        std::string c1 = argument((w[0] >> 5) & 63, st, factor), c2 = argument((w[0] >> 11) & 63, st, factor),
                    c0 = argument((w[0] >> 17) & 63, st, factor);
        std::uint32_t alphaOp = w[1] & 31;
        std::string a1 = argument((w[1] >> 5) & 63, st, factor), a2 = argument((w[1] >> 11) & 63, st, factor),
                    a0 = argument((w[1] >> 17) & 63, st, factor);
        std::string rgb = operation(colorOp, c1, c2, c0, ".rgb", st, factor);
        // The dot product fills alpha as well, whatever the alpha operation says. For the others,
        // an alpha operation that is off keeps the alpha so far.
        std::string alpha = colorOp == kGpuTopDotProduct3 ? operation(colorOp, c1, c2, c0, ".a", st, factor)
                            : alphaOp == kGpuTopDisable || alphaOp == 0
                                ? std::string(st == 0 ? "vD0.a" : "current.a")
                                : operation(alphaOp, a1, a2, a0, ".a", st, factor);
        // A stage that writes temp leaves current as it was, so the next stage can still read
        // both.
        std::string target = (w[0] >> 23) & 1 ? "temp" : "current";
        s += "    " + target + " = clamp(vec4(" + rgb + ", " + alpha + "), 0.0, 1.0);\n";
    }
    // Specular is added after all stages and before the alpha test and fog; it leaves alpha alone.
    if ((k.w[1] >> 20) & 1) s += "    current.rgb = clamp(current.rgb + vD1.rgb, 0.0, 1.0);\n";
    return s + finish(k);
}

std::string userPixel(const GlKey& k, const std::string& source) {
    std::string s = "#version 330 core\n";
    s += kBlock;
    s += kUniforms;
    s += kSamplers;
    s += "uniform vec4 p[32];\n" + varyings("in") + "out vec4 fragColor;\n";
    s += "vec4 vT0, vT1, vT2, vT3, vT4, vT5, vT6, vT7, oC0;\n";
    // The source must define psMain and leave its colour in oC0. The alpha test and fog of the key
    // still follow it.
    s += "#line 1\n" + source + "\n";
    s += "void main() {\n    vT0 = vTex0; vT1 = vTex1; vT2 = vTex2; vT3 = vTex3;\n"
         "    vT4 = vTex4; vT5 = vTex5; vT6 = vTex6; vT7 = vTex7;\n    oC0 = vec4(0.0);\n    psMain();\n"
         "    vec4 current = oC0;\n";
    return s + finish(k);
}

GLuint compile(GLenum kind, const std::string& text) {
    GLuint shader = glCreateShader(kind);
    const char* src = text.c_str();
    glShaderSource(shader, 1, &src, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[4096] = "";
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        // The prefix tells which side failed, as the driver's text need not. The caller sees only
        // the 0 returned.
        g_log = std::string(kind == GL_VERTEX_SHADER ? "vertex: " : "pixel: ") + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The elements of a uniform array the program reads (the compiler keeps them up to the last one
// used), at most limit.
GLsizei activeSize(GLuint program, const char* name, GLsizei limit) {
    // An array is asked for by its first element, such as "c[0]". If the highest element read is
    // c[11] the size is at least 12, and uploading past what is kept would be wasted.
    GLuint index = GL_INVALID_INDEX;
    glGetUniformIndices(program, 1, &name, &index);
    if (index == GL_INVALID_INDEX) return 0;
    GLint size = 0;
    glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_SIZE, &size);
    return size < limit ? size : limit;
}
}  // namespace

void glSetShaderLog(const std::string& text) { g_log = text; }

// Compiles the wrapped source by itself and throws the result away; nothing is linked, so a
// mismatch between two sides shows only when a program is made. Success empties the log.
bool glCheckShader(bool vertex, const std::string& source) {
    GlKey plain = {};
    GLuint s = vertex ? compile(GL_VERTEX_SHADER, userVertex(source)) : compile(GL_FRAGMENT_SHADER, userPixel(plain, source));
    if (!s) return false;
    glDeleteShader(s);
    g_log.clear();
    return true;
}
// The pointer is into g_log and holds only until the log next changes.
const char* gpuShaderLog() { return g_log.c_str(); }

namespace {
// A linked program's uniforms and sampler units; false (the log says why) when it did not link.
bool finishProgram(GlProgram& p, GLuint program) {
    // Takes over the program: on failure it is deleted here, and p.program is not set.
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[4096] = "";
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        g_log = std::string("link: ") + log;
        glDeleteProgram(program);
        return false;
    }
    GLuint block = glGetUniformBlockIndex(program, "Fixed");
    if (block != GL_INVALID_INDEX) glUniformBlockBinding(program, block, 0);
    // glUniform1i acts on the program in use, so this one has to be bound before its samplers are
    // set. It stays bound on return, so making a program changes the current one.
    glUseProgram(program);
    for (int i = 0; i < 8; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "s%d", i);
        if (GLint at = glGetUniformLocation(program, name); at >= 0) glUniform1i(at, i);
        std::snprintf(name, sizeof name, "sc%d", i);
        // Cube samplers take units 8 to 15, above the flat ones, and texture binding has to follow
        // the same split.
        if (GLint at = glGetUniformLocation(program, name); at >= 0) glUniform1i(at, 8 + i);
    }
    p.program = program;
    // A uniform the linker dropped gets -1, which GL ignores when it is set.
    for (int u = 0; u < kGlUniformCount; ++u) p.at[u] = glGetUniformLocation(program, kUniformNames[u]);
    p.vertexConstants = glGetUniformLocation(program, "c");
    p.pixelConstants = glGetUniformLocation(program, "p");
    p.vertexConstantCount = activeSize(program, "c[0]", kGpuVertexShaderConstants);
    p.pixelConstantCount = activeSize(program, "p[0]", kGpuPixelShaderConstants);
    return true;
}

bool fromBinary(GlProgram& p, const GlProgramBinary& binary) {
    GLuint program = glCreateProgram();
    glProgramBinary(program, binary.format, binary.bytes, static_cast<GLsizei>(binary.size));
    // A binary the driver no longer takes fails to link; the program is then made from source.
    GLint ok = 0;
    // Checked here as well as in finishProgram so that a refused binary, which is an ordinary
    // event, leaves no message in the log.
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(program);
        return false;
    }
    return finishProgram(p, program);
}

bool fromSource(GlDevice& device, GlProgram& p, const GlKey& key) {
    bool userVs = (key.w[0] & 3) == 2, userPs = (key.w[0] >> 30) & 1;
    std::string vs = userVs ? userVertex(device.shaderSources[key.w[3]]) : fixedVertex(key);
    std::string fs = userPs ? userPixel(key, device.shaderSources[key.w[4]]) : fixedPixel(key);
    // The pixel side is not compiled once the vertex side has failed, so the log keeps the first
    // error.
    GLuint v = compile(GL_VERTEX_SHADER, vs), f = v ? compile(GL_FRAGMENT_SHADER, fs) : 0;
    if (!v || !f) {
        if (v) glDeleteShader(v);
        return false;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, v);
    glAttachShader(program, f);
    // The output location and the retrievable hint take effect only at the next link, so both come
    // before glLinkProgram.
    glBindFragDataLocation(program, 0, "fragColor");
    if (device.programBinaries) glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    glLinkProgram(program);
    // Attached shaders are only marked here; GL frees them together with the program.
    glDeleteShader(v);
    glDeleteShader(f);
    return finishProgram(p, program);
}
}  // namespace

GlProgram* glMakeProgram(GlDevice& device, const GlKey& key, const GlProgramBinary* binary) {
    // This adds the entry or reuses it without deleting an older GL program, so the key must not
    // be in the map yet. A failed program stays there with failed set, which keeps later lookups
    // from compiling it again at each draw.
    GlProgram& p = device.programs[key];
    if (binary && fromBinary(p, *binary)) {
        ++device.programsFromBinaries;
    } else {
        ++device.programsMade;
        p.failed = !fromSource(device, p, key);
    }
    p.lastUsed = ++device.programUses;
    return &p;
}

GlProgram* glProgramFor(GlDevice& device, const GlKey& key, const GlKey** kept) {
    // The words that tell the usual programs apart: vertex side, lights and alpha test, stages 0 and 1.
    std::uint32_t mix = key.w[0] ^ key.w[1] * 3 ^ key.w[5] * 5 ^ key.w[6] * 7 ^ key.w[8] * 11 ^ key.w[7] * 13;
    // The mixed words pick one of 16 slots. Two keys may share a slot, so the whole key is
    // compared next; a clash costs only a search of the map.
    GlDevice::RecentProgram& recent = device.recentPrograms[(mix ^ mix >> 7 ^ mix >> 15) & 15];
    if (recent.key && *recent.key == key) {
        recent.program->lastUsed = ++device.programUses;
        if (kept) *kept = recent.key;
        return recent.program;
    }
    auto found = device.programs.find(key);
    if (found == device.programs.end()) {
        glMakeProgram(device, key, nullptr);
        found = device.programs.find(key);
    }
    // programUses serves as a clock: the larger lastUsed is the more recent use, and only the
    // order counts.
    found->second.lastUsed = ++device.programUses;
    // The slot, like the kept key, points into the map and holds only while the entry lives there.
    recent = {&found->first, &found->second};
    if (kept) *kept = &found->first;
    return &found->second;
}

// True when both sides are generated from the key alone. Test this before glFixedSourceHash, which
// would otherwise describe a program that is not the one made.
bool glFixedKey(const GlKey& key) { return (key.w[0] & 3) != 2 && !((key.w[0] >> 30) & 1); }

std::uint64_t glFixedSourceHash(const GlKey& key) {
    // The zero byte marks where one text ends, so text moved from one side to the other changes
    // the hash. Any edit to the generated GLSL, even to a comment inside it, changes it too; the
    // calls around linking are not covered.
    std::string text = fixedVertex(key) + '\0' + fixedPixel(key);
    std::uint64_t h = 1469598103934665603ull;
    // The bytes are taken unsigned, since a signed char above 127 would flip the upper bits of the
    // hash as well.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

void glDeletePrograms(GlDevice& device) {
    // The GL context must still be current. Failed programs hold no GL name and are skipped.
    for (auto& [key, p] : device.programs)
        if (p.program) glDeleteProgram(p.program);
    device.programs.clear();
    // The recent slots point into the map just cleared, and a stale one would be dereferenced at
    // the next lookup.
    for (GlDevice::RecentProgram& r : device.recentPrograms) r = {};
    for (GlDevice::ShapedProgram& s : device.shapedPrograms) s = {};
}

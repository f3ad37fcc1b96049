// The vertex programs built into the program, in the GPU layer's GLSL convention: the four
// skinning programs of drawing modes 5 to 8 and the two prelit specular programs.
#include "render/device/shaders/shaders.h"

#include "runtime/core/strings.h"

#include <string>

namespace {
// Skinning. The bone matrices start at c20, three registers each (columns 0 to 2); a bone's
// register is its index byte scaled by c0.w (765.01 = 3 x 255 and a little, so that the truncation
// lands on the first register). Index bytes are taken in the order z, y, x, w of the colour
// element; the last weight is what the others leave. The lighting is the irradiance of the
// matrices c6-c17 at the skinned normal, times the diffuse colour c1; fog runs along the view
// column c19 with the scale and offset of c18.
std::string skinProgram(int bones) {
    static const char* const kIndex[4] = {"z", "y", "x", "w"};
    static const char* const kWeight[3] = {"x", "y", "z"};
    std::string s =
        "vec3 skinPoint(int r, vec4 p) { return vec3(dot(c[r], p), dot(c[r + 1], p), dot(c[r + 2], p)); }\n"
        "vec3 skinVector(int r, vec3 v) { return vec3(dot(c[r].xyz, v), dot(c[r + 1].xyz, v), dot(c[r + 2].xyz, v)); }\n"
        "int skinRegister(float index) { return 20 + int(index / 255.0 * c[0].w); }\n"
        "float irradiance(int r, vec4 n) {\n"
        "    return dot(n, vec4(dot(c[r], n), dot(c[r + 1], n), dot(c[r + 2], n), dot(c[r + 3], n)));\n"
        "}\n"
        "void vsMain() {\n"
        "    vec4 position = vec4(inPosition.xyz, 1.0);\n"
        "    vec3 p = vec3(0.0), n = vec3(0.0);\n"
        "    float rest = 1.0;\n";
    for (int i = 0; i < bones; ++i) {
        std::string weight = "rest";
        if (i + 1 < bones) {
            weight = std::string("inBlendWeight.") + kWeight[i];
            s += "    rest -= " + weight + ";\n";
        }
        std::string r = "skinRegister(inBlendIndices." + std::string(kIndex[i]) + ")";
        s += "    { int r = " + r + ";\n";
        s += "      p += " + weight + " * skinPoint(r, position);\n";
        s += "      n += " + weight + " * skinVector(r, inNormal.xyz); }\n";
    }
    if (bones > 1) s += "    n = length(n) > 0.0 ? normalize(n) : n;\n";
    s += "    vec4 world = vec4(p, 1.0);\n"
         "    oPos = vec4(dot(c[2], world), dot(c[3], world), dot(c[4], world), dot(c[5], world));\n"
         "    oFog = dot(c[19], world) * c[18].x + c[18].y;\n"
         "    vec4 n1 = vec4(n, 1.0);\n"
         "    oD0.rgb = vec3(irradiance(6, n1), irradiance(10, n1), irradiance(14, n1)) * c[1].rgb;\n"
         "    oT0 = inTexCoord0;\n"
         "}\n";
    return s;
}

// Prelit geometry with a specular highlight: positions and normals go to view space through c4-c6
// (the transposed world-view matrix), then through c0-c3 (the transposed projection); the
// highlight is the fourth power of the normal against the half vector of the eye and the direction
// c8, in the colour c9, on the prelit colour (the second vertex colour).
std::string prelitProgram(bool lightmapped) {
    std::string s =
        "void vsMain() {\n"
        "    vec4 position = vec4(inPosition.xyz, 1.0);\n"
        "    vec4 p = vec4(dot(c[4], position), dot(c[5], position), dot(c[6], position), 1.0);\n"
        "    oPos = vec4(dot(c[0], p), dot(c[1], p), dot(c[2], p), dot(c[3], p));\n"
        "    oFog = p.z * c[18].x + c[18].y;\n"
        "    oD0 = inColor1;\n"
        "    oT0 = inTexCoord0;\n"
        "    oT1 = inTexCoord1;\n";
    if (lightmapped) s += "    oT4 = inTexCoord2;\n";
    s += "    vec3 eye = length(p.xyz) > 0.0 ? normalize(-p.xyz) : vec3(0.0, 0.0, 1.0);\n"
         "    vec3 h = eye - c[8].xyz;\n"
         "    h = length(h) > 0.0 ? normalize(h) : h;\n"
         "    vec3 n = vec3(dot(c[4].xyz, inNormal.xyz), dot(c[5].xyz, inNormal.xyz), dot(c[6].xyz, inNormal.xyz));\n"
         "    float nh = dot(n, h);\n"
         "    nh *= nh;\n"
         "    oD1 = nh * nh * c[9] * inColor1;\n"
         "}\n";
    return s;
}

struct Builtin {
    const char* name;
    std::string source;
};

const Builtin* builtins() {
    static const Builtin table[6] = {
        {"mixtaspec_vcprelit.vsh", prelitProgram(false)}, {"mixtaspec_lightmapped.vsh", prelitProgram(true)},
        {"skinmesh1_diffenvmap.vsh", skinProgram(1)},     {"skinmesh2_diffenvmap.vsh", skinProgram(2)},
        {"skinmesh3_diffenvmap.vsh", skinProgram(3)},     {"skinmesh4_diffenvmap.vsh", skinProgram(4)},
    };
    return table;
}
}  // namespace

const char* builtinVertexProgram(const char* name) {
    if (!name) return nullptr;
    const Builtin* table = builtins();
    for (int i = 0; i < 6; ++i)
        if (strCompare(table[i].name, name, true) == 0) return table[i].source.c_str();
    return nullptr;
}

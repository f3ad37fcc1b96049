// platform/gpu: the one convention of the engine's GLSL shaders, and what the layer adds to them.
//
// A shader source is the body of a GLSL 3.30 shader without a version line and without main():
// the layer puts the version, the declarations below and a main() of its own around it.
//
// Vertex shaders define  void vsMain()  and may read:
//   uniform vec4 c[256];                       the vertex constant registers, as the engine sets them
//   in vec4 inPosition, inPositionT;           position (w = 1), pre-transformed position
//   in vec4 inBlendWeight, inBlendIndices;     indices of a colour element arrive as 0..255
//   in vec4 inNormal, inTangent, inBinormal;
//   in vec4 inColor0, inColor1;                colours as R, G, B, A in 0..1
//   in vec4 inTexCoord0 .. inTexCoord7;
// and write:
//   vec4 oPos;                                 clip position in the engine's convention (depth
//                                              0..1, y up); the layer converts it
//   vec4 oD0, oD1;                             diffuse and specular colours (default 1, 0)
//   vec4 oT0 .. oT7;                           texture coordinates (default 0)
//   float oFog;                                fog factor 1 (clear) .. 0 (fog) (default 1)
// Inputs that the vertex layout lacks read (0, 0, 0, 1).
//
// Pixel shaders define  void psMain()  and may read:
//   uniform vec4 p[32];                        the pixel constant registers
//   uniform sampler2D s0 .. s7;                the textures of stages 0 .. 7 (cube textures:
//                                              samplerCube sc0 .. sc7)
//   vec4 vD0, vD1, vT0 .. vT7;                 what the vertex side wrote
// and write:
//   vec4 oC0;                                  the colour
// After psMain the layer runs the alpha test and the fog of the render states, as the card does
// for pixel shaders of model 2.
//
// Either side may be the fixed-function one: a vertex shader with the fixed-function pixel stages,
// or the fixed-function vertex side with a pixel shader.
#pragma once

// The compiler's log of the last shader that failed to compile or link (empty when there is none).
const char* gpuShaderLog();

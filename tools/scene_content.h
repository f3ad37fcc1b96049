// The scene's default data from text: meshes and textures written by our own writers, so the data
// folder holds the engine's own formats and content/ holds only what a person reads and edits.
//
// A mesh text (".mesh") is one group with one static part: lines "vertex x y z u v" (metres and
// texture coordinates) and "triangle a b c" (vertex numbers from 0, counter-clockwise as seen
// from the front), and the solids "box x y z hx hy hz" (centre and half sizes; each face its own
// four corners, the texture over each) and "cylinder x y z radius halfwidth sides" (along x, 3 to
// 64 sides and two end caps), whose vertices are numbered after those before them. It becomes a version-4 mesh file (".scx") whose material is the prelit
// textured one (prelitTexturedMaterial) of the render object's first texture, white vertices.
//
// A texture text (".texture") is a square image: "size n" (a power of two), then painters in
// order: "fill RRGGBB", "checker cells RRGGBB RRGGBB", "frame width RRGGBB" (a border) and
// "cross width RRGGBB" (the two diagonals). It becomes the engine's level-coded JPEG file
// (".ptx") with its smaller levels. '#' starts a comment in both.
#pragma once

#include <cstdint>
#include <string>

// The saved parameter block of the plain textured material, prelit (drawn with its vertex colours,
// no lights) or lit (by the lights of its light set), its base texture the render object's texture
// of index textureIndex, repeated.
std::string prelitTexturedMaterial(int textureIndex);
std::string litTexturedMaterial(int textureIndex);
// The same with the given creation flags (the material factory's MCF_ bits: blended, prelit...).
std::string texturedMaterial(int textureIndex, std::uint32_t creationFlags);

// The file's bytes into out; false with the line and the fault in error.
bool meshFileOfText(const std::string& text, std::string* out, std::string* error);
bool textureFileOfText(const std::string& text, std::string* out, std::string* error);

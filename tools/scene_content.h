// The scene's default data from text: meshes and textures written by our own writers, so the data
// folder holds the engine's own formats and content/ holds only what a person reads and edits.
//
// A mesh text (".mesh") is one group with one static part: lines "vertex x y z u v" (metres and
// texture coordinates) and "triangle a b c" (vertex numbers from 0, counter-clockwise as seen
// from the front), "grid x0 z0 x1 z1 y repeat n" (a level square of n x n quads, its texture
// repeated repeat times across), and the solids "box x y z hx hy hz" (centre and half sizes; each
// face its own four corners, the texture over each) and "cylinder x y z radius halfwidth sides"
// (along x, 3 to 64 sides and two end caps), whose vertices are numbered after those before them;
// "colour RRGGBB" gives the vertices made after it that colour (white until then); "cells n"
// gives each box face made after it a cell of its own in an n x n grid of the texture. It becomes a
// version-4 mesh file (".scx") whose material is the lit textured one (litTexturedMaterial) of the
// render object's first texture, vertices whose normals are the mean of the faces they belong to.
//
// A texture text (".texture") is a square image: "size n" (a power of two), then painters in
// order: "fill RRGGBB", "checker cells RRGGBB RRGGBB", "frame width RRGGBB" (a border) and
// "cross width RRGGBB" (the two diagonals); a colour of eight digits, AARRGGBB, gives its alpha
// too. It becomes the engine's level-coded JPEG file (".ptx") with its smaller levels, with alpha
// levels when some texel is not opaque. '#' starts a comment in both.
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
// A mesh text as merged geometry: its vertices and triangles as one polygon record of group 0
// (the form merged_batch.h reads, positions in metres), for a game object's "POLY" chunk, with
// the box about them (centre and half sizes, metres); and the
// merged mesh (".scy") into which such records go, from a text (".merged") of lines "group n":
// each a group whose material is the render object's texture n over coordinate set 0.
bool mergedPolygonsOfText(const std::string& text, std::string* out, float box[6], std::string* error);
bool mergedMeshFileOfText(const std::string& text, std::string* out, std::string* error);
// The pixel font of font_writer.h, named by a font text ("font pixel"): its mesh of four vertices
// a character code (a mesh file, ".scx"), and its glyphs (a DDS file of DXT5, ".dds").
bool fontMeshFileOfText(const std::string& text, std::string* out, std::string* error);
bool fontTextureFileOfText(const std::string& text, std::string* out, std::string* error);

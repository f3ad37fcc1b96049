// A pixel font of our own for screen text: printable ASCII as 5 x 7 glyphs in cells of 6 x 8
// pixels (a column and a row of spacing), on a 128 x 64 texture of 16 x 6 cells from code 32 on.
// The font's vertices are what the device layer's vertex-buffer font takes: four per character
// code (top left, top right, bottom left, bottom right) in pixels from the pen and the line, the
// top right's x the advance; codes without a glyph have four vertices at the pen and advance 0.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr int kFontTextureWidth = 128;
inline constexpr int kFontTextureHeight = 64;
inline constexpr int kFontCellWidth = 6;
inline constexpr int kFontCellHeight = 8;

// A8R8G8B8 texels, rows from the top: white, opaque on the glyphs and clear elsewhere.
std::vector<std::uint32_t> fontTexels();

// Position and texture coordinates: the layout XYZ | TEX1.
struct FontVertex {
    float x, y, z;
    float u, v;
};
// 256 x 4 vertices.
std::vector<FontVertex> fontVertices();

// Whether the glyph of a printable code covers the pixel (x, y) of its cell (x < 5, y < 7).
bool fontGlyphPixel(unsigned char code, int x, int y);

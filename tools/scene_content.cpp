/*
 * Turns short line-based texts into binary content: mesh files, merged polygon records, textures,
 * and the mesh and texture of the pixel font. Lines splits the text into words and supplies line
 * numbers for faults; mesh texts then go through meshOfText, which collects shapes in a
 * MeshBuilder and computes normals before the output is written. Order within a text matters:
 * colour and cells act on later shapes, a triangle can only name vertices already made, and size
 * comes before painting. The functions that take text stop at the first fault, return false with a
 * message in error and leave their output untouched.
 */
#include "tools/scene_content.h"

#include "tools/font_writer.h"
#include "tools/mesh_writer.h"
#include "tools/texture_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

// Coordinates in mesh files are device units (metres x 10) times 10.
constexpr float kFileUnitsPerMetre = 100.0f;
// The size fault in textureFileOfText spells this limit out in its message, so the two must change
// together.
constexpr int kMaxTextureSize = 1024;

// number counts blank and comment lines too, so a fault names the line as a text editor shows it.
struct Lines {
    explicit Lines(const std::string& text) : in(text) {}
    // The next line's words, comments dropped; false at the end.
    bool next(std::vector<std::string>* words) {
        std::string line;
        while (std::getline(in, line)) {
            ++number;
            // Without a '#' find gives npos, and substr then keeps the whole line.
            line = line.substr(0, line.find('#'));
            std::istringstream w(line);
            words->clear();
            for (std::string s; w >> s;) words->push_back(s);
            // Lines left with no words are skipped, so after true the callers can read words[0]
            // without a check.
            if (!words->empty()) return true;
        }
        return false;
    }
    // Speaks of the line read last, so it has to be called before the next call of next.
    std::string fault(const std::string& why) const { return "line " + std::to_string(number) + ": " + why; }
    std::istringstream in;
    int number = 0;
};

// The whole word must be used up: "1.5" passes, "1.5x" and an empty word fail. out is written even
// on failure.
bool number(const std::string& s, float* out) {
    char* end = nullptr;
    *out = std::strtof(s.c_str(), &end);
    return end && *end == '\0' && !s.empty();
}

// Decimal only, so "010" is 10 and "2.5" fails. A value too large comes back as the nearest limit
// of long, which leaves range checks to the callers.
bool whole(const std::string& s, long* out) {
    char* end = nullptr;
    *out = std::strtol(s.c_str(), &end, 10);
    return end && *end == '\0' && !s.empty();
}

// Six characters exactly, with full alpha put on top: "FF8000" becomes 0xFFFF8000.
bool colour(const std::string& s, std::uint32_t* out) {
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 16);
    if (s.size() != 6 || !end || *end != '\0') return false;
    *out = 0xFF000000u | static_cast<std::uint32_t>(v);
    return true;
}

// A texel's colour: RRGGBB (opaque) or AARRGGBB.
bool texel(const std::string& s, std::uint32_t* out) {
    // Only eight characters carry their own alpha, as in "80FF0000"; any other length goes to
    // colour, which insists on six.
    if (s.size() != 8) return colour(s, out);
    char* end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 16);
    if (!end || *end != '\0') return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

// Appends at the end, low byte first, so the order of calls is the layout of the record.
void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void putF32(std::string& out, float f) {
    std::uint32_t v = 0;
    std::memcpy(&v, &f, sizeof v);
    putU32(out, v);
}

}  // namespace

// The block: kind, creation flags, entry count, then each entry's tag and words; a texture entry
// holds its index, source channel, wrap flags, scales and offsets.
std::string texturedMaterial(int textureIndex, std::uint32_t creationFlags) {
    constexpr std::uint32_t kKindTextured = 0;
    constexpr std::uint32_t kBaseTexture = 0x6000000;
    constexpr std::uint32_t kRepeatBoth = 3;
    std::string b;
    // The block comes to 11 words of four bytes, 44 in all, and readers depend on this order.
    putU32(b, kKindTextured);
    putU32(b, creationFlags);
    // Exactly one entry follows, so adding another texture means raising this count as well.
    putU32(b, 1);
    putU32(b, kBaseTexture);
    putU32(b, static_cast<std::uint32_t>(textureIndex));
    putU32(b, 0);
    putU32(b, kRepeatBoth);
    putF32(b, 1.0f);
    putF32(b, 1.0f);
    putF32(b, 0.0f);
    putF32(b, 0.0f);
    return b;
}

// The lit and prelit blocks differ in one thing: the top bit of the creation flags.
std::string prelitTexturedMaterial(int textureIndex) { return texturedMaterial(textureIndex, 1u << 31); }
std::string litTexturedMaterial(int textureIndex) { return texturedMaterial(textureIndex, 0); }

namespace {

// The fault message for a cylinder's sides repeats both limits as text.
constexpr int kMinSides = 3;
constexpr int kMaxSides = 64;

// Collects vertices in file units and triangles as 16-bit indices. Shapes append to the same two
// lists, so each works from the index of its own first vertex. Box faces and cylinder sides do not
// share vertices, which keeps their edges hard when computeNormals averages per vertex.
struct MeshBuilder {
    std::vector<MeshFileVertex> vertices;
    std::vector<std::uint16_t> indices;
    std::uint32_t diffuse = 0xFFFFFFFFu;  // of the vertices made from now on
    // With cells n, each box face made from now on takes the next cell of an n x n grid of the
    // texture (row by row, from the top left) instead of the whole of it: a mark painted into
    // one face's texels then shows on that face only.
    int cells = 0, cell = 0;

    // A vertex at a point in metres.
    std::size_t vertex(float x, float y, float z, float u, float v) {
        MeshFileVertex m;
        m.position[0] = x * kFileUnitsPerMetre;
        m.position[1] = y * kFileUnitsPerMetre;
        m.position[2] = z * kFileUnitsPerMetre;
        // Must start at zero, because computeNormals adds each face's share to it.
        m.normal[0] = m.normal[1] = m.normal[2] = 0.0f;
        m.uv[0][0] = u;
        m.uv[0][1] = v;
        m.diffuse = diffuse;
        vertices.push_back(m);
        return vertices.size() - 1;
    }
    void triangle(std::size_t a, std::size_t b, std::size_t c) {
        // The cast drops high bits without a check; meshOfText refuses a mesh with too many
        // vertices before it can be written.
        for (std::size_t k : {a, b, c}) indices.push_back(static_cast<std::uint16_t>(k));
    }
    // A quad of four corners counter-clockwise as seen from outside.
    void quad(const float (&p)[4][3], const float (&uv)[4][2]) {
        std::size_t first = vertices.size();
        for (int i = 0; i < 4; ++i) vertex(p[i][0], p[i][1], p[i][2], uv[i][0], uv[i][1]);
        // Both triangles share the diagonal from corner 0 to corner 2 and keep the quad's winding.
        triangle(first, first + 1, first + 2);
        triangle(first, first + 2, first + 3);
    }

    // A level square from (x0, z0) to (x1, z1) at height y of n by n quads, its texture repeated
    // repeat times across.
    void grid(const float f[6], int n) {
        // f holds x0, z0, x1, z1, y and repeat. Neighbouring quads share vertices: n = 2 makes 9
        // vertices and 8 triangles.
        const std::size_t base = vertices.size();
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                const float a = static_cast<float>(i) / static_cast<float>(n), b = static_cast<float>(j) / static_cast<float>(n);
                vertex(f[0] + a * (f[2] - f[0]), f[4], f[1] + b * (f[3] - f[1]), a * f[5], b * f[5]);
            }
        // Rows are n + 1 vertices long: with n = 2, at(1, 2) is base + 7.
        const auto at = [base, n](int i, int j) { return base + static_cast<std::size_t>(j * (n + 1) + i); };
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                // With x0 < x1 and z0 < z1 this winding makes the faces point up, along +y.
                triangle(at(i, j), at(i, j + 1), at(i + 1, j + 1));
                triangle(at(i, j), at(i + 1, j + 1), at(i + 1, j));
            }
    }

    // Six faces of four corners each; each face's axes u and v have u x v along its outer normal.
    void box(const float c[3], const float h[3]) {
        // Each row gives the normal's axis, then u and v. Row 0 faces +x with u = y and v = z; row
        // 1 faces -x with those two swapped.
        static const int kFaces[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
        static const float kSign[6] = {1, -1, 1, -1, 1, -1};
        // Texture v is 1 at the low end of the face's v axis and 0 at the high end, so the image's
        // top row lies towards +v.
        static const float kUv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        static const float kCorner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int f = 0; f < 6; ++f) {
            const int n = kFaces[f][0], u = kFaces[f][1], v = kFaces[f][2];
            float p[4][3];
            for (int k = 0; k < 4; ++k) {
                p[k][n] = c[n] + kSign[f] * h[n];
                p[k][u] = c[u] + kCorner[k][0] * h[u];
                p[k][v] = c[v] + kCorner[k][1] * h[v];
            }
            // Where the normal points along -axis the pair (u, v) is swapped above, which keeps
            // u x v outward.
            float uv[4][2];
            for (int k = 0; k < 4; ++k) {
                const float n = cells > 0 ? static_cast<float>(cells) : 1.0f;
                // With cells = 4 and cell = 6 the face takes column 2, row 1: u from 0.5 to 0.75
                // and v from 0.25 to 0.5. The last modulo starts again at the top left after all
                // 16 cells are used.
                const float cu = cells > 0 ? static_cast<float>(cell % cells) : 0.0f;
                const float cv = cells > 0 ? static_cast<float>((cell / cells) % cells) : 0.0f;
                uv[k][0] = (cu + kUv[k][0]) / n;
                uv[k][1] = (cv + kUv[k][1]) / n;
            }
            // Counts once per face and carries on from box to box, so one box uses six cells.
            if (cells > 0) ++cell;
            quad(p, uv);
        }
    }

    // A cylinder along x: sides and the two end caps.
    void cylinder(const float c[3], float r, float halfWidth, int sides) {
        const float kTwoPi = 6.28318531f;
        auto ring = [&](int i, float* y, float* z) {
            // The modulo makes the last side end on exactly the points where the first began, so
            // rounding leaves no gap at the seam. The angle runs from +y towards +z.
            const float a = kTwoPi * static_cast<float>(i % sides) / static_cast<float>(sides);
            *y = c[1] + r * std::cos(a);
            *z = c[2] + r * std::sin(a);
        };
        for (int i = 0; i < sides; ++i) {
            float y0, z0, y1, z1;
            ring(i, &y0, &z0);
            ring(i + 1, &y1, &z1);
            const float u0 = static_cast<float>(i) / static_cast<float>(sides);
            // Uses i + 1 without wrapping, so the last side's texture runs up to u = 1 and not
            // back to 0.
            const float u1 = static_cast<float>(i + 1) / static_cast<float>(sides);
            const float p[4][3] = {{c[0] - halfWidth, y0, z0}, {c[0] - halfWidth, y1, z1}, {c[0] + halfWidth, y1, z1},
                                   {c[0] + halfWidth, y0, z0}};
            const float uv[4][2] = {{u0, 1}, {u1, 1}, {u1, 0}, {u0, 0}};
            quad(p, uv);
        }
        // The caps make their own centre and rim vertices, which keeps the edge to the sides hard.
        // A cylinder therefore adds 6 * sides + 2 vertices: 50 for 8 sides.
        for (float side : {1.0f, -1.0f}) {
            const float x = c[0] + side * halfWidth;
            std::size_t centre = vertex(x, c[1], c[2], 0.5f, 0.5f);
            std::size_t first = vertices.size();
            for (int i = 0; i < sides; ++i) {
                float y, z;
                ring(i, &y, &z);
                // Fits the cap's circle inside the texture's square: the centre is at (0.5, 0.5),
                // and the rim point at +y is at u = 1.
                vertex(x, y, z, 0.5f + 0.5f * (y - c[1]) / r, 0.5f + 0.5f * (z - c[2]) / r);
            }
            for (int i = 0; i < sides; ++i) {
                std::size_t a = first + static_cast<std::size_t>(i);
                std::size_t b = first + static_cast<std::size_t>((i + 1) % sides);
                // The rim runs counter-clockwise as seen from +x, so the cap at -x takes its
                // points in reverse to face outward.
                if (side > 0)
                    triangle(centre, a, b);
                else
                    triangle(centre, b, a);
            }
        }
    }
};

// The words from first on as numbers; false when one is not.
bool numbers(const std::vector<std::string>& w, std::size_t first, float* out, std::size_t n) {
    // Reads n words from first on without checking that they exist; the callers test the word
    // count beforehand.
    for (std::size_t i = 0; i < n; ++i)
        if (!number(w[first + i], &out[i])) return false;
    return true;
}

// Each vertex's normal: the sum of the faces it belongs to, made unit long.
void computeNormals(std::vector<MeshFileVertex>& v, const std::vector<std::uint16_t>& ix) {
    for (std::size_t t = 0; t + 2 < ix.size(); t += 3) {
        const float* a = v[ix[t]].position;
        const float* b = v[ix[t + 1]].position;
        const float* c = v[ix[t + 2]].position;
        const float e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, g[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The cross product of two edges. Its length is twice the triangle's area, so larger faces
        // weigh more in a shared vertex's normal.
        const float n[3] = {e[1] * g[2] - e[2] * g[1], e[2] * g[0] - e[0] * g[2], e[0] * g[1] - e[1] * g[0]};
        for (std::size_t k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) v[ix[t + k]].normal[i] += n[i];
    }
    for (MeshFileVertex& m : v) {
        const float length = std::sqrt(m.normal[0] * m.normal[0] + m.normal[1] * m.normal[1] + m.normal[2] * m.normal[2]);
        // A vertex in no triangle, or whose faces cancel out, has a zero sum; it gets (0, 1, 0),
        // which avoids a division by zero.
        if (length > 0.0f)
            for (float& x : m.normal) x /= length;
        else
            m.normal[1] = 1.0f;
    }
}


// The mesh text's vertices, with their normals, and triangles; false with the fault in error.
bool meshOfText(const std::string& text, MeshBuilder& mesh, std::string* error) {
    // A command is known by its first word together with its exact word count, so a known word
    // with too few or too many values ends in the last branch, which lists the accepted forms. The
    // returns use the comma operator: the message is stored, then false is returned.
    Lines lines(text);
    std::vector<std::string> w;
    std::vector<MeshFileVertex>& vertices = mesh.vertices;
    std::vector<std::uint16_t>& indices = mesh.indices;
    while (lines.next(&w)) {
        if (w[0] == "box" && w.size() == 7) {
            float f[6];
            if (!numbers(w, 1, f, 6)) return *error = lines.fault("bad number"), false;
            // Written as a negated "above 0" so that a NaN, which strtof can produce, is refused
            // as well.
            if (!(f[3] > 0 && f[4] > 0 && f[5] > 0)) return *error = lines.fault("a box's half sizes are above 0"), false;
            mesh.box(f, f + 3);
        } else if (w[0] == "cylinder" && w.size() == 7) {
            float f[5];
            long sides = 0;
            if (!numbers(w, 1, f, 5) || !whole(w[6], &sides)) return *error = lines.fault("bad number"), false;
            if (!(f[3] > 0 && f[4] > 0)) return *error = lines.fault("a cylinder's radius and half width are above 0"), false;
            if (sides < kMinSides || sides > kMaxSides)
                return *error = lines.fault("a cylinder has 3 to 64 sides"), false;
            mesh.cylinder(f, f[3], f[4], static_cast<int>(sides));
        } else if (w[0] == "cells" && w.size() == 2) {
            long n = 0;
            if (!whole(w[1], &n) || n < 1 || n > 16) return *error = lines.fault("cells are 1 to 16 a side"), false;
            mesh.cells = static_cast<int>(n);
            // Each cells line starts again at the top left. "cells 1" brings back the whole
            // texture for each face.
            mesh.cell = 0;
        } else if (w[0] == "colour" && w.size() == 2) {
            if (!colour(w[1], &mesh.diffuse)) return *error = lines.fault("a colour is RRGGBB"), false;
        } else if (w[0] == "vertex" && w.size() == 6) {
            float f[5];
            if (!numbers(w, 1, f, 5)) return *error = lines.fault("bad number"), false;
            mesh.vertex(f[0], f[1], f[2], f[3], f[4]);
        } else if (w[0] == "triangle" && w.size() == 4) {
            for (int i = 1; i < 4; ++i) {
                long k = 0;
                // Indices start at 0 and count all vertices made so far, those of boxes, cylinders
                // and grids included.
                if (!whole(w[static_cast<std::size_t>(i)], &k) || k < 0 || k >= static_cast<long>(vertices.size()))
                    return *error = lines.fault("no vertex " + w[static_cast<std::size_t>(i)]), false;
                indices.push_back(static_cast<std::uint16_t>(k));
            }
        } else if (w[0] == "grid" && w.size() == 8) {
            float f[6];
            long n = 0;
            if (!numbers(w, 1, f, 6) || !whole(w[7], &n) || n < 1 || n > 100) return *error = lines.fault("bad grid"), false;
            // Tested before the grid is made, as its indices are narrowed to 16 bits on the way
            // in. At the largest n, 100, a grid adds 10201 vertices.
            if (vertices.size() + static_cast<std::size_t>((n + 1) * (n + 1)) > 65535)
                return *error = lines.fault("too many vertices"), false;
            mesh.grid(f, static_cast<int>(n));
        } else {
            return *error = lines.fault("expected \"vertex x y z u v\", \"triangle a b c\", \"grid x0 z0 x1 z1 y repeat n\", "
                                        "\"box x y z hx hy hz\", \"cylinder x y z radius halfwidth sides\", \"cells n\" or \"colour RRGGBB\""),
                   false;
        }
    }
    if (vertices.empty() || indices.empty()) return *error = "no vertices or no triangles", false;
    // Covers the shapes that have no check of their own. Indices may already have wrapped by now,
    // but the mesh is given up here.
    if (vertices.size() > 65535) return *error = "more than 65535 vertices", false;
    computeNormals(vertices, indices);
    return true;
}

}  // namespace

bool meshFileOfText(const std::string& text, std::string* out, std::string* error) {
    MeshBuilder mesh;
    if (!meshOfText(text, mesh, error)) return false;
    MeshFileWriter writer;
    // The whole mesh uses one lit material on texture 0, whatever the text says; its positions
    // stay in file units.
    writer.material(litTexturedMaterial(0)).staticPart(0);
    writer.vertices(kMeshVertexPosition | kMeshVertexNormal | kMeshVertexDiffuse | kMeshVertexTexSet0, mesh.vertices);
    writer.indices(mesh.indices);
    *out = writer.build();
    return true;
}

// Unlike meshFileOfText this writes metres. box receives the centre in its first three values and
// the half sizes in the last three.
bool mergedPolygonsOfText(const std::string& text, std::string* out, float box[6], std::string* error) {
    MeshBuilder mesh;
    if (!meshOfText(text, mesh, error)) return false;
    float low[3], high[3];
    // Vertex 0 exists, since meshOfText refuses a text that makes none.
    for (int i = 0; i < 3; ++i) low[i] = high[i] = mesh.vertices[0].position[i] / kFileUnitsPerMetre;
    for (const MeshFileVertex& v : mesh.vertices)
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], v.position[i] / kFileUnitsPerMetre);
            high[i] = std::max(high[i], v.position[i] / kFileUnitsPerMetre);
        }
    for (int i = 0; i < 3; ++i) {
        // A range from -1 to 3 gives the centre 1 and the half size 2.
        box[i] = 0.5f * (low[i] + high[i]);
        box[3 + i] = 0.5f * (high[i] - low[i]);
    }
    std::string r;
    // Three words of header, then 56 bytes per vertex and 4 per index. One box, with 24 vertices
    // and 36 indices, comes to 12 + 1344 + 144 = 1500 bytes.
    putU32(r, 0);
    putU32(r, static_cast<std::uint32_t>(mesh.vertices.size()));
    // Exact, because meshOfText adds indices in threes only.
    putU32(r, static_cast<std::uint32_t>(mesh.indices.size() / 3));
    for (const MeshFileVertex& v : mesh.vertices) {
        for (float c : v.position) putF32(r, c / kFileUnitsPerMetre);
        for (float n : v.normal) putF32(r, n);
        putU32(r, v.diffuse);
        putU32(r, 0xFF);
        putF32(r, v.uv[0][0]);
        putF32(r, v.uv[0][1]);
        for (int k = 0; k < 4; ++k) putF32(r, 0.0f);
    }
    // Indices are widened to four bytes here, while the builder holds them in two.
    for (std::uint16_t i : mesh.indices) putU32(r, i);
    *out = r;
    return true;
}

// Makes a mesh file from group lines alone, with one block per line in the text's order. The
// blocks' records differ only in the texture index they hold.
bool mergedMeshFileOfText(const std::string& text, std::string* out, std::string* error) {
    Lines lines(text);
    std::vector<std::string> w;
    MeshFileWriter writer(3);
    int groups = 0;
    while (lines.next(&w)) {
        long texture = 0;
        // The upper limit keeps a real index apart from 0xFFFF, the value the unused slots are
        // filled with.
        if (w[0] != "group" || w.size() != 2 || !whole(w[1], &texture) || texture < 0 || texture > 0x7FFF)
            return *error = lines.fault("expected \"group n\" (a texture index)"), false;
        // The material record's colours, then its texture slots: the base texture over
        // coordinate set 0, and none of the others.
        std::string record = meshMaterialRecord(3, 136, 44);
        // Overwrites two bytes in place, low byte first, so the record must already reach past at
        // + 1.
        const auto put16 = [&record](std::size_t at, std::uint16_t v) {
            record[at] = static_cast<char>(v & 0xFF);
            record[at + 1] = static_cast<char>(v >> 8);
        };
        for (std::size_t at : {0x04u, 0x08u, 0x0Cu, 0x10u}) {
            std::string one;
            putF32(one, 1.0f);
            // Replaces four bytes with four, so the record keeps its length and later offsets
            // still hold.
            record.replace(at, 4, one);
        }
        for (std::size_t at : {0x30u, 0x32u, 0x34u, 0x38u}) put16(at, 0xFFFF);
        put16(0x2C, static_cast<std::uint16_t>(texture));
        put16(0x46, 0);
        writer.block(record, {}, 44, {});
        ++groups;
    }
    if (groups == 0) return *error = "no groups", false;
    *out = writer.endBlocks().build();
    return true;
}

bool textureFileOfText(const std::string& text, std::string* out, std::string* error) {
    Lines lines(text);
    std::vector<std::string> w;
    // A width of 0 means that no size line has been read yet.
    TextureImage image{0, 0, {}};
    // Captures image by reference, so it keeps working after a size line replaces the image. It
    // does not check x and y; the loops below stay within 0 to n - 1.
    auto put = [&image](long x, long y, std::uint32_t c) {
        image.pixels[static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)] = c;
    };
    while (lines.next(&w)) {
        long a = 0;
        std::uint32_t c0 = 0, c1 = 0;
        const long n = static_cast<long>(image.width);
        if (w[0] == "size" && w.size() == 2) {
            // a & (a - 1) is 0 for a power of two alone: 64 & 63 is 0, but 96 & 95 is 64.
            if (!whole(w[1], &a) || a < 4 || a > kMaxTextureSize || (a & (a - 1)))
                return *error = lines.fault("size is a power of two from 4 to 1024"), false;
            // Starts as opaque black. A second size line begins a new image and discards what was
            // painted before it.
            image = TextureImage{static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(a),
                                 std::vector<std::uint32_t>(static_cast<std::size_t>(a * a), 0xFF000000u)};
            continue;
        }
        if (n == 0) return *error = lines.fault("\"size\" comes first"), false;
        // Commands paint in text order and replace the texels they touch, alpha included, without
        // blending. Values are parsed inside the conditions, so a bad colour ends in the general
        // fault below.
        if (w[0] == "fill" && w.size() == 2 && texel(w[1], &c0)) {
            for (std::uint32_t& p : image.pixels) p = c0;
        } else if (w[0] == "checker" && w.size() == 4 && whole(w[1], &a) && a > 0 && a <= n && texel(w[2], &c0) &&
                   texel(w[3], &c1)) {
            // a is the number of squares across. With n = 8 and a = 2, x from 0 to 3 is column 0
            // and 4 to 7 is column 1; squares with an even column and row sum, such as the top
            // left, take c0.
            for (long y = 0; y < n; ++y)
                for (long x = 0; x < n; ++x) put(x, y, ((x * a / n) + (y * a / n)) % 2 ? c1 : c0);
        } else if (w[0] == "frame" && w.size() == 3 && whole(w[1], &a) && a > 0 && texel(w[2], &c0)) {
            // The frame is a texels wide on each side: with n = 64 and a = 4 it covers 0 to 3 and
            // 60 to 63. From a = n / 2 on it fills the image.
            for (long y = 0; y < n; ++y)
                for (long x = 0; x < n; ++x)
                    if (x < a || y < a || x >= n - a || y >= n - a) put(x, y, c0);
        } else if (w[0] == "cross" && w.size() == 3 && whole(w[1], &a) && a > 0 && texel(w[2], &c0)) {
            // The diagonals are where x equals y and where x + y is n - 1. In each row a = 1
            // paints one texel per diagonal and a = 2 up to three.
            for (long y = 0; y < n; ++y)
                for (long x = 0; x < n; ++x)
                    if (std::labs(x - y) < a || std::labs(x + y - (n - 1)) < a) put(x, y, c0);
        } else {
            return *error = lines.fault("expected \"fill\", \"checker\", \"frame\" or \"cross\" with their values"), false;
        }
    }
    if (image.width == 0) return *error = "no \"size\"", false;
    // Levels down to 4 x 4.
    int levels = 1;
    // A size of 64 gives five levels: 64, 32, 16, 8 and 4. A size of 4 gives one.
    for (std::uint32_t s = image.width; s > 4; s /= 2) ++levels;
    // Alpha levels only where some texel is not opaque.
    const bool alpha = std::any_of(image.pixels.begin(), image.pixels.end(), [](std::uint32_t p) { return p >> 24 != 0xFF; });
    *out = PtxWriter().levelsOf(image, levels, alpha).build();
    return true;
}

namespace {

// A font text names the font it is of: "font pixel", the only one there is.
bool pixelFontNamed(const std::string& text, std::string* error) {
    Lines lines(text);
    std::vector<std::string> w;
    bool named = false;
    while (lines.next(&w)) {
        if (w.size() != 2 || w[0] != "font" || w[1] != "pixel") return *error = lines.fault("expected \"font pixel\""), false;
        // Repeating the line does no harm, but a text without it is refused.
        named = true;
    }
    if (!named) *error = "no \"font pixel\"";
    return named;
}

}  // namespace

bool fontMeshFileOfText(const std::string& text, std::string* out, std::string* error) {
    if (!pixelFontNamed(text, error)) return false;
    std::vector<MeshFileVertex> vertices;
    for (const FontVertex& f : fontVertices()) {
        MeshFileVertex v;
        // The font's pixels as mesh units, which the reader takes a tenth of.
        v.position[0] = f.x * 10, v.position[1] = f.y * 10, v.position[2] = f.z * 10;
        v.uv[0][0] = f.u, v.uv[0][1] = f.v;
        vertices.push_back(v);
    }
    std::vector<std::uint16_t> indices;
    // Each of the 256 characters takes four consecutive vertices and two triangles, so
    // fontVertices has to supply them in character order. Character 65 uses vertices 260 to 263;
    // the highest index is 1023.
    for (std::uint16_t c = 0; c < 256; ++c)
        for (std::uint16_t k : {0, 1, 2, 1, 3, 2}) indices.push_back(static_cast<std::uint16_t>(c * 4 + k));
    MeshFileWriter w;
    w.material(litTexturedMaterial(0)).staticPart(0).vertices(kMeshVertexPosition | kMeshVertexTexSet0, vertices).indices(indices);
    *out = w.build();
    return true;
}

bool fontTextureFileOfText(const std::string& text, std::string* out, std::string* error) {
    if (!pixelFontNamed(text, error)) return false;
    // The text only selects the font; the texels come from fontTexels, whose count has to match
    // the width and height given here.
    TextureImage glyphs{kFontTextureWidth, kFontTextureHeight, fontTexels()};
    *out = ddsOf(glyphs, "DXT5", 1, 1);
    return true;
}

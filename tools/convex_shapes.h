// Convex shapes for tests and benchmarks of the closest-feature search and the mass properties:
// collision geometries of their own (boxes, triangulated boxes, tetrahedra, octahedra, spheres of
// triangles, points, rods), built the way the engine's own shapes and mesh files give them.
// Header only: it needs the physics library, which the tools library does not link.
#pragma once

#include "physics/geometry/vec.h"
#include "physics/shape/collision_geometry.h"
#include "runtime/core/memory.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace convex {

// A geometry of its own (not a shape's), freed with the object.
struct Shape {
    CollisionGeometry g;
    const char* name = "";
};

// Vertices and outward triangles; each face's unit normal as a mesh file's reader computes it.
inline void setMesh(CollisionGeometry& g, const std::vector<Vector3>& v, const std::vector<std::array<int, 3>>& tris) {
    g.kind = kGeometryConvexMesh;
    g.vertexCount = static_cast<int>(v.size());
    g.vertices = static_cast<Vector3*>(memAlloc(static_cast<std::ptrdiff_t>(sizeof(Vector3) * v.size())));
    std::copy(v.begin(), v.end(), g.vertices);
    g.faceCount = static_cast<int>(tris.size());
    g.faces = static_cast<PolyFace*>(memAlloc(static_cast<std::ptrdiff_t>(sizeof(PolyFace) * tris.size())));
    for (std::size_t i = 0; i < tris.size(); ++i) {
        PolyFace f;
        f.count = 3;
        for (int j = 0; j < 3; ++j) f.index[j] = tris[i][j];
        f.setNormal(vec::unit(vec::cross(vec::sub(v[tris[i][1]], v[tris[i][0]]), vec::sub(v[tris[i][2]], v[tris[i][1]]))));
        g.faces[i] = f;
    }
}

inline void setMesh(Shape& s, const std::vector<Vector3>& v, const std::vector<std::array<int, 3>>& tris) {
    setMesh(s.g, v, tris);
}

inline void box(Shape& s, float a, float b, float c) {
    s.name = "box";
    s.g.kind = kGeometryBox;
    s.g.dimension1 = a;
    s.g.dimension2 = b;
    s.g.dimension3 = c;
}

// A box as a collision mesh has it: two triangles per face.
inline void meshBox(Shape& s, float a, float b, float c) {
    s.name = "triangulated box";
    std::vector<Vector3> v;
    for (int i = 0; i < 8; ++i) v.push_back({i & 1 ? a : -a, i & 2 ? b : -b, i & 4 ? c : -c});
    std::vector<std::array<int, 3>> t;
    const PolyFace* table = boxFaceTable();
    for (int f = 0; f < 6; ++f) {
        const std::int32_t* q = table[f].index;
        t.push_back({q[0], q[1], q[2]});
        t.push_back({q[0], q[2], q[3]});
    }
    setMesh(s, v, t);
}

// Four points, with the faces wound outward.
inline void tetrahedron(Shape& s, const std::array<Vector3, 4>& p) {
    s.name = "tetrahedron";
    std::vector<std::array<int, 3>> t;
    const int faces[4][4] = {{0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 3, 1}, {1, 2, 3, 0}};
    for (const auto& f : faces) {
        const Vector3 n = vec::cross(vec::sub(p[f[1]], p[f[0]]), vec::sub(p[f[2]], p[f[0]]));
        if (vec::dot(n, vec::sub(p[f[3]], p[f[0]])) > 0)
            t.push_back({f[0], f[2], f[1]});
        else
            t.push_back({f[0], f[1], f[2]});
    }
    setMesh(s, {p.begin(), p.end()}, t);
}

inline void octahedron(Shape& s, float a, float b, float c) {
    s.name = "octahedron";
    const std::vector<Vector3> v = {{a, 0, 0}, {-a, 0, 0}, {0, b, 0}, {0, -b, 0}, {0, 0, c}, {0, 0, -c}};
    std::vector<std::array<int, 3>> t;
    for (int x : {0, 1})
        for (int y : {2, 3})
            for (int z : {4, 5}) {
                const Vector3 out{v[x].x, v[y].y, v[z].z};
                if (vec::dot(vec::cross(vec::sub(v[y], v[x]), vec::sub(v[z], v[x])), out) > 0)
                    t.push_back({x, y, z});
                else
                    t.push_back({x, z, y});
            }
    setMesh(s, v, t);
}

// A sphere of radius r as a convex mesh: rings - 1 rings of segments vertices and two poles; the
// quads between rings are cut into two triangles each.
inline void sphere(Shape& s, float r, int rings, int segments) {
    s.name = "sphere mesh";
    std::vector<Vector3> v = {{0, r, 0}};
    for (int i = 1; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const float phi = 3.14159265f * i / rings, theta = 2 * 3.14159265f * j / segments;
            v.push_back({r * std::sin(phi) * std::cos(theta), r * std::cos(phi), r * std::sin(phi) * std::sin(theta)});
        }
    v.push_back({0, -r, 0});
    const int bottom = static_cast<int>(v.size()) - 1;
    auto at = [&](int ring, int j) { return 1 + (ring - 1) * segments + (j % segments); };
    std::vector<std::array<int, 3>> t;
    for (int j = 0; j < segments; ++j) t.push_back({0, at(1, j + 1), at(1, j)});
    for (int i = 1; i + 1 < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            t.push_back({at(i, j), at(i, j + 1), at(i + 1, j + 1)});
            t.push_back({at(i, j), at(i + 1, j + 1), at(i + 1, j)});
        }
    for (int j = 0; j < segments; ++j) t.push_back({bottom, at(rings - 1, j), at(rings - 1, j + 1)});
    setMesh(s, v, t);
}

inline void point(Shape& s) {
    s.name = "point";
    s.g.kind = kGeometrySphere;
}

inline void rod(Shape& s, int axis, float half) {
    s.name = "rod";
    s.g.kind = kGeometryRodX + axis;
    s.g.dimension1 = half;
}

}  // namespace convex

// Mesh deformation on impact: a box five radii wide around the impact, and either a 4 x 4 x 4
// control lattice whose eight inner points are pushed along the impact direction (a trivariate
// cubic Bernstein volume, which maps every point to itself while the lattice is undisturbed) or a
// radial falloff of one displacement. Meshes deform in render units (scale 10), physics points in
// metres (scale 1). Every vertex in the box moves, and its normal is rebuilt from two tangent points
// deformed with it; the parts' vertex buffers are filled again.
#pragma once

#include "runtime/math/matrix.h"
#include "runtime/math/vector.h"

class MeshResource;

struct DeformRecord {
    Vector3 minimum{0, 0, 0};
    Vector3 maximum{0, 0, 0};
    Vector3 size{0, 0, 0};
    int mode = 0;  // 0 lattice, 1 radial falloff
    Vector3 lattice[64] = {};
    Vector3 displacement{0, 0, 0};

    // centre in metres, radius in metres, direction of the push; scale 10 for meshes, 1 for points.
    void build(const Vector3& centre, float radius, const Vector3& direction, int deformMode, float scale);
    // The box coordinates of p (0 to 1 inside the box).
    Vector3 boxCoordinates(const Vector3& p) const;
    // p moved by the mode's rule.
    Vector3 deform(const Vector3& p) const;
};

// Deforms every vertex (position and normal) of every part of the mesh; the number of vertices moved.
int deformMesh(MeshResource& mesh, const Vector3& centre, float radius, const Vector3& direction, int mode);
// Deforms one point (metres) and, when given, an orientation; the weight 1 - r, 0 outside the box.
float deformPhysicsPoint(const Vector3& centre, float radius, const Vector3& direction, int mode, Vector3& point,
                         Matrix34* orientation);
// Multiplies every vertex position of every part of the mesh by scale, component by component.
void scaleMesh(MeshResource& mesh, const Vector3& scale);

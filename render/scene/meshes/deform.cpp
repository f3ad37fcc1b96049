/*
 * Moves mesh vertices or a single point lying in a cube around an impact. build() turns the impact
 * into a box plus either a pushed lattice or one displacement, boxCoordinates() places a point in
 * that box, and deform() applies the matching rule. The box test with inside() has to come first,
 * because deform() makes none itself. Mesh vertices pass through the shared vertex registers, so
 * each is read, changed and written back before the next is read.
 */
#include "render/scene/meshes/deform.h"

#include "render/scene/meshes/mesh_resource.h"

#include <cmath>
#include <cstring>

namespace {

// The four weights sum to 1 for a given t. At t = 0 or 1 the two middle ones vanish, so the pushed
// inner lattice points have no pull on the box faces and the deformed region meets the untouched
// one without a step.
float bernstein(int i, float t) {
    const float s = 1.0f - t;
    switch (i) {
    case 0:
        return s * s * s;
    case 1:
        return 3 * t * s * s;
    case 2:
        return 3 * t * t * s;
    default:
        return t * t * t;
    }
}

Vector3 cross(const Vector3& a, const Vector3& b) {
    Vector3 c;
    c.cross(a, b);
    return c;
}

Vector3 sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

bool inside(const Vector3& u) {
    return u.x >= 0 && u.x <= 1 && u.y >= 0 && u.y <= 1 && u.z >= 0 && u.z <= 1;
}

// The falloff weight of box coordinates u in mode 1: (1 - sqrt(s))^2, s the squared distance from
// the centre in half-box units, at most 1.
float falloff(const Vector3& u) {
    const float ax = 2 * u.x - 1, ay = 2 * u.y - 1, az = 2 * u.z - 1;
    // The cap matters at the corners, where s would be 3 and the weight about 0.54 instead of 0.
    // Halfway from the centre to a face, s and the weight are both 0.25.
    const float s = std::fmin(ax * ax + ay * ay + az * az, 1.0f);
    const float w = 1.0f - std::sqrt(s);
    return w * w;
}

}  // namespace

void DeformRecord::build(const Vector3& centre, float radius, const Vector3& direction, int deformMode, float k) {
    // Radius 0.2 with k = 10 gives r = 2, a box 10 wide and lattice points 10/3 apart.
    const float r = radius * k;
    minimum = {k * centre.x - 2.5f * r, k * centre.y - 2.5f * r, k * centre.z - 2.5f * r};
    maximum = {minimum.x + 5 * r, minimum.y + 5 * r, minimum.z + 5 * r};
    size = {5 * r, 5 * r, 5 * r};
    mode = deformMode;
    if (mode == 0) {
        const float h = 5 * r / 3;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int l = 0; l < 4; ++l) {
                    Vector3 p{minimum.x + i * h, minimum.y + j * h, minimum.z + l * h};
                    // Points with all three indices 1 or 2 move, against direction. At the box
                    // centre they hold (3/4)^3 of the weight, so a point there moves by about 0.42
                    // of this push.
                    if (i >= 1 && i <= 2 && j >= 1 && j <= 2 && l >= 1 && l <= 2) p.addScaled(direction, -12 * k);
                    lattice[(i * 4 + j) * 4 + l] = p;
                }
    } else {
        displacement = {-k * direction.x, -k * direction.y, -k * direction.z};
    }
}

Vector3 DeformRecord::boxCoordinates(const Vector3& p) const {
    auto coord = [](float v, float lo, float s) { return s != 0.0f ? (v - lo) / s : 0.0f; };
    return {coord(p.x, minimum.x, size.x), coord(p.y, minimum.y, size.y), coord(p.z, minimum.z, size.z)};
}

Vector3 DeformRecord::deform(const Vector3& p) const {
    const Vector3 u = boxCoordinates(p);
    if (mode == 1) {
        Vector3 out = p;
        out.addScaled(displacement, falloff(u));
        return out;
    }
    Vector3 out{0, 0, 0};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const float bij = bernstein(i, u.x) * bernstein(j, u.y);
            for (int l = 0; l < 4; ++l) out.addScaled(lattice[(i * 4 + j) * 4 + l], bij * bernstein(l, u.z));
        }
    return out;
}

// A field of no extent reaches nothing: its box would map every point to one corner inside it.
static bool reachesAnything(float radius) { return radius > 0.0f && std::isfinite(radius); }

int deformMesh(MeshResource& mesh, const Vector3& centre, float radius, const Vector3& direction, int mode) {
    if (!reachesAnything(radius)) return 0;
    DeformRecord record;
    record.build(centre, radius, direction, mode, 10.0f);
    VertexRegisters& r = vertexRegisters();
    int moved = 0;
    for (MeshGroup* g : mesh.groups)
        for (MeshPart* part : g->parts) {
            VertexArray* a = part->vertexArray();
            if (!a || !(a->format & kVertexPosition)) continue;
            const bool normals = a->format & kVertexNormal;
            int movedHere = 0;
            for (std::uint32_t i = 0; i < a->count; ++i) {
                a->readVertex(i);
                const Vector3 p{r.x, r.y, r.z};
                if (!inside(record.boxCoordinates(p))) continue;
                const Vector3 n{r.nx, r.ny, r.nz};
                // The seed axis by the signed components, as the tangents are made from it.
                Vector3 seed{0, 0, 1};
                if (n.x < n.y && n.x < n.z)
                    seed = {1, 0, 0};
                else if (n.x >= n.y && n.y < n.z)
                    seed = {0, 1, 0};
                const Vector3 t1 = cross(seed, n);
                const Vector3 t2 = cross(t1, n);
                const Vector3 q = record.deform(p);
                if (normals) {
                    Vector3 d1 = sub(record.deform(add(p, t1)), q);
                    Vector3 d2 = sub(record.deform(add(p, t2)), q);
                    d1.normalize();
                    d2.normalize();
                    // The order d2, d1 keeps the normal's side: undisturbed, n = (0, 0, 1) gives
                    // t1 = (1, 0, 0), t2 = (0, -1, 0) and (0, 0, 1) again.
                    const Vector3 nn = cross(d2, d1);
                    r.nx = nn.x, r.ny = nn.y, r.nz = nn.z;
                }
                r.x = q.x, r.y = q.y, r.z = q.z;
                a->writeVertex(i);
                ++movedHere;
            }
            if (!movedHere) continue;
            moved += movedHere;
            // The part's vertex buffer takes the moved vertices.
            const DrawRecord& dr = part->drawRecord();
            // The whole array is copied, not just the moved vertices, so the buffer needs room for
            // all of them. If it is absent or too small, or the lock returns null, the change
            // stays in the vertex array alone.
            if (dr.vertexBuffer && dr.vertexBuffer->vertexCapacity() >= a->count && a->count)
                if (void* out = dr.vertexBuffer->lock(0, a->count)) {
                    std::memcpy(out, a->data, a->byteSize());
                    dr.vertexBuffer->unlock();
                }
        }
    return moved;
}

float deformPhysicsPoint(const Vector3& centre, float radius, const Vector3& direction, int mode, Vector3& point,
                         Matrix34* orientation) {
    if (!reachesAnything(radius)) return 0.0f;
    DeformRecord record;
    record.build(centre, radius, direction, mode, 1.0f);
    const Vector3 u = record.boxCoordinates(point);
    if (!inside(u)) return 0.0f;
    const float r2 = (u.x - 0.5f) * (u.x - 0.5f) + (u.y - 0.5f) * (u.y - 0.5f) + (u.z - 0.5f) * (u.z - 0.5f);
    if (r2 > 1.0f) return 0.0f;
    // The axis tips below start from the undeformed point, so it is kept before point is
    // overwritten.
    const Vector3 original = point;
    point = record.deform(original);
    if (orientation) {
        // The first two columns follow the points 1 cm along them.
        for (int c = 0; c < 2; ++c) {
            Vector3 axis;
            orientation->getColumn(c, axis);
            Vector3 tip = original;
            tip.addScaled(axis, 0.01f);
            Vector3 moved;
            if (mode == 0) {
                moved = sub(record.deform(tip), point);
            } else {
                moved = axis;
                moved.addScaled(record.displacement, falloff(record.boxCoordinates(tip)));
            }
            moved.normalize();
            orientation->setColumn(c, moved);
        }
        Vector3 c0, c1, c2;
        orientation->getColumn(0, c0);
        orientation->getColumn(1, c1);
        // The two moved columns need not be at right angles, so the third is rebuilt from them and
        // the whole matrix is then made orthonormal.
        c2.cross(c0, c1);
        orientation->setColumn(2, c2);
        orientation->setOrthonormal(*orientation);
    }
    // The distance is in box widths: the weight is 1 at the centre, 0.5 at the middle of a face
    // and about 0.13 at a corner, so a result of 0 means the point was left alone.
    return 1.0f - std::sqrt(r2);
}

// Takes in every part without a box test, and the loop itself refills no vertex buffer.
void scaleMesh(MeshResource& mesh, const Vector3& scale) {
    for (MeshGroup* g : mesh.groups)
        for (MeshPart* part : g->parts) part->scaleVertices(scale);
}

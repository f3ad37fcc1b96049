/*
 * Projects the blob and pole shadows of mesh batches along a light direction onto their ground
 * planes, and collects the resulting quads per texture for drawing. In a frame, clearBlobQuads
 * comes first, then dominantLight and buildSetBlobQuads for a light set, then drawBlobQuads. All
 * of them but dominantLight share one static list without a lock. Drawing does not empty it, so
 * quads pile up until clearBlobQuads is called.
 */
#include "render/scene/effects/blob_shadows.h"

#include "render/device/c3dlow.h"
#include "render/scene/batches/lights.h"
#include "render/scene/batches/mesh_batch.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/effects/particle_math.h"

#include <cmath>
#include <cstring>

using namespace pmath;

namespace {

std::vector<BlobQuadList>& lists() {
    static std::vector<BlobQuadList> l;
    return l;
}

}  // namespace

bool buildBlobQuad(const Matrix44& w, const ShadowBlock& s, bool flat, const Vector3& light, const GroundPlane& plane,
                   SpriteQuad* out) {
    const Vector3& n = plane.normal;
    const float ln = dot(light, n);
    // Written as a negated comparison so that a NaN is refused along with a light nearly parallel
    // to the plane, which would make the divisions by ln blow up. out is still untouched here.
    if (!(std::fabs(ln) > 1e-6f)) return false;
    const float d = plane.offset + 0.5f;  // just above the ground
    // How far p lies from the raised plane, measured along the light. With normal (0, 1, 0),
    // offset 0 and light (0, -1, 0), d is 0.5 and the point (3, 10, 0) gives -9.5; subtracting
    // light times that lands it on (3, 0.5, 0).
    const auto along = [&](const Vector3& p) { return (dot(p, n) - d) / ln; };
    // Slides a vector along the light until it lies in the plane; the offset plays no part, as a
    // vector has no position. With an upward normal and light (0.6, -0.8, 0), the upright (0, 1,
    // 0) becomes (0.75, 0, 0).
    const auto projectVector = [&](const Vector3& v) { return sub(v, mul(light, dot(v, n) / ln)); };
    SpriteQuad& q = *out;
    q = SpriteQuad{};
    q.s0 = s.uv[0], q.t0 = s.uv[1], q.s1 = s.uv[2], q.t1 = s.uv[3];
    q.colour = kBlobColour;
    if (flat) {
        const Vector3 c0 = transformPoint(w, s.center);
        const Vector3 c = sub(c0, mul(light, along(c0)));
        const Vector3 u = projectVector(transformDirection(w, s.diru));
        const Vector3 v = projectVector(transformDirection(w, s.dirv));
        // The corners go round the quad, not across it. The pole strip below keeps the same order,
        // with its far end at corners 0 and 3.
        q.corners[0] = add(c, add(u, v));
        q.corners[1] = add(c, sub(u, v));
        q.corners[2] = sub(c, add(u, v));
        q.corners[3] = sub(c, sub(u, v));
        return true;
    }
    const Vector3 b = transformPoint(w, s.vbase);
    const Vector3 p = transformDirection(w, s.vup);
    const float lambda = along(b);
    const Vector3 shadow = sub(b, mul(light, lambda));
    const float pn = dot(p, n);
    // The foot is where the pole's own line meets the raised plane. A pole parallel to the plane
    // never meets it, so the base's shadow stands in.
    const Vector3 foot = std::fabs(pn) > 1e-6f ? add(b, mul(p, (d - dot(b, n)) / pn)) : shadow;
    Vector3 h = mul(projectVector(p), s.vupLength);
    Vector3 start = shadow;
    if (dot(b, n) - d < 0.0f) {
        // The base is below the ground: the strip starts where the pole comes through it.
        const float hl = length(h);
        // The share of the shadow that belongs to the part above the ground. An upright pole of
        // length 20 with its base 5 below the raised plane, under light (0.6, -0.8, 0), has a full
        // shadow of 15 and 11.25 from foot to tip, so ratio is 0.75. A shadow of no length gives 0
        // instead of a division by zero.
        const float ratio = hl > 0.0f ? length(sub(add(shadow, h), foot)) / hl : 0.0f;
        start = foot;
        h = mul(h, ratio);
        // The texture is cut by the same share as the strip; otherwise the whole image would be
        // squeezed into the shorter length.
        q.t1 = q.t0 + (q.t1 - q.t0) * ratio;
    }
    const Vector3 side = mul(unit(cross(unit(h), n)), s.radius);
    q.corners[0] = add(start, add(side, h));
    q.corners[1] = add(start, side);
    q.corners[2] = sub(start, side);
    q.corners[3] = add(sub(start, side), h);
    return true;
}

void clearBlobQuads() { lists().clear(); }

// Textures are matched by pointer, so each one has a single entry and needs one sprite batch.
void addBlobQuad(Texture* texture, const SpriteQuad& quad) {
    for (BlobQuadList& l : lists())
        if (l.material.texture == texture) {
            l.quads.push_back(quad);
            return;
        }
    BlobQuadList entry;
    entry.material.texture = texture;
    entry.material.flags = 0;
    entry.quads.push_back(quad);
    lists().push_back(std::move(entry));
}

// This is the live list: a later addBlobQuad may move its entries, so do not hold references into
// it across one.
const std::vector<BlobQuadList>& blobQuadLists() { return lists(); }

void drawBlobQuads() {
    C3DLow* device = c3dLow();
    if (!device) return;
    for (BlobQuadList& l : lists()) {
        if (l.quads.empty()) continue;
        device->SpriteBatchBegin(&l.material);
        device->SpriteBatchAddQuads(l.quads.data(), static_cast<int>(l.quads.size()));
        device->SpriteBatchEnd();
    }
}

namespace {

constexpr std::uint32_t kBlobShadow = 0x10000;
constexpr std::uint32_t kShadowTexture = 0x20000;
constexpr std::uint32_t kPoleShadow = 0x40000;

void membersBlobQuads(const MemberSet& members, const Vector3& light) {
    for (int i = 0; i < members.count(); ++i) {
        auto* b = dynamic_cast<MeshBatch*>(members.at(i));
        auto* t = b ? dynamic_cast<MeshTechnique*>(b->technique) : nullptr;
        // Both flags and the texture are needed. Flags of 0x30000 give a flat blob, 0x70000 a pole
        // strip, and 0x10000 alone nothing.
        if (!t || (t->flags & (kShadowTexture | kBlobShadow)) != (kShadowTexture | kBlobShadow) || !t->shadowDeviceTexture)
            continue;
        const ShadowBlock block = shadowBlockOf(*t);
        GroundPlane plane;
        plane.normal = {b->groundPlane[0], b->groundPlane[1], b->groundPlane[2]};
        plane.offset = b->groundPlane[3];
        SpriteQuad q;
        if (buildBlobQuad(b->world, block, !(t->flags & kPoleShadow), light, plane, &q)) addBlobQuad(t->shadowDeviceTexture, q);
    }
}

}  // namespace

ShadowBlock shadowBlockOf(const MeshTechnique& t) {
    ShadowBlock block;
    // Stops the build when the struct and the raw parameters differ in size. It cannot notice
    // fields that change places, so their order must be kept as well.
    static_assert(sizeof block == sizeof t.shadowParams);
    std::memcpy(&block, t.shadowParams, sizeof block);
    return block;
}

Vector3 dominantLight(const LightSet& set, const MemberSet& viewLights, const Vector3& previous) {
    const BoundVolume& b = set.bound;
    const Vector3 centre = b.mode == kBoundSphere || b.mode == kBoundBox ? Vector3{b.v[0] * 10, b.v[1] * 10, b.v[2] * 10}
                                                                          : Vector3{0, 0, 0};
    // The bound is scaled by 10 to the render units the lights use: the centre, then a sphere's
    // radius or a box's three further values.
    BoundVolume test = b;
    for (int k = 0; k < 3; ++k) test.v[k] *= 10.0f;
    if (test.mode == kBoundSphere) test.v[3] *= 10.0f;
    if (test.mode == kBoundBox)
        for (int k = 3; k < 6; ++k) test.v[k] *= 10.0f;
    Vector3 sum{0, 0, 0};
    for (int i = 0; i < viewLights.count(); ++i) {
        const auto* l = viewLights.as<LightInstance>(i);
        if (!l->affects(test)) continue;
        const GpuLight& g = l->light;
        const Vector3 dir{g.direction.x, g.direction.y, g.direction.z};
        Vector3 v{0, 0, 0};
        float weight = 1.0f;
        if (l->kind() == kLightKindDirectional) {
            v = unit(dir);
        } else {
            const Vector3 d = sub(centre, Vector3{g.position.x, g.position.y, g.position.z});
            const float distance = length(d);
            v = unit(d);
            // Only the sign of the dot product counts: a set behind the spot adds nothing to the
            // sum.
            if ((l->kind() == kLightKindSpot || l->kind() == kLightKindDynamicSpot) && dot(v, dir) <= 0.0f) v = {0, 0, 0};
            // With attenuation 1, 0.1, 0 and distance 10 this is 2, so the light weighs 0.5. A sum
            // of zero or less gives weight 0.
            const float a = g.attenuation0 + g.attenuation1 * distance + g.attenuation2 * distance * distance;
            weight = a > 0.0f ? 1.0f / a : 0.0f;
        }
        const float colour = std::sqrt(g.diffuse.r * g.diffuse.r + g.diffuse.g * g.diffuse.g + g.diffuse.b * g.diffuse.b);
        sum = add(sum, mul(v, weight * colour));
    }
    // Lights that cancel each other out also end here, and the previous direction is kept.
    return length(sum) > 0.0f ? unit(sum) : previous;
}

void buildSetBlobQuads(const LightSet& set, const Vector3& light) {
    membersBlobQuads(set.preLit, light);
    membersBlobQuads(set.plain, light);
}

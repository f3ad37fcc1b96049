#include "render/scene/effects/blob_shadows.h"

#include "render/device/c3dlow.h"
#include "render/scene/effects/particle_math.h"

#include <cmath>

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
    if (!(std::fabs(ln) > 1e-6f)) return false;
    const float d = plane.offset + 0.5f;  // just above the ground
    const auto along = [&](const Vector3& p) { return (dot(p, n) - d) / ln; };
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
    const Vector3 foot = std::fabs(pn) > 1e-6f ? add(b, mul(p, (d - dot(b, n)) / pn)) : shadow;
    Vector3 h = mul(projectVector(p), s.vupLength);
    Vector3 start = shadow;
    if (dot(b, n) - d < 0.0f) {
        // The base is below the ground: the strip starts where the pole comes through it.
        const float hl = length(h);
        const float ratio = hl > 0.0f ? length(sub(add(shadow, h), foot)) / hl : 0.0f;
        start = foot;
        h = mul(h, ratio);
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

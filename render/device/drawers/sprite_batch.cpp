// Sprite batches: billboards, streaks, oriented triangles and ready-made quads with one texture,
// appended to the sprite vertex buffer and drawn through the shared quad indices in as few draws
// as the buffer allows.
#include "render/device/drawers/drawers.h"

#include "render/device/drawers/drawer_vectors.h"
#include "render/device/c3dlow.h"
#include "render/device/textures/texture.h"

#include <cmath>

namespace {
using namespace drawer_detail;

// The camera's right and up directions in the frame of the drawn data: the first two columns of
// world x view.
void cameraVectors(const Matrix44& world, const Matrix44& view, V* right, V* up, Matrix44* m) {
    // With row vectors a point's view x is its dot product with column 0, and its view y that with
    // column 1. The columns are not normalised, so a scale in world stays in them.
    matrixMultiply44(m, &world, &view);
    *right = V{m->at(0, 0), m->at(1, 0), m->at(2, 0)};
    *up = V{m->at(0, 1), m->at(1, 1), m->at(2, 1)};
}

// What every record kind shares: its centre in render units, its colour and half size as the
// material's flags say.
struct Placed {
    V P;
    std::uint32_t colour;
    float H;
};
Placed place(const SpriteMaterial& m, const Vector3& position, std::uint32_t colour, float size) {
    // Without its flag the record's value is dropped: the colour becomes opaque white and the size
    // 1, so H is 10.
    return Placed{scaled10(position), m.flags & kSpriteOwnColour ? colour : 0xFFFFFFFFu,
                  10.0f * (m.flags & kSpriteOwnSize ? size : 1.0f)};
}

// Truncates, so 0.5 gives 127. c must lie in 0..1, since a larger value would spill into the
// neighbouring channel once shifted; sunTint clamps first.
std::uint32_t channel(float c) { return static_cast<std::uint32_t>(c * 255.0f); }
}  // namespace

// The sum of the diffuse and ambient colours of the active directional lights (at most eight),
// each channel at most 1, as the texture factor with full alpha: black without such a light, and
// white when no light is active at all and whiteWithoutLights asks for it.
std::uint32_t C3DLow::sunTint(bool whiteWithoutLights) const {
    int active = activeLights_ && lights_ ? activeCount_ : 0;
    if (active <= 0 && whiteWithoutLights) return 0xFFFFFFFFu;
    float r = 0.0f, g = 0.0f, b = 0.0f;
    for (int i = 0; i < active && i < 8; ++i) {
        std::int32_t index = activeLights_[i];
        // A skipped index still counts in active, so a list of nothing but bad indices gives black
        // even with whiteWithoutLights.
        if (index < 0 || index >= lightCount_) continue;
        const GpuLight& l = lights_[index].light;
        if (static_cast<std::uint32_t>(l.type) != kGpuLightDirectional) continue;
        r += l.diffuse.r + l.ambient.r;
        g += l.diffuse.g + l.ambient.g;
        b += l.diffuse.b + l.ambient.b;
    }
    auto clamp = [](float c) { return c > 1.0f ? 1.0f : c < 0.0f ? 0.0f : c; };
    return 0xFF000000u | channel(clamp(r)) << 16 | channel(clamp(g)) << 8 | channel(clamp(b));
}

void C3DLow::tintStageOne(std::uint32_t tint) {
    renderState(kGpuRsTextureFactor, tint);
    stageState(1, kGpuTssColorOp, kGpuTopModulate);
    stageState(1, kGpuTssColorArg1, kGpuTaTFactor);
    stageState(1, kGpuTssAlphaOp, kGpuTopModulate);
    stageState(1, kGpuTssAlphaArg1, kGpuTaTFactor);
}

void C3DLow::untintStageOne() {
    stageState(1, kGpuTssColorOp, kGpuTopDisable);
    stageState(1, kGpuTssColorArg1, kGpuTaTexture);
    stageState(1, kGpuTssAlphaOp, kGpuTopDisable);
    stageState(1, kGpuTssAlphaArg1, kGpuTaTexture);
}

void C3DLow::SpriteBatchBegin(SpriteMaterial* material) {
    sprites_ = SpriteBatchState{};
    // The state is cleared before this test, so a refused begin leaves no material, and the adds
    // and SpriteBatchEnd then do nothing.
    if (!material || !material->texture || !material->texture->ready() || !device_) return;
    stageTexture(0, material->texture->device());
    SetLighting(false, false);
    // The pointer is kept, not a copy: the material must live until SpriteBatchEnd, which reads
    // its flags once more.
    sprites_.material = material;
    renderState(kGpuRsCullMode, kGpuCullNone);
    device_->SetVertexDeclaration(nullptr);
    device_->SetFVF(kSpriteFormat);
    VertexBuffer* vb = spriteBuffers_[0];
    device_->SetStreamSource(0, vb ? vb->buffer : nullptr, 0, sizeof(SpriteVertex));
    device_->SetIndices(quadIndices_ ? quadIndices_->buffer : nullptr);
    // At stage 0 the current value is the vertex's diffuse colour, so a sprite's own alpha, such
    // as a streak's faded tip, can take part.
    stageState(0, kGpuTssAlphaArg2, kGpuTaCurrent);
    if (!(material->flags & kSpriteUnlit)) tintStageOne(sunTint(false));
}

void C3DLow::spriteFlush() {
    if (sprites_.pendingPrimitives > 0 && device_) {
        VertexBuffer* vb = spriteBuffers_[0];
        device_->SetStreamSource(0, vb ? vb->buffer : nullptr, 0, sizeof(SpriteVertex));
        // Triangles are read straight from the buffer. Quads go through the shared indices, and
        // baseVertex shifts those to the first pending quad; three quads are 12 vertices and 6
        // primitives.
        if (sprites_.mode == 1)
            device_->DrawPrimitive(kGpuPtTriangleList, static_cast<std::uint32_t>(sprites_.baseVertex),
                                   static_cast<std::uint32_t>(sprites_.pendingPrimitives));
        else
            device_->DrawIndexedPrimitive(kGpuPtTriangleList, sprites_.baseVertex, 0,
                                          static_cast<std::uint32_t>(sprites_.pendingVertices), 0,
                                          static_cast<std::uint32_t>(sprites_.pendingPrimitives));
    }
    sprites_.pendingPrimitives = sprites_.pendingVertices = 0;
    sprites_.mode = 0;
}

// The common add: count elements of perElement vertices each (4 for quads, 3 for triangles);
// another kind pending is drawn first; more than the buffer holds goes in chunks; a full buffer is
// drawn before the append restarts it. write fills the vertices of elements [first, first + n).
template <class Write>
void C3DLow::spriteAdd(int count, int perElement, Write&& write) {
    VertexBuffer* vb = spriteBuffers_[0];
    if (!sprites_.material || count <= 0 || !vb) return;
    int mode = perElement == 4 ? 2 : 1;
    if (sprites_.mode != mode && sprites_.pendingPrimitives > 0) spriteFlush();
    sprites_.mode = mode;
    // Counted in whole elements: 1000 vertices hold 250 quads or 333 triangles, and 600 quads then
    // go as 250, 250 and 100.
    int capacity = static_cast<int>(vb->count) / perElement;
    if (capacity <= 0) return;
    for (int first = 0; first < count; first += capacity) {
        int n = count - first < capacity ? count - first : capacity;
        std::uint32_t vertices = static_cast<std::uint32_t>(n * perElement);
        // The pending vertices must stay one unbroken run from baseVertex, because a single draw
        // covers them. spriteFlush sets mode to 0, hence the second assignment.
        if (vb->appendPosition + vertices > vb->count && sprites_.pendingPrimitives > 0) {
            spriteFlush();
            sprites_.mode = mode;
        }
        void* p = nullptr;
        if (!vb->LockAppend(vertices, &p, 0)) continue;
        // LockAppend has already moved appendPosition past the chunk: at 140 after 12 vertices,
        // the chunk starts at 128. Later chunks of the same run keep this base.
        if (sprites_.pendingPrimitives == 0) sprites_.baseVertex = static_cast<int>(vb->appendPosition - vertices);
        write(static_cast<SpriteVertex*>(p), first, n);
        vb->Unlock();
        sprites_.pendingPrimitives += n * (perElement == 4 ? 2 : 1);
        sprites_.pendingVertices += static_cast<int>(vertices);
    }
}

void C3DLow::SpriteBatchAddBillboards(const BillboardParticle* records, int count) {
    const SpriteMaterial* m = sprites_.material;
    if (!m || !records) return;
    V R, U;
    Matrix44 wv;
    cameraVectors(world_, view_, &R, &U, &wv);
    if (m->flags & kSpriteUpright) {
        // Row 1 of wv is the data's y axis as the camera sees it. Turning R and U by its direction
        // on screen makes the sprite's up follow that axis: with 0.6 across and 0.8 up, u = 0.6 R
        // + 0.8 U and r = 0.8 R - 0.6 U.
        float n = std::sqrt(wv.at(1, 0) * wv.at(1, 0) + wv.at(1, 1) * wv.at(1, 1));
        float sn = n != 0.0f ? wv.at(1, 0) / n : wv.at(1, 0), cs = n != 0.0f ? wv.at(1, 1) / n : wv.at(1, 1);
        V r = cs * R - sn * U, u = sn * R + cs * U;
        R = r;
        U = u;
    }
    // Two corner directions are enough, lower left and lower right; the opposite corners are their
    // negatives.
    V A = -R - U, B = R - U;
    spriteAdd(count, 4, [&](SpriteVertex* out, int first, int n) {
        for (int i = first; i < first + n; ++i) {
            const BillboardParticle& b = records[i];
            auto [P, colour, H] = place(*m, b.position, b.colour, b.size);
            float S0 = m->s0 + b.ds, T0 = m->t0 + b.dt, S1 = m->s1 + b.ds, T1 = m->t1 + b.dt;
            V c0 = H * A, c1 = H * B;
            if (m->flags & kSpriteRotate) {
                // The corners move linearly between the unrotated directions, a quarter turn at a
                // time; 1 + 0.82 f' puts back most of the length lost between them.
                float a = b.angle / 90.0f;
                a = a < 0.0f ? 0.0f : a > 4.0f ? 4.0f : a;
                // The angle is in degrees, held to 0..360. At 360 q stays 3 with f = 1, the end of
                // the last quarter, which gives the same corners as 0.
                int q = a >= 4.0f ? 3 : static_cast<int>(a);
                float f = a - static_cast<float>(q), g = 1.0f - f;
                // At 45 degrees f is 0.5 and K = 1.41 H. For unit R and U the mixed directions
                // there have length 1 instead of 1.41, so the product restores the corner's
                // distance.
                float K = H * (1.0f + 0.82f * (f <= 0.5f ? f : 1.0f - f));
                switch (q) {
                case 0: c0 = f * A + g * B, c1 = g * A - f * B; break;
                case 1: c0 = g * A - f * B, c1 = -f * A - g * B; break;
                case 2: c0 = -f * A - g * B, c1 = f * B - g * A; break;
                default: c0 = f * B - g * A, c1 = f * A + g * B; break;
                }
                c0 = K * c0;
                c1 = K * c1;
            }
            // Vertices 0 and 3 are opposite corners, as are 1 and 2. Streaks and ready-made quads
            // keep this order too, since they share the quad indices.
            put(out, P + c0, colour, S0, T0);
            put(out, P + c1, colour, S1, T0);
            put(out, P - c1, colour, S0, T1);
            put(out, P - c0, colour, S1, T1);
        }
    });
}

void C3DLow::SpriteBatchAddStreaks(const StreakParticle* records, int count) {
    const SpriteMaterial* m = sprites_.material;
    if (!m || !records) return;
    V R, U;
    Matrix44 wv;
    cameraVectors(world_, view_, &R, &U, &wv);
    V offset{m->offsetVelocity.x, m->offsetVelocity.y, m->offsetVelocity.z};
    spriteAdd(count, 4, [&](SpriteVertex* out, int first, int n) {
        for (int i = first; i < first + n; ++i) {
            const StreakParticle& s = records[i];
            auto [P, colour, H] = place(*m, s.position, s.colour, s.size);
            // Points against the motion, so the long end trails behind the particle.
            V w = -V{s.velocity.x, s.velocity.y, s.velocity.z};
            if (m->flags & kSpriteOffsetVelocity) w = w - offset;
            float a = dot(w, R), b = dot(w, U);
            float len = std::sqrt(a * a + b * b), ca = 1.0f, cb = 0.0f;
            // Too slow on screen to have a direction: the streak then lies along R, with its
            // length taken from 0.001, and the division is avoided.
            if (len > 0.001f) {
                ca = a / len;
                cb = b / len;
            } else {
                len = 0.001f;
            }
            float L = len * s.lengthFactor * 10.0f;
            V D = ca * R + cb * U, N = cb * R - ca * U;
            // The tip fades as the streak stretches: len 2 and lengthFactor 0.05 give L = 1, and
            // with H = 0.5 the tip keeps half the alpha.
            float k = L != 0.0f && H / L < 1.0f ? H / L : 1.0f;
            std::uint32_t tip = withAlpha(colour, static_cast<float>(colour >> 24) * k);
            // The four points form a kite: the sides at H from the centre, the tip at L + H behind
            // it and the nose at H in front.
            put(out, P + H * N, colour, m->s1, m->t0);
            put(out, P + (L + H) * D, tip, m->s1, m->t1);
            put(out, P - H * D, colour, m->s0, m->t0);
            put(out, P - H * N, colour, m->s0, m->t1);
        }
    });
}

void C3DLow::SpriteBatchAddTriangles(const TriangleParticle* records, int count) {
    const SpriteMaterial* m = sprites_.material;
    if (!m || !records) return;
    spriteAdd(count, 3, [&](SpriteVertex* out, int first, int n) {
        for (int i = first; i < first + n; ++i) {
            const TriangleParticle& t = records[i];
            V P = scaled10(t.position);
            float H = 10.0f * t.size;
            std::uint32_t colour = m->flags & kSpriteOwnColour ? t.colour : 0xFFFFFFFFu;
            float x = t.orientation.x, y = t.orientation.y, z = t.orientation.z, w = t.orientation.w;
            // e1 and e2 are the x and y axes turned by the quaternion, which must have unit
            // length, times H. The identity gives (H, 0, 0), (0, H, 0) and a third point at (-0.75
            // H, -0.75 H, 0).
            V e1 = H * V{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)};
            V e2 = H * V{2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)};
            put(out, P + e1, colour, t.s0, t.t0);
            put(out, P + e2, colour, t.s1, t.t1);
            put(out, P - 0.75f * (e1 + e2), colour, t.s2, t.t2);
        }
    });
}

void C3DLow::SpriteBatchAddQuads(const SpriteQuad* records, int count) {
    const SpriteMaterial* m = sprites_.material;
    if (!m || !records) return;
    // The camera's forward axis. world_ plays no part, so the normals are compared in the space
    // the view matrix starts from.
    V F{view_.at(0, 2), view_.at(1, 2), view_.at(2, 2)};
    spriteAdd(count, 4, [&](SpriteVertex* out, int first, int n) {
        for (int i = first; i < first + n; ++i) {
            const SpriteQuad& q = records[i];
            std::uint32_t colour = m->flags & kSpriteOwnColour ? q.colour : 0xFFFFFFFFu;
            if (m->flags & kSpriteFacingFade) {
                // k is 1 for a normal along F and 0 for one across it or pointing back. At a dot
                // product of 0.5 the fourth power is 0.0625, so k is 0.9375 and the alpha 239. The
                // record's own alpha does not enter into it.
                float away = 1.0f - dot(V{q.normal.x, q.normal.y, q.normal.z}, F);
                float k = 1.0f - away * away * away * away;
                k = k < 0.0f ? 0.0f : k > 1.0f ? 1.0f : k;
                colour = withAlpha(colour, 255.0f * k);
            }
            // The corners are taken as they are, without the factor 10 that the other kinds apply.
            auto corner = [&](int c) { return V{q.corners[c].x, q.corners[c].y, q.corners[c].z}; };
            put(out, corner(0), colour, q.s0, q.t0);
            put(out, corner(1), colour, q.s0, q.t1);
            put(out, corner(3), colour, q.s1, q.t0);
            put(out, corner(2), colour, q.s1, q.t1);
        }
    });
}

void C3DLow::SpriteBatchEnd() {
    const SpriteMaterial* m = sprites_.material;
    if (!m) return;
    // Must come before the states go back, or the last sprites would be drawn without their
    // texture and with the wrong culling.
    spriteFlush();
    renderState(kGpuRsCullMode, cullMode_);
    stageTexture(0, nullptr);
    stageState(0, kGpuTssAlphaArg2, kGpuTaTFactor);
    if (!(m->flags & kSpriteUnlit)) untintStageOne();
    sprites_.material = nullptr;
}

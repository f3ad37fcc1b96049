// Skid marks: a trail's ring of points as a strip of quads, two vertices per point, through the
// strip indices (consecutive quads share the pair between them), its old end faded in.
#include "render/device/drawers/drawers.h"

#include "platform/os/os.h"
#include "render/device/c3dlow.h"
#include "render/device/textures/texture.h"

#include <cstring>

namespace {
// The most quads one trail can draw: the strip indices are built for this many, and SkidmarkAdd
// cuts its point count to it.
constexpr int kStripQuads = 512;

// Writes both edge vertices of a point, scaled by 10, with alpha rising linearly over the first
// fadeLength of the trail. With alpha byte 200, alphaScale 1, d 2 and fadeLength 8, the result is
// 50. A fadeLength of zero takes the first branch for d of zero or more, so nothing is divided by
// it.
void putPair(SpriteVertex*& out, const TrailPoint& p, float d, float fadeLength, float alphaScale) {
    float k = d >= fadeLength ? alphaScale : alphaScale * d / fadeLength;
    float alpha = k * static_cast<float>(p.colour >> 24);
    // Clamped before the shift: an alpha above 255 would lose its high bits and come out as some
    // other value.
    std::uint32_t a = alpha <= 0.0f ? 0u : alpha >= 255.0f ? 255u : static_cast<std::uint32_t>(alpha);
    std::uint32_t colour = (p.colour & 0x00FFFFFFu) | a << 24;
    *out++ = SpriteVertex{10.0f * (p.position.x + p.halfWidth.x), 10.0f * (p.position.y + p.halfWidth.y),
                          10.0f * (p.position.z + p.halfWidth.z), colour, p.s0, p.t0};
    *out++ = SpriteVertex{10.0f * (p.position.x - p.halfWidth.x), 10.0f * (p.position.y - p.halfWidth.y),
                          10.0f * (p.position.z - p.halfWidth.z), colour, p.s1, p.t1};
}
}  // namespace

IndexBuffer* C3DLow::makeStripIndices() {
    IndexBuffer* ib = CreateIndexBuffer(2 * kStripQuads, 1);
    void* p = nullptr;
    if (ib && ib->Lock(0, ib->indexCount, &p, 0)) {
        auto* index = static_cast<std::uint16_t*>(p);
        // Quad k uses vertices 2k to 2k + 3: quad 0 is 0, 1, 3, 0, 3, 2 and quad 1 is 2, 3, 5, 2,
        // 5, 4, sharing vertices 2 and 3. The highest index, 1025, fits 16 bits.
        for (std::uint32_t k = 0; k < kStripQuads && 6 * k + 6 <= ib->indexCount; ++k) {
            std::uint16_t v = static_cast<std::uint16_t>(2 * k);
            const std::uint16_t quad[6] = {v, static_cast<std::uint16_t>(v + 1), static_cast<std::uint16_t>(v + 3), v,
                                           static_cast<std::uint16_t>(v + 3), static_cast<std::uint16_t>(v + 2)};
            std::memcpy(index + 6 * k, quad, sizeof quad);
        }
        ib->Unlock();
    }
    return ib;
}

void C3DLow::SkidmarkBegin(SkidMaterial* material) {
    // Cleared before the checks, so after a refused begin the null material turns SkidmarkAdd and
    // SkidmarkEnd into no-ops.
    skids_ = SkidBatchState{};
    if (!material || !material->texture || !material->texture->ready() || !device_) return;
    skids_.material = material;
    stageTexture(0, material->texture->device());
    SetLighting(false, false);
    device_->SetVertexDeclaration(nullptr);
    device_->SetFVF(kSpriteFormat);
    // In stage 0 the current colour is the diffuse one, so the alpha computed per vertex in
    // putPair reaches the blend.
    stageState(0, kGpuTssAlphaArg2, kGpuTaCurrent);
    tintStageOne(sunTint(true));
    VertexBuffer* vb = spriteBuffers_[0];
    device_->SetStreamSource(0, vb ? vb->buffer : nullptr, 0, sizeof(SpriteVertex));
    device_->SetIndices(stripIndices_ ? stripIndices_->buffer : nullptr);
    renderState(kGpuRsDiffuseMaterialSource, kGpuMcsColor1);
}

void C3DLow::skidFlush() {
    if (skids_.pendingPrimitives > 0 && device_) {
        VertexBuffer* vb = spriteBuffers_[0];
        device_->SetStreamSource(0, vb ? vb->buffer : nullptr, 0, sizeof(SpriteVertex));
        device_->SetIndices(stripIndices_ ? stripIndices_->buffer : nullptr);
        device_->DrawIndexedPrimitive(kGpuPtTriangleList, skids_.baseVertex, 0,
                                      static_cast<std::uint32_t>(skids_.pendingVertices), 0,
                                      static_cast<std::uint32_t>(skids_.pendingPrimitives));
    }
    skids_.pendingPrimitives = skids_.pendingVertices = 0;
}

// Queues one trail, oldest point first; it is drawn by the next add or by SkidmarkEnd.
void C3DLow::SkidmarkAdd(const TrailPointRing* ring) {
    const SkidMaterial* m = skids_.material;
    VertexBuffer* vb = spriteBuffers_[0];
    if (!m || !ring || !vb || ring->count < 2 || !ring->start || ring->end <= ring->start) return;
    std::int32_t stored = static_cast<std::int32_t>(ring->end - ring->start);
    if (ring->oldest < 0 || ring->oldest >= stored) return;
    int n = ring->count < stored ? ring->count : stored;
    int size = static_cast<int>(vb->count);
    // The two extra vertices are for the head's additional pair. A buffer of 100 vertices allows
    // 49 points, which need exactly 100.
    if (2 * n + 2 > size) {
        osDebugOutput("Skidmark is too long\n");
        n = size / 2 - 1;
    }
    if (n > kStripQuads) n = kStripQuads;
    if (n < 2) return;
    // The strip indices join every pair to the next; a trail already pending would be joined to
    // this one by a quad across the gap, so each trail goes out in a draw of its own.
    if (skids_.pendingPrimitives > 0) skidFlush();
    std::uint32_t vertices = static_cast<std::uint32_t>(2 * n + 2);
    void* p = nullptr;
    if (!vb->LockAppend(vertices, &p, 0)) return;
    // The append position already stands past the reserved range, so stepping back gives the
    // trail's first vertex.
    skids_.baseVertex = static_cast<int>(vb->appendPosition - vertices);
    auto* out = static_cast<SpriteVertex*>(p);
    // The fade covers a share of the trail's length: length 40 and fade 0.25 give 10, and a point
    // at distance 5 gets half of alphaScale.
    float fadeLength = ring->totalLength * m->fade;
    float d = 0.0f;
    const TrailPoint* point = ring->start + ring->oldest;
    // With a head, headA takes the place of the last point and headB adds one pair. For n = 10
    // that is 11 pairs, 22 vertices and 20 triangles; without a head, 20 vertices and 18
    // triangles.
    int walked = m->head ? n - 1 : n;
    for (int i = 0; i < walked; ++i) {
        d += point->segmentLength;
        putPair(out, *point, d, fadeLength, m->alphaScale);
        if (++point == ring->end) point = ring->start;
    }
    if (m->head) {
        putPair(out, m->headA, d, fadeLength, m->alphaScale);
        putPair(out, m->headB, d + m->headB.segmentLength, fadeLength, m->alphaScale);
        skids_.pendingPrimitives += 2;
        skids_.pendingVertices += 2;
    }
    vb->Unlock();
    skids_.pendingPrimitives += 2 * n - 2;
    skids_.pendingVertices += 2 * n;
}

void C3DLow::SkidmarkEnd() {
    if (!skids_.material) return;
    // The last trail is still pending here and must be drawn before the states set by
    // SkidmarkBegin are undone.
    skidFlush();
    renderState(kGpuRsDiffuseMaterialSource, kGpuMcsMaterial);
    stageState(0, kGpuTssAlphaArg2, kGpuTaTFactor);
    untintStageOne();
    stageTexture(0, nullptr);
    skids_.material = nullptr;
}

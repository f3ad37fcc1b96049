// Lens flares and light glows: per visible source a glow quad at the light, a fan of rays through
// it and a row of ghost flares on the line from the light through the middle of the screen. Glows
// of positional lights are camera-facing quads in the world; those of directional lights sit in
// screen space where the direction meets the sky. Rays and flares are never hidden by depth: the
// light's occlusion query decides whether they appear.
#include "render/device/drawers/drawers.h"

#include "render/device/drawers/drawer_vectors.h"
#include "platform/os/os.h"
#include "render/device/c3dlow.h"
#include "render/device/queries/occlusion.h"
#include "render/device/textures/texture.h"

#include <cmath>

namespace {
using namespace drawer_detail;

float length(V a) { return std::sqrt(dot(a, a)); }

// Screen-space vertex of directional glows: x and y are already pixels, so the device applies no
// transform. Its 28 bytes against SpriteVertex's 24 are why FlareFlush switches format and stride
// for such glows.
struct ScreenVertex {
    float x, y, z, rhw;
    std::uint32_t colour;
    float s, t;
};
static_assert(sizeof(ScreenVertex) == 28);
constexpr std::uint32_t kScreenSpriteFormat = kGpuFvfXyzRhw | kGpuFvfDiffuse | gpuFvfTex(1);

// (p, w) through a matrix of rows.
void through(const Matrix44& m, V p, float w, float out[4]) {
    // Row vector times matrix. With w = 1 the translation in row 3 counts, for points; with w = 0
    // it drops out, for directions.
    for (int j = 0; j < 4; ++j) out[j] = p.x * m.at(0, j) + p.y * m.at(1, j) + p.z * m.at(2, j) + w * m.at(3, j);
}

// The cells of a texture mode: the glow's, the rays' (s from 0.5 to 1, rows of rowHeight from 0)
// and the flares' (4 x 2 cells of 0.25 from t = 0.5). Modes without ray or flare cells use the
// glow's cell for them.
struct Layout {
    float g0s, g0t, g1s, g1t;
    bool rayCells, flareCells;
    float rowHeight;
};
Layout layoutOf(int mode) {
    // In mode 1 the glow has the left half and four ray rows of 0.25 fill the right half. In mode
    // 2 the four rows of 0.125 end at t = 0.5, above the flare cells.
    if (mode == 1) return Layout{0.0f, 0.0f, 0.5f, 1.0f, true, false, 0.25f};
    if (mode == 2) return Layout{0.0f, 0.0f, 0.5f, 0.5f, true, true, 0.125f};
    return Layout{0.0f, 0.0f, 1.0f, 1.0f, false, false, 0.0f};
}
}  // namespace

void C3DLow::FlareBegin(LensFlareMaterial* record) {
    // The state is cleared before the checks, so a refused begin leaves the record null, and
    // FlareDraw, FlareFlush and FlareEnd then do nothing.
    flares_ = FlareState{};
    if (!record || !record->texture || !record->texture->ready() || !device_) return;
    SetLighting(false, false);
    flares_.record = record;
    stageTexture(0, record->texture->device());
    // Alpha is taken from the vertex colour instead of the texture factor, since the fades are
    // written into each vertex; FlareEnd sets the factor back.
    stageState(0, kGpuTssAlphaArg2, kGpuTaCurrent);
    renderState(kGpuRsCullMode, kGpuCullNone);
    device_->SetVertexDeclaration(nullptr);
    device_->SetFVF(kSpriteFormat);
    device_->SetIndices(quadIndices_ ? quadIndices_->buffer : nullptr);
    if (fogOn()) renderState(kGpuRsFogColor, 0);
    // The corners are computed in world space, so the world matrix must not move them again.
    Matrix44 identity;
    identity.setIdentity();
    transform(kGpuTsWorld, identity);
}

// Culls by facing and by view depth. The camera looks down negative z, so a positive z lies behind
// it. A directional source has no place, so the view's translation is left out for it.
bool C3DLow::flareVisibleFromCamera(const LensFlareMaterial& r, const FlareSource& s) const {
    if ((r.flags & kFlareFacing) && r.minFacing > s.facing) return false;
    float z = s.position.x * view_.at(0, 2) + s.position.y * view_.at(1, 2) + s.position.z * view_.at(2, 2);
    if (!(r.flags & kFlareDirectional)) z += view_.at(3, 2);
    return z <= 0.0f;
}

void C3DLow::FlareDraw(const FlareSource* sources, int count) {
    LensFlareMaterial* r = flares_.record;
    if (!r || !sources || count <= 0 || !device_) return;
    bool directional = r->flags & kFlareDirectional;
    VertexBuffer* glowBuffer = directional ? spriteScreenBuffer_ : spriteBuffers_[0];
    VertexBuffer* flareBuffer = spriteBuffers_[1];
    if (!glowBuffer || !flareBuffer) return;

    // These counts size both locks below. The writing loop repeats the same two tests, and they
    // must stay alike, or the writes would no longer match the space locked.
    int glows = 0, lit = 0;
    for (int i = 0; i < count; ++i) {
        if (!flareVisibleFromCamera(*r, sources[i])) continue;
        ++glows;
        if (!sources[i].query || sources[i].query->IsVisible()) ++lit;
    }
    if (glows == 0) return;
    int rays = r->rayCount > 0 ? r->rayCount : 0, ghosts = r->flareCount > 0 ? r->flareCount : 0;
    int E = rays + ghosts;
    // Capacity counts sources: each needs 4 glow vertices and up to 4 x E ray and flare vertices.
    // With 1024 flare vertices and E = 8, that buffer holds 1024 / 32 = 32 sources.
    int capacity = static_cast<int>(glowBuffer->count) / 4;
    if (E > 0) {
        int byFlares = static_cast<int>(flareBuffer->count) / (4 * E);
        if (byFlares < capacity) capacity = byFlares;
    }
    // A record whose rays and flares alone overfill the flare buffer cannot be drawn at all.
    if (capacity <= 0) return;
    if (glows > capacity) {
        // Each slice has at most capacity sources, so the inner call cannot split again. 70
        // sources at a capacity of 32 go as 32, 32 and 6.
        for (int first = 0; first < count; first += capacity)
            FlareDraw(sources + first, count - first < capacity ? count - first : capacity);
        return;
    }

    std::uint32_t glowVertices = static_cast<std::uint32_t>(4 * glows);
    std::uint32_t flareVertices = static_cast<std::uint32_t>(4 * E * lit);
    // An append that does not fit restarts its buffer and discards the contents, so pending quads
    // must be drawn first. One full buffer flushes both, because glows and flares are drawn
    // together.
    if (glowBuffer->appendPosition + glowVertices > glowBuffer->count ||
        flareBuffer->appendPosition + flareVertices > flareBuffer->count)
        FlareFlush();
    void* glowMemory = nullptr;
    void* flareMemory = nullptr;
    if (!glowBuffer->LockAppend(glowVertices, &glowMemory, 0)) return;
    // With no lit source, or no rays and flares, the size is 0: nothing is locked and flareMemory
    // stays null, but then the loop below writes no flare vertex either.
    if (flareVertices && !flareBuffer->LockAppend(flareVertices, &flareMemory, 0)) {
        glowBuffer->Unlock();
        return;
    }
    // LockAppend has already moved appendPosition past the new vertices, so the base is found by
    // going back: position 40 after 8 vertices gives 32. Later adds follow on and keep the first
    // base.
    if (flares_.glowPrimitives == 0) flares_.glowBase = static_cast<int>(glowBuffer->appendPosition - glowVertices);
    if (flareVertices && flares_.flarePrimitives == 0)
        flares_.flareBase = static_cast<int>(flareBuffer->appendPosition - flareVertices);

    Layout cells = layoutOf(r->textureMode);
    if (r->textureMode == 1 && ghosts) osDebugOutput("Error In LensFlareMaterial invalid TextureMode\n");
    const Matrix44& camera = GetInverseViewMatrix();
    // In the inverse view matrix, row 3 is the camera's position and rows 0 and 1 its right and up
    // vectors in the world.
    V eye{camera.at(3, 0), camera.at(3, 1), camera.at(3, 2)};
    V cameraRight{camera.at(0, 0), camera.at(0, 1), camera.at(0, 2)}, cameraUp{camera.at(1, 0), camera.at(1, 1), camera.at(1, 2)};
    V R{view_.at(0, 0), view_.at(1, 0), view_.at(2, 0)}, U{view_.at(0, 1), view_.at(1, 1), view_.at(2, 1)};
    // A and B are the lower left and lower right corners of a camera-facing square of half size 1;
    // -B and -A are the upper two. Scaled by a size, they give every world quad here.
    V A = V{0, 0, 0} - R - U, B = R - U;
    // Both pointers view the same locked memory; the directional flag decides which one is written
    // through.
    auto* screen = static_cast<ScreenVertex*>(glowMemory);
    auto* world = static_cast<SpriteVertex*>(glowMemory);
    auto* flare = static_cast<SpriteVertex*>(flareMemory);

    for (int i = 0; i < count; ++i) {
        const FlareSource& s = sources[i];
        if (!flareVisibleFromCamera(*r, s)) continue;
        V position = of(s.position);
        float glowMin = r->glowMinSize, glowMax = r->glowMaxSize;
        V G = position;
        if (directional) {
            G = eye + 10.0f * position;
            glowMin *= 50.0f;
            glowMax *= 50.0f;
        } else {
            V d = eye - position;
            float n = length(d);
            // Moves the glow glowOffset units towards the eye, as d / n has length 1. A light
            // practically at the eye stays put, which avoids dividing by nearly zero.
            if (n > 0.001f) G = position + (r->glowOffset / n) * d;
        }
        // The opacity flag takes precedence over the facing flag. Facing is remapped from
        // minFacing..1 to 0..1: a minimum of 0.5 and a facing of 0.75 give 0.5. A minimum of 1 or
        // more would divide by zero or less, so it gives 1.
        float o = 1.0f;
        if (r->flags & kFlareOpacity)
            o = s.facing2 > 0.0f ? s.facing2 : 0.0f;
        else if (r->flags & kFlareFacing)
            o = r->minFacing < 1.0f ? (s.facing - r->minFacing) / (1.0f - r->minFacing) : 1.0f;
        // The edge fade: 1 in the middle of the screen, 0.12 at its border, 0 a little beyond.
        float view[4];
        through(view_, G, 1.0f, view);
        // A centre level with the camera or behind it keeps a fade of 0, and the division by depth
        // is never reached for it.
        float f = 0.0f;
        if (view[2] < 0.0f) {
            float nx = view[0] * projection_.at(0, 0) / -view[2], ny = view[1] * projection_.at(1, 1) / -view[2];
            // e is the distance to the nearest screen border, 1 in the middle and 0 on it. The
            // fade has a knee at e = 0.2, where both slopes give 0.6; below that it falls quickly
            // and reaches 0 at e = -0.05.
            float e = 1.0f - (std::fabs(nx) > std::fabs(ny) ? std::fabs(nx) : std::fabs(ny));
            f = e > 0.2f ? 0.6f + 0.49999997f * (e - 0.2f) : 0.6f + 2.4f * (e - 0.2f);
            f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
        }
        bool faded = r->flags & (kFlareFacing | kFlareOpacity);
        // Sizes 1 to 3 with f = 0.6 and o = 0.5 give 1 + 2 x 0.6 x 0.5 = 1.6. The edge fade
        // changes the glow's size but not its alpha. A facing2 above 1 can push the size past the
        // maximum, while the alpha is clamped.
        float h = glowMin + (glowMax - glowMin) * f * (faded ? o : 1.0f);
        std::uint32_t glowColour = faded ? withAlpha(s.colour, static_cast<float>(s.colour >> 24) * o) : s.colour;
        if (directional) {
            float clip[4];
            Matrix44 vp;
            matrixMultiply44(&vp, &view_, &projection_);
            // With w = 0 the camera's position has no effect, so the glow stays put in the sky as
            // the camera travels.
            through(vp, position, 0.0f, clip);
            float w = clip[3] != 0.0f ? clip[3] : 1e-6f;
            // Maps -1..1 to pixels, with y turned round because screen rows run downwards: at a
            // width of 1280, 0.5 becomes 960.
            float sx = (clip[0] / w + 1.0f) * static_cast<float>(renderWidth_) * 0.5f;
            // The depth of 0.99999 below lies just before the far plane, so whatever was drawn
            // nearer hides the glow.
            float sy = static_cast<float>(renderHeight_) * 0.5f - clip[1] / w * static_cast<float>(renderHeight_) * 0.5f;
            *screen++ = ScreenVertex{sx + h, sy + h, 0.99999f, 1.0f, glowColour, cells.g0s, cells.g0t};
            *screen++ = ScreenVertex{sx - h, sy + h, 0.99999f, 1.0f, glowColour, cells.g1s, cells.g0t};
            *screen++ = ScreenVertex{sx + h, sy - h, 0.99999f, 1.0f, glowColour, cells.g0s, cells.g1t};
            *screen++ = ScreenVertex{sx - h, sy - h, 0.99999f, 1.0f, glowColour, cells.g1s, cells.g1t};
        } else {
            put(world, G + h * A, glowColour, cells.g0s, cells.g0t);
            put(world, G + h * B, glowColour, cells.g1s, cells.g0t);
            put(world, G - h * B, glowColour, cells.g0s, cells.g1t);
            put(world, G - h * A, glowColour, cells.g1s, cells.g1t);
        }
        // A hidden source keeps its glow, which is depth tested, but gets no rays or flares. This
        // is the test that counted lit above.
        if (s.query && !s.query->IsVisible()) continue;

        // Rays and flares start from the light itself, not from the glow's offset centre.
        V P = directional ? eye + 10.0f * position : position;
        float fo = (r->flags & kFlareFacing) ? f * o : f;
        // Rays are white and take only the glow's alpha, faded once more towards the border: alpha
        // 200 at f = 0.5 gives 0x64FFFFFF.
        std::uint32_t rayColour = withAlpha(0xFFFFFFFFu, static_cast<float>(glowColour >> 24) * f);
        if (rays) {
            // Angles are in quarter turns, 0 to 4. The added 0.5 lays a ray of angle 0 along the
            // camera's horizontal, because a = 0 points at a corner of the square.
            float a0 = r->rayFirstAngle / 90.0f;
            a0 = (a0 < 0.0f ? 0.0f : a0 > 4.0f ? 4.0f : a0) + r->rayRotation * f + 0.5f;
            if (a0 > 4.0f) a0 -= 4.0f;
            float w = r->rayMinWidth + (r->rayMaxWidth - r->rayMinWidth) * fo;
            float l = r->rayMinLength + (r->rayMaxLength - r->rayMinLength) * fo;
            float r0s = cells.rayCells ? 0.5f : cells.g0s, r1s = cells.rayCells ? 1.0f : cells.g1s;
            for (int k = 0; k < rays; ++k) {
                // Each ray reaches out on both sides of the light, so the fan needs only half a
                // circle: 4 rays start 0, 0.5, 1 and 1.5 quarter turns from a0.
                float a = 2.0f * static_cast<float>(k) / static_cast<float>(rays) + a0;
                if (a > 4.0f) a -= 4.0f;
                // c0 is the width axis and c1 the length axis. Each branch blends linearly between
                // neighbouring corners, without sines, and meets the next branch at whole values
                // of a. The axes stay perpendicular, but their ends follow a square, so diagonal
                // rays are longer by a factor of about 1.41.
                V c0, c1;
                if (a > 3.0f) {
                    float g = a - 3.0f, gg = 1.0f - g;
                    c0 = g * B - gg * A, c1 = gg * B + g * A;
                } else if (a > 2.0f) {
                    float g = a - 2.0f, gg = 1.0f - g;
                    c0 = V{0, 0, 0} - g * A - gg * B, c1 = g * B - gg * A;
                } else if (a > 1.0f) {
                    float g = a - 1.0f, gg = 1.0f - g;
                    c0 = gg * A - g * B, c1 = V{0, 0, 0} - g * A - gg * B;
                } else {
                    float g = a, gg = 1.0f - g;
                    c0 = g * A + gg * B, c1 = gg * A - g * B;
                }
                c0 = w * c0;
                c1 = l * c1;
                // The four ray cells repeat: in mode 2, ray 5 uses row 1, t from 0.125 to 0.25.
                float row = static_cast<float>(k % 4);
                float t0 = cells.rayCells ? row * cells.rowHeight : cells.g0t;
                float t1 = cells.rayCells ? (row + 1.0f) * cells.rowHeight : cells.g1t;
                put(flare, P + c1 + c0, rayColour, r0s, t0);
                put(flare, P + c1 - c0, rayColour, r0s, t1);
                put(flare, P - c1 + c0, rayColour, r1s, t0);
                put(flare, P - c1 - c0, rayColour, r1s, t1);
            }
        }
        if (ghosts) {
            float size = r->flareMinSize + (r->flareMaxSize - r->flareMinSize) * f;
            const float* T = r->ghostTable;
            // The table's distance of the last ghost, with 1 added per full round of eight. Ten
            // ghosts and T[1] = 0.25 give 1.25, a step of 1.6, and so t = 2 for the last.
            float span = static_cast<float>((ghosts - 1) / 8) + T[(ghosts - 1) % 8];
            // One ghost of the table has no span to spread over; it stays on the light.
            float step = span != 0.0f ? 2.0f / span : 0.0f;
            // The glow's sideways offset from the view axis. Subtracting it once leads to the
            // middle of the screen and twice to the mirrored point, so t runs up to 2.
            V across = view[0] * cameraRight + view[1] * cameraUp;
            // Without rays the ghosts take the light's own colour, and their alpha is then not
            // faded towards the border.
            std::uint32_t colour = rays ? rayColour : glowColour;
            for (int k = 0; k < ghosts; ++k) {
                float t = (r->flags & kFlareGhostTable) ? (static_cast<float>(k / 8) + T[k % 8]) * step
                                                        : 2.0f * static_cast<float>(k + 1) / static_cast<float>(ghosts);
                V Q = P - t * across;
                float s0 = cells.g0s, s1 = cells.g1s, t0 = cells.g0t, t1 = cells.g1t;
                if (cells.flareCells) {
                    // Eight cells in two rows, repeating from the ninth ghost: ghost 5 takes s
                    // from 0.25 to 0.5 and t from 0.75 to 1.
                    float column = static_cast<float>(k % 4), row = static_cast<float>((k / 4) % 2);
                    s0 = column * 0.25f, s1 = (column + 1.0f) * 0.25f;
                    t0 = row * 0.25f + 0.5f, t1 = (row + 1.0f) * 0.25f + 0.5f;
                }
                put(flare, Q + size * A, colour, s0, t0);
                put(flare, Q + size * B, colour, s1, t0);
                put(flare, Q - size * B, colour, s0, t1);
                put(flare, Q - size * A, colour, s1, t1);
            }
        }
    }
    glowBuffer->Unlock();
    if (flareVertices) flareBuffer->Unlock();
    // Every quad is two triangles over four vertices. These totals must equal what the loop wrote,
    // since FlareFlush draws exactly this range.
    flares_.glowPrimitives += 2 * glows;
    flares_.glowVertices += 4 * glows;
    flares_.flarePrimitives += 2 * E * lit;
    flares_.flareVertices += 4 * E * lit;
}

void C3DLow::FlareFlush() {
    LensFlareMaterial* r = flares_.record;
    // Testing the glows alone is enough, because a source with rays or flares always has a glow
    // too.
    if (flares_.glowPrimitives > 0 && r && device_) {
        bool directional = r->flags & kFlareDirectional;
        VertexBuffer* glowBuffer = directional ? spriteScreenBuffer_ : spriteBuffers_[0];
        device_->SetIndices(quadIndices_ ? quadIndices_->buffer : nullptr);
        if (directional) device_->SetFVF(kScreenSpriteFormat);
        device_->SetStreamSource(0, glowBuffer ? glowBuffer->buffer : nullptr, 0,
                                 directional ? sizeof(ScreenVertex) : sizeof(SpriteVertex));
        device_->DrawIndexedPrimitive(kGpuPtTriangleList, flares_.glowBase, 0,
                                      static_cast<std::uint32_t>(flares_.glowVertices), 0,
                                      static_cast<std::uint32_t>(flares_.glowPrimitives));
        if (directional) device_->SetFVF(kSpriteFormat);
        if (flares_.flarePrimitives > 0) {
            // Depth testing is off for the flares only; the glows above are drawn with it.
            renderState(kGpuRsZEnable, kGpuZbFalse);
            device_->SetStreamSource(0, spriteBuffers_[1] ? spriteBuffers_[1]->buffer : nullptr, 0,
                                     sizeof(SpriteVertex));
            device_->DrawIndexedPrimitive(kGpuPtTriangleList, flares_.flareBase, 0,
                                          static_cast<std::uint32_t>(flares_.flareVertices), 0,
                                          static_cast<std::uint32_t>(flares_.flarePrimitives));
            renderState(kGpuRsZEnable, kGpuZbTrue);
        }
    }
    // Zeroed counts make the next FlareDraw record new base vertices.
    flares_.glowPrimitives = flares_.glowVertices = flares_.flarePrimitives = flares_.flareVertices = 0;
}

void C3DLow::FlareEnd() {
    if (!flares_.record) return;
    // Pending quads are drawn before the states are restored and the record is cleared, as the
    // draw depends on both.
    FlareFlush();
    if (fogOn()) renderState(kGpuRsFogColor, fogColour_);
    stageState(0, kGpuTssAlphaArg2, kGpuTaTFactor);
    renderState(kGpuRsCullMode, cullMode_);
    stageTexture(0, nullptr);
    flares_.record = nullptr;
    SetWorldMatrix(world_);
}

// The light's glow point as one point inside its query: the query's pixel count, or the read-back
// target's pixel at the stored position, says in a later frame whether the light is hidden.
void C3DLow::FlareOcclusionPoint(LensFlareMaterial* record, FlareSource* source) {
    // A query still pending is left alone, so its earlier answer can arrive before a new point is
    // issued.
    VertexBuffer* vb = spriteBuffers_[0];
    if (!record || !source || !source->query || source->query->pending || !vb || !device_) return;
    SetLighting(false, false);
    // Glows still pending are dropped undrawn, and their buffer is shared with this point, so call
    // this outside a batch that has glows waiting.
    flares_.glowPrimitives = flares_.glowVertices = 0;
    // The point is tested against depth but must not write it, or it would hide what is drawn
    // later.
    renderState(kGpuRsZWriteEnable, 0);
    renderState(kGpuRsCullMode, kGpuCullNone);
    device_->SetVertexDeclaration(nullptr);
    device_->SetFVF(kSpriteFormat);
    if (fogOn()) renderState(kGpuRsFogEnable, 0);
    Matrix44 identity;
    identity.setIdentity();
    transform(kGpuTsWorld, identity);

    const Matrix44& camera = GetInverseViewMatrix();
    V eye{camera.at(3, 0), camera.at(3, 1), camera.at(3, 2)};
    V position = of(source->position);
    if (record->flags & kFlareDirectional) {
        // Three quarters of the way to the far plane keeps the point from being clipped, while
        // scenery nearer than that can still hide it.
        position = eye + (farPlane_ * 0.75f) * position;
    } else {
        V d = eye - position;
        float n = length(d);
        // The same offset as in FlareDraw, so the point tested is the centre of the glow.
        if (n > 0.001f) position = position + (record->glowOffset / n) * d;
    }
    bool counted = occlusion_.supported;
    void* p = nullptr;
    // A failed lock skips the point and leaves the query unstarted, but the states below are still
    // restored.
    if (vb->LockAppend(1, &p, 0)) {
        *static_cast<SpriteVertex*>(p) =
            SpriteVertex{position.x, position.y, position.z, counted ? 0x1FFFFFFFu : 0xFFFFFFFFu, 0.0f, 0.0f};
        vb->Unlock();
        Matrix44 vp;
        matrixMultiply44(&vp, &view_, &projection_);
        float clip[4];
        through(vp, position, 1.0f, clip);
        float w = clip[3] != 0.0f ? clip[3] : 1e-6f;
        renderState(kGpuRsPointSize, gpuFloatBits(3.0f));
        // When pixels are counted, nothing needs to show, so colour writes are off; otherwise the
        // white point has to be really drawn to be read back.
        if (counted) renderState(kGpuRsColorWriteEnable, 0);
        source->query->Begin();
        // Stored as fractions of the screen from 0 to 1, with y growing upwards, unlike the pixel
        // rows in FlareDraw.
        source->query->x = (clip[0] / w + 1.0f) * 0.5f;
        source->query->y = (clip[1] / w + 1.0f) * 0.5f;
        device_->SetStreamSource(0, vb->buffer, 0, sizeof(SpriteVertex));
        // The append has already moved the position on by one, so the point is the vertex before
        // it.
        device_->DrawPrimitive(kGpuPtPointList, vb->appendPosition - 1, 1);
        source->query->End();
    }
    if (counted) renderState(kGpuRsColorWriteEnable, 0xF);
    renderState(kGpuRsZWriteEnable, 1);
    if (fogOn()) renderState(kGpuRsFogEnable, 1);
    renderState(kGpuRsCullMode, cullMode_);
    SetWorldMatrix(world_);
}

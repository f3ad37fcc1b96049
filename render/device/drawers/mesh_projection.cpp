// Mesh projection: a texture projected onto a mesh part through a projector matrix that maps the
// part's own positions to its coordinates. The overlay draws the part once more with the projected
// texture blended over it; the paint writes the projected texture for good into the part's base
// texture (a render texture), drawing every triangle at its own texture coordinates, with thin fins
// behind the triangles along their edges that fill the gutters at the borders of texture islands.
//
// The geometry is read with bounds: indices outside the vertices skip their triangle. A paint
// needs a depth surface for its target (the fins sit behind the triangles by depth); without one it
// is skipped rather than drawn into whatever target is bound.
#include "render/device/drawers/drawers.h"

#include "render/device/c3dlow.h"
#include "render/device/materials/material.h"
#include "render/device/materials/material_states.h"
#include "render/device/textures/texture.h"
#include "render/device/vertex_layout.h"

#include <array>
#include <cmath>
#include <vector>

// The geometry as the projection reads it, whichever layout its vertices have.
struct PaintGeometry {
    const std::uint8_t* vertices = nullptr;
    std::uint32_t stride = 0, vertexCount = 0;
    int position = -1, texCoords = -1;  // byte offsets; -1 when missing
    const std::int16_t* indices = nullptr;
    std::uint32_t triangleCount = 0;

    bool empty() const { return !vertices || !indices || vertexCount == 0 || triangleCount == 0 || position < 0; }
    const float* at(std::uint32_t i, int offset) const {
        return reinterpret_cast<const float*>(vertices + i * stride + static_cast<std::uint32_t>(offset));
    }
    // The three vertices of triangle k; false when an index lies outside the vertices.
    bool triangle(std::uint32_t k, std::uint32_t out[3]) const {
        for (int j = 0; j < 3; ++j) {
            std::int16_t i = indices[3 * k + static_cast<std::uint32_t>(j)];
            if (i < 0 || static_cast<std::uint32_t>(i) >= vertexCount) return false;
            out[j] = static_cast<std::uint32_t>(i);
        }
        return true;
    }
};

namespace {
constexpr int kPaintVertices = 1024;
using Geometry = PaintGeometry;

Geometry fromVertexData(const MeshVertexData& d) {
    VertexLayout layout;
    layout.build(d.format);
    Geometry g{static_cast<const std::uint8_t*>(d.vertices), static_cast<std::uint32_t>(layout.size), d.vertexCount,
               layout.position, -1, d.indices, d.triangleCount};
    if (vertexSetCount(d.format) > 0 && vertexSetFloats(d.format, 0) >= 2) g.texCoords = layout.sets[0];
    return g;
}

// A range's buffers locked whole and read-only from their start, unlocked when it goes.
struct LockedRange {
    Geometry geometry;
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    bool locked = false;

    explicit LockedRange(const GeometryRange* range) {
        if (!range || !range->vertices || !range->vertices->buffer) return;
        vb = range->vertices;
        void* v = nullptr;
        if (!vb->LockWhole(&v, 1)) return;
        void* i = nullptr;
        ib = range->indices;
        if (!ib || !ib->buffer || !ib->Lock(0, ib->indexCount, &i, 1)) {
            vb->Unlock();
            ib = nullptr;
            return;
        }
        locked = true;
        std::uint32_t texSets = (vb->format & kGpuFvfTexCountMask) >> kGpuFvfTexCountShift;
        geometry = Geometry{static_cast<const std::uint8_t*>(v),
                            vb->stride,
                            range->vertexCount < vb->count ? range->vertexCount : vb->count,
                            0,
                            texSets > 0 ? static_cast<int>(fvfTexCoordOffset(vb->format)) : -1,
                            static_cast<const std::int16_t*>(i),
                            range->primitiveCount < ib->indexCount / 3 ? range->primitiveCount : ib->indexCount / 3};
    }
    ~LockedRange() {
        if (!locked) return;
        ib->Unlock();
        vb->Unlock();
    }
    LockedRange(const LockedRange&) = delete;
    LockedRange& operator=(const LockedRange&) = delete;
};

struct ST {
    float s, t;
};
ST project(const Matrix44& m, const float* p) {
    return ST{p[0] * m.at(0, 0) + p[1] * m.at(1, 0) + p[2] * m.at(2, 0) + m.at(3, 0),
              p[0] * m.at(0, 1) + p[1] * m.at(1, 1) + p[2] * m.at(2, 1) + m.at(3, 1)};
}

// The triangle's box meets the unit square and it faces the projector.
bool accepted(ST a, ST b, ST c, float sign) {
    if (a.s < 0.0f && b.s < 0.0f && c.s < 0.0f) return false;
    if (a.t < 0.0f && b.t < 0.0f && c.t < 0.0f) return false;
    if (a.s > 1.0f && b.s > 1.0f && c.s > 1.0f) return false;
    if (a.t > 1.0f && b.t > 1.0f && c.t > 1.0f) return false;
    return ((a.s - b.s) * (a.t - c.t) - (a.t - b.t) * (a.s - c.s)) * sign > 0.0f;
}

float signOf(int facing) { return (facing & 0xFF) ? 1.0f : -1.0f; }

bool anyAccepted(const Geometry& g, const Matrix44& projector, int facing) {
    if (g.empty()) return true;
    std::vector<ST> st(g.vertexCount);
    for (std::uint32_t i = 0; i < g.vertexCount; ++i) st[i] = project(projector, g.at(i, g.position));
    float sign = signOf(facing);
    for (std::uint32_t k = 0; k < g.triangleCount; ++k) {
        std::uint32_t v[3];
        if (g.triangle(k, v) && accepted(st[v[0]], st[v[1]], st[v[2]], sign)) return true;
    }
    return false;
}

// A coordinate of 1 is the texture's far edge, not its start again: wrapped, the faces of a mesh
// mapped over the whole texture would shrink to its left or top edge.
float wrap(float a) {
    if (a >= 0.0f && a <= 1.0f) return a;
    float f = std::fmod(a, 1.0f);
    return f < 0.0f ? f + 1.0f : f;
}

Texture* paramTexture(CMaterial* material, std::uint32_t tag) {
    return material ? handles().get<Texture>(material->GetParamInt(tag)) : nullptr;
}

bool loaded(const Texture* t) { return t && t->device() && t->ready(); }

// The kinds an overlay may go over, and those whose second texture masks it.
bool overlaid(std::int32_t kind) {
    for (std::int32_t k : {1, 5, 9, 12, 13, 16, 17, 20, 21})
        if (kind == k) return true;
    return false;
}
bool masking(std::int32_t kind) {
    for (std::int32_t k : {1, 5, 9, 13, 17, 21})
        if (kind == k) return true;
    return false;
}
}  // namespace

bool C3DLow::ProjectionAccepts(std::uint32_t, std::uint32_t, std::uint32_t, float, const Matrix44&) { return true; }

bool C3DLow::ProjectionTestVertices(const MeshVertexData& data, const Matrix44& projector, int facing) {
    return anyAccepted(fromVertexData(data), projector, facing);
}

bool C3DLow::ProjectionTestGeometry(const GeometryRange* range, const Matrix44& projector, int facing) {
    LockedRange locked(range);
    if (!locked.locked) return true;
    return anyAccepted(locked.geometry, projector, facing);
}

void C3DLow::ProjectionDraw(const MeshVertexData& data, CMaterial* material, Texture* texture,
                            const Matrix44& projector, int facing, std::uint32_t colour) {
    paintGeometry(fromVertexData(data), material, texture, projector, facing, colour);
}

void C3DLow::ProjectionDrawRange(const GeometryRange* range, CMaterial* material, Texture* texture,
                                 const Matrix44& projector, int facing, std::uint32_t colour) {
    LockedRange locked(range);
    if (locked.locked) paintGeometry(locked.geometry, material, texture, projector, facing, colour);
}

// The depth surface of a paint target's size, from the cache of four (the first goes when a fifth
// size comes); null when none can be made.
GpuSurface* C3DLow::paintDepth(std::uint32_t width, std::uint32_t height) {
    for (int i = 0; i < drawerSurfaceCount_; ++i) {
        GpuSurfaceDesc d;
        if (!gpuFailed(drawerSurfaces_[i]->GetDesc(&d)) && d.width == width && d.height == height)
            return drawerSurfaces_[i];
    }
    GpuSurface* made = nullptr;
    if (gpuFailed(device_->CreateDepthStencilSurface(width, height, renderTextureDepth_, 0, 0, true, &made)))
        return nullptr;
    if (drawerSurfaceCount_ == kDrawerSurfaces) {
        drawerSurfaces_[0]->Release();
        drawerSurfaces_[0] = drawerSurfaces_[kDrawerSurfaces - 1];
        drawerSurfaces_[kDrawerSurfaces - 1] = nullptr;
        --drawerSurfaceCount_;
    }
    drawerSurfaces_[drawerSurfaceCount_++] = made;
    return made;
}

void C3DLow::paintGeometry(const PaintGeometry& g, CMaterial* material, Texture* texture, const Matrix44& projector,
                           int facing, std::uint32_t colour) {
    if (!device_ || !loaded(texture) || g.empty() || g.texCoords < 0) return;
    Texture* target = paramTexture(material, MP_TEX_BASE);
    if (!target || !target->device() || renderTextureDepth_ == kGpuFmtUnknown) return;
    GpuSurface* surface = nullptr;
    if (gpuFailed(target->device()->GetSurfaceLevel(0, &surface))) return;
    GpuSurfaceDesc desc;
    bool paintable = !gpuFailed(surface->GetDesc(&desc)) && desc.pool == kGpuPoolDefault;
    GpuSurface* depth = paintable ? paintDepth(desc.width, desc.height) : nullptr;
    bool bound = depth && !gpuFailed(device_->SetRenderTarget(0, surface));
    surface->Release();
    if (!bound) return;
    device_->SetDepthStencilSurface(depth);
    std::uint32_t clear = kGpuClearZBuffer | (renderTextureDepth_ == kGpuFmtD24S8 ? kGpuClearStencil : 0u);
    device_->Clear(0, nullptr, clear, 0, 1.0f, 0);

    renderState(kGpuRsZFunc, kGpuCmpLess);
    renderState(kGpuRsAlphaBlendEnable, 1);
    renderState(kGpuRsSrcBlend, kGpuBlendSrcAlpha);
    renderState(kGpuRsDestBlend, kGpuBlendInvSrcAlpha);
    renderState(kGpuRsBlendOp, kGpuBlendOpAdd);
    renderState(kGpuRsFogEnable, 0);
    renderState(kGpuRsTextureFactor, colour);
    renderState(kGpuRsCullMode, kGpuCullNone);
    device_->SetSamplerState(0, kGpuSampAddressU, kGpuTaddressClamp);
    device_->SetSamplerState(0, kGpuSampAddressV, kGpuTaddressClamp);
    stageState(0, kGpuTssColorArg2, kGpuTaTFactor);
    device_->SetVertexDeclaration(nullptr);
    device_->SetFVF(kScreenVertexFormat);
    stageTexture(0, texture->device());
    device_->SetStreamSource(0, screenBuffer_ ? screenBuffer_->buffer : nullptr, 0, sizeof(ProjectionVertex));
    stageState(0, kGpuTssTexCoordIndex, 0);
    stageState(0, kGpuTssTextureTransformFlags, kGpuTtffDisable);

    // One screen vertex per mesh vertex, on its own texel of the target.
    const float W = static_cast<float>(desc.width), H = static_cast<float>(desc.height);
    std::vector<ProjectionVertex> screen(g.vertexCount);
    for (std::uint32_t i = 0; i < g.vertexCount; ++i) {
        const float* uv = g.at(i, g.texCoords);
        ST st = project(projector, g.at(i, g.position));
        screen[i] = ProjectionVertex{W * wrap(uv[0]) - 0.5f, H * wrap(uv[1]) - 0.5f, 0.5f, 2.0f, 0, st.s, st.t};
    }
    float sign = signOf(facing);
    std::vector<std::array<std::uint32_t, 3>> painted;
    for (std::uint32_t k = 0; k < g.triangleCount; ++k) {
        std::array<std::uint32_t, 3> v;
        if (g.triangle(k, v.data()) && ProjectionAddTriangle(screen[v[0]], screen[v[1]], screen[v[2]], sign))
            painted.push_back(v);
    }
    for (const auto& v : painted) ProjectionAddEdgeFins(screen[v[0]], screen[v[1]], screen[v[2]], 0);
    paintFlush();

    backToTheBackBuffer();
    stageTexture(0, nullptr);
    renderState(kGpuRsZFunc, kGpuCmpLessEqual);
    renderState(kGpuRsCullMode, cullMode_);
    device_->SetSamplerState(0, kGpuSampAddressU, kGpuTaddressWrap);
    device_->SetSamplerState(0, kGpuSampAddressV, kGpuTaddressWrap);
    if (fogOn()) renderState(kGpuRsFogEnable, 1);
    ApplyBlendState();
    stageState(0, kGpuTssColorArg2, kGpuTaCurrent);
}

void C3DLow::paintFlush() {
    if (paint_.locked) {
        screenBuffer_->Unlock();
        paint_.locked = nullptr;
    }
    if (paint_.count > 0 && device_)
        device_->DrawPrimitive(kGpuPtTriangleList, 0, static_cast<std::uint32_t>(paint_.count / 3));
    paint_.count = 0;
}

bool C3DLow::paintLock(int room) {
    if (paint_.count + room > kPaintVertices) paintFlush();
    if (paint_.locked) return true;
    void* p = nullptr;
    if (!screenBuffer_ || !screenBuffer_->LockWhole(&p, 0)) return false;
    paint_.locked = static_cast<ProjectionVertex*>(p);
    return true;
}

bool C3DLow::ProjectionAddTriangle(const ProjectionVertex& q0, const ProjectionVertex& q1, const ProjectionVertex& q2,
                                   float sign) {
    if (!accepted(ST{q0.s, q0.t}, ST{q1.s, q1.t}, ST{q2.s, q2.t}, sign)) return false;
    if (!paintLock(3)) return false;
    ProjectionVertex* out = paint_.locked + paint_.count;
    out[0] = q0;
    out[1] = q1;
    out[2] = q2;
    paint_.count += 3;
    return true;
}

// Each fin is a band three pixels wide centred on its edge, reaching a pixel past both ends, at a
// depth behind the triangles, so that it only fills pixels that no triangle covered.
void C3DLow::ProjectionAddEdgeFins(const ProjectionVertex& q0, const ProjectionVertex& q1, const ProjectionVertex& q2,
                                   std::uint32_t mask) {
    if (!paintLock(18)) return;
    const ProjectionVertex* edges[3][2] = {{&q0, &q1}, {&q1, &q2}, {&q2, &q0}};
    for (int e = 0; e < 3; ++e) {
        if (mask & (1u << e)) continue;
        const ProjectionVertex& a = *edges[e][0];
        const ProjectionVertex& b = *edges[e][1];
        float dx = a.x - b.x, dy = a.y - b.y, length = std::sqrt(dx * dx + dy * dy);
        if (length == 0.0f) continue;
        float ux = dx / length, uy = dy / length, nx = -uy, ny = ux;
        auto moved = [](const ProjectionVertex& from, float x, float y) {
            ProjectionVertex v = from;
            v.x += x;
            v.y += y;
            v.z = 0.7f;
            return v;
        };
        ProjectionVertex a1 = moved(a, ux + 1.5f * nx, uy + 1.5f * ny), a2 = moved(a, ux - 1.5f * nx, uy - 1.5f * ny);
        ProjectionVertex b1 = moved(b, -ux + 1.5f * nx, -uy + 1.5f * ny),
                         b2 = moved(b, -ux - 1.5f * nx, -uy - 1.5f * ny);
        ProjectionVertex* out = paint_.locked + paint_.count;
        out[0] = a1, out[1] = b1, out[2] = b2;
        out[3] = a1, out[4] = b2, out[5] = a2;
        paint_.count += 6;
    }
}

void C3DLow::ProjectionOverlay(const GeometryRange* range, CMaterial* material, Texture* texture,
                               const Matrix44& projector, std::uint32_t, std::uint32_t colour) {
    if (!device_ || (material && !overlaid(material->kind)) || !loaded(texture)) return;
    stageTexture(0, texture->device());
    SetBlendMode(2, 1);
    renderState(kGpuRsCullMode, kGpuCullCw);
    renderState(kGpuRsZWriteEnable, 0);
    renderState(kGpuRsZEnable, kGpuZbTrue);
    renderState(kGpuRsTextureFactor, colour);
    stageState(0, kGpuTssColorArg2, kGpuTaTFactor);
    stageState(0, kGpuTssAlphaOp, kGpuTopSelectArg1);
    Texture* mask = material && masking(material->kind) ? paramTexture(material, MP_TEX_SECOND) : nullptr;
    if (mask) {
        stageState(1, kGpuTssColorOp, kGpuTopSelectArg2);
        stageState(1, kGpuTssAlphaOp, kGpuTopModulate);
        stageState(1, kGpuTssAlphaArg1, kGpuTaTexture | kGpuTaComplement);
        stageTexture(1, stageTextureOf(mask));
    }
    // Camera-space positions back to the model's and through the projector.
    Matrix44 worldView, toModel, m;
    matrixMultiply44(&worldView, &world_, &view_);
    toModel.setInverse(worldView);
    matrixMultiply44(&m, &toModel, &projector);
    transform(kGpuTsTexture0, m);
    stageState(0, kGpuTssTextureTransformFlags, kGpuTtffCount2);
    stageState(0, kGpuTssTexCoordIndex, kGpuTciCameraSpacePosition);
    device_->SetSamplerState(0, kGpuSampAddressU, kGpuTaddressClamp);
    device_->SetSamplerState(0, kGpuSampAddressV, kGpuTaddressClamp);
    DrawGeometry(range);
    stageState(0, kGpuTssColorArg2, kGpuTaCurrent);
    stageState(0, kGpuTssAlphaOp, kGpuTopModulate);
    device_->SetSamplerState(0, kGpuSampAddressU, kGpuTaddressWrap);
    device_->SetSamplerState(0, kGpuSampAddressV, kGpuTaddressWrap);
    stageState(0, kGpuTssTextureTransformFlags, kGpuTtffDisable);
    stageState(0, kGpuTssTexCoordIndex, 0);
    renderState(kGpuRsCullMode, cullMode_);
    if (mask) {
        stageState(1, kGpuTssColorOp, kGpuTopDisable);
        stageState(1, kGpuTssAlphaOp, kGpuTopDisable);
        stageState(1, kGpuTssAlphaArg1, kGpuTaTexture);
        stageTexture(1, nullptr);
    }
    ResetBlend();
}

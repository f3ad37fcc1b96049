// Screen text: texts queued into one buffer of pre-transformed glyph quads and drawn in one indexed
// draw through the shared quad indices when the font changes, the buffer runs full or the blend
// state is reset; the bitmap font draws at once, glyph by glyph. And the 2D draw of a texture's
// sub-rectangle at its own pixel size.
//
// A glyph is every byte of a text but the colour escapes (ESC 'C' and up to eight hexadecimal
// digits: the colour of the glyphs after it; an ESC before any other byte is dropped). A text of
// more glyphs than the buffer holds is cut at the last glyph that fits, with a note on the debugger
// output, so that one long text can never fail the buffer's lock.
#include "render/device/drawers/drawers.h"

#include "platform/os/os.h"
#include "render/device/c3dlow.h"
#include "render/device/materials/material.h"
#include "render/device/materials/material_states.h"
#include "render/device/textures/texture.h"
#include "render/device/vertex_layout.h"

#include <cstring>

namespace {
using Bytes = const unsigned char*;

std::uint32_t hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10u;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10u;
    return 0;
}

// Walks the bytes [0, length) of a text: glyph(code, colour) for each glyph, in order, until it
// returns false. The byte position where the walk stopped.
template <class Glyph> int walkText(Bytes text, int length, std::uint32_t colour, Glyph&& glyph) {
    int i = 0;
    while (i < length) {
        if (text[i] == kTextEscape) {
            if (i + 1 < length && text[i + 1] == 'C') {
                colour = 0;
                i += 2;
                for (int k = 0; k < 8 && i < length; ++k, ++i) colour = colour << 4 | hexDigit(text[i]);
            } else {
                ++i;
            }
            continue;
        }
        if (!glyph(text[i], colour)) break;
        ++i;
    }
    return i;
}

// The bytes of a text that are drawn (at most kTextMaxGlyphs glyphs) and their glyph count.
int drawnBytes(const char* text, int* glyphs) {
    int length = static_cast<int>(std::strlen(text));
    int n = 0;
    int end = walkText(reinterpret_cast<Bytes>(text), length, 0, [&n](unsigned char, std::uint32_t) {
        if (n == kTextMaxGlyphs) return false;
        ++n;
        return true;
    });
    if (end < length && n == kTextMaxGlyphs) osDebugOutput("DrawText: text cut at 256 glyphs\n");
    *glyphs = n;
    return end;
}

// The glyph quads of a font: code c owns vertices 4c to 4c + 3 (positions x, y first); its advance
// is the x of vertex 4c + 1. Codes past the font's vertices are empty quads at the pen.
struct GlyphSource {
    const std::uint8_t* vertices = nullptr;
    std::uint32_t count = 0, stride = 0;
    int texOffset = -1;  // -1: no texture coordinates

    bool has(unsigned c) const { return vertices && 4u * c + 3u < count; }
    const float* at(unsigned c, int corner) const {
        return reinterpret_cast<const float*>(vertices + (4u * c + static_cast<unsigned>(corner)) * stride);
    }
    float advance(unsigned char c) const { return has(c) ? at(c, 1)[0] : 0.0f; }
    float width(Bytes text, int length, float scale) const {
        float sum = 0.0f;
        for (int i = 0; i < length; ++i) sum += advance(text[i]);
        return scale * sum;
    }
};
}  // namespace

void C3DLow::DrawTextScaled(const char* text, float x, float y, std::uint32_t colour, float advanceScale) {
    DrawText(text, static_cast<float>(viewport_.x) + (x + 1.0f) * static_cast<float>(viewport_.width) * 0.5f,
             static_cast<float>(viewport_.y) + (y + 1.0f) * static_cast<float>(viewport_.height) * 0.5f, colour,
             advanceScale);
}

void C3DLow::DrawText(const char* text, float x, float y, std::uint32_t colour, float advanceScale) {
    if (!text || !device_) return;
    if (text_.kind == 0) {
        drawBitmapText(text, x, y, colour, advanceScale);
        return;
    }
    int glyphs = 0;
    int length = drawnBytes(text, &glyphs);
    int n = 4 * glyphs;
    if (n == 0) return;

    GlyphSource font;
    VertexBuffer* fontBuffer = nullptr;
    if (text_.kind == 1) {
        fontBuffer = text_.range.vertices;
        void* p = nullptr;
        if (!fontBuffer || !fontBuffer->buffer || !fontBuffer->LockWhole(&p, 1)) return;
        font.vertices = static_cast<const std::uint8_t*>(p);
        font.count = fontBuffer->count;
    } else {
        if (!text_.arrayVertices) return;
        font.vertices = static_cast<const std::uint8_t*>(text_.arrayVertices);
        font.count = text_.arrayCount;
    }
    font.stride = text_.stride;
    font.texOffset = text_.texOffset;

    VertexBuffer* vb = textBuffer_;
    if (!vb || static_cast<int>(vb->appendPosition) + n > static_cast<int>(vb->count)) FlushText();
    void* out = nullptr;
    if (!vb || !vb->LockAppend(static_cast<std::uint32_t>(n), &out, 0)) {
        if (fontBuffer) fontBuffer->Unlock();
        fatalD3DError(kGpuErrInvalidCall);
        return;
    }
    if (text_.pendingTriangles == 0) {
        text_.startIndex = 0;
        text_.baseVertex = static_cast<int>(vb->appendPosition) - n;
    }

    Bytes bytes = reinterpret_cast<Bytes>(text);
    float w = textMode_ == 0 || textMode_ == 1 ? font.width(bytes, length, advanceScale) : 0.0f;
    float pen = textMode_ == 0 ? x - w : textMode_ == 1 ? x - 0.5f * w : x;
    auto* v = static_cast<TextVertex*>(out);
    walkText(bytes, length, colour, [&](unsigned char c, std::uint32_t current) {
        for (int k = 0; k < 4; ++k) {
            TextVertex q{pen - 0.25f, y - 0.25f, 0.0f, 100.0f, current, 0.0f, 0.0f};
            if (font.has(c)) {
                const float* g = font.at(c, k);
                q.x += g[0];
                q.y += g[1];
                if (font.texOffset >= 0) {
                    const float* st = reinterpret_cast<const float*>(reinterpret_cast<const std::uint8_t*>(g) +
                                                                     font.texOffset);
                    q.s = st[0];
                    q.t = st[1];
                }
            }
            *v++ = q;
        }
        pen += advanceScale * font.advance(c);
        return true;
    });
    text_.pendingVertices += n;
    text_.pendingTriangles += n / 2;
    vb->Unlock();
    if (fontBuffer) fontBuffer->Unlock();
}

// Vertices of kind 1 and 2 fonts carry their texture coordinates where the layout says.
void C3DLow::SetFontMesh(const FontVertexData* data, CMaterial* material) {
    FlushText();
    text_.kind = 2;
    text_.material = material;
    text_.arrayVertices = data ? data->vertices : nullptr;
    text_.arrayCount = data ? data->count : 0;
    text_.arrayFormat = data ? data->format : 0;
    VertexLayout layout;
    layout.build(text_.arrayFormat);
    text_.stride = static_cast<std::uint32_t>(layout.size);
    bool coordinates = vertexSetCount(text_.arrayFormat) > 0 && vertexSetFloats(text_.arrayFormat, 0) >= 2;
    text_.texOffset = coordinates ? layout.sets[0] : -1;
    if (layout.position != 0) text_.arrayVertices = nullptr;  // no positions to read
    text_.baseVertex = text_.startIndex = 0;
}

void C3DLow::SetFontTexture(const GeometryRange* range, CMaterial* material) {
    FlushText();
    text_.kind = 1;
    text_.range = range ? *range : GeometryRange{};
    text_.material = material;
    VertexBuffer* vb = text_.range.vertices;
    text_.stride = vb ? vb->stride : 0;
    bool coordinates = vb && ((vb->format & kGpuFvfTexCountMask) >> kGpuFvfTexCountShift) > 0;
    text_.texOffset = coordinates ? static_cast<int>(fvfTexCoordOffset(vb->format)) : -1;
    if (vb && vb->stride < 8) text_.range.vertices = nullptr;
    text_.baseVertex = text_.startIndex = 0;
}

void C3DLow::SetFont(BitmapFont* font) {
    FlushText();
    text_.kind = 0;
    text_.bitmap = font;
}

float C3DLow::TextWidth(const char* text, float advanceScale) {
    VertexBuffer* vb = text_.range.vertices;
    if (!text || text_.kind == 0 || !vb || !vb->buffer) return 0.0f;
    void* p = nullptr;
    if (!vb->LockWhole(&p, 1)) return 0.0f;
    GlyphSource font{static_cast<const std::uint8_t*>(p), vb->count, vb->stride, -1};
    float w = font.width(reinterpret_cast<Bytes>(text), static_cast<int>(std::strlen(text)), advanceScale);
    vb->Unlock();
    return w;
}

void C3DLow::FlushText() {
    if (text_.pendingTriangles <= 0) return;
    if (device_) {
        renderState(kGpuRsCullMode, kGpuCullNone);
        if (CMaterial* m = text_.material) {
            Texture* t = handles().get<Texture>(m->GetParamInt(MP_TEX_BASE));
            stageTexture(0, stageTextureOf(t));
        }
        device_->SetSamplerState(0, kGpuSampMinFilter, kGpuTexfPoint);
        device_->SetSamplerState(0, kGpuSampMagFilter, kGpuTexfPoint);
        device_->SetSamplerState(0, kGpuSampMipFilter, kGpuTexfNone);
        if (fogOn()) renderState(kGpuRsFogEnable, 0);
        stageState(0, kGpuTssAlphaArg2, kGpuTaCurrent);
        renderState(kGpuRsSrcBlend, kGpuBlendSrcAlpha);
        renderState(kGpuRsDestBlend, kGpuBlendInvSrcAlpha);
        renderState(kGpuRsBlendOp, kGpuBlendOpAdd);
        device_->SetVertexDeclaration(nullptr);
        device_->SetFVF(kScreenVertexFormat);
        DrawIndexed(textBuffer_, quadIndices_, text_.pendingVertices, text_.pendingTriangles, text_.baseVertex,
                    text_.startIndex);
        stageState(0, kGpuTssAlphaArg2, kGpuTaTFactor);
        stageTexture(0, nullptr);
        ApplyBlendState();
        device_->SetSamplerState(0, kGpuSampMinFilter, minFilter_[0]);
        device_->SetSamplerState(0, kGpuSampMagFilter, magFilter_[0]);
        device_->SetSamplerState(0, kGpuSampMipFilter, mipFilter_[0]);
        renderState(kGpuRsCullMode, cullMode_);
        if (fogOn()) renderState(kGpuRsFogEnable, 1);
    }
    text_.pendingTriangles = text_.pendingVertices = 0;
}

// One strip per glyph; the advance scale is here a spacing in pixels added after each glyph.
void C3DLow::drawBitmapText(const char* text, float x, float y, std::uint32_t colour, float spacing) {
    const BitmapFont* font = text_.bitmap;
    if (!font) return;
    renderState(kGpuRsCullMode, kGpuCullNone);
    stageTexture(0, stageTextureOf(font->texture));
    device_->SetVertexDeclaration(nullptr);
    device_->SetFVF(kScreenVertexFormat);
    device_->SetSamplerState(0, kGpuSampMipFilter, kGpuTexfNone);
    if (fogOn()) renderState(kGpuRsFogEnable, 0);
    renderState(kGpuRsSrcBlend, kGpuBlendSrcAlpha);
    renderState(kGpuRsDestBlend, kGpuBlendInvSrcAlpha);
    const float S = static_cast<float>(font->size);
    for (Bytes c = reinterpret_cast<Bytes>(text); *c; ++c) {
        const BitmapGlyph& g = font->glyphs[*c];
        float w = S * g.width, h = S * g.height;
        const TextVertex strip[4] = {{x, y, 0, 100.0f, colour, g.s0, g.t0},
                                     {x, y + h, 0, 100.0f, colour, g.s0, g.t0 + g.height},
                                     {x + w, y, 0, 100.0f, colour, g.s0 + g.width, g.t0},
                                     {x + w, y + h, 0, 100.0f, colour, g.s0 + g.width, g.t0 + g.height}};
        device_->DrawPrimitiveUP(kGpuPtTriangleStrip, 2, strip, sizeof(TextVertex));
        x += w + spacing;
    }
    stageTexture(0, nullptr);
    renderState(kGpuRsSrcBlend, srcBlend_);
    renderState(kGpuRsDestBlend, destBlend_);
    device_->SetSamplerState(0, kGpuSampMipFilter, mipFilter_[0]);
    renderState(kGpuRsCullMode, cullMode_);
    if (fogOn()) renderState(kGpuRsFogEnable, 1);
}

void C3DLow::DrawTextureRect(Texture* texture, float x, float y, float s0, float t0, float s1, float t1,
                             std::uint32_t colour) {
    if (!texture || !device_) return;
    float px = static_cast<float>(viewport_.x) + (x + 1.0f) * static_cast<float>(viewport_.width) * 0.5f;
    float py = static_cast<float>(viewport_.y) + (y + 1.0f) * static_cast<float>(viewport_.height) * 0.5f;
    float w = (s1 - s0) * static_cast<float>(texture->width()), h = (t1 - t0) * static_cast<float>(texture->height());
    const TextVertex strip[4] = {{px, py, 0, 100.0f, colour, s0, t0},
                                 {px, py + h, 0, 100.0f, colour, s0, t1},
                                 {px + w, py, 0, 100.0f, colour, s1, t0},
                                 {px + w, py + h, 0, 100.0f, colour, s1, t1}};
    renderState(kGpuRsCullMode, kGpuCullNone);
    stageTexture(0, texture->ready() && texture->device() ? texture->device() : neutralTexture_);
    device_->SetSamplerState(0, kGpuSampMinFilter, kGpuTexfPoint);
    device_->SetSamplerState(0, kGpuSampMagFilter, kGpuTexfPoint);
    device_->SetSamplerState(0, kGpuSampMipFilter, kGpuTexfNone);
    if (fogOn()) renderState(kGpuRsFogEnable, 0);
    renderState(kGpuRsSrcBlend, kGpuBlendSrcAlpha);
    renderState(kGpuRsDestBlend, kGpuBlendInvSrcAlpha);
    drawScreenVertices(kGpuPtTriangleStrip, 2, strip, kScreenVertexFormat, sizeof(TextVertex));
    renderState(kGpuRsSrcBlend, srcBlend_);
    renderState(kGpuRsDestBlend, destBlend_);
    device_->SetSamplerState(0, kGpuSampMinFilter, minFilter_[0]);
    device_->SetSamplerState(0, kGpuSampMagFilter, magFilter_[0]);
    device_->SetSamplerState(0, kGpuSampMipFilter, mipFilter_[0]);
    renderState(kGpuRsCullMode, cullMode_);
    if (fogOn()) renderState(kGpuRsFogEnable, 1);
}

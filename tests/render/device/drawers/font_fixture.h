// The pixel font of tools/font_writer as the text queue hands it to the device layer: a vertex
// buffer of four vertices per character code (XYZ | TEX1) and a material whose base texture holds
// the glyphs.
#pragma once

#include "render/device/c3dlow.h"
#include "render/device/materials/material.h"
#include "render/device/textures/texture.h"
#include "tools/font_writer.h"

#include <cstring>

struct DeviceFont {
    VertexBuffer* vertices = nullptr;
    Texture* texture = nullptr;
    CMaterial* material = nullptr;
    GeometryRange range;

    // Made on the current device; false when a piece could not be made.
    bool make(C3DLow* low) {
        std::vector<FontVertex> v = fontVertices();
        vertices = low->CreateVertexBuffer(static_cast<int>(v.size()), kGpuFvfXyz | gpuFvfTex(1), kBufferWriteOnly);
        void* p = nullptr;
        if (!vertices || !vertices->LockWhole(&p, 0)) return false;
        std::memcpy(p, v.data(), v.size() * sizeof(FontVertex));
        vertices->Unlock();
        texture = low->CreateTexture(kFontTextureWidth, kFontTextureHeight, 1, 3);
        if (!texture || !texture->LoadLevelFromMemory(0, fontTexels().data())) return false;
        material = low->CreateMaterial(0, nullptr, 0, 0);
        if (!material) return false;
        material->SetParamInt(MP_TEX_BASE, texture->handle());
        range.vertices = vertices;
        range.vertexCount = static_cast<std::uint16_t>(v.size());
        return true;
    }
    void release() {
        if (material) material->Delete(1);
        delete texture;
        delete vertices;
        *this = DeviceFont{};
    }
};

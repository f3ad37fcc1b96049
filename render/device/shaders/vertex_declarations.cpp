// Vertex declarations from material vertex formats, one per pair of formats, kept until Destroy.
#include "render/device/c3dlow.h"

#include <cstdint>

struct VertexDeclarationNode {
    GpuVertexDeclaration* declaration;
    std::uint32_t first, second;
    VertexDeclarationNode* next;
};

namespace {
// Room for two streams of every element and the end marker.
constexpr int kMaxElements = 2 * 18 + 1;

struct Element {
    std::uint32_t flag;
    GpuDeclType type;
    GpuDeclUsage usage;
    std::uint8_t index;
    std::uint16_t bytes;
};

// The elements of one stream, in their order; offsets follow one another from 0.
int streamElements(std::uint32_t format, std::uint16_t stream, GpuVertexElement* out) {
    int n = 0;
    std::uint16_t offset = 0;
    auto add = [&](GpuDeclType type, GpuDeclUsage usage, std::uint8_t index, std::uint16_t bytes) {
        out[n++] = GpuVertexElement{stream, offset, type, kGpuDeclMethodDefault, usage, index};
        offset = static_cast<std::uint16_t>(offset + bytes);
    };
    if (format & 0x1)
        add(kGpuDeclFloat3, kGpuDeclUsagePosition, 0, 12);
    else if (format & 0x80000)
        add(kGpuDeclFloat4, kGpuDeclUsagePositionT, 0, 16);
    if (format & 0x4)
        add(kGpuDeclFloat1, kGpuDeclUsageBlendWeight, 0, 4);
    else if (format & 0x8)
        add(kGpuDeclFloat2, kGpuDeclUsageBlendWeight, 0, 8);
    else if (format & 0x10)
        add(kGpuDeclFloat3, kGpuDeclUsageBlendWeight, 0, 12);
    if (format & 0x20) add(kGpuDeclColor, kGpuDeclUsageBlendIndices, 0, 4);
    if (format & 0x40) add(kGpuDeclFloat3, kGpuDeclUsageNormal, 0, 12);
    if (format & 0x80) add(kGpuDeclColor, kGpuDeclUsageColor, 0, 4);
    if (format & 0x100) add(kGpuDeclColor, kGpuDeclUsageColor, 1, 4);
    for (std::uint8_t i = 0; i < 8; ++i)
        if (format & (0x200u << i)) add(kGpuDeclFloat2, kGpuDeclUsageTexCoord, i, 8);
    if (format & 0x20000) add(kGpuDeclFloat3, kGpuDeclUsageBinormal, 0, 12);
    if (format & 0x40000) add(kGpuDeclFloat3, kGpuDeclUsageTangent, 0, 12);
    return n;
}
}  // namespace

GpuVertexDeclaration* C3DLow::GetVertexDeclaration(std::uint32_t first, std::uint32_t second) {
    for (VertexDeclarationNode* node = declarations_; node; node = node->next)
        if (node->first == first && node->second == second) return node->declaration;
    GpuVertexElement elements[kMaxElements];
    int n = streamElements(first, 0, elements);
    if (second) n += streamElements(second, 1, elements + n);
    elements[n] = kGpuDeclEnd;
    auto* node = new VertexDeclarationNode{nullptr, first, second, declarations_};
    // A refused declaration stays in the list as none, so it is not asked for again.
    if (device_ && gpuFailed(device_->CreateVertexDeclaration(elements, &node->declaration)))
        node->declaration = nullptr;
    declarations_ = node;
    return node->declaration;
}

void C3DLow::ReleaseVertexDeclarations() {
    while (VertexDeclarationNode* node = declarations_) {
        declarations_ = node->next;
        if (node->declaration) node->declaration->Release();
        delete node;
    }
}

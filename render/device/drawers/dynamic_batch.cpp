// The dynamic batch: triangles computed on the processor every frame (the welding effect's flames
// and sparks), streamed into one lock of a dynamic buffer that stays open between adds, sized by
// the caller's hint, and drawn through every pass of one material.
//
// Adds take whole triangles. A lock always has room for a multiple of three vertices, so that a
// chunk can never round down to nothing while vertices remain: the trailing one or two vertices of
// an add that is not a multiple of three are dropped, since they make no triangle.
#include "render/device/drawers/drawers.h"

#include "render/device/c3dlow.h"
#include "render/device/materials/material.h"

void C3DLow::DynamicBatchBegin(CMaterial* material) {
    dynamic_.material = material;
    dynamic_.mode = 0;
    dynamic_.pending = 0;
    if (!device_) return;
    device_->SetVertexDeclaration(nullptr);
    device_->SetFVF(kDynamicFormat);
    device_->SetStreamSource(0, dynamicVertices_ ? dynamicVertices_->buffer : nullptr, 0, sizeof(DynamicVertex));
    device_->SetIndices(dynamicIndices_ ? dynamicIndices_->buffer : nullptr);
}

void C3DLow::DynamicBatchSetMode(int mode, int sizeHint) {
    if (dynamic_.mode != 0 && mode != dynamic_.mode) DynamicBatchFlush();
    dynamic_.mode = mode;
    dynamic_.sizeHint = sizeHint > 0 ? sizeHint : 0;
}

void C3DLow::DynamicBatchAdd(const DynamicVertex* vertices, int count) {
    VertexBuffer* vb = dynamicVertices_;
    if (dynamic_.mode != 1 || !vertices || count <= 0 || !vb) return;
    count -= count % 3;
    if (dynamic_.cursor) {
        int c = dynamic_.room < count ? dynamic_.room : count;
        DynamicBatchCopy(vertices, c);
        vertices += c;
        count -= c;
    }
    const int size = static_cast<int>(vb->count);
    while (count > 0) {
        int m = count > dynamic_.sizeHint ? count : dynamic_.sizeHint;
        int chunk = m > size ? size : m;
        chunk -= chunk % 3;
        if (chunk <= 0) return;  // a buffer of fewer than three vertices
        if (static_cast<int>(vb->appendPosition) + chunk > size) DynamicBatchFlush();
        void* p = nullptr;
        if (!vb->LockAppend(static_cast<std::uint32_t>(chunk), &p, 0)) return;
        dynamic_.cursor = static_cast<DynamicVertex*>(p);
        dynamic_.room = chunk;
        if (dynamic_.pending == 0) dynamic_.baseVertex = static_cast<int>(vb->appendPosition) - chunk;
        int n = chunk < count ? chunk : count;
        DynamicBatchCopy(vertices, n);
        vertices += n;
        count -= n;
    }
}

void C3DLow::DynamicBatchCopy(const DynamicVertex* vertices, int n) {
    if (!dynamic_.cursor || n <= 0) return;
    for (int i = 0; i < n; ++i) {
        DynamicVertex v = vertices[i];
        v.position = Vector3{10.0f * v.position.x, 10.0f * v.position.y, 10.0f * v.position.z};
        *dynamic_.cursor++ = v;
    }
    dynamic_.sizeHint = dynamic_.sizeHint > n ? dynamic_.sizeHint - n : 0;
    dynamic_.room -= n;
    dynamic_.pending += n;
    if (dynamic_.room <= 0) {
        dynamicVertices_->Unlock();
        dynamic_.cursor = nullptr;
        dynamic_.room = 0;
    }
}

void C3DLow::DynamicBatchEndGroup() { dynamic_.sizeHint = 0; }

void C3DLow::DynamicBatchFlush() {
    if (dynamic_.cursor) {
        dynamicVertices_->Unlock();
        dynamic_.cursor = nullptr;
        dynamic_.room = 0;
    }
    if (dynamic_.pending <= 0) return;
    auto draw = [this] {
        if (!device_ || dynamic_.mode != 1) return;
        // A pass may have bound other streams; the batch's vertices are drawn from its own.
        device_->SetStreamSource(0, dynamicVertices_->buffer, 0, sizeof(DynamicVertex));
        device_->DrawPrimitive(kGpuPtTriangleList, static_cast<std::uint32_t>(dynamic_.baseVertex),
                               static_cast<std::uint32_t>(dynamic_.pending / 3));
    };
    if (CMaterial* m = dynamic_.material) {
        int passes = BeginMaterial(m, 0);
        for (int i = 0; i < passes; ++i)
            if (SetMaterialPass(m, i)) draw();
        EndMaterial(m);
    } else {
        draw();
    }
    dynamic_.pending = 0;
}

void C3DLow::DynamicBatchEnd() {
    DynamicBatchFlush();
    dynamic_.mode = 0;
    dynamic_.sizeHint = 0;
    dynamic_.material = nullptr;
}

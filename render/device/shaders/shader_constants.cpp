// The shader-constant cache: the register stores, the derived kinds and the upload.
#include "render/device/shaders/shaders.h"

#include "platform/gpu/gpu_math.h"
#include "render/device/c3dlow.h"

#include <cstring>

namespace {
// Keeps copies of the vertex and pixel constant registers and sends the written span of each to
// the device. SetVS and SetPS store plain values, while SetKind derives registers from the
// matrices, lights and fog of the device layer. Before a draw, Upload recomputes the queued kinds
// whose change bits are set, then Flush clears the bits and sends the spans. A direct write to a
// store must also widen its span, or the device does not get it.
ShaderConstantCache* g_cache = nullptr;

// Which change bits of the device layer make a kind stale.
std::uint32_t bitsNeeded(int kind) {
    switch (kind) {
    case kConstWorldViewProjection:
    case kConstWorldViewProjectionTransposed:
    case kConstWorldView:
    case kConstWorldViewTransposed:
        return C3DLow::kChangedViewProjection | C3DLow::kChangedWorldOrBlend;
    case kConstWorld:
    case kConstWorldInverse:
    case kConstWorldInverseTransposed:
    case kConstBlendMatrices:
        return C3DLow::kChangedWorldOrBlend;
    // The light directions are taken from the object's position, so moving the object counts as
    // much as changing a light.
    case kConstIrradiance:
        return C3DLow::kChangedLights | C3DLow::kChangedWorld;
    case kConstFog:
        return C3DLow::kChangedFog;
    default:
        return C3DLow::kChangedViewProjection;
    }
}

// Grows one span to cover registers reg to reg + count - 1, clipped to the store: register 190
// with count 4 of 192 adds 190 to 191. A span with low above high is empty and is replaced. Writes
// to 5 and 90 also send everything between them, with the values the store holds.
void widen(std::int32_t& low, std::int32_t& high, int reg, int count, int size) {
    int last = reg + count - 1;
    if (reg < 0) reg = 0;
    if (last >= size) last = size - 1;
    if (count <= 0 || reg > last) return;
    if (low > high) {
        low = reg;
        high = last;
        return;
    }
    if (reg < low) low = reg;
    if (last > high) high = last;
}

Matrix44 product(const Matrix44& a, const Matrix44& b) {
    Matrix44 out;
    matrixMultiply44(&out, &a, &b);
    return out;
}

Matrix44 inverse(const Matrix44& m) {
    GpuMatrix g = toGpuMatrix(m), inv;
    // A singular matrix comes back unchanged.
    if (!gpuMatrixInverse(&inv, nullptr, &g)) return m;
    return fromGpuMatrix(inv);
}
}  // namespace

ShaderConstantCache* shaderConstantCache() { return g_cache; }
void setShaderConstantCache(ShaderConstantCache* cache) { g_cache = cache; }

ShaderConstantCache::ShaderConstantCache() = default;

void ShaderConstantCache::Reset() {}

float* ShaderConstantCache::vertexStore(int reg) {
    return reg >= 0 && reg < kVertexConstantRegisters ? vs_[reg] : nullptr;
}

void ShaderConstantCache::SetVS(int reg, float x, float y, float z, float w) {
    float* r = vertexStore(reg);
    if (!r) return;
    r[0] = x, r[1] = y, r[2] = z, r[3] = w;
    widen(vsLow_, vsHigh_, reg, 1, kVertexConstantRegisters);
}

void ShaderConstantCache::SetVSVector(int reg, const float* v) { SetVS(reg, v[0], v[1], v[2], v[3]); }

void ShaderConstantCache::SetPS(int reg, float x, float y, float z, float w) {
    if (reg < 0 || reg >= kPixelConstantRegisters) return;
    float* r = ps_[reg];
    r[0] = x, r[1] = y, r[2] = z, r[3] = w;
    widen(psLow_, psHigh_, reg, 1, kPixelConstantRegisters);
}

// Register reg + i takes row i of m (or of its transpose).
void ShaderConstantCache::writeMatrix(int reg, const float* m16, bool transposed) {
    // Transposed, register i holds column i of the matrix, so a program gets component i of a row
    // vector times the matrix with a single dot product. Registers outside the store are skipped
    // one by one, and the caller widens the span.
    for (int i = 0; i < 4; ++i)
        if (float* r = vertexStore(reg + i))
            for (int j = 0; j < 4; ++j) r[j] = transposed ? m16[j * 4 + i] : m16[i * 4 + j];
}

int ShaderConstantCache::SetKind(int reg, int kind, bool queue) {
    // Queued before the device layer is looked up, so a kind named without one can still be
    // computed by a later Upload. When the queue is full, the kind is computed now but not again.
    if (queue && queued_ < kQueuedConstantKinds) queue_[queued_++] = Queued{reg, kind};
    C3DLow* low = c3dLow();
    if (!low) return 1;
    const Matrix44& w = low->GetWorldMatrix();
    const Matrix44& v = low->GetViewMatrix();
    const Matrix44& p = low->GetProjectionMatrix();
    int count = 4;
    switch (kind) {
    case kConstWorldViewProjection:
    case kConstWorldViewProjectionTransposed:
        writeMatrix(reg, product(product(w, v), p).m, kind == kConstWorldViewProjectionTransposed);
        break;
    case kConstViewProjection:
    case kConstViewProjectionTransposed:
        writeMatrix(reg, product(v, p).m, kind == kConstViewProjectionTransposed);
        break;
    case kConstWorld: writeMatrix(reg, w.m, false); break;
    case kConstWorldInverse:
    case kConstWorldInverseTransposed:
        writeMatrix(reg, inverse(w).m, kind == kConstWorldInverseTransposed);
        break;
    case kConstBlendMatrices: {
        int n = low->BlendCount() > 0 ? low->BlendCount() : 0;
        const Matrix44* matrices = low->BlendMatrices();
        const std::int32_t* indices = low->BlendIndices();
        // Returns the register count without writing or widening the span.
        if (!matrices || !indices) return 3 * n;
        for (int i = 0; i < n; ++i) {
            const Matrix44& m = matrices[indices[i]];
            // The fourth column of an affine matrix is always 0, 0, 0, 1, so three registers are
            // enough. Entry i starts at reg + 3 * i: with reg 20, entry 2 takes 26 to 28, where
            // the skinning programs look for index byte 2.
            for (int column = 0; column < 3; ++column)
                if (float* r = vertexStore(reg + 3 * i + column))
                    for (int row = 0; row < 4; ++row) r[row] = m.at(row, column);
        }
        count = 3 * n;
        break;
    }
    case kConstIrradiance: {
        float m[48];
        low->ComputeIrradianceMatrices(m);
        for (int i = 0; i < 12; ++i)
            if (float* r = vertexStore(reg + i)) std::memcpy(r, m + 4 * i, sizeof(float) * 4);
        count = 12;
        break;
    }
    case kConstFog: {
        FogRecord fog;
        low->GetFog(&fog);
        // Equal distances would divide by zero; then, or with fog off, the register keeps its old
        // values. Start 10 and end 110 give 0.01 and 1.1, so in the built-in programs a view z of
        // -10 yields 1 and -110 yields 0.
        if ((fog.enabled & 0xFF) && fog.end != fog.start)
            if (float* r = vertexStore(reg)) {
                r[0] = 1.0f / (fog.end - fog.start);
                r[1] = fog.end / (fog.end - fog.start);
            }
        count = 1;
        break;
    }
    case kConstViewColumn:
        if (float* r = vertexStore(reg))
            for (int row = 0; row < 4; ++row) r[row] = v.at(row, 2);
        count = 1;
        break;
    case kConstWorldView:
    case kConstWorldViewTransposed: writeMatrix(reg, product(w, v).m, kind == kConstWorldViewTransposed); break;
    case kConstProjection:
    case kConstProjectionTransposed: writeMatrix(reg, p.m, kind == kConstProjectionTransposed); break;
    case kConstCameraPosition: {
        const Matrix44& camera = low->GetInverseViewMatrix();
        if (float* r = vertexStore(reg)) {
            r[0] = camera.at(3, 0), r[1] = camera.at(3, 1), r[2] = camera.at(3, 2);
            r[3] = 1.0f;
        }
        count = 1;
        break;
    }
    default: count = 1; break;
    }
    widen(vsLow_, vsHigh_, reg, count, kVertexConstantRegisters);
    return count;
}

void ShaderConstantCache::Upload() {
    C3DLow* low = c3dLow();
    if (!low) return;
    std::uint32_t changes = low->ChangeBits();
    if (queued_ > 0) {
        // Passes false for queue, since these entries are already queued and would otherwise be
        // added again while the loop runs.
        for (int i = 0; i < queued_; ++i)
            if (changes & bitsNeeded(queue_[i].kind)) SetKind(queue_[i].reg, queue_[i].kind, false);
        // Runs even when no kind was stale, because registers set by value may be waiting.
        Flush();
        return;
    }
    // Reached only with an empty queue; this path neither sends the stores nor clears the change
    // bits.
    if (low->MaterialMode() == 1 && low->BlendMatrices() && low->BlendCount() > 0 &&
        (changes & C3DLow::kChangedWorldOrBlend))
        low->ApplyBlendMatrices();
}

void ShaderConstantCache::Flush() {
    // Clears every bit, so stale kinds must be recomputed first, as Upload does.
    if (C3DLow* low = c3dLow()) low->ClearChangeBits(~0u);
    GpuDevice* device = c3dDevice();
    if (device && vsLow_ <= vsHigh_)
        device->SetVertexShaderConstantF(static_cast<std::uint32_t>(vsLow_), vs_[vsLow_],
                                         static_cast<std::uint32_t>(vsHigh_ - vsLow_ + 1));
    if (device && psLow_ <= psHigh_)
        device->SetPixelShaderConstantF(static_cast<std::uint32_t>(psLow_), ps_[psLow_],
                                        static_cast<std::uint32_t>(psHigh_ - psLow_ + 1));
    // Low above high marks both spans as empty, which widen and the tests above rely on.
    vsLow_ = psLow_ = -1;
    vsHigh_ = psHigh_ = -2;
}

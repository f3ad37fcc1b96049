/*
 * Builds and combines 4x4 float matrices and applies them to 3-component vectors. The two view
 * builders differ only in the sign of the z axis they hand to the shared lookAt helper, and the
 * centred orthographic builders forward to the off-center ones. Scaling, translation and
 * orthographic matrices start from identity, while perspective ones start from zero because their
 * last diagonal entry must stay 0. Functions that read a matrix or vector while producing another
 * finish the result in a local before storing it, so the output can overlap an input. No state is
 * kept between calls.
 */
#include "platform/gpu/gpu_math.h"

#include <cmath>

namespace {
GpuMatrix zero() { return GpuMatrix{}; }

GpuVector sub(const GpuVector& a, const GpuVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
GpuVector cross(const GpuVector& a, const GpuVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(const GpuVector& a, const GpuVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero-length input gives the zero vector instead of dividing by zero, so callers can get a
// result that is not unit length.
GpuVector normal(const GpuVector& v) {
    float l = std::sqrt(dot(v, v));
    return l > 0.0f ? GpuVector{v.x / l, v.y / l, v.z / l} : GpuVector{0.0f, 0.0f, 0.0f};
}

// Expects z already normalized, which both callers ensure. With z and x unit and perpendicular, y
// needs no normalizing. If up is parallel to z, or z is zero, x and y collapse to zero and the
// matrix is singular.
GpuMatrix* lookAt(GpuMatrix* out, const GpuVector& eye, const GpuVector& z, const GpuVector& up) {
    GpuVector x = normal(cross(up, z));
    GpuVector y = cross(z, x);
    // The axes fill the columns, so multiplying a row vector takes its dot product with each axis.
    // The last row moves the eye to the origin: for eye (0,0,5) looking at the origin right-handed
    // with up (0,1,0), z is (0,0,1) and the last row is (0,0,-5,1), putting the target at z = -5.
    GpuMatrix m = {{{x.x, y.x, z.x, 0.0f},
                    {x.y, y.y, z.y, 0.0f},
                    {x.z, y.z, z.z, 0.0f},
                    {-dot(x, eye), -dot(y, eye), -dot(z, eye), 1.0f}}};
    *out = m;
    return out;
}
}  // namespace

GpuMatrix* gpuMatrixIdentity(GpuMatrix* out) {
    *out = zero();
    for (int i = 0; i < 4; ++i) out->m[i][i] = 1.0f;
    return out;
}

// With row vectors the product applies a first and b second, so the order of arguments matters.
GpuMatrix* gpuMatrixMultiply(GpuMatrix* out, const GpuMatrix* a, const GpuMatrix* b) {
    GpuMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                        a->m[i][3] * b->m[3][j];
    *out = r;
    return out;
}

GpuMatrix* gpuMatrixTranspose(GpuMatrix* out, const GpuMatrix* m) {
    GpuMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

// Divides the adjugate by the determinant. The determinant is stored before the singularity test,
// so the caller receives it even when the result is null.
GpuMatrix* gpuMatrixInverse(GpuMatrix* out, float* determinant, const GpuMatrix* mat) {
    const float* m = &mat->m[0][0];
    float inv[16];
    // Flat index 4*row+column. These first four terms are the cofactors of the input's first row,
    // stored down the first column, and the determinant below reuses them.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (determinant) *determinant = det;
    // The zero test is exact, so a tiny nonzero determinant still passes and yields very large
    // entries. Overflow to infinity or NaN is rejected here, before out is touched.
    if (det == 0.0f || !std::isfinite(det)) return nullptr;
    // For a scaling by 2, 4, 5 the determinant is 40 and inv[0] is 20, giving 0.5 in the first
    // cell.
    float f = 1.0f / det;
    for (int i = 0; i < 16; ++i) (&out->m[0][0])[i] = inv[i] * f;
    return out;
}

GpuMatrix* gpuMatrixScaling(GpuMatrix* out, float x, float y, float z) {
    gpuMatrixIdentity(out);
    out->m[0][0] = x;
    out->m[1][1] = y;
    out->m[2][2] = z;
    return out;
}

GpuMatrix* gpuMatrixTranslation(GpuMatrix* out, float x, float y, float z) {
    gpuMatrixIdentity(out);
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
    return out;
}

// fovY is the full vertical angle in radians and aspect is width over height. aspect must be
// nonzero and zn must differ from zf, as both are divided by.
GpuMatrix* gpuMatrixPerspectiveFovRH(GpuMatrix* out, float fovY, float aspect, float zn, float zf) {
    float ys = 1.0f / std::tan(fovY * 0.5f), xs = ys / aspect;
    *out = zero();
    out->m[0][0] = xs;
    out->m[1][1] = ys;
    out->m[2][2] = zf / (zn - zf);
    // Copies -z into w, so the later divide by w shrinks distant points. With zn 1 and zf 5 both
    // depth terms are -1.25: z = -1 gives 0/1 = 0, and z = -5 gives 5/5 = 1.
    out->m[2][3] = -1.0f;
    out->m[3][2] = zn * zf / (zn - zf);
    return out;
}

GpuMatrix* gpuMatrixPerspectiveFovLH(GpuMatrix* out, float fovY, float aspect, float zn, float zf) {
    float ys = 1.0f / std::tan(fovY * 0.5f), xs = ys / aspect;
    *out = zero();
    out->m[0][0] = xs;
    out->m[1][1] = ys;
    out->m[2][2] = zf / (zf - zn);
    // Here w is +z, and the depth scale changes sign to match while the offset in the last row
    // equals the right-handed one.
    out->m[2][3] = 1.0f;
    out->m[3][2] = -zn * zf / (zf - zn);
    return out;
}

GpuMatrix* gpuMatrixOrthoRH(GpuMatrix* out, float w, float h, float zn, float zf) {
    return gpuMatrixOrthoOffCenterRH(out, -w / 2, w / 2, -h / 2, h / 2, zn, zf);
}

GpuMatrix* gpuMatrixOrthoLH(GpuMatrix* out, float w, float h, float zn, float zf) {
    return gpuMatrixOrthoOffCenterLH(out, -w / 2, w / 2, -h / 2, h / 2, zn, zf);
}

// Each pair of bounds must differ. Bounds may be reversed to flip an axis: b = 600, t = 0 sends y
// = 0 to 1 and y = 600 to -1.
GpuMatrix* gpuMatrixOrthoOffCenterLH(GpuMatrix* out, float l, float r, float b, float t, float zn, float zf) {
    gpuMatrixIdentity(out);
    out->m[0][0] = 2.0f / (r - l);
    out->m[1][1] = 2.0f / (t - b);
    out->m[2][2] = 1.0f / (zf - zn);
    // Shifts the scaled range to -1..1: for l = 0, r = 800 the scale is 0.0025 and the offset -1,
    // so x = 800 lands on 1.
    out->m[3][0] = (l + r) / (l - r);
    out->m[3][1] = (t + b) / (b - t);
    out->m[3][2] = zn / (zn - zf);
    return out;
}

GpuMatrix* gpuMatrixOrthoOffCenterRH(GpuMatrix* out, float l, float r, float b, float t, float zn, float zf) {
    gpuMatrixOrthoOffCenterLH(out, l, r, b, t, zn, zf);
    // Only the depth scale is negated; the offset zn / (zn - zf) serves both hands, since z = -zn
    // must still map to 0.
    out->m[2][2] = 1.0f / (zn - zf);
    return out;
}

GpuMatrix* gpuMatrixLookAtRH(GpuMatrix* out, const GpuVector* eye, const GpuVector* at, const GpuVector* up) {
    return lookAt(out, *eye, normal(sub(*eye, *at)), *up);
}

GpuMatrix* gpuMatrixLookAtLH(GpuMatrix* out, const GpuVector* eye, const GpuVector* at, const GpuVector* up) {
    return lookAt(out, *eye, normal(sub(*at, *eye)), *up);
}

// The result is not renormalized, so a scaling by 2 doubles its length. Surface normals under
// uneven scaling need the inverse transpose matrix instead.
GpuVector* gpuVec3TransformNormal(GpuVector* out, const GpuVector* v, const GpuMatrix* m) {
    GpuVector r = {v->x * m->m[0][0] + v->y * m->m[1][0] + v->z * m->m[2][0],
                   v->x * m->m[0][1] + v->y * m->m[1][1] + v->z * m->m[2][1],
                   v->x * m->m[0][2] + v->y * m->m[1][2] + v->z * m->m[2][2]};
    *out = r;
    return out;
}

void gpuVec3Transform(float out[4], const GpuVector* v, const GpuMatrix* m) {
    float r[4];
    for (int j = 0; j < 4; ++j) r[j] = v->x * m->m[0][j] + v->y * m->m[1][j] + v->z * m->m[2][j] + m->m[3][j];
    for (int j = 0; j < 4; ++j) out[j] = r[j];
}

GpuVector* gpuVec3TransformCoord(GpuVector* out, const GpuVector* v, const GpuMatrix* m) {
    float r[4];
    gpuVec3Transform(r, v, m);
    // When w is 0 the divide uses 1, returning x, y and z undivided rather than infinities. A
    // negative w is still divided by, which flips the signs of the result.
    float w = r[3] != 0.0f ? r[3] : 1.0f;
    *out = GpuVector{r[0] / w, r[1] / w, r[2] / w};
    return out;
}

// platform/gpu: the matrix and vector helpers the render code builds its transforms with, in the
// device's row-vector layout (gpu_types.h: p x M, translation in the last row). Each returns its
// out argument, which may be one of the inputs.
#pragma once

#include "platform/gpu/gpu_types.h"

GpuMatrix* gpuMatrixIdentity(GpuMatrix* out);
// out = a x b.
GpuMatrix* gpuMatrixMultiply(GpuMatrix* out, const GpuMatrix* a, const GpuMatrix* b);
GpuMatrix* gpuMatrixTranspose(GpuMatrix* out, const GpuMatrix* m);
// The inverse, and the determinant when determinant is not null; null (out unchanged) when m is
// singular.
GpuMatrix* gpuMatrixInverse(GpuMatrix* out, float* determinant, const GpuMatrix* m);
GpuMatrix* gpuMatrixScaling(GpuMatrix* out, float x, float y, float z);
GpuMatrix* gpuMatrixTranslation(GpuMatrix* out, float x, float y, float z);

// Projections onto depth 0..1. Right-handed ones look down -z, left-handed ones down +z.
GpuMatrix* gpuMatrixPerspectiveFovRH(GpuMatrix* out, float fovY, float aspect, float zNear, float zFar);
GpuMatrix* gpuMatrixPerspectiveFovLH(GpuMatrix* out, float fovY, float aspect, float zNear, float zFar);
GpuMatrix* gpuMatrixOrthoRH(GpuMatrix* out, float width, float height, float zNear, float zFar);
GpuMatrix* gpuMatrixOrthoLH(GpuMatrix* out, float width, float height, float zNear, float zFar);
GpuMatrix* gpuMatrixOrthoOffCenterLH(GpuMatrix* out, float left, float right, float bottom, float top, float zNear,
                                     float zFar);
GpuMatrix* gpuMatrixOrthoOffCenterRH(GpuMatrix* out, float left, float right, float bottom, float top, float zNear,
                                     float zFar);
// View matrices from an eye, the point looked at and the up direction.
GpuMatrix* gpuMatrixLookAtRH(GpuMatrix* out, const GpuVector* eye, const GpuVector* at, const GpuVector* up);
GpuMatrix* gpuMatrixLookAtLH(GpuMatrix* out, const GpuVector* eye, const GpuVector* at, const GpuVector* up);

// (v, 0) x m: a direction, without the translation.
GpuVector* gpuVec3TransformNormal(GpuVector* out, const GpuVector* v, const GpuMatrix* m);
// (v, 1) x m divided by its w: a point.
GpuVector* gpuVec3TransformCoord(GpuVector* out, const GpuVector* v, const GpuMatrix* m);
// (v, 1) x m, with w.
void gpuVec3Transform(float out[4], const GpuVector* v, const GpuMatrix* m);

/*
 * Checks the matrix and vector helpers against worked numbers. The projection and view tests send
 * chosen points through a matrix and compare where they land, which pins down the conventions: row
 * vectors, translation in the last row, depth from 0 to 1. The inverse and transpose tests read
 * matrix entries instead. The tests share no state, so their order does not matter.
 */
#include "platform/gpu/gpu_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The tolerance is absolute, which suits entries near 1; a failure prints the row and column.
void expectNear(const GpuMatrix& a, const GpuMatrix& b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-5f) << i << "," << j;
}

// Points in front of a right-handed camera land in depth 0..1: the near plane at 0, the far at 1.
TEST(GpuMath, PerspectiveMapsTheNearAndFarPlanesToDepthZeroAndOne) {
    GpuMatrix p;
    gpuMatrixPerspectiveFovRH(&p, 0.955f, 4.0f / 3.0f, 8.0f, 1100.0f);
    // At distance 8 half the view is 8 * tan(0.4775), about 4.14 high, so a point there must land
    // on the top edge, y = 1.
    GpuVector nearPoint{0, 0, -8}, farPoint{0, 0, -1100}, edge{0, 8.0f * std::tan(0.955f / 2), -8};
    GpuVector out;
    EXPECT_NEAR(gpuVec3TransformCoord(&out, &nearPoint, &p)->z, 0.0f, 1e-5f);
    EXPECT_NEAR(gpuVec3TransformCoord(&out, &farPoint, &p)->z, 1.0f, 1e-5f);
    EXPECT_NEAR(gpuVec3TransformCoord(&out, &edge, &p)->y, 1.0f, 1e-5f);
    gpuMatrixPerspectiveFovLH(&p, 1.0f, 1.0f, 1.0f, 10.0f);
    // Left-handed views look along +z, so the far plane lies at z = 10, not -10.
    GpuVector ahead{0, 0, 10};
    EXPECT_NEAR(gpuVec3TransformCoord(&out, &ahead, &p)->z, 1.0f, 1e-5f);
}

TEST(GpuMath, OrthographicProjectionsMapTheBoxToTheUnitCube) {
    GpuMatrix p;
    gpuMatrixOrthoRH(&p, 2.0f, 2.0f, 0.0f, 1.0f);
    GpuVector corner{1, -1, -1}, out;
    gpuVec3TransformCoord(&out, &corner, &p);
    EXPECT_NEAR(out.x, 1.0f, 1e-6f);
    EXPECT_NEAR(out.y, -1.0f, 1e-6f);
    EXPECT_NEAR(out.z, 1.0f, 1e-6f);
    // Giving 480 as the bottom and 0 as the top turns y over, so pixel (0, 0) lands at (-1, 1),
    // the top left.
    gpuMatrixOrthoOffCenterLH(&p, 0.0f, 640.0f, 480.0f, 0.0f, 0.0f, 1.0f);
    GpuVector topLeft{0, 0, 0}, bottomRight{640, 480, 1};
    gpuVec3TransformCoord(&out, &topLeft, &p);
    EXPECT_NEAR(out.x, -1.0f, 1e-6f);
    EXPECT_NEAR(out.y, 1.0f, 1e-6f);
    gpuVec3TransformCoord(&out, &bottomRight, &p);
    EXPECT_NEAR(out.x, 1.0f, 1e-6f);
    EXPECT_NEAR(out.y, -1.0f, 1e-6f);
    EXPECT_NEAR(out.z, 1.0f, 1e-6f);
}

TEST(GpuMath, LookAtPutsTheTargetStraightAhead) {
    // Eye and target differ only in z, from 3 to -20, so the target is 23 away on the view axis.
    GpuVector eye{10, 5, 3}, at{10, 5, -20}, up{0, 1, 0}, out;
    GpuMatrix v;
    gpuMatrixLookAtRH(&v, &eye, &at, &up);
    gpuVec3TransformCoord(&out, &at, &v);
    EXPECT_NEAR(out.x, 0.0f, 1e-5f);
    EXPECT_NEAR(out.y, 0.0f, 1e-5f);
    EXPECT_NEAR(out.z, -23.0f, 1e-4f) << "right-handed: ahead is -z";
    gpuMatrixLookAtLH(&v, &eye, &at, &up);
    gpuVec3TransformCoord(&out, &at, &v);
    EXPECT_NEAR(out.z, 23.0f, 1e-4f);
}

TEST(GpuMath, InverseUndoesAndRefusesSingularMatrices) {
    // The determinant is 2 * (0 * 0 - 3 * -1) = 6.
    GpuMatrix m = {{{2, 0, 0, 0}, {0, 0, 3, 0}, {0, -1, 0, 0}, {4, 5, 6, 1}}}, inv, product, id;
    float det = 0;
    ASSERT_NE(gpuMatrixInverse(&inv, &det, &m), nullptr);
    EXPECT_NEAR(det, 6.0f, 1e-5f);
    gpuMatrixMultiply(&product, &m, &inv);
    expectNear(product, *gpuMatrixIdentity(&id));
    // A refused inversion must leave its output as it was; the determinant pointer may be null.
    GpuMatrix singular = {}, untouched = inv;
    EXPECT_EQ(gpuMatrixInverse(&inv, nullptr, &singular), nullptr);
    expectNear(inv, untouched);
}

TEST(GpuMath, RowVectorsTransformWithTheLastRowAsTranslation) {
    GpuMatrix t, s, ts;
    gpuMatrixTranslation(&t, 1, 2, 3);
    gpuMatrixScaling(&s, 2, 2, 2);
    // (1, 1, 1) doubles to (2, 2, 2) and moves to (3, 4, 5); the other order would give (4, 6, 8).
    gpuMatrixMultiply(&ts, &s, &t);  // scale, then move
    GpuVector p{1, 1, 1}, out;
    gpuVec3TransformCoord(&out, &p, &ts);
    EXPECT_FLOAT_EQ(out.x, 3.0f);
    EXPECT_FLOAT_EQ(out.z, 5.0f);
    gpuVec3TransformNormal(&out, &p, &ts);
    EXPECT_FLOAT_EQ(out.y, 2.0f) << "directions ignore the translation";
    GpuMatrix tt;
    gpuMatrixTranspose(&tt, &t);
    EXPECT_FLOAT_EQ(tt.m[1][3], 2.0f);
}

}  // namespace

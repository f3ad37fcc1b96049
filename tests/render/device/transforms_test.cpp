// Transforms, projection, the frustum planes and the blend matrices.
#include "device_fixture.h"

#include "platform/gpu/gpu_math.h"

#include <cmath>
#include <cstring>

namespace {
// Sets view, projection, world and blend matrices through the device layer and compares them with
// what the device then holds or with the GPU layer's own matrix functions. Matrices are in render
// units, ten to the metre, while the frustum planes come out in metres. Change bits accumulate, so
// a test clears them before the call whose bits it checks.
Matrix44 identity() {
    Matrix44 m;
    m.setIdentity();
    return m;
}

// The offset sits in row 3, as for row vectors multiplied from the left.
Matrix44 translation(float x, float y, float z) {
    Matrix44 m = identity();
    m.at(3, 0) = x;
    m.at(3, 1) = y;
    m.at(3, 2) = z;
    return m;
}

GpuMatrix deviceTransform(GpuDevice* d, std::uint32_t state) {
    GpuMatrix m;
    d->GetTransform(state, &m);
    return m;
}

// Compares bits, not values: 0 and -0 differ, and so do results rounded differently. Both sides
// must come from the same arithmetic.
bool same(const GpuMatrix& a, const Matrix44& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

TEST_F(DeviceTest, FarPlaneIsTenPercentFartherAtTheNextPerspective) {
    open();
    low->SetFarPlane(1000.0f);
    low->SetNearPlane(2.0f);
    Matrix44 before = low->GetProjectionMatrix();
    EXPECT_EQ(std::memcmp(&before, &low->GetProjectionMatrix(), sizeof before), 0) << "nothing changes yet";
    low->SetPerspective(1.0f, 1.5f);
    Matrix44 expected;
    // The far plane of 1000 is used as 1100, while the near plane of 2 is taken as set.
    low->BuildPerspective(&expected, 1.0f, 1.5f, 2.0f, 1100.0f);
    EXPECT_EQ(std::memcmp(&expected, &low->GetProjectionMatrix(), sizeof expected), 0);
    EXPECT_TRUE(same(deviceTransform(device(), kGpuTsProjection), expected));
    GpuMatrix rh;
    gpuMatrixPerspectiveFovRH(&rh, 1.0f, 1.5f, 2.0f, 1100.0f);
    EXPECT_TRUE(same(rh, expected));
}

TEST_F(DeviceTest, PerspectiveOfAspectZeroTakesTheViewport) {
    open(800, 600, 32, true);
    low->ClearChangeBits(~0u);
    low->SetPerspective(0.9f, 0.0f);
    Matrix44 expected;
    // Neither plane was set here, so 8 and 125000 are the values in force after open().
    low->BuildPerspective(&expected, 0.9f, 800.0f / 600.0f, 8.0f, 125000.0f);
    EXPECT_EQ(std::memcmp(&expected, &low->GetProjectionMatrix(), sizeof expected), 0);
    EXPECT_EQ(low->ChangeBits(), C3DLow::kChangedViewProjection);
}

TEST_F(DeviceTest, FrustumOfACameraAtTheOriginLookingDownMinusZ) {
    open();
    low->SetPerspective(0.5f, 2.0f);
    Matrix44 view = identity();
    low->SetViewMatrix(view, &view);
    FrustumPlane planes[6];
    low->ComputeFrustumPlanes(planes);
    // Normals point out of the frustum, and a point is inside where n.p - d is negative. The near
    // plane at 8 units is z = -0.8 m with normal +z, hence d = -0.8; the far one at 125000 units
    // faces -z with d = 12500.
    EXPECT_FLOAT_EQ(planes[0].nz, 1.0f);
    EXPECT_FLOAT_EQ(planes[0].d, -0.8f);
    EXPECT_FLOAT_EQ(planes[1].nz, -1.0f);
    EXPECT_FLOAT_EQ(planes[1].d, 12500.0f);
    // The side planes lean by the full 0.5 given to SetPerspective, at aspect 2 here and at aspect
    // 1 in the next test; the planes along y lean by 0.25.
    EXPECT_FLOAT_EQ(planes[2].nx, std::cos(0.5f));
    EXPECT_FLOAT_EQ(planes[2].nz, std::sin(0.5f));
    EXPECT_FLOAT_EQ(planes[3].nx, -std::cos(0.5f));
    EXPECT_FLOAT_EQ(planes[4].ny, std::cos(0.25f));
    EXPECT_FLOAT_EQ(planes[5].ny, -std::cos(0.25f));
    // A point 10 m in front is inside every plane; one behind the camera is outside the near one.
    auto inside = [](const FrustumPlane& p, float x, float y, float z) { return p.nx * x + p.ny * y + p.nz * z - p.d < 0; };
    for (const FrustumPlane& p : planes) EXPECT_TRUE(inside(p, 0, 0, -10));
    // For the near plane z = 1 gives 1 + 0.8 = 1.8, which is outside, where z = -10 gave -9.2.
    EXPECT_FALSE(inside(planes[0], 0, 0, 1));
}

TEST_F(DeviceTest, FrustumPlanesFollowTheCameraInMetres) {
    open();
    low->SetPerspective(0.5f, 1.0f);
    Matrix44 camera = translation(100.0f, 0.0f, 50.0f);  // render units: (10, 0, 5) m
    Matrix44 view;
    GpuMatrix c = toGpuMatrix(camera), v;
    // The view matrix is the inverse of the camera's placement in the world.
    gpuMatrixInverse(&v, nullptr, &c);
    view = fromGpuMatrix(v);
    low->SetViewMatrix(view, nullptr);
    // The view was set without an inverse; this call has it computed before the planes are built,
    // and its result is not needed.
    low->GetInverseViewMatrix();
    FrustumPlane planes[6];
    low->ComputeFrustumPlanes(planes);
    // The near plane lies 8 units in front of the camera at z = 50, at 42 units or 4.2 m.
    EXPECT_FLOAT_EQ(planes[0].d, (50.0f - 8.0f) * 0.1f);
    // A side plane passes through the camera, so its d is the normal times the camera position,
    // scaled to metres.
    EXPECT_FLOAT_EQ(planes[2].d, (std::cos(0.5f) * 100.0f + std::sin(0.5f) * 50.0f) * 0.1f);
}

TEST_F(DeviceTest, ViewMatrixAndItsInverse) {
    open();
    Matrix44 view = translation(0, 0, -30);
    // Deliberately not the inverse of the view, so that reading it back shows it was neither
    // checked nor recomputed.
    Matrix44 bogus = translation(1, 2, 3);
    low->ClearChangeBits(~0u);
    low->SetViewMatrix(view, &bogus);
    EXPECT_EQ(low->ChangeBits(), C3DLow::kChangedViewProjection);
    EXPECT_EQ(low->GetInverseViewMatrix().at(3, 0), 1.0f) << "a given inverse is taken as it is";
    // A null inverse must also drop the one given before, or the old matrix would be returned
    // here.
    low->SetViewMatrix(view, nullptr);
    EXPECT_FLOAT_EQ(low->GetInverseViewMatrix().at(3, 2), 30.0f) << "computed when none was given";
    EXPECT_TRUE(same(deviceTransform(device(), kGpuTsView), view));
    EXPECT_EQ(std::memcmp(&low->GetViewMatrix(), &view, sizeof view), 0);
}

TEST_F(DeviceTest, WorldMatrixAndOrthoProjection) {
    open();
    low->ClearChangeBits(~0u);
    Matrix44 world = translation(5, 6, 7);
    low->SetWorldMatrix(world);
    EXPECT_EQ(low->ChangeBits(), C3DLow::kChangedWorldOrBlend | C3DLow::kChangedWorld);
    EXPECT_TRUE(same(deviceTransform(device(), kGpuTsWorld), world));
    EXPECT_EQ(low->GetWorldMatrix().at(3, 1), 6.0f);
    low->SetOrthoProjection();
    GpuMatrix ortho;
    gpuMatrixOrthoRH(&ortho, 2, 2, 0, 1);
    EXPECT_TRUE(same(ortho, low->GetProjectionMatrix()));
    EXPECT_TRUE(same(deviceTransform(device(), kGpuTsProjection), low->GetProjectionMatrix()));
    Matrix44 explicitProjection = translation(0.5f, 0, 0);
    low->SetProjectionMatrix(explicitProjection);
    EXPECT_TRUE(same(deviceTransform(device(), kGpuTsProjection), explicitProjection));
}

TEST_F(DeviceTest, BlendMatrices) {
    open();
    Matrix44 bones[3] = {translation(1, 0, 0), translation(2, 0, 0), translation(3, 0, 0)};
    const std::int32_t indices[2] = {2, 0};
    low->SetBlendMatrices(bones, 7);
    low->SetBlendIndices(indices, 1);
    low->ApplyBlendMatrices();
    // Device slot i receives bones[indices[i]], so slot 0 holds bone 2 and, once two indices are
    // set, slot 1 holds bone 0.
    EXPECT_TRUE(same(deviceTransform(device(), gpuTsWorldMatrix(0)), bones[2]));
    EXPECT_EQ(renderState(kGpuRsVertexBlend), kGpuVbfDisable) << "one matrix does not blend";
    low->SetBlendIndices(indices, 2);
    low->ApplyBlendMatrices();
    EXPECT_TRUE(same(deviceTransform(device(), gpuTsWorldMatrix(1)), bones[0]));
    // Two matrices need one stored weight, since the last is what remains to 1.
    EXPECT_EQ(renderState(kGpuRsVertexBlend), kGpuVbf1Weights);
    EXPECT_FALSE(device()->GetSoftwareVertexProcessing());
    low->ClearBlendMatrices();
    EXPECT_EQ(renderState(kGpuRsVertexBlend), kGpuVbfDisable);
    // A frame begin forgets the indices: nothing happens then.
    frame();
    // Emptied after the frame, so that the count covers ApplyBlendMatrices alone.
    recorder->clear();
    low->ApplyBlendMatrices();
    EXPECT_EQ(recorder->count(kGpuCallSetTransform), 0u);
}

TEST_F(DeviceTest, BlendingWithoutTheCardsMatricesGoesToSoftware) {
    open(64, 48, 32, true, recordingOptions(kGpuCapsFixedFunction));
    Matrix44 bones[2] = {identity(), identity()};
    const std::int32_t indices[2] = {0, 1};
    low->SetBlendMatrices(bones, 0);
    low->SetBlendIndices(indices, 2);
    low->ApplyBlendMatrices();
    // Software processing lasts only as long as the blend: ClearBlendMatrices returns to the
    // hardware.
    EXPECT_TRUE(device()->GetSoftwareVertexProcessing());
    low->ClearBlendMatrices();
    EXPECT_FALSE(device()->GetSoftwareVertexProcessing());
}

TEST_F(DeviceTest, BasisFromDirection) {
    open();
    Matrix44 m;
    // The direction is normalised, so its length of 2 does not show. The result holds u, w and v
    // in columns 0, 1 and 2.
    low->BasisFromDirection(&m, 0.0f, -2.0f, 0.0f);  // straight down: u falls back to x
    EXPECT_FLOAT_EQ(m.at(0, 0), 1.0f);  // u = (1, 0, 0)
    EXPECT_FLOAT_EQ(m.at(1, 2), -1.0f); // v = (0, -1, 0)
    EXPECT_FLOAT_EQ(m.at(2, 1), 1.0f);  // w = v x u = (0, 0, 1)
    EXPECT_FLOAT_EQ(m.at(3, 3), 1.0f);
    // The length is 5, so v is (0.6, 0, 0.8), and u is the horizontal vector at right angles to
    // it.
    low->BasisFromDirection(&m, 3.0f, 0.0f, 4.0f);
    EXPECT_FLOAT_EQ(m.at(0, 2), 0.6f);
    EXPECT_FLOAT_EQ(m.at(2, 2), 0.8f);
    EXPECT_FLOAT_EQ(m.at(0, 0), -0.8f);  // u = (-4, 0, 3) / 5
    EXPECT_FLOAT_EQ(m.at(2, 0), 0.6f);
}

TEST(MatrixMultiply, MayWriteIntoAnArgument) {
    Matrix44 a = translation(1, 2, 3), b;
    b.setIdentity();
    b.at(0, 0) = 2;
    Matrix44 expected;
    GpuMatrix ga = toGpuMatrix(a), gb = toGpuMatrix(b), ge;
    gpuMatrixMultiply(&ge, &ga, &gb);
    expected = fromGpuMatrix(ge);
    // The result overwrites the left factor, so the product must not read elements of a that it
    // has already replaced.
    matrixMultiply44(&a, &a, &b);
    EXPECT_EQ(std::memcmp(&a, &expected, sizeof a), 0);
    // The offset 1 is scaled by 2, which fixes the order as a times b; b times a would leave 1.
    EXPECT_EQ(a.at(3, 0), 2.0f);
}

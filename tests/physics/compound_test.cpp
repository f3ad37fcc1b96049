// Compound bodies: mass, centre and inertia against the parallel-axis sums, the sphere and box
// bounds of their parts, and compounds that could not turn or would have spoilt a shared geometry.
#include "physics/body/compound.h"
#include "physics/physics_fixture.h"

#include <array>

namespace {

using Mat = std::array<std::array<double, 3>, 3>;

// The parallel-axis sum, written out independently of the engine's code.
Mat expectedInertia(const std::vector<RigidBody*>& parts, const double c[3]) {
    // Each part adds its own inertia turned into the compound's frame, then its mass times the
    // spread of its offset from c. Doubles keep the rounding here well below that of the floats
    // under test. Every part passed in must have mass, since an inverse mass of 0 would make m
    // infinite.
    Mat sum{};
    for (RigidBody* p : parts) {
        const PhysicsShape* s = p->getShape();
        const double m = 1.0 / s->inverseMass;
        const Matrix34& R = p->attachment->matrix;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double v = 0;
                for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 3; ++l) v += double(R.at(i, k)) * s->inertia.at(k, l) * R.at(j, l);
                sum[i][j] += v;
            }
        const Vector3& o = p->attachment->offset;
        const double d[3] = {o.x - c[0], o.y - c[1], o.z - c[2]};
        const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) sum[i][j] += m * ((i == j ? d2 : 0.0) - d[i] * d[j]);
    }
    return sum;
}

// Parts are attached at world positions, and the attachment then holds the offset in the
// compound's own frame. Tests therefore attach first, then call rebuildCompound for the full
// result or computeCompoundBound for the bound alone.
class CompoundTest : public PhysicsTest {
protected:
    // A compound body whose own shape starts as a box and becomes what its parts make.
    RigidBody* compound(int kind = kGeometryBox, Vector3 at = {}, const Matrix34* r = nullptr) {
        // The starting mass of 1 kg is a placeholder that a rebuild replaces with the sum of the
        // parts, unless the body has kBodyKeepsMass.
        return body(world.createShape(1.0f, kind, 0.5f, 0.5f, 0.5f, nullptr), at, r);
    }
    // A compound of two unit spheres at (+-1, 0, 0), leaves both.
    RigidBody* twoUnitSpheres(int kind) {
        RigidBody* c = compound(kind);
        world.createAttachedBody(c, world.createShape(1.0f, kGeometrySphere, 1, 0, 0, nullptr), {1, 0, 0}, nullptr);
        world.createAttachedBody(c, world.createShape(1.0f, kGeometrySphere, 1, 0, 0, nullptr), {-1, 0, 0}, nullptr);
        return c;
    }
    Vector3 worldPosition(RigidBody* b) {
        Vector3 out;
        b->localToWorld(nullptr, out);
        return out;
    }
};

TEST_F(CompoundTest, MassCentreAndInertiaAreTheParallelAxisSumsOfTheParts) {
    const Matrix34 r = rotationOf(0, 1, 0, 0.4f);
    RigidBody* c = compound(kGeometryBox, {1, 2, 3}, &r);
    const Matrix34 tilt = rotationOf(1, 0, 1, 0.9f);
    RigidBody* a = world.createAttachedBody(c, world.createShape(3.0f, kGeometryBox, 1, 0.5f, 0.25f, nullptr),
                                            {2, 2, 3}, &tilt);
    RigidBody* b = world.createAttachedBody(c, world.createShape(1.0f, kGeometrySphere, 0.3f, 0, 0, nullptr),
                                            {1, 4, 2}, nullptr);
    RigidBody* light = world.createAttachedBody(c, world.createShape(0.0f, kGeometrySphere, 0.3f, 0, 0, nullptr),
                                                {0, 0, 0}, nullptr);
    (void)light;
    // Taken before the rebuild, which changes the offsets and the compound's position. The offsets
    // below are copied for the same reason.
    const Vector3 aBefore = worldPosition(a), bBefore = worldPosition(b);
    const Vector3 oa = a->attachment->offset, ob = b->attachment->offset;
    // Weighted by 3 kg and 1 kg. The massless part does not move the centre, and it is left out of
    // expectedInertia, where it would divide by zero.
    const double centre[3] = {(3.0 * oa.x + ob.x) / 4, (3.0 * oa.y + ob.y) / 4, (3.0 * oa.z + ob.z) / 4};
    const Mat expected = expectedInertia({a, b}, centre);

    world.rebuildCompound(c);
    const PhysicsShape* s = c->getShape();
    EXPECT_FLOAT_EQ(s->inverseMass, 0.25f);
    // One massless part among heavier ones does not make the compound static. Only a total mass of
    // zero does.
    EXPECT_FALSE(s->isStatic());
    EXPECT_FLOAT_EQ(s->linearDrag, 4 * -0.005f);
    EXPECT_FLOAT_EQ(c->impactThreshold, 0.4f);
    // The largest entry sets the tolerance, so the check is relative and entries near zero are not
    // held to their own tiny size.
    double scale = 0;
    for (auto& row : expected)
        for (double v : row) scale = std::max(scale, std::fabs(v));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(s->inertia.at(i, j), expected[i][j], 1e-5 * scale) << i << j;
    // The inverse is the inverse.
    Matrix34 product;
    product.setProduct(s->inertia, s->inverseInertia);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(product.at(i, j), i == j ? 1.0f : 0.0f, 1e-5f);
    // The origin moved to the centre of mass; nothing moved in the world.
    EXPECT_VEC_NEAR(a->attachment->offset, oa.x - centre[0], oa.y - centre[1], oa.z - centre[2], 1e-5f);
    // The centre is known in the compound's frame, so it is turned by r before being added to the
    // old position (1, 2, 3).
    const Vector3 cw = vec::add(vec::make(1, 2, 3), vec::rotate(r, vec::make(float(centre[0]), float(centre[1]), float(centre[2]))));
    EXPECT_VEC_NEAR(c->currentState().position, cw.x, cw.y, cw.z, 1e-5f);
    EXPECT_VEC_NEAR(c->nextState().position, cw.x, cw.y, cw.z, 1e-5f);
    // The parts' world states follow from the parent and the new offsets, so they have to be
    // placed again before they are compared with the positions taken earlier.
    a->placeAttached();
    b->placeAttached();
    EXPECT_VEC_NEAR(worldPosition(a), aBefore.x, aBefore.y, aBefore.z, 1e-5f);
    EXPECT_VEC_NEAR(worldPosition(b), bBefore.x, bBefore.y, bBefore.z, 1e-5f);
    // Both states turn the new inertia into the world.
    Matrix34 w;
    Matrix34 rt;
    rt.setTranspose(r);
    // The inverse inertia in world axes is R * inverse(I) * transpose(R), with the compound's own
    // turn r, which the rebuild leaves as it was.
    w.setProduct(r, s->inverseInertia);
    w.postMultiply(rt);
    EXPECT_LT(c->nextState().worldInverseInertia.distanceSquared(w), 1e-10f);
}

TEST_F(CompoundTest, AnAttachedCompoundRebuildsItsParentAndAllMasslessPartsMakeItStatic) {
    RigidBody* top = compound();
    RigidBody* middle = world.createAttachedBody(top, world.createShape(2.0f, kGeometryBox, 1, 1, 1, nullptr), {1, 0, 0}, nullptr);
    world.createAttachedBody(middle, world.createShape(0.0f, kGeometrySphere, 1, 0, 0, nullptr), {2, 0, 0}, nullptr);
    // Only the middle body is rebuilt here. Its 2 kg came from its starting shape, and its one
    // part has no mass, so it turns static. The parent is rebuilt from it in turn and loses its
    // mass too, though nothing calls for that directly.
    world.rebuildCompound(middle);
    EXPECT_TRUE(middle->getShape()->isStatic());
    EXPECT_FLOAT_EQ(middle->impactThreshold, 1000.0f);
    EXPECT_TRUE(top->getShape()->isStatic());
}

// Parts that have mass but no inertia of their own (point masses) must not make the compound's
// inverse inertia infinite: about an axis with no inertia it cannot turn.
TEST_F(CompoundTest, ACompoundOfPointMassesGetsAFiniteInverseInertia) {
    RigidBody* single = compound();
    world.createAttachedBody(single, world.createShape(2.0f, kGeometryNone, 0, 0, 0, nullptr), {}, nullptr);
    world.rebuildCompound(single);
    // The one point mass sits at the centre, so the inertia is zero about each axis. The inverse
    // must then be exactly 0, not the infinity that 1/0 would give.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(single->getShape()->inverseInertia.m[i], 0.0f);

    RigidBody* line = compound(kGeometryBox, {5, 0, 0});
    world.createAttachedBody(line, world.createShape(1.0f, kGeometryNone, 0, 0, 0, nullptr), {4, 0, 0}, nullptr);
    world.createAttachedBody(line, world.createShape(1.0f, kGeometryNone, 0, 0, 0, nullptr), {6, 0, 0}, nullptr);
    world.rebuildCompound(line);
    const Matrix34& inv = line->getShape()->inverseInertia;
    // Both masses lie on the x axis through the centre at x = 5, so the inertia about x is 0 and
    // its inverse stays 0. About y and z it is 1 + 1 = 2, giving 0.5.
    EXPECT_EQ(inv.at(0, 0), 0.0f);
    EXPECT_NEAR(inv.at(1, 1), 0.5f, 1e-6f);  // two unit masses 1 m from the centre
    EXPECT_NEAR(inv.at(2, 2), 0.5f, 1e-6f);
    for (float v : inv.m) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(CompoundTest, ABodyThatKeepsItsMassIsNotShifted) {
    RigidBody* c = compound(kGeometryBox, {1, 1, 1});
    // The flag has to be set before the rebuild that reads it. Without it the mass would become 5
    // and the origin would move to the part at (3, 1, 1).
    c->flags |= kBodyKeepsMass;
    world.createAttachedBody(c, world.createShape(5.0f, kGeometrySphere, 0.5f, 0, 0, nullptr), {3, 1, 1}, nullptr);
    world.rebuildCompound(c);
    EXPECT_FLOAT_EQ(c->getShape()->inverseMass, 1.0f);
    EXPECT_VEC_NEAR(c->currentState().position, 1, 1, 1, 0);
    // The bound is still rebuilt around the part, about the unmoved origin.
    EXPECT_NEAR(c->geometry()->halfExtents.x, 2.51f, 1e-5f);
}

TEST_F(CompoundTest, TwoSphereLeavesMakeASphereBoundOfTheirReach) {
    RigidBody* c = twoUnitSpheres(kGeometrySphere);
    Vector3 centre{};
    computeCompoundBound(c, kGeometrySphere, centre);
    const CollisionGeometry* g = c->geometry();
    EXPECT_EQ(g->kind, kGeometrySphere);
    // Each sphere reaches 1 + 1 = 2 m from the origin, and the other 0.06 is margin. The
    // polyhedron is a single feature, so the skin carries the whole reach and equals the radius.
    EXPECT_NEAR(g->boundingRadius, 2.06f, 1e-5f);
    EXPECT_NEAR(g->skin, 2.06f, 1e-5f);
    EXPECT_NEAR(g->dimension1, 2.06f, 1e-5f);
    EXPECT_TRUE(g->polyhedron.isBuilt());
    EXPECT_EQ(g->polyhedron.featureCount, 1);
}

TEST_F(CompoundTest, TwoSphereLeavesMakeABoxBound) {
    RigidBody* c = twoUnitSpheres(kGeometryBox);
    Vector3 centre{};
    computeCompoundBound(c, kGeometryBox, centre);
    const CollisionGeometry* g = c->geometry();
    // A box bound is stored as a convex mesh. Its corners live in the polyhedron, so the
    // geometry's own vertex count stays 0, and with no skin the corners themselves mark the
    // surface.
    EXPECT_EQ(g->kind, kGeometryConvexMesh);
    EXPECT_EQ(g->vertexCount, 0);
    EXPECT_EQ(g->skin, 0.0f);
    EXPECT_VEC_NEAR(centre, 0, 0, 0, 0);
    // Along x the reach is 1 + 1, across it only the sphere's radius of 1, each with 0.01 added.
    // The radius below is the length to a corner of this box.
    EXPECT_VEC_NEAR(g->halfExtents, 2.01f, 1.01f, 1.01f, 1e-5f);
    EXPECT_NEAR(g->boundingRadius, std::sqrt(2.01f * 2.01f + 2 * 1.01f * 1.01f), 1e-5f);
    ASSERT_EQ(g->polyhedron.vertexCount, 8);
    EXPECT_VEC_NEAR(g->polyhedron.vertices[0], -2.01f, -1.01f, -1.01f, 1e-5f);
    EXPECT_VEC_NEAR(g->polyhedron.vertices[7], 2.01f, 1.01f, 1.01f, 1e-5f);
    // The faces come on first use.
    EXPECT_FALSE(g->polyhedron.isBuilt());
    EXPECT_TRUE(c->geometry()->buildPolyhedron());
    // Eight corners, twelve edges and six faces.
    EXPECT_EQ(g->polyhedron.featureCount, 26);
}

TEST_F(CompoundTest, AMasslessBoxBoundIsCentredOnTheMiddleOfItsParts) {
    RigidBody* c = compound(kGeometryBox);
    // computeCompoundBound is called directly here, so no rebuild has yet worked out the mass from
    // the parts. The starting 1 kg has to be cleared by hand for the centre to be taken from the
    // box.
    c->getShape()->makeStatic();
    world.createAttachedBody(c, world.createShape(0.0f, kGeometryBox, 1, 1, 1, nullptr), {4, 0, 0}, nullptr);
    Vector3 centre{};
    computeCompoundBound(c, kGeometryConvexMesh, centre);
    // The box runs from the origin (always inside) to the part's far side.
    EXPECT_VEC_NEAR(centre, 2.505f, 0, 0, 1e-5f);
    EXPECT_VEC_NEAR(c->geometry()->centreOfMass, -2.505f, 0, 0, 1e-5f);
    world.rebuildCompound(c);
    // computeCompoundBound only reported the centre. It is the rebuild that moves the body there.
    EXPECT_NEAR(c->currentState().position.x, 2.505f, 1e-5f);
}

// The bound of a compound whose centre of mass lies off its parts' middle must still hold every
// part once the origin has moved to that centre.
TEST_F(CompoundTest, ASphereBoundHoldsEveryPartAboutTheNewOrigin) {
    RigidBody* c = compound(kGeometrySphere);
    RigidBody* near = world.createAttachedBody(c, world.createShape(1000.0f, kGeometrySphere, 1, 0, 0, nullptr), {10, 0, 0}, nullptr);
    RigidBody* far = world.createAttachedBody(c, world.createShape(1.0f, kGeometrySphere, 1, 0, 0, nullptr), {-10, 0, 0}, nullptr);
    world.rebuildCompound(c);
    // The centre of mass falls near x = 9.98, so the light part ends up almost 20 m from the
    // origin and reaches about 21 m. A radius measured about the old origin, around 11, would miss
    // it.
    const float r = c->geometry()->boundingRadius;
    for (RigidBody* part : {near, far}) {
        // The offsets are read after the rebuild, so they are already measured from the new
        // origin.
        const float reach = vec::length(part->attachment->offset) + part->geometry()->boundingRadius;
        EXPECT_GE(r, reach);
    }
}

TEST_F(CompoundTest, ABoxBoundsRadiusHoldsTheCornersOfItsParts) {
    RigidBody* c = compound(kGeometryBox);
    world.createAttachedBody(c, world.createShape(1.0f, kGeometryBox, 1.5f, 1.5f, 0.1f, nullptr), {-1.5f, 1.5f, 0}, nullptr);
    Vector3 centre{};
    computeCompoundBound(c, kGeometryBox, centre);
    // The part's corner (-3, 3, 0.1) lies sqrt(18.01) from the origin.
    EXPECT_GE(c->geometry()->boundingRadius, std::sqrt(18.01f));
    EXPECT_NEAR(c->geometry()->boundingRadius, vec::length(c->geometry()->halfExtents), 1e-6f);
}

TEST_F(CompoundTest, RebuildingAroundASharedGeometryGivesTheShapeAGeometryOfItsOwn) {
    // This geometry is a local that the shape uses without owning: kShapeOwnsGeometry is not set,
    // so a rebuild must neither write to it nor delete it.
    CollisionGeometry shared;
    shared.kind = kGeometryConvexMesh;
    shared.friction = 0.9f;
    shared.polyhedron.buildBox(1, 1, 1);
    auto* s = new PhysicsShape;
    s->flags = kShapeDeletedWithBody;
    s->setMass(1.0f);
    s->geometry.moveTo(&shared);
    // The shape is made by hand instead of by createShape, so the list and its count have to be
    // updated together.
    world.shapes.append(s);
    ++world.shapeCount;
    RigidBody* c = body(s);
    world.createAttachedBody(c, world.createShape(1.0f, kGeometrySphere, 1, 0, 0, nullptr), {3, 0, 0}, nullptr);
    world.rebuildCompound(c);
    EXPECT_NE(c->geometry(), &shared);
    EXPECT_TRUE(s->flags & kShapeOwnsGeometry);
    // The replacement takes over the friction, so the new bound does not change how the surface
    // behaves.
    EXPECT_FLOAT_EQ(c->geometry()->friction, 0.9f);
    // Still the full box of 8 corners, 12 edges and 6 faces, and still its old kind: the
    // compound's bound was written elsewhere.
    EXPECT_EQ(shared.polyhedron.featureCount, 26);
    EXPECT_EQ(shared.kind, kGeometryConvexMesh);
    // The body is deleted while the shared geometry is still alive, as that goes out of scope when
    // the test returns.
    world.deleteBody(c);
}

}  // namespace

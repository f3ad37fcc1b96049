// Vehicle force elements on bodies of a real physics world: what each kind adds to the body's
// force and torque for its current state, the response curve, and an element on an attached part.
#include "physics/forces/force_element.h"
#include "physics/body/rigid_body.h"
#include "physics/physics_fixture.h"

namespace {

// Applies single force elements to bodies of a real world and checks what lands in the force and
// torque of each body's current state. A body is made with a set velocity, an element is filled
// in, and apply turns that velocity, or the input passed to it, into a push. The world is not
// stepped in between, so the sums checked come from apply alone. Pushes add up on a body, so a
// case that needs a clean start takes a fresh one.
class ForceElementTest : public PhysicsTest {
protected:
    // Only the current state gets the velocity, because that is the state whose force and torque
    // the tests read after apply.
    RigidBody* moving(Vector3 velocity, Vector3 at = {}) {
        RigidBody* b = body(world.createShape(1.0f, 5, 0.5f, 0.5f, 0.5f, nullptr), at);
        b->currentState().velocity = velocity;
        return b;
    }
    static ForceElement element(std::uint32_t kind, float gain, float second = 0.0f, float exponent = 0.0f,
                                Vector3 axis = {1, 0, 0}) {
        ForceElement e;
        e.kind = kind;
        e.axis = axis;
        e.gain = gain;
        e.secondGain = second;
        e.exponent = exponent;
        return e;
    }
    static const Vector3& force(RigidBody* b) { return b->currentState().force; }
};

TEST_F(ForceElementTest, AnAxialForceFollowsItsCurveAndItsSecondGainBackwards) {
    ForceElement e = element(ForceElement::kAxial, 1.0f, 3.0f, 2.0f);
    RigidBody* forward = moving({20, 0, 0});
    EXPECT_FLOAT_EQ(e.apply(forward), 4.0f) << "(20 × 0.01)² × 100";
    EXPECT_VEC_NEAR(force(forward), 4.0f, 0.0f, 0.0f, 1e-5f);
    // Backwards the curve works on the size of the speed: 4 as before, times the second gain of 3,
    // is 12. The returned value stays positive while the force points against the axis.
    RigidBody* backward = moving({-20, 0, 0});
    EXPECT_FLOAT_EQ(e.apply(backward), 12.0f);
    EXPECT_VEC_NEAR(force(backward), -12.0f, 0.0f, 0.0f, 1e-5f);
    RigidBody* creeping = moving({0.00005f, 0, 0});
    EXPECT_FLOAT_EQ(e.apply(creeping), 0.00005f) << "below 0.0001 the curve is skipped";
    ForceElement flagged = e;
    flagged.kind = ForceElement::kAxial | 0x30000;
    EXPECT_FLOAT_EQ(flagged.apply(moving({20, 0, 0})), 4.0f) << "the kind is the low 16 bits";
}

TEST_F(ForceElementTest, AnInputForceIsLinearWithExponentOne) {
    ForceElement e = element(ForceElement::kInput, 2.0f, 0.5f, 1.0f, {0, 1, 0});
    RigidBody* b = moving({0, 0, 0});
    EXPECT_FLOAT_EQ(e.apply(b, 7.0f), 14.0f);
    EXPECT_VEC_NEAR(force(b), 0.0f, 14.0f, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(e.apply(b, -7.0f), 7.0f);
    EXPECT_VEC_NEAR(force(b), 0.0f, 7.0f, 0.0f, 1e-5f);  // 14, then -7 × 0.5 × 2
    EXPECT_FLOAT_EQ(element(ForceElement::kInput, 1.0f, 1.0f, 2.0f).apply(b, 0.0f), 0.0f);
}

TEST_F(ForceElementTest, DragDampingAndLift) {
    // Drag takes neither its gain nor its return value from the element: 10 × 0.005 × mass 1 gives
    // 0.5 against the motion, and the gain of 99 leaves no trace.
    RigidBody* dragged = moving({10, 0, 0});
    EXPECT_FLOAT_EQ(element(ForceElement::kDrag, 99.0f).apply(dragged), 0.0f);
    EXPECT_VEC_NEAR(force(dragged), -0.5f, 0.0f, 0.0f, 1e-6f);
    EXPECT_VEC_NEAR(dragged->currentState().torque, 0.0f, -0.05f, 0.0f, 1e-6f);  // at the body point (0, 0, 0.1)

    RigidBody* pushed = moving({1, 2, 3});
    element(ForceElement::kWorldForce, 2.0f).apply(pushed);
    EXPECT_VEC_NEAR(force(pushed), 2.0f, 4.0f, 6.0f, 1e-6f);

    RigidBody* sliding = moving({5, 3, 0});
    element(ForceElement::kCrossDamping, -1.0f).apply(sliding);
    EXPECT_VEC_NEAR(force(sliding), 0.0f, -3.0f, 0.0f, 1e-6f);  // only across the axis

    RigidBody* along = moving({4, 0, 0});
    element(ForceElement::kLift, -1.0f, 2.0f).apply(along);
    EXPECT_VEC_NEAR(force(along), -4.0f, 0.0f, 0.0f, 1e-6f);  // no speed across: no lift
    RigidBody* across = moving({0, 3, 0});
    // The speed of 3 lies wholly across the z axis, so the first gain of -1 finds no speed along
    // it and adds nothing to the 18.
    element(ForceElement::kLift, -1.0f, 2.0f, 0.0f, {0, 0, 1}).apply(across);
    EXPECT_VEC_NEAR(force(across), 0.0f, 0.0f, 18.0f, 1e-5f);  // 3² × 2 along the axis

    // A kind that apply does not handle returns 0 and leaves the force untouched, even on a moving
    // body.
    RigidBody* still = moving({1, 1, 1});
    EXPECT_FLOAT_EQ(element(9, 1.0f).apply(still), 0.0f);
    EXPECT_VEC_NEAR(force(still), 0.0f, 0.0f, 0.0f, 0.0f);
}

TEST_F(ForceElementTest, AnElementOfAnAttachedPartPushesItsFreeBody) {
    RigidBody* chassis = moving({0, 0, 0});
    RigidBody* wing = world.createAttachedBody(chassis, world.createShape(1.0f, 5, 0.1f, 0.1f, 0.1f, nullptr), {0, 1, 0}, nullptr);
    ASSERT_EQ(wing->parent, chassis);
    ForceElement e = element(ForceElement::kInput, 1.0f, 1.0f, 1.0f, {0, 0, 1});
    e.point = {1, 0, 0};
    e.apply(wing, 2.0f);
    EXPECT_VEC_NEAR(force(wing), 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_VEC_NEAR(force(chassis), 0.0f, 0.0f, 2.0f, 1e-5f);
    // At the element's point carried into the chassis frame through the wing's attachment.
    ASSERT_NE(wing->attachment, nullptr);
    Vector3 at;
    at.rotate(wing->attachment->matrix, Vector3{1, 0, 0});
    at.add(wing->attachment->offset);
    // The torque is the arm crossed with the force (0, 0, 2): at.y × 2 about x, -at.x × 2 about y
    // and nothing about z.
    EXPECT_VEC_NEAR(chassis->currentState().torque, at.y * 2.0f, -at.x * 2.0f, 0.0f, 1e-5f);
}

}  // namespace

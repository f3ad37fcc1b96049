// The refresh of an established contact whose skins overlap at the end of the step: the search goes
// back through the step and the contact takes the gap of the last look that found its features the
// closest pair, down to the current states.
#include "physics/contact/joint.h"
#include "physics/physics_fixture.h"

#include <cmath>

namespace {

class RefreshSearchTest : public PhysicsTest {};

// A cube turned edge down, the edge tilted so that its ends lie 0.1 m apart in height, drives the
// edge through the top face of a static slab: its middle from depth start (negative above the face)
// at the current state to end at the next. While the edge passes through the face, the pair
// measures the depth of its lower end, the middle's depth + 0.05.
TEST_F(RefreshSearchTest, AnEdgeThroughAFaceKeepsTheDepthOfTheLastLookThatSawItCross) {
    struct Case {
        const char* name;
        float start, end;  // m, the edge's middle below the face
        float gap;         // m, the refreshed gap
        float point;       // m, the height of the world point: where the edge met the face's plane
                           // at that look, placed by the current state
    };
    // The looks go back from the middle of the step, 0.5, 0.25, 0.125, ... of it. From 0.06 above
    // to 0.04 below, the edge starts to pass through at 0.1 of the step: the last look that sees it
    // through is at 0.125 (middle 0.0475 above). An edge through the face all the step is measured
    // at the current state.
    const Case cases[] = {
        {"passes through in the step", -0.06f, 0.04f, -0.0025f, 0.0125f},
        {"through all the step", -0.02f, 0.04f, -0.03f, 0.0f},
    };
    const float tilt = std::asin(0.1f);
    const float middle = 0.5f * std::sqrt(2.0f) * std::cos(tilt);  // below the centre
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.gravityOn = 0;
        RigidBody* ground = body(world.createShape(0.0f, kGeometryBox, 2.0f, 0.5f, 2.0f, nullptr), {0, -0.5f, 0});
        const Matrix34 edgeDown = rotationOf(0, 0, 1, 0.78539816f), tilted = rotationOf(1, 0, 0, tilt);
        Matrix34 turn;
        turn.setProduct(tilted, edgeDown);
        RigidBody* a = body(world.createShape(1.0f, kGeometryBox, 0.5f, 0.5f, 0.5f, nullptr), {0, middle - 0.01f, 0}, &turn);
        a->nextState() = a->currentState();
        ASSERT_EQ(world.collideBodies(a, ground), 1);
        world.resolveNewContacts();
        Joint* crossing = nullptr;
        for (ListLink* l = world.contacts.first(); l; l = l->next()) {
            auto* j = static_cast<Joint*>(l);
            if (j->first() == a && j->featureA && j->featureB && j->featureA->kind == kFeatureEdge &&
                j->featureB->kind == kFeatureFace)
                crossing = j;
        }
        ASSERT_NE(crossing, nullptr) << "the edge through the face";
        a->currentState().position.y = middle - c.start;
        a->nextState().position.y = middle - c.end;
        world.passCount = 1;
        world.collide();
        ASSERT_EQ(crossing->type, kElementContact);
        EXPECT_NEAR(crossing->gap, c.gap, 2e-5f);
        EXPECT_NEAR(crossing->worldPoint.y, c.point, 2e-5f);
        world.deleteBody(a);
        world.deleteBody(ground);
        statics.clear();
    }
}

}  // namespace

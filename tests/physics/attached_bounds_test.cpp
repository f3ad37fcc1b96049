// The physics nodes of bodies that hang from another body (a car's wheels from its root) follow
// their bodies wherever the object goes: placed by hand far from where it was made, or carried
// there by the step, the object's bound stays round its bodies, the broad phase still counts it as
// moving and it stands on the ground it meets there.
#include "physics/instance/physics_instance.h"
#include "physics/scene_fixture.h"

#include <cmath>

namespace {

class AttachedBoundsTest : public SceneTest {
protected:
    // A cart: a 1 m box of 100 kg in an object of its own (the box's node follows it) and a
    // 0.3 m sphere hanging 0.6 m below it with a physics node of its own under the same object,
    // made as a car makes its wheels (the body keeps no scene node).
    void makeCart(Vector3 at) {
        root = s.body(s.object("cart"), world.createShape(100.0f, kGeometryBox, 0.5f, 0.5f, 0.5f, nullptr), at);
        cart = root->owner.node();
        wheel = world.createAttachedBody(root, world.createShape(10.0f, kGeometrySphere, 0.3f, 0, 0, nullptr),
                                         vec::add(at, Vector3{0.0f, -0.6f, 0.0f}), nullptr);
        ASSERT_NE(wheel, nullptr);
        wheel->owner.set(cart);
        wheelNode = createPhysicsInstanceNode(scene::refTo(cart), wheel, "wheelbone");
        ASSERT_NE(wheelNode, nullptr);
        // Something drawn on the wheel: the node's update moves it.
        auto* instance = dynamic_cast<PhysicsInstanceNode*>(wheelNode);
        ASSERT_NE(instance, nullptr);
        shownOnWheel = &instance->payload;
        shownOnWheel->linkParent(scene::refTo(cart));
        world.rebuildCompound(root);
    }
    static const BoundVolume& boundOf(ResourceNode* n) { return n->asInstance()->bound; }
    static float halfExtent(const BoundVolume& b) { return std::sqrt(b.v[3] * b.v[3] + b.v[4] * b.v[4] + b.v[5] * b.v[5]); }

    RigidBody* root = nullptr;
    RigidBody* wheel = nullptr;
    ResourceNode* cart = nullptr;
    ResourceNode* wheelNode = nullptr;
    PhysicsInstancePayload* shownOnWheel = nullptr;
};

TEST_F(AttachedBoundsTest, AnObjectTakenFarFromWhereItWasMadeKeepsItsBoundAndStandsOnTheGroundThere) {
    enum class Way { ByHand, ByTheStep };
    for (Way way : {Way::ByHand, Way::ByTheStep}) {
        SCOPED_TRACE(way == Way::ByHand ? "placed by hand" : "carried by the step");
        s.stop();
        world.shutdown();
        world.init();
        s.start();
        s.floor(0.0f, 400.0f);
        makeCart({0.0f, 1.0f, 0.0f});
        const Vector3 far{250.0f, 1.0f, 0.0f};
        if (way == Way::ByHand) {
            // Asleep and placed anew, as the traffic places the cars it drives.
            root->sleep();
            root->currentState().position = root->nextState().position = far;
            root->placeAttachedBoth();
            resourceEngine().processUpdateQueue();
        } else {
            // Carried along x at 50 m/s, a little above the floor.
            root->wake();
            for (int i = 0; i < 250 && root->currentState().position.x < far.x; ++i) {
                for (BodyState& st : root->states) {
                    st.velocity = {50.0f, 0.0f, 0.0f};
                    st.position.y = far.y;
                }
                scene::Scene::frame();
            }
            ASSERT_GT(root->currentState().position.x, 200.0f);
        }
        const Vector3 w = wheel->currentState().position;
        EXPECT_NEAR(boundOf(wheelNode).v[0], w.x, 1.0f) << "the wheel's node is where the wheel is";
        EXPECT_NEAR(boundOf(wheelNode).v[1], w.y, 1.0f);
        EXPECT_LT(halfExtent(boundOf(cart)), 3.0f) << "the object's bound holds its bodies, not its way here";
        EXPECT_NEAR(shownOnWheel->position.x, w.x, 1e-3f) << "what is drawn on the wheel went with it";

        // Let go there, it drops onto the floor and stays on it.
        root->wake();
        for (BodyState& st : root->states) st.velocity = Vector3{};
        scene::Scene::run(100);
        EXPECT_NEAR(wheel->currentState().position.y, 0.3f, 0.1f) << "on the floor, not through it";
    }
}

}  // namespace

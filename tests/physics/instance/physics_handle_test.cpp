// Physics handles over a stand-in physics instance node: making a body with its instance, the
// instance of a handle, and placing a body by hand, free or attached.
#include "framework/handles/handle_ops.h"
#include "physics/body/rigid_body.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/physics_fixture.h"
#include "resources/handle_ops.h"
#include "resources/resource_engine.h"

#include <new>

namespace {

// Runs the physics handle operations against a small resource tree whose physics instances are
// fakes that merely carry a body pointer. The fixture registers the node maker and the hooks, so
// that creating a body through a handle builds a fake node under the owner, and looking a body up
// reads that node's payload. Destroy requests are recorded instead of carried out. The hooks are
// global, so they are put in place for each test and reset after it.
struct BodyPayload : NodePayload {
    RigidBody* body = nullptr;
};

class FakePhysicsInstance : public InstanceNode {
public:
    using InstanceNode::InstanceNode;
    // The payload is a member of the node, so the pointer lives as long as the node does, and a
    // test can empty the body pointer in place. The float argument has no effect.
    NodePayload* getPayload(float) override { return &payload; }
    BodyPayload payload;
};

// Ids handed to the destroy hook, in order. They sit outside the fixture because the hook's lambda
// captures nothing; SetUp clears them so that one test does not see another's.
std::vector<std::uint32_t> gQueued;

class PhysicsHandleTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        // The engine has to be up before the owner node is made at the end of this method.
        resourceEngine().init();
        resourceEngine().setNodeMaker(U_IPHYSICS, [](const ResourceDescriptor& d, const BoundVolume* b, int e) -> ResourceNode* {
            return new (std::nothrow) FakePhysicsInstance(d, b, e);
        });
        gQueued.clear();
        resourceRefHooks().queueDestroy = [](const ResourceRef& r) { gQueued.push_back(r.id()); };
        physicsHandleHooks().createInstance = [](const ResourceRef& owner, RigidBody* body, const char* name) -> ResourceNode* {
            ResourceDescriptor d;
            d.type = U_IPHYSICS;
            d.id = resourceEngine().allocRuntimeId();
            d.alias = name;
            // The cast holds because the maker set above builds a FakePhysicsInstance for this
            // node type; another maker for the type would break it.
            auto* n = static_cast<FakePhysicsInstance*>(resourceEngine().createNodeUnder(d.id, owner.id(), d, owner.node(), nullptr, 0));
            n->setLoaded(1);
            n->payload.body = body;
            return n;
        };
        // Payloads reaching this hook come from fake instances, which is what makes the cast to
        // BodyPayload valid.
        physicsHandleHooks().bodyOf = [](NodePayload* p) { return static_cast<BodyPayload*>(p)->body; };
        ResourceDescriptor d;
        d.type = U_IGAME;
        d.id = resourceEngine().allocRuntimeId();
        owner.set(resourceEngine().createNodeUnder(d.id, 0, d, nullptr, nullptr, 0));
        owner.node()->setLoaded(1);
    }
    void TearDown() override {
        // The owner's node belongs to the engine's tree, so the reference is let go before the
        // engine is taken down.
        owner.release();
        resourceEngine().deinit();
        resourceEngine().setNodeMaker(U_IPHYSICS, nullptr);
        resourceRefHooks() = ResourceRefHooks{};
        physicsHandleHooks() = PhysicsHandleHooks{};
        PhysicsTest::TearDown();
    }
    PhysicsShape* box() { return world.createShape(1.0f, 5, 0.5f, 0.5f, 0.5f, nullptr); }

    ResourceRef owner;
};

TEST_F(PhysicsHandleTest, ABodyGetsItsInstanceNodeUnderTheOwner) {
    ResourceRef handle;
    Vector3 at{1, 2, 3};
    EXPECT_EQ(PhysicsRef::create(handle, owner, box(), at, nullptr, "crate"), 1);
    ASSERT_NE(handle.node(), nullptr);
    EXPECT_EQ(handle.node()->parent(), owner.node());
    EXPECT_STREQ(handle.node()->alias, "crate");
    RigidBody* body = PhysicsRef::bodyOf(handle);
    ASSERT_NE(body, nullptr);
    // The link runs both ways: the handle finds the body through the payload, and the body keeps a
    // reference back to its node.
    EXPECT_EQ(body->node.node(), handle.node());
    EXPECT_EQ(body->owner.node(), owner.node());
    EXPECT_EQ(body->parent, world.activeRoot) << "a dynamic body goes under the active root";
    EXPECT_VEC_NEAR(body->currentState().position, 1.0f, 2.0f, 3.0f, 0.0f);
    EXPECT_TRUE(handle.node()->flags & RIF_IN_UPDATE_QUEUE) << "an updateable instance asks for its update";
    EXPECT_NE(PhysicsRef::getInstance(handle), nullptr);
    EXPECT_TRUE(gQueued.empty());

    // With the payload emptied the node no longer leads to its body. The pointer fetched earlier
    // is then what the test uses to delete the body at the end.
    static_cast<FakePhysicsInstance*>(handle.node())->payload.body = nullptr;
    EXPECT_EQ(PhysicsRef::getInstance(handle), nullptr);
    EXPECT_EQ(gQueued, std::vector<std::uint32_t>{handle.id()}) << "an instance without a body goes";
    EXPECT_EQ(PhysicsRef::getInstance(ResourceRef()), nullptr);
    world.deleteBody(body);
}

TEST_F(PhysicsHandleTest, PlacingABodyAtItsOwnPoseChangesNothing) {
    ResourceRef handle;
    Matrix34 turn = rotationOf(0, 1, 0, 0.5f);
    PhysicsRef::create(handle, owner, box(), Vector3{1, 0, 0}, &turn, "crate");
    RigidBody* body = PhysicsRef::bodyOf(handle);
    // A marker value that no placement here would produce: if setBodyTransform wrote the pose in
    // spite of finding it equal, the 7s would be gone.
    body->nextState().position = {7, 7, 7};
    Vector3 same{1, 0, 0};
    EXPECT_EQ(GameRef::setBodyTransform(handle, &same, &turn), 0);
    EXPECT_VEC_NEAR(body->nextState().position, 7.0f, 7.0f, 7.0f, 0.0f);  // the other buffer is left alone

    Vector3 there{0, 5, 0};
    // A null matrix means no rotation, not "keep the present one": the turn of 0.5 given at
    // creation is gone afterwards, which the 1 in the matrix and in the quaternion's w show. A
    // real move writes both state buffers and returns 1.
    EXPECT_EQ(GameRef::setBodyTransform(handle, &there, nullptr), 1);
    for (const BodyState* s : {&body->currentState(), &body->nextState()}) {
        EXPECT_VEC_NEAR(s->position, 0.0f, 5.0f, 0.0f, 0.0f);
        EXPECT_NEAR(s->rotation.at(0, 0), 1.0f, 1e-6f);
        EXPECT_NEAR(s->orientation.w, 1.0f, 1e-6f);
    }
    EXPECT_EQ(GameRef::setBodyTransform(ResourceRef(), &there, nullptr), 0);
    world.deleteBody(body);
}

TEST_F(PhysicsHandleTest, AnAttachedBodyIsPlacedThroughTheBodyItHangsFrom) {
    ResourceRef handle;
    PhysicsRef::create(handle, owner, box(), Vector3{0, 0, 0}, nullptr, "chassis");
    RigidBody* chassis = PhysicsRef::bodyOf(handle);
    RigidBody* door = world.createAttachedBody(chassis, box(), Vector3{2, 0, 0}, nullptr);
    ASSERT_EQ(door->parent, chassis);
    ResourceRef doorHandle;
    // The door was attached directly in the world, which gives it no instance node here, so the
    // hook is called by hand to get a handle for it.
    doorHandle.set(physicsHandleHooks().createInstance(owner, door, "door"));

    Vector3 target{2, 0, 10};
    EXPECT_EQ(GameRef::setBodyTransform(doorHandle, &target, nullptr), 1);
    EXPECT_VEC_NEAR(door->currentState().position, 2.0f, 0.0f, 10.0f, 1e-5f);
    Vector3 offset = door->attachment->offset;
    // The chassis is moved so that the door lands on the target: its position is the target less
    // the attachment offset. With an offset of (2, 0, 0), the target (2, 0, 10) puts the chassis
    // at (0, 0, 10).
    EXPECT_VEC_NEAR(chassis->currentState().position, 2.0f - offset.x, -offset.y, 10.0f - offset.z, 1e-5f);
    world.deleteBody(chassis);
}

}  // namespace

// The internal camera of a car's part: a camera type of its own and a "cam" instance under the
// body's node, placed at that instance's "bone00"; nothing for a handle without a body.
TEST_F(PhysicsHandleTest, AnInternalCameraHangsFromTheBody) {
    // The starting values differ from the ones expected later, such as -1 for a bias of 0 and for
    // bone 7, so a field that no hook fills in fails its check.
    struct Made {
        float ratio = 0, aov = 0, lodBias = -1, lodAmplitude = 0;
        int occlusion = 0;
        std::uint32_t instanceParent = 0, instanceType = 0;
        std::string instanceName;
        int placedBone = -1;
        bool placed = false;
    };
    static Made made;
    // The static above is initialised once per process, so the record is cleared here in case the
    // test runs again.
    made = Made{};
    static ResourceRef cameraType;
    // Both the camera type and its instance are made as physics nodes, the type for which the
    // fixture has a maker.
    auto makeNode = [](const ResourceRef& parent) -> ResourceNode* {
        ResourceDescriptor d;
        d.type = U_IPHYSICS;
        d.id = resourceEngine().allocRuntimeId();
        auto* n = static_cast<FakePhysicsInstance*>(resourceEngine().createNodeUnder(d.id, parent.id(), d, parent.node(), nullptr, 0));
        n->setLoaded(1);
        return n;
    };
    // A static copy can be called from the hook lambdas below without being captured, which the
    // local lambda could not.
    static decltype(makeNode) make = makeNode;
    resourceRefHooks().createRenderCamera = [](const ResourceRef& parent, float ratio, float aov, float, float, float lodBias,
                                               float lodAmplitude, int occlusion) -> ResourceNode* {
        made.ratio = ratio;
        made.aov = aov;
        made.lodBias = lodBias;
        made.lodAmplitude = lodAmplitude;
        made.occlusion = occlusion;
        ResourceNode* n = make(parent);
        // Kept so that the test can later compare the type passed to the instance hook with the
        // node made here.
        cameraType.set(n);
        return n;
    };
    resourceRefHooks().createRenderInstance = [](const ResourceRef& parent, const ResourceRef& type, const char* name) -> ResourceNode* {
        made.instanceParent = parent.id();
        made.instanceType = type.id();
        made.instanceName = name;
        return make(parent);
    };
    // Any other name yields 0, so a placement at bone 7 shows that "bone00" was the name looked
    // up.
    sceneHandleHooks().getBoneId = [](NodePayload*, const char* name) { return std::string(name) == "bone00" ? 7 : 0; };
    // Records the bone and whether a matrix came along; the matrix's contents are not looked at.
    sceneHandleHooks().setEntry = [](ResourceNode*, NodePayload*, int bone, const ResourceRef*, const Matrix44* m) {
        made.placedBone = bone;
        made.placed = m != nullptr;
    };

    // The empty handle goes first, while the record is still blank; after a successful call the
    // name could no longer show that nothing was made.
    ResourceRef bodyless, camera;
    EXPECT_EQ(CameraRef::createInternal(camera, bodyless, Vector3{0, 1, 0}, Ypr{0, 0, 0}, 1.2f, 1), 0);
    EXPECT_EQ(camera.node(), nullptr);
    EXPECT_EQ(made.instanceName, "") << "nothing is made without a body";

    ResourceRef part;
    ASSERT_EQ(PhysicsRef::create(part, owner, box(), Vector3{0, 0, 0}, nullptr, "part"), 1);
    EXPECT_EQ(CameraRef::createInternal(camera, part, Vector3{0, 1, 0}, Ypr{0, 0, 0}, 1.2f, 1), 1);
    // Ratio, bias and amplitude are not among the arguments of createInternal, so these checks pin
    // the values it supplies itself.
    EXPECT_FLOAT_EQ(made.ratio, 0.75f);
    EXPECT_FLOAT_EQ(made.aov, 1.2f);
    EXPECT_FLOAT_EQ(made.lodBias, 0.0f);
    EXPECT_FLOAT_EQ(made.lodAmplitude, 1.0f);
    EXPECT_EQ(made.occlusion, 1);
    EXPECT_EQ(made.instanceName, "cam");
    EXPECT_EQ(made.instanceParent, part.id()) << "the camera hangs from the body's node";
    EXPECT_EQ(made.instanceType, cameraType.id());
    ASSERT_NE(camera.node(), nullptr);
    EXPECT_EQ(made.placedBone, 7);
    EXPECT_TRUE(made.placed);
    camera.release();
    // This reference is static and would outlive the test, so it lets go of its node before
    // TearDown shuts the engine.
    cameraType.release();
    // TearDown resets the resource and physics hooks but not these, so the test puts them back
    // itself.
    sceneHandleHooks() = SceneHandleHooks{};
}

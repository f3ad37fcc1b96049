// Buttons: the static body the cursor picks, pushed in and out by the "status" command (a repeated
// status 2 stays in by 1 cm once) and by the cursor's press and release; a button without body
// ignores everything, and one without render object ignores "render".
#include "framework/handles/handle_ops.h"
#include "physics/instance/handle_ops_physics.h"
#include "tests/objects/object_fixture.h"
#include "tools/mesh_writer.h"
#include "world/triggers/button_type.h"

namespace {

// Button instances are spawned from small type definitions and sent text and cursor events through
// their type, and the tests then read how far the body has moved along z. Definition 2 has a body
// but no render object and definition 3 the reverse, so each covers one missing part. Events go
// straight to the type's handler with no world frame between, so their effect has to be there when
// the call returns.
class Buttons : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        registerButtonType();
        std::vector<MeshFileVertex> v;
        std::vector<std::uint16_t> idx;
        const float centre[3] = {0, 0, 0};
        meshBox(50, 50, 10, v, idx, centre);
        writeWholeFile("button.mesh", MeshFileWriter(4).vertices(kMeshVertexPosition, v).indices(idx).build());
        define("body button.mesh 1 2 3\neof\n", 2, "button");
        define("render 5 0 0 0 0 0 0\neof\n", 3, "button");
        addNode(5, U_TROBJECT);
        writePack();
    }
    // The type is unregistered only after the base fixture has been torn down, the reverse of the
    // order in SetUp.
    void TearDown() override {
        ObjectTest::TearDown();
        registerButtonType(false);
    }
    // The text starts with the position 1,2,3, which is why a button at rest is expected at z 3.
    ButtonInstance* button(std::uint32_t local, const char* text = "1,2,3,0,0,0") {
        GameInstanceNode* node = spawn(text, local);
        return node ? static_cast<ButtonInstance*>(node->payload.nativeInstance) : nullptr;
    }
    // Without a body it returns -100, far from every expected depth, so a comparison fails instead
    // of reading through null.
    static float z(const ButtonInstance* b) {
        const RigidBody* body = PhysicsRef::bodyOf(b->physics);
        return body ? body->currentState().position.z : -100.0f;
    }
    ButtonType* typeOf(std::uint32_t local) { return loadType<ButtonType>(local); }
};

TEST_F(Buttons, StatusAndCursorEventsPushTheBodyInAndOut) {
    ButtonInstance* b = button(2);
    ASSERT_NE(b, nullptr);
    ButtonType* type = typeOf(2);
    ASSERT_NE(type, nullptr);
    ASSERT_NE(PhysicsRef::bodyOf(b->physics), nullptr);
    EXPECT_EQ(b->status, 1);
    EXPECT_TRUE(PhysicsRef::bodyOf(b->physics)->getShape()->isStatic());
    EXPECT_EQ(static_cast<GameInstanceNode*>(b->ref.node())->payload.eventMask & kButtonEventMask, kButtonEventMask);
    const ResourceRef none;
    struct Step {
        int code;
        const char* text;
        float z;
        int status;
    };
    // The steps run in order on one button, each starting where the last left it. A second "status
    // 2" that merely added its push would end at 2.98. The cursor's press goes in 10 cm, to 2.9,
    // and holds through the "11" event until "2" brings it back to 3.0, with the status staying 1
    // throughout.
    const Step steps[] = {
        {kEventText, "status 2", 2.99f, 2},
        {kEventText, "status 2", 2.99f, 2},  // out first, then in again
        {kEventText, "STATUS 1", 3.0f, 1},
        {kEventText, "status 1", 3.0f, 1},
        {kEventCursor, "1 0", 2.9f, 1},
        {kEventCursor, "11 0 1 2 3", 2.9f, 1},
        {kEventCursor, "2 0", 3.0f, 1},
        {kEventCursor, "7 0", 3.0f, 1},
        {kEventText, "render 12", 3.0f, 1},  // no render object: ignored
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        // The handler answers 1 for ignored events too, so only the depth and the status tell
        // whether anything happened.
        EXPECT_EQ(type->handleEvent(b, none, s.code, EventParam::ofText(s.text)), 1);
        EXPECT_NEAR(z(b), s.z, 1e-5f);
        EXPECT_NEAR(PhysicsRef::bodyOf(b->physics)->nextState().position.z, s.z, 1e-5f) << "both state buffers";
        EXPECT_EQ(b->status, s.status);
    }
    EXPECT_EQ(type->getInfo(b, 7, nullptr), 10);
    EXPECT_EQ(type->getInfo(b, 22, nullptr), 0);
    EXPECT_EQ(type->getInfo(b, 1, nullptr), static_cast<int>(b->physics.id()));
    EXPECT_EQ(type->getInfo(b, 6, nullptr), static_cast<int>(type->typeRef.id()));
}

TEST_F(Buttons, WithoutABodyAButtonIgnoresEveryEvent) {
    ButtonInstance* b = button(3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->physics.node(), nullptr);
    EXPECT_NE(b->renderInstance.node(), nullptr) << "shown all the same";
    ButtonType* type = typeOf(3);
    EXPECT_EQ(type->handleEvent(b, ResourceRef(), kEventText, EventParam::ofText("status 2")), 1);
    // The same text sets status 2 on a button with a body, so the unchanged 1 shows that the
    // command was dropped whole and not just its movement.
    EXPECT_EQ(b->status, 1);
}

}  // namespace

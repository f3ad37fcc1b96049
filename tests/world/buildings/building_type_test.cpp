// Buildings: an eighth value in the creation text gives the first render part a private copy of
// its render object that takes that resource; without it, or when it names nothing, the part
// keeps the type's render object.
#include "render/scene/instances/render_instance.h"
#include "resources/typed/render_object_node.h"
#include "tests/objects/object_fixture.h"
#include "world/buildings/building_type.h"

#include <string>

namespace {

// Spawns buildings through the object fixture with the building type registered on top of it. A
// test adds nodes to the pack, defines the type from a text, spawns an instance from a creation
// text and follows its first part to the render object in use. Nodes are compared by identity, so
// the pack's own node tells the shared render object from a private copy.
class Buildings : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        registerBuildingType();
    }
    // The base tears down first, so the type is still registered until the fixture has finished
    // its own clearing.
    void TearDown() override {
        ObjectTest::TearDown();
        registerBuildingType(false);
    }
    // Null for a missing instance, for one without parts and for a payload of another kind, so one
    // assertion covers all three.
    static RenderInstance* firstPart(const ObjectInstance* o) {
        return o && o->partCount > 0 ? dynamic_cast<RenderInstance*>(o->parts[0].node()->getPayload(1.0f)) : nullptr;
    }
};

TEST_F(Buildings, AnEighthValueGivesTheBuildingItsOwnCopyWithTheResource) {
    addNode(0x20, U_TROBJECT);
    addNode(0x30, U_TEXTURE);
    BuildingType* type = defineType<BuildingType>("render 0x20 0 0 0 0 0 0\n", 1, "building");
    ASSERT_NE(type, nullptr);
    ResourceNode* shared = packNode(0x20, U_TROBJECT);
    ResourceNode* facade = packNode(0x30, U_TEXTURE);
    ASSERT_NE(facade, nullptr);

    // Seven values come first, which makes the id the eighth. It is the node's id at run time, not
    // its number 0x30 in the pack.
    const std::string own = "0,0,0,0,0,0,5," + std::to_string(facade->id);
    ObjectInstance* b = instanceOf(spawn(own.c_str()));
    ASSERT_NE(b, nullptr);
    RenderInstance* part = firstPart(b);
    ASSERT_NE(part, nullptr);
    ResourceNode* copy = part->type.node();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, shared) << "a copy of its own";
    auto* object = dynamic_cast<RenderObjectPayload*>(copy->getPayload(1.0f));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->mesh.node(), facade) << "the copy's first empty dependency takes the resource";

    // No eighth value, a zero, and an id meant to name nothing: each must still spawn, and the
    // empty error log below covers them too.
    for (const char* params : {"0,0,0,0,0,0,5", "0,0,0,0,0,0,5,0", "0,0,0,0,0,0,5,999999"}) {
        ObjectInstance* plain = instanceOf(spawn(params));
        ASSERT_NE(plain, nullptr) << params;
        ASSERT_NE(firstPart(plain), nullptr) << params;
        EXPECT_EQ(firstPart(plain)->type.node(), shared) << params << ": the type's render object";
    }
    EXPECT_EQ(errorLog(), "");
}

TEST_F(Buildings, ABuildingWithoutARenderPartIsLeftAsItIs) {
    addNode(0x30, U_TEXTURE);
    defineType<BuildingType>("body 0 0 0 0 0 0 0 box 1 1 1\n", 1, "building");
    // The eighth value names a real node here, so only the lack of a part keeps it from being
    // used.
    const std::string own = "0,0,0,0,0,0,5," + std::to_string(packNode(0x30, U_TEXTURE)->id);
    ObjectInstance* b = instanceOf(spawn(own.c_str()));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->partCount, 0);
    EXPECT_NE(b->physics.node(), nullptr) << "its body stands";
}

}  // namespace

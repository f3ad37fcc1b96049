// Meshes and textures made at run time: their inline definitions, flags and place in the tree.
#include "resource_fixture.h"
#include "resources/runtime_nodes.h"

#include <cstring>

class RuntimeNodesTest : public ResourceTest {};

TEST_F(RuntimeNodesTest, AMeshNamesItsFileInAnInlineTextThatItsFirstUseReads) {
    ResourceNode* parent = make(U_IGAME, 0xFFFF0100);
    ResourceRef ref;
    ref.set(parent);
    ResourceNode* mesh = createMeshNode(ref, "dent01.scx");  // 10 characters
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->type, U_MESH);
    EXPECT_EQ(mesh->parent(), parent);
    EXPECT_STREQ(mesh->alias, "_mesh");
    EXPECT_TRUE(mesh->flags & RIF_UNREPRODUCABLE);
    EXPECT_FALSE(mesh->isLoaded());
    ASSERT_EQ(mesh->dataLength, 24u);
    // The length is 11 for the keyword and its blank, 10 for the name, 2 for the line end and 1
    // for the terminator: 24. The comparison covers the terminator as well.
    EXPECT_EQ(std::memcmp(mesh->inlineData, "sourcefile dent01.scx\r\n", 24), 0);
    EXPECT_EQ(mesh->use(0, 0.0f, 0.0f), 0);
    ASSERT_EQ(kindLog().loadedData.size(), 1u);
    // The explicit length keeps the terminating zero in the expected string, as the load received
    // it as part of the data.
    EXPECT_EQ(kindLog().loadedData[0], std::string("sourcefile dent01.scx\r\n", 24));

    // A null file name still makes a node, but one with no definition text.
    ResourceNode* empty = createMeshNode(ResourceRef(), nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->parent(), engine().root()) << "a reference without node or id means the root";
    EXPECT_EQ(empty->dataLength, 0u);
}

TEST_F(RuntimeNodesTest, ATextureTakesItsDefinitionBlock) {
    static const char text[] = "sourcefile a.jpg\r\nflags 1\r\n";
    // The node keeps this very pointer, not a copy, so the block comes from memAlloc and the test
    // does not free it. Its size, 28, includes the terminator.
    void* block = memAlloc(sizeof text);
    std::memcpy(block, text, sizeof text);
    ResourceNode* texture = createTextureNode(ResourceRef(), block, sizeof text);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->type, U_TEXTURE);
    EXPECT_STREQ(texture->alias, "_texture");
    EXPECT_TRUE(texture->flags & RIF_UNREPRODUCABLE);
    EXPECT_EQ(texture->inlineData, block);
    EXPECT_EQ(texture->dataLength, sizeof text);
}

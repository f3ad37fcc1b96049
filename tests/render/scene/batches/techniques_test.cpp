// Render techniques: the kind a render object's flags choose, the cache by node id, what holds a
// technique back and what does not, and the walk that deletes a technique without batches.
#include "render/scene/batches/render_technique.h"
#include "render/scene/views/render_queue.h"
#include "render/scene/views/scene_world_fixture.h"

#include <cstring>

namespace {

// The helpers return bare resource nodes for renderObject to combine; its third argument, the
// flags, then decides which kind of technique a test gets. Tests that leave it out get the mesh
// kind.
class Techniques : public SceneWorldTest {
protected:
    ResourceNode* square() { return squareMesh("square.scx", litTexturedMaterial(0), 0, 0, 0); }
    ResourceNode* texture() { return plainTexture("grey.dds", 0xFF808080u); }
    // A texture file of the right kind whose contents are damaged: its resource fails.
    ResourceNode* damagedTexture() {
        // The file starts with the right DDS signature, but every header field after it reads
        // 0x7F7F7F7F, including the header size, which the format fixes at 124. At 204 bytes it is
        // longer than signature and header together, so it is the contents that fail, not a short
        // read.
        writeWholeFile("bad.dds", std::string("DDS ") + std::string(200, '\x7f'));
        return defined(U_TEXTURE, "sourcefile bad.dds\r\n");
    }
};

// The combined flags pin the order: 0x4 wins over 0x800, and 0x100 and 0x2000 each win over
// 0x100000. Bits 0x1 and 0x8000 do not change the choice.
TEST(TechniqueKinds, TheFlagsChooseTheKindInTheirOrderOfPrecedence) {
    struct Case {
        std::uint32_t flags;
        int kind;
    } cases[] = {
        {0x0, kTechniqueMesh},      {0x1, kTechniqueMesh},        {0x4, kTechniqueText},
        {0x4 | 0x800, kTechniqueText}, {0x100, kTechniqueParticle}, {0x100 | 0x100000, kTechniqueParticle},
        {0x2000, kTechniqueSkidmark}, {0x2000 | 0x100000, kTechniqueSkidmark}, {0x100000, kTechniqueWelding},
        {0x800, kTechniqueMerged},   {0x800 | 0x8000, kTechniqueMerged},
    };
    for (const Case& c : cases) EXPECT_EQ(RenderTechnique::kindOf(c.flags), c.kind) << std::hex << c.flags;
}

TEST_F(Techniques, OneTechniqueARenderObjectCachedByItsIdAndGoneWithItsLastBatch) {
    // Both objects are built from the same mesh and texture files, so two techniques prove that
    // the cache goes by render object and not by the resources used.
    ResourceRef a = renderObject(square(), texture()), b = renderObject(square(), texture());
    RenderTechnique* ta = RenderTechnique::get(a);
    ASSERT_NE(ta, nullptr);
    EXPECT_EQ(RenderTechnique::get(a), ta) << "found again by the node's id";
    RenderTechnique* tb = RenderTechnique::get(b);
    EXPECT_NE(tb, ta);
    EXPECT_EQ(RenderTechnique::cachedCount(), 2);
    // Raising the count by hand stands in for a live batch: the walk then spares ta and deletes
    // tb, whose pointer is dead from here on.
    ++ta->batchCount;
    RenderTechnique::walk();
    EXPECT_EQ(RenderTechnique::cachedCount(), 1) << "one without batches goes at the walk, new or not";
    EXPECT_EQ(RenderTechnique::get(a), ta);
    // The count has to return to zero before the second walk, or ta would stay cached. Neither
    // pointer may be used after that walk.
    --ta->batchCount;
    RenderTechnique::walk();
    EXPECT_EQ(RenderTechnique::cachedCount(), 0);
}

TEST_F(Techniques, AMissingMeshHoldsAMeshTechniqueBackAFailedTextureDoesNot) {
    ResourceRef noMesh = renderObject(defined(U_MESH, "sourcefile none.scx\r\n"), texture());
    EXPECT_EQ(RenderTechnique::get(noMesh), nullptr);
    EXPECT_EQ(RenderTechnique::get(noMesh), nullptr) << "it tries again on every call";
    ResourceRef failed = renderObject(square(), damagedTexture());
    RenderTechnique* t = RenderTechnique::get(failed);
    ASSERT_NE(t, nullptr) << "a texture that failed is left out";
    // The failed texture keeps its slot as a null entry, so the list still has one element.
    ASSERT_EQ(t->deviceTextures.size(), 1u);
    EXPECT_EQ(t->deviceTextures[0], nullptr);
    EXPECT_EQ(t->pending, 1u) << "its pack is asked for";
    RenderTechnique* u = RenderTechnique::get(renderObject(square(), defined(U_TEXTURE, "sourcefile none.dds\r\n")));
    ASSERT_NE(u, nullptr) << "a texture node that could not load is skipped";
    EXPECT_EQ(u->deviceTextures[0], nullptr);
}

TEST_F(Techniques, ATechniqueIsNamedByItsRenderObjectUpTo127Characters) {
    const std::string name(200, 'n');
    ResourceRef object = renderObject(square(), texture());
    // The alias is swapped before the first get, because that call makes the technique and gives
    // it its name. The new block comes from memAlloc to match memFree, with 201 bytes for 200
    // characters and the terminator.
    memFree(object.node()->alias);
    object.node()->alias = static_cast<char*>(memAlloc(static_cast<std::ptrdiff_t>(name.size() + 1)));
    std::memcpy(object.node()->alias, name.c_str(), name.size() + 1);
    RenderTechnique* t = RenderTechnique::get(object);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::strlen(t->name), 127u);
}

TEST_F(Techniques, TheTextAndEffectKindsResolveTheirOwnResources) {
    ResourceRef text = renderObject(square(), texture(), 0x4);
    RenderTechnique* t = RenderTechnique::get(text);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, kTechniqueText);
    EXPECT_EQ(RenderTechnique::get(renderObject(square(), nullptr, 0x4)), nullptr) << "a text needs its font texture";

    ResourceRef weld = renderObject(square(), texture(), 0x100000);
    auto* w = dynamic_cast<WeldingTechnique*>(RenderTechnique::get(weld));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->kind, kTechniqueWelding);
    ASSERT_NE(w->weldMaterial, nullptr);
    auto* p = dynamic_cast<ParticleTechnique*>(RenderTechnique::get(renderObject(square(), texture(), 0x100)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->weldMaterial, nullptr) << "only welding has a weld material";
    EXPECT_NE(dynamic_cast<SkidmarkTechnique*>(RenderTechnique::get(renderObject(square(), texture(), 0x2000))), nullptr);
    // The same damaged file leaves a mesh technique usable with a null slot; here get returns null
    // instead.
    ResourceRef sparks = renderObject(square(), damagedTexture(), 0x100);
    EXPECT_EQ(RenderTechnique::get(sparks), nullptr) << "an effect's failed texture holds it back";

    // An instance of an effect gets its effect's batch, whose one drawable waits in the view's
    // list of that effect, and its technique counts it.
    instanceOf(weld, 0, 0, -5);
    showCamera();
    frames(8);
    // Only the welding object has an instance, so the other render objects made above add no
    // batch.
    EXPECT_EQ(view()->collection()->batchCount(), 1);
    EXPECT_EQ(view()->queues().welding.items().size(), 1u);
    // The technique is fetched anew because a walk during the frames may delete one that has no
    // batches yet, so w must not be used here.
    RenderTechnique* again = RenderTechnique::get(weld);
    ASSERT_NE(again, nullptr) << "made again by this frame's collection";
    EXPECT_EQ(again->batchCount, 1);
}

}  // namespace

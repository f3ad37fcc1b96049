// Camera, light and render-object types: their defaults, packed colours, mapped texture ids and
// rebinding of dependencies.
#include "typed_fixture.h"
#include "resources/typed/render_object_node.h"
#include "resources/typed/render_type_nodes.h"

// Tests here write two packs with writeTypes(), load nodes from the second one through
// loadPackNode() and compare the ids they bound with texture(). A full id holds the pack index in
// its upper 16 bits and the local id in the lower 16.
class RenderTypesTest : public TypedNodeTest {
protected:
    // "textures.rpk" with textures 1 and 2 and a mesh 3, and "types.rpk" that refers to it as its
    // reference 1, with the given nodes of type from local id 1.
    int writeTypes(int type, const std::vector<std::string>& texts) {
        PackWriter lib;
        for (std::uint32_t i = 1; i <= 3; ++i) {
            PackNodeRecord r;
            r.id = i;
            r.type = i == 3 ? U_MESH : U_TEXTURE;
            lib.addNode(r);
        }
        // The index is kept because texture() builds the expected ids from it.
        texturePack = writePack("textures.rpk", lib);
        PackWriter w;
        w.addReference("textures.rpk");
        addNodes(w, type, texts);
        return writePack("types.rpk", w);
    }
    // Builds the full id from pack index and local id and loads the node at once. The result is
    // null when the node is not a Node, which the callers check for with ASSERT_NE.
    template <class Node> Node* loadPackNode(int pack, std::uint32_t local, int type) {
        return loadNow<Node>(engine().getNode(static_cast<std::uint32_t>(pack) << 16 | local, type));
    }
    // The id a bound reference should hold after the load: with texturePack 2, local id 3 gives
    // 0x00020003. It works for the mesh too, since only the numbers are joined. Call it after
    // writeTypes(), which sets texturePack.
    std::uint32_t texture(std::uint32_t local) const { return static_cast<std::uint32_t>(texturePack) << 16 | local; }

    int texturePack = -1;
};

TEST_F(RenderTypesTest, ACameraTakesItsFogFromTheSceneAndPacksItsFogColour) {
    // Set before the camera is made, with values that its text does not mention, so that the fog
    // expectations below can only be met from the scene. TearDown puts the default fog back.
    sceneFog() = SceneFog{0x00112233u, 20.0f, 900.0f};
    auto* plain = loadNow<RenderCameraNode>(defined(U_TRCAMERA, "near 2\n"));
    ASSERT_NE(plain, nullptr);
    const RenderCameraPayload& p = plain->payload;
    // The text gives only the near plane, so aspect, angle, far plane and LOD amplitude here are
    // the defaults.
    EXPECT_FLOAT_EQ(p.aspect, 0.75f);
    EXPECT_FLOAT_EQ(p.aov, 90.0f);
    EXPECT_FLOAT_EQ(p.nearPlane, 2.0f);
    EXPECT_FLOAT_EQ(p.farPlane, 100.0f);
    EXPECT_FLOAT_EQ(p.fogStart, 20.0f);
    EXPECT_FLOAT_EQ(p.fogEnd, 900.0f);
    EXPECT_EQ(p.fogColour, 0x00112233u);
    EXPECT_FLOAT_EQ(p.lodAmplitude, 1.0f);

    auto* coloured = loadNow<RenderCameraNode>(defined(U_TRCAMERA, "fog_color 2 0.5 -1 1\nocclusion 3\naov 60\n"));
    // The text order is red, green, blue, alpha, and the numbers are clamped to 0..1 before
    // packing: 2 becomes FF, 0.5 × 255 = 127.5 is cut to 7F, -1 becomes 00, and alpha 1 is the
    // leading FF.
    EXPECT_EQ(coloured->payload.fogColour, 0xFFFF7F00u);
    EXPECT_EQ(coloured->payload.occlusion, 3);
    EXPECT_FLOAT_EQ(coloured->payload.aov, 60.0f);
}

TEST_F(RenderTypesTest, ALightReadsItsKeywordsAndBindsItsTexturesThroughThePack) {
    // The texture numbers are ids as seen from inside the pack: 65537 is 0x00010001, reference 1
    // and local id 1, and 65538 is local id 2 of the same reference. Loading must turn reference 1
    // into the real pack index.
    int pack = writeTypes(U_TRLIGHT, {"type SPOT\n"
                                      "diffuse 0.5 0.1 0.2 0.3\n"
                                      "attenuation 1 2 3\n"
                                      "lit_dynamic\n"
                                      "iscolorable\n"
                                      "attH_texture 65537\n"
                                      "lf_texture 65538\n"
                                      "lf_glow_size 4\n"
                                      "lf_glow_color 1 0.5 0 2\n"
                                      "lf_ray_maxlenght 7\n"
                                      "shd_sc_sr 9\n",
                                      "lit_dynamic 0\ntype nonsense\n"});
    auto* light = loadPackNode<RenderLightNode>(pack, 1, U_TRLIGHT);
    ASSERT_NE(light, nullptr);
    const RenderLight& l = light->payload.light;
    EXPECT_EQ(l.type, kLightSpot);
    // Here alpha comes first and blue last, unlike the camera's fog_color, where alpha is last.
    EXPECT_FLOAT_EQ(l.diffuse.a, 0.5f);
    EXPECT_FLOAT_EQ(l.diffuse.b, 0.3f);
    EXPECT_FLOAT_EQ(l.specular.r, 1.0f) << "colours default to white";
    EXPECT_FLOAT_EQ(l.attenuation[2], 3.0f);
    EXPECT_EQ(l.lightFlags & 1, 0u) << "a missing number means lit";
    EXPECT_TRUE(light->payload.colourable);
    EXPECT_EQ(light->payload.attenuationH.id(), texture(1));
    EXPECT_EQ(light->payload.flareTexture.id(), texture(2));
    EXPECT_FLOAT_EQ(l.glowMaxSize, 4.0f);
    // Order alpha, red, green, blue: 1 gives FF, 0.5 gives 7F, 0 gives 00, and 2 × 255 = 510 =
    // 0x1FE leaves FE.
    EXPECT_EQ(l.glowColour, 0xFF7F00FEu) << "unclamped: 2 × 255 keeps its low byte";
    EXPECT_FLOAT_EQ(l.rayMaxLength, 7.0f);
    EXPECT_EQ(l.shadowStaticCasterStaticReceiver, 9);
    EXPECT_EQ(l.flareTextureMode, 2);
    EXPECT_FLOAT_EQ(l.flareDistance, 1.0f);

    auto* dark = loadPackNode<RenderLightNode>(pack, 2, U_TRLIGHT);
    // The low bit means "not lit", the reverse of the keyword: "lit_dynamic 0" sets it, while the
    // bare keyword above leaves it clear.
    EXPECT_EQ(dark->payload.light.lightFlags & 1, 1u);
    // An unknown type word gives kLightNone.
    EXPECT_EQ(dark->payload.light.type, kLightNone);

    // A clone takes the light values and the flare texture, but starts without the attenuation
    // texture and the colourable mark, although the source has both.
    auto* copy = dynamic_cast<RenderLightNode*>(light->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->payload.light.type, kLightSpot);
    EXPECT_EQ(copy->payload.flareTexture.id(), texture(2));
    EXPECT_EQ(copy->payload.attenuationH.id(), 0u) << "attenuation textures are not copied";
    EXPECT_FALSE(copy->payload.colourable);

    // Unloading empties the references but keeps the node object, so its payload can still be read
    // here.
    light->unload(0);
    EXPECT_EQ(light->payload.flareTexture.id(), 0u);
    EXPECT_FALSE(light->isLoaded());
}

TEST_F(RenderTypesTest, ARenderObjectBindsItsMeshAndTexturesAndScalesItsShadow) {
    // 65539 is reference 1, local id 3, the mesh. 99 has no reference number in its upper half and
    // names no texture. 8192 is 1 << 13, the bit that the particle line must take away.
    int pack = writeTypes(U_TROBJECT, {"mesh 65539\n"
                                       "texture 65537\n"
                                       "texture 65538\n"
                                       "texture 99\n"
                                       "numbones 12\n"
                                       "flags 8192\n"
                                       "particle fire.txt\n"
                                       "shd_vup 0 3 4\n"
                                       "shd_radius 1.5\n"
                                       "shd_diru 1 0 0\n"
                                       "shd_uv 1 2 3 4\n"
                                       "lod_amp 2\n"});
    auto* obj = loadPackNode<RenderObjectNode>(pack, 1, U_TROBJECT);
    ASSERT_NE(obj, nullptr);
    RenderObjectPayload& p = obj->payload;
    EXPECT_EQ(p.mesh.id(), texture(3));
    // The texture line that binds nothing still takes a slot, so slot numbers follow the order of
    // the lines.
    ASSERT_EQ(p.textures.size(), 3u);
    EXPECT_EQ(p.textures[0].id(), texture(1));
    EXPECT_EQ(p.textures[1].id(), texture(2));
    EXPECT_EQ(p.textures[2].id(), 0u) << "an id of no texture binds nothing";
    EXPECT_EQ(p.boneCount, 12);
    EXPECT_EQ(p.flags, kRenderParticles | kRenderShadowVolume | kRenderShadowPlane | kRenderShadowTexture)
        << "a particle definition clears bit 13";
    // The vector 0 3 4 has length 5. It is stored as a unit vector, 3 / 5 = 0.6, and its length is
    // scaled by 10 to 50. Radius and dirU are scaled by 10 as well, while the uv numbers stay as
    // written.
    EXPECT_FLOAT_EQ(p.shadow.upLength, 50.0f);
    EXPECT_FLOAT_EQ(p.shadow.up[1], 0.6f);
    EXPECT_FLOAT_EQ(p.shadow.radius, 15.0f);
    EXPECT_FLOAT_EQ(p.shadow.dirU[0], 10.0f);
    EXPECT_FLOAT_EQ(p.shadow.dirV[2], 10.0f) << "dirv keeps its default";
    EXPECT_FLOAT_EQ(p.shadow.uv[3], 4.0f);
    EXPECT_FLOAT_EQ(p.lodAmplitude, 2.0f);

    // Static, so that the lambda can count without a capture; set to 0 again because a static
    // outlives one run of the test.
    static int notified = 0;
    notified = 0;
    sceneNodeHooks().notifyChanged = [](RenderObjectPayload*) { ++notified; };
    EXPECT_EQ(p.replaceDependencyId(texture(2), texture(1)), 1);
    EXPECT_EQ(p.textures[1].id(), texture(1));
    EXPECT_EQ(notified, 1);
    // No reference holds this id, so the result is 0 and no notification goes out; the count of 2
    // at the end confirms it.
    EXPECT_EQ(p.replaceDependencyId(0x12345678u, texture(1)), 0);
    ResourceRef oldRef, newRef;
    oldRef.bind(texture(1));
    newRef.bind(texture(2));
    // Slots 0 and 1 both hold texture 1 by now. One call rebinds slot 0 alone and reports 1.
    EXPECT_EQ(p.replaceDependency(oldRef, newRef), 1);
    EXPECT_EQ(p.textures[0].id(), texture(2)) << "the first reference that holds the id is rebound";
    EXPECT_EQ(p.textures[1].id(), texture(1));
    EXPECT_EQ(notified, 2);
}

TEST_F(RenderTypesTest, EffectDefinitionsComeFromTheSceneAndAreFreedOnce) {
    // Counts the trail definitions that are alive. The counter sits in a static function because a
    // local class cannot have static data members.
    struct Made {
        static int& live() {
            static int n = 0;
            return n;
        }
    };
    Made::live() = 0;
    SceneNodeHooks& scene = sceneNodeHooks();
    // The hooks must be in place before the load, which calls them. A heap int stands behind the
    // TrailDef pointer, so only the free hook below may cast it back and delete it.
    scene.loadTrailDef = [](const char*) {
        ++Made::live();
        return reinterpret_cast<TrailDef*>(new int(1));
    };
    scene.freeTrailDef = [](TrailDef* d) {
        --Made::live();
        delete reinterpret_cast<int*>(d);
    };
    static ResourceNode* boundTo = nullptr;
    scene.bindTrailTexture = [](TrailDef*, ResourceNode* t) { boundTo = t; };
    int pack = writeTypes(U_TROBJECT, {"skidmark a.trl\nskidmark b.trl\ntexture 65538\n"});
    auto* obj = loadPackNode<RenderObjectNode>(pack, 1, U_TROBJECT);
    ASSERT_NE(obj, nullptr);
    // Two skidmark lines call the load hook twice; a count of 1 shows that the first definition
    // was freed when the second took its place.
    EXPECT_EQ(Made::live(), 1) << "a second definition replaces the first";
    EXPECT_EQ(obj->payload.flags & kRenderTrail, kRenderTrail);
    ASSERT_NE(boundTo, nullptr);
    EXPECT_EQ(boundTo->id, texture(2));
    // If the copy held the same definition pointer, unloading both nodes would free it twice.
    auto* copy = dynamic_cast<RenderObjectNode*>(obj->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->payload.trailDef, nullptr) << "effects are not copied";
    EXPECT_EQ(copy->payload.textures.size(), 1u);
    obj->unload(0);
    // Exactly 0: a definition left behind would give 1, a double free -1.
    EXPECT_EQ(Made::live(), 0);
    EXPECT_TRUE(obj->payload.textures.empty());
}

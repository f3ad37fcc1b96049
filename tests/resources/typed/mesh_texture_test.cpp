// Meshes and textures: their keywords, the resources they ask for, their detail and their unloads.
#include "typed_fixture.h"
#include "resources/typed/mesh_node.h"
#include "resources/typed/texture_node.h"

class MeshTextureTest : public TypedNodeTest {
protected:
    // A pack "surfaces.rpk" of nodes of type with the given texts, local ids from 1.
    int writeTexts(int type, const std::vector<std::string>& texts) {
        PackWriter w;
        addNodes(w, type, texts);
        return writePack("surfaces.rpk", w);
    }
    ResourceNode* packNode(int pack, std::uint32_t local, int type) {
        // The pack index fills the bits above the low 16 and the local id the rest: pack 2 with
        // local id 1 gives 0x20001. A local id must therefore stay below 0x10000.
        return engine().getNode(static_cast<std::uint32_t>(pack) << 16 | local, type);
    }
};

// The two texts differ in keyword case, separator (blanks or a tab) and line ending, and both must
// parse. The reader follows from the extension, whatever its case. Both ask for slot 3, yet it
// reaches the request of the SCX mesh alone.
TEST_F(MeshTextureTest, AMeshAsksForTheReaderItsFileNameChooses) {
    auto* scy = loadNow<MeshNode>(defined(U_MESH, "sourcefile  dents and bumps.scY\r\nslot 3\r\nflags 8\r\n"));
    auto* scx = loadNow<MeshNode>(defined(U_MESH, "SOURCEFILE\tcar.scx\nslot 3\n"));
    ASSERT_TRUE(scy && scx);
    ASSERT_EQ(gRequests.size(), 2u);
    EXPECT_EQ(gRequests[0].kind, CRT_MESH_SCY);
    EXPECT_EQ(gRequests[0].path, "dents and bumps.scY") << "the name runs to the line's end, blanks and all";
    EXPECT_EQ(gRequests[0].createFlags, 0) << "the SCY reader always takes slot 0";
    EXPECT_EQ(gRequests[0].loadOptions, 1) << "flags bit 3";
    EXPECT_EQ(gRequests[0].ownerValue, scy->id);
    EXPECT_EQ(gRequests[0].asynchronous, 0) << "a run-time node loads at once";
    // The text gives 8 and the load adds 4 and 1, which makes 13. The SCX mesh below has no flags
    // line and ends with 4, so the 1 goes with the SCY file here.
    EXPECT_EQ(scy->payload.flags, 8 | 4 | 1);
    EXPECT_EQ(gRequests[1].kind, CRT_MESH_SCX);
    EXPECT_EQ(gRequests[1].createFlags, 3);
    EXPECT_EQ(gRequests[1].loadOptions, 0);
    EXPECT_EQ(scx->payload.flags, 4);
}

TEST_F(MeshTextureTest, MeshBoundsAndOccluderRectangles) {
    // The radius is stored twice, in v[3] and v[5]. The rectangle needs both its numbers: with 1
    // and 2 the occluder becomes a box and flag 2 is set, while the lone 7 further down changes
    // neither.
    auto* m = loadNow<MeshNode>(defined(U_MESH, "sourcefile a.scx\nradius 2.5\noc_rect 1 2\n"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->payload.bound.mode, kBoundSphere);
    EXPECT_FLOAT_EQ(m->payload.bound.v[3], 2.5f);
    EXPECT_FLOAT_EQ(m->payload.bound.v[5], 2.5f);
    const BoundVolume& o = m->payload.occluder;
    EXPECT_EQ(o.mode, kBoundBox);
    EXPECT_FLOAT_EQ(o.v[0], 0.5f);
    EXPECT_FLOAT_EQ(o.v[1], 1.0f);
    EXPECT_FLOAT_EQ(o.v[2], 1.0f);
    EXPECT_FLOAT_EQ(o.v[3], 0.5f);
    EXPECT_FLOAT_EQ(o.v[4], 0.0f);
    EXPECT_FLOAT_EQ(o.v[5], 1.0f);
    EXPECT_EQ(m->payload.flags & 2, 2);

    auto* single = loadNow<MeshNode>(defined(U_MESH, "sourcefile a.scx\noc_rect 7\n"));
    EXPECT_EQ(single->payload.occluder.mode, kBoundInfinite) << "one value leaves the occluder as it was";
    EXPECT_EQ(single->payload.flags & 2, 0);
}

TEST_F(MeshTextureTest, AMeshIsLoadedWhenItsResourceIsReadyAndFailsWithoutAFile) {
    // The second text has no sourcefile line, which is what makes its node fail later on.
    int pack = writeTexts(U_MESH, {"sourcefile a.scx\r\n", "slot 2\r\n"});
    ResourceNode* mesh = packNode(pack, 1, U_MESH);
    // Loaded here means that the text was parsed and the resource asked for. The detail stays 0
    // until the resource itself reports ready, so the two are checked apart.
    ASSERT_TRUE(framesUntil([&] {
        mesh->use(0, 0.0f, 10.0f);
        return mesh->isLoaded();
    }));
    ASSERT_EQ(gRequests.size(), 1u);
    EXPECT_EQ(gRequests[0].asynchronous, 1) << "a queued load reads in the background";
    EXPECT_FLOAT_EQ(mesh->detail, 0.0f) << "not ready yet";
    auto* m = dynamic_cast<MeshNode*>(mesh);
    EXPECT_EQ(m->request(0.5f, 0.0f, 0.0f), 0) << "no update before the resource is ready";

    // The test plays the reader's part by setting the ready flag. The next fetch then picks up the
    // finished resource, raises the detail to 1 and queues the update without a second request.
    m->payload.resource->flags |= RRF_READY;
    mesh->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(mesh->detail, 1.0f);
    EXPECT_TRUE(mesh->flags & RIF_IN_UPDATE_QUEUE) << "a ready updateable mesh is queued for an update";
    EXPECT_EQ(gRequests.size(), 1u) << "a loaded mesh is not parsed again";

    ResourceNode* noFile = packNode(pack, 2, U_MESH);
    // A text without a file marks the node failed and sends no request, so the count stays at the
    // one from the first mesh.
    noFile->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(noFile->state & kNodeLoadFailed);
    EXPECT_FLOAT_EQ(noFile->detail, 0.0f);
    EXPECT_EQ(gRequests.size(), 1u);
}

TEST_F(MeshTextureTest, TextureKindsComeFromTheLastThreeCharacters) {
    struct Case {
        const char* name;
        int kind;
    } cases[] = {{"a.PTX", CRT_TEXTURE_PTX}, {"a.jp", CRT_TEXTURE_DX}, {"b.dds", CRT_TEXTURE_DDS},
                 {"c.jpg", CRT_TEXTURE_DX},  {"tx", CRT_TEXTURE_DX},   {"ptx", CRT_TEXTURE_PTX}};
    // The three characters are compared without regard to case, and no dot is needed: "ptx" alone
    // matches. "a.jp" ends in ".jp" and "tx" is too short, so both fall back to CRT_TEXTURE_DX.
    for (const Case& c : cases) EXPECT_EQ(textureKindOf(c.name), c.kind) << c.name;
}

TEST_F(MeshTextureTest, ATexturesRequestedDetailClimbsTowardItsLevel) {
    auto* t = loadNow<TextureNode>(defined(U_TEXTURE, "sourcefile a.ptx\r\nlod_bias 0\r\nlod_amp 1\r\n"));
    ASSERT_NE(t, nullptr);
    // Each step below starts from this detail, not from the previous request. Toward level 1 it
    // moves up 0.0275 to 0.5275, toward level 0 it moves down 0.075 to 0.425. That is why the same
    // 0.5275 comes back after the request had dropped to 0.425.
    t->detail = 0.5f;
    ++frameCounter;
    t->setRequestedDetail(1.0f);
    EXPECT_FLOAT_EQ(t->requestedDetail, 0.5275f);
    t->requestStamp = frameCounter - 1;
    // Setting the stamp one frame back makes the earlier request count as old; with the current
    // stamp, as further down, the lower value would be ignored.
    t->setRequestedDetail(0.0f);
    EXPECT_FLOAT_EQ(t->requestedDetail, 0.425f) << "an old stamp lets a lower value replace it";
    t->requestStamp = frameCounter;
    t->setRequestedDetail(1.0f);
    t->setRequestedDetail(0.0f);
    EXPECT_FLOAT_EQ(t->requestedDetail, 0.5275f) << "within the frame only a larger value replaces it";

    auto* biased = loadNow<TextureNode>(defined(U_TEXTURE, "sourcefile b.ptx\nlod_bias 0.5\nlod_amp 2\n"));
    // The level is the value times lod_amp plus lod_bias: 0.1 * 2 + 0.5 = 0.7. For 0.9 the sum is
    // 2.3, which is capped at 1.
    EXPECT_FLOAT_EQ(biased->levelFor(0.1f), 0.7f);
    EXPECT_FLOAT_EQ(biased->levelFor(0.9f), 1.0f);
}

TEST_F(MeshTextureTest, TexturesLoadInTheBackgroundUnlessImmediateOrFlaggedSynchronous) {
    // The second text carries flag 1, which makes its read synchronous although the load comes
    // through the queue. The third has the flag but no file, so it fails.
    int pack = writeTexts(U_TEXTURE, {"sourcefile a.dds\n", "flags 1\nsourcefile b.dds\n", "flags 1\n"});
    ResourceNode* queued = packNode(pack, 1, U_TEXTURE);
    ResourceNode* flagged = packNode(pack, 2, U_TEXTURE);
    ASSERT_TRUE(framesUntil([&] {
        queued->use(0, 0.0f, 10.0f);
        flagged->use(0, 0.0f, 10.0f);
        return queued->isLoaded() && flagged->isLoaded();
    }));
    ASSERT_EQ(gRequests.size(), 2u);
    // The requests are told apart by path, so the check does not depend on which texture was
    // served first.
    for (const ResourceRequest& r : gRequests) EXPECT_EQ(r.asynchronous, r.path == "a.dds" ? 1 : 0) << r.path;

    auto* t = dynamic_cast<TextureNode*>(queued);
    // Calling load again on a loaded texture does not parse it; it passes on the wanted level. It
    // answers 0 until the resource is ready, then the level itself.
    EXPECT_FLOAT_EQ(t->load(nullptr, 0.8f), 0.0f) << "not ready: nothing loaded yet";
    t->payload.resource->flags |= RRF_READY;
    EXPECT_FLOAT_EQ(t->load(nullptr, 0.8f), 0.8f);
    EXPECT_FLOAT_EQ(t->payload.resource->wantedLevel, 0.8f);

    ResourceNode* noFile = packNode(pack, 3, U_TEXTURE);
    noFile->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(noFile->state & kNodeLoadFailed);
}

TEST_F(MeshTextureTest, RunTimeMeshesAndTexturesKeepTheirDataUnlessForced) {
    gNewResourceFlags = RRF_READY;
    for (int type : {U_MESH, U_TEXTURE}) {
        ResourceNode* n = defined(type, "sourcefile x.dds\n");
        n->flags |= RIF_UNREPRODUCABLE;
        n->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
        ASSERT_TRUE(n->isLoaded());
        int live = FakeResource::live();
        // The frame moves on so that lastUse can match the counter only if the refused unload
        // touched the node, and not through the fetch above.
        ++frameCounter;
        EXPECT_EQ(n->unload(0), 1);
        EXPECT_TRUE(n->isLoaded());
        EXPECT_EQ(n->lastUse, frameCounter) << "it is touched instead";
        // Forcing overrides the protection of run-time nodes and gives up the resource, so the
        // live count falls by one. A result of 0 means no refusal, also when there was nothing to
        // unload.
        EXPECT_EQ(n->unload(kUnloadForced), 0);
        EXPECT_FALSE(n->isLoaded());
        EXPECT_EQ(FakeResource::live(), live - 1);
        EXPECT_EQ(n->unload(kUnloadForced), 0) << "an unloaded node has nothing to drop";
    }
}

TEST_F(MeshTextureTest, CopiesTakeANewResourceAndBackupsCopyBothWays) {
    gNewResourceFlags = RRF_READY;
    auto* mesh = loadNow<MeshNode>(defined(U_MESH, "sourcefile a.scx\nradius 3\nflags 16\n"));
    auto* copy = dynamic_cast<MeshNode*>(mesh->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->payload.resource, mesh->payload.resource);
    EXPECT_TRUE(copy->payload.resource->flags & RRF_COPY);
    EXPECT_FLOAT_EQ(copy->payload.bound.v[3], 3.0f);
    EXPECT_EQ(copy->payload.flags, mesh->payload.flags);
    // Clearing this flag makes the fake resource refuse to be copied, and the clone as a whole
    // must then fail rather than return a node without a resource.
    static_cast<FakeResource*>(mesh->payload.resource)->copies = false;
    EXPECT_EQ(mesh->clone(), nullptr) << "a resource that cannot be copied gives no copy";

    auto* tex = loadNow<TextureNode>(defined(U_TEXTURE, "sourcefile a.jpg\nflags 4\n"));
    EXPECT_EQ(tex->restore(false), 0) << "no backup yet";
    EXPECT_EQ(tex->backup(), 1);
    auto* backup = static_cast<FakeResource*>(tex->payload.backup);
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(backup->copiedFrom.back(), tex->payload.resource);
    // A second backup also reports success but keeps the same backup resource.
    EXPECT_EQ(tex->backup(), 1);
    EXPECT_EQ(tex->payload.backup, backup) << "the backup is made once";
    // The backup is copied into the texture's own resource, and the node then holds no backup.
    // From here on the local pointer serves only for comparing addresses.
    EXPECT_EQ(tex->restore(true), 1);
    EXPECT_EQ(static_cast<FakeResource*>(tex->payload.resource)->copiedFrom.back(), backup);
    EXPECT_EQ(tex->payload.backup, nullptr);
}

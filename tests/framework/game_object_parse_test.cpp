// Reading game-object data blocks from packs: what each part of a block gives the node, and that a
// damaged block is read up to its damage, logged with its pack and node, and never beyond its end.
#include "game_object_fixture.h"

namespace {

// The id is the one within the pack; a test compares the tree's id through idIn(pack, id). Fields
// not set here keep the record's defaults, so such a record has neither data nor box unless the
// caller adds them.
PackNodeRecord embedded(std::uint32_t id, int type, std::uint8_t flags = 0) {
    PackNodeRecord r;
    r.id = id;
    r.type = static_cast<std::uint8_t>(type);
    r.flags = flags;
    return r;
}

// Flag 1 goes with a filled box; a record without it counts as having no bound. The box is a
// centre followed by half extents, so (4, 0, 0, 1, 0.5, 0.5) spans x from 3 to 5.
PackNodeRecord boxed(std::uint32_t id, float cx, float cy, float cz, float rx, float ry, float rz) {
    PackNodeRecord r = embedded(id, U_IRENDER, 1);
    float box[6] = {cx, cy, cz, rx, ry, rz};
    std::copy(box, box + 6, r.box);
    return r;
}

}  // namespace

// A block opens with a count of words to skip and those words, then a count of node records and
// the records themselves. The three words 7, 8, 9 are there to show that the reader steps over
// them and still finds the first record.
TEST_F(GameObjectTest, EmbeddedRecordsBecomeChildrenRegisteredByTheirParent) {
    std::string block = GameObjectBlockWriter()
                            .words({7, 8, 9})
                            .records({embedded(0x10, U_IRENDER), embedded(0x11, U_MESH, 0x40), embedded(0x12, U_IGAME)})
                            .build();
    // Blocks get the ids 2, 3, ... in the order given, since id 1 is the pack's game type. One
    // block is therefore node 2.
    int pack = writeObjects({block});
    int before = engine().liveGameObjects;
    GameInstanceNode* o = loadObject(pack, 2);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->isLoaded());
    std::vector<std::uint32_t> ids;
    // The sibling chain is walked rather than looked up by id, so that the comparison below also
    // fixes the order: children stand in the order of their records.
    for (ResourceNode* c = o->firstChild(); c; c = c->nextSibling()) {
        ids.push_back(c->id);
        EXPECT_TRUE(c->flags & RIF_REGISTEREDBYPARENT) << hex(c->id);
        EXPECT_FALSE(c->isLoaded()) << "loads only with a recursive parent";
    }
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{idIn(pack, 0x10), idIn(pack, 0x11), idIn(pack, 0x12)}));
    EXPECT_TRUE(engine().getNode(idIn(pack, 0x11), 0)->flags & 0x40) << "the record's own flags stay";
    // One of the children is a U_IGAME too, but only a loaded object is counted, so the count
    // rises by one for the parent alone.
    EXPECT_EQ(engine().liveGameObjects, before + 1);
}

// The embedded record points at its data by an offset in the pack, which is known only after the
// layout. The pack is therefore laid out with a placeholder, the record is encoded with the offset
// found, and the finished block is copied over the placeholder in the image.
TEST_F(GameObjectTest, ARecursiveObjectLoadsItsEmbeddedChildrenAtOnce) {
    // Node 2 embeds the record of a game object whose data is the pack's data of node 9.
    std::string child = GameObjectBlockWriter().text("params from_child\n").build();
    PackWriter again;
    {
        PackNodeRecord type;
        type.id = 1;
        type.type = U_TGAME;
        again.addNode(type);
        PackNodeRecord holder;
        holder.id = 2;
        holder.type = U_IGAME;
        holder.data = std::string(400, '\0');  // replaced below once the layout is known
        again.addNode(holder);
        PackNodeRecord donor;
        donor.id = 9;
        donor.type = U_IGAME;
        donor.data = child;
        again.addNode(donor);
    }
    // Taken after the last addNode, as a further node could move the data. dataAt follows the
    // order of adding: 0 is the type, 1 the holder, 2 the donor.
    PackWriter::Layout l = again.layout();
    PackNodeRecord rec = embedded(0x20, U_IGAME);
    // The same bytes as the donor's, because the record is to describe the data found at
    // dataAt[2].
    rec.data = child;
    std::vector<std::uint8_t> r = encodeNodeRecord(rec, static_cast<std::uint32_t>(l.dataAt[2]));
    // Four zero bytes say that no words are skipped, and the 1 that a single record follows.
    std::string holderData = GameObjectBlockWriter().raw(std::string(4, '\0')).u32(1).raw(std::string(r.begin(), r.end())).build();
    holderData.resize(400, '\0');  // the rest: a chunk of tag 0 and length 0, then empty text
    std::vector<std::uint8_t> image = again.build();
    // The block was brought to exactly the placeholder's 400 bytes, so this overwrites the
    // holder's data and nothing else; the offsets in the image stay true.
    std::copy(holderData.begin(), holderData.end(), image.begin() + static_cast<std::ptrdiff_t>(l.dataAt[1]));
    writeWholeFile("recursive.rpk", std::string(image.begin(), image.end()));
    int p2 = engine().registerPack("recursive.rpk");
    GameInstanceNode* holderNode = objectOf(p2, 2);
    ASSERT_NE(holderNode, nullptr);
    // The flag must be set before the fetch, because the children are made and loaded while the
    // holder loads.
    holderNode->flags |= RIF_LOADRECURSIVE;
    holderNode->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
    GameInstanceNode* inner = objectOf(p2, 0x20);
    ASSERT_NE(inner, nullptr);
    // The child has the flag itself, so that the loading would go on to its own children.
    EXPECT_TRUE(inner->flags & RIF_LOADRECURSIVE);
    EXPECT_TRUE(inner->isLoaded());
    ASSERT_NE(inner->payload.params, nullptr);
    EXPECT_STREQ(inner->payload.params, "from_child");
}

TEST_F(GameObjectTest, ARecursiveObjectLoadsTheObjectsBelowItInThePackOnceItIsMade) {
    // Node 2 holds 3, which holds 4; 5 stands beside 2. The order of the instances made shows that
    // a child is made after its parent.
    struct Case {
        bool recursive;
        std::vector<std::string> made;
    } cases[] = {
        {false, {"createInstance p2"}},
        {true, {"createInstance p2", "createInstance p3", "createInstance p4"}},
    };
    int n = 0;
    // Each case writes and registers a file of its own, so that nodes loaded or flagged in the
    // first case cannot be met again in the second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recursive);
        PackWriter w;
        PackNodeRecord type;
        type.id = 1;
        type.type = U_TGAME;
        w.addNode(type);
        // Pairs of id and parent id, where parent 0 means none within the pack. This gives the
        // chain 2, 3, 4 and the separate 5.
        const std::pair<std::uint32_t, std::uint32_t> objects[] = {{2, 0}, {3, 2}, {4, 3}, {5, 0}};
        for (const auto& [id, parent] : objects) {
            PackNodeRecord o;
            o.id = id;
            o.parentId = parent;
            o.type = U_IGAME;
            // The params carry the node's id, so the event "createInstance p3" tells which object
            // was made.
            o.data = GameObjectBlockWriter().text("gametype 1\nparams p" + std::to_string(id) + "\n").build();
            w.addNode(o);
        }
        const std::string file = "tree" + std::to_string(++n) + ".rpk";
        ASSERT_TRUE(w.writeFile(file));
        const int pack = engine().registerPack(file.c_str());
        GameType* t = packType(pack);
        ASSERT_NE(t, nullptr);
        // The type's record has no data, so its native type is put in by hand and the type marked
        // as loaded before an object asks for it.
        t->payload.nativeType = new RecordingType;
        t->setLoaded(1);
        t->detail = 1.0f;
        gEvents.clear();
        GameInstanceNode* holder = objectOf(pack, 2);
        ASSERT_NE(holder, nullptr);
        if (c.recursive) holder->flags |= RIF_LOADRECURSIVE;
        holder->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
        // Other calls are recorded in gEvents as well; only the lines that start with
        // createInstance are kept, in the order they came.
        std::vector<std::string> made;
        for (const std::string& e : gEvents)
            if (e.rfind("createInstance", 0) == 0) made.push_back(e);
        EXPECT_EQ(made, c.made);
        // The node is there in both cases, as it comes from the pack's table. Only whether it is
        // loaded depends on the flag.
        ASSERT_NE(objectOf(pack, 4), nullptr);
        EXPECT_EQ(objectOf(pack, 4)->isLoaded(), c.recursive);
        EXPECT_EQ((objectOf(pack, 4)->flags & RIF_LOADRECURSIVE) != 0, c.recursive) << "the flag goes down the tree";
        EXPECT_FALSE(objectOf(pack, 5)->isLoaded()) << "not below it";
    }
}

// Loading such a child at once would parse the same block, make another such child and go on
// without end. The pack is built in two steps as above, with the record pointing back at the block
// that holds it.
TEST_F(GameObjectTest, ARecursiveObjectDoesNotLoadAChildThatEmbedsItsOwnData) {
    // Node 2's block embeds a game object whose data is node 2's block itself.
    PackWriter w;
    PackNodeRecord holder;
    holder.id = 2;
    holder.type = U_IGAME;
    holder.data = std::string(200, '\0');
    w.addNode(holder);
    PackWriter::Layout l = w.layout();
    PackNodeRecord self = embedded(0x20, U_IGAME);
    // The record gets the holder's 200 bytes as its data and, on the next line, the holder's own
    // offset, dataAt[0]. It thus names the very block it is written into.
    self.data = holder.data;
    std::vector<std::uint8_t> r = encodeNodeRecord(self, static_cast<std::uint32_t>(l.dataAt[0]));
    std::string data = GameObjectBlockWriter().u32(0).u32(1).raw(std::string(r.begin(), r.end())).build();
    // Padding to the placeholder's size keeps the block in step with the size the layout and the
    // record were made with.
    data.resize(200, '\0');
    std::vector<std::uint8_t> image = w.build();
    std::copy(data.begin(), data.end(), image.begin() + static_cast<std::ptrdiff_t>(l.dataAt[0]));
    writeWholeFile("loop.rpk", std::string(image.begin(), image.end()));
    int pack = engine().registerPack("loop.rpk");
    GameInstanceNode* o = objectOf(pack, 2);
    ASSERT_NE(o, nullptr);
    o->flags |= RIF_LOADRECURSIVE;
    o->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
    GameInstanceNode* child = objectOf(pack, 0x20);
    ASSERT_NE(child, nullptr);
    // The child is made and takes the flag as usual; it is just the load at once that is left out.
    EXPECT_EQ(child->parent(), o);
    EXPECT_TRUE(child->flags & RIF_LOADRECURSIVE);
    EXPECT_FALSE(child->isLoaded()) << "it loads on its first use";
    // A child below this one would mean that the shared block had been parsed a second time.
    EXPECT_EQ(child->firstChild(), nullptr);
    EXPECT_NE(errorLog().find("embed their own data"), std::string::npos) << errorLog();
}

TEST_F(GameObjectTest, TextLinesBindTheTypeAndKeepTheFirstWordOfParams) {
    struct Case {
        const char* name;
        std::string block;
        // Null stands for the long word's case, where 2048 characters of it are expected.
        const char* params;
    };
    std::string longWord(3000, 'w');
    // The cases cover both line endings, a last line without one, keywords in mixed case and a
    // keyword that is only the start of a longer word: "paramsx" is not "params". Of "a,b,c more
    // words" the text up to the first blank is kept.
    std::vector<Case> cases = {
        {"rsd chunk", GameObjectBlockWriter().text("gametype 1\r\nparams a,b,c more words\r\n").build(), "a,b,c"},
        {"keywords in any case, last line without its end",
         GameObjectBlockWriter().text("GameType 0x1\nPARAMS xyz").build(), "xyz"},
        {"tag 0 with length 0: the rest of the block", GameObjectBlockWriter().trailingText("noise\ngametype 1\nparams tail\n").build(),
         "tail"},
        {"a word longer than 2048", GameObjectBlockWriter().text("gametype 1\nparams " + longWord + "\n").build(),
         nullptr},
        {"unknown lines are ignored", GameObjectBlockWriter().text("colour red\ngametype 1\nparamsx no\n").build(), ""},
    };
    std::vector<std::string> blocks;
    for (const Case& c : cases) blocks.push_back(c.block);
    int pack = writeObjects(blocks);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        GameInstanceNode* o = objectOf(pack, static_cast<std::uint32_t>(i + 2));
        ASSERT_NE(o, nullptr);
        // parse is called directly, as a load would go on to build the object through its type,
        // and this type has neither native type nor class. The params also stay in the payload
        // here, where a build would hand them over and free them.
        GameInstanceNode::parse(&o->payload, o, reinterpret_cast<const std::uint8_t*>(cases[i].block.data()),
                                cases[i].block.size());
        EXPECT_EQ(o->payload.gameType.id(), idIn(pack, 1));
        EXPECT_EQ(o->payload.gameType.node(), packType(pack));
        // A null pointer reads as empty text, so the case without a params line accepts either.
        std::string params = o->payload.params ? o->payload.params : "";
        if (cases[i].params) {
            EXPECT_EQ(params, cases[i].params);
        } else {
            EXPECT_EQ(params, std::string(2048, 'w'));
        }
    }
}

// The upper half of the number picks the pack and the lower half the node in it. 0x10005 is node 5
// of the first referenced pack, while a plain 1, as in the other tests, is node 1 of the object's
// own pack.
TEST_F(GameObjectTest, TheGameTypeLineIsMappedThroughThePackAndMustNameAGameType) {
    PackWriter other;
    PackNodeRecord t;
    t.id = 5;
    t.type = U_TGAME;
    other.addNode(t);
    PackNodeRecord m;
    m.id = 6;
    m.type = U_MESH;
    other.addNode(m);
    ASSERT_TRUE(other.writeFile("other.rpk"));

    PackWriter w;
    // The first reference added is the one that 0x1xxxx names.
    w.addReference("other.rpk");
    PackNodeRecord a;
    a.id = 2;
    a.type = U_IGAME;
    a.data = GameObjectBlockWriter().text("gametype 0x10005\n").build();
    w.addNode(a);
    PackNodeRecord b = a;
    b.id = 3;
    b.data = GameObjectBlockWriter().text("gametype 0x10006\n").build();
    w.addNode(b);
    ASSERT_TRUE(w.writeFile("main.rpk"));
    int pack = engine().registerPack("main.rpk");
    GameInstanceNode* good = objectOf(pack, 2);
    GameInstanceNode* mesh = objectOf(pack, 3);
    ASSERT_TRUE(good && mesh);
    std::string ga = a.data, gb = b.data;
    GameInstanceNode::parse(&good->payload, good, reinterpret_cast<const std::uint8_t*>(ga.data()), ga.size());
    GameInstanceNode::parse(&mesh->payload, mesh, reinterpret_cast<const std::uint8_t*>(gb.data()), gb.size());
    // Registering the name again gives the index under which main.rpk's reference was resolved, so
    // both ids can be compared.
    int otherIndex = engine().registerPack("other.rpk");
    EXPECT_EQ(good->payload.gameType.id(), idIn(otherIndex, 5));
    // Node 6 exists but is a U_MESH. The reference is left at id 0 rather than bound to a node of
    // the wrong type.
    EXPECT_EQ(mesh->payload.gameType.id(), 0u) << "a mesh is no game type";
}

// The centre stays put, so each half extent grows to the farthest reach on either side. In x the
// first child reaches 4 + 1 = 5, giving 5; in y the second reaches -2 - 1 = -3, giving 3; in z
// both stay within 0.5, so the 1 remains.
TEST_F(GameObjectTest, ExtentGrowsPerAxisAroundAFixedCentre) {
    // Own box: centre (0, 0, 0), half extents (1, 1, 1). Children: one reaching to x = 5, one down
    // to y = -3, one without a bound (it has no extent to cover).
    PackNodeRecord none = embedded(0x13, U_IRENDER);
    std::string block = GameObjectBlockWriter()
                            .records({boxed(0x10, 4, 0, 0, 1, 0.5f, 0.5f), boxed(0x11, 0, -2, 0, 0.5f, 1, 0.5f), none})
                            .extent({1})
                            .build();
    PackWriter w;
    w.addReference("far.rpk");
    PackNodeRecord o;
    o.id = 2;
    o.type = U_IGAME;
    o.flags = 1;
    float box[6] = {0, 0, 0, 1, 1, 1};
    std::copy(box, box + 6, o.box);
    o.data = block;
    w.addNode(o);
    ASSERT_TRUE(w.writeFile("extent.rpk"));
    PackWriter far;
    PackNodeRecord farNode = embedded(1, U_MESH);
    far.addNode(farNode);
    // Written before extent.rpk is registered and its object loaded, since that load reads this
    // file's table.
    ASSERT_TRUE(far.writeFile("far.rpk"));
    int pack = engine().registerPack("extent.rpk");
    GameInstanceNode* node = objectOf(pack, 2);
    ASSERT_NE(node, nullptr);
    node->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
    // v[0] to v[2] are the centre, v[3] to v[5] the half extents.
    const BoundVolume& b = node->bound;
    EXPECT_EQ(b.mode, kBoundBox);
    EXPECT_FLOAT_EQ(b.v[0], 0.0f);
    EXPECT_FLOAT_EQ(b.v[1], 0.0f);
    EXPECT_FLOAT_EQ(b.v[2], 0.0f);
    EXPECT_FLOAT_EQ(b.v[3], 5.0f);
    EXPECT_FLOAT_EQ(b.v[4], 3.0f);
    EXPECT_FLOAT_EQ(b.v[5], 1.0f);
    // No node of far.rpk is fetched by the test, so its loaded state comes from loading the
    // object.
    Pack* farPack = engine().pack(engine().registerPack("far.rpk"));
    ASSERT_NE(farPack, nullptr);
    EXPECT_EQ(farPack->state(), kPackLoaded) << "the referenced pack's table is read";
}

TEST_F(GameObjectTest, PhysicsFacesAndVerticesAreReadAndFacesNamingMissingVerticesDropped) {
    // A face is its material, three vertex indices and a normal. With nine floats there are three
    // vertices, 0 to 2, so the index 3 in the second face has nothing to name.
    GameObjectFace f1{3, {0, 1, 2}, {0, 1, 0}};
    GameObjectFace bad{4, {0, 1, 3}, {1, 0, 0}};
    GameObjectFace f2{-1, {2, 1, 0}, {0, 0, 1}};
    std::string block = GameObjectBlockWriter()
                            .physics({f1, bad, f2}, {0, 0, 0, 1, 0, 0, 0, 0, 1})
                            .polygons({{7, 1, 2, 0xAB}, {8, 0, 0, 0}})
                            .build();
    int pack = writeObjects({block});
    GameInstanceNode* o = loadObject(pack, 2);
    ASSERT_NE(o, nullptr);
    GameInstancePayload& p = o->payload;
    ASSERT_EQ(p.vertexCount, 3);
    EXPECT_FLOAT_EQ(p.vertices[1][0], 1.0f);
    EXPECT_FLOAT_EQ(p.vertices[2][2], 1.0f);
    // The kept faces close up: f2 moves from place 2 to place 1, so a face's index in the payload
    // need not be its index in the block.
    ASSERT_EQ(p.faceCount, 2);
    EXPECT_EQ(p.faces[0].material, 3);
    EXPECT_EQ(p.faces[1].material, -1);
    EXPECT_EQ(p.faces[1].vertex[0], 2);
    EXPECT_FLOAT_EQ(p.faces[1].normal[2], 1.0f);
    EXPECT_EQ(p.faces[0].shape, nullptr);
    EXPECT_NE(errorLog().find("1 of its 3 collision faces"), std::string::npos) << errorLog();

    ASSERT_EQ(p.polygonCount, 2);
    // A polygon is a head of 12 bytes, then 56 for each of its first count and 12 for each of its
    // second. The first has counts 1 and 2, so 12 + 56 + 24 = 92 bytes; the second has none, so
    // 12. Together they take 104.
    ASSERT_EQ(p.polygonBytes, 12u + 56 + 24 + 12u);
    const auto* bytes = static_cast<const std::uint8_t*>(p.polygons);
    EXPECT_EQ(readU32(bytes), 7u);
    EXPECT_EQ(readU32(bytes + 4), 1u);
    // The fill byte starts right behind the head, and the next polygon's head right behind the 92
    // bytes of the first, with no padding between.
    EXPECT_EQ(bytes[12], 0xAB);
    EXPECT_EQ(readU32(bytes + 12 + 56 + 24), 8u);
}

TEST_F(GameObjectTest, ADamagedBlockIsReadUpToItsDamageAndLogged) {
    // Each case ends in a damaged part; what comes before it must be there, nothing after it.
    std::string good = GameObjectBlockWriter().text("params kept\n").build();
    // The tail is appended to a sound block, so it is read as the next chunk after the text.
    auto after = [&](const std::string& tail) { return good + tail; };
    auto u32s = [](std::initializer_list<std::uint32_t> v) {
        std::string s;
        for (std::uint32_t x : v) appendU32(s, x);
        return s;
    };
    std::string cutRecord(kNodeRecordHead, '\0');
    cutRecord[8] = static_cast<char>(U_MESH);
    cutRecord[22] = static_cast<char>(255);  // an alias the block does not hold
    struct Case {
        const char* name;
        std::string block;
        const char* logged;
        // False for the cases whose damage lies in the skipped words or the records, because those
        // come before the text chunk.
        bool keepsParams;
    };
    // The first word after a tag is the chunk's length. PHYS and POLY give 0 here and still have
    // their counts read, so a count has to be held against the bytes left in the block. The RSD
    // case claims 1000 bytes where 12 follow, and EXTP claims 64 where 4 follow.
    std::vector<Case> cases = {
        {"skipped words", u32s({0xFFFFFFFFu}), "the skipped words", false},
        {"record count", u32s({0, 0x7FFFFFFFu}), "the embedded node records", false},
        {"cut record", u32s({0, 1}) + cutRecord, "an embedded node record", false},
        {"chunk length", after(u32s({0x1234, 0xFFFFFF00u})), "a chunk runs", true},
        {"rsd length", after(std::string("RSD\0", 4) + u32s({1000}) + "params lost\n"), "\"RSD\" chunk", true},
        {"face count", after(std::string("PHYS") + u32s({0, 0x40000000u})), "faces of a \"PHYS\"", true},
        {"vertex count", after(std::string("PHYS") + u32s({0, 0, 0x20000000u})), "vertices of a \"PHYS\"", true},
        {"polygon count", after(std::string("POLY") + u32s({0, 0, 0xFFFFFFFFu})), "polygons of a \"POLY\"", true},
        {"polygon records", after(std::string("POLY") + u32s({0, 0, 1, 0, 0xFFFFFFFFu, 0xFFFFFFFFu})),
         "a polygon of a \"POLY\"", true},
        {"extent length", after(std::string("EXTP") + u32s({64, 1})), "\"EXTP\" chunk", true},
        {"half a chunk head", after("PH"), "a chunk head", true},
    };
    std::vector<std::string> blocks;
    for (const Case& c : cases) blocks.push_back(c.block);
    int pack = writeObjects(blocks);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Each case starts with an empty log, or the report of an earlier case could satisfy the
        // search.
        std::remove("error.log");
        GameInstanceNode* o = loadObject(pack, static_cast<std::uint32_t>(i + 2));
        ASSERT_NE(o, nullptr);
        // Damage does not fail the load: the object counts as loaded with what could be read.
        EXPECT_TRUE(o->isLoaded());
        std::string log = errorLog();
        EXPECT_NE(log.find(cases[i].logged), std::string::npos) << log;
        EXPECT_NE(log.find(hex(o->id)), std::string::npos) << log;
        EXPECT_NE(log.find("objects.rpk"), std::string::npos) << log;
        EXPECT_EQ(o->payload.params != nullptr, cases[i].keepsParams);
        // A count that cannot be met leaves no faces at all, not a part of them.
        EXPECT_EQ(o->payload.faceCount, 0);
        EXPECT_EQ(o->payload.polygons, nullptr);
    }
}

TEST_F(GameObjectTest, AnObjectOfAMissingPackParsesNothingAndStaysUnloaded) {
    ResourceDescriptor d;
    d.type = U_IGAME;
    // The upper half of an id is the pack's index and the lower half the id within it, here node 2
    // of pack 5.
    d.id = 0x00050002;  // pack 5 does not exist
    auto* o = asObject(engine().createNodeUnder(d.id, 0, d, nullptr, nullptr, 0));
    ASSERT_NE(o, nullptr);
    std::string block = GameObjectBlockWriter().text("params x\n").build();
    int before = engine().liveGameObjects;
    // The block itself is sound, so the result of 0 comes from the pack alone. Without the pack
    // the ids in a block could not be mapped.
    EXPECT_EQ(GameInstanceNode::parse(&o->payload, o, reinterpret_cast<const std::uint8_t*>(block.data()), block.size()),
              0.0f);
    EXPECT_FALSE(o->isLoaded());
    EXPECT_EQ(o->payload.params, nullptr);
    EXPECT_EQ(engine().liveGameObjects, before);
}

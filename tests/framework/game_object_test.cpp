// Game objects: building from packs and at run time, detail, updates, unloading and death.
#include "game_object_fixture.h"

#include "vm/objects/field_api.h"

// ---- Building from a pack ----

TEST_F(GameObjectTest, APackObjectIsBuiltOnItsFirstUse) {
    Class* probe = probeClass();
    ASSERT_NE(probe, nullptr);
    // Node 1 is the type and node 2 the object, so "gametype 1" binds the two within the pack.
    int pack = writeObjects({GameObjectBlockWriter().text("gametype 1\nparams speed=3\n").build()});
    GameType* type = packType(pack);
    ASSERT_NE(type, nullptr);
    auto* native = new RecordingType;
    type->payload.nativeType = native;
    type->payload.scriptClass = probe;
    // Values picked to show that the object copies them from its type when it is built.
    type->payload.lodAmplitude = 2.0f;
    type->payload.lodBias = 0.25f;
    // The type's record brings no data, so the test fills the payload and marks the type as loaded
    // itself. This has to come before the object's load, which builds through the type.
    type->setLoaded(1);
    type->detail = 1.0f;

    int before = engine().liveGameObjects;
    GameInstanceNode* o = loadObject(pack, 2);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->isLoaded());
    EXPECT_FLOAT_EQ(o->detail, 1.0f);
    EXPECT_EQ(engine().liveGameObjects, before + 1);
    EXPECT_FLOAT_EQ(o->lodAmplitude, 2.0f);
    EXPECT_FLOAT_EQ(o->lodBias, 0.25f);
    EXPECT_EQ(native->createdFor, o);
    ASSERT_NE(o->payload.nativeInstance, nullptr);
    // The native instance holds a reference back to its node, which the two need to find each
    // other.
    EXPECT_EQ(o->payload.nativeInstance->ref.node(), o);
    EXPECT_EQ(o->payload.params, nullptr) << "handed to createInstance, then freed";

    // The constructor ran to its end, with the node's id, on its own thread, before the load
    // returned; the script object had its peer, a handle of a reference to the node, before its
    // constructor ran, as a run-time object's has.
    Instance* object = o->payload.scriptObject;
    ASSERT_NE(object, nullptr);
    // The payload is not something the collector looks into, so the script object is pinned for as
    // long as the node holds it.
    EXPECT_TRUE(object->flags & kInstancePinned);
    EXPECT_EQ(staticInt(probe, "made"), 1);
    EXPECT_EQ(static_cast<std::uint32_t>(staticInt(probe, "lastId")), o->id);
    EXPECT_EQ(vm_get_int_field(object, "steps"), 50);
    auto handle = static_cast<Handle>(vm_get_int_field(object, "ptr"));
    // seenPtr is what the constructor found in ptr. Being equal to the handle, it shows that ptr
    // was set before the constructor ran.
    EXPECT_EQ(vm_get_int_field(object, "seenPtr"), static_cast<std::int32_t>(handle));
    auto* peer = handles().get<ResourceRef>(handle);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->node(), o);
    // The native instance comes first, then the script constructor, then the adding to the world,
    // then postCreate. Unlike a run-time object, a pack object has no fit and broadPhase steps
    // after that.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"createInstance speed=3", "script on THRD-CREATE priority 10",
                                                 "addObject " + hex(o->id), "postCreate"}));

    // Built once: a further load changes nothing.
    gEvents.clear();
    // With the object already loaded, load gives back its detail and does not look at the data, so
    // null is no harm here.
    EXPECT_FLOAT_EQ(o->load(nullptr, 1.0f), 1.0f);
    EXPECT_TRUE(gEvents.empty());
    EXPECT_EQ(staticInt(probe, "made"), 1);
}

// The child's id 0x30 is not in the pack's table; the node is made by hand under the parent.
// Neither block has a gametype line, so both load without a type to build them.
TEST_F(GameObjectTest, APackObjectTakesItsParentsCollisionOwnerAndLoadsItsParentFirst) {
    int pack = writeObjects({GameObjectBlockWriter().build()});
    GameInstanceNode* parent = objectOf(pack, 2);
    ASSERT_NE(parent, nullptr);
    ResourceDescriptor d;
    d.type = U_IGAME;
    d.id = idIn(pack, 0x30);
    auto* child = asObject(engine().createNodeUnder(d.id, parent->id, d, parent, nullptr, 0));
    ASSERT_NE(child, nullptr);
    // The parent owns the collision of its subtree.
    parent->payload.collisionOwner.set(parent);
    std::string block = GameObjectBlockWriter().build();
    // load is called on the child only. That the parent is loaded afterwards is the child's doing.
    child->load(block.data(), 1.0f);
    EXPECT_TRUE(parent->isLoaded()) << "the parent loads first";
    EXPECT_TRUE(child->isLoaded());
    EXPECT_EQ(child->payload.collisionOwner.node(), parent);
}

TEST_F(GameObjectTest, ATypeWithoutNativeTypeOrClassCannotBuildAnObject) {
    int pack = writeObjects({GameObjectBlockWriter().text("gametype 1\n").build()});
    GameType* type = packType(pack);
    ASSERT_NE(type, nullptr);
    // The type is loaded and of the right kind, but nativeType and scriptClass are both left null.
    // That is what makes the build fail, not a missing type.
    type->setLoaded(1);
    type->detail = 1.0f;
    GameInstanceNode* o = objectOf(pack, 2);
    // The fatal reports return here, so that the engine's load finishes as it would not.
    capture.throwOnExit = false;
    o->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
    // One report and no more: the load ends without a second fatal exit.
    ASSERT_EQ(capture.exits.size(), 1u);
    EXPECT_EQ(capture.exits[0], 0);
    EXPECT_EQ(lastError(), "load: Undefined GameType Constructor! " + hex(type->id) + " (pack_type)");
    // Nor can it be destroyed.
    o->unload(kUnloadForced);
    EXPECT_EQ(lastError(), "unload: Undefined GameType Destructor! " + hex(type->id) + " (pack_type)");
}

// ---- Detail, requests and updates ----

TEST_F(GameObjectTest, DetailIsScaledByTheLodValuesUnclampedAndTheLargerKeptWithinAFrame) {
    ResourceNode* world = makeWorld();
    // An empty type reference gives an object with no native instance, which is enough to try the
    // detail values.
    GameInstanceNode* o = createGameInstanceNode(refTo(world), ResourceRef(), nullptr, nullptr);
    ASSERT_NE(o, nullptr);
    o->lodAmplitude = 2.0f;
    o->lodBias = 0.5f;
    struct Step {
        bool newFrame;
        float value;
        float requested;  // value × 2 + 0.5, or the larger one within the frame
    };
    // Both setters follow the same rule, so the steps run over each pair of setter and field
    // through pointers to members.
    for (auto [setter, field] : {std::pair{&ResourceNode::setRequestedDetail, &ResourceNode::requestedDetail},
                                 std::pair{&ResourceNode::setKeepDetail, &ResourceNode::keepDetail}}) {
        ++frameCounter;
        // 0.5 gives 0.5 × 2 + 0.5 = 1.5. In the same frame 0.25 would give 1.0, so 1.5 stays, and
        // 1.0 raises it to 2.5. A new frame starts afresh: 0 gives 0.5, and -1 gives -1.5, which
        // is not clamped to 0.
        for (Step s : {Step{true, 0.5f, 1.5f}, Step{false, 0.25f, 1.5f}, Step{false, 1.0f, 2.5f}, Step{true, 0.0f, 0.5f},
                       Step{true, -1.0f, -1.5f}}) {
            if (s.newFrame) ++frameCounter;
            (o->*setter)(s.value);
            EXPECT_FLOAT_EQ(o->*field, s.requested) << s.value;
        }
    }
}

TEST_F(GameObjectTest, UpdatesRunAtOnceOrOncePerFrameInTheNextFrame) {
    auto* native = new RecordingType;
    GameType* type = makeType(native, nullptr);
    ResourceNode* world = makeWorld();
    GameInstanceNode* o = createGameInstanceNode(refTo(world), refTo(type), "", nullptr);
    ASSERT_NE(o, nullptr);
    o->setKeepDetail(0.5f);
    // An object updates once per frame at most, so a new frame makes sure that the next request
    // can run.
    ++frameCounter;

    // b = c = 0: at once, not queued.
    EXPECT_EQ(o->request(0.5f, 0.0f, 0.0f), 0);
    EXPECT_EQ(native->updates.size(), 1u);
    // RIF_INSTANTUPDATE: at once too; the same frame does not update twice.
    o->flags |= RIF_INSTANTUPDATE;
    EXPECT_EQ(o->request(0.5f, 1.0f, 1.0f), 0);
    // Still one: the request ran at once, but the object had been updated in this frame already.
    EXPECT_EQ(native->updates.size(), 1u);
    o->flags &= ~RIF_INSTANTUPDATE;

    // Inside the update range nothing is queued; flag 0x4000 or a detail outside it queues.
    ++frameCounter;
    // The result tells whether the update has to be queued: 0 for no, 1 for yes. Calling request
    // on the node queues nothing by itself; the engine's requestUpdate below does that.
    EXPECT_EQ(o->request(0.5f, 1.0f, 1.0f), 0);
    o->payload.payloadFlags |= kGameObjectQueueUpdates;
    EXPECT_EQ(o->request(0.5f, 1.0f, 1.0f), 1);
    // The flag is cleared so that the next 1 can only come from the detail of 1.5 lying outside
    // the update range.
    o->payload.payloadFlags = 0;
    EXPECT_EQ(o->request(1.5f, 1.0f, 1.0f), 1);

    // Two requests through the engine in one frame: one update, in the next frame.
    native->updates.clear();
    o->payload.payloadFlags |= kGameObjectQueueUpdates;
    engine().requestUpdate(o, 0.5f, 1.0f, 1.0f);
    engine().requestUpdate(o, 0.5f, 1.0f, 1.0f);
    // The second request finds the object queued already and adds no second entry.
    EXPECT_EQ(engine().pendingUpdates(), 1);
    engine().processUpdateQueue();
    // Entries wait for a later frame than the one they were queued in, so processing the queue now
    // runs nothing.
    EXPECT_TRUE(native->updates.empty());
    ++frameCounter;
    engine().processUpdateQueue();
    EXPECT_EQ(native->updates.size(), 1u);
    EXPECT_EQ(engine().pendingUpdates(), 0);
}

TEST_F(GameObjectTest, AnUpdateOutsideTheRangeLetsTheNativeTypeChooseANewOne) {
    auto* native = new RecordingType;
    GameType* type = makeType(native, nullptr);
    GameInstanceNode* o = createGameInstanceNode(refTo(makeWorld()), refTo(type), "", nullptr);
    ASSERT_NE(o, nullptr);
    ++frameCounter;
    o->setKeepDetail(0.5f);
    // The lower bound is lifted to 0.6, above the keep detail of 0.5, which puts the object
    // outside its range. The update then asks the native type for a new range, and the 0.4 to 0.6
    // it gets holds 0.5 again.
    o->payload.updateLow = 0.6f;
    gEvents.clear();
    EXPECT_EQ(o->update(0.0f, nullptr), 1);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"update", "selectLod"}));
    EXPECT_FLOAT_EQ(o->payload.updateLow, 0.4f);
    EXPECT_FLOAT_EQ(o->payload.updateHigh, 0.6f);
    ASSERT_EQ(native->updates.size(), 1u);
    EXPECT_FLOAT_EQ(native->updates[0], 0.5f) << "the keep detail, not the argument";
    EXPECT_EQ(o->update(0.0f, nullptr), 0) << "once per frame";

    GameType* empty = makeType(nullptr, nullptr, "empty_type");
    o->payload.gameType.set(empty);
    // Without a new frame the update would return 0 before it came to the type.
    ++frameCounter;
    EXPECT_THROW(o->update(0.0f, nullptr), FatalExit);
    EXPECT_EQ(lastError(), "unload: Undefined GameType Update method!");
    // The native instance was made by the first type and has to go back through it, so the
    // reference is restored before the object is torn down.
    o->payload.gameType.set(type);
}

// ---- Unloading ----

TEST_F(GameObjectTest, UnloadReleasesEverythingInOrderAndTheNextUseBuildsItAgain) {
    Class* probe = probeClass();
    GameObjectFace face{1, {0, 1, 2}, {0, 1, 0}};
    std::string block = GameObjectBlockWriter()
                            .records({[] {
                                PackNodeRecord r;
                                r.id = 0x40;
                                r.type = U_IRENDER;
                                return r;
                            }()})
                            .text("gametype 1\nparams p\n")
                            .physics({face}, {0, 0, 0, 1, 0, 0, 0, 0, 1})
                            .polygons({{1, 1, 1, 0}})
                            .build();
    int pack = writeObjects({block});
    GameType* type = packType(pack);
    auto* native = new RecordingType;
    type->payload.nativeType = native;
    type->payload.scriptClass = probe;
    type->setLoaded(1);
    type->detail = 1.0f;
    GameInstanceNode* o = loadObject(pack, 2);
    ASSERT_NE(o, nullptr);
    Instance* object = o->payload.scriptObject;
    // A made-up shape, used only as a number: the recording type prints it when the face's shape
    // is released.
    o->payload.faces[0].shape = reinterpret_cast<void*>(std::uintptr_t{77});
    // The id is kept to look the child up again after it has gone and come back.
    std::uint32_t childId = idIn(pack, 0x40);
    ASSERT_NE(engine().getNode(childId, 0), nullptr);
    int live = engine().liveGameObjects;

    gEvents.clear();
    // Unforced, and still carried out: the object can be read from its pack again. The result is 0
    // when the object was unloaded and 1 when it refused.
    EXPECT_EQ(o->unload(0), 0);
    // The native instance goes before the face shapes. The number after destroyInstance is the
    // unload flags passed on, here 0.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"destroyInstance 0", "releaseFaceShape 77"}));
    EXPECT_FALSE(o->isLoaded());
    EXPECT_EQ(engine().liveGameObjects, live - 1);
    EXPECT_EQ(o->payload.nativeInstance, nullptr);
    EXPECT_EQ(o->payload.scriptObject, nullptr);
    // The payload's pointer is null by now, so the flag is read through the copy taken before the
    // unload.
    EXPECT_FALSE(object->flags & kInstancePinned) << "handed to the collector";
    // The type reference goes too; the next parse binds it again from the gametype line.
    EXPECT_EQ(o->payload.gameType.id(), 0u);
    EXPECT_EQ(o->payload.faces, nullptr);
    EXPECT_EQ(o->payload.vertices, nullptr);
    EXPECT_EQ(o->payload.polygons, nullptr);
    EXPECT_EQ(o->firstChild(), nullptr) << "the embedded child goes; the next parse makes it again";
    EXPECT_EQ(native->instanceCount, 0);

    loadObject(pack, 2);
    EXPECT_TRUE(o->isLoaded());
    EXPECT_NE(o->payload.scriptObject, nullptr);
    EXPECT_NE(engine().getNode(childId, 0), nullptr);
    // The constructor ran a second time, so the script object is a new one and not the old one
    // taken up again.
    EXPECT_EQ(staticInt(probe, "made"), 2);
}

TEST_F(GameObjectTest, ARefusedDestroyKeepsTheObjectWholeAndSoDoesARefusingChild) {
    auto* native = new RecordingType;
    GameType* type = makeType(native, nullptr);
    ResourceNode* world = makeWorld();
    GameInstanceNode* parent = createGameInstanceNode(refTo(world), refTo(type), "", "parent");
    GameInstanceNode* child = createGameInstanceNode(refTo(parent), refTo(type), "", "child");
    ASSERT_TRUE(parent && child);
    parent->payload.collisionOwner.set(parent);
    // From here on the native type turns down every destroyInstance, which an unload has to
    // respect even when it is forced.
    native->refuseDestroy = true;

    // The native type is asked before anything is released, so a refusal leaves nothing half
    // undone.
    EXPECT_EQ(child->unload(kUnloadForced), 1);
    EXPECT_TRUE(child->isLoaded());
    EXPECT_NE(child->payload.nativeInstance, nullptr);
    EXPECT_EQ(child->payload.gameType.node(), type);

    // The parent asks its child first; the refusal keeps the parent with its references and child.
    gEvents.clear();
    // A new frame gives lastUse a value that it could not have had from the creation.
    ++frameCounter;
    EXPECT_EQ(parent->unload(kUnloadForced), 1);
    // 3 is kUnloadForced with 2 added. There is no second event: once the child refuses, the
    // parent's own native instance is not asked.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"destroyInstance 3"})) << "the child, asked with flags | 2";
    EXPECT_TRUE(parent->isLoaded());
    EXPECT_EQ(parent->lastUse, frameCounter) << "a refusing child touches its parent";
    EXPECT_EQ(parent->payload.gameType.node(), type);
    EXPECT_EQ(parent->payload.collisionOwner.node(), parent);
    EXPECT_EQ(parent->firstChild(), child);
    // Lifted again so that the objects can be destroyed when the tree is taken down.
    native->refuseDestroy = false;
}

TEST_F(GameObjectTest, RunTimeObjectsAreNeverTrimmedButAForcedUnloadTakesThemAndTheirChildren) {
    auto* native = new RecordingType;
    GameType* type = makeType(native, nullptr);
    ResourceNode* world = makeWorld();
    GameInstanceNode* o = createGameInstanceNode(refTo(world), refTo(type), "", nullptr);
    ASSERT_NE(o, nullptr);
    // The flag marks an object that no pack could bring back, and it is what keeps an unforced
    // unload away.
    EXPECT_TRUE(o->flags & RIF_UNREPRODUCABLE);
    GameInstanceNode* kept = createGameInstanceNode(refTo(o), refTo(type), "", "kept");
    ASSERT_NE(kept, nullptr);
    // A reference loses its node when the node is deleted, so it can be asked afterwards where a
    // plain pointer could not.
    ResourceRef keptRef = refTo(kept);

    // The budget is over and the object long unused: trimming passes it by.
    engine().setBudget(U_IGAME, 0, 0);
    frameCounter += 100;
    engine().trim(1);
    engine().trim(0);
    EXPECT_TRUE(o->isLoaded());
    EXPECT_EQ(o->unload(0), 1);
    EXPECT_EQ(o->lastUse, frameCounter) << "an unforced unload only touches it";

    // A forced unload: the run-time child (unreproducable too) goes, and the object is empty.
    int live = engine().liveGameObjects;
    EXPECT_EQ(o->unload(kUnloadForced), 0);
    EXPECT_FALSE(o->isLoaded());
    // The emptied object has nothing left that could not be made again, so the flag goes with the
    // contents.
    EXPECT_FALSE(o->flags & RIF_UNREPRODUCABLE);
    EXPECT_EQ(keptRef.node(), nullptr);
    // Two fewer, the object and its child.
    EXPECT_EQ(engine().liveGameObjects, live - 2);
    EXPECT_EQ(native->instanceCount, 0);
}

// The tree's end takes the game objects before the types they were made from, wherever in the
// tree either lies: every record goes back through its type.
TEST_F(GameObjectTest, AtTheTreesEndObjectsGoBeforeTheirTypes) {
    auto* native = new RecordingType;
    GameType* type = makeType(native, nullptr);  // the root's first child
    // Made after the type, so the type stands before the objects in the tree. Plain tree order
    // would take the type first.
    ResourceNode* world = makeWorld();
    ASSERT_NE(createGameInstanceNode(refTo(world), refTo(type), "", "child"), nullptr);
    ASSERT_NE(createGameInstanceNode(refTo(world), refTo(type), "", "sibling"), nullptr);
    int pack = writeObjects({GameObjectBlockWriter().text("gametype 1\n").build()});
    GameType* packed = packType(pack);
    ASSERT_NE(packed, nullptr);
    auto* packNative = new RecordingType;
    packed->payload.nativeType = packNative;
    packNative->typeRef.set(packed);
    packed->setLoaded(1);
    packed->detail = 1.0f;
    // The pack's object is built through the pack's own type, which adds a third instance to the
    // two run-time ones.
    ASSERT_NE(loadObject(pack, 2)->payload.nativeInstance, nullptr);
    EXPECT_EQ(native->instanceCount, 2);
    EXPECT_EQ(packNative->instanceCount, 1);

    gEvents.clear();
    engine().deinit();
    int destroyed = 0;
    // The comparison gives 1 for a line that starts with destroyInstance and 0 otherwise, so the
    // sum counts the instances destroyed: two of the first type and one of the pack's.
    for (const std::string& e : gEvents) destroyed += e.rfind("destroyInstance", 0) == 0;
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(errorLog().find("still has"), std::string::npos) << errorLog();
    EXPECT_EQ(engine().liveNodes, 0);
}

TEST_F(GameObjectTest, AnUnforcedUnloadKeepsChildrenItDidNotMake) {
    // Children of another pack and run-time unreproducable ones stay; the pack's table child stays
    // too, as a load could not make it again; the embedded one goes.
    PackWriter w;
    PackNodeRecord o;
    o.id = 2;
    o.type = U_IGAME;
    o.data = GameObjectBlockWriter().records({[] {
                                                  PackNodeRecord r;
                                                  r.id = 0x50;
                                                  r.type = U_MESH;
                                                  return r;
                                              }()})
                 .build();
    w.addNode(o);
    PackNodeRecord tableChild;
    // A table child is a node of the pack in its own right that names node 2 as its parent. The
    // record 0x50 above is instead part of node 2's data.
    tableChild.parentId = 2;
    tableChild.id = 3;
    tableChild.type = U_IGAME;
    w.addNode(tableChild);
    ASSERT_TRUE(w.writeFile("kids.rpk"));
    int pack = engine().registerPack("kids.rpk");
    GameInstanceNode* node = loadObject(pack, 2);
    ASSERT_NE(node, nullptr);
    ResourceDescriptor rd;
    rd.type = U_IRENDER;
    rd.id = engine().allocRuntimeId();
    // This node and the plain one below are made alike under the object. Only the flag differs, so
    // it alone decides which of them outlives the unforced unload.
    ResourceNode* unrepro = engine().createNodeUnder(rd.id, node->id, rd, node, nullptr, 0);
    unrepro->flags |= RIF_UNREPRODUCABLE;
    rd.id = engine().allocRuntimeId();
    ResourceNode* plain = engine().createNodeUnder(rd.id, node->id, rd, node, nullptr, 0);
    // References stand in for the nodes, because some of the nodes are deleted by the unload and a
    // reference then gives null.
    ResourceRef unreproRef = refTo(unrepro), plainRef = refTo(plain);
    ResourceRef tableRef = refTo(engine().getNode(idIn(pack, 3), 0));
    ResourceRef embeddedRef = refTo(engine().getNode(idIn(pack, 0x50), 0));
    ASSERT_TRUE(tableRef.node() && embeddedRef.node());

    EXPECT_EQ(node->unload(0), 0);
    EXPECT_NE(unreproRef.node(), nullptr);
    EXPECT_EQ(plainRef.node(), nullptr);
    EXPECT_NE(tableRef.node(), nullptr);
    // The embedded child can go, since parsing the block makes it anew.
    EXPECT_EQ(embeddedRef.node(), nullptr);

    // The object was emptied above, so it is loaded again to give the forced unload something to
    // take. Forced, it takes the kept children as well.
    node->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(node->unload(kUnloadForced), 0);
    EXPECT_EQ(unreproRef.node(), nullptr);
    EXPECT_EQ(tableRef.node(), nullptr);
}

// ---- Run-time creation ----

TEST_F(GameObjectTest, ARunTimeObjectIsBuiltAtOnceWithAHandleForItsScriptPeer) {
    Class* probe = probeClass();
    auto* native = new RecordingType;
    GameType* type = makeType(native, probe);
    type->payload.lodAmplitude = 3.0f;
    ResourceNode* world = makeWorld();
    int live = engine().liveGameObjects;
    // The params are passed on whole, blank included, as the event "createInstance a b" shows.
    // Only text read from a pack is cut to its first word.
    GameInstanceNode* o = createGameInstanceNode(refTo(world), refTo(type), "a b", nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->parent(), world);
    EXPECT_TRUE(isRuntimeId(o->id));
    // The alias given was null, and this is the name used in its place.
    EXPECT_STREQ(o->alias, "_gameinst");
    EXPECT_EQ(o->type, U_IGAME);
    EXPECT_EQ(o->flags & (RIF_INSTANCE | RIF_OBJECT | RIF_UNREPRODUCABLE), RIF_INSTANCE | RIF_OBJECT | RIF_UNREPRODUCABLE);
    EXPECT_TRUE(o->isLoaded());
    EXPECT_FLOAT_EQ(o->detail, 1.0f);
    EXPECT_FLOAT_EQ(o->lodAmplitude, 3.0f);
    EXPECT_EQ(engine().liveGameObjects, live + 1);
    std::string id = hex(o->id);
    // The steps of a pack object, then fit and broadPhase for the new node.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"createInstance a b", "script on THRD-CREATE priority 10", "addObject " + id,
                                                 "postCreate", "fit " + id, "broadPhase " + id}));

    // "ptr" held the handle while the constructor ran; it names a reference bound to the node.
    Instance* object = o->payload.scriptObject;
    ASSERT_NE(object, nullptr);
    Handle handle = static_cast<Handle>(vm_get_int_field(object, "ptr"));
    EXPECT_EQ(vm_get_int_field(object, "seenPtr"), static_cast<std::int32_t>(handle));
    auto* peer = static_cast<ResourceRef*>(handles().getRaw(handle, ResourceRef::kHandleKind));
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->node(), o);
    // A handle is looked up together with its kind; asking for the same number as another kind
    // finds nothing.
    EXPECT_EQ(handles().getRaw(handle, kHandleDefinitionBlock), nullptr) << "a handle of its own kind";
    EXPECT_EQ(static_cast<std::uint32_t>(staticInt(probe, "lastId")), o->id);

    // The peer outlives the node: unbound afterwards, still the script object's.
    delete o;
    EXPECT_EQ(peer->node(), nullptr);
    EXPECT_EQ(peer->id(), 0u);
    EXPECT_EQ(handles().getRaw(handle, ResourceRef::kHandleKind), peer);
    EXPECT_FALSE(object->flags & kInstancePinned);
    // The peer is left to the script object's side, so the test cleans it up. The handle is
    // removed first, so that it never names a deleted reference.
    handles().remove(handle);
    delete peer;
}

TEST_F(GameObjectTest, RunTimeCreationRefusesWhatItCannotBuild) {
    GameType* type = makeType(new RecordingType, nullptr);
    ResourceNode* world = makeWorld();
    // No parent: null. No type: an empty object.
    EXPECT_EQ(createGameInstanceNode(ResourceRef(), refTo(type), "", nullptr), nullptr);
    // Names are cut to 31 characters; this one has 35.
    GameInstanceNode* bare = createGameInstanceNode(refTo(world), ResourceRef(), "", "a_name_longer_than_thirty_one_chars");
    ASSERT_NE(bare, nullptr);
    EXPECT_STREQ(bare->alias, "a_name_longer_than_thirty_one_c");
    EXPECT_EQ(bare->payload.nativeInstance, nullptr);
    // An object without a type still counts as loaded, with nothing built behind it.
    EXPECT_TRUE(bare->isLoaded());

    // A type reference that names no game type is fatal, naming the pack and id.
    int pack = writeObjects({GameObjectBlockWriter().build()});
    // Node 2 is a game object and not a game type, so the reference names a real node of the wrong
    // kind.
    ResourceRef notAType = refTo(objectOf(pack, 2));
    EXPECT_THROW(createGameInstanceNode(refTo(world), notAType, "", nullptr), FatalExit);
    EXPECT_EQ(lastError(), "create: Wrong GameType! objects.rpk:0x" + hex(notAType.id()));
    // Both ways of creating an object check the type reference, so both are tried.
    EXPECT_THROW(createNativeGameInstanceNode(refTo(world), notAType, nullptr, "", nullptr), FatalExit);

    GameType* empty = makeType(nullptr, nullptr, "empty_type");
    EXPECT_THROW(createGameInstanceNode(refTo(world), refTo(empty), "", nullptr), FatalExit);
    EXPECT_EQ(lastError(), "create: Undefined GameType Constructor! " + hex(empty->id) + " (empty_type)");
    // From here fatal reports return instead of throwing, so that one made while the tree is taken
    // down does not throw out of the test.
    capture.throwOnExit = false;
}

TEST_F(GameObjectTest, ANativeObjectTakesTheGivenScriptObjectWithoutConstructorOrPeer) {
    Class* probe = probeClass();
    auto* native = new RecordingType;
    GameType* type = makeType(native, probe);
    Instance* given = probe->newInstance();
    // Without a type this call gives null even though a script object is at hand, where
    // createGameInstanceNode would give an empty object.
    EXPECT_EQ(createNativeGameInstanceNode(ResourceRef(), ResourceRef(), given, "", nullptr), nullptr);

    GameInstanceNode* o = createNativeGameInstanceNode(ResourceRef(), refTo(type), given, "p", "native_obj");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->parent(), engine().root()) << "a parent of id 0 is the root";
    EXPECT_STREQ(o->alias, "native_obj");
    EXPECT_EQ(o->payload.scriptObject, given);
    EXPECT_TRUE(given->flags & kInstancePinned);
    // No peer is made, so ptr keeps its 0. A script object passed in this way has to come with
    // whatever it needs.
    EXPECT_EQ(vm_get_int_field(given, "ptr"), 0);
    EXPECT_EQ(staticInt(probe, "made"), 0);
    std::string id = hex(o->id);
    // No script event stands between createInstance and addObject, as no constructor is run; the
    // other steps are those of a run-time object.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"createInstance p", "addObject " + id, "postCreate", "fit " + id,
                                                 "broadPhase " + id}));
    EXPECT_EQ(o->unload(kUnloadForced), 0);
    // The pin is taken back on unload although the script object came from the caller, so a caller
    // who still needs it has to hold it in some other way.
    EXPECT_FALSE(given->flags & kInstancePinned);
}

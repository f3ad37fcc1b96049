// The game-object tests' fixture: the framework fixture (resource engine with the game-type node
// kind, the VM with its compiler and tree interpreter, so constructors are compiled scripts) with
// the game-object node kind, a native type that records what it is asked, and hooks that record
// the world's steps.
//
// Game types are made with no data and get their content put in place by the test (a native type
// it owns through the node, a script class), so that the tests do not depend on how a game type
// reads its own data.
#pragma once

#include "framework/framework_fixture.h"
#include "framework/objects/game_object.h"
#include "framework/objects/gametype.h"
#include "runtime/core/byteorder.h"
#include "tools/game_object_writer.h"
#include "tools/pack_writer.h"

#include <string>
#include <vector>

// What happened, in order, across the native type, the hooks and the script spy.
inline std::vector<std::string> gEvents;

class RecordingType : public Gametype {
public:
    InstanceData* createInstance(const ResourceRef& owner, const char* params) override {
        gEvents.push_back(std::string("createInstance ") + (params ? params : "(null)"));
        createdFor = owner.node();
        return Gametype::createInstance(owner, params);
    }
    int destroyInstance(InstanceData* record, int flags) override {
        gEvents.push_back("destroyInstance " + std::to_string(flags));
        if (refuseDestroy) return 0;
        return Gametype::destroyInstance(record, flags);
    }
    void update(InstanceData*, float detail) override {
        gEvents.push_back("update");
        updates.push_back(detail);
    }
    int selectLod(InstanceData*, float* low, float* high, float detail) override {
        gEvents.push_back("selectLod");
        *low = detail - 0.1f;
        *high = detail + 0.1f;
        return 1;
    }
    void postCreate(InstanceData*) override { gEvents.push_back("postCreate"); }

    bool refuseDestroy = false;
    ResourceNode* createdFor = nullptr;
    std::vector<float> updates;
};

class GameObjectTest : public FrameworkTest {
protected:
    void SetUp() override {
        frameCounter = 1;
        gEvents.clear();
        FrameworkTest::SetUp();
        registerGameObjectNodes();
        ClassWriter spy("LSpy;");
        spy.nativeMethod("record", "()V", 8);
        load(spy);
        vm->registerNative("LSpy;", "record", "()V", spyRecord);
        GameObjectHooks& hooks = gameObjectHooks();
        hooks.addObject = [](const ResourceRef& r) { gEvents.push_back("addObject " + hex(r.id())); };
        hooks.fitIntoSceneTree = [](ResourceNode* n) { gEvents.push_back("fit " + hex(n->id)); };
        hooks.addToBroadPhase = [](const ResourceRef& r) { gEvents.push_back("broadPhase " + hex(r.id())); };
        hooks.releaseFaceShape = [](void* s) { gEvents.push_back("releaseFaceShape " + std::to_string(reinterpret_cast<std::uintptr_t>(s))); };
    }
    void TearDown() override {
        // The objects go with the tree, before their types, and unpin their script objects while
        // the VM still lives. Objects of a type without class or native type are fatal to unload:
        // not at teardown.
        capture.throwOnExit = false;
        resourceEngine().deinit();
        resourceEngine().liveGameObjects = 0;
        gameObjectHooks() = GameObjectHooks{};
        resourceEngine().setNodeMaker(U_IGAME, nullptr);
        FrameworkTest::TearDown();
    }

    static std::string hex(std::uint32_t v) {
        char b[16];
        std::snprintf(b, sizeof b, "%08X", v);
        return b;
    }
    static NativeResult spyRecord(CallInfo* call) {
        gEvents.push_back(std::string("script on ") + call->thread->name() + " priority " + std::to_string(call->thread->priority));
        return NativeResult();
    }

    ResourceEngine& engine() { return resourceEngine(); }

    // A run-time game type under the root with the given content.
    GameType* makeType(Gametype* native, Class* cls, const char* alias = "probe_type") {
        ResourceDescriptor d;
        d.type = U_TGAME;
        d.id = engine().allocRuntimeId();
        d.alias = alias;
        auto* type = dynamic_cast<GameType*>(engine().createNodeUnder(d.id, 0, d, nullptr, nullptr, 0));
        EXPECT_NE(type, nullptr);
        type->setLoaded(1);
        type->detail = 1.0f;
        type->payload.nativeType = native;
        type->payload.scriptClass = cls;
        if (native) native->typeRef.set(type);
        return type;
    }
    // A loaded run-time game object under the root to create objects under.
    ResourceNode* makeWorld() {
        ResourceDescriptor d;
        d.type = U_IGAME;
        d.id = engine().allocRuntimeId();
        d.alias = "world";
        ResourceNode* n = engine().createNodeUnder(d.id, 0, d, nullptr, nullptr, 0);
        n->setLoaded(1);
        n->detail = 1.0f;
        return n;
    }
    static ResourceRef refTo(ResourceNode* node) {
        ResourceRef r;
        r.set(node);
        return r;
    }
    static GameInstanceNode* asObject(ResourceNode* n) { return dynamic_cast<GameInstanceNode*>(n); }

    // The script class whose constructor counts its runs, keeps the id it got and what "ptr" held
    // while it ran, and reports its thread to the spy.
    Class* probeClass() {
        return compileClass("Probe",
                            "class Probe extends Native {\n"
                            "  static int made;\n"
                            "  static int lastId;\n"
                            "  int seenPtr;\n"
                            "  int steps;\n"
                            "  Probe(int id) {\n"
                            "    Spy.record();\n"
                            "    for (int i = 0; i < 50; i++) steps = steps + 1;\n"
                            "    seenPtr = ptr;\n"
                            "    made = made + 1;\n"
                            "    lastId = id;\n"
                            "  }\n"
                            "}\n");
    }
    static int staticInt(Class* cls, const char* name) { return cls->getStaticFieldByName(name)->asInt(); }

    // A pack "objects.rpk" whose node 1 is a game type (no data) and whose further nodes are game
    // objects with the given data blocks, numbered from 2 under parent (0: the engine root).
    int writeObjects(const std::vector<std::string>& blocks, std::uint32_t parent = 0, const char* name = "objects.rpk") {
        PackWriter w;
        PackNodeRecord type;
        type.id = 1;
        type.type = U_TGAME;
        type.alias = "pack_type";
        w.addNode(type);
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            PackNodeRecord o;
            o.parentId = parent;
            o.id = static_cast<std::uint32_t>(i + 2);
            o.type = U_IGAME;
            o.data = blocks[i];
            w.addNode(o);
        }
        EXPECT_TRUE(w.writeFile(name));
        return engine().registerPack(name);
    }
    static std::uint32_t idIn(int pack, std::uint32_t local) { return static_cast<std::uint32_t>(pack) << 16 | local; }
    GameInstanceNode* objectOf(int pack, std::uint32_t local) { return asObject(engine().getNode(idIn(pack, local), U_IGAME)); }
    GameType* packType(int pack) { return dynamic_cast<GameType*>(engine().getNode(idIn(pack, 1), U_TGAME)); }
    // Loads a pack object at once, as a first use does.
    GameInstanceNode* loadObject(int pack, std::uint32_t local) {
        GameInstanceNode* o = objectOf(pack, local);
        if (o) o->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
        return o;
    }
};

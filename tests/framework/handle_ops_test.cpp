// Handle operations from scripts: a script class "Ref" whose natives hand its peer to the
// operations on a ResourceRef, over a pack made with the pack writer; the results of a table of
// script calls, and what stale and forged "ptr" values get.
#include "framework/handles/handle_ops.h"
#include "framework/natives_fixture.h"
#include "resources/handle_ops.h"
#include "resources/resource_engine.h"
#include "resources/typed/render_object_node.h"
#include "resources/typed/typed_node.h"
#include "tools/pack_writer.h"

namespace {

// Script calls reach the resource operations through a small class whose natives turn the
// receiver's "ptr" value into a ResourceRef and hand back plain numbers. The fixture registers
// those natives, compiles the class and registers a freshly written pack, whose nodes the tests
// address by pack number and local id. Two tests run short main() bodies and compare what they
// print, with a fatal error's text appended; the third uses ResourceRef directly. A script object
// needs make() before a native that requires a peer, or the script ends with a fatal error.
Instance* selfOf(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    return self;
}

// make(): a new peer in "ptr"; forget(): the peer deleted, "ptr" kept as it was.
NativeResult refMake(CallInfo* call) {
    Instance* self = selfOf(call);
    vm_set_int_field_at(self, JVM::kNativePtrField, newPeer());
    return NativeResult();
}
NativeResult refForget(CallInfo* call) {
    // "ptr" is not cleared here, which is what lets a script go on with a stale value. finalize()
    // calls this too, so an object forgotten by hand passes the same old value again when it is
    // finalized.
    deletePeer(vm_get_int_field_at(selfOf(call), JVM::kNativePtrField));
    return NativeResult();
}
NativeResult refBind(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t id = 0;
    call->parseParameters(&self, &id);
    ResourceRef& ref = requirePeer(self);
    ref.bind(static_cast<std::uint32_t>(id));
    // A bind that finds no node leaves node() null, and the script then sees 0 rather than the id
    // it asked for.
    return NativeResult(static_cast<std::int32_t>(ref.node() ? ref.id() : 0));
}
NativeResult refId(CallInfo* call) {
    ResourceRef& ref = requirePeer(selfOf(call));
    return NativeResult(static_cast<std::int32_t>(ref.node() ? ref.id() : 0));
}
// The handle's id without a peer check: 0 for none.
NativeResult refPeekId(CallInfo* call) {
    // peerOf gives null for a value that is no live peer, where requirePeer ends the script. That
    // lets a test print 0 for a bad "ptr" first and provoke the fatal error afterwards.
    ResourceRef* ref = peerOf(selfOf(call));
    return NativeResult(static_cast<std::int32_t>(ref && ref->node() ? ref->id() : 0));
}
NativeResult refParent(CallInfo* call) {
    return NativeResult(static_cast<std::int32_t>(requirePeer(selfOf(call)).getParent()));
}
// The walking method is a template argument, so each instantiation is a plain function that fits
// the native table. The script's Ref argument is read as an int, its peer value, and refOfPeer
// turns that into the ResourceRef to fill. Receiver and out may be the same object, as in
// c.nextChild(c), which steps c along its siblings.
template <std::uint32_t (ResourceRef::*walk)(ResourceRef*) const> NativeResult refWalk(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t out = 0;
    call->parseParameters(&self, &out);
    return NativeResult(static_cast<std::int32_t>((requirePeer(self).*walk)(refOfPeer(out))));
}
// Serves setFlags and clearFlags alike; the result is the flag word after the change, such as 4096
// after setting 4096 and 0 after clearing it again.
template <std::uint32_t (ResourceRef::*change)(std::uint32_t) const> NativeResult refFlags(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t mask = 0;
    call->parseParameters(&self, &mask);
    return NativeResult(static_cast<std::int32_t>((requirePeer(self).*change)(static_cast<std::uint32_t>(mask))));
}
NativeResult refDuplicate(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t source = 0;
    call->parseParameters(&self, &source);
    ResourceRef* from = refOfPeer(source);
    // A source without a live peer becomes an empty ResourceRef, so duplicate gets a valid
    // reference in either case.
    return NativeResult(requirePeer(self).duplicate(from ? *from : ResourceRef()));
}
NativeResult refCache(CallInfo* call) {
    Instance* self = nullptr;
    float c = 0.0f;
    call->parseParameters(&self, &c);
    return NativeResult(requirePeer(self).cache(c, 1.0f));
}
NativeResult refDestroy(CallInfo* call) {
    // An object without a peer is passed over silently, so destroy() may be called on a Ref that
    // never had make().
    if (ResourceRef* ref = peerOf(selfOf(call))) ref->destroy();
    return NativeResult();
}

const char* kRefSource =
    "class Ref extends Native {\n"
    "    void finalize() {\n"
    "        forget();\n"
    "    }\n"
    "    native void make();\n"
    "    native void forget();\n"
    "    native int bind(int id);\n"
    "    native int id();\n"
    "    native int peekId();\n"
    "    native int parent();\n"
    "    native int firstChild(Ref out);\n"
    "    native int nextChild(Ref out);\n"
    "    native int setFlags(int mask);\n"
    "    native int clearFlags(int mask);\n"
    "    native int duplicate(Ref source);\n"
    "    native float cache(float c);\n"
    "    native void destroy();\n"
    "}\n";

// Ids handed to the queueDestroy hook, in call order. It is a global because the hook's lambda
// captures nothing.
std::vector<std::uint32_t> gDestroyed;

class HandleOpsTest : public NativesTest {
protected:
    void SetUp() override {
        // The base comes first: it creates the VM that takes the natives below and starts the file
        // layer.
        NativesTest::SetUp();
        resourceEngine().init();
        registerTypedNodes();
        gDestroyed.clear();
        // Replaces the real queue, so destroy() only leaves an id here and the node itself stays.
        resourceRefHooks().queueDestroy = [](const ResourceRef& r) { gDestroyed.push_back(r.id()); };
        const struct {
            const char* name;
            NativeResult (*handler)(CallInfo*);
            const char* descriptor;
        } natives[] = {
            {"make", refMake, "()V"},
            {"forget", refForget, "()V"},
            {"bind", refBind, "(I)I"},
            {"id", refId, "()I"},
            {"peekId", refPeekId, "()I"},
            {"parent", refParent, "()I"},
            {"firstChild", refWalk<&ResourceRef::getFirstChild>, "(LRef;)I"},
            {"nextChild", refWalk<&ResourceRef::getNextChild>, "(LRef;)I"},
            {"setFlags", refFlags<&ResourceRef::setFlags>, "(I)I"},
            {"clearFlags", refFlags<&ResourceRef::clearFlags>, "(I)I"},
            {"duplicate", refDuplicate, "(LRef;)I"},
            {"cache", refCache, "(F)F"},
            {"destroy", refDestroy, "()V"},
        };
        for (const auto& n : natives) vm->registerNative("LRef;", n.name, n.descriptor, n.handler);
        ASSERT_NE(compile("Ref", kRefSource), nullptr);
        pack = writeTree();
    }
    void TearDown() override {
        // The hooks are global and would otherwise outlive this test, still writing to gDestroyed.
        resourceRefHooks() = ResourceRefHooks{};
        // The engine goes down before the base class shuts the file layer under it.
        resourceEngine().deinit();
        // Node makers are dropped after the engine is down, for the made types only.
        for (int type = 0; type < kResourceTypes; ++type)
            if (isMadeType(type)) resourceEngine().setNodeMaker(type, nullptr);
        NativesTest::TearDown();
    }

    // "tree.rpk": 1 a texture over the textures 2, 3 and 4; beside it 5 a sound, 6 a game type,
    // 7 a render object (mesh 8, textures 2 and 3) and 8 a mesh. (A pack node is found under the
    // root's children of its own type.)
    int writeTree() {
        // Parent 0 puts a node directly under the root. Only the render object has data: lines of
        // text naming its mesh and textures by their local ids.
        PackWriter w;
        auto add = [&](std::uint32_t id, std::uint32_t parent, int type, std::string data) {
            PackNodeRecord r;
            r.id = id;
            r.parentId = parent;
            r.type = static_cast<std::uint8_t>(type);
            r.data = std::move(data);
            w.addNode(r);
        };
        add(1, 0, U_TEXTURE, "");
        add(2, 1, U_TEXTURE, "");
        add(3, 1, U_TEXTURE, "");
        add(4, 1, U_TEXTURE, "");
        add(5, 0, U_SOUND, "");
        add(6, 0, U_TGAME, "");
        add(7, 0, U_TROBJECT, "mesh 8\ntexture 2\ntexture 3\n");
        add(8, 0, U_MESH, "");
        EXPECT_TRUE(w.writeFile("tree.rpk"));
        return resourceEngine().registerPack("tree.rpk");
    }
    // The pack number fills the upper 16 bits and the local id the lower: in pack 1, node 3 is
    // 65536 + 3 = 65539. The shift is done unsigned, and the result is cast because script ints
    // are signed.
    std::int32_t id(std::uint32_t local) const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(pack) << 16 | local); }

    // Runs main() of a class whose body is statements; what it printed, or the fatal error.
    std::string script(const std::string& statements) {
        // Cleared on each run, so the text returned belongs to this script alone. Output printed
        // before a fatal error is kept in front of "FATAL ".
        gPrinted.clear();
        Class* c = compile("Use", "class Use {\n    static void main() {\n" + statements + "    }\n}\n");
        if (!c) return "no class";
        std::string fatal = runMain(c);
        return fatal.empty() ? gPrinted : gPrinted + "FATAL " + fatal;
    }
    std::string n(std::int32_t v) const { return std::to_string(v); }

    // -1 until SetUp has registered the pack; id() is meaningless before that.
    int pack = -1;
};

TEST_F(HandleOpsTest, ATableOfScriptCallsOnTheTree) {
    const std::string bind = "        Ref r = new Ref();\n        r.make();\n";
    // The sibling walk expects 2, 3, 4 and then 4 again: nextChild on the last sibling stays there
    // instead of giving 0. firstChild on a leaf gives 0 and leaves its out handle empty.
    // Duplicating the sound returns 0, yet both handles then hold the same id. A true comparison
    // prints as 1.
    struct Case {
        std::string statements;
        std::string printed;
    } cases[] = {
        {bind + "        Out.print(\"\" + r.bind(" + n(id(3)) + "));\n        Out.print(\"\" + r.parent());\n",
         n(id(3)) + "\n" + n(id(1)) + "\n"},
        {bind + "        r.bind(" + n(id(1)) + ");\n        Ref c = new Ref();\n        c.make();\n"
                "        Out.print(\"\" + r.firstChild(c));\n        Out.print(\"\" + c.nextChild(c));\n"
                "        Out.print(\"\" + c.nextChild(c));\n        Out.print(\"\" + c.nextChild(c));\n"
                "        Out.print(\"\" + c.nextChild(c) + \" \" + c.id());\n",
         n(id(2)) + "\n" + n(id(3)) + "\n" + n(id(4)) + "\n" + n(id(4)) + "\n" + n(id(4)) + " " + n(id(4)) + "\n"},
        {bind + "        r.bind(" + n(id(4)) + ");\n        Ref none = new Ref();\n        none.make();\n"
                "        Out.print(\"\" + r.firstChild(none) + \" \" + none.id());\n",
         "0 0\n"},
        {bind + "        r.bind(" + n(id(5)) + ");\n        Out.print(\"\" + r.setFlags(4096));\n"
                "        Out.print(\"\" + r.clearFlags(4096));\n",
         "4096\n0\n"},
        {bind + "        Out.print(\"\" + r.parent() + \" \" + r.setFlags(1) + \" \" + r.firstChild(r));\n", "0 0 0\n"},
        {bind + "        r.bind(12345678);\n        Out.print(\"\" + r.id());\n", "0\n"},
        {bind + "        r.bind(" + n(id(5)) + ");\n        Ref d = new Ref();\n        d.make();\n"
                "        Out.print(\"\" + d.duplicate(r) + \" \" + (d.id() == r.id()));\n",
         "0 1\n"},
        {bind + "        r.bind(" + n(id(6)) + ");\n        r.destroy();\n        Ref none = new Ref();\n"
                "        none.destroy();\n        Out.print(\"ok\");\n",
         "ok\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(script(c.statements), c.printed) << c.statements;
    // One id from the whole table: the destroy() on the Ref without a peer must not reach the
    // hook.
    EXPECT_EQ(gDestroyed, std::vector<std::uint32_t>{static_cast<std::uint32_t>(id(6))});
}

TEST_F(HandleOpsTest, StaleAndForgedPeersAreRefused) {
    std::string text = "\"abc\"";
    // The bad values are, in order, a "ptr" never set, an arbitrary number, the "ptr" of a string
    // object, and a peer already deleted. The last case also makes a new peer and expects a
    // different value from the old one; were the value reused, the stale handle would silently
    // reach node 4.
    struct Case {
        std::string statements;
        std::string printed;
    } cases[] = {
        {"        Ref r = new Ref();\n        r.id();\n", "FATAL !Mighty ERROR"},
        {"        Ref r = new Ref();\n        r.ptr = 12345;\n        Out.print(\"\" + r.peekId());\n        r.id();\n",
         "0\nFATAL !Mighty ERROR"},
        {"        Ref r = new Ref();\n        r.ptr = " + text + ".ptr;\n        Out.print(\"\" + r.peekId());\n"
         "        r.bind(1);\n",
         "0\nFATAL !Mighty ERROR"},
        {"        Ref r = new Ref();\n        r.make();\n        r.bind(" + n(id(3)) + ");\n        int old = r.ptr;\n"
         "        r.forget();\n        Ref s = new Ref();\n        s.make();\n        s.bind(" + n(id(4)) + ");\n"
         "        Out.print(\"\" + (s.ptr != old) + \" \" + r.peekId());\n        r.parent();\n",
         "1 0\nFATAL !Mighty ERROR"},
    };
    for (const Case& c : cases) EXPECT_EQ(script(c.statements), c.printed) << c.statements;
}

TEST_F(HandleOpsTest, CopiesOfRenderTypesAndTheLoadLevelOfARenderObject) {
    ResourceRef object;
    object.bind(static_cast<std::uint32_t>(id(7)));
    ResourceRef copy;
    // 1 means a new node was made, unlike the sound above, which returned 0. The copy gets a
    // runtime id and hangs under the root.
    EXPECT_EQ(copy.duplicate(object), 1);
    ASSERT_NE(copy.node(), nullptr);
    EXPECT_TRUE(isRuntimeId(copy.id()));
    EXPECT_EQ(copy.node()->parent(), resourceEngine().root());
    auto* copied = dynamic_cast<RenderObjectPayload*>(copy.fetch(0x80000000u, 1.0f, 0.0f, 0.0f));
    ASSERT_NE(copied, nullptr);
    // The copy's mesh reference still names node 8 of the pack, so the mesh itself is not copied
    // along.
    EXPECT_EQ(copied->mesh.id(), static_cast<std::uint32_t>(id(8)));

    // Meshes and textures without data load at once to detail 1.0 (no data to read).
    EXPECT_FLOAT_EQ(object.cache(0.0f, 1.0f), 1.0f);
    ResourceRef texture;
    texture.bind(static_cast<std::uint32_t>(id(3)));
    // Texture 3 is named in the render object's data, so caching the object has already loaded it.
    EXPECT_FLOAT_EQ(texture.cache(0.0f, 1.0f), 1.0f) << "the detail before; loaded by the cache above";
    ResourceRef none;
    // An empty handle has no detail to report and nothing to copy; both calls return zero.
    EXPECT_FLOAT_EQ(none.cache(0.0f, 1.0f), 0.0f);
    EXPECT_EQ(none.duplicate(ResourceRef()), 0);
}

}  // namespace

// Shared set-up of the VM tests: a JVM with the root classes Object, Native and String built in
// code, a scriptable stand-in for the interpreter, a clock the test sets, and a host whose resource
// tree the test fills.
#pragma once

#include "support/error_capture.h"
#include "tools/class_writer.h"
#include "vm/classes/class.h"
#include "vm/classes/constant_pool.h"
#include "vm/host.h"
#include "vm/objects/instance.h"
#include "vm/run/interpreter.h"
#include "vm/jvm.h"
#include "vm/run/thread.h"
#include "vm/front/tree.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

inline float gTestClock = 0.0f;
inline float testClock() { return gTestClock; }

// Stands in for the tree walker. By default it evaluates what the VM's own tests put in trees: a
// literal (JT_OPERATOR 28 over an int, float or string literal) leaves its value; a method body
// runs off its end and returns an int 0 to the caller (as JT_RETURN_VOID and JT_METHOD_EXIT do).
// A test can replace the walk with its own function.
class FakeInterpreter : public Interpreter {
public:
    struct Slice {
        std::string thread;
        float budget;
    };
    std::vector<Slice> slices;
    std::function<float(Thread&, float)> hook;

    float run(Thread& thread, float budgetMs) override {
        slices.push_back({thread.name(), budgetMs});
        if (hook) return hook(thread, budgetMs);
        if (!thread.stopNode) thread.stopNode = thread.savedNode;
        TreeNode* tree = thread.savedNode;
        JVM* vm = thread.jvm();
        if (tree->kind() == JT_OPERATOR && tree->operand() == 28 && tree->firstChild()) {
            TreeNode* lit = tree->firstChild();
            if (lit->kind() == JT_INT_LITERAL) thread.push(new Value(TypeRef(vm->typeInt()), Value::rawOf(lit->operand())));
            else if (lit->kind() == JT_FLOAT_LITERAL) {
                float f;
                std::int32_t bits = lit->operand();
                std::memcpy(&f, &bits, 4);
                thread.push(new Value(TypeRef(vm->typeFloat()), Value::rawOf(f)));
            } else if (lit->kind() == JT_STRING_LITERAL) {
                thread.push(vm->newStringInstance(thread.currentClass()->pool->getUtf8(lit->operand())));
            }
        }
        Frame* frame = thread.frame();
        if (frame->methodName && frame->older) {
            // Method exit: back to the caller with the int 0.
            delete frame;
            thread.push(new Value(TypeRef(vm->typeInt()), 0));
        }
        thread.savedNode = nullptr;
        thread.flags |= kThreadFinished;
        return budgetMs;
    }
};

// A resource tree of named nodes; node ids are (pack << 16) | local. A node carries the bytes of
// its class, or a class path that is compiled when the node loads, as a game type's class is.
class FakeHost : public VmHost {
public:
    struct Node {
        std::string name;
        std::vector<std::uint32_t> children;
        std::vector<std::uint8_t> classBytes;
        std::string classPath;
    };
    JVM* vm = nullptr;
    std::map<std::uint32_t, Node> nodes;
    std::vector<std::string> packs{"system.rpk"}; // index 0
    std::vector<Instance*> gameObjects;
    std::vector<std::uint32_t> loads;
    bool packTableFull = false;
    bool packUnavailable = false;
    int removalsFlushed = 0;

    FakeHost() { nodes[root()] = Node{"root", {}, {}, {}}; }
    static std::uint32_t root() { return 1; }

    int packIndex(const std::string& file) {
        for (std::size_t i = 0; i < packs.size(); ++i)
            if (lower(packs[i]) == lower(file)) return static_cast<int>(i);
        packs.push_back(file);
        return static_cast<int>(packs.size()) - 1;
    }
    std::uint32_t addNode(std::uint32_t parent, const std::string& name, std::vector<std::uint8_t> bytes = {}, const std::string& pack = "system.rpk") {
        std::uint32_t id = (static_cast<std::uint32_t>(packIndex(pack)) << 16) | static_cast<std::uint32_t>(nodes.size() + 1);
        nodes[id] = Node{name, {}, std::move(bytes), {}};
        nodes[parent].children.push_back(id);
        return id;
    }
    static std::string lower(std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    std::uint32_t resourceId(const char* pack, int local) override {
        if (local == 0) return 0;
        return (static_cast<std::uint32_t>(packIndex(pack)) << 16) | static_cast<std::uint32_t>(local);
    }
    const char* packFileNameOf(std::uint32_t id) override {
        std::size_t i = id >> 16;
        return i < packs.size() ? packs[i].c_str() : nullptr;
    }
    std::uint32_t addSourceNode(std::uint32_t parent, const std::string& name, const std::string& classPath) {
        std::uint32_t id = addNode(parent, name);
        nodes[id].classPath = classPath;
        return id;
    }

    Class* loadClassResource(std::uint32_t id) override {
        loads.push_back(id);
        auto it = nodes.find(id);
        if (it == nodes.end()) return nullptr;
        if (!it->second.classPath.empty()) {
            vm->compileSource(it->second.classPath.c_str());
            return vm->loadClassFile((it->second.classPath + ".class").c_str());
        }
        if (it->second.classBytes.empty()) return nullptr;
        return vm->addClass(it->second.classBytes.data(), static_cast<int>(it->second.classBytes.size()), it->second.name.c_str());
    }
    int registerPack(const char* file) override { return packTableFull ? 0xFFFF : packIndex(file); }
    bool packAvailable(int) override { return !packUnavailable; }
    std::uint32_t searchRoot() override { return root(); }
    std::uint32_t findChild(std::uint32_t node, const char* name) override {
        for (std::uint32_t c : nodes[node].children)
            if (lower(nodes[c].name) == lower(name)) return c;
        return 0;
    }
    void markRoots(JVM& jvm) override {
        for (Instance* o : gameObjects) jvm.markRoot(o);
    }
    void flushPendingRemovals() override { ++removalsFlushed; }
};

class VmTest : public ::testing::Test {
protected:
    ErrorCapture capture;
    FakeInterpreter interpreter;
    FakeHost host;
    std::unique_ptr<JVM> vm;

    void SetUp() override {
        gTestClock = 0.0f;
        vm = std::make_unique<JVM>();
        vm->setInterpreter(&interpreter);
        vm->setClock(testClock);
        host.vm = vm.get();
        vm->init();
        vm->registerNative("LString;", "finalize", "()V", JVM::nativeStringFinalize);
    }
    void TearDown() override {
        held_.clear();
        vm.reset();
    }

    static ClassWriter objectClass() {
        ClassWriter w("LObject;", "");
        w.emptyMethod("finalize", "()V");
        w.emptyMethod("<init>", "()");
        return w;
    }
    static ClassWriter nativeClass() {
        ClassWriter w("LNative;");
        w.field("ptr", "I");
        return w;
    }
    static ClassWriter stringClass() {
        ClassWriter w("LString;", "LNative;");
        w.nativeMethod("finalize", "()V");
        return w;
    }
    void loadRootClasses() {
        load(objectClass());
        load(nativeClass());
        load(stringClass());
    }
    Class* load(const ClassWriter& w) { return loadBytes(w.bytes()); }
    Class* loadBytes(const std::vector<std::uint8_t>& bytes) { return vm->addClass(bytes.data(), static_cast<int>(bytes.size()), "test.class"); }

    // The text of the last error box; empty when none.
    std::string lastError() const { return capture.boxes.empty() ? std::string() : capture.boxes.back().text; }

    // Runs f, which must end in a fatal script error whose text contains what.
    template <class F> void expectFatal(F&& f, const std::string& what) {
        bool fatal = false;
        try {
            f();
        } catch (const FatalExit& e) {
            fatal = true;
            EXPECT_EQ(e.code, -1);
        }
        ASSERT_TRUE(fatal) << "no fatal error; expected: " << what;
        EXPECT_NE(lastError().find(what), std::string::npos) << "got: " << lastError();
        EXPECT_EQ(lastError().rfind('!', 0), 0u) << "script VM errors start with '!': " << lastError();
    }

    Value* intValue(std::int32_t v) { return new Value(TypeRef(vm->typeInt()), Value::rawOf(v)); }
    Value* floatValue(float f) { return new Value(TypeRef(vm->typeFloat()), Value::rawOf(f)); }
    Value* objectValue(Instance* o) {
        TypeRef t;
        t.set(vm.get(), o->cls->getName());
        return new Value(t, Value::rawOf(o));
    }
    const char* type(const char* descriptor) {
        held_.emplace_back();
        held_.back().set(vm.get(), descriptor);
        return held_.back().get();
    }

    // Trees for initialisers.
    static SyntaxTree intLiteral(std::int32_t v) { return SyntaxTree(JT_OPERATOR, 28, {SyntaxTree(JT_INT_LITERAL, v)}); }

private:
    std::vector<TypeRef> held_;
};

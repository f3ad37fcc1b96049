// The tree interpreter on trees built in code, in the shapes the compiler writes: recursive calls
// (fib(27)) and a counting loop with int and float arithmetic.
#include "tools/class_writer.h"
#include "vm/classes/class.h"
#include "vm/objects/instance.h"
#include "vm/run/interpreter_tree.h"
#include "vm/jvm.h"
#include "vm/run/thread.h"
#include "vm/front/tree.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

// Builds two script methods directly as syntax trees, packs them into a class in memory and times
// a tree interpreter running them. Small helpers make the operand and operator nodes, and the
// constructor combines these into method bodies and loads the classes. Each timed pass then calls
// one method on a new thread and takes its result from that thread's stack.
enum : int { LT = 11, ADD = 16, SUB = 15, MUL = 19 };

SyntaxTree lit(std::int32_t v) { return SyntaxTree(JT_OPERATOR, 28, {SyntaxTree(JT_INT_LITERAL, v)}); }
// The node carries an int32 value, so the float travels as its bit pattern: 0.5f becomes
// 0x3F000000. memcpy copies the bits without converting the number.
SyntaxTree flit(float f) {
    std::int32_t bits;
    std::memcpy(&bits, &f, 4);
    return SyntaxTree(JT_OPERATOR, 28, {SyntaxTree(JT_FLOAT_LITERAL, bits)});
}
// Slot 0 is the parameter n in both methods; loop also uses slot 1 for f and slot 2 for i.
SyntaxTree loc(int slot) { return SyntaxTree(JT_NAME, 0, {SyntaxTree(JT_LOCAL_REF, slot)}); }
SyntaxTree bin(int code, SyntaxTree a, SyntaxTree b) { return SyntaxTree(JT_OPERATOR, code, {std::move(a), std::move(b)}); }

struct Vm {
    // Declared before vm, so it is destroyed after the VM that was given its address.
    TreeInterpreter interpreter;
    std::unique_ptr<JVM> vm = std::make_unique<JVM>();
    Class* bench = nullptr;

    Vm() {
        vm->setInterpreter(&interpreter);
        vm->init();
        ClassWriter object("LObject;", "");
        object.emptyMethod("finalize", "()V");
        object.emptyMethod("<init>", "()");
        ClassWriter native("LNative;");
        native.field("ptr", "I");
        ClassWriter string("LString;", "LNative;");
        // The trees below hold indices obtained from this writer, so they are valid only in the
        // class it writes. fib's calls refer to it by name and signature before the method itself
        // is added.
        ClassWriter w("LBench;");
        auto call = [&](SyntaxTree arg) {
            return SyntaxTree(JT_OPERATOR, 27,
                            {SyntaxTree(JT_ARGUMENTS, 0, {std::move(arg)}),
                             SyntaxTree(JT_NAMED_CALL, 0, {SyntaxTree(JT_NAME, 0, {SyntaxTree(JT_METHOD_REF, w.memberRef("LBench;", "fib", "(I)"))})})});
        };
        // static int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
        SyntaxTree fib(JT_BLOCK, 0,
                     {SyntaxTree(JT_EVAL, 0,
                               {bin(LT, loc(0), lit(2)),
                                SyntaxTree(JT_THEN, 0, {SyntaxTree(JT_RETURN, 0, {loc(0)}), SyntaxTree(JT_DROP_LOCAL, 0), SyntaxTree(JT_METHOD_EXIT)})}),
                      SyntaxTree(JT_RETURN, 0, {bin(ADD, call(bin(SUB, loc(0), lit(1))), call(bin(SUB, loc(0), lit(2))))}),
                      SyntaxTree(JT_DROP_LOCAL, 0), SyntaxTree(JT_METHOD_EXIT)});
        // The last argument matches the local slots used: 1 here for n, 3 for loop's n, f and i.
        w.method("fib", "(I)I", 8, w.tree(fib), 1);
        // static float loop(int n) { float f = 0; int i = 0; while (i < n) { f = f + i * 0.5; i = i + 1; } return f; }
        SyntaxTree type(JT_TYPE_REF, w.text("F")), typeI(JT_TYPE_REF, w.text("I"));
        // An assignment node takes the value first and the target second. f is updated before i
        // advances, so n = 3 adds 0, 0.5 and 1.0 and returns 1.5.
        SyntaxTree body(JT_BLOCK, 0,
                      {SyntaxTree(JT_ASSIGN, 0, {bin(ADD, loc(1), bin(MUL, loc(2), flit(0.5f))), loc(1)}),
                       SyntaxTree(JT_ASSIGN, 0, {bin(ADD, loc(2), lit(1)), loc(2)})});
        // Both locals start from an int literal 0, though f is declared as a float. The loop's
        // condition selects between the body and the break node, and the loop-back node follows
        // them.
        SyntaxTree loop(JT_BLOCK, 0,
                      {SyntaxTree(JT_LOCAL_DECLARATION, 0, {SyntaxTree(JT_LOCAL_DEF, 1, {lit(0)}), type}),
                       SyntaxTree(JT_LOCAL_DECLARATION, 0, {SyntaxTree(JT_LOCAL_DEF, 2, {lit(0)}), typeI}),
                       SyntaxTree(JT_LOOP, 0,
                                {bin(LT, loc(2), loc(0)), SyntaxTree(JT_THEN, 0, {body, SyntaxTree(JT_ELSE), SyntaxTree(JT_BREAK)}), SyntaxTree(JT_LOOP_BACK)}),
                       SyntaxTree(JT_RETURN, 0, {loc(1)}), SyntaxTree(JT_METHOD_EXIT)});
        w.method("loop", "(I)F", 8, w.tree(loop), 3);
        for (const ClassWriter* c : {&object, &native, &string, &w}) {
            auto bytes = c->bytes();
            Class* cls = vm->addClass(bytes.data(), static_cast<int>(bytes.size()));
            if (c == &w) bench = cls;
        }
    }

    // Runs a static method taking one int, hence the null instance. The argument is pushed first
    // and an int 1 above it. The caller owns the returned Value and must delete it.
    Value* run(const char* method, std::int32_t arg) {
        Thread* t = new Thread(vm.get(), 0, kThreadKeep, "BENCH");
        t->push(new Value(TypeRef(vm->typeInt()), Value::rawOf(arg)));
        t->push(new Value(TypeRef(vm->typeInt()), Value::rawOf(std::int32_t{1})));
        if (t->callMethodByName(bench, nullptr, method) == 0) t->run(0.0f);
        // Popped before the thread is killed and deleted, since the result lies on its stack.
        Value* result = t->pop();
        t->kill();
        delete t;
        return result;
    }
};

void BM_Fib27(benchmark::State& state) {
    Vm vm;
    for (auto _ : state) {
        std::unique_ptr<Value> v(vm.run("fib", 27));
        // With fib(0) = 0 and fib(1) = 1, fib(27) is 196418; reaching it takes 635,621 calls,
        // counting the first.
        if (v->asInt() != 196418) state.SkipWithError("wrong result");
    }
}
BENCHMARK(BM_Fib27)->Unit(benchmark::kMillisecond);

void BM_FloatLoop(benchmark::State& state) {
    Vm vm;
    for (auto _ : state) {
        std::unique_ptr<Value> v(vm.run("loop", 1000000));
        // The exact sum would be 249,999,750,000, beyond the range where a float holds every
        // integer, so additions round. The result is kept from being optimised away, not compared.
        benchmark::DoNotOptimize(v->asFloat());
    }
    // An item is one turn of the script loop, not one call.
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_FloatLoop)->Unit(benchmark::kMillisecond);

} // namespace

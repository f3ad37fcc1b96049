#include "vm/interpreter_fixture.h"

namespace {

enum : int { OR = 1, AND, BOR, BXOR, BAND, NE, EQ, GE, LE, GT, LT, USHR, SHR, SHL, SUB, ADD, MOD, DIV, MUL };

class Statements : public Interp {
protected:
    ClassWriter w{"LT;"};
    Code c{w, "LT;"};

    // Declares a static method with the body given and loads the class.
    Class* build(const std::string& method, const std::string& descriptor, const SyntaxTree& body, int slots = 4) {
        w.method(method, descriptor, 8, w.tree(body), slots);
        return load(w);
    }
};

TEST_F(Statements, ExpressionsFollowPrecedenceAsBuilt) {
    // static int f(int a, int b) { return a * b + 3 - b / 2 % 5; }  slot 0 is b, slot 1 is a
    Class* t = build("f", "(II)I",
                     c.body({}, c.bin(SUB, c.bin(ADD, c.bin(MUL, c.loc(1), c.loc(0)), c.i(3)), c.bin(MOD, c.bin(DIV, c.loc(0), c.i(2)), c.i(5)))));
    EXPECT_EQ(callInt(t, "f", {intValue(6), intValue(14)}), 6 * 14 + 3 - 14 / 2 % 5);
    EXPECT_EQ(stackLeft, 0) << "only the result comes back";
}

TEST_F(Statements, LocalsLoopsAndConditions) {
    // static int f(int n) { int s = 0; int i = 1; while (i <= n) { if (i % 2 == 0) s += i; else s -= 1; i++; } return s; }
    SyntaxTree loop = c.whileLoop(c.bin(LE, c.loc(2), c.loc(0)),
                                c.block({c.ifElse(c.bin(EQ, c.bin(MOD, c.loc(2), c.i(2)), c.i(0)), c.set(c.loc(1), c.loc(2), 4),
                                                  c.set(c.loc(1), c.i(1), 5)),
                                         c.op(23, {c.loc(2)})}));
    Class* t = build("f", "(I)I", c.body({c.local(1, "I", {c.i(0)}), c.local(2, "I", {c.i(1)}), loop}, c.loc(1)));
    EXPECT_EQ(callInt(t, "f", {intValue(10)}), (2 + 4 + 6 + 8 + 10) - 5);
    EXPECT_EQ(callInt(t, "f", {intValue(0)}), 0);
}

TEST_F(Statements, ForLoopContinueRunsTheUpdate) {
    // static int f() { int s = 0; for (int i = 0; i < 10; i++) { if (i % 3 == 0) continue; s += i; } return s; }
    SyntaxTree body = c.block({c.ifThen(c.bin(EQ, c.bin(MOD, c.loc(1), c.i(3)), c.i(0)), SyntaxTree(JT_CONTINUE)), c.set(c.loc(0), c.loc(1), 4)});
    SyntaxTree loop = c.forLoop(c.local(1, "I", {c.i(0)}), c.bin(LT, c.loc(1), c.i(10)), c.op(23, {c.loc(1)}), body);
    loop.children.push_back(c.drop(1));
    Class* t = build("f", "()I", c.body({c.local(0, "I", {c.i(0)}), loop}, c.loc(0)));
    EXPECT_EQ(callInt(t, "f"), 1 + 2 + 4 + 5 + 7 + 8);
}

TEST_F(Statements, WhileFalseEvaluatesTheConditionOnce) {
    // static int f() { int n = 0; while ((n = n + 1) > 5) n = 100; return n; }
    Class* t = build("f", "()I",
                     c.body({c.local(0, "I", {c.i(0)}), c.whileLoop(c.bin(GT, c.value(c.set(c.loc(0), c.bin(ADD, c.loc(0), c.i(1)))), c.i(5)),
                                                                      c.set(c.loc(0), c.i(100)))},
                            c.loc(0)));
    EXPECT_EQ(callInt(t, "f"), 1);
}

// The body of a do-while, and the body and update of a for without condition, are expressions
// directly under the loop: their values must not pile up on the stack.
TEST_F(Statements, LoopBodiesThatAreExpressionsLeaveNothing) {
    int n = 0;
    std::vector<SyntaxTree> statements;
    // do i++; while (i < 1000);
    statements.push_back(c.local(0, "I", {c.i(0)}));
    statements.push_back(c.doWhile(c.op(23, {c.loc(0)}), c.bin(LT, c.loc(0), c.i(1000))));
    // do j = j + 2; while (j < 1000);
    statements.push_back(c.local(1, "I", {c.i(0)}));
    statements.push_back(c.doWhile(c.set(c.loc(1), c.bin(ADD, c.loc(1), c.i(2))), c.bin(LT, c.loc(1), c.i(1000))));
    // for (;; k++) if (k == 500) break;
    statements.push_back(c.local(2, "I", {c.i(0)}));
    statements.push_back(SyntaxTree(JT_LOOP, 0, {c.ifThen(c.bin(EQ, c.loc(2), c.i(500)), SyntaxTree(JT_BREAK)), SyntaxTree(JT_CONTINUE_TARGET),
                                                c.op(23, {c.loc(2)}), SyntaxTree(JT_LOOP_BACK)}));
    statements.push_back(c.ret(c.bin(ADD, c.bin(ADD, c.loc(0), c.loc(1)), c.loc(2))));
    int tree = w.tree(c.block(statements));
    Class* t = load(w);
    Thread* thread = new Thread(vm.get(), 0, kThreadKeep, "T");
    Frame* frame = thread->pushFrame(t, (*t->trees)[static_cast<std::size_t>(tree)], nullptr, 3);
    thread->run(0.0f);
    EXPECT_TRUE(thread->is(kThreadFinished));
    ASSERT_EQ(frame->stack.count(), 1) << "one value: the returned sum";
    n = frame->stack.top()->asInt();
    EXPECT_EQ(n, 1000 + 1000 + 500);
    delete frame;
    thread->kill();
    delete thread;
}

TEST_F(Statements, SwitchRunsGroupsFromTheMatchUntilBreak) {
    // static int f(int x) { int r = 0; switch (x) { case 1: r += 1; case 2: r += 10; break; default: r += 100; case 3: r += 1000; } return r; }
    auto group = [&](std::vector<SyntaxTree> s) { return c.block(std::move(s)); };
    auto caseOf = [&](int v) { return SyntaxTree(JT_CASE, 0, {c.i(v)}); };
    SyntaxTree sw(JT_SWITCH, 0,
                {SyntaxTree(JT_EVAL, 0,
                          {c.loc(0), caseOf(1), group({c.set(c.loc(1), c.i(1), 4)}), caseOf(2), group({c.set(c.loc(1), c.i(10), 4), SyntaxTree(JT_BREAK)}),
                           SyntaxTree(JT_CASE), group({c.set(c.loc(1), c.i(100), 4)}), caseOf(3), group({c.set(c.loc(1), c.i(1000), 4)})})});
    Class* t = build("f", "(I)I", c.body({c.local(1, "I", {c.i(0)}), sw}, c.loc(1)));
    struct Case {
        int x, r;
    } cases[] = {{1, 11}, {2, 10}, {3, 1100}, {7, 100}};
    for (const Case& k : cases) EXPECT_EQ(callInt(t, "f", {intValue(k.x)}), k.r) << "x = " << k.x;
}

TEST_F(Statements, SwitchWithoutMatchRunsNothingAndDefaultFirst) {
    // static int f(int x) { int r = 0; switch (x) { default: r += 1; case 1: r += 2; } switch (x) { case 5: r += 4; } return r; }
    SyntaxTree sw1(JT_SWITCH, 0,
                 {SyntaxTree(JT_EVAL, 0, {c.loc(0), SyntaxTree(JT_CASE), c.block({c.set(c.loc(1), c.i(1), 4)}), SyntaxTree(JT_CASE, 0, {c.i(1)}),
                                        c.block({c.set(c.loc(1), c.i(2), 4)})})});
    SyntaxTree sw2(JT_SWITCH, 0, {SyntaxTree(JT_EVAL, 0, {c.loc(0), SyntaxTree(JT_CASE, 0, {c.i(5)}), c.block({c.set(c.loc(1), c.i(4), 4)})})});
    Class* t = build("f", "(I)I", c.body({c.local(1, "I", {c.i(0)}), sw1, sw2}, c.loc(1)));
    EXPECT_EQ(callInt(t, "f", {intValue(1)}), 3);
    EXPECT_EQ(callInt(t, "f", {intValue(2)}), 1);
    EXPECT_EQ(callInt(t, "f", {intValue(5)}), 5);
}

TEST_F(Statements, ContinueInsideSwitchLeavesTheStackAsBefore) {
    // static int f() { int s = 0; int i = 0; while (i < 6) { int k = i; i++; switch (k) { case 0: case 3: continue; } s += k; } return s; }
    // The 'continue' drops k, the switch value's variable, before it leaves the switch.
    SyntaxTree sw(JT_SWITCH, 0,
                {SyntaxTree(JT_EVAL, 0,
                          {c.loc(2), SyntaxTree(JT_CASE, 0, {c.i(0)}), SyntaxTree(JT_CASE, 0, {c.i(3)}), c.block({c.drop(2), SyntaxTree(JT_CONTINUE)})})});
    SyntaxTree body = c.block({c.local(2, "I", {c.loc(1)}), c.op(23, {c.loc(1)}), sw, c.set(c.loc(0), c.loc(2), 4), c.drop(2)});
    int tree = w.tree(c.block({c.local(0, "I", {c.i(0)}), c.local(1, "I", {c.i(0)}), c.whileLoop(c.bin(LT, c.loc(1), c.i(6)), body), c.ret(c.loc(0))}));
    Class* t = load(w);
    Thread* thread = new Thread(vm.get(), 0, kThreadKeep, "T");
    Frame* frame = thread->pushFrame(t, (*t->trees)[static_cast<std::size_t>(tree)], nullptr, 3);
    thread->run(0.0f);
    ASSERT_EQ(frame->stack.count(), 1);
    EXPECT_EQ(frame->stack.top()->asInt(), 1 + 2 + 4 + 5);
    delete frame;
    thread->kill();
    delete thread;
}

TEST_F(Statements, ConditionalShortCircuitAndIncrements) {
    // static int f(int x) { int y = x > 0 ? x * 2 : -x; int z = 0; if (x < 0 && (z = 5) > 0) z++; int p = z++; return y * 1000 + z * 10 + p; }
    Class* t = build("f", "(I)I",
                     c.body({c.local(1, "I", {c.op(0, {c.bin(GT, c.loc(0), c.i(0)), c.bin(MUL, c.loc(0), c.i(2)), c.op(22, {c.loc(0)})})}),
                             c.local(2, "I", {c.i(0)}),
                             c.ifThen(c.bin(AND, c.bin(LT, c.loc(0), c.i(0)), c.bin(GT, c.value(c.set(c.loc(2), c.i(5))), c.i(0))), c.op(23, {c.loc(2)})),
                             c.local(3, "I", {c.op(23, {c.loc(2)})})},
                            c.bin(ADD, c.bin(ADD, c.bin(MUL, c.loc(1), c.i(1000)), c.bin(MUL, c.loc(2), c.i(10))), c.loc(3))));
    EXPECT_EQ(callInt(t, "f", {intValue(4)}), 8 * 1000 + 1 * 10 + 0) << "&& with a false left never runs its right";
    EXPECT_EQ(callInt(t, "f", {intValue(-3)}), 3 * 1000 + 7 * 10 + 6);
}

TEST_F(Statements, ShortCircuitLeavesTheConvertedLeft) {
    // static int f(float a) { return a || 1; }  and  static int g(int a) { return a && 7; }
    w.method("f", "(F)I", 8, w.tree(c.body({}, c.bin(OR, c.loc(0), c.i(1)))), 1);
    w.method("g", "(I)I", 8, w.tree(c.body({}, c.bin(AND, c.loc(0), c.i(7)))), 1);
    Class* t = load(w);
    EXPECT_EQ(callInt(t, "f", {floatValue(2.5f)}), 2) << "the left converted as a truth value: truncated";
    EXPECT_EQ(callInt(t, "f", {floatValue(0.25f)}), 1);
    EXPECT_EQ(callInt(t, "g", {intValue(0)}), 0);
    EXPECT_EQ(callInt(t, "g", {intValue(3)}), 1);
}

TEST_F(Statements, ShiftsAndCompoundShiftsWork) {
    // static int f(int x) { x <<= 4; x >>= 1; int y = x >>> 1; x >>>= 30; return x * 10000 + (y >>> 20); }  with x = -1:
    // f with the compound shifts as the compiler writes them (JT_ASSIGN 6-8), g as older class
    // files have them (JT_SHIFT_ASSIGN)
    for (bool older : {false, true}) {
        auto shift = [&](SyntaxTree left, SyntaxTree right, int code) {
            return older ? c.shift(std::move(left), std::move(right), code) : c.set(std::move(left), std::move(right), code);
        };
        SyntaxTree body = c.body({shift(c.loc(0), c.i(4), 6), shift(c.loc(0), c.i(1), 7), c.local(1, "I", {c.bin(USHR, c.loc(0), c.i(1))}),
                                shift(c.loc(0), c.i(30), 8)},
                               c.bin(ADD, c.bin(MUL, c.loc(0), c.i(10000)), c.bin(USHR, c.loc(1), c.i(20))));
        w.method(older ? "g" : "f", "(I)I", 8, w.tree(body), 4);
    }
    Class* t = load(w);
    // -1 << 4 = -16, >> 1 = -8; y = 0x7FFFFFFC; -8 >>> 30 = 3
    EXPECT_EQ(callInt(t, "f", {intValue(-1)}), 3 * 10000 + (0x7FFFFFFC >> 20));
    EXPECT_EQ(callInt(t, "g", {intValue(-1)}), 3 * 10000 + (0x7FFFFFFC >> 20));
}

TEST_F(Statements, StatementValuesAreCleanedUp) {
    // { x++; ++x; x += 2; f(x); new Object(); } leaves only what the block returns
    w.method("g", "(I)I", 8, w.tree(c.body({}, c.loc(0))), 1);
    Class* t = build("f", "(I)I",
                     c.body({c.op(23, {c.loc(0)}), c.op(25, {c.loc(0)}), c.set(c.loc(0), c.i(2), 4), c.call("LT;", "g", "(I)", {c.loc(0)}),
                             c.newObject("LObject;", {})},
                            c.loc(0)));
    EXPECT_EQ(callInt(t, "f", {intValue(1)}), 5);
    EXPECT_EQ(stackLeft, 0);
}

TEST_F(Statements, CallsPassValuesAndTheOldValueOfPostIncrement) {
    // static int g(int a, float b) { return a * 10 + b; }  static int f(int x) { return g(x++, x); }
    w.method("g", "(IF)I", 8, w.tree(c.body({}, c.bin(ADD, c.bin(MUL, c.loc(1), c.i(10)), c.loc(0)))), 2);
    Class* t = build("f", "(I)I", c.body({}, c.call("LT;", "g", "(II)", {c.op(23, {c.loc(0)}), c.loc(0)})));
    auto v = call(t, "f", {intValue(3)});
    ASSERT_TRUE(v);
    // g returns 3 * 10 + 4.0: the return value keeps the expression's type.
    EXPECT_EQ(v->type.get(), vm->typeFloat());
    EXPECT_EQ(v->asFloat(), 34.0f);
}

TEST_F(Statements, RecursionAndNestedFrames) {
    // static int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
    Class* t = build("fib", "(I)I",
                     c.block({c.ifThen(c.bin(LT, c.loc(0), c.i(2)), c.block({c.ret(c.loc(0)), c.exit()})),
                              c.ret(c.bin(ADD, c.call("LT;", "fib", "(I)", {c.bin(SUB, c.loc(0), c.i(1))}),
                                          c.call("LT;", "fib", "(I)", {c.bin(SUB, c.loc(0), c.i(2))}))),
                              c.exit()}),
                     1);
    EXPECT_EQ(callInt(t, "fib", {intValue(15)}), 610);
}

// With a budget of 1 ms and a clock that does not move, a run stops after its 1st, 257th, 513th ...
// step only when the clock says so; each stop keeps the cursor and the next run resumes there.
TEST_F(Statements, BudgetChecksTheClockAfterTheFirstAndEvery256thStep) {
    // static int f() { int i = 0; while (i < 2000) i++; return i; }
    Class* t = build("f", "()I", c.body({c.local(0, "I", {c.i(0)}), c.whileLoop(c.bin(LT, c.loc(0), c.i(2000)), c.op(23, {c.loc(0)}))}, c.loc(0)));
    int reads = 0;
    static int* gReads;
    gReads = &reads;
    Thread* thread = new Thread(vm.get(), 0, kThreadKeep, "T");
    thread->push(intValue(0));
    ASSERT_EQ(thread->callMethodByName(t, nullptr, "f"), 0);

    // The clock is read at the start, after steps 1, 257, 513 and at the end.
    vm->setClock([] {
        ++*gReads;
        // Past the deadline from the fourth reading on: the run stops after step 513.
        return *gReads >= 4 ? 5.0f : 0.0f;
    });
    float left = thread->run(1.0f);
    EXPECT_EQ(reads, 5);
    EXPECT_FLOAT_EQ(left, 1.0f - 5.0f);
    EXPECT_FALSE(thread->is(kThreadFinished));
    EXPECT_NE(thread->savedNode, nullptr);

    vm->setClock(testClock);
    thread->run(0.0f);
    EXPECT_TRUE(thread->is(kThreadFinished));
    EXPECT_EQ(thread->savedNode, nullptr);
    ASSERT_EQ(thread->frame(), thread->baseFrame());
    std::unique_ptr<Value> result(thread->pop());
    EXPECT_EQ(result->asInt(), 2000);
    thread->kill();
    delete thread;
}

TEST_F(Statements, SlicesResumeWhereTheyStopped) {
    // static int f() { int i = 0; while (i < 20000) i++; return i; }
    Class* t = build("f", "()I", c.body({c.local(0, "I", {c.i(0)}), c.whileLoop(c.bin(LT, c.loc(0), c.i(20000)), c.op(23, {c.loc(0)}))}, c.loc(0)));
    static float clock;
    clock = 0.0f;
    // Every reading advances the clock by a millisecond: each slice stops at its first check past
    // the deadline.
    vm->setClock([] { return clock += 1.0f; });
    Thread* thread = new Thread(vm.get(), 0, kThreadKeep, "T");
    thread->push(intValue(0));
    ASSERT_EQ(thread->callMethodByName(t, nullptr, "f"), 0);
    int slices = 0;
    while (!thread->is(kThreadFinished) && slices < 100000) {
        thread->run(2.0f);
        ++slices;
    }
    EXPECT_GT(slices, 100) << "the loop ran in many slices";
    std::unique_ptr<Value> result(thread->pop());
    EXPECT_EQ(result->asInt(), 20000);
    thread->kill();
    delete thread;
}

// A class file's loop that goes round through a 'continue' after its continue target never meets
// its loop back: the run still stops when its budget is used, wherever the loop runs.
TEST_F(Statements, AJumpBackWithoutTheLoopBackStillEndsTheSlice) {
    // static int f() { int i = 0; loop { continue-target; i++; continue; } return i; }
    SyntaxTree loop(JT_LOOP, 0, {SyntaxTree(JT_CONTINUE_TARGET), c.op(23, {c.loc(0)}), SyntaxTree(JT_CONTINUE)});
    Class* t = build("f", "()I", c.body({c.local(0, "I", {c.i(0)}), loop}, c.loc(0)));
    static float clock;
    clock = 0.0f;
    vm->setClock([] { return clock += 1.0f; });
    Thread* thread = new Thread(vm.get(), 0, kThreadKeep, "T");
    thread->push(intValue(0));
    ASSERT_EQ(thread->callMethodByName(t, nullptr, "f"), 0);
    for (int slice = 0; slice < 3; ++slice) thread->run(2.0f);
    EXPECT_FALSE(thread->is(kThreadFinished));
    ASSERT_NE(thread->frame()->local(0), nullptr);
    EXPECT_GT(thread->frame()->local(0)->asInt(), 0) << "the loop ran";
    thread->kill();
    delete thread;
}

} // namespace

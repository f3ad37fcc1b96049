// The second pass over method bodies: local slots, drops, return checks and exits.
#include "vm/frontend_fixture.h"

namespace {

TEST_F(FrontendTest, SlotsDropsAndExits) {
    Class* t = compileClass("T", R"(
class T {
    int x;
    int f(int a, int b) { int c = a; { int d = b; c = d; } return c; }
    static int s(int a) { if (a > 0) { int k = a; return k; } return 0; }
    void v() { x = 1; }
    T(int a) { x = a; }
    void empty() { }
}
)");
    ASSERT_NE(t, nullptr);
    // "this" is 0, then the parameters from the last to the first: b 1, a 2; then c 3 and d 4.
    EXPECT_EQ(compiledTree(t, "f"),
              "BLOCK[LOCAL_DECLARATION[LOCAL_DEF:3[NAME[LOCAL_REF:2]], TYPE_REF'I'], BLOCK[LOCAL_DECLARATION[LOCAL_DEF:4[NAME[LOCAL_REF:1]], "
              "TYPE_REF'I'], ASSIGN:0[NAME[LOCAL_REF:4], NAME[LOCAL_REF:3]], DROP_LOCAL:4], RETURN[NAME[LOCAL_REF:3]], DROP_LOCAL:3, DROP_LOCAL:2, "
              "DROP_LOCAL:1, DROP_LOCAL:0, METHOD_EXIT]");
    EXPECT_EQ(method(t, "f")->localSlots, 5);
    EXPECT_EQ(compiledTree(t, "s"),
              "BLOCK[EVAL[OPERATOR:10[NAME[LOCAL_REF:0], OPERATOR:28[INT_LITERAL:0]], THEN[BLOCK[LOCAL_DECLARATION[LOCAL_DEF:1[NAME[LOCAL_REF:0]], "
              "TYPE_REF'I'], RETURN[NAME[LOCAL_REF:1]], DROP_LOCAL:1, DROP_LOCAL:0, METHOD_EXIT, DROP_LOCAL:1]]], RETURN[OPERATOR:28[INT_LITERAL:0]], "
              "DROP_LOCAL:0, METHOD_EXIT]");
    EXPECT_EQ(method(t, "s")->localSlots, 2);
    // A void method and a constructor end in a return of their own.
    EXPECT_EQ(compiledTree(t, "v"), "BLOCK[ASSIGN:0[OPERATOR:28[INT_LITERAL:1], NAME[FIELD_REF'LT;.x:I']], RETURN_VOID, DROP_LOCAL:0, METHOD_EXIT]");
    EXPECT_EQ(compiledTree(t, "<init>"),
              "BLOCK[EVAL[OPERATOR:27[ARGUMENTS, SUPER_CONSTRUCTOR]], ASSIGN:0[NAME[LOCAL_REF:1], NAME[FIELD_REF'LT;.x:I']], RETURN_VOID, DROP_LOCAL:1, "
              "DROP_LOCAL:0, CONSTRUCTOR_EXIT]");
    // An empty body stays empty.
    EXPECT_EQ(compiledTree(t, "empty"), "BLOCK");
    EXPECT_EQ(method(t, "empty")->localSlots, 1);
}

// A break or continue drops the locals of the blocks between it and the loop or switch it
// leaves; the locals of the block around a for loop are dropped where that block ends.
TEST_F(FrontendTest, BreakAndContinueDropTheLocalsTheyLeave) {
    Class* t = compileClass("T", R"(
class T {
    void g() { for (int i = 0; i < 3; i++) { int j; break; } }
    void h(int c, int k) { while (c > 0) { int j = 0; switch (k) { case 1: continue; default: int m; break; } } }
    static void d() { do { int a; { int b; continue; } } while (1 > 0); }
}
)");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(compiledTree(t, "g"),
              "BLOCK[BLOCK[LOCAL_DECLARATION[LOCAL_DEF:1[OPERATOR:28[INT_LITERAL:0]], TYPE_REF'I'], LOOP[OPERATOR:11[NAME[LOCAL_REF:1], "
              "OPERATOR:28[INT_LITERAL:3]], THEN[BLOCK[LOCAL_DECLARATION[LOCAL_DEF:2, TYPE_REF'I'], DROP_LOCAL:2, BREAK, DROP_LOCAL:2], ELSE, BREAK], "
              "CONTINUE_TARGET, BLOCK[OPERATOR:23[NAME[LOCAL_REF:1]]], LOOP_BACK], DROP_LOCAL:1], RETURN_VOID, DROP_LOCAL:0, METHOD_EXIT]");
    // The continue drops j (the switch does not stop it); the break of the default group leaves
    // the switch and drops only m, its own group's local.
    EXPECT_EQ(compiledTree(t, "h"),
              "BLOCK[LOOP[OPERATOR:10[NAME[LOCAL_REF:2], OPERATOR:28[INT_LITERAL:0]], THEN[BLOCK[LOCAL_DECLARATION[LOCAL_DEF:3[OPERATOR:28[INT_LITERAL:0]], "
              "TYPE_REF'I'], SWITCH[EVAL[NAME[LOCAL_REF:1], CASE[OPERATOR:28[INT_LITERAL:1]], BLOCK[DROP_LOCAL:3, CONTINUE], CASE, "
              "BLOCK[LOCAL_DECLARATION[LOCAL_DEF:4, TYPE_REF'I'], DROP_LOCAL:4, BREAK, DROP_LOCAL:4]]], DROP_LOCAL:3], ELSE, BREAK], LOOP_BACK], "
              "RETURN_VOID, DROP_LOCAL:2, DROP_LOCAL:1, DROP_LOCAL:0, METHOD_EXIT]");
    EXPECT_EQ(compiledTree(t, "d"),
              "BLOCK[LOOP[BLOCK[LOCAL_DECLARATION[LOCAL_DEF:0, TYPE_REF'I'], BLOCK[LOCAL_DECLARATION[LOCAL_DEF:1, TYPE_REF'I'], DROP_LOCAL:1, "
              "DROP_LOCAL:0, CONTINUE, DROP_LOCAL:1], DROP_LOCAL:0], CONTINUE_TARGET, OPERATOR:10[OPERATOR:28[INT_LITERAL:1], OPERATOR:28[INT_LITERAL:0]], "
              "THEN[LOOP_BACK, ELSE, BREAK]], RETURN_VOID, METHOD_EXIT]");
}

TEST_F(FrontendTest, LocalsMayShadowOuterScopesOnly) {
    Class* t = compileClass("T", "class T { int f(int a) { int b = 1; { int c = 2; } { int c = 3; int b2 = c; } return b; } }");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(method(t, "f")->localSlots, 5);
}

TEST_F(FrontendTest, ReturnAndScopeErrors) {
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"class T {\n void f() { return 1; } }", "!void method returning a value in file \"src\\T.java\" at line 2"},
        {"class T {\n T() { return 1; } }", "!void method returning a value in file \"src\\T.java\" at line 2"},
        {"class T { int c; int f() {\n if (c > 0) return 1; else return 2; } }", "!missing 'return (expr)' at T.f in file \"src\\T.java\" at line 2"},
        {"class T { int f() { return; } }", "!method not returning a value at T.f in file \"src\\T.java\" at line 1"},
        {"class T { int c; T() {\n if (c > 0) return 1;\n c = 2; } }", "!'return (expr)' statement in constructor in file \"src\\T.java\" at line 2"},
        {"class T { void f(int a, float a) { a = 1; } }", "!compiler: parameter name already exists in file \"src\\T.java\" at line 1"},
        {"class T { void f(int a) { int a; } }", "!compiler: local name already exists in file \"src\\T.java\" at line 1"},
        {"class T { void f() { int b;\n int c, b; } }", "!compiler: local name already exists in file \"src\\T.java\" at line 2"},
        {"class T { void f() {\n break; } }", "!a lonely 'break' found in file \"src\\T.java\" at line 2"},
        {"class T { void f(int k) { switch (k) { case 1:\n continue; } } }", "!a lonely 'break' found in file \"src\\T.java\" at line 2"},
    };
    for (const Case& c : cases) expectCompileError(c.source, c.message);
    // An empty body is not looked at.
    EXPECT_NE(compileClass("T", "class T { void f(int a, float a) { } }"), nullptr);
}

} // namespace

/*
 * Checks the trees the parser builds, mostly by printing them and comparing the text. Single
 * statements go through frontendStatement(), whole units through ParsedSource with parse() and
 * then printed(). Further tests walk the nodes directly to check what the printed form does not
 * show, such as line numbers and the pool constants behind literals. The last ones write a tree to
 * bytes and read it back, and parse long or deep sources that must still be accepted.
 */
#include "vm/frontend_trees.h"

#include "vm/classes/class_io.h"

#include <gtest/gtest.h>

namespace {

// In the printed form a node is its kind, then its text in quotes or its number after a colon,
// then its children in brackets. OPERATOR:27 is a call, OPERATOR:28 wraps a literal, and
// OPERATOR:29 wraps an assignment whose value is used.
struct TreeCase {
    const char* source;
    const char* tree;
};

// Statements inside 'class T { void m() { ... } }': the first statement's tree.
TEST(ParserTrees, Statements) {
    // A loop is a LOOP node that runs its children in order and repeats at LOOP_BACK. A condition
    // is followed by THEN, whose ELSE part holds the BREAK that leaves the loop. In a for loop the
    // updates stand after CONTINUE_TARGET, so continue still runs them; in a do loop the condition
    // stands there. Without a condition, as in for (;;), there is no THEN and no BREAK, and
    // without updates no CONTINUE_TARGET.
    const TreeCase cases[] = {
        // else binds to the nearest if
        {"if (a) if (b) s1(); else s2();",
         "EVAL[NAME[IDENTIFIER'a'], THEN[EVAL[NAME[IDENTIFIER'b'], THEN[OPERATOR:27[ARGUMENTS, NAMED_CALL[NAME[IDENTIFIER's1']]], ELSE, "
         "OPERATOR:27[ARGUMENTS, NAMED_CALL[NAME[IDENTIFIER's2']]]]]]]"},
        {"if (a) x(); else if (b) y(); else z();",
         "EVAL[NAME[IDENTIFIER'a'], THEN[OPERATOR:27[ARGUMENTS, NAMED_CALL[NAME[IDENTIFIER'x']]], ELSE, EVAL[NAME[IDENTIFIER'b'], "
         "THEN[OPERATOR:27[ARGUMENTS, NAMED_CALL[NAME[IDENTIFIER'y']]], ELSE, OPERATOR:27[ARGUMENTS, NAMED_CALL[NAME[IDENTIFIER'z']]]]]]]"},
        {"while (c) x++;", "LOOP[NAME[IDENTIFIER'c'], THEN[OPERATOR:23[NAME[IDENTIFIER'x']], ELSE, BREAK], LOOP_BACK]"},
        // a one-expression do body goes into a block, so that its value is dropped every time round
        {"do x++; while (c);", "LOOP[BLOCK[OPERATOR:23[NAME[IDENTIFIER'x']]], CONTINUE_TARGET, NAME[IDENTIFIER'c'], THEN[LOOP_BACK, ELSE, BREAK]]"},
        {"do { f(); } while (c);",
         "LOOP[BLOCK[OPERATOR:27[ARGUMENTS, NAMED_CALL[NAME[IDENTIFIER'f']]]], CONTINUE_TARGET, NAME[IDENTIFIER'c'], THEN[LOOP_BACK, ELSE, BREAK]]"},
        {"for (int i = 0, j; i < n; i++, j--) f(i);",
         "BLOCK[LOCAL_DECLARATION[VARIABLE'i'[OPERATOR:28[INT_LITERAL:0]], VARIABLE'j', TYPE:2], LOOP[OPERATOR:11[NAME[IDENTIFIER'i'], "
         "NAME[IDENTIFIER'n']], THEN[OPERATOR:27[ARGUMENTS[NAME[IDENTIFIER'i']], NAMED_CALL[NAME[IDENTIFIER'f']]], ELSE, BREAK], CONTINUE_TARGET, "
         "BLOCK[OPERATOR:23[NAME[IDENTIFIER'i']], OPERATOR:24[NAME[IDENTIFIER'j']]], LOOP_BACK]]"},
        {"for (;;) x++;", "BLOCK[LOOP[BLOCK[OPERATOR:23[NAME[IDENTIFIER'x']]], LOOP_BACK]]"},
        {"for (i = 0; ; ) { }", "BLOCK[BLOCK[ASSIGN:0[OPERATOR:28[INT_LITERAL:0], NAME[IDENTIFIER'i']]], LOOP[BLOCK, LOOP_BACK]]"},
        {"switch (x) { case 1: case 2: f(); default: g(); }",
         "SWITCH[EVAL[NAME[IDENTIFIER'x'], CASE[OPERATOR:28[INT_LITERAL:1]], CASE[OPERATOR:28[INT_LITERAL:2]], BLOCK[OPERATOR:27[ARGUMENTS, "
         "NAMED_CALL[NAME[IDENTIFIER'f']]]], CASE, BLOCK[OPERATOR:27[ARGUMENTS, NAMED_CALL[NAME[IDENTIFIER'g']]]]]]"},
        {"switch (x) { }", "SWITCH[EVAL[NAME[IDENTIFIER'x']]]"},
        {"break;", "BREAK"},
        {"continue outer;", "CONTINUE"},
        {"return;", "RETURN_VOID"},
        {"return a = b;", "RETURN[OPERATOR:29[ASSIGN:0[NAME[IDENTIFIER'b'], NAME[IDENTIFIER'a']]]]"},
        {";", "EMPTY"},
        {"{}", "BLOCK"},
        {"int a[] = new int[3];", "LOCAL_DECLARATION[VARIABLE'a'[OPERATOR:32[OPERATOR:28[INT_LITERAL:3], OPERATOR:31[TYPE:2[DIMENSIONS:1]]]], TYPE:2]"},
        {"int[] a = {1, {2}, };", "LOCAL_DECLARATION[VARIABLE'a', TYPE:2[DIMENSIONS:1]]"},
        {"Foo.Bar b, c = d;", "LOCAL_DECLARATION[VARIABLE'b', VARIABLE'c'[NAME[IDENTIFIER'd']], TYPE:4[NAME[IDENTIFIER'Foo', IDENTIFIER'Bar']]]"},
        {"Foo[] f;", "LOCAL_DECLARATION[VARIABLE'f', TYPE:4[NAME[IDENTIFIER'Foo'], DIMENSIONS:1]]"},
        {"boolean t; double d; char c; long l;", "LOCAL_DECLARATION[VARIABLE't', TYPE:1]"},
    };
    // Only the first statement is printed, though the whole source must parse: the row with four
    // declarations expects just the one of t.
    for (const TreeCase& c : cases) EXPECT_EQ(frontendStatement(c.source), c.tree) << c.source;
}

// Children stand in the order shown by the rows, often not that of the source. An assignment holds
// its value before its target, so a = b prints b first. A call holds its arguments, then the
// object it is made on, then the method name. An array access holds the index before the array, so
// in a[i][j] the outer node carries j.
TEST(ParserTrees, Expressions) {
    // Nesting shows precedence and grouping, with the tighter operator deeper in the tree. In y =
    // x - -1 + +x the subtraction is the left operand of the addition, giving 16[15[x, 22[1]], x].
    // The two long rows run through the operators once from loosest to tightest and once the other
    // way, so the first nests to the right and the second to the left. AND_THEN and OR_ELSE stand
    // between the operands of && and ||.
    const TreeCase cases[] = {
        {"a = b = 1;", "ASSIGN:0[OPERATOR:29[ASSIGN:0[OPERATOR:28[INT_LITERAL:1], NAME[IDENTIFIER'b']]], NAME[IDENTIFIER'a']]"},
        // binary minus of x and unary minus; unary plus builds nothing
        {"y = x - -1 + +x;",
         "ASSIGN:0[OPERATOR:16[OPERATOR:15[NAME[IDENTIFIER'x'], OPERATOR:22[OPERATOR:28[INT_LITERAL:1]]], NAME[IDENTIFIER'x']], NAME[IDENTIFIER'y']]"},
        {"a[i][j] = 3;", "ASSIGN:0[OPERATOR:28[INT_LITERAL:3], ARRAY_ACCESS[EVAL[NAME[IDENTIFIER'j']], ARRAY_ACCESS[EVAL[NAME[IDENTIFIER'i']], NAME[IDENTIFIER'a']]]]"},
        {"x += 4;", "ASSIGN:4[OPERATOR:28[INT_LITERAL:4], NAME[IDENTIFIER'x']]"},
        {"x |= 4;", "ASSIGN:11[OPERATOR:28[INT_LITERAL:4], NAME[IDENTIFIER'x']]"},
        // the compound shifts are assignments with codes 6-8
        {"x <<= 1;", "ASSIGN:6[OPERATOR:28[INT_LITERAL:1], NAME[IDENTIFIER'x']]"},
        {"x >>= 2;", "ASSIGN:7[OPERATOR:28[INT_LITERAL:2], NAME[IDENTIFIER'x']]"},
        {"x.y >>>= 3;", "ASSIGN:8[OPERATOR:28[INT_LITERAL:3], NAME[IDENTIFIER'x', IDENTIFIER'y']]"},
        {"f(a <<= 1);", "OPERATOR:27[ARGUMENTS[OPERATOR:29[ASSIGN:6[OPERATOR:28[INT_LITERAL:1], NAME[IDENTIFIER'a']]]], NAMED_CALL[NAME[IDENTIFIER'f']]]"},
        {"a.b.c(1, x);", "OPERATOR:27[ARGUMENTS[OPERATOR:28[INT_LITERAL:1], NAME[IDENTIFIER'x']], NAMED_CALL[NAME[IDENTIFIER'a', IDENTIFIER'b', IDENTIFIER'c']]]"},
        {"f().g(y).h();",
         "OPERATOR:27[ARGUMENTS, OPERATOR:27[ARGUMENTS[NAME[IDENTIFIER'y']], OPERATOR:27[ARGUMENTS, NAMED_CALL[NAME[IDENTIFIER'f']]], METHOD_NAME'g'], METHOD_NAME'h']"},
        {"super.m(1);", "OPERATOR:27[ARGUMENTS[OPERATOR:28[INT_LITERAL:1]], SUPER_METHOD_NAME'm']"},
        {"this.x = super.y;", "ASSIGN:0[FIELDACCESS'y', FIELDACCESS'x'[NAME[IDENTIFIER'this']]]"},
        {"(a).f();", "OPERATOR:27[ARGUMENTS, NAME[IDENTIFIER'a'], METHOD_NAME'f']"},
        {"a[0].b.c();", "OPERATOR:27[ARGUMENTS, FIELDACCESS'b'[ARRAY_ACCESS[EVAL[OPERATOR:28[INT_LITERAL:0]], NAME[IDENTIFIER'a']]], METHOD_NAME'c']"},
        {"\"s\".length();", "OPERATOR:27[ARGUMENTS, OPERATOR:28[STRING_LITERAL's'], METHOD_NAME'length']"},
        {"new Foo(1);", "OPERATOR:30[TYPE:5[NAME[IDENTIFIER'Foo']], ARGUMENTS[OPERATOR:28[INT_LITERAL:1]], CONSTRUCTOR_CALL[TYPE:5[NAME[IDENTIFIER'Foo']]]]"},
        {"x = new Foo[n][2][];",
         "ASSIGN:0[OPERATOR:32[NAME[IDENTIFIER'n'], OPERATOR:28[INT_LITERAL:2], ARRAY_DIMS:1, OPERATOR:31[TYPE:5[NAME[IDENTIFIER'Foo'], DIMENSIONS:3]]], NAME[IDENTIFIER'x']]"},
        {"x = new p.Q[1].length;",
         "ASSIGN:0[FIELDACCESS'length'[OPERATOR:32[OPERATOR:28[INT_LITERAL:1], OPERATOR:31[TYPE:5[NAME[IDENTIFIER'p', IDENTIFIER'Q'], DIMENSIONS:1]]]], NAME[IDENTIFIER'x']]"},
        {"x = a || b && c | d ^ e & f == g < h << i + j * k;",
         "ASSIGN:0[OPERATOR:1[NAME[IDENTIFIER'a'], OR_ELSE, OPERATOR:2[NAME[IDENTIFIER'b'], AND_THEN, OPERATOR:3[NAME[IDENTIFIER'c'], OPERATOR:4[NAME[IDENTIFIER'd'], "
         "OPERATOR:5[NAME[IDENTIFIER'e'], OPERATOR:7[NAME[IDENTIFIER'f'], OPERATOR:11[NAME[IDENTIFIER'g'], OPERATOR:14[NAME[IDENTIFIER'h'], OPERATOR:16[NAME[IDENTIFIER'i'], "
         "OPERATOR:19[NAME[IDENTIFIER'j'], NAME[IDENTIFIER'k']]]]]]]]]]], NAME[IDENTIFIER'x']]"},
        {"x = a * b + c << d > e != f & g ^ h | i && j || k;",
         "ASSIGN:0[OPERATOR:1[OPERATOR:2[OPERATOR:3[OPERATOR:4[OPERATOR:5[OPERATOR:6[OPERATOR:10[OPERATOR:14[OPERATOR:16[OPERATOR:19[NAME[IDENTIFIER'a'], "
         "NAME[IDENTIFIER'b']], NAME[IDENTIFIER'c']], NAME[IDENTIFIER'd']], NAME[IDENTIFIER'e']], NAME[IDENTIFIER'f']], NAME[IDENTIFIER'g']], NAME[IDENTIFIER'h']], "
         "NAME[IDENTIFIER'i']], AND_THEN, NAME[IDENTIFIER'j']], OR_ELSE, NAME[IDENTIFIER'k']], NAME[IDENTIFIER'x']]"},
        {"x = a - b - c % d / e;",
         "ASSIGN:0[OPERATOR:15[OPERATOR:15[NAME[IDENTIFIER'a'], NAME[IDENTIFIER'b']], OPERATOR:18[OPERATOR:17[NAME[IDENTIFIER'c'], NAME[IDENTIFIER'd']], NAME[IDENTIFIER'e']]], NAME[IDENTIFIER'x']]"},
        {"x = a >>> b >> c >= d <= e;",
         "ASSIGN:0[OPERATOR:9[OPERATOR:8[OPERATOR:13[OPERATOR:12[NAME[IDENTIFIER'a'], NAME[IDENTIFIER'b']], NAME[IDENTIFIER'c']], NAME[IDENTIFIER'd']], NAME[IDENTIFIER'e']], NAME[IDENTIFIER'x']]"},
        {"x = c ? a : d ? e : f;",
         "ASSIGN:0[OPERATOR:0[NAME[IDENTIFIER'c'], NAME[IDENTIFIER'a'], OPERATOR:0[NAME[IDENTIFIER'd'], NAME[IDENTIFIER'e'], NAME[IDENTIFIER'f']]], NAME[IDENTIFIER'x']]"},
        {"x = ~a + !b;", "ASSIGN:0[OPERATOR:16[OPERATOR:20[NAME[IDENTIFIER'a']], OPERATOR:21[NAME[IDENTIFIER'b']]], NAME[IDENTIFIER'x']]"},
        // casts: a primitive type, or a parenthesised expression before an operand that is not + or -
        {"x = (int) -y + (Foo) z + (a + b) c + (q);",
         "ASSIGN:0[OPERATOR:16[OPERATOR:16[OPERATOR:16[OPERATOR:34[TYPE:2, OPERATOR:22[NAME[IDENTIFIER'y']]], OPERATOR:34[NAME[IDENTIFIER'Foo'], NAME[IDENTIFIER'z']]], "
         "OPERATOR:34[OPERATOR:16[NAME[IDENTIFIER'a'], NAME[IDENTIFIER'b']], NAME[IDENTIFIER'c']]], NAME[IDENTIFIER'q']], NAME[IDENTIFIER'x']]"},
        {"x = (a) - b;", "ASSIGN:0[OPERATOR:15[NAME[IDENTIFIER'a'], NAME[IDENTIFIER'b']], NAME[IDENTIFIER'x']]"},
        {"x = !a instanceof B;", "ASSIGN:0[OPERATOR:33[OPERATOR:21[NAME[IDENTIFIER'a']], TYPE:4[NAME[IDENTIFIER'B']]], NAME[IDENTIFIER'x']]"},
        {"x = y instanceof int[] == z;",
         "ASSIGN:0[OPERATOR:7[OPERATOR:33[NAME[IDENTIFIER'y'], TYPE:2[DIMENSIONS:1]], NAME[IDENTIFIER'z']], NAME[IDENTIFIER'x']]"},
        {"x = 1.5f + \"hi\" + true + null;",
         "ASSIGN:0[OPERATOR:16[OPERATOR:16[OPERATOR:16[OPERATOR:28[FLOAT_LITERAL:1.5], OPERATOR:28[STRING_LITERAL'hi']], OPERATOR:28[BOOLEAN_LITERAL:1]], "
         "OPERATOR:28[NULL]], NAME[IDENTIFIER'x']]"},
        {"x++;", "OPERATOR:23[NAME[IDENTIFIER'x']]"},
        {"++x;", "OPERATOR:25[NAME[IDENTIFIER'x']]"},
        {"--x[0];", "OPERATOR:26[ARRAY_ACCESS[EVAL[OPERATOR:28[INT_LITERAL:0]], NAME[IDENTIFIER'x']]]"},
        {"x--;", "OPERATOR:24[NAME[IDENTIFIER'x']]"},
        // an assignment as an operand keeps its value on the stack; a whole condition needs no wrap
        {"f(a = 1);", "OPERATOR:27[ARGUMENTS[OPERATOR:29[ASSIGN:0[OPERATOR:28[INT_LITERAL:1], NAME[IDENTIFIER'a']]]], NAMED_CALL[NAME[IDENTIFIER'f']]]"},
        {"if (a = b) f();", "EVAL[ASSIGN:0[NAME[IDENTIFIER'b'], NAME[IDENTIFIER'a']], THEN[OPERATOR:27[ARGUMENTS, NAMED_CALL[NAME[IDENTIFIER'f']]]]]"},
        {"while ((a = b)) ;", "LOOP[OPERATOR:29[ASSIGN:0[NAME[IDENTIFIER'b'], NAME[IDENTIFIER'a']]], THEN[EMPTY, ELSE, BREAK], LOOP_BACK]"},
    };
    // A mismatch does not stop the loop, so one run reports all the rows that a change in the
    // grammar affects.
    for (const TreeCase& c : cases) EXPECT_EQ(frontendStatement(c.source), c.tree) << c.source;
}

TEST(ParserTrees, CharacterLiteralCarriesItsIntegerConstant) {
    ParsedSource src("class T { void m() { x = 'a'; } }");
    src.parse();
    // Members come before the modifiers among a class's children, so the class's first child is
    // the method m. Its block is looked up by kind because the parameters and modifiers come
    // before it.
    const TreeNode* assign = src.tree->findChild(JT_TYPE_DECLARATIONS)->firstChild()->firstChild()->findChild(JT_BLOCK)->firstChild();
    // The value is the assignment's first child. It is the operator node that wraps a literal, and
    // the literal itself is one level further down.
    const TreeNode* lit = assign->firstChild()->firstChild();
    // The kind is asserted first because it decides how the operand is to be read: here as a pool
    // index, whereas an integer literal carries its number directly.
    ASSERT_EQ(lit->kind(), JT_CHAR_LITERAL);
    EXPECT_EQ(src.pool.kindOf(lit->operand()), CPN_INTEGER);
    EXPECT_EQ(src.pool.getInteger(lit->operand()), 'a');
}

// Name ':' number: the resource constant of the pack file named by the name.
TEST(ParserTrees, ResourceLiteralNamesItsPack) {
    ParsedSource src("class T { void m() { r = sys.cars:12r; s = one:0x10r; } }");
    src.parse();
    const TreeNode* block = src.tree->findChild(JT_TYPE_DECLARATIONS)->firstChild()->firstChild()->findChild(JT_BLOCK);
    // The dots of the name become backslashes and .rpk is appended, so sys.cars gives
    // sys\cars.rpk. The numbers may be decimal or hexadecimal: 0x10r is 16.
    const char* packs[] = {"sys\\cars.rpk", "one.rpk"};
    int numbers[] = {12, 16};
    int i = 0;
    // i moves along with the statements, and the source has exactly as many of them as the two
    // arrays have elements.
    for (const TreeNode* st = block->firstChild(); st; st = st->nextSibling(), ++i) {
        const TreeNode* lit = st->firstChild()->firstChild();
        ASSERT_EQ(lit->kind(), JT_RESOURCE_LITERAL);
        const ConstantEntry* e = src.pool.entry(lit->operand());
        // Asserted before the entry's other fields are read, as their meaning depends on its kind.
        ASSERT_EQ(e->kind, CPN_RESOURCE);
        EXPECT_STREQ(src.pool.getUtf8(e->a), packs[i]);
        EXPECT_EQ(e->b, numbers[i]);
        // The pack name and number live in the constant alone; the literal stays a leaf.
        EXPECT_EQ(lit->firstChild(), nullptr);
    }
}

// Members stand in source order, ahead of the modifiers, the superclass and the interface list. A
// constructor whose body does not begin with this(...) or super(...) gets a super call without
// arguments as its first statement, as A() { } shows; A(float f); has no body and gets an empty
// block instead. A lone semicolon between types leaves no node.
TEST(ParserTrees, Declarations) {
    // MODIFIERS is a sum of bits, one for each modifier. public alone is 1 and public final is 33,
    // so final is 32. The field with protected, transient, volatile and synchronized has 898,
    // which is 2 + 128 + 256 + 512. A declaration without modifiers still has the node, with 0.
    const TreeCase cases[] = {
        {"", "COMPILATION_UNIT"},
        {"package a.b; import x.Y; import x.*; import p:x.Y; import p.q:x.*; import p:*; ; class A extends B implements C, D { } ;",
         "COMPILATION_UNIT[NAME[IDENTIFIER'a', IDENTIFIER'b'], IMPORTS[IMPORT[PACKAGE_NAME[IDENTIFIER'x', IDENTIFIER'Y']], "
         "IMPORT_ON_DEMAND[PACKAGE_NAME[IDENTIFIER'x']], IMPORT[PACK_NAME[IDENTIFIER'p'], PACKAGE_NAME[IDENTIFIER'x', IDENTIFIER'Y']], "
         "IMPORT_ON_DEMAND[PACK_NAME[IDENTIFIER'p', IDENTIFIER'q'], PACKAGE_NAME[IDENTIFIER'x']], IMPORT_ON_DEMAND[PACK_NAME[IDENTIFIER'p']]], "
         "TYPE_DECLARATIONS[CLASS'A'[MODIFIERS:0, TYPE:5[NAME[IDENTIFIER'B']], INTERFACE_LIST[TYPE:6[NAME[IDENTIFIER'C']], TYPE:6[NAME[IDENTIFIER'D']]]]]]"},
        {"public interface I extends J, K { int N = 1; void f(int a); Foo g(); }",
         "COMPILATION_UNIT[TYPE_DECLARATIONS[INTERFACE'I'[FIELD_DECLARATION[VARIABLE'N'[OPERATOR:28[INT_LITERAL:1]], MODIFIERS:0, TYPE:2], "
         "METHOD'f'[PARAMETERS[VARIABLE'a'[TYPE:2]], MODIFIERS:0, TYPE:7], METHOD'g'[PARAMETERS, MODIFIERS:0, TYPE:4[NAME[IDENTIFIER'Foo']]], MODIFIERS:1, "
         "INTERFACE_LIST[TYPE:6[NAME[IDENTIFIER'J']], TYPE:6[NAME[IDENTIFIER'K']]]]]]"},
        {"public final class A { private static int x = 1, y[], z = {1}; native void n(); abstract int f(float a, Foo b[], int[] c) throws E, F; }",
         "COMPILATION_UNIT[TYPE_DECLARATIONS[CLASS'A'[FIELD_DECLARATION[VARIABLE'x'[OPERATOR:28[INT_LITERAL:1]], VARIABLE'y', VARIABLE'z', MODIFIERS:12, TYPE:2], "
         "METHOD'n'[PARAMETERS, MODIFIERS:64, TYPE:7, BLOCK], METHOD'f'[PARAMETERS[VARIABLE'a'[TYPE:3], VARIABLE'b'[TYPE:4[NAME[IDENTIFIER'Foo']]], "
         "VARIABLE'c'[TYPE:2[DIMENSIONS:1]]], MODIFIERS:16, TYPE:2, BLOCK], MODIFIERS:33]]]"},
        {"class A { protected transient volatile synchronized int v; A() { } A(int a) { this(a, 1); } A(int a, int b) { super(a); x(); } A(float f); static { x = 2; } }",
         "COMPILATION_UNIT[TYPE_DECLARATIONS[CLASS'A'[FIELD_DECLARATION[VARIABLE'v', MODIFIERS:898, TYPE:2], "
         "CONSTRUCTOR'A'[PARAMETERS, MODIFIERS:0, BLOCK[EVAL[OPERATOR:27[ARGUMENTS, SUPER_CONSTRUCTOR]]]], "
         "CONSTRUCTOR'A'[PARAMETERS[VARIABLE'a'[TYPE:2]], MODIFIERS:0, BLOCK[EVAL[OPERATOR:27[ARGUMENTS[NAME[IDENTIFIER'a'], OPERATOR:28[INT_LITERAL:1]], THIS_CONSTRUCTOR]]]], "
         "CONSTRUCTOR'A'[PARAMETERS[VARIABLE'a'[TYPE:2], VARIABLE'b'[TYPE:2]], MODIFIERS:0, BLOCK[EVAL[OPERATOR:27[ARGUMENTS[NAME[IDENTIFIER'a']], SUPER_CONSTRUCTOR]], "
         "OPERATOR:27[ARGUMENTS, NAMED_CALL[NAME[IDENTIFIER'x']]]]], CONSTRUCTOR'A'[PARAMETERS[VARIABLE'f'[TYPE:3]], MODIFIERS:0, BLOCK], "
         "STATIC_INITIALIZER[ASSIGN:0[OPERATOR:28[INT_LITERAL:2], NAME[IDENTIFIER'x']]], MODIFIERS:0]]]"},
        {"class A { boolean b; double d; char c[]; void m() { } }",
         "COMPILATION_UNIT[TYPE_DECLARATIONS[CLASS'A'[FIELD_DECLARATION[VARIABLE'b', MODIFIERS:0, TYPE:1], FIELD_DECLARATION[VARIABLE'd', MODIFIERS:0, TYPE:3], "
         "FIELD_DECLARATION[VARIABLE'c', MODIFIERS:0, TYPE:2], METHOD'm'[PARAMETERS, MODIFIERS:0, TYPE:7, BLOCK], MODIFIERS:0]]]"},
    };
    for (const TreeCase& c : cases) {
        ParsedSource src(c.source);
        // The tree exists only after parse(), so it must come before printed(). The empty source
        // must parse too and gives a bare unit node.
        src.parse();
        EXPECT_EQ(src.printed(), c.tree) << c.source;
    }
}

// Each node takes the line the scanner is on when it is made.
TEST(ParserTrees, NodesCarryTheirLines) {
    ParsedSource src("class T {\n  void m() {\n    f();\n\n    x = 1;\n  }\n}\n");
    src.parse();
    const TreeNode* block = src.tree->findChild(JT_TYPE_DECLARATIONS)->firstChild()->firstChild()->findChild(JT_BLOCK);
    const TreeNode* call = block->firstChild();
    EXPECT_EQ(call->line(), 3);
    EXPECT_EQ(call->nextSibling()->line(), 5);
    // Goes down from the call through the name to the identifier, to show that a leaf has the
    // right line as well as the statement's top node.
    EXPECT_EQ(call->findChild(JT_NAMED_CALL)->firstChild()->firstChild()->line(), 3);
}

// A parsed unit written in the class-file form reads back to the same tree; the bytes end with one
// end marker per level of the last leaf plus one.
TEST(ParserTrees, SerialisedTreeReadsBack) {
    // The source mixes a parameter, a loop, a decrement and a compound shift, so that nodes with
    // and without children or operands all pass through the byte form.
    ParsedSource src("class T { int f(int a) { while (a > 0) a--; return a <<= 2; } }");
    src.parse();
    ByteWriter out;
    src.tree->ioWrite(out);
    // The size computed beforehand must equal the number of bytes written, or a caller relying on
    // ioSize() for a length would be wrong.
    EXPECT_EQ(out.size(), src.tree->ioSize());
    // Follows the last child down from the root. depth counts the nodes on that path, starting at
    // 1 for the root, and each of them is closed by its own end marker at the tail of the bytes.
    const TreeNode* last = src.tree.get();
    int depth = 1;
    while (last->lastChild()) last = last->lastChild(), ++depth;
    std::vector<unsigned char> bytes = out.data();
    int zeros = 0;
    // An end marker is two zero bytes. Stepping back from the end by two keeps to marker
    // boundaries, and i >= 2 stops the loop before it would index in front of the buffer.
    for (std::size_t i = bytes.size(); i >= 2 && bytes[i - 1] == 0 && bytes[i - 2] == 0; i -= 2) ++zeros;
    EXPECT_GE(zeros, depth); // the last leaf's own line may end in zero bytes too; its kind does not
    ByteReader in(bytes.data(), bytes.size());
    // The starting kind is only a placeholder; ioRead() replaces it with the root's kind from the
    // bytes, as the comparison of the printed trees shows.
    TreeNode back(JT_EMPTY);
    ASSERT_TRUE(back.ioRead(in));
    // Nothing may be left over: a reader that stopped one marker early could still produce the
    // same tree.
    EXPECT_TRUE(in.atEnd());
    // Names are stored in the nodes as pool indices, so the tree read back is printed with the
    // pool of the original source. Line numbers are not part of the printed form and are not
    // compared here.
    EXPECT_EQ(frontendPrint(&back, &src.pool), src.printed());
}

// An else-if chain costs no parser nesting (its tree still grows two levels an arm); nesting just
// inside the bound parses.
TEST(ParserTrees, LongChainsAndDeepNestingWithinTheBound) {
    std::string chain = "if (a) f();";
    // Gives 1501 if statements in one chain. At two tree levels an arm that makes about 3000
    // levels, which must stay within kMaxTreeDepth for this source to parse.
    for (int i = 0; i < 1500; ++i) chain += " else if (a) f();";
    // Comparing only the first 20 characters, exactly the length of the expected text, is enough
    // to show that the chain parsed and that its root is the outer if.
    EXPECT_EQ(frontendStatement(chain).substr(0, 20), "EVAL[NAME[IDENTIFIER");

    int depth = kMaxParseNesting / 2 - 10;
    std::string parens = "x = " + std::string(depth, '(') + "1" + std::string(depth, ')') + ";";
    // Parentheses build no nodes, so the result is the same as for x = 1 however many pairs
    // surround the number.
    EXPECT_EQ(frontendStatement(parens), "ASSIGN:0[OPERATOR:28[INT_LITERAL:1], NAME[IDENTIFIER'x']]");
}

} // namespace

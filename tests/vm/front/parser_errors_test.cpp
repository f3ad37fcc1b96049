#include "vm/frontend_trees.h"
#include "support/error_capture.h"

#include <gtest/gtest.h>

namespace {

// Parses source and returns the text of the fatal error it must end with.
std::string parseError(const std::string& source) {
    // Created before the source and declared outside the try block, so the boxes are still there
    // when the handler reads them.
    ErrorCapture capture;
    ParsedSource src(source);
    try {
        src.parse();
    } catch (const FatalExit& e) {
        EXPECT_EQ(e.code, -1);
        // The placeholder turns a fatal exit without a box into a readable mismatch, where back()
        // on an empty list would be undefined.
        return capture.boxes.empty() ? "(no box)" : capture.boxes.back().text;
    }
    // Records the failure without stopping; the empty string returned next also differs from the
    // expected message, and the caller goes on with its next row.
    ADD_FAILURE() << "parsed without an error: " << source;
    return {};
}

std::string inMethod(const std::string& body) { return "class T {\n void m() {\n" + body + "\n }\n}\n"; }

// Owns its strings because inMethod() returns temporaries, which a plain pointer would outlive.
struct ErrorCase {
    std::string source;
    std::string message;
};

TEST(ParserErrors, SyntaxErrorsNameTheLine) {
    const ErrorCase cases[] = {
        // labels with nothing after them before the closing brace
        {inMethod("switch (x) { case 1: f(); case 2: }"), "!syntax error in file src\\T.java at line 3"},
        {inMethod("switch (x) { default: }"), "!syntax error in file src\\T.java at line 3"},
        // only assignments, increments, calls and instance creation stand alone
        {inMethod("a + b;"), "!syntax error in file src\\T.java at line 3"},
        {inMethod("x;"), "!syntax error in file src\\T.java at line 3"},
        {inMethod("(f());"), "!syntax error in file src\\T.java at line 3"},
        {inMethod("+f();"), "!syntax error in file src\\T.java at line 3"},
        {inMethod("a.b;"), "!syntax error in file src\\T.java at line 3"},
        {inMethod("new int[3];"), "!syntax error in file src\\T.java at line 3"},
        {inMethod("for (i < 3; ; ) ;"), "!syntax error in file src\\T.java at line 3"},
        // the left side of an assignment is a name, a field access or an array access
        {inMethod("(a) = 1;"), "!syntax error in file src\\T.java at line 3"},
        {inMethod("f() = 1;"), "!syntax error in file src\\T.java at line 3"},
        {inMethod("this = x;"), "!syntax error in file src\\T.java at line 3"},
        {inMethod("x = c ? a : b = 1;"), "!syntax error in file src\\T.java at line 3"},
        {inMethod("f()\ng();"), "!syntax error in file src\\T.java at line 4"},
        {inMethod("x = new int[];"), "!syntax error in file src\\T.java at line 3"},
        {inMethod("x = new Foo;"), "!syntax error in file src\\T.java at line 3"},
        {inMethod("x = y instanceof int;"), "!syntax error in file src\\T.java at line 3"},
        {inMethod("int x = 1 int y;"), "!syntax error in file src\\T.java at line 3"},
        {inMethod("x = 12r;"), "!syntax error in file src\\T.java at line 3"},
        {inMethod("try { }"), "!syntax error in file src\\T.java at line 4"},
        {inMethod("super();"), "!syntax error in file src\\T.java at line 3"},
        {inMethod("this(1);"), "!syntax error in file src\\T.java at line 3"},
        {"class T { void m() { }", "!syntax error in file src\\T.java at line 1"},
        {"class T { int f() }", "!syntax error in file src\\T.java at line 1"},
        {"interface I { void f() { } }", "!syntax error in file src\\T.java at line 1"},
        {"interface I { I(); }", "!syntax error in file src\\T.java at line 1"},
        {"class T { public static { } }", "!syntax error in file src\\T.java at line 1"},
        {"class T { } int x;", "!syntax error in file src\\T.java at line 1"},
        {"import a; package b;", "!syntax error in file src\\T.java at line 1"},
        {"import a.*.b;", "!syntax error in file src\\T.java at line 1"},
        {"class { }", "!syntax error in file src\\T.java at line 1"},
        {"class T { ; }", "!syntax error in file src\\T.java at line 1"},
    };
    // Many rows expect the same message, so the source is printed to tell which one failed.
    for (const ErrorCase& c : cases) EXPECT_EQ(parseError(c.source), c.message) << c.source;
}

TEST(ParserErrors, UnsupportedStatementsAndCasts) {
    const ErrorCase cases[] = {
        {inMethod("outer: while (a) f();"), "!labeled statements not supported yet! in file src\\T.java at line 3"},
        {inMethod("throw x;"), "!throw statements not supported yet! in file src\\T.java at line 3"},
        {inMethod("synchronized (this) { f(); }"), "!synchonized statements not supported yet! in file src\\T.java at line 3"},
        {inMethod("try { f(); } catch (E e) { }"), "!try statements not supported yet! in file src\\T.java at line 3"},
        {inMethod("try { f(); }\nfinally { }"), "!try statements not supported yet! in file src\\T.java at line 4"},
        {inMethod("catch (E e) { }"), "!catch statements not supported yet! in file src\\T.java at line 3"},
        {inMethod("finally { }"), "!finally statements not supported yet! in file src\\T.java at line 3"},
        {inMethod("x = (int[]) y;"), "!this type of cast expression is not supported yet in file src\\T.java at line 3"},
        {inMethod("x = (a.Foo[]) y;"), "!this type of cast expression is not supported yet in file src\\T.java at line 3"},
    };
    for (const ErrorCase& c : cases) EXPECT_EQ(parseError(c.source), c.message) << c.source;
}

// Hostile nesting stops with the parser's overflow message, not with a crash.
TEST(ParserErrors, NestingIsBounded) {
    const std::string overflow = "!yacc stack overflow in file src\\T.java at line 3";
    const int n = kMaxParseNesting + 5;
    // Each row repeats one construct that can nest, so that every such path through the parser
    // meets the bound. Closing brackets are balanced, which leaves depth as the only thing wrong
    // with the source.
    const std::string cases[] = {
        inMethod("x = " + std::string(n, '(') + "1" + std::string(n, ')') + ";"),
        inMethod(std::string(n, '{') + std::string(n, '}')),
        inMethod([&] {
            std::string s = "x = ";
            // The space is needed: two minus signs in a row would be scanned as the decrement
            // operator.
            for (int i = 0; i < n; ++i) s += "- ";
            return s + "1;";
        }()),
        inMethod("x = " + std::string(n, '!') + "1;"),
        inMethod("x = (a)" + [&] {
            std::string s;
            for (int i = 0; i < n; ++i) s += " (a)";
            return s;
        }() + " y;"),
        inMethod([&] {
            std::string s;
            // Each if is the body of the one before it, so the nesting grows by one each round.
            for (int i = 0; i < n; ++i) s += "if (a) ";
            return s + "f();";
        }()),
        inMethod([&] {
            std::string s = "x = ";
            // Assignment groups to the right, so each further target nests inside the value of the
            // previous one.
            for (int i = 0; i < n; ++i) s += "a = ";
            return s + "1;";
        }()),
        inMethod("int a[] = " + std::string(n, '{') + std::string(n, '}') + ";"),
        inMethod([&] {
            std::string s = "x = ";
            // The next conditional stands in the last operand of the one before, which nests to
            // the right as well.
            for (int i = 0; i < n; ++i) s += "c ? a : ";
            return s + "b;";
        }()),
        // flat to parse, but a tree deeper than a class file may hold
        inMethod([&] {
            std::string s = "x = 1";
            // Addition groups to the left, so each term makes the sum so far the left operand of a
            // new node and the tree gains a level: 1 + 1 + 1 becomes ((1 + 1) + 1).
            for (int i = 0; i < kMaxTreeDepth + 10; ++i) s += " + 1";
            return s + ";";
        }()),
    };
    // Only the first 60 characters are printed on failure, since these sources grow with the
    // bounds.
    for (const std::string& c : cases) EXPECT_EQ(parseError(c), overflow) << c.substr(0, 60);
}

} // namespace

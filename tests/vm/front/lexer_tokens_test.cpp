/*
 * Runs the lexer over short in-memory sources and checks token codes, values, line numbers, shared
 * constants and fatal messages. A ScannedSource owns the text, the constant pool and the lexer,
 * and scanAll() drains it up to TK_EOF; expectTokens() then compares the result with a table row,
 * following pool indices to the texts behind them. The tests of fatal input create an ErrorCapture
 * first, let FatalExit end the scan and read the last captured box.
 */
#include "support/error_capture.h"
#include "vm/classes/constant_pool.h"
#include "vm/front/lexer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The lexer's state just after one yylex() call. What value means depends on code: a pool index
// for names, strings and characters, the number itself for integers, resource numbers and truth
// values, and the bit pattern for floats.
struct ScannedToken {
    int code;
    std::int32_t value;
    int line;
};

// A source text with its pool and scanner.
struct ScannedSource {
    // Member order matters: the lexer is built from the text's buffer and from the pool, so both
    // are declared before it and are destroyed after it.
    std::string text;
    ConstantPool pool;
    std::unique_ptr<Lexer> lexer;

    // The lexer gets text.data(), not the parameter, which has been moved from by then. The
    // explicit length lets a source contain NUL bytes, and the file name given here is the one the
    // fatal messages below end with.
    explicit ScannedSource(std::string source) : text(std::move(source)) {
        lexer = std::make_unique<Lexer>(text.data(), text.size(), "src\\T.java", pool);
    }
    // The end token is stored too, so the result is not empty and back() may be used on it. A
    // fatal error leaves through FatalExit and the tokens gathered so far are lost.
    std::vector<ScannedToken> scanAll() {
        std::vector<ScannedToken> out;
        for (;;) {
            int code = lexer->yylex();
            // value() and line() describe the token just scanned, so they are read before the next
            // yylex().
            out.push_back({code, lexer->value(), lexer->line()});
            if (code == TK_EOF) return out;
        }
    }
};

// An expected token: its code and, for identifiers and strings, the text of its constant; for
// characters the code in the integer constant; for numbers the value (floats as their value).
struct Tok {
    int code;
    std::string text = {};
    // A double holds 32-bit integers exactly, so one field serves integers, character codes, truth
    // values and floats.
    double number = 0;
};

Tok id(const std::string& t) { return {TK_IDENTIFIER, t}; }
Tok str(const std::string& t) { return {TK_STRING_LITERAL, t}; }
Tok num(std::int64_t v) { return {TK_INT_LITERAL, {}, static_cast<double>(v)}; }
Tok real(double v) { return {TK_FLOAT_LITERAL, {}, v}; }
Tok res(std::int64_t v) { return {TK_RESOURCE_NUMBER, {}, static_cast<double>(v)}; }
Tok chr(int code) { return {TK_CHAR_LITERAL, {}, static_cast<double>(code)}; }
// Leaves text and number at their defaults; tokens made this way are compared by code alone.
Tok op(int code) { return {code}; }

struct TokenCase {
    const char* name;
    std::string source;
    std::vector<Tok> tokens; // without the final end of input
};

// A failed ASSERT returns from this function only, so the remaining rows of the caller's table
// still run.
void expectTokens(const TokenCase& c) {
    ScannedSource src(c.source);
    std::vector<ScannedToken> got = src.scanAll();
    // One more than expected because scanAll() keeps the end token. Checking the size first keeps
    // got[i] in range below.
    ASSERT_EQ(got.size(), c.tokens.size() + 1) << c.name;
    EXPECT_EQ(got.back().code, TK_EOF) << c.name;
    for (std::size_t i = 0; i < c.tokens.size(); ++i) {
        const Tok& want = c.tokens[i];
        const ScannedToken& t = got[i];
        // The code must match before the value is looked at, since it decides how the value is
        // read.
        ASSERT_EQ(t.code, want.code) << c.name << ", token " << i;
        switch (want.code) {
        case TK_IDENTIFIER:
        case TK_STRING_LITERAL: {
            ASSERT_EQ(src.pool.kindOf(t.value), CPN_UTF8) << c.name;
            const ConstantEntry* e = src.pool.entry(t.value);
            // Built from pointer and length, so a NUL inside the text takes part: "a\0b" is
            // compared as three bytes.
            EXPECT_EQ(std::string(e->text, e->length), want.text) << c.name << ", token " << i;
            break;
        }
        case TK_CHAR_LITERAL:
            // A character's value is a pool index, so 'a' is checked as 97 through the integer
            // constant it leads to.
            ASSERT_EQ(src.pool.kindOf(t.value), CPN_INTEGER) << c.name;
            EXPECT_EQ(src.pool.getInteger(t.value), static_cast<int>(want.number)) << c.name;
            break;
        case TK_INT_LITERAL:
        case TK_RESOURCE_NUMBER:
        case TK_BOOLEAN_LITERAL:
            EXPECT_EQ(t.value, static_cast<std::int32_t>(static_cast<std::int64_t>(want.number))) << c.name << ", token " << i;
            break;
        case TK_FLOAT_LITERAL: {
            float f;
            // The value carries the float's bits, so they are copied and not converted: 1.5
            // arrives as 0x3FC00000, which a cast would turn into 1069547520.
            std::memcpy(&f, &t.value, sizeof f);
            EXPECT_FLOAT_EQ(f, static_cast<float>(want.number)) << c.name << ", token " << i;
            break;
        }
        default: break;
        }
    }
}

TEST(LexerTokens, LongestMatchAndValues) {
    // Some rows hinge on where a token stops. In "09" the 9 is no octal digit, so 0 ends there and
    // 9 follows, while "08.5" is one float. 4294967297 is 2^32 + 1 and wraps to 1. A \x escape
    // takes exactly two hex digits, so \x414 gives 'A' and then '4'. "0r" is no resource number
    // but 0 and the name r.
    const TokenCase cases[] = {
        {"compound shift", "x>>>=1", {id("x"), op(TK_USHR_ASSIGN), num(1)}},
        {"shift family", "a>>>b>>c>>=d<<e<<=f", {id("a"), op(TK_USHR), id("b"), op(TK_SHR), id("c"), op(TK_SHR_ASSIGN), id("d"), op(TK_SHL), id("e"), op(TK_SHL_ASSIGN), id("f")}},
        {"name parts", "a_b$1 Z9", {id("a_b$1"), id("Z9")}},
        {"keyword prefix is a name", "intx int classy", {id("intx"), op(TK_INT), id("classy")}},
        {"zero then nine", "09", {num(0), num(9)}},
        {"decimal wraps to 32 bits", "4294967297 2147483648", {num(1), num(-2147483648LL)}},
        {"hex and long suffix", "0x1F 0XffL 12L 0l", {num(31), num(255), num(12), num(0)}},
        {"resource numbers", "12r 0x10R 0r", {res(12), res(16), num(0), id("r")}},
        {"floats", "1.25 .5 5. 2f 3D 1.5F 08.5 007.", {real(1.25), real(0.5), real(5), real(2), real(3), real(1.5), real(8.5), real(7)}},
        {"no exponent", "1e5", {num(1), id("e5")}},
        {"dot alone", "a.b", {id("a"), op('.'), id("b")}},
        {"string escapes", R"("\t\n\\\"\'\b\f\r" "" "\x41B\x414")", {str("\t\n\\\"'\b\f\r"), str(""), str("AB" "A4")}},
        {"nul escape keeps its byte", R"("a\0b")", {str(std::string("a\0b", 3))}},
        {"characters", R"('a' '\n' '\x41' '\'' '"')", {chr('a'), chr(10), chr(65), chr(39), chr('"')}},
        {"truth values and null", "true false null", {{TK_BOOLEAN_LITERAL, {}, 1}, {TK_BOOLEAN_LITERAL, {}, 0}, op(TK_NULL)}},
        {"comments and blanks", "a/* x * / */b // c\r\n\tc", {id("a"), id("b"), id("c")}},
        {"unclosed comment ends the input", "a /* b", {id("a")}},
        {"single characters", "!%*+-/:?~(),.;[]{}", {op('!'), op('%'), op('*'), op('+'), op('-'), op('/'), op(':'), op('?'), op('~'), op('('), op(')'), op(','), op('.'), op(';'), op('['), op(']'), op('{'), op('}')}},
        {"operators", "++ -- == != <= >= < > && || & ^ | = *= /= %= += -= &= ^= |=",
         {op(TK_INC), op(TK_DEC), op(TK_EQ), op(TK_NE), op(TK_LE), op(TK_GE), op(TK_LT), op(TK_GT), op(TK_ANDAND), op(TK_OROR), op(TK_AND), op(TK_XOR), op(TK_OR), op(TK_ASSIGN), op(TK_MUL_ASSIGN), op(TK_DIV_ASSIGN), op(TK_MOD_ASSIGN), op(TK_ADD_ASSIGN), op(TK_SUB_ASSIGN), op(TK_AND_ASSIGN), op(TK_XOR_ASSIGN), op(TK_OR_ASSIGN)}},
    };
    for (const TokenCase& c : cases) expectTokens(c);
}

// The words stand in the order of their token codes, which must be consecutive from TK_PUBLIC on.
// A keyword added to the token list needs its word at the same position here.
TEST(LexerTokens, KeywordCodes) {
    const char* words[] = {"public", "protected", "private", "static", "abstract", "final", "native", "synchronized",
                           "transient", "volatile", "package", "import", "class", "extends", "implements", "void",
                           "throws", "this", "super", "interface", "while", "do", "for", "switch", "case", "default",
                           "break", "continue", "if", "else", "return", "throw", "try", "catch", "finally", "new",
                           "instanceof", "boolean", "byte", "short", "int", "long", "char", "float", "double"};
    int code = TK_PUBLIC;
    for (const char* w : words) {
        ScannedSource src(w);
        EXPECT_EQ(src.lexer->yylex(), code++) << w;
        // The end token right after the keyword shows that the whole word was consumed as one
        // token.
        EXPECT_EQ(src.lexer->yylex(), TK_EOF) << w;
    }
    // After the last word the counter must have reached the code that follows the keywords, so a
    // keyword left out at the end of the list is noticed.
    EXPECT_EQ(code, TK_RESOURCE_NUMBER);
}

// Names and string literals share constants: the two names alpha and the string "alpha" get one
// index and beta another, so four tokens leave two pool entries.
TEST(LexerTokens, RepeatedNamesShareOneConstant) {
    ScannedSource src("alpha beta alpha \"alpha\"");
    std::vector<ScannedToken> t = src.scanAll();
    EXPECT_EQ(t[0].value, t[2].value);
    EXPECT_EQ(t[0].value, t[3].value);
    EXPECT_NE(t[0].value, t[1].value);
    EXPECT_EQ(src.pool.count(), 2);
}

TEST(LexerTokens, LinesCountEveryNewline) {
    ScannedSource src("a\n\nb /* one\ntwo\n */ c // x\nd\r\n'e'");
    std::vector<ScannedToken> t = src.scanAll();
    std::vector<int> lines;
    for (const ScannedToken& s : t) lines.push_back(s.line);
    EXPECT_EQ(lines, (std::vector<int>{1, 3, 5, 6, 7, 7}));
}

// The fatal messages of scanning, each with the position tail.
TEST(LexerTokens, FatalMessages) {
    struct Case {
        std::string source;
        std::string message;
    };
    const Case cases[] = {
        {"a\n_b", "!Unrecognized character: _ (95) @ line 2 in file src\\T.java at line 2"},
        {"x $", "!Unrecognized character: $ (36) @ line 1 in file src\\T.java at line 1"},
        {"017", "!lexer: octal values not supported in file src\\T.java at line 1"},
        {"00", "!lexer: octal values not supported in file src\\T.java at line 1"},
        {"0x", "!NUMERIC CONSTANT BODY INVALID in file src\\T.java at line 1"},
        {"\n0xg", "!NUMERIC CONSTANT BODY INVALID in file src\\T.java at line 2"},
        {"'\\x4'", "!ESCAPE VALUE OUT OF RANGE in file src\\T.java at line 1"},
        {"\"\\xZ1\"", "!ESCAPE VALUE OUT OF RANGE in file src\\T.java at line 1"},
        {"\"\\q\"", "!INVALID ESCAPE in file src\\T.java at line 1"},
        {"'\\q'", "!INVALID ESCAPE in file src\\T.java at line 1"},
        {"\"abc\ndef\"", "!UNTERMINATED STRING in file src\\T.java at line 1"},
        {"\"abc", "!UNTERMINATED STRING in file src\\T.java at line 1"},
        {"\"abc\\", "!UNTERMINATED STRING in file src\\T.java at line 1"},
        {"''", "!EMPTY CHARATER in file src\\T.java at line 1"},
        {"'ab'", "!UNTERMINATED CHARACTER in file src\\T.java at line 1"},
        {"'a\n'", "!UNTERMINATED CHARACTER in file src\\T.java at line 1"},
        {"'", "!UNTERMINATED CHARACTER in file src\\T.java at line 1"},
        {"a # b", "!INVALID CHARACTER in file src\\T.java at line 1"},
        {"@", "!INVALID CHARACTER in file src\\T.java at line 1"},
        {"\\", "!INVALID CHARACTER in file src\\T.java at line 1"},
        {"`", "!INVALID CHARACTER in file src\\T.java at line 1"},
        {"\x01", "!INVALID CHARACTER in file src\\T.java at line 1"},
        {"\f", "!INVALID CHARACTER in file src\\T.java at line 1"},
        {std::string("a\0b", 3), "!INVALID CHARACTER in file src\\T.java at line 1"},
        {"\xE9", "!Unrecognized character: \xE9 (233) @ line 1 in file src\\T.java at line 1"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each row keeps the boxes of earlier rows out of this one's check.
        ErrorCapture capture;
        ScannedSource src(c.source);
        bool fatal = false;
        try {
            src.scanAll();
        } catch (const FatalExit& e) {
            fatal = true;
            EXPECT_EQ(e.code, -1);
        }
        // These asserts sit in the test body, so a failure ends the whole table; they also keep
        // back() from being called on an empty list.
        ASSERT_TRUE(fatal) << c.message;
        ASSERT_FALSE(capture.boxes.empty());
        EXPECT_EQ(capture.boxes.back().text, c.message);
    }
}

// The distinct names and strings of one source are bounded; repeats cost nothing.
TEST(LexerTokens, DistinctTextsAreBounded) {
    std::string text;
    // Round i adds the name n<i>; n0 and "n1" only repeat texts of the first rounds. The source
    // thus holds exactly kMaxSourceTexts distinct texts in three times as many tokens.
    for (std::size_t i = 0; i < kMaxSourceTexts; ++i) {
        text += 'n';
        text += std::to_string(i);
        text += " n0 \"n1\"\n";
    }
    {
        // Exactly at the bound the scan must still reach the end of input.
        ScannedSource src(text);
        EXPECT_EQ(src.scanAll().back().code, TK_EOF);
    }
    ErrorCapture capture;
    // one_more is the first text past the bound. Each round ended with a newline, so it stands on
    // line kMaxSourceTexts + 1.
    ScannedSource src(text + "one_more");
    EXPECT_THROW(src.scanAll(), FatalExit);
    ASSERT_FALSE(capture.boxes.empty());
    EXPECT_EQ(capture.boxes.back().text, "!lexer: too many names and strings in file src\\T.java at line " + std::to_string(kMaxSourceTexts + 1));
}

} // namespace

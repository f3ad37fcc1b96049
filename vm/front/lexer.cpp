/*
 * Turns a source text held in memory into token codes, one for each call of yylex. Blanks and
 * comments are passed first, then the next byte picks the scanner for a number, word, string,
 * character or operator. These scanners share pos_, which they leave just past their token, and
 * value_, which the caller must read before the next call overwrites it. Names and string texts go
 * through one table to the constant pool, so a repeated text gets the same index. Lexical errors
 * end in fail, which does not return.
 */
#include "vm/front/lexer.h"

#include "runtime/core/scan.h"
#include "vm/classes/constant_pool.h"
#include "vm/vm_error.h"

#include <cstring>
#include <string_view>

namespace {

// These tests take an int because at() yields -1 past the end of the text. None of them accepts
// -1, so scanning loops stop there without a bounds check of their own.
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isOctal(int c) { return c >= '0' && c <= '7'; }
bool isHex(int c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNamePart(int c) { return isLetter(c) || isDigit(c) || c == '_' || c == '$'; }
bool isFloatSuffix(int c) { return c == 'f' || c == 'F' || c == 'd' || c == 'D'; }
// Holds for isHex characters only. Setting bit 0x20 makes a letter lower-case: 'F' (0x46) becomes
// 'f' (0x66), and 0x66 - 0x61 + 10 gives 15.
int hexValue(int c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

struct Word {
    const char* text;
    int code;
    std::int32_t value;
};

constexpr Word kWords[] = {
    {"public", TK_PUBLIC, 0},         {"protected", TK_PROTECTED, 0},   {"private", TK_PRIVATE, 0},
    {"static", TK_STATIC, 0},         {"abstract", TK_ABSTRACT, 0},     {"final", TK_FINAL, 0},
    {"native", TK_NATIVE, 0},         {"synchronized", TK_SYNCHRONIZED, 0}, {"transient", TK_TRANSIENT, 0},
    {"volatile", TK_VOLATILE, 0},     {"package", TK_PACKAGE, 0},       {"import", TK_IMPORT, 0},
    {"class", TK_CLASS, 0},           {"extends", TK_EXTENDS, 0},       {"implements", TK_IMPLEMENTS, 0},
    {"void", TK_VOID, 0},             {"throws", TK_THROWS, 0},         {"this", TK_THIS, 0},
    {"super", TK_SUPER, 0},           {"interface", TK_INTERFACE, 0},   {"while", TK_WHILE, 0},
    {"do", TK_DO, 0},                 {"for", TK_FOR, 0},               {"switch", TK_SWITCH, 0},
    {"case", TK_CASE, 0},             {"default", TK_DEFAULT, 0},       {"break", TK_BREAK, 0},
    {"continue", TK_CONTINUE, 0},     {"if", TK_IF, 0},                 {"else", TK_ELSE, 0},
    {"return", TK_RETURN, 0},         {"throw", TK_THROW, 0},           {"try", TK_TRY, 0},
    {"catch", TK_CATCH, 0},           {"finally", TK_FINALLY, 0},       {"new", TK_NEW, 0},
    {"instanceof", TK_INSTANCEOF, 0}, {"boolean", TK_BOOLEAN, 0},       {"byte", TK_BYTE, 0},
    {"short", TK_SHORT, 0},           {"int", TK_INT, 0},               {"long", TK_LONG, 0},
    {"char", TK_CHAR, 0},             {"float", TK_FLOAT, 0},           {"double", TK_DOUBLE, 0},
    {"true", TK_BOOLEAN_LITERAL, 1},  {"false", TK_BOOLEAN_LITERAL, 0}, {"null", TK_NULL, 0},
};

// Operators of more than one character, longest first where one is a prefix of another.
struct Operator {
    const char* text;
    int code;
};

// The single characters at the end get named codes instead of their own value: '=' arrives as
// TK_ASSIGN, so a parser test for '=' would not match. They must stay behind the longer operators
// that begin with them, as the first match wins.
constexpr Operator kOperators[] = {
    {">>>=", TK_USHR_ASSIGN}, {">>>", TK_USHR}, {">>=", TK_SHR_ASSIGN}, {"<<=", TK_SHL_ASSIGN}, {">>", TK_SHR},
    {"<<", TK_SHL},           {">=", TK_GE},    {"<=", TK_LE},          {"==", TK_EQ},          {"!=", TK_NE},
    {"&&", TK_ANDAND},        {"||", TK_OROR},  {"++", TK_INC},         {"--", TK_DEC},         {"*=", TK_MUL_ASSIGN},
    {"/=", TK_DIV_ASSIGN},    {"%=", TK_MOD_ASSIGN}, {"+=", TK_ADD_ASSIGN}, {"-=", TK_SUB_ASSIGN}, {"&=", TK_AND_ASSIGN},
    {"^=", TK_XOR_ASSIGN},    {"|=", TK_OR_ASSIGN}, {">", TK_GT},       {"<", TK_LT},           {"=", TK_ASSIGN},
    {"&", TK_AND},            {"^", TK_XOR},    {"|", TK_OR},
};

constexpr const char kSingles[] = "!%*+-/:?~(),.;[]{}";

} // namespace

// A null text counts as empty input whatever size says, and a null path becomes an empty string so
// that messages can print it. Only the path pointer is kept, so the path must outlive the lexer.
Lexer::Lexer(const char* text, std::size_t size, const char* path, ConstantPool& pool)
    : text_(text), size_(text ? size : 0), path_(path ? path : ""), pool_(pool) {}

float Lexer::floatValue() const {
    float f;
    // Takes back the bits that scanNumber stored, so the result has meaning only after
    // TK_FLOAT_LITERAL.
    std::memcpy(&f, &value_, sizeof f);
    return f;
}

void Lexer::fail(const char* text) const { vmErrorf("%s in file %s at line %d", text, path_, line_); }

int Lexer::textConstant(const char* text, std::size_t length) {
    // Built with the length, because an escape can put a zero byte inside a string.
    std::string key(text, length);
    auto it = known_.find(key);
    if (it != known_.end()) return it->second;
    // Only new texts count: with 16384 stored, a known one is still found above, and the next new
    // one is fatal.
    if (known_.size() >= kMaxSourceTexts) fail("lexer: too many names and strings");
    int index = pool_.addUtf8(text, length);
    known_.emplace(std::move(key), index);
    return index;
}

bool Lexer::skipBlanks() {
    for (;;) {
        int c = at(pos_);
        if (c < 0) return false;
        if (c == ' ' || c == '\t' || c == '\r') {
            ++pos_;
        } else if (c == '\n') {
            ++pos_;
            ++line_;
        } else if (c == '/' && at(pos_ + 1) == '/') {
            while (pos_ < size_ && text_[pos_] != '\n') ++pos_;
        } else if (c == '/' && at(pos_ + 1) == '*') {
            // An unclosed comment runs to the end of the input, which then simply ends.
            pos_ += 2;
            // Both opening characters are already passed, so the opening star cannot serve again
            // as the first half of the closing mark.
            for (;;) {
                if (pos_ >= size_) return false;
                if (text_[pos_] == '*' && at(pos_ + 1) == '/') {
                    pos_ += 2;
                    break;
                }
                if (text_[pos_] == '\n') ++line_;
                ++pos_;
            }
        } else {
            return true;
        }
    }
}

int Lexer::yylex() {
    value_ = 0;
    // pos_ stays at the end, so further calls keep returning TK_EOF and the parser may look ahead
    // past it.
    if (!skipBlanks()) return TK_EOF;
    int c = at(pos_);
    // Must come before scanOperator, which would take the '.' of ".5" as a token by itself.
    if (isDigit(c) || (c == '.' && isDigit(at(pos_ + 1)))) return scanNumber();
    if (isLetter(c)) return scanWord();
    if (c == '"') return scanString();
    if (c == '\'') return scanCharacter();
    if (int code = scanOperator()) return code;
    if (c == '_' || c == '$' || c >= 0x80) {
        char text[kMessageSize];
        formatText(text, "Unrecognized character: %c (%d) @ line %d", static_cast<char>(c), c, line_);
        fail(text);
    }
    fail("INVALID CHARACTER");
}

int Lexer::scanOperator() {
    for (const Operator& op : kOperators) {
        std::size_t n = std::strlen(op.text);
        // skipBlanks left pos_ below size_, so the subtraction cannot wrap, and the length test
        // keeps memcmp inside the text.
        if (n <= size_ - pos_ && std::memcmp(text_ + pos_, op.text, n) == 0) {
            pos_ += n;
            return op.code;
        }
    }
    int c = at(pos_);
    // strchr also matches the terminating zero of kSingles; c > 0 keeps a NUL byte from counting
    // as one of these characters.
    if (c > 0 && std::strchr(kSingles, c)) {
        ++pos_;
        return c;
    }
    return 0;
}

int Lexer::scanWord() {
    std::size_t start = pos_;
    while (isNamePart(at(pos_))) ++pos_;
    // The whole run is taken before the table is searched, so "doing" is a name and not "do" with
    // a rest.
    std::string_view word(text_ + start, pos_ - start);
    for (const Word& w : kWords) {
        if (word == w.text) {
            value_ = w.value;
            return w.code;
        }
    }
    value_ = textConstant(word.data(), word.size());
    return TK_IDENTIFIER;
}

// Every number rule is tried at the same place and the longest match wins; on equal lengths the
// integer rules come first, then resource numbers, then floats.
int Lexer::scanNumber() {
    const std::size_t s = pos_;
    // An end still equal to s means that the rule did not match.
    std::size_t intEnd = s, octalEnd = s, badHexEnd = s, resourceEnd = s, floatEnd = s;
    auto digitsFrom = [this](std::size_t i) {
        while (isDigit(at(i))) ++i;
        return i;
    };
    if (at(s) == '.') {
        floatEnd = digitsFrom(s + 1);
        if (isFloatSuffix(at(floatEnd))) ++floatEnd;
    } else {
        std::size_t digitsEnd = digitsFrom(s);
        if (at(s) == '0') {
            intEnd = s + 1;
            if (at(s + 1) == 'x' || at(s + 1) == 'X') {
                std::size_t h = s + 2;
                while (isHex(at(h))) ++h;
                if (h > s + 2) {
                    intEnd = h;
                    if (at(h) == 'r' || at(h) == 'R') resourceEnd = h + 1;
                } else {
                    badHexEnd = s + 2;
                }
            }
            // No hex digits followed. In "017" the octal rule takes 3 characters against 1 for the
            // integer and wins, while "08" has no octal digit after the 0 and splits into 0 and 8.
            if (intEnd == s + 1) {
                std::size_t o = s + 1;
                while (isOctal(at(o))) ++o;
                if (o > s + 1) octalEnd = o;
            }
        } else {
            intEnd = digitsEnd;
            if (at(digitsEnd) == 'r' || at(digitsEnd) == 'R') resourceEnd = digitsEnd + 1;
        }
        if (at(intEnd) == 'l' || at(intEnd) == 'L') ++intEnd;
        // The float rule starts from all the decimal digits, so "010.5" has 5 characters as a
        // float against 3 as an octal, and the float wins.
        if (at(digitsEnd) == '.') {
            floatEnd = digitsFrom(digitsEnd + 1);
            if (isFloatSuffix(at(floatEnd))) ++floatEnd;
        } else if (isFloatSuffix(at(digitsEnd))) {
            floatEnd = digitsEnd + 1;
        }
    }
    enum { kInt, kOctal, kBadHex, kResource, kFloat } rule = kInt;
    std::size_t end = intEnd;
    auto consider = [&](std::size_t e, decltype(rule) r) {
        if (e > end) end = e, rule = r;
    };
    consider(octalEnd, kOctal);
    consider(badHexEnd, kBadHex);
    consider(resourceEnd, kResource);
    consider(floatEnd, kFloat);

    if (rule == kOctal) fail("lexer: octal values not supported");
    if (rule == kBadHex) fail("NUMERIC CONSTANT BODY INVALID");
    // The parse functions get a terminated copy, as text_ is bounded only by its size. A suffix
    // letter stays in the copy.
    scratch_.assign(text_ + s, end - s);
    pos_ = end;
    if (rule == kFloat) {
        if (scratch_[0] == '.') scratch_.insert(0, 1, '0');
        float f = parseFloat(scratch_.c_str());
        std::memcpy(&value_, &f, sizeof f);
        return TK_FLOAT_LITERAL;
    }
    value_ = parseInt(scratch_.c_str());
    return rule == kResource ? TK_RESOURCE_NUMBER : TK_INT_LITERAL;
}

unsigned char Lexer::scanEscape() {
    int c = at(pos_ + 1);
    pos_ += 2;
    switch (c) {
    case '"': return 34;
    case '\'': return 39;
    // Takes one digit only: "\012" gives a zero byte and then the characters 1 and 2.
    case '0': return 0;
    case '\\': return 92;
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'x': {
        // Exactly two digits are read: \x41 gives 4 * 16 + 1 = 65, and a third digit would be
        // plain text.
        int hi = at(pos_), lo = at(pos_ + 1);
        if (!isHex(hi) || !isHex(lo)) fail("ESCAPE VALUE OUT OF RANGE");
        pos_ += 2;
        return static_cast<unsigned char>(hexValue(hi) * 16 + hexValue(lo));
    }
    default:
        fail("INVALID ESCAPE");
    }
}

int Lexer::scanString() {
    ++pos_;
    scratch_.clear();
    for (;;) {
        int c = at(pos_);
        // A raw newline is refused, so this loop never has to advance line_.
        if (c < 0 || c == '\n') fail("UNTERMINATED STRING");
        if (c == '"') break;
        if (c == '\\') {
            if (at(pos_ + 1) < 0) fail("UNTERMINATED STRING");
            scratch_.push_back(static_cast<char>(scanEscape()));
            continue;
        }
        scratch_.push_back(static_cast<char>(c));
        ++pos_;
    }
    ++pos_;
    value_ = textConstant(scratch_.data(), scratch_.size());
    return TK_STRING_LITERAL;
}

int Lexer::scanCharacter() {
    ++pos_;
    int c = at(pos_);
    if (c == '\'') fail("EMPTY CHARATER");
    if (c < 0 || c == '\n') fail("UNTERMINATED CHARACTER");
    int code;
    if (c == '\\') {
        if (at(pos_ + 1) < 0) fail("UNTERMINATED CHARACTER");
        code = scanEscape();
    } else {
        code = c;
        ++pos_;
    }
    // A literal holds one byte or one escape, so a character that takes several bytes in UTF-8
    // stops here.
    if (at(pos_) != '\'') fail("UNTERMINATED CHARACTER");
    ++pos_;
    value_ = pool_.addInteger(code);
    return TK_CHAR_LITERAL;
}

// The scanner of script sources: yylex cuts a source text into the tokens of the grammar, longest
// match first (ties go to the earlier rule: keywords before identifiers, integers before resource
// numbers before floats). Identifiers and string texts go into the file's constant pool as texts,
// character literals as integer constants, so that their tokens carry constant indexes.
//
// The text is held whole in memory and read with bounds checks; a NUL byte is an ordinary (invalid)
// character, not an end. Every lexical error is a fatal script error ending with the position tail
// " in file <path> at line <n>". Lines count from 1 and only grow: comments and strings cannot hide
// a newline from the count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

class ConstantPool;

// Distinct names and string texts one source may hold. The constant pools find their entries by a
// scan, so this bounds the time a source can make the compiler take; scripts use a few thousand.
inline constexpr std::size_t kMaxSourceTexts = 16384;

// Token codes: single characters are their own codes, 0 ends the input.
enum : int {
    TK_EOF = 0,
    TK_INC = 257,
    TK_DEC = 258,
    TK_EQ = 259,
    TK_NE = 260,
    TK_LE = 261,
    TK_GE = 262,
    TK_LT = 263,
    TK_GT = 264,
    TK_ANDAND = 265,
    TK_OROR = 266,
    TK_AND = 267,
    TK_XOR = 268,
    TK_OR = 269,
    TK_SHL = 270,
    TK_SHR = 271,
    TK_USHR = 272,
    TK_ASSIGN = 273,
    TK_MUL_ASSIGN = 274,
    TK_DIV_ASSIGN = 275,
    TK_MOD_ASSIGN = 276,
    TK_ADD_ASSIGN = 277,
    TK_SUB_ASSIGN = 278,
    TK_SHL_ASSIGN = 279,
    TK_SHR_ASSIGN = 280,
    TK_USHR_ASSIGN = 281,
    TK_AND_ASSIGN = 282,
    TK_XOR_ASSIGN = 283,
    TK_OR_ASSIGN = 284,
    TK_PUBLIC = 285,
    TK_PROTECTED = 286,
    TK_PRIVATE = 287,
    TK_STATIC = 288,
    TK_ABSTRACT = 289,
    TK_FINAL = 290,
    TK_NATIVE = 291,
    TK_SYNCHRONIZED = 292,
    TK_TRANSIENT = 293,
    TK_VOLATILE = 294,
    TK_PACKAGE = 295,
    TK_IMPORT = 296,
    TK_CLASS = 297,
    TK_EXTENDS = 298,
    TK_IMPLEMENTS = 299,
    TK_VOID = 300,
    TK_THROWS = 301,
    TK_THIS = 302,
    TK_SUPER = 303,
    TK_INTERFACE = 304,
    TK_WHILE = 305,
    TK_DO = 306,
    TK_FOR = 307,
    TK_SWITCH = 308,
    TK_CASE = 309,
    TK_DEFAULT = 310,
    TK_BREAK = 311,
    TK_CONTINUE = 312,
    TK_IF = 313,
    TK_ELSE = 314,
    TK_RETURN = 315,
    TK_THROW = 316,
    TK_TRY = 317,
    TK_CATCH = 318,
    TK_FINALLY = 319,
    TK_NEW = 320,
    TK_INSTANCEOF = 321,
    TK_BOOLEAN = 322,
    TK_BYTE = 323,
    TK_SHORT = 324,
    TK_INT = 325,
    TK_LONG = 326,
    TK_CHAR = 327,
    TK_FLOAT = 328,
    TK_DOUBLE = 329,
    TK_RESOURCE_NUMBER = 330,
    TK_INT_LITERAL = 331,
    TK_FLOAT_LITERAL = 332,
    TK_BOOLEAN_LITERAL = 333,
    TK_CHAR_LITERAL = 334,
    TK_STRING_LITERAL = 335,
    TK_NULL = 336,
    TK_IDENTIFIER = 337,
};

class Lexer {
public:
    // Scans size bytes of text (not copied; they must outlive the lexer), entering constants into
    // pool. path names the source in messages.
    Lexer(const char* text, std::size_t size, const char* path, ConstantPool& pool);
    Lexer(const Lexer&) = delete;
    Lexer& operator=(const Lexer&) = delete;

    // The next token's code; its value is then value() (identifiers, strings and characters: a
    // constant index; numbers and truth values: the value; floats: the float's bits).
    int yylex();
    std::int32_t value() const { return value_; }
    float floatValue() const;
    // The current line: that of the last token scanned.
    int line() const { return line_; }
    const char* path() const { return path_; }
    ConstantPool& pool() { return pool_; }

    // Ends the program with "!", text and the position tail.
    [[noreturn]] void fail(const char* text) const;

private:
    int scanNumber();
    int scanWord();
    int scanOperator();
    int scanString();
    int scanCharacter();
    // One escape after a backslash at pos_; returns the byte it stands for.
    unsigned char scanEscape();
    bool skipBlanks(); // false at the end of the input
    int textConstant(const char* text, std::size_t length);

    int at(std::size_t i) const { return i < size_ ? static_cast<unsigned char>(text_[i]) : -1; }

    const char* text_;
    std::size_t size_;
    std::size_t pos_ = 0;
    const char* path_;
    ConstantPool& pool_;
    int line_ = 1;
    std::int32_t value_ = 0;
    // Texts already in the pool, so that a repeated name costs a hash probe.
    std::unordered_map<std::string, int> known_;
    std::string scratch_;
};

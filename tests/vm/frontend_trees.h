// Helpers of the front-end tests: scanning and parsing source texts, and printing syntax trees in
// a compact text form that tests compare whole.
//
// Printed form: a node is its kind without "JT_", then ':' and the operand for integer kinds,
// the text in single quotes for text kinds, then its children in brackets, comma-separated; the
// compiler's references show what they name (TYPE_REF'I', CLASS_REF'LFoo;', FIELD_REF'LT;.x:I'):
//   EVAL[NAME[IDENTIFIER'a'], THEN[OPERATOR:27[ARGUMENTS, NAMED_CALL[NAME[IDENTIFIER'b']]]]]
#pragma once

#include "vm/classes/constant_pool.h"
#include "vm/front/lexer.h"
#include "vm/front/parser.h"
#include "vm/front/tree.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// A kind missing from this list prints as "?", so a new JT_ constant needs an entry here before
// printed trees can tell it apart.
inline const char* frontendKindName(int kind) {
    switch (kind) {
// The # and ## operators take the argument unexpanded, so KIND(NULL) gives JT_NULL and "NULL"
// although NULL is itself a macro. Passing k through another macro first would break that.
#define KIND(k) \
    case JT_##k: return #k;
        KIND(COMPILATION_UNIT) KIND(IMPORTS) KIND(TYPE_DECLARATIONS) KIND(IMPORT) KIND(IMPORT_ON_DEMAND) KIND(NAME)
        KIND(FIELD_DECLARATION) KIND(STATIC_INITIALIZER) KIND(NULL) KIND(LOCAL_DECLARATION) KIND(BLOCK) KIND(ARGUMENTS)
        KIND(RETURN_VOID) KIND(NAMED_CALL) KIND(PARAMETERS) KIND(CONSTRUCTOR_CALL) KIND(EMPTY) KIND(THEN) KIND(EVAL)
        KIND(ELSE) KIND(LOOP) KIND(LOOP_BACK) KIND(BREAK) KIND(ARRAY_ACCESS) KIND(THIS_CONSTRUCTOR)
        KIND(SUPER_CONSTRUCTOR) KIND(CONTINUE_TARGET) KIND(CONTINUE) KIND(RETURN) KIND(METHOD_EXIT)
        KIND(CONSTRUCTOR_EXIT) KIND(PACK_NAME) KIND(PACKAGE_NAME) KIND(SWITCH) KIND(CASE) KIND(AND_THEN) KIND(OR_ELSE)
        KIND(MODIFIERS) KIND(TYPE) KIND(DIMENSIONS) KIND(BOOLEAN_LITERAL) KIND(INT_LITERAL) KIND(CHAR_LITERAL)
        KIND(RESOURCE_LITERAL) KIND(ASSIGN) KIND(OPERATOR) KIND(ARRAY_DIMS) KIND(TYPE_REF) KIND(LOCAL_REF)
        KIND(LOCAL_DEF) KIND(DROP_LOCAL) KIND(FIELD_REF) KIND(CLASS_REF) KIND(METHOD_REF) KIND(SHIFT_ASSIGN)
        KIND(FLOAT_LITERAL) KIND(CLASS) KIND(INTERFACE) KIND(IDENTIFIER) KIND(METHOD) KIND(CONSTRUCTOR) KIND(VARIABLE)
        KIND(STRING_LITERAL) KIND(FIELDACCESS) KIND(METHOD_NAME) KIND(SUPER_METHOD_NAME) KIND(INTERFACE_LIST)
#undef KIND
    default: return "?";
    }
}

// Appends n and, by recursion, its subtree to out; n must not be null. References are tried first,
// as they need the pool to show a name. Other nodes go by operand class: 0x4000 is text, 0x2000
// float, 0x1000 integer, and a kind outside these prints no operand.
inline void frontendPrint(const TreeNode* n, const ConstantPool* pool, std::string& out) {
    out += frontendKindName(n->kind());
    int cls = TreeNode::operandClass(static_cast<std::uint16_t>(n->kind()));
    // getUtf8 gives null for -1 or a constant of another kind, and a std::string must not be built
    // from null, so such an index shows as "?".
    auto text = [pool](int index) {
        const char* t = pool ? pool->getUtf8(index) : nullptr;
        return std::string(t ? t : "?");
    };
    auto quoted = [&out](const std::string& t) {
        out += '\'';
        out += t;
        out += '\'';
    };
    if (pool && n->kind() == JT_TYPE_REF) {
        quoted(text(n->operand()));
    } else if (pool && n->kind() == JT_CLASS_REF && pool->kindOf(n->operand()) == CPN_CLASS) {
        // Two steps lead to the name, class constant and then text. The kind is checked beforehand
        // because getClass is fatal on other constants.
        quoted(text(pool->getClass(n->operand())));
    } else if (pool && (n->kind() == JT_FIELD_REF || n->kind() == JT_METHOD_REF) && pool->kindOf(n->operand()) == CPN_FIELDREF) {
        // FIELD_REF'LOwner;.name:type'
        int nt = pool->getFieldRef_NameType(n->operand());
        // Methods share this form with fields: the constant leads to a class and to a
        // name-and-type pair, and these lead to the texts.
        std::string ref = text(pool->getClass(pool->getFieldRef_Class(n->operand())));
        ref += '.';
        ref += text(pool->getNameType_Name(nt));
        ref += ':';
        ref += text(pool->getNameType_Type(nt));
        quoted(ref);
    } else if (cls == 0x4000 && n->kind() != JT_INTERFACE_LIST) {
        // JT_INTERFACE_LIST is kept out of this branch, so it prints without an operand, although
        // its operand class is that of texts.
        quoted(text(n->operand()));
    } else if (cls == 0x2000) {
        // The operand holds the float's bits, so they are copied, not converted: 0x40200000 prints
        // as ":2.5". %g keeps six significant digits, so close values can print alike.
        float f;
        std::int32_t bits = n->operand();
        std::memcpy(&f, &bits, sizeof f);
        char buf[32];
        std::snprintf(buf, sizeof buf, ":%g", f);
        out += buf;
    } else if (cls == 0x1000) {
        out += ':';
        out += std::to_string(n->operand());
    }
    if (!n->firstChild()) return;
    out += "[";
    for (const TreeNode* c = n->firstChild(); c; c = c->nextSibling()) {
        if (c != n->firstChild()) out += ", ";
        frontendPrint(c, pool, out);
    }
    out += "]";
}

// A null tree prints as an empty string, which covers a source not yet parsed and an empty method
// body.
inline std::string frontendPrint(const TreeNode* n, const ConstantPool* pool) {
    std::string out;
    if (n) frontendPrint(n, pool, out);
    return out;
}

// One token as the scanner gave it.
struct ScannedToken {
    int code;
    std::int32_t value;
    int line;
};

// A source text with its pool, scanner and, once parsed, its tree.
struct ParsedSource {
    // The lexer is built from the address of this text and from this pool, so both are declared
    // before it and outlive it.
    std::string text;
    ConstantPool pool;
    std::unique_ptr<Lexer> lexer;
    std::unique_ptr<TreeNode> tree;

    explicit ParsedSource(std::string source, const char* path = "src\\T.java") : text(std::move(source)) {
        lexer = std::make_unique<Lexer>(text.data(), text.size(), path, pool);
    }
    // The list ends with the TK_EOF token itself. Scanning uses up the lexer that parse() also
    // reads from, so one object should serve only one of the two.
    std::vector<ScannedToken> scanAll() {
        std::vector<ScannedToken> out;
        for (;;) {
            int code = lexer->yylex();
            out.push_back({code, lexer->value(), lexer->line()});
            if (code == TK_EOF) return out;
        }
    }
    // The tree member takes ownership of the result; the returned pointer is good until the next
    // parse() or the end of this object.
    const TreeNode* parse() {
        ParseContext context;
        context.lexer = lexer.get();
        ATree(context);
        tree.reset(context.result);
        return tree.get();
    }
    std::string printed() const { return frontendPrint(tree.get(), &pool); }
    const char* text_(int index) const { return pool.getUtf8(index); }
};

// The first statement of method m in 'class T { void m() { <body> } }', printed.
inline std::string frontendStatement(const std::string& body) {
    // The walk goes from the unit through its type declarations to the class, takes the class's
    // first child as the method and then finds its block. No step is checked for null, so body
    // must parse.
    ParsedSource src("class T { void m() { " + body + " } }");
    const TreeNode* unit = src.parse();
    const TreeNode* method = unit->findChild(JT_TYPE_DECLARATIONS)->firstChild()->firstChild();
    const TreeNode* block = method->findChild(JT_BLOCK);
    return frontendPrint(block->firstChild(), &src.pool);
}

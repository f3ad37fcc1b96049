// The parser's internals, shared by parser.cpp (tokens, declarations), parser_statements.cpp and
// parser_expressions.cpp. Every function owns what it builds through NodePtr until it hands the
// node to a parent, so a fatal error (which unwinds in tests) never leaks a subtree.
#pragma once

#include "vm/front/lexer.h"
#include "vm/front/tree.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

using NodePtr = std::unique_ptr<TreeNode>;

class Parser {
public:
    explicit Parser(Lexer& lexer) : lexer_(lexer) {}

    NodePtr compilationUnit();

private:
    struct Token {
        int code;
        std::int32_t value;
        int line;
    };
    // What an expression's shape allows: a variable can be assigned, a statement expression can
    // stand alone as a statement.
    enum class Form { Value, Variable, Statement };
    struct Expr {
        NodePtr node;
        Form form = Form::Value;
    };
    class Nesting {
    public:
        explicit Nesting(Parser& parser);
        ~Nesting() { --parser_.nesting_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& parser_;
    };

    // --- tokens (parser.cpp) ---------------------------------------------------------------------
    const Token& peek(std::size_t i = 0);
    int peekCode(std::size_t i = 0) { return peek(i).code; }
    Token take();
    bool accept(int code);
    Token expect(int code);
    [[noreturn]] void syntaxError();
    [[noreturn]] void refuse(const char* text);
    NodePtr make(int kind, std::int32_t operand = 0);
    static void add(TreeNode* parent, NodePtr child) { parent->append(child.release()); }
    static void add(const NodePtr& parent, NodePtr child) { parent->append(child.release()); }

    // --- names and types (parser.cpp) ------------------------------------------------------------
    NodePtr name();
    NodePtr identifier(std::int32_t text);
    static bool isPrimitiveType(int code);
    NodePtr typeBase(int nameUse);
    NodePtr type(int nameUse);
    int skipDims();
    // The index of the first token after a Name that starts at token i.
    std::size_t skipName(std::size_t i);
    bool atLocalDeclaration();

    // --- declarations (parser.cpp) ---------------------------------------------------------------
    NodePtr importDeclaration();
    NodePtr modifiers();
    NodePtr classDeclaration(NodePtr mods);
    NodePtr interfaceDeclaration(NodePtr mods);
    NodePtr interfaceList(int use);
    void classMember(TreeNode* cls);
    void interfaceMember(TreeNode* itf);
    NodePtr method(NodePtr mods, NodePtr returnType, bool inInterface);
    NodePtr constructor(NodePtr mods);
    NodePtr field(NodePtr mods, NodePtr fieldType);
    NodePtr parameters();
    void throwsClause();
    void variableDeclarators(TreeNode* declaration);
    void arrayInitializer();

    // --- statements (parser_statements.cpp) ------------------------------------------------------
    NodePtr block();
    NodePtr blockStatement();
    NodePtr statement();
    NodePtr localDeclaration();
    NodePtr ifStatement();
    NodePtr whileStatement();
    NodePtr doStatement();
    NodePtr forStatement();
    NodePtr switchStatement();
    NodePtr expressionStatement();
    NodePtr statementExpressionList();
    static NodePtr loopBody(NodePtr body);

    // --- expressions (parser_expressions.cpp) ----------------------------------------------------
    NodePtr expression(bool wrapAssignment);
    static NodePtr valueOf(Expr e);
    Expr assignment();
    Expr conditional();
    Expr binary();
    Expr unary();
    Expr unaryNotPlusMinus();
    Expr parenthesised();
    Expr postfix(Expr e);
    Expr primary();
    Expr suffixes(Expr e, bool allowIndex);
    Expr literal();
    Expr creation();
    NodePtr arguments();
    NodePtr referenceType();
    NodePtr resourceLiteral(NodePtr name, std::int32_t number);
    static bool startsUnaryNotPlusMinus(int code);

    Lexer& lexer_;
    std::deque<Token> tokens_;
    int nesting_ = 0;
};

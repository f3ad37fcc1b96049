// The parser: token look-ahead, errors, names, types and the declarations of a compilation unit.
//
// Tokens are read only when a decision needs them, as an LALR parser reads its look-ahead, so a
// node made right after the last token of its construct carries that token's line. A few decisions
// look further ahead (a local declaration against an expression statement, a cast against a
// parenthesised expression); the queue holds what they read.
#include "vm/front/parser.h"

#include "vm/classes/constant_pool.h"
#include "vm/front/parser_local.h"
#include "vm/vm_error.h"

namespace {

// Modifier keywords and their flag bits.
int modifierBit(int code) {
    // The values are distinct powers of two, so modifiers() can OR them; 0 marks any other token
    // and ends its loop.
    switch (code) {
    case TK_PUBLIC: return 1;
    case TK_PROTECTED: return 2;
    case TK_PRIVATE: return 4;
    case TK_STATIC: return 8;
    case TK_ABSTRACT: return 16;
    case TK_FINAL: return 32;
    case TK_NATIVE: return 64;
    case TK_SYNCHRONIZED: return 128;
    case TK_TRANSIENT: return 256;
    case TK_VOLATILE: return 512;
    default: return 0;
    }
}

// The depth of the deepest node, counted from 1 at root, without recursion; *deepest is set to it.
int treeDepth(const TreeNode* root, const TreeNode** deepest) {
    // The walk goes down first and climbs by parent links instead of keeping a stack, so its own
    // memory use does not grow with the tree. depth always belongs to n, and a step to a sibling
    // leaves it unchanged.
    int depth = 1, most = 1;
    *deepest = root;
    const TreeNode* n = root;
    for (;;) {
        if (n->firstChild()) {
            n = n->firstChild();
            if (++depth > most) most = depth, *deepest = n;
            continue;
        }
        // Climbs out of finished subtrees until a sibling is left to visit. Stopping at root keeps
        // the walk inside this tree.
        while (n != root && !n->nextSibling()) {
            n = n->parent();
            --depth;
        }
        if (n == root) return most;
        n = n->nextSibling();
    }
}

} // namespace

Parser::Nesting::Nesting(Parser& parser) : parser_(parser) {
    // The new level is counted before the test, so 2000 levels pass and the next one is fatal.
    if (++parser_.nesting_ > kMaxParseNesting) parser_.refuse("yacc stack overflow");
}

// --- tokens -------------------------------------------------------------------------------------

const Parser::Token& Parser::peek(std::size_t i) {
    while (tokens_.size() <= i) {
        int code = lexer_.yylex();
        // Value and line are saved at once, because the next yylex overwrites them in the lexer.
        tokens_.push_back(Token{code, lexer_.value(), lexer_.line()});
    }
    return tokens_[i];
}

Parser::Token Parser::take() {
    // A copy, because pop_front removes the element that peek refers to.
    Token t = peek();
    tokens_.pop_front();
    return t;
}

bool Parser::accept(int code) {
    if (peekCode() != code) return false;
    take();
    return true;
}

Parser::Token Parser::expect(int code) {
    if (peekCode() != code) syntaxError();
    return take();
}

void Parser::syntaxError() {
    // The token that does not fit is the front one. Look-ahead may have taken the lexer to a later
    // line, so the lexer's line is used only when nothing is queued.
    int line = tokens_.empty() ? lexer_.line() : tokens_.front().line;
    vmErrorf("syntax error in file %s at line %d", lexer_.path(), line);
}

// Unlike syntaxError, this reports the line the scanner has reached, look-ahead included.
void Parser::refuse(const char* text) { lexer_.fail(text); }

// The line is that of the last token scanned, so moving a make before or after a peek can change
// the line that the node records.
NodePtr Parser::make(int kind, std::int32_t operand) {
    return NodePtr(new TreeNode(static_cast<std::int16_t>(kind), operand, static_cast<std::int16_t>(lexer_.line())));
}

// --- names and types ----------------------------------------------------------------------------

NodePtr Parser::identifier(std::int32_t text) { return make(JT_IDENTIFIER, text); }

NodePtr Parser::name() {
    Token first = expect(TK_IDENTIFIER);
    NodePtr id = identifier(first.value);
    NodePtr n = make(JT_NAME);
    add(n, std::move(id));
    // Both tokens are checked before the '.' is taken, so in "a.b.*" the name ends at b and the
    // last '.' is left for importDeclaration.
    while (peekCode() == '.' && peekCode(1) == TK_IDENTIFIER) {
        take();
        add(n, identifier(take().value));
    }
    return n;
}

std::size_t Parser::skipName(std::size_t i) {
    // Works on queue indexes and takes nothing. For "a.b c" from 0 it goes to 1 and then 3, the
    // index of c; where no name starts it returns i itself.
    if (peekCode(i) != TK_IDENTIFIER) return i;
    ++i;
    while (peekCode(i) == '.' && peekCode(i + 1) == TK_IDENTIFIER) i += 2;
    return i;
}

bool Parser::isPrimitiveType(int code) {
    switch (code) {
    case TK_BOOLEAN:
    case TK_BYTE:
    case TK_SHORT:
    case TK_INT:
    case TK_LONG:
    case TK_CHAR:
    case TK_FLOAT:
    case TK_DOUBLE: return true;
    default: return false;
    }
}

// A type without dimensions: a primitive type or a Name, whose JT_TYPE operand says how the name
// is used (4 a type, 5 a class, 6 an interface).
NodePtr Parser::typeBase(int nameUse) {
    int code = peekCode();
    if (code == TK_IDENTIFIER) {
        NodePtr n = name();
        NodePtr t = make(JT_TYPE, nameUse);
        add(t, std::move(n));
        return t;
    }
    if (!isPrimitiveType(code)) syntaxError();
    take();
    // Primitive types use the operands 1 to 3, with long and char among the 2s. Names use 4 to 6,
    // and the member functions give 7 for void.
    int kind = code == TK_BOOLEAN ? 1 : (code == TK_FLOAT || code == TK_DOUBLE) ? 3 : 2;
    return make(JT_TYPE, kind);
}

int Parser::skipDims() {
    int n = 0;
    while (peekCode() == '[' && peekCode(1) == ']') {
        take();
        take();
        ++n;
    }
    return n;
}

NodePtr Parser::type(int nameUse) {
    NodePtr t = typeBase(nameUse);
    // "int[][]" gets one JT_DIMENSIONS child with operand 2; a type without brackets gets none.
    if (int dims = skipDims()) add(t, make(JT_DIMENSIONS, dims));
    return t;
}

// A local declaration starts with a primitive type, a Name followed by an identifier, or a Name
// followed by "[]".
bool Parser::atLocalDeclaration() {
    if (isPrimitiveType(peekCode())) return true;
    if (peekCode() != TK_IDENTIFIER) return false;
    // Nothing is taken, so the construct chosen reads its tokens from the start. "a.b c" and "a[]
    // b" are declarations; "a[i]" is not, because no ']' follows its '['.
    std::size_t after = skipName(0);
    int next = peekCode(after);
    return next == TK_IDENTIFIER || (next == '[' && peekCode(after + 1) == ']');
}

// --- declarations -------------------------------------------------------------------------------

NodePtr Parser::compilationUnit() {
    // The parts have a fixed order: an import after a type declaration lands in the type loop and
    // is a syntax error there. List nodes are made only when needed, so empty input gives a unit
    // without children.
    NodePtr packageName;
    if (accept(TK_PACKAGE)) {
        packageName = name();
        expect(';');
    }
    NodePtr imports;
    while (peekCode() == TK_IMPORT) {
        NodePtr imp = importDeclaration();
        if (!imports) imports = make(JT_IMPORTS);
        add(imports, std::move(imp));
    }
    NodePtr types;
    while (peekCode() != TK_EOF) {
        if (accept(';')) continue;
        NodePtr mods = modifiers();
        NodePtr decl;
        if (peekCode() == TK_CLASS) decl = classDeclaration(std::move(mods));
        else if (peekCode() == TK_INTERFACE) decl = interfaceDeclaration(std::move(mods));
        else syntaxError();
        if (!types) types = make(JT_TYPE_DECLARATIONS);
        add(types, std::move(decl));
    }
    NodePtr unit = make(JT_COMPILATION_UNIT);
    if (packageName) add(unit, std::move(packageName));
    if (imports) add(unit, std::move(imports));
    if (types) add(unit, std::move(types));
    return unit;
}

// 'import a.B;', 'import a.*;', 'import p:a.B;', 'import p:a.*;' and 'import p:*;'.
NodePtr Parser::importDeclaration() {
    expect(TK_IMPORT);
    // Only a ':' shows whether this name is a pack or a package, so it is read as a plain name and
    // relabelled. In "p:a.*" p becomes the pack, name() stops after a, and the '.' and '*' are
    // read below.
    NodePtr first = name();
    NodePtr pack, package;
    bool onDemand = false;
    if (accept(':')) {
        pack = std::move(first);
        pack->setKind(JT_PACK_NAME);
        if (accept('*')) {
            onDemand = true;
        } else {
            package = name();
        }
    } else {
        package = std::move(first);
    }
    if (package) {
        package->setKind(JT_PACKAGE_NAME);
        if (accept('.')) {
            expect('*');
            onDemand = true;
        }
    }
    expect(';');
    NodePtr imp = make(onDemand ? JT_IMPORT_ON_DEMAND : JT_IMPORT);
    if (pack) add(imp, std::move(pack));
    if (package) add(imp, std::move(package));
    return imp;
}

NodePtr Parser::modifiers() {
    int flags = 0;
    // Any order and repeats are accepted: "public static" gives 1 | 8 = 9. With no modifiers the
    // node is still made, with operand 0, so callers can add it without a test.
    while (int bit = modifierBit(peekCode())) {
        take();
        flags |= bit;
    }
    return make(JT_MODIFIERS, flags);
}

NodePtr Parser::interfaceList(int use) {
    NodePtr list = make(JT_INTERFACE_LIST);
    do {
        NodePtr n = name();
        NodePtr t = make(JT_TYPE, use);
        add(t, std::move(n));
        add(list, std::move(t));
    } while (accept(','));
    return list;
}

NodePtr Parser::classDeclaration(NodePtr mods) {
    expect(TK_CLASS);
    Token id = expect(TK_IDENTIFIER);
    // Made before the body is read, so it records the line of the class name. Members become its
    // first children; modifiers, supertype and interfaces follow them.
    NodePtr cls = make(JT_CLASS, id.value);
    NodePtr superType, interfaces;
    if (accept(TK_EXTENDS)) {
        NodePtr n = name();
        superType = make(JT_TYPE, 5);
        add(superType, std::move(n));
    }
    if (accept(TK_IMPLEMENTS)) interfaces = interfaceList(6);
    // An unclosed body cannot loop forever: at the end of the input classMember finds no type and
    // stops with a syntax error.
    expect('{');
    while (!accept('}')) classMember(cls.get());
    add(cls, std::move(mods));
    if (superType) add(cls, std::move(superType));
    if (interfaces) add(cls, std::move(interfaces));
    return cls;
}

NodePtr Parser::interfaceDeclaration(NodePtr mods) {
    expect(TK_INTERFACE);
    Token id = expect(TK_IDENTIFIER);
    NodePtr itf = make(JT_INTERFACE, id.value);
    NodePtr extended;
    if (accept(TK_EXTENDS)) extended = interfaceList(6);
    expect('{');
    while (!accept('}')) interfaceMember(itf.get());
    add(itf, std::move(mods));
    if (extended) add(itf, std::move(extended));
    return itf;
}

void Parser::classMember(TreeNode* cls) {
    // 'static' also begins ordinary members, so the '{' must be seen before it is taken. block()
    // then reads the braces, and its node is relabelled, not wrapped.
    if (peekCode() == TK_STATIC && peekCode(1) == '{') {
        take();
        NodePtr body = block();
        body->setKind(JT_STATIC_INITIALIZER);
        add(cls, std::move(body));
        return;
    }
    NodePtr mods = modifiers();
    // A name directly followed by '(' leaves no place for a return type, so it is a constructor;
    // "Foo bar(" goes on to type().
    if (peekCode() == TK_IDENTIFIER && peekCode(1) == '(') {
        add(cls, constructor(std::move(mods)));
        return;
    }
    if (accept(TK_VOID)) {
        add(cls, method(std::move(mods), make(JT_TYPE, 7), false));
        return;
    }
    NodePtr t = type(4);
    if (peekCode() == TK_IDENTIFIER && peekCode(1) == '(') add(cls, method(std::move(mods), std::move(t), false));
    else add(cls, field(std::move(mods), std::move(t)));
}

// Constructors have no branch here: the Foo of "Foo(" is read as a type, and the field branch then
// fails for want of a name.
void Parser::interfaceMember(TreeNode* itf) {
    NodePtr mods = modifiers();
    if (accept(TK_VOID)) {
        add(itf, method(std::move(mods), make(JT_TYPE, 7), true));
        return;
    }
    NodePtr t = type(4);
    if (peekCode() == TK_IDENTIFIER && peekCode(1) == '(') add(itf, method(std::move(mods), std::move(t), true));
    else add(itf, field(std::move(mods), std::move(t)));
}

NodePtr Parser::method(NodePtr mods, NodePtr returnType, bool inInterface) {
    Token id = expect(TK_IDENTIFIER);
    NodePtr params = parameters();
    throwsClause();
    // Stays null for an interface method, which gets three children. In a class a ';' gives an
    // empty JT_BLOCK, so methods there always have four.
    NodePtr body;
    if (inInterface) expect(';');
    else if (accept(';')) body = make(JT_BLOCK);
    else body = block();
    NodePtr m = make(JT_METHOD, id.value);
    add(m, std::move(params));
    add(m, std::move(mods));
    add(m, std::move(returnType));
    if (body) add(m, std::move(body));
    return m;
}

// A constructor body starts with the call of another constructor: the one written, or 'super()'.
NodePtr Parser::constructor(NodePtr mods) {
    Token id = expect(TK_IDENTIFIER);
    NodePtr params = parameters();
    throwsClause();
    NodePtr body;
    if (accept(';')) {
        body = make(JT_BLOCK);
    } else {
        expect('{');
        NodePtr call;
        int first = peekCode();
        // The '(' matters: "this.x = 1;" also starts with 'this' but is an ordinary statement, so
        // the implied 'super()' goes in front of it.
        if ((first == TK_THIS || first == TK_SUPER) && peekCode(1) == '(') {
            take();
            NodePtr args = arguments();
            expect(';');
            call = make(JT_OPERATOR, 27);
            add(call, std::move(args));
            add(call, make(first == TK_THIS ? JT_THIS_CONSTRUCTOR : JT_SUPER_CONSTRUCTOR));
        } else {
            // Same shape as a written call, operator 27 with the arguments first and the target
            // second, so a later walk meets one form.
            call = make(JT_OPERATOR, 27);
            add(call, make(JT_ARGUMENTS));
            add(call, make(JT_SUPER_CONSTRUCTOR));
        }
        body = make(JT_BLOCK);
        NodePtr eval = make(JT_EVAL);
        add(eval, std::move(call));
        add(body, std::move(eval));
        while (!accept('}')) add(body, blockStatement());
    }
    NodePtr c = make(JT_CONSTRUCTOR, id.value);
    add(c, std::move(params));
    add(c, std::move(mods));
    add(c, std::move(body));
    return c;
}

NodePtr Parser::field(NodePtr mods, NodePtr fieldType) {
    NodePtr decl = make(JT_FIELD_DECLARATION);
    // The variables come first, then one modifiers node and one type for all of them: "int a, b;"
    // has four children.
    variableDeclarators(decl.get());
    expect(';');
    add(decl, std::move(mods));
    add(decl, std::move(fieldType));
    return decl;
}

NodePtr Parser::parameters() {
    expect('(');
    NodePtr params = make(JT_PARAMETERS);
    if (peekCode() != ')') {
        do {
            // No modifiers are read here, so "final int x" is a syntax error.
            NodePtr t = type(4);
            Token id = expect(TK_IDENTIFIER);
            skipDims();
            NodePtr v = make(JT_VARIABLE, id.value);
            add(v, std::move(t));
            add(params, std::move(v));
        } while (accept(','));
    }
    expect(')');
    return params;
}

void Parser::throwsClause() {
    if (!accept(TK_THROWS)) return;
    // The names are checked for syntax only; their nodes are dropped.
    do name();
    while (accept(','));
}

// Declarators of a field or local: 'a', 'a[]', 'a = e', 'a = { ... }'. Brackets after the name
// and brace lists build nothing.
void Parser::variableDeclarators(TreeNode* declaration) {
    do {
        Token id = expect(TK_IDENTIFIER);
        skipDims();
        NodePtr v = make(JT_VARIABLE, id.value);
        if (accept(TK_ASSIGN)) {
            // A brace list leaves the variable without a child, so "a = {1, 2}" builds the same
            // node as "a".
            if (peekCode() == '{') arrayInitializer();
            else add(v, expression(true));
        }
        add(declaration, std::move(v));
    } while (accept(','));
}

void Parser::arrayInitializer() {
    // Brace lists recurse through this function, so each level counts towards kMaxParseNesting.
    Nesting nesting(*this);
    expect('{');
    while (peekCode() != '}') {
        if (peekCode() == '{') arrayInitializer();
        else expression(true);
        // A comma may end the list, as in {1, 2,}; without one, only '}' may follow.
        if (!accept(',')) break;
    }
    expect('}');
}

int ATree(ParseContext& context) {
    Parser parser(*context.lexer);
    NodePtr unit = parser.compilationUnit();
    const TreeNode* deepest = nullptr;
    // The nesting bound counts levels of the parser, not of the tree, so the depth is measured
    // once the tree is complete. The scanner is at the end of the input by then, so the message
    // takes the line of the deepest node.
    if (treeDepth(unit.get(), &deepest) > kMaxTreeDepth)
        vmErrorf("yacc stack overflow in file %s at line %d", context.lexer->path(), deepest->line());
    // Written only after every check has passed; release hands the tree to the caller, who must
    // delete it.
    context.result = unit.release();
    return 0;
}

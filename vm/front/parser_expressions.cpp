// Expressions, from assignment down to primaries. The binary levels are read with an operator
// stack instead of one function per level, so that a nested parenthesis costs a handful of frames.
#include "vm/classes/constant_pool.h"
#include "vm/front/parser_local.h"

#include <string>
#include <vector>

namespace {

struct BinaryOperator {
    int token;
    int level; // binds tighter with a higher level; all levels associate to the left
    int code;  // JT_OPERATOR code
};

// A higher level binds first: '*' at 10 goes before '+' at 9, and TK_LT at 7 before TK_EQ at 6.
// The third number goes unchanged into the operand of the JT_OPERATOR node.
constexpr BinaryOperator kBinary[] = {
    {TK_OROR, 1, 1},  {TK_ANDAND, 2, 2}, {TK_OR, 3, 3},   {TK_XOR, 4, 4},    {TK_AND, 5, 5},   {TK_NE, 6, 6},
    {TK_EQ, 6, 7},    {TK_GE, 7, 8},     {TK_LE, 7, 9},   {TK_GT, 7, 10},    {TK_LT, 7, 11},   {TK_INSTANCEOF, 7, 33},
    {TK_USHR, 8, 12}, {TK_SHR, 8, 13},   {TK_SHL, 8, 14}, {'-', 9, 15},      {'+', 9, 16},     {'%', 10, 17},
    {'/', 10, 18},    {'*', 10, 19},
};

// The result points into the static table, so binary() can keep it on its stack. Null is what ends
// the operator loop there.
const BinaryOperator* binaryOperator(int token) {
    for (const BinaryOperator& op : kBinary)
        if (op.token == token) return &op;
    return nullptr;
}

// The JT_ASSIGN code of an assignment operator, -1 for none.
int assignmentCode(int token) {
    switch (token) {
    case TK_ASSIGN: return 0;
    case TK_MUL_ASSIGN: return 1;
    case TK_DIV_ASSIGN: return 2;
    case TK_MOD_ASSIGN: return 3;
    case TK_ADD_ASSIGN: return 4;
    case TK_SUB_ASSIGN: return 5;
    case TK_SHL_ASSIGN: return 6;
    case TK_SHR_ASSIGN: return 7;
    case TK_USHR_ASSIGN: return 8;
    case TK_AND_ASSIGN: return 9;
    case TK_XOR_ASSIGN: return 10;
    case TK_OR_ASSIGN: return 11;
    // 0 already means the plain assignment, so "none" has to be negative; assignment() tests for
    // code < 0.
    default: return -1;
    }
}

bool isAssignment(const TreeNode* n) { return n->kind() == JT_ASSIGN; }

} // namespace

// An assignment whose value is used goes under operator 29: a = b = c becomes JT_ASSIGN
// [JT_OPERATOR 29 [JT_ASSIGN [c, b]], a]. Other nodes pass through unchanged. Being static, this
// can't call make(), so the wrapper takes its line from the assignment.
NodePtr Parser::valueOf(Expr e) {
    if (!isAssignment(e.node.get())) return std::move(e.node);
    NodePtr wrap(new TreeNode(JT_OPERATOR, 29, e.node->line()));
    add(wrap, std::move(e.node));
    return wrap;
}

// Pass true where the value is consumed, as for arguments and indexes. With false an assignment
// comes back as a bare JT_ASSIGN, which is how the conditions of if and the loops and the value of
// a switch are read.
NodePtr Parser::expression(bool wrapAssignment) {
    Expr e = assignment();
    return wrapAssignment ? valueOf(std::move(e)) : std::move(e.node);
}

// The right side is read by recursion, which makes a chain of assignments group to the right. The
// Nesting object counts this level until it leaves scope, on a return as well as on an unwinding
// error.
Parser::Expr Parser::assignment() {
    Nesting nesting(*this);
    Expr left = conditional();
    int code = assignmentCode(peekCode());
    if (code < 0) return left;
    // The form decides what can be assigned: a, a.b and a[i] arrive as Variable, while a + b and
    // (a) arrive as Value and end here.
    if (left.form != Form::Variable) syntaxError();
    take();
    Expr right = assignment();
    NodePtr n = make(JT_ASSIGN, code);
    // The value is the first child and the target the second, the reverse of the source order.
    add(n, valueOf(std::move(right)));
    add(n, std::move(left.node));
    return Expr{std::move(n), Form::Statement};
}

// Without a '?' the operand keeps its form, which assignment() needs to see. The middle part may
// be a whole assignment, but the last part recurses only into conditional(), so a ? b : c ? d : e
// groups as a ? b : (c ? d : e).
Parser::Expr Parser::conditional() {
    Expr condition = binary();
    if (peekCode() != '?') return condition;
    Nesting nesting(*this);
    take();
    NodePtr then = expression(true);
    expect(':');
    Expr otherwise = conditional();
    NodePtr n = make(JT_OPERATOR, 0);
    add(n, std::move(condition.node));
    add(n, std::move(then));
    add(n, std::move(otherwise.node));
    return Expr{std::move(n), Form::Value};
}

// Operands and waiting operators sit on two stacks, with one operand more than operators whenever
// the loop looks at a token. For a + b * c - d, '*' (10) is stacked above '+' (9); '-' (9) then
// reduces b * c and after it a + (b * c), and is itself reduced at the end.
Parser::Expr Parser::binary() {
    Expr first = unary();
    // A lone operand returns with its form intact, so that a variable can still be assigned and a
    // call can still be a statement. Past this point the result is a Value.
    if (!binaryOperator(peekCode())) return first;
    std::vector<NodePtr> operands;
    std::vector<const BinaryOperator*> pending;
    operands.push_back(std::move(first.node));
    auto reduce = [&] {
        const BinaryOperator* op = pending.back();
        pending.pop_back();
        // The right operand was pushed last, so it comes off first.
        NodePtr right = std::move(operands.back());
        operands.pop_back();
        NodePtr n = make(JT_OPERATOR, op->code);
        add(n, std::move(operands.back()));
        operands.pop_back();
        // The two short-circuit operators carry a marker between their operands: a || b is [a,
        // JT_OR_ELSE, b], so they have three children where the other binary operators have two.
        if (op->code == 1) add(n, make(JT_OR_ELSE));
        if (op->code == 2) add(n, make(JT_AND_THEN));
        add(n, std::move(right));
        operands.push_back(std::move(n));
    };
    // Reducing on an equal level gives left association: a - b - c builds a - b before the second
    // '-' is stacked.
    while (const BinaryOperator* op = binaryOperator(peekCode())) {
        while (!pending.empty() && pending.back()->level >= op->level) reduce();
        take();
        // The right side is a type and not an operand, so the node is built at once instead of
        // being stacked. Operators of level 7 and up are already reduced, so a + b instanceof C
        // tests the whole sum, while a waiting TK_ANDAND stays on the stack.
        if (op->code == 33) {
            NodePtr t = referenceType();
            NodePtr n = make(JT_OPERATOR, 33);
            add(n, std::move(operands.back()));
            operands.pop_back();
            add(n, std::move(t));
            operands.push_back(std::move(n));
            continue;
        }
        pending.push_back(op);
        operands.push_back(unary().node);
    }
    while (!pending.empty()) reduce();
    return Expr{std::move(operands.back()), Form::Value};
}

// After "instanceof": a class name or an array type.
NodePtr Parser::referenceType() {
    // This has to be asked before typeBase() consumes the token. A bare int is a syntax error
    // here, int[] is accepted.
    bool primitive = isPrimitiveType(peekCode());
    NodePtr t = typeBase(4);
    int dims = skipDims();
    if (primitive && !dims) syntaxError();
    if (dims) add(t, make(JT_DIMENSIONS, dims));
    return t;
}

// Prefix signs nest by recursion. A '+' leaves no node but still lowers the form to Value, so +a
// can be neither assigned nor used as a statement; ++a and --a keep the right to stand alone.
Parser::Expr Parser::unary() {
    int code = peekCode();
    if (code != '+' && code != '-' && code != TK_INC && code != TK_DEC) return unaryNotPlusMinus();
    Nesting nesting(*this);
    take();
    Expr operand = unary();
    if (code == '+') return Expr{std::move(operand.node), Form::Value};
    NodePtr n = make(JT_OPERATOR, code == '-' ? 22 : code == TK_INC ? 25 : 26);
    add(n, std::move(operand.node));
    return Expr{std::move(n), code == '-' ? Form::Value : Form::Statement};
}

// This level is separate from unary() because the operand of a cast to a parenthesised name must
// not start with a sign. After '~' or '!' a sign is fine again, hence the call back to unary().
Parser::Expr Parser::unaryNotPlusMinus() {
    int code = peekCode();
    if (code == '~' || code == '!') {
        Nesting nesting(*this);
        take();
        Expr operand = unary();
        NodePtr n = make(JT_OPERATOR, code == '~' ? 20 : 21);
        add(n, std::move(operand.node));
        return Expr{std::move(n), Form::Value};
    }
    if (code == '(') return parenthesised();
    return postfix(primary());
}

// These are the tokens unaryNotPlusMinus() can start with, and the two must stay in step. The
// signs are left out on purpose of the grammar: (a) - b is a subtraction, while (a) b is a cast.
bool Parser::startsUnaryNotPlusMinus(int code) {
    switch (code) {
    case '~':
    case '!':
    case '(':
    case TK_IDENTIFIER:
    case TK_THIS:
    case TK_SUPER:
    case TK_NEW:
    case TK_INT_LITERAL:
    case TK_FLOAT_LITERAL:
    case TK_BOOLEAN_LITERAL:
    case TK_CHAR_LITERAL:
    case TK_STRING_LITERAL:
    case TK_NULL: return true;
    default: return false;
    }
}

// '(' starts a cast to a primitive type, a cast to an array type (refused), a cast whose type is a
// parenthesised expression (a class name, as the compiler sees it), or a parenthesised expression.
Parser::Expr Parser::parenthesised() {
    Nesting nesting(*this);
    // A primitive type after '(' can only be a cast, so its operand may carry a sign: (int) -x is
    // read whole.
    if (isPrimitiveType(peekCode(1))) {
        take();
        NodePtr t = type(4);
        expect(')');
        Expr operand = unary();
        // The operand has been read by now, so a syntax error in it is reported ahead of the
        // refusal.
        if (t->findChild(JT_DIMENSIONS)) refuse("this type of cast expression is not supported yet");
        NodePtr n = make(JT_OPERATOR, 34);
        add(n, std::move(t));
        add(n, std::move(operand.node));
        return Expr{std::move(n), Form::Value};
    }
    // Looks ahead without consuming: the name starts at token 1, after the '('. Only an empty
    // bracket pair marks an array type; (a[0]) has a token between the brackets and is read as an
    // expression below.
    if (peekCode(1) == TK_IDENTIFIER) {
        std::size_t after = skipName(1);
        if (peekCode(after) == '[' && peekCode(after + 1) == ']') {
            take();
            type(4);
            expect(')');
            unaryNotPlusMinus();
            refuse("this type of cast expression is not supported yet");
        }
    }
    take();
    NodePtr inner = expression(true);
    expect(')');
    // The next token settles what the parentheses held. In (C) x the expression already read
    // becomes the first child of the cast, in the place where a primitive cast has its type.
    if (startsUnaryNotPlusMinus(peekCode())) {
        Expr operand = unaryNotPlusMinus();
        NodePtr n = make(JT_OPERATOR, 34);
        add(n, std::move(inner));
        add(n, std::move(operand.node));
        return Expr{std::move(n), Form::Value};
    }
    // The parentheses leave no node, only the form Value. A suffix can change that again, so (a).b
    // = c is accepted though (a) = c is not.
    return postfix(suffixes(Expr{std::move(inner), Form::Value}, true));
}

// The suffixes are already inside e, so a.b[i]++ applies to the element and not to a.
Parser::Expr Parser::postfix(Expr e) {
    while (peekCode() == TK_INC || peekCode() == TK_DEC) {
        int code = take().code == TK_INC ? 23 : 24;
        NodePtr n = make(JT_OPERATOR, code);
        add(n, std::move(e.node));
        e = Expr{std::move(n), Form::Statement};
    }
    return e;
}

// Each case builds a first node with its form and hands it to suffixes(), where a following access
// or call replaces the form: this is a Value, this.x a Variable.
Parser::Expr Parser::primary() {
    switch (peekCode()) {
    case TK_INT_LITERAL:
    case TK_FLOAT_LITERAL:
    case TK_BOOLEAN_LITERAL:
    case TK_CHAR_LITERAL:
    case TK_STRING_LITERAL:
    case TK_NULL: return suffixes(literal(), true);
    case TK_THIS: {
        take();
        // The keyword becomes a JT_NAME with a single identifier, whose text is put into the
        // constant pool here.
        NodePtr id = identifier(lexer_.pool().addUtf8("this"));
        NodePtr n = make(JT_NAME);
        add(n, std::move(id));
        return suffixes(Expr{std::move(n), Form::Value}, true);
    }
    case TK_SUPER: {
        take();
        expect('.');
        Token id = expect(TK_IDENTIFIER);
        if (peekCode() == '(') {
            NodePtr args = arguments();
            NodePtr n = make(JT_OPERATOR, 27);
            add(n, std::move(args));
            add(n, make(JT_SUPER_METHOD_NAME, id.value));
            return suffixes(Expr{std::move(n), Form::Statement}, true);
        }
        // There is no child for the object, unlike the JT_FIELDACCESS that suffixes() builds.
        return suffixes(Expr{make(JT_FIELDACCESS, id.value), Form::Variable}, true);
    }
    case TK_NEW: {
        Expr created = creation();
        // Read before the node is moved away. Operator 32 is an array creation, which must not be
        // followed directly by an index.
        bool isArray = created.node->operand() == 32;
        return suffixes(std::move(created), !isArray);
    }
    case TK_IDENTIFIER: {
        NodePtr n = name();
        // The whole dotted name goes under JT_NAMED_CALL, after the arguments: a.b.f(x) is
        // JT_OPERATOR 27 [arguments, JT_NAMED_CALL [a.b.f]].
        if (peekCode() == '(') {
            NodePtr args = arguments();
            NodePtr call = make(JT_OPERATOR, 27);
            NodePtr callee = make(JT_NAMED_CALL);
            add(callee, std::move(n));
            add(call, std::move(args));
            add(call, std::move(callee));
            return suffixes(Expr{std::move(call), Form::Statement}, true);
        }
        // A ':' also ends the middle part of a conditional and a case label, so it is consumed
        // only when a resource number follows.
        if (peekCode() == ':' && peekCode(1) == TK_RESOURCE_NUMBER) {
            take();
            std::int32_t number = take().value;
            return suffixes(Expr{resourceLiteral(std::move(n), number), Form::Value}, true);
        }
        return suffixes(Expr{std::move(n), Form::Variable}, true);
    }
    default: syntaxError();
    }
}

// Field accesses, method calls and array accesses on a primary; an array creation takes no index.
Parser::Expr Parser::suffixes(Expr e, bool allowIndex) {
    // Each round wraps what was read so far, so the last suffix becomes the root and sets the
    // form: a[i].f() is a call and can be a statement, f().x is a variable.
    for (;;) {
        if (peekCode() == '.') {
            take();
            Token id = expect(TK_IDENTIFIER);
            if (peekCode() == '(') {
                NodePtr args = arguments();
                NodePtr call = make(JT_OPERATOR, 27);
                add(call, std::move(args));
                add(call, std::move(e.node));
                add(call, make(JT_METHOD_NAME, id.value));
                e = Expr{std::move(call), Form::Statement};
            } else {
                NodePtr access = make(JT_FIELDACCESS, id.value);
                add(access, std::move(e.node));
                e = Expr{std::move(access), Form::Variable};
            }
        } else if (peekCode() == '[' && allowIndex) {
            take();
            NodePtr index = expression(true);
            expect(']');
            // The index comes before the array and inside its own JT_EVAL: a[i] is JT_ARRAY_ACCESS
            // [JT_EVAL [i], a].
            NodePtr group = make(JT_EVAL);
            add(group, std::move(index));
            NodePtr access = make(JT_ARRAY_ACCESS);
            add(access, std::move(group));
            add(access, std::move(e.node));
            e = Expr{std::move(access), Form::Variable};
        } else {
            return e;
        }
        // The ban on an index covers only the first suffix; after a field or a call, brackets are
        // an access again.
        allowIndex = true;
    }
}

Parser::Expr Parser::literal() {
    Token t = take();
    NodePtr lit;
    switch (t.code) {
    case TK_INT_LITERAL: lit = make(JT_INT_LITERAL, t.value); break;
    case TK_FLOAT_LITERAL: lit = make(JT_FLOAT_LITERAL, t.value); break;
    case TK_BOOLEAN_LITERAL: lit = make(JT_BOOLEAN_LITERAL, t.value); break;
    case TK_CHAR_LITERAL: lit = make(JT_CHAR_LITERAL, t.value); break;
    case TK_STRING_LITERAL: lit = make(JT_STRING_LITERAL, t.value); break;
    // primary() calls this for six token codes only, so the default is TK_NULL.
    default: lit = make(JT_NULL); break;
    }
    NodePtr n = make(JT_OPERATOR, 28);
    add(n, std::move(lit));
    return Expr{std::move(n), Form::Value};
}

// Name ':' number: the resource constant {pack file of the name, number}; the name goes.
NodePtr Parser::resourceLiteral(NodePtr name, std::int32_t number) {
    ConstantPool& pool = lexer_.pool();
    std::string file;
    // The identifiers are joined with backslashes: the name a.b with number 7 gives the file
    // a\b.rpk and resource 7.
    for (TreeNode* id = name->firstChild(); id; id = id->nextSibling()) {
        if (!file.empty()) file += '\\';
        const char* part = pool.getUtf8(id->operand());
        file += part ? part : "";
    }
    file += ".rpk";
    int resource = pool.addResource(pool.addUtf8(file.c_str()), number);
    NodePtr lit = make(JT_RESOURCE_LITERAL, resource);
    // The same operator 28 that literal() puts around the other constants.
    NodePtr n = make(JT_OPERATOR, 28);
    add(n, std::move(lit));
    return n;
}

// An empty list still yields a JT_ARGUMENTS node, without children. After a comma another
// expression is required, so f(a,) is a syntax error.
NodePtr Parser::arguments() {
    expect('(');
    NodePtr args = make(JT_ARGUMENTS);
    if (peekCode() != ')') {
        do add(args, expression(true));
        while (accept(','));
    }
    expect(')');
    return args;
}

// 'new C(args)': JT_OPERATOR 30 [type, arguments, JT_CONSTRUCTOR_CALL [type]];
// 'new T[a][b][]': JT_OPERATOR 32 [a, b, JT_ARRAY_DIMS 1, JT_OPERATOR 31 [type with 3 dims]].
Parser::Expr Parser::creation() {
    expect(TK_NEW);
    bool primitive = isPrimitiveType(peekCode());
    NodePtr t = typeBase(5);
    if (!primitive && peekCode() == '(') {
        NodePtr args = arguments();
        NodePtr call = make(JT_CONSTRUCTOR_CALL);
        // A node has one parent, so the type needed in two places has to be copied before the
        // original is moved.
        add(call, NodePtr(t->copy()));
        NodePtr n = make(JT_OPERATOR, 30);
        add(n, std::move(t));
        add(n, std::move(args));
        add(n, std::move(call));
        return Expr{std::move(n), Form::Statement};
    }
    // The first dimension needs a size: new int[] ends here.
    if (peekCode() != '[' || peekCode(1) == ']') syntaxError();
    NodePtr n = make(JT_OPERATOR, 32);
    int sized = 0;
    // Stops at the first empty pair, which skipDims() then counts. For new int[2][3][] that gives
    // sized 2 and open 1, so the element type gets 3 dimensions.
    while (peekCode() == '[' && peekCode(1) != ']') {
        take();
        add(n, expression(true));
        expect(']');
        ++sized;
    }
    int open = skipDims();
    if (open) add(n, make(JT_ARRAY_DIMS, open));
    add(t, make(JT_DIMENSIONS, sized + open));
    NodePtr element = make(JT_OPERATOR, 31);
    add(element, std::move(t));
    add(n, std::move(element));
    return Expr{std::move(n), Form::Value};
}

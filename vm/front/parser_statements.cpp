// Statements: blocks, declarations of locals, the control statements and the trees the walk
// runs them by (JT_EVAL/JT_THEN for branches, JT_LOOP with its JT_LOOP_BACK and JT_BREAK).
#include "vm/front/parser_local.h"

#include <vector>

// Statements are appended in source order until the closing brace, which accept() consumes; an
// empty block is a JT_BLOCK without children.
NodePtr Parser::block() {
    expect('{');
    NodePtr b = make(JT_BLOCK);
    while (!accept('}')) add(b, blockStatement());
    return b;
}

NodePtr Parser::blockStatement() {
    if (!atLocalDeclaration()) return statement();
    NodePtr decl = localDeclaration();
    expect(';');
    return decl;
}

// The ';' is left to the caller, because the header of a for uses this too. The type is read first
// but appended last, after what variableDeclarators() adds to the node.
NodePtr Parser::localDeclaration() {
    NodePtr t = type(4);
    NodePtr decl = make(JT_LOCAL_DECLARATION);
    variableDeclarators(decl.get());
    add(decl, std::move(t));
    return decl;
}

NodePtr Parser::statement() {
    // Counts one level for each statement inside another, until this call returns or unwinds.
    Nesting nesting(*this);
    switch (peekCode()) {
    case '{': return block();
    case ';':
        take();
        return make(JT_EMPTY);
    case TK_IF: return ifStatement();
    case TK_WHILE: return whileStatement();
    case TK_DO: return doStatement();
    case TK_FOR: return forStatement();
    case TK_SWITCH: return switchStatement();
    case TK_BREAK:
    case TK_CONTINUE: {
        int kind = take().code == TK_BREAK ? JT_BREAK : JT_CONTINUE;
        accept(TK_IDENTIFIER);
        expect(';');
        return make(kind);
    }
    case TK_RETURN: {
        take();
        if (accept(';')) return make(JT_RETURN_VOID);
        NodePtr value = expression(true);
        expect(';');
        NodePtr r = make(JT_RETURN);
        add(r, std::move(value));
        return r;
    }
    // The unsupported statements from here on are read to their end before refuse(), so that a
    // syntax error inside them is reported first. refuse() doesn't return, so no case falls into
    // the next.
    case TK_THROW:
        take();
        expression(true);
        expect(';');
        refuse("throw statements not supported yet!");
    case TK_SYNCHRONIZED:
        take();
        expect('(');
        expression(true);
        expect(')');
        block();
        refuse("synchonized statements not supported yet!");
    case TK_TRY:
        take();
        block();
        // A try with neither catch nor finally is a syntax error and not merely unsupported.
        if (peekCode() != TK_CATCH && peekCode() != TK_FINALLY) syntaxError();
        refuse("try statements not supported yet!");
    case TK_CATCH:
        take();
        expect('(');
        type(4);
        expect(TK_IDENTIFIER);
        skipDims();
        expect(')');
        block();
        refuse("catch statements not supported yet!");
    case TK_FINALLY:
        take();
        block();
        refuse("finally statements not supported yet!");
    case TK_IDENTIFIER:
        // A name and ':' at the start is a label unless a resource number follows; in that case it
        // is an expression, which primary() reads as a resource.
        if (peekCode(1) == ':' && peekCode(2) != TK_RESOURCE_NUMBER) {
            take();
            take();
            statement();
            refuse("labeled statements not supported yet!");
        }
        return expressionStatement();
    default: return expressionStatement();
    }
}

// Calls, assignments, increments, decrements and new C() have the form Statement; a; or a + b; is
// a syntax error. assignment() is called directly because the form is needed, and its node stays
// without the operator 29 wrapper.
NodePtr Parser::expressionStatement() {
    Expr e = assignment();
    if (e.form != Form::Statement) syntaxError();
    expect(';');
    return std::move(e.node);
}

// An else-if chain is read in a loop, so that a long chain costs no stack.
NodePtr Parser::ifStatement() {
    struct Arm {
        NodePtr condition, then;
    };
    // The arms are gathered first and linked from the last to the first. if (a) x else if (b) y
    // else z becomes JT_EVAL [a, JT_THEN [x, JT_ELSE, JT_EVAL [b, JT_THEN [y, JT_ELSE, z]]]].
    std::vector<Arm> arms;
    NodePtr last;
    for (;;) {
        expect(TK_IF);
        expect('(');
        NodePtr condition = expression(false);
        expect(')');
        // A nested if reads its own else before this call returns, so an else belongs to the
        // nearest if.
        NodePtr then = statement();
        arms.push_back(Arm{std::move(condition), std::move(then)});
        if (!accept(TK_ELSE)) break;
        // The TK_IF is only peeked at, since the expect() at the top of the loop consumes it.
        if (peekCode() == TK_IF) continue;
        last = statement();
        break;
    }
    // Stays null without a final else, and then the last arm gets no JT_ELSE.
    NodePtr result = std::move(last);
    for (auto arm = arms.rbegin(); arm != arms.rend(); ++arm) {
        NodePtr then = make(JT_THEN);
        add(then, std::move(arm->then));
        if (result) {
            add(then, make(JT_ELSE));
            add(then, std::move(result));
        }
        NodePtr eval = make(JT_EVAL);
        add(eval, std::move(arm->condition));
        add(eval, std::move(then));
        result = std::move(eval);
    }
    return result;
}

// A body that is a direct child of its JT_LOOP: an expression statement goes into a block so that
// its value is dropped at every iteration.
NodePtr Parser::loopBody(NodePtr body) {
    // These two kinds are what expressionStatement() can return. Bodies placed under a JT_THEN
    // don't come through here.
    int kind = body->kind();
    if (kind != JT_OPERATOR && kind != JT_ASSIGN) return body;
    NodePtr b(new TreeNode(JT_BLOCK, 0, body->line()));
    add(b, std::move(body));
    return b;
}

// The shape is JT_LOOP [condition, JT_THEN [body, JT_ELSE, JT_BREAK], JT_LOOP_BACK]: the test
// stands at the top, and its failure leads to the break.
NodePtr Parser::whileStatement() {
    expect(TK_WHILE);
    expect('(');
    NodePtr condition = expression(false);
    expect(')');
    NodePtr body = statement();
    NodePtr then = make(JT_THEN);
    add(then, std::move(body));
    add(then, make(JT_ELSE));
    add(then, make(JT_BREAK));
    NodePtr loop = make(JT_LOOP);
    add(loop, std::move(condition));
    add(loop, std::move(then));
    add(loop, make(JT_LOOP_BACK));
    return loop;
}

// The body comes before the test, and the jump back sits in the JT_THEN of the condition, so there
// is no JT_LOOP_BACK at the end of the loop. The JT_CONTINUE_TARGET stands before the condition,
// so that a continue still runs the test.
NodePtr Parser::doStatement() {
    expect(TK_DO);
    NodePtr body = statement();
    expect(TK_WHILE);
    expect('(');
    NodePtr condition = expression(false);
    expect(')');
    expect(';');
    NodePtr then = make(JT_THEN);
    add(then, make(JT_LOOP_BACK));
    add(then, make(JT_ELSE));
    add(then, make(JT_BREAK));
    NodePtr loop = make(JT_LOOP);
    add(loop, loopBody(std::move(body)));
    add(loop, make(JT_CONTINUE_TARGET));
    add(loop, std::move(condition));
    add(loop, std::move(then));
    return loop;
}

// Reads the comma lists in a for header. Each entry must be able to stand alone as a statement,
// and at least one is required; the caller skips the call for an empty part.
NodePtr Parser::statementExpressionList() {
    NodePtr list = make(JT_BLOCK);
    do {
        Expr e = assignment();
        if (e.form != Form::Statement) syntaxError();
        add(list, std::move(e.node));
    } while (accept(','));
    return list;
}

NodePtr Parser::forStatement() {
    expect(TK_FOR);
    expect('(');
    // The parts are held back because the tree order differs from the source: the update is read
    // before the body but goes after it. A part left out stays null.
    NodePtr init, condition, update;
    if (peekCode() != ';') init = atLocalDeclaration() ? localDeclaration() : statementExpressionList();
    expect(';');
    if (peekCode() != ';') condition = expression(false);
    expect(';');
    if (peekCode() != ')') update = statementExpressionList();
    expect(')');
    NodePtr body = statement();
    NodePtr loop = make(JT_LOOP);
    if (condition) {
        NodePtr then = make(JT_THEN);
        add(then, std::move(body));
        add(then, make(JT_ELSE));
        add(then, make(JT_BREAK));
        add(loop, std::move(condition));
        add(loop, std::move(then));
    } else {
        // Without a condition there is no JT_THEN, so the body is a direct child of the loop and
        // needs loopBody().
        add(loop, loopBody(std::move(body)));
    }
    if (update) {
        // The target stands before the update, so that a continue doesn't skip it.
        add(loop, make(JT_CONTINUE_TARGET));
        add(loop, std::move(update));
    }
    add(loop, make(JT_LOOP_BACK));
    // The init goes beside the loop and not into it, so it runs once. The outer block is made even
    // when there is no init.
    NodePtr outer = make(JT_BLOCK);
    if (init) add(outer, std::move(init));
    add(outer, std::move(loop));
    return outer;
}

// JT_SWITCH [JT_EVAL [value, then per group its labels (JT_CASE) and one JT_BLOCK]].
NodePtr Parser::switchStatement() {
    expect(TK_SWITCH);
    expect('(');
    NodePtr value = expression(false);
    expect(')');
    expect('{');
    NodePtr eval = make(JT_EVAL);
    add(eval, std::move(value));
    while (peekCode() == TK_CASE || peekCode() == TK_DEFAULT) {
        // Adjacent labels share one group: case 1: case 2: f(); adds JT_CASE [1], JT_CASE [2] and
        // JT_BLOCK [f()].
        do {
            if (accept(TK_CASE)) {
                NodePtr label = expression(true);
                expect(':');
                NodePtr c = make(JT_CASE);
                add(c, std::move(label));
                add(eval, std::move(c));
            } else {
                take();
                expect(':');
                // The default label is a JT_CASE without a child.
                add(eval, make(JT_CASE));
            }
        } while (peekCode() == TK_CASE || peekCode() == TK_DEFAULT);
        // Labels right before the closing brace have no statement to lead to, which is a syntax
        // error.
        if (peekCode() == '}') syntaxError();
        NodePtr group = make(JT_BLOCK);
        while (peekCode() != TK_CASE && peekCode() != TK_DEFAULT && peekCode() != '}') add(group, blockStatement());
        add(eval, std::move(group));
    }
    expect('}');
    NodePtr sw = make(JT_SWITCH);
    add(sw, std::move(eval));
    return sw;
}

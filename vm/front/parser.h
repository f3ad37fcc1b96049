// The parser of script sources: ATree reads the tokens of a Lexer and builds the syntax tree of one
// compilation unit (tree.h): a hand-written recursive-descent parser for the language's LALR(1)
// grammar, giving the same trees.
//
// Rules it keeps:
// - The first syntax error is fatal: "syntax error" with the position tail " in file <path> at line
//   <n>", the line of the token that does not fit. No partial tree is ever handed on.
// - Parsed but refused at once (fatal, with the tail): labeled, throw, synchronized, try, catch and
//   finally statements, and casts to array types.
// - Each node takes the scanner's current line when it is made: the line of the last token read,
//   which at the end of a construct is mostly the token after it.
// - "else" binds to the nearest "if"; switch labels with no statement after them are an error.
// - An assignment that is not a statement by itself or a whole condition is wrapped in
//   JT_OPERATOR 29, so that its value stays on the stack for whatever uses it.
// - A do-while body, or the body of a for loop without a condition, that is a single expression
//   statement is put in a JT_BLOCK: such a body is a direct child of its JT_LOOP, where a bare
//   expression would leave its value on the stack at every iteration.
// - The compound shifts build JT_ASSIGN with codes 6-8, as every other compound assignment, and
//   the walk shifts (Operators::assignOp) instead of stopping the program.
// - Nesting is bounded: statements, expressions and brace lists nested deeper than kMaxParseNesting,
//   or a tree deeper than the class-file reader accepts, stop with "yacc stack overflow" and the
//   tail, so neither the parser nor a later walk can exhaust the stack.
#pragma once

class Lexer;
class TreeNode;

inline constexpr int kMaxParseNesting = 2000;

struct ParseContext {
    Lexer* lexer = nullptr;
    // The JT_COMPILATION_UNIT after a successful parse; owned by the caller.
    TreeNode* result = nullptr;
};

// Parses the whole input of context.lexer. Returns 0 with the tree in context.result. Every error
// is fatal, so there is no other return.
int ATree(ParseContext& context);

// The tree interpreter: runs script threads by walking the syntax trees the compiler wrote, without
// recursion. A thread's cursor is always the next node to enter; each step enters one node (its
// entry action descends, finishes the node, passes over it or jumps) and then finishes every node
// whose last child is done, running their exit actions, until the next node to enter is found.
// Values travel on the frame's operand stack; variables are pushed as references the stack does
// not own.
//
// A run stops when the thread finishes (the walk runs off its stop node, or its first method
// returns to a caller outside the walk), blocks (a native set sleeping, waiting or suspended, or
// killed it) or has used its budget: the clock is read after the first step and then after every
// 256th, so a budget of 1 ms normally runs 257 steps. The cursor is kept, so the next run goes on
// with the node after the last one executed.
//
// Every run-time error is a fatal script error ending with " at file ", the running class's
// descriptor and " at line " with the line of the node last entered, unless its text says
// otherwise.
#pragma once

#include "vm/run/interpreter.h"

class Class;
class Instance;
class NamedValue;
class Thread;
class TreeNode;
struct MethodHandle;

class TreeInterpreter final : public Interpreter {
public:
    float run(Thread& thread, float budgetMs) override;

    // What a call name resolves to: the class and object of the call, and either the method or the
    // name to look up at call time (method null).
    struct CallTarget {
        Class* cls = nullptr;
        Instance* object = nullptr;
        MethodHandle* method = nullptr;
        const char* name = nullptr;
    };

    // The variable a compiled name (a JT_NAME or one of its part kinds) stands for in the thread's
    // current frame; null when a later part names no field of its object.
    static NamedValue* evalVariableName(Thread& thread, TreeNode* name);
    // The target of a call name in the thread's current frame.
    static CallTarget evalName(Thread& thread, TreeNode* name);
    // True for the nodes that call: a frame that returns resumes after them.
    static bool isCallSite(const TreeNode* n);
};

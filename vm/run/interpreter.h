// The seam between the VM's run-time core and the interpreter that walks syntax trees.
//
// Thread::run checks and sets the thread's running state and hands the walk to the interpreter
// the VM was given. The interpreter runs the thread's current frame from its saved node (the
// method tree a call pushed, or an initialiser's tree), sets the stop node on the first run when
// the thread has none, returns when the thread finishes (it then sets Thread::kFinished and clears
// the saved node), blocks (sleeping, waiting, suspended, dead) or has used its budget (the saved
// node is kept, so the next run resumes there), and gives back the time left: deadline minus now,
// negative after an overrun, minus the time spent for a budget of 0 (no limit).
//
// Initialisers run through Thread::evaluate: their frame has no method name, the walk ends by
// running off the initialiser's tree (a root) and leaves the value on that frame's stack; the VM
// pops it and deletes the frame. A method frame (pushed by a call, with its method name) ends at
// JT_METHOD_EXIT or JT_CONSTRUCTOR_EXIT, which delete it and resume the caller.
//
// Calls a walk makes go through Thread::callMethod and Thread::callMethodByName: a script method
// pushes a frame (result 0) whose tree the walk enters; natives and empty methods complete at once
// (result 1) with their result on the caller's stack.
#pragma once

class Thread;

class Interpreter {
public:
    virtual ~Interpreter() = default;
    virtual float run(Thread& thread, float budgetMs) = 0;
};

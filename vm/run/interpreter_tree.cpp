// The walk: entry and exit actions by node kind, control flow through the marker nodes the parser
// and the compiler placed, and the stop rules of a slice.
#include "vm/run/interpreter_walk.h"

#include "vm/classes/class.h"
#include "vm/classes/constant_pool.h"
#include "vm/run/flat_code.h"
#include "vm/objects/instance.h"
#include "vm/run/number_ops.h"
#include "vm/run/operators.h"

#include <cstring>


// Runs a thread's frames by moving one cursor through the syntax tree instead of recursing into
// children, so a run can stop between two nodes and continue later from the saved one.
// TreeInterpreter::run picks the flat or the tree runner for the current frame; TreeWalk::run
// enters a node, walks its children and then performs its exit action. Operands and results pass
// through the frame's value stack, and node_ carries the next cursor when enter, exit or
// advanceFrom changes the path. On a return, methodExit uses isCallSite to decide whether the
// caller resumes after its saved node or at it.
bool TreeInterpreter::isCallSite(const TreeNode* n) {
    switch (n->kind()) {
    case JT_NAMED_CALL:
    case JT_METHOD_NAME:
    case JT_SUPER_METHOD_NAME:
    case JT_THIS_CONSTRUCTOR:
    case JT_SUPER_CONSTRUCTOR:
    case JT_CONSTRUCTOR_CALL:
        return true;
    default:
        return false;
    }
}

// Flat frames and tree frames take turns as calls and returns move between them, within one
// budget.
float TreeInterpreter::run(Thread& thread, float budgetMs) {
    JVM* vm = thread.jvm();
    float start = vm->now();
    float deadline = start + budgetMs;
    // A budget of 0 means no limit; the deadline is then equal to the start and must not be
    // compared with the clock.
    bool limited = budgetMs != 0.0f;
    for (;;) {
        Frame* f = thread.frame();
        bool switched;
        if (f && f->flat) {
            switched = runFlat(thread, deadline, limited);
        } else {
            TreeWalk walk(thread);
            switched = walk.run(deadline, limited);
        }
        // Another round is needed only when the current frame changed between flat and tree form.
        // A stop flag or a spent budget ends the run even then, and the thread's frame and saved
        // node hold the place to go on from.
        if (!switched || (thread.flags & kStopFlags) || (limited && vm->now() >= deadline)) break;
    }
    float now = vm->now();
    // With start 100 and budget 5, ending at 107 gives 105 - 107 = -2; without a limit the same
    // run gives 100 - 107 = -7, the time spent as a negative number.
    return limited ? deadline - now : start - now;
}

// Resolves a name against the thread's current frame without walking its tree. An identifier that
// names no field gives null here, whereas nameVariable turns that into an error.
NamedValue* TreeInterpreter::evalVariableName(Thread& thread, TreeNode* name) {
    TreeWalk walk(thread);
    return walk.variableOf(name);
}

TreeInterpreter::CallTarget TreeInterpreter::evalName(Thread& thread, TreeNode* name) {
    TreeWalk walk(thread);
    return walk.callTargetOf(name);
}

// Operators set on the thread take precedence over the VM's. The frame is read once here, so code
// that pushes or deletes a frame has to call setFrame again.
TreeWalk::TreeWalk(Thread& thread) : t_(thread), vm_(thread.jvm()), ops_(thread.operators ? thread.operators : thread.jvm()->operators()) {
    setFrame(thread.frame());
}

// Values put aside for reuse belong to this walk and are freed with it; values still on a frame's
// stack are not touched.
TreeWalk::~TreeWalk() {
    for (auto* spare : {&spareInt_, &spareFloat_, &spare_})
        for (Value* v : *spare) delete v;
}

// Frame and source name change together: constants are looked up through frame_, so a stale frame
// would read indexes of one class in the pool of another.
void TreeWalk::setFrame(Frame* f) {
    frame_ = f;
    file_ = f && f->cls ? f->cls->getName() : "";
}

ConstantPool* TreeWalk::pool() const {
    if (!frame_->cls || !frame_->cls->pool) failText("Thread::run: code without a class");
    return frame_->cls->pool;
}

// A missing constant becomes an empty string, so callers can compare the text or read its first
// character without a null check.
const char* TreeWalk::text(int constant) const {
    const char* s = pool()->getUtf8(constant);
    return s ? s : "";
}

// Callers count on this not returning: in enter, a failed JT_LOOP_BACK would otherwise run on into
// the JT_BREAK case. The message is passed as an argument, so a percent sign in it is not read as
// a format.
void TreeWalk::failText(const char* message) const {
    char suffix[kMessageSize];
    vm_->positionSuffix(suffix, sizeof suffix, false);
    vmErrorf("%s%s", message, suffix);
}

// Takes off the count that JT_ARGUMENTS pushed above the arguments. It has to be an int value of
// the stack's own (kind 1), because it is recycled here; a variable in that place is refused.
std::int32_t TreeWalk::popCount() {
    Value* c = frame_->stack.top();
    if (!c || c->kind() != 1 || c->type.get() != vm_->typeInt()) failText("Thread::run: argument count expected");
    frame_->stack.pop();
    std::int32_t n = c->asInt();
    recycle(c);
    return n;
}

// The walk. The kinds that make up most of every method are entered and finished here without the
// general dispatch: the structural kinds, the operators of two numbers, locals, literals, branches
// and loop jumps. Everything else goes through enter() and exit(), which may move the cursor
// themselves (node_).
bool TreeWalk::run(float deadline, bool limited) {
    // The node a thread first starts from also bounds its walk: once that node is done the thread
    // is finished, even if the node has siblings. Later runs keep the bound.
    if (!t_.stopNode) t_.stopNode = t_.savedNode;
    TreeNode* const stop = t_.stopNode;
    TreeNode* n = t_.savedNode;
    std::uint32_t steps = 0;
    if (t_.resumeAfterCall) {
        // A flat method returned here: the walk goes on after its call node.
        t_.resumeAfterCall = false;
        // The call node has already done its work, so entering it again would repeat the call.
        // advanceFrom treats it as done and finds what follows.
        advanceFrom(n);
        n = node_;
        goto next;
    }
    for (;;) {
        {
            // Enter n.
            vm_->setSourcePosition(file_, n->line());
            TreeNode* first = n->firstChild();
            switch (n->kind()) {
            case JT_BLOCK:
            case JT_EVAL:
            case JT_LOOP:
            case JT_LOCAL_DECLARATION:
            case JT_RETURN:
            case JT_ASSIGN:
            case JT_SHIFT_ASSIGN:
            case JT_ARGUMENTS:
            case JT_ARRAY_ACCESS:
                if (!first) goto finish;
                n = first;
                goto next;
            case JT_OPERATOR: {
                int code = n->operand();
                // Literals need no child walk. Under a parent that keeps operand values the exit
                // is skipped; elsewhere it runs, so that cleanup can drop an unused value.
                if (code == 28) {
                    if (first && first->kind() == JT_INT_LITERAL) push(newInt(first->operand()));
                    else pushLiteral(n);
                    if (n->parent() && keepsValues(n->parent()->kind())) goto done;
                    goto finish;
                }
                // These three act before or instead of the plain descent into their children,
                // which enterOperator takes care of.
                if (code == 30 || code == 31 || code == 34) break;
                if (!first) goto finish;
                n = first;
                goto next;
            }
            case JT_NAME:
                // Only a name made of a single local takes the short way. Inside an array access
                // the name must also consume the index, so it is left to enter.
                if (!first || first->kind() != JT_LOCAL_REF || first->nextSibling() || !n->parent() || n->parent()->kind() == JT_ARRAY_ACCESS)
                    break;
                // The variable itself is pushed, not a copy of its value, so that an assignment or
                // increment can reach it through topVariable.
                push(local(first->operand(), "JT_LOCAL_REF"));
                goto done;
            case JT_THEN: {
                Value* top = frame_->stack.top();
                // A condition that is not an int needs booleanConversion and is left to enter,
                // with the stack still unchanged.
                if (!top || top->type.get() != vm_->typeInt()) break;
                bool truth = top->asInt() != 0;
                drop(frame_->stack.pop());
                if (truth) {
                    if (!first) goto done;
                    n = first;
                    goto next;
                }
                // The children are the true part, the JT_ELSE marker and the false part in one
                // list. A false condition therefore starts behind the marker, or skips the node
                // when nothing is there.
                TreeNode* otherwise = n->findChild(JT_ELSE);
                if (!otherwise || !otherwise->nextSibling()) goto done;
                n = otherwise->nextSibling();
                goto next;
            }
            case JT_ELSE:
                if (!n->parent()) goto done;
                // The end of the true part: the JT_THEN is passed over.
                n = n->parent();
                goto done;
            case JT_LOOP_BACK:
                // A long loop may make no calls, so a due collection gets its chance at the jump
                // back, between two passes.
                if (vm_->collectionDue()) [[unlikely]]
                    vm_->safePoint(&t_);
                for (TreeNode* p = n->parent(); p; p = p->parent()) {
                    if (p->kind() == JT_LOOP && p->firstChild()) {
                        // The jump goes through next, so the budget and the stop flags are checked
                        // even in a loop with an empty body.
                        n = p->firstChild();
                        goto next;
                    }
                }
                // Without an enclosing loop, enter repeats the search and reports the error.
                break;
            case JT_CONTINUE_TARGET:
            case JT_EMPTY:
            case JT_TYPE_REF:
                goto done;
            case JT_DROP_LOCAL:
                delete frame_->locals.pop();
                goto done;
            default:
                break;
            }
            node_ = n;
            switch (enter(n)) {
            case Act::Descend:
                if (!first) goto finish;
                n = first;
                goto next;
            case Act::Finish:
                goto finish;
            case Act::Pass:
                goto done;
            case Act::Jump:
                n = node_;
                goto next;
            }
        }
    finish:
        // n's children are done: its exit action.
        if (n->kind() == JT_OPERATOR && n->operand() >= 3 && n->operand() <= 19 && fastBinary(n->operand())) {
            // The result stays for a parent that works with operand values; under a statement
            // parent cleanup drops it, as exitOperator does on the general path.
            TreeNode* p = n->parent();
            if (p && !keepsValues(p->kind())) cleanup(n);
        } else {
            node_ = n;
            // False means that the exit action chose the next node itself, and node_ may then be
            // null.
            if (!exit(n)) {
                n = node_;
                goto next;
            }
        }
    done:
        // n is done: the next node to enter is its next sibling, or its parent finishes.
        {
            if (n == stop) {
                n = nullptr;
                goto next;
            }
            TreeNode* p = n->parent();
            if (!p) {
                n = nullptr;
                goto next;
            }
            // Without this case the sibling step below would run both branches. For 'c ? a : b'
            // with c equal to 0 the cursor goes to b; had a run instead, b would be passed over
            // when a is done.
            if (p->kind() == JT_OPERATOR && p->operand() == 0) {
                // 'c ? a : b': after the condition one branch runs; after that branch the operator is done.
                if (n == p->firstChild()) {
                    TreeNode* a = n->nextSibling();
                    TreeNode* b = a ? a->nextSibling() : nullptr;
                    if (!b) failText("Thread::run: invalid conditional expression");
                    auto c = pop();
                    vm_->booleanConversion(c.get());
                    n = c->asInt() != 0 ? a : b;
                    goto next;
                }
                n = p;
                goto finish;
            }
            if (TreeNode* s = n->nextSibling()) {
                n = s;
                goto next;
            }
            n = p;
            goto finish;
        }
    next:
        // n is the next node to enter; none when the thread has finished or a flat frame goes on.
        if (!n) {
            // A null cursor has two meanings. When a flat frame takes over, the thread is not
            // finished, and the saved node set at the call must stay as it is.
            if (switched_) return true;
            t_.flags |= kThreadFinished;
            break;
        }
        if (limited) {
            // The clock is read at steps 0, 256, 512 and so on, which keeps its cost low; a run
            // can therefore pass its deadline by up to 256 nodes, or by one long native call.
            if ((steps & 0xFF) == 0 && vm_->now() >= deadline) break;
            ++steps;
        }
        // Flags are checked for each node, so a call that puts the thread to sleep stops the walk
        // before the following node, which is then saved as the place to resume.
        if (t_.flags & kStopFlags) break;
    }
    t_.savedNode = n;
    return false;
}

// Finds the node to enter after n, taking n as done without running its own exit action. Parents
// completed on the way up do get theirs. The answer is left in node_, null when the stop node or a
// root has been passed.
void TreeWalk::advanceFrom(TreeNode* n) {
    for (;;) {
        if (n == t_.stopNode) {
            node_ = nullptr;
            return;
        }
        TreeNode* p = n->parent();
        if (!p) {
            node_ = nullptr;
            return;
        }
        // This repeats the rule of the main loop for walks that come back from elsewhere: in 'f()
        // ? a : b' with f a script method, the return from f arrives here with the result on the
        // stack.
        if (p->kind() == JT_OPERATOR && p->operand() == 0) {
            // 'c ? a : b': after the condition one branch runs; after that branch the operator is done.
            if (n == p->firstChild()) {
                TreeNode* a = n->nextSibling();
                TreeNode* b = a ? a->nextSibling() : nullptr;
                if (!b) failText("Thread::run: invalid conditional expression");
                auto c = pop();
                vm_->booleanConversion(c.get());
                bool truth = c->asInt() != 0;
                node_ = truth ? a : b;
                return;
            }
            n = p;
            // An exit that returns false has already set node_, perhaps through a nested
            // advanceFrom, so climbing further would overwrite it.
            if (!exit(n)) return;
            continue;
        }
        if (TreeNode* s = n->nextSibling()) {
            node_ = s;
            return;
        }
        n = p;
        if (!exit(n)) return;
    }
}

// Descend enters the first child, Finish goes straight to the exit action, Pass skips both, and
// Jump continues at node_. Kinds that run treats itself are handled here too, because its short
// paths fall back to this method.
TreeWalk::Act TreeWalk::enter(TreeNode* n) {
    // The kinds that make up most of every expression go first.
    if (n->kind() == JT_OPERATOR) return enterOperator(n);
    switch (n->kind()) {
    case JT_BLOCK:
    case JT_ARGUMENTS:
    case JT_LOCAL_DECLARATION:
    case JT_EVAL:
    case JT_LOOP:
    case JT_ARRAY_ACCESS:
    case JT_RETURN:
    case JT_FIELDACCESS:
    case JT_ASSIGN:
    case JT_SHIFT_ASSIGN:
        return Act::Descend;

    case JT_OPERATOR:
        return enterOperator(n);

    case JT_NAME: {
        TreeNode* part = n->firstChild();
        TreeNode* p = n->parent();
        bool inArray = p && p->kind() == JT_ARRAY_ACCESS;
        if (part && part->kind() == JT_LOCAL_REF && !part->nextSibling() && !inArray) {
            push(local(part->operand(), "JT_LOCAL_REF"));
            return Act::Pass;
        }
        NamedValue* v = nameVariable(n);
        // For 'a[i]' the index already lies on the stack when the array's name is entered. The
        // name takes it off and pushes the element's variable, so the element can be assigned as
        // well as read.
        if (inArray) {
            std::int32_t index = popIndex("JT_NAME");
            v = arrayElement(v, index, "JT_NAME");
        }
        push(v);
        return Act::Pass;
    }
    case JT_LOCAL_REF: {
        NamedValue* v = local(n->operand(), "JT_LOCAL_REF");
        if (n->parent() && n->parent()->kind() == JT_ARRAY_ACCESS) {
            std::int32_t index = popIndex("JT_LOCAL_REF");
            v = arrayElement(v, index, "JT_LOCAL_REF");
        }
        push(v);
        return Act::Pass;
    }
    case JT_FIELD_REF: {
        NamedValue* v = fieldRef(n->operand(), frame_->receiver);
        if (n->parent() && n->parent()->kind() == JT_ARRAY_ACCESS) {
            std::int32_t index = popIndex("JT_FIELD_REF");
            v = arrayElement(v, index, "JT_FIELD_REF");
        }
        push(v);
        return Act::Pass;
    }

    case JT_THEN: {
        Value* top = frame_->stack.top();
        bool truth;
        if (top && top->type.get() == vm_->typeInt()) {
            truth = top->asInt() != 0;
            drop(frame_->stack.pop());
        } else {
            auto c = pop();
            vm_->booleanConversion(c.get());
            truth = c->asInt() != 0;
        }
        if (truth) return Act::Descend;
        TreeNode* otherwise = n->findChild(JT_ELSE);
        if (otherwise && otherwise->nextSibling()) {
            node_ = otherwise->nextSibling();
            return Act::Jump;
        }
        return Act::Pass;
    }
    case JT_ELSE:
        // Reached only at the end of the true part: the rest of the JT_THEN is the false part.
        if (!n->parent()) return Act::Pass;
        // The whole JT_THEN counts as done, so neither the false part nor the condition is looked
        // at again.
        advanceFrom(n->parent());
        return Act::Jump;

    case JT_LOOP_BACK:
        for (TreeNode* p = n->parent(); p; p = p->parent()) {
            if (p->kind() == JT_LOOP && p->firstChild()) {
                node_ = p->firstChild();
                return Act::Jump;
            }
        }
        failText("Thread::run: loop back outside of a loop");
    case JT_BREAK:
        for (TreeNode* p = n->parent(); p; p = p->parent()) {
            if (p->kind() == JT_LOOP) {
                advanceFrom(p);
                return Act::Jump;
            }
            if (p->kind() == JT_SWITCH) {
                // advanceFrom skips the exit action of the switch, so its two stack entries have
                // to go first; otherwise they would lie on top of values an outer expression or
                // switch still needs.
                popSwitch();
                advanceFrom(p);
                return Act::Jump;
            }
        }
        failText("Thread::run: break outside of a loop or switch");
    case JT_CONTINUE:
        for (TreeNode* p = n->parent(); p; p = p->parent()) {
            if (p->kind() == JT_SWITCH) {
                // Unlike break, continue passes through switches on its way to the loop and clears
                // the entries of each: from two nested switches, four values go.
                popSwitch();
            } else if (p->kind() == JT_LOOP && p->firstChild()) {
                // With a marker, the nodes behind it still run before the next pass, as the update
                // of a counting loop must; without one the loop starts again at its first child.
                TreeNode* target = p->findChild(JT_CONTINUE_TARGET);
                node_ = target ? target : p->firstChild();
                return Act::Jump;
            }
        }
        failText("Thread::run: continue outside of a loop");

    case JT_SWITCH:
        // The flag 'a label has matched' is pushed before the switch expression runs, so during
        // the labels the value is on top and the flag directly below.
        push(newInt(0));
        return Act::Descend;
    case JT_CASE: {
        if (frame_->stack.count() < 2) vmError("T_Container: underflow");
        // The switch value is kept as a value of its own: a local it names may be dropped (before a
        // 'continue') while the switch's entries are still on the stack.
        Value*& value = frame_->stack[frame_->stack.count() - 1];
        if (value->kind() == 2) value = value->copy();
        Value* matched = frame_->stack.at(frame_->stack.count() - 2);
        // Once a label has matched, later ones pass without a comparison, which lets a group fall
        // through: with value 2, 'case 2' sets the flag to 1 and 'case 3' is then walked over into
        // its own group.
        if (matched->asInt() != 0 || !n->firstChild()) return Act::Pass;
        return Act::Descend;
    }

    case JT_RETURN_VOID:
    case JT_METHOD_EXIT:
    case JT_CONSTRUCTOR_EXIT:
        return Act::Finish;

    case JT_DROP_LOCAL:
        delete frame_->locals.pop();
        return Act::Pass;
    case JT_LOCAL_DEF:
        defineLocal(n);
        // With an initialiser the child runs next and the exit stores its value; without one the
        // local keeps its zero payload.
        return n->firstChild() ? Act::Descend : Act::Pass;

    case JT_NAMED_CALL:
        return namedCall(n);
    case JT_METHOD_NAME:
        return methodName(n);
    case JT_SUPER_METHOD_NAME: {
        Class* super = frame_->cls ? frame_->cls->superclass : nullptr;
        // The saved node is set before the call, so that a return into this frame can find the
        // call site and go on behind it. The receiver stays the same; just the lookup starts at
        // the superclass.
        t_.savedNode = n;
        return afterCall(t_.callMethodByName(super, frame_->receiver, text(n->operand())));
    }
    case JT_THIS_CONSTRUCTOR:
        return ownConstructor(n, false);
    case JT_SUPER_CONSTRUCTOR:
        return ownConstructor(n, true);
    case JT_CONSTRUCTOR_CALL:
        return constructorCall(n);

    case JT_AND_THEN:
    case JT_OR_ELSE: {
        auto left = pop();
        vm_->booleanConversion(left.get());
        bool truth = left->asInt() != 0;
        push(left.release());
        // This marker stands between the two operands. With left equal to 0, '&&' is decided: the
        // operator's node is passed over and the 0 stays as its result. With '||' the right
        // operand runs and the operator combines both.
        bool decided = n->kind() == JT_AND_THEN ? !truth : truth;
        if (decided && n->parent()) {
            advanceFrom(n->parent());
            return Act::Jump;
        }
        return Act::Pass;
    }

    default:
        // Types, class and method references, literals, parameters, JT_EMPTY, JT_CONTINUE_TARGET and
        // the declaration kinds do nothing by themselves.
        return Act::Pass;
    }
}

// True means that n is done and the usual step to its sibling or parent follows; false means that
// node_ already holds the next node, or null.
bool TreeWalk::exit(TreeNode* n) {
    if (n->kind() == JT_OPERATOR) return exitOperator(n);
    switch (n->kind()) {
    case JT_ARGUMENTS:
        // The count goes on top of the arguments: 'f(a, b)' leaves a, b, 2, and the call reads the
        // 2 to know how many values belong to it.
        push(newInt(n->childCount()));
        return true;
    case JT_RETURN:
        push(pop().release());
        return true;
    case JT_RETURN_VOID:
        // The exit nodes take one value off the stack, so a return without a value has to leave a
        // placeholder.
        push(newInt(0));
        return true;
    case JT_FIELDACCESS:
        fieldAccess(n);
        return true;
    case JT_SWITCH:
        popSwitch();
        return true;
    case JT_CASE:
        return caseLabel(n);
    case JT_METHOD_EXIT:
        return methodExit(pop().release());
    case JT_CONSTRUCTOR_EXIT:
        // A constructor gives its caller no result; for 'new', the object already lies on the
        // caller's stack.
        drop(frame_->stack.pop());
        return methodExit(nullptr);
    case JT_LOCAL_DEF: {
        // defineLocal pushed the variable before the initialiser ran, so the value is on top and
        // must be popped before topVariable is asked.
        auto value = pop();
        NamedValue* variable = t_.topVariable();
        ops_->assignOp(variable, value.get(), 0);
        return true;
    }
    case JT_ASSIGN:
    case JT_SHIFT_ASSIGN:
        assignment(n);
        return true;
    case JT_OPERATOR:
        return exitOperator(n);
    default:
        return true;
    }
}

// The switch value lies on top and the match flag below it. Both must be the uppermost entries
// when this is called.
void TreeWalk::popSwitch() {
    drop(frame_->stack.pop());
    drop(frame_->stack.pop());
}

// The label is compared with the switch value by '=='; on a match the flag below the value is set
// and the group after the label runs, else the walk goes on at the next label.
bool TreeWalk::caseLabel(TreeNode* n) {
    auto label = pop();
    if (frame_->stack.count() < 2) vmError("T_Container: underflow");
    Value* value = frame_->stack.at(frame_->stack.count() - 1);
    // The comparison writes its result into its first operand. Working on a copy keeps the switch
    // value intact for the labels that follow.
    Value compared(value->type, value->raw());
    ops_->equal(&compared, label.get());
    if (compared.asInt() != 0) {
        frame_->stack.at(frame_->stack.count() - 2)->setInt(1);
        return true;
    }
    for (TreeNode* s = n->nextSibling(); s; s = s->nextSibling()) {
        if (s->kind() == JT_CASE) {
            node_ = s;
            return false;
        }
    }
    advanceFrom(n->parent());
    return false;
}

// Ends the current method frame and resumes its caller after the call node, with the result (if
// any) on the caller's stack. A frame whose caller is outside the walk ends the thread.
bool TreeWalk::methodExit(Value* result) {
    // With no caller, the result stays on this frame's stack, the frame is kept for whoever
    // started the walk, and the null cursor finishes the thread.
    if (!frame_->older) {
        if (result) push(result);
        node_ = nullptr;
        return false;
    }
    // The result has left the stack but has no new place yet; the holder keeps it alive while the
    // frame is deleted and recycles it if something fails before the push.
    Owned held(result, Recycle{this});
    delete frame_;
    // Deleting the frame makes its caller the thread's current frame. The switch must come before
    // the push, or the result would land on the wrong stack.
    setFrame(t_.frame());
    // Messages keep the line of the node last entered (this exit), with the running class.
    vm_->setSourcePosition(file_, vm_->sourceLine());
    if (result) push(held.release());
    // A flat caller cannot be walked: the walk ends with switched_ set, and TreeInterpreter::run
    // continues with the flat runner.
    if (frame_->flat) {
        switched_ = true;
        node_ = nullptr;
        return false;
    }
    TreeNode* resume = frame_->node;
    if (!resume) {
        node_ = nullptr;
    } else if (TreeInterpreter::isCallSite(resume)) {
        // Entering the call node again would make the call a second time, so the caller goes on
        // behind it.
        advanceFrom(resume);
    } else {
        // A call pushed from outside on a thread that was stopped before resume.
        node_ = resume;
    }
    return false;
}

void TreeWalk::defineLocal(TreeNode* n) {
    TreeNode* declaration = n->parent();
    TreeNode* type = declaration ? declaration->lastChild() : nullptr;
    // In 'int a, b' both definitions share the one type node of their declaration. It is looked
    // for as the last child first, then by kind.
    if (type && type->kind() != JT_TYPE_REF) type = declaration->findChild(JT_TYPE_REF);
    if (!type) failText("Thread::run: (JT_LOCAL_DEF) local without a type");
    // Locals are addressed by position, so a definition must fill exactly the next free slot: slot
    // 2 is valid only when the frame holds two locals. Definitions and JT_DROP_LOCAL therefore
    // have to stay balanced.
    if (n->operand() != frame_->locals.count())
        fail("Thread::run: (JT_LOCAL_DEF) local slot %d defined where the frame has %d", n->operand(), frame_->locals.count());
    const char* descriptor = text(type->operand());
    TypeRef typeRef;
    if (descriptor[0] == 'I' && !descriptor[1]) typeRef = TypeRef(vm_->typeInt());
    else if (descriptor[0] == 'F' && !descriptor[1]) typeRef = TypeRef(vm_->typeFloat());
    else typeRef.set(vm_, descriptor);
    NamedValue* variable = new NamedValue(typeRef, 0, nullptr);
    frame_->locals.push(variable);
    // The variable goes on the stack just when an initialiser will run, since the exit action that
    // takes it off is skipped otherwise.
    if (n->firstChild()) push(variable);
}

void TreeWalk::assignment(TreeNode* n) {
    // The target lies above the value to store, so taking it first leaves that value on top.
    NamedValue* variable = t_.topVariable();
    Value* top = frame_->stack.top();
    char letter = variable->type.first();
    bool storable = letter == 'I' || letter == 'F' || letter == 'L' || letter == '[';
    // Operand 0 is the plain '='. Compound assignments, differing types and other type letters go
    // through the operators, which do the conversion.
    if (n->kind() == JT_ASSIGN && n->operand() == 0 && top && top->type == variable->type && storable) {
        // The same type: no conversion, the payload is stored.
        variable->setRaw(top->raw());
        drop(frame_->stack.pop());
    } else {
        auto value = pop();
        if (n->kind() == JT_SHIFT_ASSIGN) ops_->shiftAssign(variable, value.get(), n->operand());
        else ops_->assignOp(variable, value.get(), n->operand());
    }
    // The parent decides whether the assignment has a value. If it does, a new value is made from
    // the variable after the store, so a later change of the variable does not alter it.
    TreeNode* p = n->parent();
    if (!p) {
        push(make(variable->type, variable->raw()));
        return;
    }
    switch (p->kind()) {
    case JT_BLOCK:
    case JT_THEN:
    case JT_ELSE:
        return;
    case JT_LOOP:
        // As a direct child of a loop an assignment is a plain statement, such as an update,
        // unless it is the condition, whose value is still to be tested.
        if (isLoopCondition(n)) push(make(variable->type, variable->raw()));
        return;
    case JT_EVAL:
    case JT_OPERATOR:
        push(make(variable->type, variable->raw()));
        return;
    // Parents that take values, such as JT_ARGUMENTS or JT_RETURN, are not accepted directly; a
    // JT_EVAL in between makes the value available.
    default:
        vmError("obsolete value cleanup error #1");
    }
}

// Drops the value of an expression that stands as a statement, so that repeated statements do not
// grow the stack. A node without a parent keeps its value, which is how an initialiser hands over
// its result.
void TreeWalk::cleanup(TreeNode* n) {
    TreeNode* p = n->parent();
    if (!p) return;
    switch (p->kind()) {
    case JT_BLOCK:
    case JT_THEN:
    case JT_ELSE:
        drop(frame_->stack.pop());
        return;
    case JT_LOOP:
        if (!isLoopCondition(n)) drop(frame_->stack.pop());
        return;
    default:
        if (!keepsValues(p->kind())) vmError("obsolete value cleanup error #2");
    }
}

TreeWalk::Act TreeWalk::enterOperator(TreeNode* n) {
    switch (n->operand()) {
    case 28: {
        pushLiteral(n);
        // Under a node that keeps operand values there is nothing to clean up.
        TreeNode* p = n->parent();
        return p && keepsValues(p->kind()) ? Act::Pass : Act::Finish;
    }
    case 30:
        // The object is made before the constructor's arguments run, so it lies below them where
        // constructorCall looks for it, and it remains as the value of the expression afterwards.
        newObject(n);
        return Act::Descend;
    case 31:
        newArray(n);
        return Act::Pass;
    case 34: {
        // The operand runs; the type is read at the exit.
        TreeNode* type = n->firstChild();
        if (!type || !type->nextSibling()) failText("invalid cast structure");
        // The first child is just the type and is skipped; entering the second directly runs the
        // operand alone.
        node_ = type->nextSibling();
        return Act::Jump;
    }
    default:
        return Act::Descend;
    }
}

bool TreeWalk::exitOperator(TreeNode* n) {
    int code = n->operand();
    switch (code) {
    // These leave their result on the stack through their children or their entry, so nothing but
    // the cleanup remains.
    case 0:
    case 27:
    case 28:
    case 29:
    case 30:
    case 32:
        break;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19: {
        if (fastBinary(code)) break;
        // The right operand was pushed last and comes off first: for '7 - 2', right is 2 and left
        // is 7. The result is written into left, which goes back on the stack.
        auto right = pop();
        auto left = pop();
        ops_->binary(code, left.get(), right.get());
        push(left.release());
        break;
    }
    case 20:
    case 21:
    case 22: {
        auto v = pop();
        if (code == 20) ops_->complement(v.get());
        else if (code == 21) ops_->logicalNot(v.get());
        else ops_->negate(v.get());
        push(v.release());
        break;
    }
    case 23:
    case 24:
    case 25:
    case 26: {
        NamedValue* variable = t_.topVariable();
        // As a statement ('i++;') the value would be dropped at once: none is made.
        if (isStatement(n)) {
            if (code == 23 || code == 25) ops_->increment(variable);
            else ops_->decrement(variable);
            return true;
        }
        // Codes 23 and 24 save the old value before the change, 25 and 26 push the variable after
        // it. With i at 5, code 23 leaves 5 on the stack and i at 6, while code 25 leaves i
        // itself, reading 6.
        if (code == 23 || code == 24) {
            push(make(variable->type, variable->raw()));
            if (code == 23) ops_->increment(variable);
            else ops_->decrement(variable);
        } else {
            if (code == 25) ops_->increment(variable);
            else ops_->decrement(variable);
            push(variable);
        }
        break;
    }
    case 31:
        return true;
    case 33:
        instanceOf(n);
        break;
    case 34:
        cast(n);
        break;
    default:
        fail("Thread::run: unknown operator %d", code);
    }
    cleanup(n);
    return true;
}

// Numbers need neither string conversion nor promotion beyond int to float: the result is computed
// here as the operator routines would, into one of the operands' values. False leaves the general
// path to Operators.
bool TreeWalk::fastBinary(int code) {
    int count = frame_->stack.count();
    // Every false return leaves the stack as it was, so the caller can still pop both operands on
    // the general path.
    if (count < 2) return false;
    Value* right = frame_->stack.at(count - 1);
    Value* left = frame_->stack.at(count - 2);
    std::uint64_t raw;
    const char* resultType;
    if (!numberBinary(vm_, code, left, right, raw, resultType)) return false;
    // The result takes the place of the two operands, in a value of one of them when it is the
    // stack's own.
    Value* out;
    // Kind 1 marks a value of the stack's own. A variable must not be overwritten: in 'i + 2' the
    // result goes into the value holding 2, in 'i + j' a new value is made.
    bool leftOwned = left->kind() == 1;
    if (leftOwned) {
        out = left;
        if (right->kind() == 1) recycle(right);
    } else if (right->kind() == 1) {
        out = right;
    } else {
        out = make(resultType, raw);
    }
    // A reused operand may have another type than the result, for instance an int holding a float
    // result, so its type is corrected before the payload is read again.
    if (out->type.get() != resultType) out->type = TypeRef(resultType);
    out->setRaw(raw);
    // The result is written over the left slot before the top is removed. When the right operand
    // is reused, both slots point to it for a moment and the pop leaves one.
    frame_->stack[count - 2] = out;
    frame_->stack.pop();
    return true;
}

void TreeWalk::pushLiteral(TreeNode* n) {
    TreeNode* literal = n->firstChild();
    if (!literal) failText("Thread::run: unhandled literal type");
    switch (literal->kind()) {
    case JT_INT_LITERAL:
    case JT_BOOLEAN_LITERAL:
        push(newInt(literal->operand()));
        return;
    case JT_FLOAT_LITERAL:
        // The operand holds the float's bits. The unsigned cast stops sign extension in the 64-bit
        // payload: -1.0, bits BF800000, would otherwise get its upper half filled with ones.
        push(make(vm_->typeFloat(), static_cast<std::uint32_t>(literal->operand())));
        return;
    case JT_STRING_LITERAL:
        push(vm_->newStringInstance(text(literal->operand())));
        return;
    case JT_RESOURCE_LITERAL:
        push(newInt(static_cast<std::int32_t>(pool()->getResourceId(vm_, literal->operand()))));
        return;
    case JT_NULL:
        push(make(vm_->typeNull(), 0));
        return;
    default:
        failText("Thread::run: unhandled literal type");
    }
}

void TreeWalk::newObject(TreeNode* n) {
    TreeNode* type = n->firstChild();
    if (!type || type->kind() != JT_TYPE_REF) failText("Thread::run: (JT_OPERATOR 30) instance creation without a type");
    Class* cls = vm_->getClassByName(frame_->cls, text(type->operand()), false);
    Instance* object = cls->newInstance();
    push(make(cls->type, Value::rawOf(object)));
}

void TreeWalk::newArray(TreeNode* n) {
    TreeNode* type = n->firstChild();
    if (!type || type->kind() != JT_TYPE_REF) failText("Thread::run: null-dimensional array");
    const char* descriptor = text(type->operand());
    int dimensions = 0;
    while (descriptor[dimensions] == '[') ++dimensions;
    // The leading brackets give the dimensions: '[I' counts 1 and is accepted, 'I' counts 0 and
    // '[[I' counts 2, and both are refused.
    if (dimensions == 0) failText("Thread::run: null-dimensional array");
    if (dimensions > 1) failText("Thread::run: multi-dimensional arrays not supported!");
    // The size expression ran before this node, so its value is on top. It must be an int; zero is
    // allowed and a negative length fails before the array class is looked up.
    auto size = pop();
    if (size->type.get() != vm_->typeInt()) fail("Thread::run: array size of type %s", size->type.get());
    std::int32_t length = size->asInt();
    if (length < 0) fail("Thread::run: negative array size %d", length);
    Class* cls = vm_->getArrayClass(pool(), frame_->cls, descriptor);
    Instance* array = cls->newArray(length);
    push(make(cls->type, Value::rawOf(array)));
}

void TreeWalk::cast(TreeNode* n) {
    const char* descriptor = castDescriptor(pool(), n->firstChild());
    if (!descriptor) failText("invalid cast structure");
    auto v = pop();
    TypeRef target;
    target.set(vm_, descriptor);
    // The popped value is converted in place and the same value goes back, so a cast leaves the
    // stack depth unchanged.
    if (!vm_->convertValue(v.get(), target.get())) fail("cannot cast %s", v->type.get());
    push(v.release());
}

void TreeWalk::instanceOf(TreeNode* n) {
    TreeNode* type = n->lastChild();
    if (!type || type->kind() != JT_TYPE_REF) failText("Thread::run: (JT_OPERATOR 33) instanceof without a type");
    const char* descriptor = text(type->operand());
    auto v = pop();
    // Null and primitive values are not errors here: both leave object null and give 0.
    Instance* object = v->type.isReference() ? v->asObject() : nullptr;
    bool is = object && object->cls && object->cls->isInheritedFromName(descriptor);
    push(newInt(is ? 1 : 0));
}

void TreeWalk::fieldAccess(TreeNode* n) {
    const char* name = text(n->operand());
    NamedValue* field;
    if (n->firstChild()) {
        // In 'x.f[i]' the holder lies above the index, so it must be popped before popIndex runs.
        auto holder = pop();
        field = fieldNamed(holder.get(), name);
    } else {
        // 'super.x': the field of this object.
        field = fieldNamed(nullptr, name);
    }
    if (n->parent() && n->parent()->kind() == JT_ARRAY_ACCESS) {
        std::int32_t index = popIndex("JT_FIELDACCESS");
        field = arrayElement(field, index, "JT_FIELDACCESS");
    }
    // The field or element is pushed as a variable, so the same path serves reading, assigning and
    // incrementing.
    push(field);
}

// Collection inside a slice. A program that makes garbage in one long slice would otherwise keep
// all of it until the frame's collection. The interpreter calls safePoint at back jumps and calls
// once the allocation debt is spent; there the running thread holds every value in its frames
// (locals, operand slots, stacks, reference slots with their objects) and no engine code below
// holds one of its own: the slice was started with no script run in progress, and a run nested in
// it (a native calling script code, an initialiser) has nestedRuns above 1.
#include "vm/jvm.h"

#include "vm/objects/instance.h"
#include "vm/run/thread.h"

#include <cstdint>

float JVM::runSlice(Thread* thread, float budgetMs) {
    struct Restore {
        Thread*& slot;
        Thread* outer;
        ~Restore() { slot = outer; }
    } restore{sliceThread_, sliceThread_};
    if (nestedRuns == 0) sliceThread_ = thread;
    return thread->run(budgetMs);
}

void JVM::safePoint(Thread* thread) {
    if (thread != sliceThread_ || nestedRuns != 1 || !stacksBorrowRootedOnly()) {
        gcDebtLeft_ = minGcDebt_;
        return;
    }
    createdSinceGc = 0;
    gcAndFlush();
}

bool JVM::stacksBorrowRootedOnly() const {
    for (const List* threads : {&runnable_, &waiting_}) {
        for (ListLink* l = threads->first(); l; l = l->next()) {
            for (const Frame* f = static_cast<Thread*>(l)->frame(); f; f = f->older) {
                for (int i = 0; i < f->stack.count(); ++i) {
                    const Value* v = f->stack.at(i);
                    if (!v || v->kind() != 2) continue;
                    bool rooted = false;
                    for (int k = 0; !rooted && k < f->locals.count(); ++k) rooted = f->locals.at(k) == v;
                    if (const Instance* self = f->receiver; !rooted && self && self->fields.made() > 0) {
                        auto at = [](const Value* p) { return reinterpret_cast<std::uintptr_t>(p); };
                        rooted = at(v) >= at(self->fields.at(0)) && at(v) <= at(self->fields.at(self->fields.made() - 1));
                    }
                    if (!rooted) return false;
                }
            }
        }
    }
    return true;
}

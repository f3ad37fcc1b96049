// Monitors: any object can be waited on. Its waiting vector keeps the threads in the order they
// began to wait; a notified entry is set to null in place. There is no lock ownership.
#include "vm/objects/instance.h"
#include "vm/run/thread.h"
#include "vm/vm_error.h"

void Instance::wait(Thread* thread) {
    thread->wait(this);
    if (!waiting) waiting = new std::vector<Thread*>();
    waiting->push_back(thread);
}

void Instance::notifyOne() {
    while (waiting && !waiting->empty()) {
        Thread* t = waiting->back();
        waiting->pop_back();
        if (t) {
            t->notify();
            return;
        }
    }
}

void Instance::notifyAll() {
    while (waiting && !waiting->empty()) {
        Thread* t = waiting->back();
        waiting->pop_back();
        if (t) t->notify();
    }
}

void Instance::notify(Thread* thread) {
    if (waiting) {
        for (auto it = waiting->rbegin(); it != waiting->rend(); ++it) {
            if (*it == thread) {
                *it = nullptr;
                thread->notify();
                return;
            }
        }
    }
    vmError("Instance::notify(Thread*): inconsistency");
}

int Instance::waitingCount() const {
    int n = 0;
    if (waiting)
        for (Thread* t : *waiting) n += t != nullptr;
    return n;
}

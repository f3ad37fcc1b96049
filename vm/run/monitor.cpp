// Monitors: any object can be waited on. Its waiting vector keeps the threads in the order they
// began to wait; a notified entry is set to null in place. There is no lock ownership. Few objects
// are ever waited on, so the VM keeps the vectors of those that were, not every object.
#include "vm/objects/instance.h"
#include "vm/jvm.h"
#include "vm/run/thread.h"
#include "vm/vm_error.h"

std::vector<Thread*>* JVM::waitersOf(const Instance* object) {
    auto it = monitors_.find(object);
    return it == monitors_.end() ? nullptr : &it->second;
}

std::vector<Thread*>& JVM::makeWaiters(const Instance* object) { return monitors_[object]; }

void JVM::dropWaiters(const Instance* object) { monitors_.erase(object); }

namespace {

std::vector<Thread*>* waitersOf(const Instance* object) { return object->flags & kInstanceWaitedOn ? object->jvm()->waitersOf(object) : nullptr; }

} // namespace

const std::vector<Thread*>* Instance::waiters() const { return waitersOf(this); }

void Instance::wait(Thread* thread) {
    thread->wait(this);
    std::vector<Thread*>& waiting = jvm()->makeWaiters(this);
    flags |= kInstanceWaitedOn;
    waiting.push_back(thread);
}

void Instance::notifyOne() {
    std::vector<Thread*>* waiting = waitersOf(this);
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
    std::vector<Thread*>* waiting = waitersOf(this);
    while (waiting && !waiting->empty()) {
        Thread* t = waiting->back();
        waiting->pop_back();
        if (t) t->notify();
    }
}

void Instance::notify(Thread* thread) {
    if (std::vector<Thread*>* waiting = waitersOf(this)) {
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
    if (const std::vector<Thread*>* waiting = waiters())
        for (Thread* t : *waiting) n += t != nullptr;
    return n;
}

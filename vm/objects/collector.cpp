// The collector: stop-the-world mark and sweep, run between scheduler slices, at a slice's safe
// points (safe_point.cpp) or from System.gc.
//
// Roots: the host's game objects, every thread (its owner, the monitor it waits on, each frame's
// receiver, stack and locals), the statics of linked classes (replaced ones too), pinned objects and
// objects the engine holds (JVM::retainRoot). Marking is iterative: arrays go on the mark stack
// like every other object, so no chain of objects can exhaust the C stack.
//
// Sweep queues every unmarked collectable object for finalization (strings are finalized at once).
// Finalized objects are deleted by flushDeleteList, but only once they are still unreachable: a
// finalizer that stored its object somewhere gets the object back in the collectable list,
// finalized (its finalize() never runs twice), with the references it dropped at finalization.
#include "runtime/core/error.h"
#include "vm/classes/class.h"
#include "vm/run/flat_code.h"
#include "vm/host.h"
#include "vm/objects/instance.h"
#include "vm/jvm.h"
#include "vm/native.h"
#include "vm/run/operators.h"
#include "vm/run/thread.h"
#include "vm/front/tree.h"
#include "vm/vm_error.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

void Instance::moveTo(InstanceList to) {
    switch (to) {
    case InstanceList::Collectable:
        jvm()->collectable().append(this);
        break;
    case InstanceList::Pinned:
        jvm()->pinned().append(this);
        break;
    case InstanceList::FinalizeQueue:
        jvm()->finalizeQueue().append(this);
        break;
    case InstanceList::Finalized:
        jvm()->finalized().append(this);
        break;
    }
    list = to;
}

void Instance::pin() {
    if (flags & kInstancePinned) return;
    flags |= kInstancePinned;
    moveTo(InstanceList::Pinned);
}

void Instance::unpin() {
    if (!(flags & kInstancePinned)) return;
    flags &= ~kInstancePinned;
    moveTo(InstanceList::Collectable);
}

namespace {

constexpr std::size_t kKeptDeadRoom = 1 << 16;

// What finalizing an object of a class takes: whether its objects are strings (finalized at once),
// the finalize() the class finds, and whether that is the VM's own native String one, or a script
// method whose body is empty (the root class's), which has nothing to run.
struct FinalizeFacts {
    bool string = false;
    MethodHandle* finalizer = nullptr;
    bool stringFinalizer = false;
    bool emptyFinalizer = false;
    // Whether finalizing runs code of the class, which may read or store what the object holds.
    bool runsCode() const { return finalizer && !stringFinalizer && !emptyFinalizer; }
};

FinalizeFacts factsOf(Instance* object) {
    FinalizeFacts facts;
    Class* cls = object->cls;
    if (!cls) return facts;
    facts.string = !cls->isArray() && !cls->isInterface && cls->isInheritedFromName("LString;");
    facts.finalizer = cls->findMethod("finalize", "()");
    MethodHandle* handle = facts.finalizer;
    if (!handle || !handle->method) return facts;
    MethodEntry& m = *handle->method;
    CCD* data = handle->cls->ccd;
    if (m.isNative()) {
        if (!facts.string) return facts;
        const NativeEntry* entry = object->jvm()->natives().find(handle->cls->getName(), data->text(m.name), *signatureOf(data, m));
        facts.stringFinalizer = entry && entry->handler == &JVM::nativeStringFinalize;
    } else if (m.code >= 0 && static_cast<std::size_t>(m.code) < data->trees.size()) {
        const TreeNode* body = data->trees[static_cast<std::size_t>(m.code)];
        facts.emptyFinalizer = body && body->kind() == JT_BLOCK && !body->hasChildren();
    }
    return facts;
}

// A collection and the finalizations after it take thousands of objects of a few classes: while
// one runs, what it learns of a class is kept. Classes stay alive meanwhile (a replaced one is
// kept for its objects); a native registered meanwhile makes every class be looked at again.
// Main thread only.
class FinalizeScope {
public:
    FinalizeScope() { ++depth_; }
    ~FinalizeScope() {
        if (--depth_ > 0) return;
        for (Class*& cls : classes_) cls = nullptr;
    }
    FinalizeScope(const FinalizeScope&) = delete;
    FinalizeScope& operator=(const FinalizeScope&) = delete;

    static FinalizeFacts of(Instance* object) {
        Class* cls = object->cls;
        if (depth_ == 0 || !cls) return factsOf(object);
        std::size_t slot = (reinterpret_cast<std::uintptr_t>(cls) >> 4) % kSlots;
        int natives = object->jvm()->natives().count();
        if (classes_[slot] != cls || natives_[slot] != natives) {
            facts_[slot] = factsOf(object);
            classes_[slot] = cls;
            natives_[slot] = natives;
        }
        return facts_[slot];
    }

private:
    static constexpr std::size_t kSlots = 16;
    static inline int depth_ = 0;
    static inline Class* classes_[kSlots] = {};
    static inline int natives_[kSlots] = {};
    static inline FinalizeFacts facts_[kSlots];
};

} // namespace

void Instance::finalize(int mode) {
    if (mode == 0) {
        runFinalize();
    } else if (mode == 1) {
        if (FinalizeScope::of(this).string) runFinalize();
        else moveTo(InstanceList::FinalizeQueue);
    } else {
        vmError("Instance:finalize(int): unknown finalization mode requested");
    }
}

void Instance::runFinalize() {
    if (flags & kInstanceFinalized) {
        // Found dead again after a finalizer kept it (queued, or a String at once): its
        // finalize() ran already.
        if (list != InstanceList::Finalized) moveTo(InstanceList::Finalized);
        return;
    }
    flags |= kInstanceFinalized;
    FinalizeFacts facts = FinalizeScope::of(this);
    MethodHandle* handle = facts.finalizer;
    Thread* thread = nullptr;
    if (facts.stringFinalizer) {
        // What the VM's own String finalizer does, without a thread of its own: a collection
        // finalizes every dead string at once.
        jvm()->releaseStringText(this);
    } else if (facts.emptyFinalizer) {
        // Nothing to run, and nothing that could keep the object.
    } else {
        thread = new Thread(jvm(), 10, kThreadKeep, "THRD-FIN");
        // At shutdown a class without finalize() is passed over rather than stopping the exit.
        if (cls && (handle || !jvm()->shuttingDown())) {
            // Only the VM's own String finalizer is known to keep no reference to its object.
            if (handle && handle->method && handle->method->isNative()) jvm()->mayResurrect = true;
            thread->pushArguments(nullptr);
            if (thread->callMethodByName(cls, this, "finalize") == 0) {
                jvm()->mayResurrect = true;
                thread->run(0.0f);
            }
            Frame* base = thread->baseFrame();
            while (thread->frame() != base) delete thread->frame();
            if (!base->stack.isEmpty()) delete thread->pop();
        }
        thread->kill();
    }
    dropElements();
    for (int i = 0; i < fields.made(); ++i)
        if (NamedValue* f = fields.at(i); f->type.first() == 'L') f->setObject(nullptr);
    moveTo(InstanceList::Finalized);
    delete thread;
}

void JVM::retainRoot(Instance* object) {
    if (!object) return;
    ++engineRefs_[object];
    object->flags |= kInstanceEngineHeld;
}

void JVM::releaseRoot(Instance* object) {
    if (!object || !(object->flags & kInstanceEngineHeld)) return;
    auto held = engineRefs_.find(object);
    if (held == engineRefs_.end() || --held->second > 0) return;
    engineRefs_.erase(held);
    object->flags &= ~kInstanceEngineHeld;
}

void JVM::forgetRoot(const Instance* object) { engineRefs_.erase(object); }

void JVM::markRoot(Instance* object) {
    if (marking_ && object) markObject(object);
}

void JVM::markObject(Instance* object) {
    if (object->flags & kInstanceMarked) return;
    object->flags |= kInstanceMarked;
    // Most objects marked are Strings: what holds no reference is not visited again.
    if (!object->isArray() && object->cls && object->cls->scalarFields() && !numberVariableTurnedString) return;
    markStack_->push(object);
}

void JVM::markValue(const Datum* value) {
    char t = value->type.first();
    if (t != 'L' && t != '[') return;
    if (Instance* object = value->asObject()) markObject(object);
}

void JVM::markFrom() {
    while (!markStack_->isEmpty()) {
        Instance* object = markStack_->pop();
        for (int i = object->fields.made() - 1; i >= 0; --i) markValue(object->fields.at(i));
        if (!object->isArray()) continue;
        const char* type = object->elementType();
        bool objects = type[0] == 'L' || type[0] == '[';
        int length = object->arrayLength();
        if (object->isPacked()) {
            if (objects)
                for (int i = length - 1; i >= 0; --i)
                    if (Instance* element = reinterpret_cast<Instance*>(static_cast<std::uintptr_t>(object->packedRaw(i)))) markObject(element);
        } else if (NamedValue* elements = object->unpackedElements()) {
            if (objects || numberVariableTurnedString)
                for (int i = length - 1; i >= 0; --i) markValue(&elements[i]);
        }
    }
}

// Marks everything reachable from the roots and what a finalizer still to run reaches; returns
// the mark stack's peak capacity. Before a sweep (forSweep) that takes in the unreachable objects
// the sweep will queue, which stay unmarked themselves so that it still queues them.
int JVM::markReachable(bool forSweep) {
    T_Container<Instance*> stack(64);
    markStack_ = &stack;
    marking_ = true;
    if (host_) host_->markRoots(*this);
    for (List* threads : {&runnable_, &waiting_}) {
        for (ListLink* l = threads->first(); l; l = l->next()) {
            Thread* t = static_cast<Thread*>(l);
            if (t->owner) markObject(t->owner);
            if (t->is(kThreadWaiting) && t->monitor) markObject(t->monitor);
            for (Frame* f = t->frame(); f; f = f->older) {
                if (f->receiver) markObject(f->receiver);
                for (int i = f->stack.count() - 1; i >= 0; --i) markValue(f->stack.at(i));
                for (int i = f->locals.count() - 1; i >= 0; --i) markValue(f->locals.at(i));
                if (const FlatCode* code = f->flat) {
                    const Datum* slots = f->slots.get();
                    for (int i = f->live - 1; i >= 0; --i) markValue(&slots[i]);
                    for (int i = 0; i < code->temps; ++i) markValue(&slots[code->tempBase() + i]);
                    for (int i = 0; i < code->pointers; ++i)
                        if (Instance* object = f->refs[static_cast<std::size_t>(i)].object) markObject(object);
                }
            }
        }
    }
    auto markStatics = [this](Class* cls) {
        if (!cls->statics) return;
        for (NamedValue* v = cls->statics->last(); v; v = VariableTable::prev(v)) markValue(v);
    };
    forEachClass(markStatics);
    for (Class* cls : retired_) markStatics(cls);
    for (Instance* o = pinned_.first(); o; o = o->nextInList()) markObject(o);
    for (const auto& [object, holds] : engineRefs_)
        if (object->list == InstanceList::Collectable) markObject(const_cast<Instance*>(object));
    markFrom();
    // A finalizer reads what its object holds: that stays until it has run, even when it died
    // with the object. An object reached only from itself, or from another such, is still queued.
    FinalizeScope facts;
    auto runsFinalizer = [](Instance* o) { return FinalizeScope::of(o).runsCode(); };
    for (Instance* o = finalizeQueue_.first(); o; o = o->nextInList())
        if (!(o->flags & kInstanceFinalized) && runsFinalizer(o)) markObject(o);
    markFrom();
    if (forSweep) {
        std::vector<Instance*> finalizing;
        for (Instance* o = collectable_.first(); o; o = o->nextInList()) {
            if ((o->flags & (kInstanceMarked | kInstanceFinalized)) || !runsFinalizer(o)) continue;
            finalizing.push_back(o);
            stack.push(o); // its fields, not itself
            markFrom();
        }
        for (Instance* o : finalizing) o->flags &= ~kInstanceMarked;
    }
    marking_ = false;
    markStack_ = nullptr;
    return stack.capacity();
}

void JVM::clearMarks(bool collectable) {
    for (ObjectList* list : {&collectable_, &pinned_, &finalizeQueue_, &finalized_})
        if (list != &collectable_ || collectable)
            for (Instance* o = list->first(); o; o = o->nextInList()) o->flags &= ~kInstanceMarked;
}

int JVM::gc() {
    ++collections_;
    int capacity = markReachable(true);
    consoleChannel().print("gc: approx scanner list size: %d\r\n", capacity);
    // Only the objects there now are swept: a finalizer that runs during the sweep (strings) may
    // make new ones, which nothing has had a chance to reach yet.
    Instance* last = collectable_.last();
    int collected = 0, examined = 0;
    std::size_t kept = 0;
    FinalizeScope facts;
    // A finalizer run by the sweep (a String class's own) may store a dead String somewhere:
    // then the ones put aside are finalized as any other.
    bool finalizerRan = false;
    for (Instance* object = collectable_.first(); object;) {
        Instance* next = object == last ? nullptr : object->nextInList();
        ++examined;
        if (object->flags & kInstanceMarked) {
            object->flags &= ~kInstanceMarked;
            kept += object->footprint();
        } else {
            ++collected;
            FinalizeFacts f = FinalizeScope::of(object);
            if (freeAtSweep_ && f.stringFinalizer && object->mayGoAtOnce()) {
                // Its neighbours are at hand now.
                object->unlink();
                deadStrings_.push_back(object);
            } else {
                finalizerRan |= f.string && f.runsCode();
                object->finalize(1);
            }
        }
        object = next;
    }
    // Each String's text entry, and then its slot, are fetched a few Strings ahead. When a good
    // part of the text table goes, its gaps are closed after, in one pass.
    constexpr std::size_t kAhead = 8;
    bool bulk = !finalizerRan && deadStrings_.size() * 16 > texts_.slotCount();
    if (bulk) texts_.beginRemovals();
    for (std::size_t i = 0, n = deadStrings_.size(); i < n; ++i) {
        if (i + 2 * kAhead < n) __builtin_prefetch(deadStrings_[i + 2 * kAhead]->boundText());
        if (i + kAhead < n) StringBuffer::prefetchSlot(deadStrings_[i + kAhead]->boundText());
        Instance* string = deadStrings_[i];
        if (finalizerRan || !freeDeadString(string)) string->finalize(1);
    }
    if (bulk) texts_.endRemovals();
    deadStrings_.clear();
    // A collection of a million Strings does not keep their list's room for the next.
    if (deadStrings_.capacity() > kKeptDeadRoom) deadStrings_.shrink_to_fit();
    // The sweep cleared the collectable objects' marks (those it did not see were made since).
    clearMarks(false);
    // What kept frames still hold may be gone now: they are cleared before any is taken again.
    for (FlatCode* code : flatCodes_) clearKeptFrames(code);
    // The next collection inside a slice comes after as many bytes again as this one kept.
    gcDebtLeft_ = gcDebtGrows_ ? std::max(minGcDebt_, static_cast<std::int64_t>(kept)) : minGcDebt_;
    consoleChannel().print("gc: collected %d of %d instances\r\n", collected, examined);
    return collected;
}

int JVM::gcAndFlush() {
    freeAtSweep_ = true;
    int collected = gc();
    freeAtSweep_ = false;
    flushDeleteList();
    return collected;
}

// What releaseStringText, the finalized list and the deletion would do for such a String: its
// destructor has nothing left to do.
bool JVM::freeDeadString(Instance* string) {
    const char* text = string->boundText();
    std::size_t bytes = StringBuffer::cellWithText(StringBuffer::lengthOf(text));
    if (!StringBuffer::unlistCellText(text)) return false;
    handles().remove(string->string_.handle);
    cellFree(string, bytes);
    return true;
}

void JVM::addFlatCode(FlatCode* code) {
    code->listed = flatCodes_.size();
    flatCodes_.push_back(code);
}

// The last code takes the place of the one that goes, so that no removal searches.
void JVM::removeFlatCode(FlatCode* code) {
    std::size_t i = code->listed;
    if (i >= flatCodes_.size() || flatCodes_[i] != code) return;
    flatCodes_[i] = flatCodes_.back();
    flatCodes_[i]->listed = i;
    flatCodes_.pop_back();
}

int JVM::runFinalization() {
    int n = 0;
    FinalizeScope facts;
    while (Instance* first = finalizeQueue_.first()) {
        first->runFinalize();
        ++n;
    }
    return n;
}

void JVM::flushDeleteList() {
    if (finalized_.isEmpty()) return;
    if (mayResurrect && !shuttingDown_) {
        markReachable(false);
        mayResurrect = false;
        for (Instance* object = finalized_.first(); object;) {
            Instance* next = object->nextInList();
            if (object->flags & kInstanceMarked) object->moveTo(InstanceList::Collectable);
            object = next;
        }
        clearMarks(true);
    }
    while (Instance* first = finalized_.first()) delete first;
}

void JVM::finalizeAll() {
    shuttingDown_ = true;
    // Every String is finalized below; their texts go with the table.
    texts_.keepReleasedEntries();
    auto threadsOf = [](List& list, bool ownedOnly) {
        std::vector<Thread*> out;
        for (ListLink* l = list.first(); l; l = l->next())
            if (!ownedOnly || static_cast<Thread*>(l)->owner) out.push_back(static_cast<Thread*>(l));
        return out;
    };
    for (bool ownedOnly : {true, false}) {
        for (List* list : {&runnable_, &waiting_}) {
            for (Thread* t : threadsOf(*list, ownedOnly)) {
                t->flags &= ~kThreadRunning;
                t->kill();
                delete t;
            }
        }
        if (!ownedOnly) break;
        // The threads left go after the objects: a thread stopped mid-statement (by a fatal error
        // the engine's sink survived) may hold an element or field of one on its stack.
        for (List* list : {&runnable_, &waiting_})
            for (Thread* t : threadsOf(*list, false))
                for (Frame* f = t->frame(); f; f = f->older) f->dropBorrowed();
        while (Instance* o = pinned_.first()) o->unpin();
        // The objects there now are finalized, not those their finalizers make. They are flagged
        // rather than copied out: a list of a million objects would be the largest block shutdown
        // takes. Each leaves the list as it is finalized, and new ones go to its end, so the first
        // flagged object is always at its front; one a finalizer moved elsewhere is found after.
        int pending = 0;
        for (Instance* o = collectable_.first(); o; o = o->nextInList()) {
            o->flags |= kInstanceShutdownPending;
            ++pending;
        }
        consoleChannel().print("finalizeAll() (%d instances)\n", pending);
        FinalizeScope facts;
        auto finalizeFlagged = [](ObjectList& list) {
            for (Instance* object = list.first(); object;) {
                if (!(object->flags & kInstanceShutdownPending)) {
                    object = object->nextInList();
                    continue;
                }
                object->flags &= ~kInstanceShutdownPending;
                if (object->flags & kInstanceFinalized) object->moveTo(InstanceList::Finalized);
                else object->runFinalize();
                object = list.first();
            }
        };
        finalizeFlagged(collectable_);
        for (ObjectList* list : {&pinned_, &finalizeQueue_, &collectable_}) finalizeFlagged(*list);
        while (Instance* first = finalizeQueue_.first()) first->runFinalize();
    }
    if (host_) {
        host_->flushPendingRemovals();
        // Threads the removals' event handlers left (one that slept) go with the rest.
        for (List* list : {&runnable_, &waiting_}) {
            for (Thread* t : threadsOf(*list, false)) {
                t->flags &= ~kThreadRunning;
                t->kill();
                delete t;
            }
        }
    }
    for (ObjectList* list : {&finalized_, &finalizeQueue_, &collectable_, &pinned_})
        while (Instance* first = list->first()) delete first;
    for (RegistryNode*& head : registry_) {
        for (RegistryNode* n = head; n; n = n->next) delete n->cls;
        head = nullptr;
    }
    for (Class* cls : retired_) delete cls;
    retired_.clear();
    classCount_ = 0;
    stringClass_ = nullptr;
    for (const char** t : {&typeI_, &typeF_, &typeNull_, &typeV_, &typeS_, &typeText_, &typeRef_}) {
        StringBuffer::release(*t);
        *t = nullptr;
    }
    for (MessageChannel* channel : {&scriptLog_, &vmChannel_}) {
        channel->write("\r\n");
        channel->write("\r\n");
        channel->close();
    }
    units_.init();
}

#include "vm/vm_fixture.h"

#include "vm/objects/field_api.h"

namespace {

int gFinalized = 0;

NativeResult countFinalize(CallInfo* call) {
    call->parseParameters(nullptr);
    ++gFinalized;
    return NativeResult();
}

// A finalizer that stores its object in a static field of LHolder;.
NativeResult keepFinalize(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    ++gFinalized;
    call->jvm->findClass("LHolder;")->getStaticFieldByName("kept")->setObject(self);
    return NativeResult();
}

// A finalizer that makes an object of its own class and pins the object in the static LHolder.kept.
NativeResult spawnFinalize(CallInfo* call) {
    call->parseParameters(nullptr);
    ++gFinalized;
    call->jvm->findClass("LSpawner;")->newInstance();
    if (Instance* kept = call->jvm->findClass("LHolder;")->getStaticFieldByName("kept")->asObject()) kept->pin();
    return NativeResult();
}

// A String class's finalizer that stores the object in its field "other" in LHolder.kept.
NativeResult keepOtherFinalize(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    ++gFinalized;
    call->jvm->findClass("LHolder;")->getStaticFieldByName("kept")->setObject(self->getFieldByName("other")->asObject());
    return NativeResult();
}

// A finalizer that reads the text of the String in its field "other".
std::string gReadText;
NativeResult readOtherFinalize(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    ++gFinalized;
    if (Instance* other = self->getFieldByName("other")->asObject()) {
        const char* text = JVM::stringText(other);
        gReadText = text ? text : "(no text)";
    }
    return NativeResult();
}

class Collector : public VmTest {
protected:
    Class* node = nullptr;   // LNode; {LObject; next; [LObject; items}
    Class* holder = nullptr; // LHolder; static LObject; kept
    Class* counted = nullptr;

    void SetUp() override {
        VmTest::SetUp();
        loadRootClasses();
        gFinalized = 0;
        ClassWriter n("LNode;");
        n.field("next", "LObject;");
        n.field("items", "[LObject;");
        n.field("count", "I");
        node = load(n);
        ClassWriter h("LHolder;");
        h.field("kept", "LObject;", 8);
        holder = load(h);
        ClassWriter c("LCounted;");
        c.nativeMethod("finalize", "()V");
        counted = load(c);
        vm->registerNative("LCounted;", "finalize", "()V", countFinalize);
        ClassWriter k("LKeeper;");
        k.field("other", "LObject;");
        k.nativeMethod("finalize", "()V");
        load(k);
        vm->registerNative("LKeeper;", "finalize", "()V", keepFinalize);
    }

    static bool inList(ObjectList& list, Instance* o) {
        for (Instance* l = list.first(); l; l = l->nextInList())
            if (l == o) return true;
        return false;
    }
    bool alive(Instance* o) {
        return inList(vm->collectable(), o) || inList(vm->pinned(), o) || inList(vm->finalizeQueue(), o) || inList(vm->finalized(), o);
    }
    // A collection, the finalization of what it found and the deletion of what stayed unreachable.
    void fullCycle() {
        vm->gc();
        vm->runFinalization();
        vm->flushDeleteList();
    }
    void link(Instance* from, Instance* to) { from->getFieldByName("next")->setObject(to); }
};

TEST_F(Collector, RootsKeepWhatTheyReach) {
    Instance* fromStatic = node->newInstance();
    holder->getStaticFieldByName("kept")->setObject(fromStatic);
    Instance* chained = node->newInstance();
    link(fromStatic, chained);

    Instance* pinned = node->newInstance();
    pinned->pin();
    Instance* behindPin = node->newInstance();
    link(pinned, behindPin);

    Instance* held = node->newInstance();
    vm->retainRoot(held);

    Instance* game = node->newInstance();
    host.gameObjects.push_back(game);
    vm->setHost(&host);

    Thread* t = new Thread(vm.get(), 0, 0, "T");
    Instance* onStack = node->newInstance();
    t->push(objectValue(onStack));
    Instance* monitor = node->newInstance();
    monitor->wait(t);

    Instance* garbage = node->newInstance();
    for (int i = 0; i < 3; ++i) fullCycle();
    for (Instance* o : {fromStatic, chained, pinned, behindPin, held, game, onStack, monitor}) EXPECT_TRUE(alive(o));
    EXPECT_FALSE(alive(garbage));

    vm->releaseRoot(held);
    t->kill();
    delete t;
    fullCycle();
    EXPECT_FALSE(alive(held)) << "released by the engine";
    EXPECT_FALSE(alive(onStack));
    EXPECT_FALSE(alive(monitor));
    EXPECT_TRUE(alive(behindPin)) << "reachable from a pinned object";
    pinned->unpin();
    fullCycle();
    EXPECT_FALSE(alive(pinned));
    EXPECT_FALSE(alive(behindPin));
}

// Engine holds count: an object held twice stays a root until both are released. One that goes
// while held (finalized and deleted by the engine's own call) leaves no hold behind for later
// collections to follow.
TEST_F(Collector, EngineHoldsCountAndGoWithTheirObject) {
    Instance* twice = node->newInstance();
    vm->retainRoot(twice);
    vm->retainRoot(twice);
    Instance* gone = node->newInstance();
    vm->retainRoot(gone);
    gone->finalize(0);
    vm->flushDeleteList();
    fullCycle();
    EXPECT_TRUE(alive(twice));
    vm->releaseRoot(twice);
    fullCycle();
    EXPECT_TRUE(alive(twice)) << "one hold left";
    vm->releaseRoot(twice);
    vm->releaseRoot(twice);
    fullCycle();
    EXPECT_FALSE(alive(twice));
}

TEST_F(Collector, ArraysAndTheirElementsAreTraced) {
    Instance* owner = node->newInstance();
    holder->getStaticFieldByName("kept")->setObject(owner);
    Instance* array = vm->getArrayClass(nullptr, nullptr, "[LObject;")->newArray(3);
    owner->getFieldByName("items")->setObject(array);
    Instance* element = node->newInstance();
    array->getArrayElement(2)->setObject(element);
    fullCycle();
    EXPECT_TRUE(alive(array));
    EXPECT_TRUE(alive(element));
}

TEST_F(Collector, LongChainsAreMarkedWithoutRecursion) {
    Instance* head = node->newInstance();
    holder->getStaticFieldByName("kept")->setObject(head);
    Instance* at = head;
    for (int i = 0; i < 100000; ++i) {
        Instance* next = node->newInstance();
        link(at, next);
        at = next;
    }
    EXPECT_EQ(vm->gc(), 0);
    EXPECT_TRUE(alive(at));
}

TEST_F(Collector, UnreachableObjectsAreFinalizedOnceThenDeleted) {
    Instance* c = counted->newInstance();
    EXPECT_EQ(vm->gc(), 1);
    EXPECT_TRUE(inList(vm->finalizeQueue(), c));
    EXPECT_EQ(gFinalized, 0);
    EXPECT_EQ(vm->runFinalization(), 1);
    EXPECT_EQ(gFinalized, 1);
    EXPECT_TRUE(inList(vm->finalized(), c));
    EXPECT_TRUE(c->flags & kInstanceFinalized);
    vm->flushDeleteList();
    EXPECT_FALSE(alive(c));
    EXPECT_EQ(gFinalized, 1);
}

TEST_F(Collector, AnArrayOfAnInterfaceTypeIsQueuedLikeAnyOther) {
    load(ClassWriter("LShape;", "", true));
    Instance* array = vm->getArrayClass(nullptr, nullptr, "[LShape;")->newArray(2);
    vm->gc();
    EXPECT_TRUE(inList(vm->finalizeQueue(), array));
    vm->runFinalization();
    EXPECT_EQ(array->elements(), nullptr) << "a finalized array loses its elements";
}

TEST_F(Collector, AnObjectAFinalizerStoresIsNotFreedUnderIt) {
    Instance* keeper = vm->findClass("LKeeper;")->newInstance();
    Instance* other = node->newInstance();
    keeper->getFieldByName("other")->setObject(other);
    fullCycle();
    ASSERT_EQ(gFinalized, 1);
    EXPECT_EQ(holder->getStaticFieldByName("kept")->asObject(), keeper);
    EXPECT_TRUE(inList(vm->collectable(), keeper)) << "back with the living";
    EXPECT_EQ(keeper->getFieldByName("other")->asObject(), nullptr) << "finalization dropped its references";
    EXPECT_TRUE(inList(vm->collectable(), other)) << "what the finalizer could read stayed for it";

    holder->getStaticFieldByName("kept")->setObject(nullptr);
    fullCycle();
    EXPECT_EQ(gFinalized, 1) << "finalize() runs once";
    EXPECT_FALSE(alive(keeper));
    EXPECT_FALSE(alive(other));
}

TEST_F(Collector, ShutdownFinalizesEveryObjectAndRunsTheEnginesRemovals) {
    vm->setHost(&host);
    counted->newInstance();
    counted->newInstance()->pin();
    Instance* queued = counted->newInstance();
    queued->finalize(1);
    Thread* owned = new Thread(vm.get(), 0, 0, "OWNED");
    owned->owner = node->newInstance();
    vm.reset();
    EXPECT_EQ(gFinalized, 3);
    EXPECT_EQ(host.removalsFlushed, 1);
}

// Shutdown finalizes each object there when it began once, the ones a finalizer moves to another
// list too, and none that finalizers make meanwhile (each of which would make another).
TEST_F(Collector, ShutdownFinalizesTheObjectsItFoundOnceAndNotThoseFinalizersMake) {
    ClassWriter spawner("LSpawner;");
    spawner.nativeMethod("finalize", "()V");
    Class* spawns = load(spawner);
    vm->registerNative("LSpawner;", "finalize", "()V", spawnFinalize);
    for (int i = 0; i < 5; ++i) spawns->newInstance();
    Instance* moved = counted->newInstance();
    holder->getStaticFieldByName("kept")->setObject(moved);
    for (int i = 0; i < 5; ++i) spawns->newInstance();
    vm.reset();
    EXPECT_EQ(gFinalized, 11) << "ten spawners and the object the first of them pinned";
}

TEST_F(Collector, FinalizationModes) {
    Instance* c = counted->newInstance();
    c->finalize(0);
    EXPECT_EQ(gFinalized, 1);
    EXPECT_TRUE(inList(vm->finalized(), c));
    Instance* d = counted->newInstance();
    expectFatal([&] { d->finalize(2); }, "Instance:finalize(int): unknown finalization mode requested");
    Instance* s = vm->newString("now");
    s->finalize(1);
    EXPECT_TRUE(inList(vm->finalized(), s)) << "strings are finalized at once";
}

// A finalize() with an empty body (the root class's) has nothing to run: its objects are
// finalized without a thread, and cannot have kept themselves. A body with a statement still runs.
TEST_F(Collector, AnEmptyFinalizerRunsNoThreadAndAFinalizerWithABodyStillRuns) {
    ClassWriter quiet("LQuiet;");
    quiet.emptyMethod("finalize", "()V");
    Class* quietClass = load(quiet);
    ClassWriter busy("LBusy;");
    busy.method("finalize", "()V", 0, busy.tree(SyntaxTree(JT_BLOCK, 0, {SyntaxTree(JT_RETURN_VOID)})));
    Class* busyClass = load(busy);
    Instance* q1 = quietClass->newInstance();
    Instance* q2 = quietClass->newInstance();
    Instance* b = busyClass->newInstance();
    interpreter.slices.clear();

    EXPECT_EQ(vm->gc(), 3);
    EXPECT_EQ(vm->runFinalization(), 3);
    for (Instance* o : {q1, q2, b}) EXPECT_TRUE(inList(vm->finalized(), o));
    ASSERT_EQ(interpreter.slices.size(), 1u) << "only the finalizer with a body ran";
    EXPECT_EQ(interpreter.slices[0].thread, "THRD-FIN");
    vm->flushDeleteList();

    quietClass->newInstance();
    vm->gc();
    vm->runFinalization();
    EXPECT_FALSE(vm->mayResurrect) << "an empty finalizer keeps nothing";
    vm->flushDeleteList();
    EXPECT_TRUE(vm->finalized().isEmpty());
}

// A dead string gives its text back when it is collected, whether it is a String or a class that
// inherits String's finalizer; a class of its own finalizer has that one run.
TEST_F(Collector, DeadStringsAreFinalizedByTheFinalizerTheirClassFinds) {
    ClassWriter plain("LPlainText;", "LString;");
    Class* inherits = load(plain);
    ClassWriter own("LCountedText;", "LString;");
    own.nativeMethod("finalize", "()V");
    Class* counts = load(own);
    vm->registerNative("LCountedText;", "finalize", "()V", countFinalize);

    StringBuffer& texts = vm->texts();
    Instance* s = vm->newString("dead text");
    ASSERT_EQ(texts.referenceCount("dead text"), 1);
    Instance* i = inherits->newInstance();
    Instance* c = counts->newInstance();
    EXPECT_EQ(vm->gc(), 3);
    EXPECT_EQ(texts.referenceCount("dead text"), 0);
    for (Instance* o : {s, i, c}) EXPECT_TRUE(inList(vm->finalized(), o)) << "strings are finalized at once";
    EXPECT_EQ(gFinalized, 1) << "the subclass's own finalizer";
    vm->flushDeleteList();
    Instance* again = vm->newString("dead text");
    EXPECT_EQ(texts.referenceCount("dead text"), 1);
    EXPECT_EQ(vm->stringText(again), std::string("dead text"));
}

// A safe point's collection frees a dead String whose text only it holds as its sweep finds it;
// one whose text is held elsewhere, whose field was made, or whose text is not in its cell goes
// as the others do, its text staying while held.
TEST_F(Collector, ASafePointsCollectionFreesDeadStringsAndKeepsTheTextsHeldElsewhere) {
    StringBuffer& texts = vm->texts();
    std::string longText(184, 'x');
    Instance* kept = vm->newString("kept");
    kept->pin();
    std::int32_t bareHandle = 0;
    ASSERT_TRUE(vm->newString("bare")->readNativePtr(&bareHandle));
    vm->newString("held");
    const char* held = texts.intern("held");
    vm->newString("asked")->getFieldByIndex(0);
    vm->newString(longText.c_str());
    EXPECT_EQ(vm->gcAndFlush(), 4);
    EXPECT_TRUE(vm->collectable().isEmpty());
    EXPECT_TRUE(vm->finalized().isEmpty());
    EXPECT_EQ(JVM::peerText(static_cast<Handle>(bareHandle)), nullptr) << "the handle went with its String";
    for (const char* gone : {"bare", "asked", longText.c_str()}) EXPECT_EQ(texts.referenceCount(gone), 0) << gone;
    EXPECT_EQ(texts.referenceCount("held"), 1);
    EXPECT_STREQ(held, "held");
    EXPECT_EQ(vm->newString("kept"), kept);
    Instance* again = vm->newString("bare");
    EXPECT_STREQ(JVM::stringText(again), "bare");
    EXPECT_EQ(texts.referenceCount("bare"), 1);
    StringBuffer::release(held);
    EXPECT_EQ(texts.referenceCount("held"), 0);
}

// A String class's own finalizer, run by the sweep, may store a dead String it holds: that one
// was kept for it, with its text, and goes once nothing holds it.
TEST_F(Collector, ADeadStringAFinalizerOfTheSameSweepStoresIsKept) {
    ClassWriter tagged("LTaggedText;", "LString;");
    tagged.field("other", "LObject;");
    tagged.nativeMethod("finalize", "()V");
    Class* taggedClass = load(tagged);
    vm->registerNative("LTaggedText;", "finalize", "()V", keepOtherFinalize);
    Instance* bare = vm->newString("bare");
    Instance* keeper = taggedClass->newInstance();
    keeper->getFieldByName("other")->setObject(bare);
    EXPECT_EQ(vm->gcAndFlush(), 1);
    EXPECT_EQ(gFinalized, 1);
    EXPECT_EQ(holder->getStaticFieldByName("kept")->asObject(), bare);
    EXPECT_TRUE(inList(vm->collectable(), bare));
    EXPECT_FALSE(alive(keeper));
    EXPECT_STREQ(JVM::stringText(bare), "bare");
    holder->getStaticFieldByName("kept")->setObject(nullptr);
    EXPECT_EQ(vm->gcAndFlush(), 1);
    EXPECT_FALSE(alive(bare));
}

// What an object's finalizer reaches stays until the finalizer has run, though it died with the
// object: a String only it held keeps its text, whether the collection frees dead Strings at once
// or not; both go in a later collection.
TEST_F(Collector, WhatAFinalizerReachesStaysUntilItHasRun) {
    ClassWriter r("LReader;");
    r.field("other", "LObject;");
    r.field("self", "LObject;");
    r.nativeMethod("finalize", "()V");
    Class* reader = load(r);
    vm->registerNative("LReader;", "finalize", "()V", readOtherFinalize);
    for (bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "freed at once" : "finalized list");
        gFinalized = 0;
        gReadText.clear();
        Instance* text = vm->newString("read by a finalizer");
        Instance* self = reader->newInstance();
        self->getFieldByName("other")->setObject(text);
        Instance* selfReferring = reader->newInstance();
        selfReferring->getFieldByName("self")->setObject(selfReferring);
        if (atOnce) vm->gcAndFlush();
        else vm->gc();
        EXPECT_TRUE(inList(vm->finalizeQueue(), self));
        EXPECT_TRUE(inList(vm->finalizeQueue(), selfReferring)) << "what only it reaches does not keep it";
        EXPECT_TRUE(inList(vm->collectable(), text));
        vm->flushDeleteList();
        vm->runFinalization();
        EXPECT_EQ(gFinalized, 2);
        EXPECT_EQ(gReadText, "read by a finalizer");
        fullCycle();
        EXPECT_FALSE(alive(self));
        EXPECT_FALSE(alive(selfReferring));
        EXPECT_FALSE(alive(text));
    }
}

} // namespace

/*
 * Checks how the VM shares time among its threads and how threads wait on objects, without running
 * script code. The interpreter is replaced by a hook that records each slice and moves the test
 * clock, so budgets, deadlines and wake times come out as exact numbers. The second fixture works
 * on thread states directly: waiting, suspended, notified and killed threads move between the VM's
 * runnable and waiting lists. Garbage collection is stepped by hand, since queueing, finalizing
 * and deleting happen in separate stages.
 */
#include "vm/vm_fixture.h"

namespace {

class Scheduler : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        loadRootClasses();
        // Every slice uses up its budget and leaves the thread runnable.
        interpreter.hook = [](Thread&, float budget) {
            gTestClock += budget;
            return 0.0f;
        };
    }
    // The thread needs a saved node to count as having code left to run. Because of the keep flag
    // the scheduler does not delete it when it finishes, so the test has to kill and delete it.
    Thread* runnableThread(int priority, const char* name = "T") {
        Thread* t = new Thread(vm.get(), priority, kThreadKeep, name);
        t->savedNode = &code_;
        return t;
    }
    std::vector<float> budgets() const {
        std::vector<float> out;
        for (const auto& s : interpreter.slices) out.push_back(s.budget);
        return out;
    }
    // Threads hold a plain pointer to this node, so it must outlive them; the node is not
    // executed, since the hook stands in for the interpreter.
    TreeNode code_{JT_BLOCK};
};

TEST_F(Scheduler, SlicesFollowThePriorityWeight) {
    // A slice is the base of 10 ms, or the whole budget if smaller, times the priority's weight. A
    // new slice may begin as long as the deadline lies ahead: with 25 the third one starts at 20
    // and ends at 30. A weighted slice moves the deadline by its difference from the base, so 1000
    // ms moves it from 10 to 1000 and no second slice follows.
    struct Case {
        int priority;
        float budget;
        std::vector<float> slices;
        float endClock;
    } cases[] = {
        {0, 10, {10}, 10},            // one base slice fills the budget
        {0, 25, {10, 10, 10}, 30},    // slices of 10 until the deadline
        {0, 4, {4}, 4},               // a budget below 10 is the base slice
        {10, 10, {1000}, 1000},       // weight 100; the deadline moves 990 ms later
        {-5, 10, {}, 0},              // negative priorities do not run in the frame step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "priority " << c.priority << " budget " << c.budget);
        // The end clocks in the table are absolute and the slice list keeps growing, so both start
        // afresh for each case.
        gTestClock = 0;
        interpreter.slices.clear();
        Thread* t = runnableThread(c.priority);
        // The result counts threads, not slices: it is 1 when three slices ran and also when
        // priority -5 got none.
        EXPECT_EQ(vm->runThreads(c.budget, 0), 1);
        EXPECT_EQ(budgets(), c.slices);
        EXPECT_EQ(gTestClock, c.endClock);
        t->kill();
        delete t;
    }
}

TEST_F(Scheduler, NegativePrioritiesRunWhenTheMinimumAllowsThem) {
    Thread* t = runnableThread(-1);
    EXPECT_EQ(vm->update(10), 1);
    EXPECT_TRUE(interpreter.slices.empty()) << "the frame step never runs priority -1";
    vm->runThreads(10, -10);
    ASSERT_EQ(interpreter.slices.size(), 1u);
    // Priority -1 weighs a little less than 1, so its slice is shorter than the base. The second
    // argument of runThreads is the lowest priority admitted, here -10.
    EXPECT_NEAR(interpreter.slices[0].budget, 9.1f, 1e-4);
    t->kill();
    delete t;
}

TEST_F(Scheduler, NoThreadsMeansNothingToRun) { EXPECT_EQ(vm->runThreads(10, 0), 0); }

TEST_F(Scheduler, TheCursorCarriesTheRoundRobinIntoTheNextFrame) {
    Thread* a = runnableThread(0, "A");
    Thread* b = runnableThread(0, "B");
    // A budget of 10 is used up by one slice, so each call serves a single thread. Starting from
    // the head of the list every time would give A, A, A.
    vm->runThreads(10, 0);
    vm->runThreads(10, 0);
    vm->runThreads(10, 0);
    ASSERT_EQ(interpreter.slices.size(), 3u);
    EXPECT_EQ(interpreter.slices[0].thread, "A");
    EXPECT_EQ(interpreter.slices[1].thread, "B");
    EXPECT_EQ(interpreter.slices[2].thread, "A");
    a->kill();
    b->kill();
    delete a;
    delete b;
}

TEST_F(Scheduler, ASleeperWakesOnlyOnceItsTimeHasPassed) {
    Thread* t = runnableThread(0);
    t->sleep(5);
    EXPECT_FLOAT_EQ(t->wakeTime, 5);
    gTestClock = 5;
    vm->runThreads(10, 0);
    EXPECT_TRUE(interpreter.slices.empty()) << "wake time equal to now: still asleep";
    EXPECT_TRUE(t->is(kThreadSleeping));
    // The comparison is strict, so the clock must pass 5. The sleeping flag is cleared by the
    // scheduler's step, not by the passing of time itself.
    gTestClock = 5.5f;
    vm->runThreads(10, 0);
    EXPECT_FALSE(t->is(kThreadSleeping));
    EXPECT_FALSE(interpreter.slices.empty());
    t->kill();
    delete t;
}

TEST_F(Scheduler, FinishedThreadsWithoutKeepAreDeleted) {
    // No pointer is kept because the scheduler will delete this thread. It is the sole thread so
    // far, so the next line can reach it as the first runnable one.
    new Thread(vm.get(), 0, 0, "ONCE");
    static_cast<Thread*>(vm->runnable().first())->savedNode = &code_;
    Thread* kept = runnableThread(0, "KEPT");
    // This hook finishes a thread in its first slice and leaves the clock alone. Two slices in all
    // show that neither thread was run again, although budget was left.
    interpreter.hook = [](Thread& t, float) {
        t.flags |= kThreadFinished;
        t.savedNode = nullptr;
        return 0.0f;
    };
    vm->runThreads(10, 0);
    ASSERT_EQ(interpreter.slices.size(), 2u);
    EXPECT_EQ(vm->runnable().first(), kept) << "ONCE was finished without keep: deleted";
    // Finished is not dead: a kept thread stays on the runnable list, passed over, until its owner
    // kills it.
    EXPECT_FALSE(kept->is(kThreadDead));
    Thread* notStarted = new Thread(vm.get(), 0, kThreadNotStarted, "NEW");
    interpreter.slices.clear();
    vm->runThreads(10, 0);
    EXPECT_TRUE(interpreter.slices.empty()) << "finished and not-started threads are passed over";
    kept->kill();
    delete kept;
    delete notStarted;
}

TEST_F(Scheduler, ACollectionFollowsMoreThanAHundredNewObjects) {
    Class* cls = load(ClassWriter("LJunk;"));
    // Loading classes may have created objects, so the counter is reset to make the limit exact.
    // The instances made below are dropped at once and are therefore garbage.
    vm->createdSinceGc = 0;
    for (int i = 0; i < 100; ++i) cls->newInstance();
    vm->update(1);
    EXPECT_TRUE(vm->finalizeQueue().isEmpty());
    EXPECT_EQ(vm->createdSinceGc, 100) << "100 new objects are not enough";
    cls->newInstance();
    vm->update(1);
    EXPECT_EQ(vm->createdSinceGc, 0);
    EXPECT_FALSE(vm->finalizeQueue().isEmpty()) << "the 101st triggered a collection";
    // A collection only queues the garbage. This update moves it on to the finalized list, and
    // flushDeleteList then empties that list.
    vm->update(1);
    EXPECT_TRUE(vm->finalizeQueue().isEmpty()) << "the next step finalizes the queue";
    EXPECT_FALSE(vm->finalized().isEmpty());
    vm->flushDeleteList();
    EXPECT_TRUE(vm->finalized().isEmpty());
}

class Monitors : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        loadRootClasses();
        monitor = load(ClassWriter("LLock;"))->newInstance();
    }
    void TearDown() override {
        // The threads belong to the fixture and refer to the VM, so they go before the VM does.
        // kill() must accept a thread that a test has already killed.
        for (Thread* t : threads) {
            t->kill();
            delete t;
        }
        VmTest::TearDown();
    }
    Thread* thread(const char* name) {
        threads.push_back(new Thread(vm.get(), 0, 0, name));
        return threads.back();
    }
    static bool inList(List& list, Thread* t) {
        for (ListLink* l = list.first(); l; l = l->next())
            if (l == t) return true;
        return false;
    }
    Instance* monitor = nullptr;
    std::vector<Thread*> threads;
};

TEST_F(Monitors, NotifyWakesTheLastWaiterNotifyAllWakesEveryOne) {
    Thread* a = thread("A");
    Thread* b = thread("B");
    monitor->wait(a);
    monitor->wait(b);
    EXPECT_TRUE(inList(vm->waiting(), a));
    EXPECT_EQ(a->monitor, monitor);
    // Waiters are taken from the end: A waited first and B second, so B wakes while A goes on
    // waiting.
    monitor->notifyOne();
    EXPECT_FALSE(b->is(kThreadWaiting)) << "the thread that began waiting last";
    EXPECT_TRUE(a->is(kThreadWaiting));
    EXPECT_TRUE(inList(vm->runnable(), b));
    monitor->wait(b);
    monitor->notifyAll();
    EXPECT_FALSE(a->is(kThreadWaiting));
    EXPECT_FALSE(b->is(kThreadWaiting));
    EXPECT_EQ(monitor->waitingCount(), 0);
    monitor->notifyOne(); // nobody waits: nothing happens
}

TEST_F(Monitors, ASuspendedWaiterStaysWaitingUntilResumed) {
    Thread* t = thread("T");
    monitor->wait(t);
    t->suspend();
    // Waiting and suspended are separate states. Notifying ends the first, but the thread keeps
    // its place on the waiting list until resume() ends the second as well.
    monitor->notifyOne();
    EXPECT_FALSE(t->is(kThreadWaiting));
    EXPECT_TRUE(inList(vm->waiting(), t)) << "still suspended";
    t->resume();
    EXPECT_TRUE(inList(vm->runnable(), t));
    t->resume(); // not suspended: nothing
    EXPECT_TRUE(inList(vm->runnable(), t));
}

TEST_F(Monitors, KillingAWaiterTakesItOffItsMonitor) {
    Thread* t = thread("T");
    monitor->wait(t);
    t->kill();
    EXPECT_FALSE(t->is(kThreadWaiting));
    EXPECT_EQ(monitor->waitingCount(), 0);
    expectFatal([&] { t->wait(monitor); }, "Thread::wait: thread already died");
}

// The VM keeps the waiting threads of the objects waited on only: one that goes takes them with
// it, and one never waited on has none.
TEST_F(Monitors, AnObjectWaitedOnTakesItsWaitingThreadsWithItWhenItGoes) {
    Instance* other = load(ClassWriter("LOther;"))->newInstance();
    EXPECT_EQ(other->waiters(), nullptr);
    Thread* t = thread("T");
    monitor->wait(t);
    ASSERT_NE(vm->waitersOf(monitor), nullptr);
    EXPECT_EQ(*monitor->waiters(), std::vector<Thread*>{t});
    EXPECT_EQ(other->waiters(), nullptr) << "waiting on one object is not waiting on another";
    monitor->notifyAll();
    // Kept as a lookup key only; the object is deleted below, so the pointer must not be followed
    // afterwards.
    const Instance* gone = monitor;
    monitor = nullptr;
    // The fixture's pointer does not keep the object alive, and with no thread waiting on it the
    // collection can take it. The three calls go in this order because each works on what the
    // previous one left.
    vm->gc();
    vm->runFinalization();
    vm->flushDeleteList();
    EXPECT_EQ(vm->waitersOf(gone), nullptr);
}

TEST_F(Monitors, WaitAndNotifyRefuseInconsistentStates) {
    Thread* t = thread("T");
    expectFatal([&] { t->notify(); }, "Thread::notify: not waiting");
    monitor->wait(t);
    expectFatal([&] { t->wait(monitor); }, "Thread::wait: already waiting");
    Thread* other = thread("O");
    // Notifying one given thread requires that it waits on this very object; T does, O does not.
    expectFatal([&] { monitor->notify(other); }, "Instance::notify(Thread*): inconsistency");
}

} // namespace

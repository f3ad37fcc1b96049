// The per-frame step and the scheduler: weighted round robin over the runnable threads. The
// cursor survives between calls, so each frame continues where the last one stopped. A thread of
// priority p gets weight × the base slice, the weight being 1 + 9.9p for p >= 0 and
// 0.1 + 0.09(p + 10) below; the frame's deadline moves by the difference to the base slice.
#include "vm/objects/instance.h"
#include "vm/jvm.h"
#include "vm/run/thread.h"

int JVM::update(float budgetMs) {
    runFinalization();
    if (createdSinceGc > kGcThreshold) {
        createdSinceGc = 0;
        gc();
    }
    return runThreads(budgetMs, 0);
}

int JVM::runThreads(float budgetMs, int minPriority) {
    bool limited = budgetMs != 0.0f;
    float deadline = limited ? now() + budgetMs : 0.0f;
    float base = limited && budgetMs < 10.0f ? budgetMs : 10.0f;
    bool progress = true;
    for (;;) {
        if (limited && now() >= deadline) return 1;
        if (!cursor_) {
            cursor_ = static_cast<Thread*>(runnable_.first());
            if (!cursor_) return 0;
            if (!progress) return 1;
            progress = false;
        }
        Thread* t = cursor_;
        bool deadOrNew = t->is(kThreadDead | kThreadNotStarted);
        if (!deadOrNew && !t->is(kThreadRunning | kThreadFinished) && t->priority >= minPriority) {
            if (t->is(kThreadSleeping) && t->wakeTime < now()) t->flags &= ~kThreadSleeping;
            if (!t->is(kThreadSleeping)) {
                float p = static_cast<float>(t->priority);
                float weight = t->priority >= 0 ? p * 0.1f * 99.0f + 1.0f : (p + 10.0f) * 0.1f * 0.9f + 0.1f;
                float slice = weight * base;
                if (limited) deadline += slice - base;
                runSlice(t, slice);
                progress = true;
            }
        }
        if (!deadOrNew && t->is(kThreadFinished) && !t->is(kThreadKeep)) t->flags |= kThreadDead;
        cursor_ = t->inRunnable ? static_cast<Thread*>(t->next()) : nullptr;
        if (t->is(kThreadDead) && !t->is(kThreadRunning)) delete t;
    }
}

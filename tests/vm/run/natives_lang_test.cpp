/*
 * Runs the native methods of the script classes for objects, strings, threads and math through the
 * VM and checks what a script would see. One fixture declares those classes by hand, registers the
 * natives and loads the classes; a second adds small script bodies built as syntax trees, so that
 * real threads can be started. Tests invoke methods by class and name, then compare the returned
 * value or the collected print text. Time moves when a test advances the shared test clock and
 * asks the VM for one update, which makes sleeping and waking exact.
 */
#include "vm/interpreter_fixture.h"

#include "vm/natives_lang.h"

#include <cmath>
#include <cstdio>

namespace {

// Operator codes that the tree builder takes for the two binary operations used below; they have
// to agree with the codes the interpreter acts on.
enum : int { LT = 11, ADD = 16 };

// The VM's own classes with their natives, as the system pack declares them.
class LangNatives : public Interp {
protected:
    Class* objectCls = nullptr;
    Class* stringCls = nullptr;
    Class* threadCls = nullptr;
    Class* mathCls = nullptr;
    Class* floatCls = nullptr;
    Class* integerCls = nullptr;

    // The root object class has to declare its natives here, since wait and notify are called
    // later on objects of plain classes such as LBox; that declare no methods themselves.
    ClassWriter rootObject() override {
        ClassWriter w = objectClass();
        for (const char* m : {"disableGC", "enableGC", "wait", "notify", "notifyAll"}) w.nativeMethod(m, "()V");
        w.nativeMethod("toString", "()LString;");
        return w;
    }
    ClassWriter rootString() override {
        ClassWriter w = stringClass();
        w.nativeMethod("token", "(ILString;)LString;");
        w.nativeMethod("intValue", "()I");
        w.nativeMethod("floatValue", "()F");
        w.nativeMethod("append", "(I)LString;");
        w.nativeMethod("length", "()I");
        return w;
    }

    // The base set-up comes first because it provides vm. The two root classes are then looked up
    // by name, while Thread, Math, Float and Integer are declared and loaded here.
    void SetUp() override {
        Interp::SetUp();
        registerLangNatives(*vm);
        objectCls = vm->findClass("LObject;");
        stringCls = vm->findClass("LString;");

        // Loaded ahead of LThread;, which names it both as its interface and as the type of its
        // target field.
        ClassWriter runnable("LRunnable;", "", true);
        runnable.method("run", "()V");
        load(runnable);

        // class Thread extends Native implements Runnable { Runnable target;
        //   Thread(Runnable r, String name) { target = r; init(name); } void run() {} ... natives }
        ClassWriter t("LThread;", "LNative;");
        Code c{t, "LThread;"};
        t.implements("LRunnable;");
        t.field("target", "LRunnable;");
        // The arguments are numbered from the last one: slot 2 holds the Runnable and slot 1 the
        // String, with the object itself in slot 0. That is why target is set from 2 and init gets
        // 1. Swapping them would store the name as the target.
        t.method("<init>", "(LRunnable;LString;)", 0,
                 t.tree(c.ctorBody({c.set(c.field("target", "LRunnable;"), c.loc(2)), c.call("LThread;", "init", "(LString;)", {c.loc(1)})})), 3);
        t.emptyMethod("run", "()V");
        // init ties an engine thread to the object. The object's int field 0 holds that thread's
        // handle, and 0 there means that it has none.
        t.nativeMethod("init", "(LString;)V");
        for (const char* m : {"start", "stop", "suspend", "resume"}) t.nativeMethod(m, "()V");
        // The flag 8 marks a static method, so sleep is called through the class and needs no
        // Thread object. The Math, Float and Integer natives below use it in the same way.
        t.nativeMethod("sleep", "(F)V", 8);
        t.nativeMethod("setDaemon", "(I)V");
        t.nativeMethod("isAlive", "()I");
        t.nativeMethod("getPriority", "()I");
        t.nativeMethod("setPriority", "(I)V");
        threadCls = load(t);

        ClassWriter math("LMath;");
        math.nativeMethod("randomize", "()V", 8);
        math.nativeMethod("setrandseed", "(I)V", 8);
        math.nativeMethod("random", "()F", 8);
        math.nativeMethod("sqrt", "(F)F", 8);
        mathCls = load(math);
        ClassWriter f("LFloat;");
        f.nativeMethod("toString", "(FLString;)LString;", 8);
        floatCls = load(f);
        ClassWriter i("LInteger;");
        i.nativeMethod("toString", "(I)LString;", 8);
        i.nativeMethod("toHexString", "(I)LString;", 8);
        integerCls = load(i);
    }

    std::string stringResult(Class* cls, const char* method, std::vector<Value*> arguments, Instance* receiver = nullptr) {
        auto v = call(cls, method, std::move(arguments), receiver);
        EXPECT_TRUE(v && v->type.isReference()) << method;
        return textOf(v.get());
    }
    Instance* str(const char* text) { return vm->newString(text); }
    // Runs the scheduler for one frame at the test clock.
    void frame(float advanceMs) {
        // The clock moves before the update, so a sleeper whose time runs out within this advance
        // already runs in this frame. The 10 passed to update is the time budget of the step and
        // does not move the clock by itself.
        gTestClock += advanceMs;
        vm->update(10.0f);
    }
};

TEST_F(LangNatives, StringTokensNumbersAndEdits) {
    // Empty tokens are skipped and do not count: "a,b,,c" holds a, b and c at 0, 1 and 2, and an
    // index outside that range gives a null string. For append, 8 removes the last character, or
    // nothing from an empty text, and 10 adds nothing. Other codes are cut to their low byte, so
    // 0x141 becomes 0x41, which is 'A'.
    struct Case {
        const char* text;
        const char* method;
        std::vector<Value*> args;
        const char* result; // null: a null string
    } cases[] = {
        {"a,b,,c", "token", {intValue(2), stringValue(",")}, "c"},
        {"a,b,,c", "token", {intValue(0), stringValue(",")}, "a"},
        {"a,b,,c", "token", {intValue(4), stringValue(",")}, nullptr},
        {"a,b,,c", "token", {intValue(-1), stringValue(",")}, nullptr},
        {"  x  y ", "token", {intValue(1), stringValue(" ")}, "y"},
        {"abc", "append", {intValue(8)}, "ab"},
        {"", "append", {intValue(8)}, ""},
        {"ab", "append", {intValue(65)}, "abA"},
        {"ab", "append", {intValue(10)}, "ab"},
        {"ab", "append", {intValue(0x141)}, "abA"},
    };
    for (Case& k : cases) {
        auto v = call(stringCls, k.method, k.args, str(k.text));
        // A null string still comes back as a value; it is the object inside it that is null. A
        // missing value therefore means that the call itself failed.
        ASSERT_TRUE(v);
        if (k.result) EXPECT_EQ(textOf(v.get()), k.result) << k.text << "." << k.method;
        else EXPECT_EQ(v->asObject(), nullptr) << k.text << "." << k.method;
    }
    // A native takes a String receiver's or argument's handle without making its variable.
    EXPECT_TRUE(str("a,b,,c")->fields.deferred());
    // Equal texts share one String, as checked further down, so str() hands back the existing
    // object here and its variable must still be unmade after the calls above.
    EXPECT_TRUE(str(",")->fields.deferred());
    std::string longText(300, 'q');
    EXPECT_EQ(stringResult(stringCls, "append", {intValue('!')}, str(longText.c_str())), std::string(255, 'q')) << "255 characters at most";
    // The text is cut to 255 characters before the edit: 300 becomes 255, and the removal then
    // leaves 254. The '!' above found no room for the same reason, while 254 characters plus one
    // just fit.
    EXPECT_EQ(stringResult(stringCls, "append", {intValue(8)}, str(longText.c_str())), std::string(254, 'q'));
    std::string text254(254, 'r');
    EXPECT_EQ(stringResult(stringCls, "append", {intValue('!')}, str(text254.c_str())), text254 + "!");
    // Equal texts: one String.
    auto a = call(stringCls, "append", {intValue('c')}, str("ab"));
    EXPECT_EQ(a->asObject(), str("abc"));

    // A 0x prefix selects base 16, so 0x1F is 16 + 15 = 31. Reading stops at the first character
    // that does not belong to the number, and a text with no number at its start gives 0.
    EXPECT_EQ(callInt(stringCls, "intValue", {}, str("0x1F")), 31);
    EXPECT_EQ(callInt(stringCls, "intValue", {}, str("-42 apples")), -42);
    EXPECT_EQ(callInt(stringCls, "intValue", {}, str("none")), 0);
    EXPECT_EQ(callInt(stringCls, "length", {}, str("four")), 4);
    auto f = call(stringCls, "floatValue", {}, str("2.25"));
    ASSERT_TRUE(f);
    // The type is compared by identity with the VM's own float type. 2.25 has an exact binary
    // form, so the plain comparison of the value below holds.
    EXPECT_EQ(f->type.get(), vm->typeFloat());
    EXPECT_EQ(f->asFloat(), 2.25f);
}

TEST_F(LangNatives, NumberTexts) {
    EXPECT_EQ(stringResult(integerCls, "toString", {intValue(-5)}), "-5");
    // Hexadecimal text has a fixed width of eight digits, padded with zeros. A negative number
    // shows its 32-bit pattern, so -1 gives eight f digits.
    EXPECT_EQ(stringResult(integerCls, "toHexString", {intValue(255)}), "0x000000ff");
    EXPECT_EQ(stringResult(integerCls, "toHexString", {intValue(-1)}), "0xffffffff");
    // The width counts the digits before the point, unlike in printf. %6.2f pads 3 to six places
    // and then adds .14, nine characters in all, and %03.1f turns 0.5 into 000.5. Without a
    // precision the text is short but keeps one decimal, so 1 gives 1.0. A format without a
    // conversion comes back unchanged.
    struct Case {
        float value;
        const char* format;
        const char* text;
    } cases[] = {
        {2.5f, "%.1f", "2.5"},     {3.14159f, "x=%6.2f%%", "x=     3.14%"}, {1.0f, "%f", "1.0"},
        {-0.5f, "%.3f", "-0.500"}, {7.25f, "%lf", "7.25"},                 {1.5f, "speed", "speed"},
        {0.5f, "%03.1f", "000.5"},
    };
    for (const Case& k : cases) EXPECT_EQ(stringResult(floatCls, "toString", {floatValue(k.value), stringValue(k.format)}), k.text) << k.format;
}

TEST_F(LangNatives, FloatToStringRefusesFormatsThatAreNotOneFloat) {
    // At most one float conversion is accepted, with %% not counted and an empty format allowed.
    // Flags such as '-', a '*' width, widths or precisions of four digits, a lone % and
    // conversions of other types are refused.
    struct Case {
        const char* format;
        bool ok;
    } cases[] = {
        {"%f", true},   {"%.2f km", true}, {"%%%5.1f", true}, {"", true},     {"%s", false},      {"%d", false},
        {"%x", false},  {"%c", false},     {"%f %f", false},  {"%5s", false}, {"%-5f", false},    {"%*f", false},
        {"%p", false},  {"%", false},      {"%lld", false},   {"%1234f", false}, {"%.1234f", false},
    };
    for (const Case& k : cases) EXPECT_EQ(isFloatFormat(k.format), k.ok) << k.format;
    // The fatal message names the current source file, so a known position is set before the
    // failing call.
    vm->setSourcePosition("LMenu;", 3);
    expectFatal([&] { call(floatCls, "toString", {floatValue(1.0f), stringValue("%s%s%s")}); },
                "!Float.toString: unsupported format \"%s%s%s\" at file \"LMenu;\"");
    // A null format is an error of its own, distinct from the empty text that the format check
    // accepts.
    expectFatal([&] { call(floatCls, "toString", {floatValue(1.0f), new Value(TypeRef(vm->typeNull()), 0)}); }, "!Float.toString: no format");
}

TEST_F(LangNatives, ObjectIdentityPinningAndMath) {
    Instance* object = objectCls->newInstance();
    Instance* other = objectCls->newInstance();
    std::string text = stringResult(objectCls, "toString", {}, object);
    char expected[64];
    // The text is the class name followed by the object's serial number in hexadecimal, which is
    // what makes two objects of one class differ.
    std::snprintf(expected, sizeof expected, "LObject;<%x>", object->serial);
    EXPECT_EQ(text, expected);
    // Objects are told apart, and no address reaches the script.
    EXPECT_NE(stringResult(objectCls, "toString", {}, other), text);
    char address[32];
    std::snprintf(address, sizeof address, "%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(object)));
    EXPECT_EQ(text.find(address), std::string::npos);

    call(objectCls, "disableGC", {}, object);
    // Pinning sets a flag at once; it is the collection that follows which shows the object on the
    // pinned list. Nothing else refers to it here, so without the flag it would be garbage.
    EXPECT_TRUE(object->flags & kInstancePinned);
    vm->gc();
    EXPECT_EQ(object->list, InstanceList::Pinned) << "a pinned object is never swept";
    call(objectCls, "enableGC", {}, object);
    EXPECT_FALSE(object->flags & kInstancePinned);

    // Seeding again with the same number must restart the same sequence, so five draws are stored
    // and then compared one by one in order.
    call(mathCls, "setrandseed", {intValue(77)});
    std::vector<float> first;
    for (int i = 0; i < 5; ++i) first.push_back(call(mathCls, "random")->asFloat());
    call(mathCls, "setrandseed", {intValue(77)});
    for (int i = 0; i < 5; ++i) EXPECT_EQ(call(mathCls, "random")->asFloat(), first[static_cast<std::size_t>(i)]);
    // The native is called directly, without the interpreter, to make many draws cheap. Zero may
    // occur but one may not, so a script can scale the result to an index below a count.
    for (int i = 0; i < 20000; ++i) {
        float r = nativeMathRandom(nullptr).asFloat();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
    }
    EXPECT_EQ(call(mathCls, "sqrt", {floatValue(9.0f)})->asFloat(), 3.0f);
    EXPECT_TRUE(std::isnan(call(mathCls, "sqrt", {floatValue(-1.0f)})->asFloat()));
    EXPECT_EQ(call(mathCls, "sqrt", {intValue(16)})->asFloat(), 4.0f) << "an int argument converts to the declared float";
}

// class W implements Runnable { void run() { int i = 0; while (i < 3) { print("w" + i); Thread.sleep(10); i++; } } }
// static Thread spawn() { Thread t = new Thread(new W(), "worker"); t.start(); print("started"); return t; }
class ScriptThreads : public LangNatives {
protected:
    Class* main = nullptr;

    // Builds the two Runnable classes and the class that starts threads on them. The base set-up
    // has to run first because these classes refer to LThread; and LRunnable;.
    void SetUp() override {
        LangNatives::SetUp();
        ClassWriter w("LW;");
        Code c{w, "LW;"};
        w.implements("LRunnable;");
        SyntaxTree sleep = c.call("LThread;", "sleep", "(F)", {c.f(10.0f)}, {c.classRef("LThread;")});
        // Slot 0 is the object and slot 1 is i, hence the count of 2 at the end. Each pass prints,
        // sleeps for 10 ms and then increments i, so a pass is finished by the frame that wakes
        // the thread.
        w.method("run", "()V", 0,
                 w.tree(c.voidBody({c.local(1, "I", {c.i(0)}),
                                    c.whileLoop(c.bin(LT, c.loc(1), c.i(3)), c.block({c.print(c.bin(ADD, c.s("w"), c.loc(1))), sleep, c.op(23, {c.loc(1)})})),
                                    c.drop(1)})),
                 2);
        load(w);
        ClassWriter e("LE;");
        e.implements("LRunnable;");
        e.emptyMethod("run", "()V");
        load(e);

        ClassWriter m("LMain;");
        Code cm{m, "LMain;"};
        // The second character of the descriptor names the method: "LW;" gives spawnW and "LE;"
        // gives spawnE. Both are static, so slot 0 is free for the new thread.
        for (const char* runner : {"LW;", "LE;"}) {
            std::string name = std::string("spawn") + runner[1];
            m.method(name, "()LThread;", 8,
                     m.tree(cm.body({cm.local(0, "LThread;", {cm.newObject("LThread;", {cm.newObject(runner, {}), cm.s("worker")})}),
                                     cm.call("LThread;", "start", "()", {}, {SyntaxTree(JT_LOCAL_REF, 0)}), cm.print(cm.s("started"))},
                                    cm.loc(0))),
                     1);
        }
        main = load(m);
    }
    // Leaves "started" in the print text as well, which the expected texts below have to include.
    Instance* spawn(const char* which) {
        auto v = call(main, which);
        return v ? v->asObject() : nullptr;
    }
    int isAlive(Instance* t) { return callInt(threadCls, "isAlive", {}, t); }
};

TEST_F(ScriptThreads, StartedThreadsRunInSlicesAndSleep) {
    Instance* t = spawn("spawnW");
    ASSERT_TRUE(t);
    // start() makes the thread alive but does not run its loop; w0 has to wait for the first
    // frame.
    EXPECT_EQ(gPrinted, "started\n");
    EXPECT_EQ(isAlive(t), 1);
    frame(0.0f);
    EXPECT_EQ(gPrinted, "started\nw0\n");
    frame(5.0f);
    EXPECT_EQ(gPrinted, "started\nw0\n") << "still asleep";
    // Counting from the first frame, the thread sleeps until 10. The clock stood at 5 before and
    // is 11 now, so it prints w1 and sleeps until 21.
    frame(6.0f);
    EXPECT_EQ(gPrinted, "started\nw0\nw1\n");
    frame(11.0f);
    // The frame at 22 printed w2 and this one, at 33, wakes the thread once more: i becomes 3, the
    // loop ends and run() returns.
    frame(11.0f);
    EXPECT_EQ(gPrinted, "started\nw0\nw1\nw2\n");
    EXPECT_EQ(vm_get_int_field_at(t, 0), 0) << "the finished thread was deleted and let go of its object";
    EXPECT_EQ(isAlive(t), 0);
}

TEST_F(ScriptThreads, RunThatEndsAtOnceAndStop) {
    Instance* quick = spawn("spawnE");
    EXPECT_EQ(vm_get_int_field_at(quick, 0), 0) << "an empty run() ends the thread at once";
    Instance* t = spawn("spawnW");
    // Stopping takes effect within the call, without a frame: the handle in the object is cleared
    // straight away, though the object itself stays usable.
    call(threadCls, "stop", {}, t);
    EXPECT_EQ(vm_get_int_field_at(t, 0), 0);
    frame(1.0f);
    EXPECT_EQ(gPrinted, "started\nstarted\n") << "a stopped thread never runs";
    // Without an engine thread every call does nothing.
    call(threadCls, "start", {}, t);
    call(threadCls, "suspend", {}, t);
    EXPECT_EQ(callInt(threadCls, "getPriority", {}, t), 0);
    // newInstance runs no constructor, so init was not called and this object has had no engine
    // thread at all.
    Instance* bare = threadCls->newInstance();
    call(threadCls, "start", {}, bare);
    EXPECT_EQ(isAlive(bare), 0);
}

TEST_F(ScriptThreads, SuspendResumePriorityAndDaemon) {
    Instance* t = spawn("spawnW");
    // Turns the handle in the object into the engine thread, so that the natives' effects can be
    // checked from both sides.
    Thread* engine = Thread::fromHandle(static_cast<Handle>(vm_get_int_field_at(t, 0)));
    ASSERT_TRUE(engine);
    call(threadCls, "setPriority", {intValue(-3)}, t);
    EXPECT_EQ(callInt(threadCls, "getPriority", {}, t), -3);
    EXPECT_EQ(engine->priority, -3);
    // Back to 0 before the frames below, because the frame step passes over threads with a
    // negative priority.
    call(threadCls, "setPriority", {intValue(0)}, t);
    call(threadCls, "setDaemon", {intValue(1)}, t);
    EXPECT_TRUE(engine->is(kThreadDaemon));
    call(threadCls, "setDaemon", {intValue(0)}, t);
    EXPECT_FALSE(engine->is(kThreadDaemon));
    call(threadCls, "suspend", {}, t);
    // The thread has not run yet, so a suspended one prints nothing more. After resume the next
    // frame gives it its first slice.
    frame(1.0f);
    EXPECT_EQ(gPrinted, "started\n");
    call(threadCls, "resume", {}, t);
    frame(1.0f);
    EXPECT_EQ(gPrinted, "started\nw0\n");
}

// A thread waits on an object until another notifies it; without a target a Thread runs its own run().
TEST_F(ScriptThreads, MonitorsAndOwnRun) {
    // class Box { int ready; }
    // class Waiter extends Thread { Box box; void run() { print("waiting"); box.wait(); print("woken " + box.ready); } }
    // class Notifier extends Thread { Box box; void run() { box.ready = 7; print("notify"); box.notify(); } }
    ClassWriter box("LBox;");
    box.field("ready", "I");
    Class* boxCls = load(box);
    ClassWriter waiter("LWaiter;", "LThread;");
    Code cw{waiter, "LWaiter;"};
    waiter.field("box", "LBox;");
    // The same field tree serves twice: as the object to wait on and as the start of the path to
    // ready. The latter is read after the wake-up, so it sees the notifier's value.
    SyntaxTree boxField = cw.fieldRef("LWaiter;", "box", "LBox;");
    waiter.method("run", "()V", 0,
                  waiter.tree(cw.voidBody({cw.print(cw.s("waiting")), cw.call("LBox;", "wait", "()", {}, {boxField}),
                                           cw.print(cw.bin(ADD, cw.s("woken "), cw.name({boxField, cw.fieldRef("LBox;", "ready", "I")})))})),
                  1);
    Class* waiterCls = load(waiter);
    ClassWriter notifier("LNotifier;", "LThread;");
    Code cn{notifier, "LNotifier;"};
    notifier.field("box", "LBox;");
    SyntaxTree nBox = cn.fieldRef("LNotifier;", "box", "LBox;");
    // ready is set before notify, so the woken thread cannot read the old 0. Here notify is found
    // by its name at run time, whereas the waiter's call names the class and signature.
    notifier.method("run", "()V", 0,
                    notifier.tree(cn.voidBody({cn.set(cn.name({nBox, cn.fieldRef("LBox;", "ready", "I")}), cn.i(7)), cn.print(cn.s("notify")),
                                               cn.callByName("notify", {}, {nBox})})),
                    1);
    Class* notifierCls = load(notifier);

    Instance* shared = boxCls->newInstance();
    Instance* w = waiterCls->newInstance();
    Instance* n = notifierCls->newInstance();
    w->getFieldByName("box")->setObject(shared);
    n->getFieldByName("box")->setObject(shared);
    // init has to be called by hand since no constructor ran, and it must precede start, which
    // does nothing without an engine thread. target stays null, so each thread runs its own run().
    for (Instance* t : {w, n}) {
        call(threadCls, "init", {stringValue("t")}, t);
        call(threadCls, "start", {}, t);
    }
    // One frame is enough for the whole exchange: the waiter blocks, the notifier runs and the
    // woken waiter gets another slice in the same step.
    frame(1.0f);
    EXPECT_EQ(gPrinted, "waiting\nnotify\nwoken 7\n");
    EXPECT_EQ(shared->waitingCount(), 0);
}

} // namespace

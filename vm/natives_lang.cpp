/*
 * Implements the native methods of the script classes Thread, Object, Math, String, Float and
 * Integer, and lists them in one table that registerLangNatives hands to the VM. Handlers that
 * need a receiver or arguments unpack them first, then work through the VM or the C library and
 * wrap the answer in a NativeResult. The Thread handlers share a two-way link: the script object
 * holds the engine thread's handle in an int field, and the thread points back through owner. init
 * sets both sides; stop, a repeated init and a start that finishes at once cut both.
 */
#include "vm/natives_lang.h"

#include "runtime/core/format.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"
#include "vm/classes/class.h"
#include "vm/objects/field_api.h"
#include "vm/objects/instance.h"
#include "vm/jvm.h"
#include "vm/run/thread.h"
#include "vm/vm_error.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The engine thread of a script Thread object; null when it has none.
Thread* engineThread(Instance* self) {
    if (!self) return nullptr;
    // The field holds a handle number, not a pointer, so the thread is looked up anew on each
    // call.
    return Thread::fromHandle(static_cast<Handle>(vm_get_int_field_at(self, JVM::kNativePtrField)));
}

// Cuts the link between a script Thread object and its engine thread.
void unlink(Instance* self, Thread* t) {
    // The collector marks the owner of each thread in the scheduler's lists, so clearing it also
    // ends the thread's hold on the script object.
    t->owner = nullptr;
    vm_set_int_field_at(self, JVM::kNativePtrField, 0);
}

Instance* self(CallInfo* call) {
    Instance* object = nullptr;
    // No outs are passed, so declared parameters are only checked for presence. A static call
    // gives null.
    call->parseParameters(&object);
    return object;
}

const char* selfText(CallInfo* call) { return JVM::stringText(self(call)); }

[[noreturn]] void failAt(CallInfo* call, const char* message) {
    char suffix[kMessageSize];
    call->jvm->positionSuffix(suffix, sizeof suffix, false);
    // The message is passed as an argument, not as the format, so percent signs in a quoted script
    // format are printed as they stand.
    vmErrorf("%s%s", message, suffix);
}

constexpr std::size_t kAppendLimit = 255;

} // namespace

// --- Thread ---------------------------------------------------------------------------------------

NativeResult nativeThreadInit(CallInfo* call) {
    Instance* receiver = nullptr;
    std::int32_t name = 0;
    call->parseParameters(&receiver, &name);
    if (!receiver) return NativeResult();
    // A second init gives the object a new thread; the old one, never to be started, goes.
    if (Thread* old = engineThread(receiver)) {
        // Unlinking clears the field and the old owner before the new thread takes their place
        // below.
        unlink(receiver, old);
        old->kill();
    }
    // The name arrives as a text handle; a missing text becomes an empty name.
    const char* text = JVM::peerText(static_cast<Handle>(name));
    // The flag makes isAlive answer 0 and lets start accept the thread; start clears it.
    Thread* t = new Thread(call->jvm, 0, kThreadNotStarted, text ? text : "");
    t->owner = receiver;
    vm_set_int_field_at(receiver, JVM::kNativePtrField, static_cast<std::int32_t>(t->handle()));
    return NativeResult();
}

// Runs run() of the object in "target" on the thread; an object without a target runs its own
// run(), as a Thread subclass that overrides it expects.
NativeResult nativeThreadStart(CallInfo* call) {
    Instance* receiver = self(call);
    Thread* t = engineThread(receiver);
    // A second start does nothing, because the flag is gone, or the link is if run() finished at
    // once.
    if (!t || !t->is(kThreadNotStarted)) return NativeResult();
    Instance* target = vm_get_instance_field(receiver, "target", "LRunnable;");
    if (!target) target = receiver;
    t->flags &= ~kThreadNotStarted;
    t->pushArguments(nullptr);
    if (target->callMethodByName(t, "run") != 0) {
        // Done at once (a native or an empty run()): nothing is left for the scheduler.
        t->kill();
        unlink(receiver, t);
    }
    return NativeResult();
}

// After this the object has no engine thread: isAlive answers 0, and start does nothing until init
// is called again. A second stop finds nothing to kill.
NativeResult nativeThreadStop(CallInfo* call) {
    Instance* receiver = self(call);
    if (Thread* t = engineThread(receiver)) {
        t->kill();
        unlink(receiver, t);
    }
    return NativeResult();
}

NativeResult nativeThreadSleep(CallInfo* call) {
    float ms = 0.0f;
    call->parseParameters(nullptr, &ms);
    // The calling thread sleeps; no receiver is asked for.
    call->thread->sleep(ms);
    return NativeResult();
}

NativeResult nativeThreadSuspend(CallInfo* call) {
    // Acts on the thread of the receiver, which need not be the calling one.
    if (Thread* t = engineThread(self(call))) t->suspend();
    return NativeResult();
}

NativeResult nativeThreadResume(CallInfo* call) {
    if (Thread* t = engineThread(self(call))) t->resume();
    return NativeResult();
}

NativeResult nativeThreadSetDaemon(CallInfo* call) {
    Instance* receiver = nullptr;
    std::int32_t on = 0;
    call->parseParameters(&receiver, &on);
    if (Thread* t = engineThread(receiver)) {
        // Any nonzero value switches the flag on.
        if (on) t->flags |= kThreadDaemon;
        else t->flags &= ~kThreadDaemon;
    }
    return NativeResult();
}

// Alive: started and neither finished nor killed.
NativeResult nativeThreadIsAlive(CallInfo* call) {
    Thread* t = engineThread(self(call));
    bool alive = t && !t->is(kThreadNotStarted | kThreadFinished | kThreadDead);
    return NativeResult(static_cast<std::int32_t>(alive ? 1 : 0));
}

NativeResult nativeThreadGetPriority(CallInfo* call) {
    Thread* t = engineThread(self(call));
    // 0 stands both for a priority of 0 and for an object without an engine thread.
    return NativeResult(static_cast<std::int32_t>(t ? t->priority : 0));
}

NativeResult nativeThreadSetPriority(CallInfo* call) {
    Instance* receiver = nullptr;
    std::int32_t priority = 0;
    call->parseParameters(&receiver, &priority);
    if (Thread* t = engineThread(receiver)) t->priority = priority;
    return NativeResult();
}

// --- Object ---------------------------------------------------------------------------------------

// The class descriptor and, in hexadecimal, a number that tells objects apart. The design wrote the
// object's address there; a script must never learn an address, so it is the object's serial.
NativeResult nativeObjectToString(CallInfo* call) {
    Instance* object = self(call);
    if (!object) return NativeResult(static_cast<Instance*>(nullptr));
    const char* descriptor = object->cls ? object->cls->getName() : "";
    char text[kMessageSize];
    // An object of class "LObject;" with serial 26 reads "LObject;<1a>"; without a class only
    // "<1a>" is left.
    formatText(text, "%s<%x>", descriptor, object->serial);
    return NativeResult(call->jvm->newString(text));
}

NativeResult nativeObjectDisableGC(CallInfo* call) {
    // Pinning is a flag, not a count: however often disableGC was called, one enableGC undoes it.
    if (Instance* object = self(call)) object->pin();
    return NativeResult();
}

NativeResult nativeObjectEnableGC(CallInfo* call) {
    if (Instance* object = self(call)) object->unpin();
    return NativeResult();
}

NativeResult nativeObjectWait(CallInfo* call) {
    // The calling thread is the one that waits, on the receiver as its monitor.
    if (Instance* object = self(call)) object->wait(call->thread);
    return NativeResult();
}

NativeResult nativeObjectNotify(CallInfo* call) {
    if (Instance* object = self(call)) object->notifyOne();
    return NativeResult();
}

NativeResult nativeObjectNotifyAll(CallInfo* call) {
    if (Instance* object = self(call)) object->notifyAll();
    return NativeResult();
}

// --- Math -----------------------------------------------------------------------------------------

NativeResult nativeMathRandomize(CallInfo* call) {
    // The time passes through a 64-bit integer first, so a value beyond 32 bits wraps when it is
    // narrowed to the seed.
    std::srand(static_cast<unsigned>(static_cast<std::int64_t>(call->jvm->now())));
    return NativeResult();
}

NativeResult nativeMathSetRandSeed(CallInfo* call) {
    std::int32_t seed = 0;
    call->parseParameters(nullptr, &seed);
    // The C library's generator is shared by the whole process, so a seed set here also affects
    // other users of std::rand. Equal seeds repeat the same sequence.
    std::srand(static_cast<unsigned>(seed));
    return NativeResult();
}

// r / 32767 for r in 0 .. 32766: never 1.0.
NativeResult nativeMathRandom(CallInfo*) {
    // Keeping 15 bits gives the same range whatever the library's RAND_MAX is. The top value is
    // folded onto the one below, so the largest result is about 0.99997.
    int r = std::rand() & 0x7FFF;
    if (r == 0x7FFF) r = 0x7FFE;
    const float scale = 1.0f / 32767.0f;
    return NativeResult(static_cast<float>(r) * scale);
}

NativeResult nativeMathSqrt(CallInfo* call) {
    float f = 0.0f;
    call->parseParameters(nullptr, &f);
    // The float overload is needed: NativeResult refuses a double. A negative argument gives NaN.
    return NativeResult(std::sqrt(f));
}

// --- String ---------------------------------------------------------------------------------------

NativeResult nativeStringToken(CallInfo* call) {
    Instance* receiver = nullptr;
    std::int32_t index = 0, delimiters = 0;
    call->parseParameters(&receiver, &index, &delimiters);
    const char* text = JVM::stringText(receiver);
    if (!text || index < 0) return NativeResult(static_cast<Instance*>(nullptr));
    const char* delims = JVM::peerText(static_cast<Handle>(delimiters));
    // The tokenizer gets a writable copy, since the String's own text is shared by everyone who
    // holds that String.
    std::vector<char> copy(text, text + std::strlen(text) + 1);
    char* cursor = copy.data();
    char* token = nullptr;
    for (std::int32_t i = 0; i <= index; ++i) {
        // The first pass hands over the text, later ones null to go on from cursor. With tokens a,
        // b and c, index 1 takes two passes and returns b; index 3 runs out on the fourth and
        // returns null. Each call starts again from the beginning.
        token = strTokenize(i == 0 ? copy.data() : nullptr, delims ? delims : "", cursor);
        if (!token) return NativeResult(static_cast<Instance*>(nullptr));
    }
    return NativeResult(call->jvm->newString(token));
}

NativeResult nativeStringIntValue(CallInfo* call) {
    const char* text = selfText(call);
    // A receiver without text counts as 0.
    return NativeResult(static_cast<std::int32_t>(text ? parseInt(text) : 0));
}

NativeResult nativeStringFloatValue(CallInfo* call) {
    const char* text = selfText(call);
    return NativeResult(text ? parseFloat(text) : 0.0f);
}

// The edit of a text field: backspace removes the last character, a printable code appends its low
// byte; the text holds at most 255 characters, so at the limit nothing more is appended.
NativeResult nativeStringAppend(CallInfo* call) {
    Instance* receiver = nullptr;
    std::int32_t code = 0;
    call->parseParameters(&receiver, &code);
    const char* text = JVM::stringText(receiver);
    std::string s = text ? text : "";
    // The cut comes before the edit, so a backspace on 300 characters leaves 254, not 299.
    if (s.size() > kAppendLimit) s.resize(kAppendLimit);
    if (code == 8) {
        if (!s.empty()) s.pop_back();
    } else if (code >= 32) {
        // Code 0x141 appends 'A' (0x41). Code 0x100 has a zero low byte and is skipped, since a
        // zero would end the text.
        char c = static_cast<char>(code & 0xFF);
        if (c != 0 && s.size() < kAppendLimit) s += c;
    }
    // The edited text is returned as a String and the receiver keeps its own, so the script must
    // store the result.
    return NativeResult(call->jvm->newString(s.c_str()));
}

NativeResult nativeStringLength(CallInfo* call) { return NativeResult(static_cast<std::int32_t>(JVM::stringLength(self(call)))); }

// --- Float and Integer ----------------------------------------------------------------------------

bool isFloatFormat(const char* format) {
    if (!format) return false;
    int conversions = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        // The pointer now rests on the second percent sign, so the loop's step passes the whole
        // pair and no conversion is counted.
        if (*p == '%') continue;
        if (*p == '0') ++p;
        // At most three digits are taken here and after the point, which bounds width and
        // precision to 999.
        for (int digits = 0; *p >= '0' && *p <= '9'; ++p)
            if (++digits > 3) return false;
        if (*p == '.') {
            ++p;
            for (int digits = 0; *p >= '0' && *p <= '9'; ++p)
                if (++digits > 3) return false;
        }
        if (*p == 'h' || *p == 'l' || *p == 'L') ++p;
        // A lone percent sign at the end also fails here, before the loop could step past the
        // terminator.
        if (*p != 'f' || ++conversions > 1) return false;
    }
    // Plain text without a conversion is accepted too; the value is then simply not printed.
    return true;
}

NativeResult nativeFloatToString(CallInfo* call) {
    float value = 0.0f;
    std::int32_t formatPeer = 0;
    call->parseParameters(nullptr, &value, &formatPeer);
    const char* format = JVM::peerText(static_cast<Handle>(formatPeer));
    // This check must stay ahead of the formatText call below, which uses the script's text as its
    // format string.
    if (!isFloatFormat(format)) {
        char message[kMessageSize];
        // Only the first 64 characters of the format are quoted, to keep the message short.
        if (format) formatText(message, "Float.toString: unsupported format \"%s\"", std::string(format).substr(0, 64).c_str());
        else formatText(message, "Float.toString: no format");
        failAt(call, message);
    }
    char text[1024];
    formatText(text, format, value);
    return NativeResult(call->jvm->newString(text));
}

NativeResult nativeIntegerToString(CallInfo* call) {
    std::int32_t value = 0;
    call->parseParameters(nullptr, &value);
    // The longest result, -2147483648, takes 11 characters and the terminator.
    char text[16];
    formatText(text, "%d", value);
    return NativeResult(call->jvm->newString(text));
}

NativeResult nativeIntegerToHexString(CallInfo* call) {
    std::int32_t value = 0;
    call->parseParameters(nullptr, &value);
    char text[16];
    // The result is ten characters long for any value: 255 gives 0x000000ff and -1 gives
    // 0xffffffff.
    formatText(text, "0x%08x", value);
    return NativeResult(call->jvm->newString(text));
}

// --- registration ---------------------------------------------------------------------------------

const NativeRegistration kLangNatives[] = {
    {"LThread;", "init", "(LString;)V", nativeThreadInit},
    {"LThread;", "start", "()V", nativeThreadStart},
    {"LThread;", "stop", "()V", nativeThreadStop},
    {"LThread;", "sleep", "(F)V", nativeThreadSleep},
    {"LThread;", "suspend", "()V", nativeThreadSuspend},
    {"LThread;", "resume", "()V", nativeThreadResume},
    {"LThread;", "setDaemon", "(I)V", nativeThreadSetDaemon},
    {"LThread;", "isAlive", "()I", nativeThreadIsAlive},
    {"LThread;", "getPriority", "()I", nativeThreadGetPriority},
    {"LThread;", "setPriority", "(I)V", nativeThreadSetPriority},
    {"LObject;", "toString", "()LString;", nativeObjectToString},
    {"LObject;", "disableGC", "()V", nativeObjectDisableGC},
    {"LObject;", "enableGC", "()V", nativeObjectEnableGC},
    {"LObject;", "wait", "()V", nativeObjectWait},
    {"LObject;", "notify", "()V", nativeObjectNotify},
    {"LObject;", "notifyAll", "()V", nativeObjectNotifyAll},
    {"LMath;", "randomize", "()V", nativeMathRandomize},
    {"LMath;", "setrandseed", "(I)V", nativeMathSetRandSeed},
    {"LMath;", "random", "()F", nativeMathRandom},
    {"LMath;", "sqrt", "(F)F", nativeMathSqrt},
    {"LString;", "token", "(ILString;)LString;", nativeStringToken},
    {"LString;", "intValue", "()I", nativeStringIntValue},
    {"LString;", "floatValue", "()F", nativeStringFloatValue},
    {"LString;", "append", "(I)LString;", nativeStringAppend},
    {"LString;", "length", "()I", nativeStringLength},
    {"LString;", "finalize", "()V", JVM::nativeStringFinalize},
    {"LFloat;", "toString", "(FLString;)LString;", nativeFloatToString},
    {"LInteger;", "toString", "(I)LString;", nativeIntegerToString},
    {"LInteger;", "toHexString", "(I)LString;", nativeIntegerToHexString},
};
// The header declares the array without a size, so other files need this count to walk it.
const int kLangNativeCount = static_cast<int>(sizeof kLangNatives / sizeof kLangNatives[0]);

void registerLangNatives(JVM& vm) {
    // A new handler needs a row in the table. Its descriptor must agree with the variables the
    // handler passes to parseParameters, as a mismatch shows only when a script makes the call.
    for (const NativeRegistration& r : kLangNatives) vm.registerNative(r.classDescriptor, r.methodName, r.descriptor, r.handler);
}

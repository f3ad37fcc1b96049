/*
 * Runs a script method on behalf of the engine and, where it can, collects its int result. The
 * arguments go onto a new thread's stack, the method is started, and the thread is then either
 * left alive to continue later or unwound and deleted here. The object's GameType node must be
 * fetched first, and without it nothing is called.
 */
#include "framework/objects/script_calls.h"

#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "runtime/core/format.h"
#include "vm/classes/class.h"
#include "vm/jvm.h"
#include "vm/objects/instance.h"
#include "vm/objects/value.h"
#include "vm/run/thread.h"

#include <cstring>

void pushScriptArgs(GameInstancePayload*, Thread* thread, const ScriptArg* args) {
    JVM* vm = thread->jvm();
    int n = 0;
    for (const ScriptArg* a = args; a && a->code != 0; ++a) {
        switch (a->code) {
        case 2:
            thread->push(new Value(TypeRef(vm->typeInt()), Value::rawOf(a->i)));
            break;
        case 3:
            thread->push(new Value(TypeRef(vm->typeFloat()), Value::rawOf(a->f)));
            break;
        case 4: {
            Value* v = new Value;
            if (a->object && a->object->cls)
                v->type.set(vm, a->object->cls->getName());
            else
                v->type = TypeRef(vm->typeNull());
            // The type is set from the object's class, or to the null type, before the reference
            // is stored.
            v->setObject(a->object);
            thread->push(v);
            break;
        }
        default:
            // This continues the for loop, not the switch, so a skipped code is not counted.
            continue;
        }
        ++n;
    }
    // The count goes on top: control(0.5) pushes the float 0.5 and then the int 1.
    thread->push(new Value(TypeRef(vm->typeInt()), Value::rawOf(static_cast<std::int32_t>(n))));
}

int callObjectScriptV(GameInstancePayload* payload, const char* name, const ScriptArg* args) {
    if (!payload || !payload->scriptObject) return 0;
    ResourceNode* type = payload->gameType.node();
    if (!type) return 0;
    type->setRequestedDetail(1.0f);
    if (!type->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f)) return 0;
    Instance* object = payload->scriptObject;
    JVM* vm = object->jvm();

    char threadName[kScriptThreadNameMax + 1];
    formatText(threadName, "THRD-RUNVMI %s", type->alias ? type->alias : "");
    bool sync = std::strcmp(name, "getInfo") == 0;
    Thread* thread = new Thread(vm, 10, sync ? kThreadKeep : 0, threadName);
    pushScriptArgs(payload, thread, args);
    int completed = object->callMethodByName(thread, name);
    if (completed == 0) thread->run(0.0f);
    // A method that waits or sleeps goes on under the scheduler; one that ended goes now, rather
    // than waiting for the scheduler to find it finished.
    bool answers = sync || completed != 0;
    // An unfinished thread is left alive, so it must not be touched after this return.
    if (!answers && !thread->is(kThreadFinished)) return 0;

    int result = 0;
    Frame* base = thread->baseFrame();
    while (thread->frame() != base) delete thread->frame();
    if (answers && !base->stack.isEmpty()) {
        Value* v = thread->pop();
        result = v->asInt();
        delete v;
    }
    thread->kill();
    delete thread;
    return result;
}

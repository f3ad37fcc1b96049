// Calls from the engine into a game object's script object.
//
// Every engine call of a script method of a game object (control, drive, animate, update,
// reCreate, getInfo, handleEvent) goes through callObjectScriptV, which runs the method on a fresh
// thread named "THRD-RUNVMI <game type alias>". The method runs at once; one that waits or sleeps
// goes on in later frames under the scheduler, except "getInfo", whose thread is synchronous: its
// int result is what the call returns.
#pragma once

#include <cstdint>

class GameInstancePayload;
class Instance;
class Thread;

// One argument of a script call. Codes: 2 int, 3 float, 4 script object (null pushes a null
// reference); 0 ends a list; other codes are skipped.
struct ScriptArg {
    int code = 0;
    std::int32_t i = 0;
    float f = 0.0f;
    Instance* object = nullptr;

    static ScriptArg ofInt(std::int32_t v) { return {2, v, 0.0f, nullptr}; }
    static ScriptArg ofFloat(float v) { return {3, 0, v, nullptr}; }
    static ScriptArg ofObject(Instance* o) { return {4, 0, 0.0f, o}; }
};

inline constexpr int kScriptThreadNameMax = 63;

// Calls method name of the payload's script object with the arguments (ended by code 0, or null
// for none). The method's int result for "getInfo", else 0; 0 without calling when there is no
// script object or the object's GameType node cannot be fetched.
int callObjectScriptV(GameInstancePayload* payload, const char* name, const ScriptArg* args);
template <class... A> int callObjectScript(GameInstancePayload* payload, const char* name, const A&... args) {
    const ScriptArg list[] = {args..., ScriptArg{}};
    return callObjectScriptV(payload, name, list);
}

// Pushes the arguments onto the thread's base frame, then their count.
void pushScriptArgs(GameInstancePayload* payload, Thread* thread, const ScriptArg* args);

// What the handlers share: texts, file names from scripts, and the value classes.
#include "framework/script_api/script_api.h"

#include "runtime/core/error.h"
#include "runtime/files/osfile.h"
#include "vm/classes/class.h"
#include "vm/jvm.h"
#include "vm/objects/field_api.h"
#include "vm/run/thread.h"

// Natives convert script arguments into C++ values here and build the objects they hand back.
// Texts are resolved by handle through the VM, while vectors and angles are copied field by field,
// so a changed struct reaches the script only through a write call. The readers turn a null object
// into zeros; the makers write only into an object they actually got.
const char* scriptText(std::int32_t handle) { return JVM::peerText(static_cast<Handle>(handle)); }

bool scriptPathAllowed(const char* path, const char* use) {
    // A native that needs a name therefore tests for null itself, as System.openLib does before it
    // calls here.
    if (!path) return true;  // no name leads nowhere; the native says what it does then
    if (osPathStaysInside(path)) return true;
    logError("Script file name refused (%s): \"%s\" leaves the game folder", use, path);
    return false;
}

Vector3 readVector3(Instance* v) {
    if (!v) return Vector3{0.0f, 0.0f, 0.0f};
    return Vector3{vm_get_float_field(v, "x"), vm_get_float_field(v, "y"), vm_get_float_field(v, "z")};
}

void writeVector3(Instance* v, const Vector3& value) {
    vm_set_float_field(v, "x", value.x);
    vm_set_float_field(v, "y", value.y);
    vm_set_float_field(v, "z", value.z);
}

Ypr readYpr(Instance* o) {
    if (!o) return Ypr{0.0f, 0.0f, 0.0f};
    return Ypr{vm_get_float_field(o, "y"), vm_get_float_field(o, "p"), vm_get_float_field(o, "r")};
}

void writeYpr(Instance* o, const Ypr& value) {
    vm_set_float_field(o, "y", value.y);
    vm_set_float_field(o, "p", value.p);
    vm_set_float_field(o, "r", value.r);
}

Instance* newScriptObject(CallInfo* call, const char* descriptor) {
    // With no thread the lookup starts from no class. A class that is not found gives null, which
    // newVector3 and newYpr pass on to their caller.
    Class* from = call->thread ? call->thread->currentClass() : nullptr;
    Class* cls = call->jvm->getClassByName(from, descriptor, false);
    return cls ? cls->newInstance() : nullptr;
}

Instance* newVector3(CallInfo* call, const Vector3& value) {
    Instance* v = newScriptObject(call, "LVector3;");
    if (v) writeVector3(v, value);
    return v;
}

Instance* newYpr(CallInfo* call, const Ypr& value) {
    Instance* o = newScriptObject(call, "LYpr;");
    if (o) writeYpr(o, value);
    return o;
}

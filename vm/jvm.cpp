/*
 * Sets up and tears down the machine, and passes resource lookups on to the host, answering 0 or
 * null when there is none. The type pointers stay null until init() interns them, so init() has to
 * run before code that compares types, and after setHost() if the system classes are to load.
 */
#include "vm/jvm.h"

#include "runtime/core/block_pool.h"
#include "runtime/core/timer.h"
#include "vm/classes/class.h"
#include "vm/host.h"
#include "vm/objects/instance.h"
#include "vm/run/operators.h"
#include "vm/run/thread.h"

#include <cstring>

JVM::JVM()
    : operators_(std::make_unique<Operators>(this)), registryPool_(std::make_unique<CellPool>(sizeof(RegistryNode), 64)), natives_(this), clock_(timerMs) {
    vmChannel_.open("VirtualMachine");
    scriptLog_.open("Script log");
}

JVM::~JVM() { finalizeAll(); }

// Null puts timerMs back, so now() can call clock_ without a check.
void JVM::setClock(Clock clock) { clock_ = clock ? clock : timerMs; }

// The system pack's game types 43, 35 and 37 carry the classes every script relies on; loading
// them loads their classes.
void JVM::init() {
    // A repeated init() keeps the interned pointers and only asks the host for the classes again.
    if (!typeI_) {
        typeI_ = types_.intern("I");
        typeF_ = types_.intern("F");
        typeNull_ = types_.intern("L;");
        typeV_ = types_.intern("V");
        typeS_ = types_.intern("LString;");
        typeText_ = types_.intern("$text");
        typeRef_ = types_.intern("$ref");
    }
    if (host_) {
        for (int local : {43, 35, 37}) {
            std::uint32_t id = host_->resourceId("system.rpk", local);
            if (id) host_->loadClassResource(id);
        }
    }
}

void JVM::positionSuffix(char* out, std::size_t size, bool inForm) const {
    formatTextN(out, size, inForm ? " in file \"%s\" at line %d" : " at file \"%s\" at line %d", sourceFile_ ? sourceFile_ : "",
                sourceLine_);
}

int JVM::registerNative(const char* classDescriptor, const char* methodName, const char* descriptor, NativeHandler handler) {
    natives_.add(classDescriptor, methodName, descriptor, handler);
    return 1;
}

std::uint32_t JVM::resourceId(const char* packFileName, int localNumber) {
    return host_ && packFileName ? host_->resourceId(packFileName, localNumber) : 0;
}

const char* JVM::packFileNameOf(std::uint32_t id) { return host_ ? host_->packFileNameOf(id) : nullptr; }

// Call this while the thread is still linked, since the cursor moves on through its next(); a
// cursor thread outside the runnable list leaves null.
void JVM::forgetThread(Thread* thread) {
    if (cursor_ != thread) return;
    cursor_ = thread->inRunnable ? static_cast<Thread*>(thread->next()) : nullptr;
}

// The script virtual machine: one JVM object holds the whole machine. The game world creates it,
// gives it its host (host.h), interpreter (interpreter.h) and compiler (source_compiler.h), runs
// init(), registers the natives, calls update() once per frame and deletes it at shutdown. The
// three seams are the only ways out of the VM: resources and engine objects through the host, tree
// walking through the interpreter, source files through the compiler.
//
// What it owns:
// - the class registry (512 buckets by a hash of the descriptor) and the classes, with their
//   class data, constant pools and trees; the compilation units in progress;
// - the native table; the type table and the text table (interned texts);
// - the instance lists: collectable, pinned, finalize queue, finalized. Every object is in one;
// - the thread lists: runnable and waiting; the scheduler's cursor.
//
// Values carry a 64-bit payload: ints and floats stay 32-bit, references are Instance pointers.
// A "ptr" field that scripts can see (a String's text, a Native object's peer, a script Thread's
// engine thread, an array's element vector) holds a handle (runtime/core/handles.h), never an address.
//
// Class loading: a class is found in the registry first, then through the host in the resource
// packs, "system" package "lang" before the imports of the class that asks. Class files are read
// field by field with bounds checks; a damaged one is refused with a script VM error.
//
// Each frame: the finalize queue is run, a collection happens when more than 100 objects were
// made since the last one, then the threads run in weighted round-robin slices within the budget;
// inside a slice a collection may happen at the interpreter's safe points (safePoint).
// Collector roots: the host's game objects, every thread (its owner, the monitor it waits on, its
// frames' stacks and locals), the statics of linked classes, pinned objects and objects the engine
// holds (retainRoot). Unreachable objects are finalized, then deleted by flushDeleteList, unless a
// finalizer made them reachable again; such an object goes back to the collectable list.
//
// Every error is fatal: it goes through vmError (vm_error.h) with "!" in front, code -1.
#pragma once

#include "runtime/core/error.h"
#include "runtime/containers/list.h"
#include "vm/objects/container.h"
#include "vm/objects/object_list.h"
#include "vm/native.h"
#include "vm/objects/string_table.h"
#include "vm/run/method_cache.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

class FlatCode;
class ByteWriter;
class CCD;
class CellPool;
class Class;
class ConstantPool;
class Datum;
class Instance;
class Interpreter;
class Operators;
class SourceCompiler;
class Thread;
class TreeNode;
class Value;
class VmHost;

class JVM {
public:
    // Field indexes that native code relies on.
    static constexpr int kArrayLengthField = 0;
    static constexpr int kArrayPtrField = 1;
    static constexpr int kNativePtrField = 0;
    static constexpr int kRegistryBuckets = 512;
    static constexpr int kGcThreshold = 100;

    using Clock = float (*)();

    JVM();
    JVM(const JVM&) = delete;
    JVM& operator=(const JVM&) = delete;
    ~JVM();

    void init();

    void setHost(VmHost* host) { host_ = host; }
    VmHost* host() const { return host_; }
    void setInterpreter(Interpreter* interpreter) { interpreter_ = interpreter; }
    // Methods run as flat code (flat_code.h) where their trees allow; off, every method is walked.
    void setFlatCode(bool on) { flatCode_ = on; }
    bool flatCode() const { return flatCode_; }
    Interpreter* interpreter() const { return interpreter_; }
    void setCompiler(SourceCompiler* compiler) { compiler_ = compiler; }
    SourceCompiler* compiler() const { return compiler_; }
    // The engine clock in milliseconds; timerMs unless a test puts its own in place.
    void setClock(Clock clock);
    float now() const { return clock_(); }

    StringBuffer& types() { return types_; }
    StringBuffer& texts() { return texts_; }
    Operators* operators() const { return operators_.get(); }
    const char* typeInt() const { return typeI_; }
    const char* typeFloat() const { return typeF_; }
    const char* typeNull() const { return typeNull_; }
    const char* typeVoid() const { return typeV_; }
    const char* typeString() const { return typeS_; }
    // The type of a flat frame's unfinished '+' chain text (flat_run.cpp): no script can name it.
    const char* typePendingText() const { return typeText_; }
    // The type of a flat frame's reference slot (flat_code.h): no value has it.
    const char* typeReference() const { return typeRef_; }
    bool isStringType(const char* type) const { return type && (type == typeS_ || std::strcmp(type, "LString;") == 0); }
    // --- source position (messages) -------------------------------------------------------------
    void setSourcePosition(const char* file, int line) {
        sourceFile_ = file;
        sourceLine_ = line;
    }
    void setSourceLine(int line) { sourceLine_ = line; }
    const char* sourceFile() const { return sourceFile_; }
    int sourceLine() const { return sourceLine_; }
    // " at file "<file>" at line <n>", or with inForm " in file ...".
    void positionSuffix(char* out, std::size_t size, bool inForm) const;

    // --- conversions ----------------------------------------------------------------------------
    int conversionCost(const char* source, const char* target);
    int convertValue(Value* value, const char* target);
    void numericPromotion(Value* a, Value* b);
    void booleanConversion(Value* v);
    void assignmentConversion(Value* variable, Value* value);
    void stringConversion(Value* a, Value* b);

    // --- class registry -------------------------------------------------------------------------
    static int classHashKey(const char* descriptor);
    Class* findClass(const char* descriptor) const;
    // Registers cls; a class of the same descriptor is replaced (kept alive for its objects).
    void registerClass(Class* cls);
    template <class F> void forEachClass(F f) const;
    int classCount() const { return classCount_; }
    Class* getArrayClass(ConstantPool* pool, Class* context, const char* descriptor);
    CCD* lookupClassData(const char* descriptor) const;
    CCD* findClassData(ConstantPool* pool, Class* context, const char* descriptor);
    CCD* findClassDataByConstant(ConstantPool* pool, int classConstant);
    int getFieldIndex(ConstantPool* pool, int classConstant, const char* name);
    int getMethod(ConstantPool* pool, int classConstant, const char* name, const char* callDescriptor);
    // A new heap text (delete[]) of a JT_TYPE node's descriptor.
    char* getTypeName(ConstantPool* pool, TreeNode* typeNode);
    char* methodDescriptor(ConstantPool* pool, TreeNode* parameters, TreeNode* returnType);
    const char* fieldName(ConstantPool* pool, int classConstant, int index);
    const char* methodName(ConstantPool* pool, int classConstant, int index);
    // The field's declaring class data, as remembered by the last getFieldIndex.
    CCD* lastFieldClass() const { return lastFieldClass_; }
    List& compilationUnits() { return units_; }

    // --- class files ----------------------------------------------------------------------------
    // Reads the classes of a class file; returns the first, null for no bytes or no "TREE".
    Class* addClass(const void* bytes, int size, const char* fileName = nullptr);
    // Reads a class file through Vfs; null when it cannot be read.
    Class* loadClassFile(const char* path);
    // Appends one class's chunks ("TUFA" ... "TREE") to out.
    static void writeClassData(const CCD& ccd, ByteWriter& out);

    // Compiles one source through the compiler seam; compiles every ".java" file below a folder
    // and returns their number (whether they were stale or not).
    int compileSource(const char* path);
    int compileAll(const char* folder);

    // --- finding classes ------------------------------------------------------------------------
    Class* getClass(ConstantPool* pool, int classConstant);
    Class* getClassByName(Class* fromClass, const char* descriptor, bool optional);
    Class* loadClassResource(std::uint32_t id);
    std::uint32_t findInPackages(TreeNode* context, ConstantPool* pool, const char* name);
    std::uint32_t resolveName(const char* package, const char* path, const char* className);
    std::uint32_t resourceId(const char* packFileName, int localNumber);
    const char* packFileNameOf(std::uint32_t id);
    // The pack file of a dotted package name node: its identifiers joined with "\" and ".rpk"
    // (written into out of size bytes).
    void packFileName(TreeNode* packageName, ConstantPool* pool, char* out, std::size_t size) const;

    // --- strings --------------------------------------------------------------------------------
    // The longest text a String holds, in bytes; what would make a longer one is a fatal script
    // error (checkTextLength) rather than an allocation that fails.
    static constexpr std::size_t kMaxTextLength = std::size_t{16} << 20;
    void checkTextLength(std::size_t length) const {
        if (length > kMaxTextLength) [[unlikely]]
            textTooLong(length);
    }
    [[noreturn]] void textTooLong(std::size_t length) const;
    Instance* newString(const char* text);
    // The same for a text of length bytes (without a NUL among them) that the caller measured.
    Instance* newString(const char* text, std::size_t length);
    Value* newStringInstance(const char* text);
    // The text of a String object, or of a String's peer handle; null for none.
    static const char* stringText(Instance* string);
    // The length of stringText's text, from the text table (0 without a text).
    static std::size_t stringLength(Instance* string);
    static const char* peerText(Handle peer);
    // Unbinds a String from its text and releases its reference (what String.finalize does).
    static void releaseStringText(Instance* string);
    // The handler of String.finalize "()V".
    static NativeResult nativeStringFinalize(CallInfo* call);

    // --- natives --------------------------------------------------------------------------------
    int registerNative(const char* classDescriptor, const char* methodName, const char* descriptor, NativeHandler handler);
    NativeTable& natives() { return natives_; }
    // The methods that calls by name found, by class, name and argument types (method_cache.h).
    MethodCache& methodCache() { return methods_; }

    // --- threads and scheduling -----------------------------------------------------------------
    List& runnable() { return runnable_; }
    List& waiting() { return waiting_; }
    Thread* cursor() const { return cursor_; }
    void forgetThread(Thread* thread);
    // The threads waiting on an object (monitor.cpp): null when none ever did; made on the first
    // wait; dropped with the object.
    std::vector<Thread*>* waitersOf(const Instance* object);
    std::vector<Thread*>& makeWaiters(const Instance* object);
    void dropWaiters(const Instance* object);
    int update(float budgetMs);
    int runThreads(float budgetMs, int minPriority);
    // Runs one slice of a thread (Thread::run) as the scheduler does. When no script run is in
    // progress below it, the collector may run at the slice's safe points (safePoint).
    float runSlice(Thread* thread, float budgetMs);

    // --- objects and the collector --------------------------------------------------------------
    ObjectList& collectable() { return collectable_; }
    ObjectList& pinned() { return pinned_; }
    ObjectList& finalizeQueue() { return finalizeQueue_; }
    ObjectList& finalized() { return finalized_; }
    int createdSinceGc = 0;
    // Collections run so far.
    std::uint32_t collections() const { return collections_; }
    // The flat codes of the VM's methods, whose kept frames a collection clears.
    void addFlatCode(FlatCode* code);
    void removeFlatCode(FlatCode* code);
    int runFinalization();
    int gc();
    // Collection inside a slice: the bytes objects, elements and texts take are counted as they
    // are made; once they exceed the debt (what the last collection kept, at least kMinGcDebt),
    // the interpreter's safe points (back jumps and calls) call safePoint, which collects when the
    // thread runs a slice of its own and every reference the threads hold is one the collector
    // reaches, and else looks again after the least debt's bytes more.
    static constexpr std::int64_t kMinGcDebt = std::int64_t{1} << 20;
    void noteAllocation(std::size_t bytes) { gcDebtLeft_ -= static_cast<std::int64_t>(bytes); }
    // The least debt, and whether a collection that kept more makes the debt that (kMinGcDebt
    // and growing, unless a test wants collections at nearly every safe point).
    void setGcDebt(std::int64_t least, bool grows) {
        gcDebtLeft_ = minGcDebt_ = least;
        gcDebtGrows_ = grows;
    }
    bool collectionDue() const { return gcDebtLeft_ < 0; }
    void safePoint(Thread* thread);
    // A collection and the deletion of what it found, with nothing run between (a safe point's):
    // a dead String that only its cell's text ties to the VM is freed as the sweep finds it.
    int gcAndFlush();
    // Whether every variable that the threads' operand stacks borrow is reached from a root: a
    // local of its frame or a field of the frame's object (not, say, a field of an object the
    // walk took off the stack already).
    bool stacksBorrowRootedOnly() const;
    void flushDeleteList();
    // Engine-held objects: while held at least once an object is a collector root.
    void retainRoot(Instance* object);
    void releaseRoot(Instance* object);
    // Drops the holds on an object that goes while held.
    void forgetRoot(const Instance* object);
    // Marks an object as reachable; valid only while a collection marks (VmHost::markRoots).
    void markRoot(Instance* object);
    bool shuttingDown() const { return shuttingDown_; }
    // The VM's message channel ("VirtualMachine"), where System.log writes.
    MessageChannel& messageChannel() { return vmChannel_; }
    // Runs of script code in progress on the engine's stack, one inside the other (Thread::run).
    int nestedRuns = 0;
    // Set when a finalizer ran code that could have stored its object somewhere.
    bool mayResurrect = false;
    // Set once a number variable became a String ('+=' of a String): an element of a number array
    // may hold an object since, so the collector looks at every element of such arrays.
    bool numberVariableTurnedString = false;

private:
    struct RegistryNode;
    void finalizeAll();
    void markFrom(); // drains the mark stack
    void markValue(const Datum* value);
    void markObject(Instance* object);
    int markReachable(bool forSweep);
    void clearMarks(bool collectable);
    // Frees a String the sweep found dead and took out of its list, when Instance::mayGoAtOnce
    // and its text allow; false, with nothing done, when not.
    bool freeDeadString(Instance* string);

    StringBuffer texts_;
    StringBuffer types_;
    // After types_: it holds references on types.
    MethodCache methods_;
    std::unique_ptr<Operators> operators_;
    RegistryNode* registry_[kRegistryBuckets] = {};
    std::unique_ptr<CellPool> registryPool_;
    int classCount_ = 0;
    std::vector<Class*> retired_;
    NativeTable natives_;
    ObjectList collectable_;
    ObjectList pinned_;
    List runnable_;
    List waiting_;
    std::unordered_map<const Instance*, std::vector<Thread*>> monitors_;
    T_Container<Instance*>* markStack_ = nullptr;
    ObjectList finalized_;
    ObjectList finalizeQueue_;
    List units_;
    const char* sourceFile_ = nullptr;
    int sourceLine_ = 0;
    Thread* cursor_ = nullptr;

    VmHost* host_ = nullptr;
    Interpreter* interpreter_ = nullptr;
    bool flatCode_ = true;
    SourceCompiler* compiler_ = nullptr;
    Clock clock_;
    const char* typeI_ = nullptr;
    const char* typeF_ = nullptr;
    const char* typeNull_ = nullptr;
    const char* typeV_ = nullptr;
    const char* typeS_ = nullptr;
    const char* typeText_ = nullptr;
    const char* typeRef_ = nullptr;
    std::uint32_t collections_ = 0;
    // The holds of engine code on objects (retainRoot), kept here rather than in every object.
    std::unordered_map<const Instance*, int> engineRefs_;
    std::int64_t minGcDebt_ = kMinGcDebt;
    std::int64_t gcDebtLeft_ = kMinGcDebt;
    bool gcDebtGrows_ = true;
    // The thread whose slice runs with no script run below it (runSlice).
    Thread* sliceThread_ = nullptr;
    std::vector<FlatCode*> flatCodes_;
    Class* stringClass_ = nullptr; // the registered "LString;"
    CCD* lastFieldClass_ = nullptr;
    bool shuttingDown_ = false;
    bool marking_ = false;
    // Set while gcAndFlush collects; the dead Strings its sweep takes out of the collectable list,
    // freed after it when it ran no finalizer.
    bool freeAtSweep_ = false;
    std::vector<Instance*> deadStrings_;
    MessageChannel vmChannel_;
    MessageChannel scriptLog_;
};

struct JVM::RegistryNode {
    std::int32_t key;
    Class* cls;
    RegistryNode* next;
};

template <class F> void JVM::forEachClass(F f) const {
    for (RegistryNode* head : registry_)
        for (RegistryNode* n = head; n; n = n->next) f(n->cls);
}

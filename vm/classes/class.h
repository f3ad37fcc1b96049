// A script class exists twice: as its compiled class data (CCD), which is what a class file holds
// and what the compiler builds, and as the run-time Class, which the VM makes from the class data,
// registers under its descriptor, links on first use and asks for methods and fields.
//
// Linking (Class::link) resolves the superclass and the interfaces (loading them when needed),
// links them first, creates the static variables and runs their initialisers in declaration
// order on an internal thread. Method and field indexes number the members of one kind along the
// whole superclass chain, the root class's first; overload resolution adds up conversion costs.
#pragma once

#include "vm/objects/value.h"

#include <cstdint>
#include <memory>
#include <vector>

class Class;
class CellPool;
class ConstantPool;
class FlatCode;
class Instance;
class JVM;
class Signature;
class TreeNode;

inline constexpr std::uint32_t kMemberStatic = 0x8;
inline constexpr std::uint32_t kMemberNative = 0x40;
inline constexpr int kStaticSlot = 0x40000000;

struct FieldEntry {
    std::uint32_t flags = 0;
    std::int32_t name = -1; // text constant
    std::int32_t type = -1; // text constant: the descriptor
    std::int32_t init = -1; // tree index, -1 for none
};

struct MethodEntry {
    std::uint32_t flags = 0;
    std::int32_t name = -1;       // text constant
    std::int32_t descriptor = -1; // text constant: "(" arguments ")" return
    std::int32_t code = -1;       // tree index
    std::int32_t localSlots = 0;
    // Parsed on the first call; owned by the class data.
    Signature* signature = nullptr;
    // Translated on the first call when the VM runs flat code (flat_code.h); owned by the class
    // data. State 0 not tried yet, 1 translated, 2 stays with the walk.
    FlatCode* flat = nullptr;
    std::int8_t flatState = 0;

    bool isStatic() const { return (flags & kMemberStatic) != 0; }
    bool isNative() const { return (flags & kMemberNative) != 0; }
};

// The compiled data of one class. Owned by its Class, or by a compilation unit while compiling.
class CCD : public ListLink {
public:
    explicit CCD(JVM* jvm);
    CCD(const CCD&) = delete;
    CCD& operator=(const CCD&) = delete;
    ~CCD() override;

    const char* getName() const { return descriptor; }
    const char* text(int index) const;

    // -1 unrelated, 0 the same, 100 + d for the d-th superclass; interfaces 1 or 2.
    int isInheritedFrom(CCD* other);
    int implements(CCD* interfaceData);
    int isConvertable(CCD* target);
    int countMethods(bool isStatic);
    int countFields(bool isStatic);

    // Class data of the superclass and of interface i, without loading where possible.
    CCD* superData();
    CCD* interfaceData(int i);

    std::vector<FieldEntry>& fields(bool isStatic) { return isStatic ? staticFields : instanceFields; }
    std::vector<MethodEntry>& methods(bool isStatic) { return isStatic ? staticMethods : instanceMethods; }

    JVM* jvm;
    ConstantPool* staging = nullptr; // the compiler's
    ConstantPool* pool = nullptr;    // owned
    std::int32_t reserved = -1;
    const char* descriptor = nullptr; // points into the pool
    std::int32_t isInterface = 0;
    std::int32_t thisClass = -1;
    std::int32_t superClass = -1;
    std::vector<std::int32_t> interfaces;
    TreeNode* imports = nullptr; // owned
    std::vector<FieldEntry> instanceFields;
    std::vector<MethodEntry> instanceMethods;
    std::vector<FieldEntry> staticFields;
    std::vector<MethodEntry> staticMethods;
    std::vector<TreeNode*> trees; // owned
    // A digest of the class's bytes in its class file; tells a changed class from a re-read one.
    std::uint64_t digest = 0;
    // The class this data belongs to, once created.
    Class* owner = nullptr;
};

// A method found by lookup: its declaring class and entry. Lookups leave receiver null.
struct MethodHandle {
    Class* cls = nullptr;
    Instance* receiver = nullptr;
    MethodEntry* method = nullptr;
    bool isStatic = false;
};

// The parsed signature of a method of c, made on first use and kept in the entry.
Signature* signatureOf(CCD* c, MethodEntry& m);

class Class {
public:
    // Makes the class of ccd and registers it under its descriptor (taking ownership of ccd).
    static Class* create(JVM* jvm, CCD* ccd);
    Class(const Class&) = delete;
    Class& operator=(const Class&) = delete;
    ~Class();

    void link();
    bool isLinked() const { return statics != nullptr; }

    const char* getName() const { return type.get(); }
    bool isArray() const { return type.first() == '['; }
    bool isInheritedFrom(Class* other);
    bool isInheritedFromName(const char* descriptor);

    NamedValue* getStaticFieldByIndex(int index);
    NamedValue* getStaticFieldByName(const char* name);

    MethodHandle* findMethod(const char* name, const char* callDescriptor);
    MethodHandle* getMethodHandle(int index, bool isStatic);
    static int getMethod(JVM* jvm, ConstantPool* pool, int classConstant, const char* name, const char* callDescriptor);

    Instance* newInstance();
    Instance* newArray(int length);

    JVM* jvm;
    std::int32_t isInterface = 0;
    TypeRef type;
    ConstantPool* pool = nullptr;            // the class data's
    std::vector<TreeNode*>* trees = nullptr; // the class data's
    CCD* ccd = nullptr;                      // owned
    Class* superclass = nullptr;
    std::vector<Class*> interfaces;
    VariableTable* statics = nullptr;
    std::uint32_t gameTypeId = 0;
    // An array class's element descriptor (the descriptor without its "["), interned.
    TypeRef elementType;

    // The instance fields of every object of this class, the root class's first.
    struct FieldSlot {
        TypeRef type;
        const char* name;
        Class* declaring;
        std::int32_t init;
    };
    const std::vector<FieldSlot>& fieldLayout() const { return layout_; }
    // Whether no field of the layout is of a reference type (the collector has nothing to trace
    // in such an object while no number variable has turned String).
    bool scalarFields() const { return scalarFields_; }

private:
    explicit Class(JVM* jvm);
    struct CacheNode;
    std::vector<FieldSlot> layout_;
    bool scalarFields_ = false;

    static constexpr int kCacheBuckets = 32;
    CacheNode* cache_[kCacheBuckets] = {};
    std::unique_ptr<CellPool> cachePool_;
    // Handles made by getMethodHandle, by kind and index, so that each is made once.
    std::vector<std::unique_ptr<MethodHandle>> handles_[2];
    bool linking_ = false;
};

// A compilation unit in progress: the class data it defines (looked up before the registry).
struct CompilationUnit : public ListLink {
    std::vector<CCD*> classes;
};

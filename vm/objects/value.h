// Values: every datum a script touches. A Datum is a type (an interned descriptor) and a 64-bit
// payload held in place: ints and floats that scripts see stay 32-bit and sit in the low half,
// object references are Instance pointers. A Value is a Datum that can be chained into lists and
// owned by an operand stack; a NamedValue is a variable (a local, field, static or array element);
// Value::kind tells the two apart (1 a plain value, 2 a variable), which is how an operand stack
// knows which of its entries it owns.
//
// Descriptors: "I" int (and truth values), "F" float, "V" void, "L" name ";" an object, "["
// element an array of one dimension, "L;" the type of null. Equal types have equal pointers.
#pragma once

#include "runtime/core/cell_heap.h"
#include "runtime/containers/list.h"
#include "vm/objects/string_table.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class JVM;
class Instance;

// One word: the pointer to a descriptor interned in the VM's type table, holding a reference.
class TypeRef {
public:
    TypeRef() = default;
    // Takes a pointer the type table handed out and adds a reference to it.
    explicit TypeRef(const char* interned) : text_(interned) { StringBuffer::retain(text_); }
    TypeRef(const TypeRef& other) : text_(other.text_) { StringBuffer::retain(text_); }
    TypeRef& operator=(const TypeRef& other) {
        if (text_ != other.text_) {
            StringBuffer::retain(other.text_);
            StringBuffer::release(text_);
            text_ = other.text_;
        }
        return *this;
    }
    ~TypeRef() { StringBuffer::release(text_); }

    // Interns text in jvm's type table and holds it.
    void set(JVM* jvm, const char* text);
    // Holds another pointer the type table handed out (one reference taken, one dropped).
    void reset(const char* interned) {
        StringBuffer::retain(interned);
        StringBuffer::release(text_);
        text_ = interned;
    }
    void clear() {
        StringBuffer::release(text_);
        text_ = nullptr;
    }

    const char* get() const { return text_; }
    char first() const { return text_ ? text_[0] : 0; }
    bool isReference() const { return text_ && (text_[0] == 'L' || text_[0] == '['); }
    bool operator==(const TypeRef& other) const { return text_ == other.text_; }
    bool operator==(const char* interned) const { return text_ == interned; }

private:
    const char* text_ = nullptr;
};

// A type and a payload held in place: what a variable or an operand is, without the links and the
// virtual operations of a Value. Flat code keeps its frames' locals and temporaries as Datums, and
// every Value is one, so code that only reads or writes a type and a payload takes either.
class Datum {
public:
    Datum() = default;
    Datum(const TypeRef& type, std::uint64_t raw) : type(type), raw_(raw) {}

    std::int32_t asInt() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(raw_)); }
    float asFloat() const {
        float f;
        std::uint32_t bits = static_cast<std::uint32_t>(raw_);
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    Instance* asObject() const { return reinterpret_cast<Instance*>(static_cast<std::uintptr_t>(raw_)); }
    std::uint64_t raw() const { return raw_; }

    void setInt(std::int32_t v) { raw_ = static_cast<std::uint32_t>(v); }
    void setFloat(float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        raw_ = bits;
    }
    void setObject(Instance* o) { raw_ = reinterpret_cast<std::uintptr_t>(o); }
    void setRaw(std::uint64_t raw) { raw_ = raw; }
    // Both at once; the type's reference count moves only when the type changes.
    void set(const char* interned, std::uint64_t raw) {
        if (type.get() != interned) type.reset(interned);
        raw_ = raw;
    }

    static std::uint64_t rawOf(std::int32_t v) { return static_cast<std::uint32_t>(v); }
    static std::uint64_t rawOf(float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return bits;
    }
    static std::uint64_t rawOf(Instance* o) { return reinterpret_cast<std::uintptr_t>(o); }

    TypeRef type;

private:
    std::uint64_t raw_ = 0;
};

class Value : public ListLink, public Datum {
public:
    Value() = default;
    Value(const TypeRef& type, std::uint64_t raw) : Datum(type, raw) {}
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    // Values come and go by the hundred thousand per frame: they live in the thread's cells.
    static void* operator new(std::size_t size) { return cellAllocOrThrow(size); }
    static void* operator new(std::size_t, void* at) noexcept { return at; }
    static void operator delete(void* p, std::size_t size) noexcept { cellFree(p, size); }

    virtual void nop() {}
    virtual int kind() const { return 1; }
    ~Value() override;

    // A new plain value with the same type and payload; the caller owns it.
    Value* copy() const { return new Value(type, raw()); }
};

class NamedValue : public Value {
public:
    NamedValue() = default;
    NamedValue(const TypeRef& type, std::uint64_t raw, const char* name) : Value(type, raw), name(name) {}
    int kind() const override { return 2; }

    // Not owned: a pool text or a static text ("this", "ptr", "length"); null for array elements
    // and parameters.
    const char* name = nullptr;
};

// The ordered variables of one scope (an object's fields, a class's statics). Owns them; a
// variable's index is its insertion position.
class VariableTable {
public:
    explicit VariableTable(JVM* jvm) : jvm_(jvm) {}
    VariableTable(const VariableTable&) = delete;
    VariableTable& operator=(const VariableTable&) = delete;
    ~VariableTable();

    int count() const { return count_; }
    int indexOf(const char* name);
    NamedValue* get(int index) {
        if (!index_) countLookup();
        if (index < 0 || index >= count_) return nullptr;
        if (index_) return index_[index];
        return walkTo(index);
    }
    NamedValue* find(const char* name);
    // Appends and takes ownership; a name already present is a fatal script error.
    void add(NamedValue* variable);
    // Appends without the name check, for layouts already checked once (object fields).
    void addUnchecked(NamedValue* variable);

    // Walks without counting a lookup (the collector and the finalizer use these).
    NamedValue* first() const { return static_cast<NamedValue*>(list_.first()); }
    NamedValue* last() const { return last_; }
    static NamedValue* next(NamedValue* v) { return static_cast<NamedValue*>(v->next()); }
    static NamedValue* prev(NamedValue* v) { return static_cast<NamedValue*>(v->prev()); }

    bool hasIndex() const { return index_ != nullptr; }
    // The variable at index through the index once it is built; null before (get() builds it).
    NamedValue* indexed(int index) const { return index_ && index >= 0 && index < count_ ? index_[index] : nullptr; }
    JVM* jvm() const { return jvm_; }

private:
    void countLookup();
    NamedValue* walkTo(int index) const;

    JVM* jvm_;
    List list_;
    NamedValue* last_ = nullptr;
    int count_ = 0;
    int lookups_ = 0;
    bool lastWasAdd_ = false;
    // count_ pointers, in order; every object has a table, so it is kept to one word.
    std::unique_ptr<NamedValue*[]> index_;
};

// Natives: engine functions that script methods declared native call. A handler is registered
// under a class descriptor, a method name and an exact descriptor; the VM finds it by the byte sum
// of class descriptor and name (128 buckets) and takes the first entry whose texts are equal and
// whose interned descriptor is the very same pointer as the method's.
//
// A handler receives a CallInfo and returns a typed NativeResult, which the VM reads by the return
// letter of the signature: F a float, I an int, L and [ an object, V nothing. The argument list
// holds the arguments from the last to the first, each converted to its declared type (an object of
// a class derived from Native replaced by an int holding its "ptr" field, its engine peer), then
// the receiver (null for a static method). CallInfo::parseParameters copies them into typed
// variables and refuses a variable of another kind than the argument, so a handler can never take
// an object for a number or a number for an object.
#pragma once

#include "runtime/core/handles.h"
#include "runtime/containers/list.h"

#include <cstdint>

class Instance;
class JVM;
class Signature;
class Thread;
class Value;
struct CallInfo;

class NativeResult {
public:
    enum class Kind : std::uint8_t { None, Int, Float, Object };

    NativeResult() = default;
    NativeResult(std::int32_t v) : kind_(Kind::Int), int_(v) {}
    NativeResult(float v) : kind_(Kind::Float), float_(v) {}
    NativeResult(Instance* object) : kind_(Kind::Object), object_(object) {}
    // Integers of other widths are handed as int explicitly.
    NativeResult(double) = delete;

    Kind kind() const { return kind_; }
    std::int32_t asInt() const { return kind_ == Kind::Int ? int_ : kind_ == Kind::Float ? static_cast<std::int32_t>(float_) : 0; }
    float asFloat() const { return kind_ == Kind::Float ? float_ : kind_ == Kind::Int ? static_cast<float>(int_) : 0.0f; }
    Instance* asObject() const { return kind_ == Kind::Object ? object_ : nullptr; }

private:
    Kind kind_ = Kind::None;
    union {
        std::int32_t int_ = 0;
        float float_;
        Instance* object_;
    };
};

using NativeHandler = NativeResult (*)(CallInfo* call);

struct NativeEntry {
    JVM* jvm = nullptr;
    NativeHandler handler = nullptr;
    const char* classDescriptor = nullptr; // interned in the text table
    const char* methodName = nullptr;      // interned in the text table
    Signature* signature = nullptr;        // owned
    std::int32_t key = 0;
    NativeEntry* next = nullptr;
};

class NativeTable {
public:
    static constexpr int kBuckets = 128;

    explicit NativeTable(JVM* jvm) : jvm_(jvm) {}
    NativeTable(const NativeTable&) = delete;
    NativeTable& operator=(const NativeTable&) = delete;
    ~NativeTable();

    static std::int32_t keyOf(const char* classDescriptor, const char* methodName);
    void add(const char* classDescriptor, const char* methodName, const char* descriptor, NativeHandler handler);
    // The first entry of that class, name and (interned, text-table) descriptor; null when none.
    NativeEntry* find(const char* classDescriptor, const char* methodName, const Signature& signature) const;
    int count() const { return count_; }

private:
    JVM* jvm_;
    NativeEntry* buckets_[kBuckets] = {};
    int count_ = 0;
};

// One out address of CallInfo::parseParameters: an int (also for peers: a String's text handle,
// a Native object's "ptr"), a handle, a float or an object.
class NativeOut {
public:
    enum class Kind : std::uint8_t { Int, Float, Object };
    NativeOut(std::int32_t* p) : kind_(Kind::Int), int_(p) {}
    NativeOut(std::uint32_t* p) : kind_(Kind::Int), int_(reinterpret_cast<std::int32_t*>(p)) {}
    NativeOut(float* p) : kind_(Kind::Float), float_(p) {}
    NativeOut(Instance** p) : kind_(Kind::Object), object_(p) {}

    // Stores value; false when the value is not of this out's kind.
    bool store(const Value& value) const;

private:
    Kind kind_;
    union {
        std::int32_t* int_;
        float* float_;
        Instance** object_;
    };
};

struct CallInfo {
    virtual ~CallInfo() = default;

    JVM* jvm = nullptr;
    Thread* thread = nullptr;
    List* arguments = nullptr; // last argument first, the receiver last
    const NativeEntry* entry = nullptr;

    // The receiver (thisOut may be null) and the parameters in declaration order.
    template <class... Out> void parseParameters(Instance** thisOut, Out... outs) {
        const NativeOut list[sizeof...(Out) + 1] = {NativeOut(outs)..., NativeOut(static_cast<std::int32_t*>(nullptr))};
        parseParameterList(thisOut, list, static_cast<int>(sizeof...(Out)));
    }
    void parseParameterList(Instance** thisOut, const NativeOut* outs, int count);

    // The receiver; the argument of declaration index i (0 the first), null when absent.
    Value* receiver() const;
    Value* argument(int i) const;
    int argumentCount() const;
};

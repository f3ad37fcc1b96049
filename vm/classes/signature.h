// Signature: a parsed method descriptor. The descriptor is interned in the text table (so that a
// native match is a pointer comparison); the types are parsed on first use and interned in the
// type table: one per argument, then the return type, or no return entry for a call descriptor
// (one that ends with ")").
#pragma once

#include <vector>

class JVM;
class Thread;

class Signature {
public:
    Signature(JVM* jvm, const char* descriptor);
    Signature(const Signature&) = delete;
    Signature& operator=(const Signature&) = delete;
    ~Signature();

    // The call descriptor of the arguments on the thread's current stack (the count on top is
    // popped and deleted): interned in the text table with one reference the caller releases.
    static const char* fromStack(Thread* thread);
    // True when text is a well-formed descriptor: "(" types ")" and an optional return type.
    static bool isWellFormed(const char* text, bool allowReturn);
    // True when text is one well-formed value type ("I", "F", "L...;", "[I", "[F", "[L...;").
    static bool isValueType(const char* text);

    const char* descriptor() const { return descriptor_; }
    int argCount() {
        if (!parsed_) parse();
        return static_cast<int>(types_.size()) - (hasReturn_ ? 1 : 0);
    }
    const char* argType(int i) { return i >= 0 && i < argCount() ? types_[static_cast<std::size_t>(i)] : nullptr; }
    // The argument types in order (argCount of them), for as long as the signature lives.
    const char* const* argTypes() {
        if (!parsed_) parse();
        return types_.data();
    }
    // Null for a call descriptor, the interned "V" for void.
    const char* returnType() {
        if (!parsed_) parse();
        return hasReturn_ ? types_.back() : nullptr;
    }
    // Summed conversion cost of passing call's argument types here; -1 when impossible.
    int compare(Signature& call);
    bool matchesNative(const Signature& other) const { return descriptor_ == other.descriptor_; }

private:
    void parse();

    JVM* jvm_;
    const char* descriptor_;
    bool parsed_ = false;
    std::vector<const char*> types_;
    bool hasReturn_ = false;
};

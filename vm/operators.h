// Operators: the routines that apply operators to Values in place. The run-time core needs
// assignment (initialisers, arguments, finalization); the interpreter's arithmetic, comparison and
// logic routines join it here.
#pragma once

class JVM;
class Value;

class Operators {
public:
    explicit Operators(JVM* jvm) : jvm_(jvm) {}

    // Converts value to the variable's declared type and stores its payload in the variable.
    void assign(Value* variable, Value* value);

    JVM* jvm() const { return jvm_; }

private:
    JVM* jvm_;
};

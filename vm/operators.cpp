/*
 * Converts a value to a variable's declared type, then copies its raw payload across; only I, F, L
 * and [ types are accepted.
 */
#include "vm/operators.h"

#include "vm/jvm.h"
#include "vm/value.h"
#include "vm/vm_error.h"

void Operators::assign(Value* variable, Value* value) {
    jvm_->assignmentConversion(variable, value);
    switch (variable->type.first()) {
    case 'I':
    case 'F':
    case 'L':
    case '[':
        variable->setRaw(value->raw());
        return;
    default:
        vmError("unsupported type (assign)");
    }
}

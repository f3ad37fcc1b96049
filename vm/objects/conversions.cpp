// Conversion rules and their costs. Overload resolution adds the costs up; assignments,
// comparisons and string concatenation convert in place. Types are interned, so every test here is
// a pointer comparison except the string test of stringConversion and the class lookups.
#include "vm/classes/class.h"
#include "vm/objects/instance.h"
#include "vm/jvm.h"
#include "vm/objects/value.h"
#include "vm/vm_error.h"

#include <cmath>
#include <cstring>

namespace {

bool isReferenceType(const char* t) { return t && (t[0] == 'L' || t[0] == '['); }

// True when the class data is String or derives from it.
bool isStringData(CCD* data) {
    // The step limit ends the walk even if a superclass chain loops back on itself. Null data
    // gives false, so a failed lookup can be passed straight in.
    for (int steps = 0; data && steps < 1024; ++steps, data = data->superData())
        if (std::strcmp(data->descriptor, "LString;") == 0) return true;
    return false;
}

// Truncation toward zero; NaN gives 0 and values beyond the int range the nearest end of it, where
// a plain cast would be undefined.
std::int32_t truncateToInt(float f) {
    if (std::isnan(f)) return 0;
    // 2147483648.0f is exactly 2^31 and the largest float below it is 2147483520, so whatever
    // passes both range tests fits the cast.
    if (f >= 2147483648.0f) return 2147483647;
    if (f <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<std::int32_t>(f);
}

} // namespace

// Gives 0 for identical types and -1 where no conversion exists. Int to float costs 101 against
// 100 for the other fixed conversions; between two reference types the figure comes from
// isConvertable.
int JVM::conversionCost(const char* source, const char* target) {
    if (source == target) return 0;
    if (target == typeF_) return source == typeI_ ? 101 : -1;
    if (target == typeI_) return source == typeF_ ? 100 : -1;
    if (!isReferenceType(target)) return -1;
    if (source == typeI_ || source == typeF_) return isStringData(lookupClassData(target)) ? 100 : -1;
    if (source == typeNull_) return 100;
    if (!isReferenceType(source)) return -1;
    CCD* from = lookupClassData(source);
    CCD* to = lookupClassData(target);
    if (!from || !to) return -1;
    return from->isConvertable(to);
}

// Returns 1 when value can serve as target and 0 when it cannot, leaving a refused value
// unchanged. Numbers are rewritten in place, payload and type together; a reference is only
// checked and keeps its own type.
int JVM::convertValue(Value* value, const char* target) {
    const char* source = value->type.get();
    if (source == target) return 1;
    if (target == typeF_ && source == typeI_) {
        value->setFloat(static_cast<float>(value->asInt()));
        value->type = TypeRef(typeF_);
        return 1;
    }
    if (target == typeI_ && source == typeF_) {
        value->setInt(truncateToInt(value->asFloat()));
        value->type = TypeRef(typeI_);
        return 1;
    }
    if (!isReferenceType(target)) return 0;
    if (source == typeF_ || source == typeI_) {
        Class* cls = findClass(target);
        if (!cls || !isStringData(cls->ccd)) return 0;
        char text[64];
        // Floats get three decimals, so 1.5 becomes "1.500".
        if (source == typeF_) formatText(text, "%.3f", value->asFloat());
        else formatText(text, "%d", value->asInt());
        value->setObject(newString(text));
        value->type = TypeRef(target);
        return 1;
    }
    if (!isReferenceType(source)) return 0;
    // The test uses the object's actual class, not the declared source type, so a derived object
    // held under a base type passes for the derived target. A null reference passes for any
    // reference target.
    Instance* object = value->asObject();
    if (!object) return 1;
    CCD* to = lookupClassData(target);
    if (!to || !object->cls) return 0;
    return object->cls->ccd->isConvertable(to) >= 0 ? 1 : 0;
}

void JVM::numericPromotion(Value* a, Value* b) {
    // With an a of kind 2, b is converted toward a's type and a stays as it is: for an int a, a b
    // of 2.9 becomes 2. Otherwise the int side is widened, so 2 and 2.5 become 2.0 and 2.5.
    if (a->kind() == 2) {
        convertValue(b, a->type.get());
        return;
    }
    const char* ta = a->type.get();
    const char* tb = b->type.get();
    if (ta == typeF_) {
        if (tb == typeF_) return;
        if (tb == typeI_) {
            convertValue(b, typeF_);
            return;
        }
        vmError("JVM::numericPromotion: 2");
    }
    if (ta == typeI_) {
        if (tb == typeF_) {
            convertValue(a, typeF_);
            return;
        }
        if (tb == typeI_) return;
        vmError("JVM::numericPromotion: 1");
    }
    if (ta && ta[0] == 'L' && !(tb && tb[0] == 'L')) vmError("JVM::numericPromotion: 3");
}

void JVM::booleanConversion(Value* v) {
    if (!v) vmError("JVM::booleanConversion: <null> pointer");
    if (v->type.isReference()) {
        // The null test has to be read before the int result replaces type and payload.
        bool set = v->asObject() != nullptr;
        v->type = TypeRef(typeI_);
        v->setInt(set ? 1 : 0);
        return;
    }
    if (!convertValue(v, typeI_)) vmError("JVM::booleanConversion: typecast failed");
}

void JVM::assignmentConversion(Value* variable, Value* value) {
    if (!variable || !value) vmError("JVM::assignmentConversion: <null> pointer");
    if (variable->type == value->type) return;
    if (convertValue(value, variable->type.get())) return;
    char suffix[kMessageSize];
    positionSuffix(suffix, sizeof suffix, true);
    vmErrorf("JVM::assignmentConversion: typecast failed (%s)%s %s", variable->type.get(), value->type.get(), suffix);
}

void JVM::stringConversion(Value* a, Value* b) {
    bool aString = a->type.get() && std::strcmp(a->type.get(), "LString;") == 0;
    bool bString = b->type.get() && std::strcmp(b->type.get(), "LString;") == 0;
    // Equal flags mean both operands are strings or neither is, so 1 and 2 stay numbers. Classes
    // derived from String do not count as strings here.
    if (aString == bString) return;
    bool ok = aString ? convertValue(b, a->type.get()) : convertValue(a, b->type.get());
    if (!ok) vmError("JVM::stringConversion: typecast failed");
    // When aString is false here, a was the converted operand, since two non-strings have already
    // returned. This function raises the flag but does not clear it.
    if (!aString && a->kind() == 2) numberVariableTurnedString = true;
}

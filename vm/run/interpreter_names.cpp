// Names and calls: the variables that compiled names stand for, array elements, and the call sites.
//
// A name is a list of parts. The first chooses the context: a class reference makes that class the
// context of statics, anything else starts from the running class and its object. Each later part
// is looked up in the object the previous part holds. A method reference whose class is the
// context class is called by the slot it was resolved to, so an unqualified call runs the method of
// the class whose code makes it, not an override; otherwise the method is looked up by name and
// call descriptor in the context class (the class of the object the call goes to).
#include "vm/run/interpreter_walk.h"

#include "vm/classes/class.h"
#include "vm/classes/constant_pool.h"
#include "vm/objects/instance.h"
#include "vm/classes/signature.h"

#include <cstring>

const char* TreeWalk::partName(TreeNode* part) {
    if (part->kind() == JT_IDENTIFIER) return text(part->operand());
    if (part->kind() == JT_FIELD_REF || part->kind() == JT_METHOD_REF)
        return text(pool()->getNameType_Name(pool()->getFieldRef_NameType(part->operand())));
    return "";
}

int TreeWalk::resolvedSlot(int constant) {
    ConstantPool* p = pool();
    int slot = p->getFieldRef_Index(constant);
    if (slot == -1) {
        p->resolveFieldRef(vm_, constant);
        slot = p->getFieldRef_Index(constant);
    }
    return slot;
}

// The class a class constant of the running class names; its own class without a registry lookup.
Class* TreeWalk::classOfConstant(int classConstant) {
    Class* running = frame_->cls;
    if (running && running->ccd && classConstant == running->ccd->thisClass) return running;
    return vm_->getClass(pool(), classConstant);
}

NamedValue* TreeWalk::local(int slot, const char* kindName) {
    // Flat code reads its own locals: a name it leaves to the walk only passes through them.
    if (frame_->flat) fail("Thread::run: (%s) local %d of flat code named as a variable", kindName, slot);
    if (slot < 0 || slot >= frame_->locals.count()) fail("Thread::run: (%s) no local in slot %d", kindName, slot);
    return frame_->locals.at(slot);
}

const Datum* TreeWalk::localValue(int slot, const char* kindName) {
    if (!frame_->flat) return local(slot, kindName);
    if (slot < 0 || slot >= frame_->live) fail("Thread::run: (%s) no local in slot %d", kindName, slot);
    return &frame_->slots[static_cast<std::size_t>(slot)];
}

// A field reference: a static of the constant's class, or the field of object.
NamedValue* TreeWalk::fieldRef(int constant, Instance* object) {
    int slot = resolvedSlot(constant);
    if (slot == -1) fail("Thread::run: (JT_FIELD_REF) unknown field %s", text(pool()->getNameType_Name(pool()->getFieldRef_NameType(constant))));
    NamedValue* v = nullptr;
    if (slot & kStaticSlot) {
        v = classOfConstant(pool()->getFieldRef_Class(constant))->getStaticFieldByIndex(slot & ~kStaticSlot);
    } else {
        if (!object) failText("Thread::run: (JT_FIELD_REF) instance field access from static method");
        v = object->fields.get(slot);
    }
    if (!v) fail("Thread::run: (JT_FIELD_REF) unknown field %s", text(pool()->getNameType_Name(pool()->getFieldRef_NameType(constant))));
    return v;
}

std::int32_t TreeWalk::popIndex(const char* kindName) {
    auto index = pop();
    return checkedIndex(index.get(), kindName);
}

std::int32_t TreeWalk::checkedIndex(const Datum* index, const char* kindName) {
    bool isInt = index->type.get() == vm_->typeInt();
    std::int32_t i = index->asInt();
    if (!isInt) fail("Thread::run: (%s) bad array index type", kindName);
    if (i < 0) fail("Thread::run: (%s) negative array index", kindName);
    return i;
}

Instance* TreeWalk::arrayOf(const Datum* array, std::int32_t index, const char* kindName) {
    if (!array->type.isReference()) fail("Thread::run: (%s) array access on non-array object", kindName);
    Instance* object = array->asObject();
    if (!object) vmError("Value::getArrayItem: empty value");
    if (!object->isArray()) fail("Thread::run: (%s) array access on non-array object", kindName);
    object->checkElement(index);
    return object;
}

NamedValue* TreeWalk::arrayElement(const Datum* array, std::int32_t index, const char* kindName) {
    return arrayOf(array, index, kindName)->getArrayElement(index);
}

// A field of the context by name: a static of the class, else the object's own field.
static NamedValue* namedField(Class* cls, Instance* object, const char* name) {
    if (object) return object->getFieldByName(name);
    return cls ? cls->getStaticFieldByName(name) : nullptr;
}

NamedValue* TreeWalk::variableOf(TreeNode* name) {
    owner_ = frame_->receiver;
    if (name->kind() == JT_LOCAL_REF) return local(name->operand(), "JT_LOCAL_REF");
    if (name->kind() == JT_FIELD_REF) return fieldRef(name->operand(), frame_->receiver);
    TreeNode* part = name->kind() == JT_NAME ? name->firstChild() : name;
    if (!part) failText("parse error (2)");
    Class* cls = frame_->cls;
    Instance* object = frame_->receiver;
    bool first = true;
    if (part->kind() == JT_CLASS_REF) {
        cls = classOfConstant(part->operand());
        object = nullptr;
        first = false;
        part = part->nextSibling();
        if (!part) failText("Thread::evalName: classname found alone");
    }
    NamedValue* v = nullptr;
    const Datum* held = nullptr; // what the part before holds
    for (; part; part = part->nextSibling()) {
        if (held) {
            if (!held->type.isReference()) failText("Thread::evalName: field access on primitive variable");
            object = held->asObject();
            if (!object) failText("Thread::evalName: null.methodcall()");
            cls = object->cls;
        }
        switch (part->kind()) {
        case JT_LOCAL_REF:
            if (part->nextSibling()) {
                held = localValue(part->operand(), "JT_LOCAL_REF");
                v = nullptr;
                first = false;
                continue;
            }
            v = local(part->operand(), "JT_LOCAL_REF");
            break;
        case JT_FIELD_REF:
            v = fieldRef(part->operand(), object);
            break;
        case JT_IDENTIFIER:
            if (first) failText("parse error (2)");
            v = namedField(cls, object, text(part->operand()));
            if (!v) return nullptr;
            break;
        default:
            failText("parse error (2)");
        }
        held = v;
        first = false;
    }
    owner_ = object;
    return v;
}

NamedValue* TreeWalk::nameVariable(TreeNode* n) {
    NamedValue* v = variableOf(n);
    if (v) return v;
    TreeNode* first = n->firstChild();
    TreeNode* second = first ? first->nextSibling() : nullptr;
    auto hasName = [](TreeNode* p) { return p->kind() == JT_FIELD_REF || p->kind() == JT_IDENTIFIER; };
    if (first && second && !second->nextSibling() && hasName(first) && hasName(second))
        fail("name \"%s...%s\" cannot be parsed", partName(first), partName(second));
    failText("name cannot be parsed");
}

NamedValue* TreeWalk::fieldNamed(const Datum* holder, const char* name) {
    Instance* object = nullptr;
    if (holder) {
        if (!holder->type.isReference()) fail("Thread::run: [illegal fieldaccess] %s value.%s", holder->type.get(), name);
        object = holder->asObject();
    } else {
        object = frame_->receiver;
    }
    if (!object) fail("Thread::run: [illegal fieldaccess] null.%s", name);
    owner_ = object;
    NamedValue* field = object->getFieldByName(name);
    if (!field) fail("Thread::run: [illegal fieldaccess] unknown fieldname: %s.%s", object->cls ? object->cls->getName() : "", name);
    return field;
}

TreeInterpreter::CallTarget TreeWalk::callTargetOf(TreeNode* name) {
    TreeInterpreter::CallTarget target;
    target.cls = frame_->cls;
    target.object = frame_->receiver;
    TreeNode* part = name->kind() == JT_NAME ? name->firstChild() : name;
    if (!part) failText("parse error (2)");
    bool first = true;
    if (part->kind() == JT_CLASS_REF) {
        target.cls = classOfConstant(part->operand());
        target.object = nullptr;
        first = false;
        part = part->nextSibling();
        if (!part) failText("Thread::evalName: classname found alone");
    }
    for (; part->nextSibling(); part = part->nextSibling(), first = false) {
        const Datum* v = nullptr;
        switch (part->kind()) {
        case JT_LOCAL_REF:
            v = localValue(part->operand(), "JT_LOCAL_REF");
            break;
        case JT_FIELD_REF:
            v = fieldRef(part->operand(), target.object);
            break;
        case JT_IDENTIFIER:
            if (first) failText("parse error (2)");
            v = namedField(target.cls, target.object, text(part->operand()));
            if (!v) {
                // A name that is no field of the object is the method called on it.
                target.name = text(part->operand());
                return target;
            }
            break;
        default:
            failText("parse error (2)");
        }
        if (!v->type.isReference()) failText("Thread::evalName: field access on primitive variable");
        target.object = v->asObject();
        if (!target.object) failText("Thread::evalName: null.methodcall()");
        target.cls = target.object->cls;
    }
    if (part->kind() == JT_IDENTIFIER) {
        target.name = text(part->operand());
        return target;
    }
    if (part->kind() != JT_METHOD_REF) failText("parse error (2)");
    if (!target.cls) failText("Thread::evalName: no class for the call");
    ConstantPool* p = pool();
    int constant = part->operand();
    int slot = resolvedSlot(constant);
    const ConstantEntry* ref = p->entry(constant);
    Class* running = frame_->cls;
    bool sameClass = target.cls == running && running->ccd && ref->a == running->ccd->thisClass;
    if (!sameClass) {
        const char* descriptor = p->classDescriptor(ref->a);
        sameClass = descriptor && std::strcmp(descriptor, target.cls->getName()) == 0;
    }
    if (sameClass && slot != -1) target.method = target.cls->getMethodHandle(slot & ~kStaticSlot, (slot & kStaticSlot) != 0);
    if (!target.method) {
        const char* method = text(p->getNameType_Name(ref->b));
        const char* call = text(p->getNameType_Type(ref->b));
        if (!sameClass) target.method = target.cls->findMethod(method, call);
        if (!target.method) fail("Thread::callMethod: \"%s%s%s\" not found", target.cls->getName(), method, call);
    }
    if (target.method->isStatic) target.object = nullptr;
    else if (!target.object) failText("instance missing");
    return target;
}

TreeWalk::Act TreeWalk::afterCall(int completed) {
    if (completed) return Act::Pass;
    if (t_.frame()->flat) {
        // The callee runs as flat code; the walk comes back when it returns.
        switched_ = true;
        node_ = nullptr;
        return Act::Jump;
    }
    // A script method pushed its frame: the walk goes on in its tree. Room for a few values at once
    // spares the stack its first growth steps.
    setFrame(t_.frame());
    frame_->stack.reserve(8);
    node_ = t_.savedNode;
    return Act::Jump;
}

TreeWalk::Act TreeWalk::namedCall(TreeNode* n) {
    TreeNode* name = n->firstChild();
    if (!name) failText("parse error (2)");
    TreeInterpreter::CallTarget target = callTargetOf(name);
    t_.savedNode = n;
    if (!target.method) return afterCall(callByName(n, target.cls, target.object, target.name));
    std::int32_t count = popCount();
    MethodEntry* m = target.method->method;
    if (m && m->signature && m->signature->argCount() != count)
        fail("Thread::callMethod: %d arguments for a method of %d", count, m->signature->argCount());
    return afterCall(t_.callMethod(target.method, target.cls, target.object));
}

// A call by name as Thread::callMethodByName makes it (the call descriptor of the actual argument
// types, the class's method lookup), remembering for the rest of the run what the call node found
// for the class and the argument types, so that a call repeated with the same types goes straight
// to the method.
int TreeWalk::callByName(TreeNode* n, Class* cls, Instance* receiver, const char* name) {
    if (!cls) vmErrorf("callMethod: null clazz  %s", name ? name : "");
    Value* countValue = frame_->stack.top();
    int argc = countValue && countValue->type.get() == vm_->typeInt() ? countValue->asInt() : -1;
    bool cacheable = argc >= 0 && argc <= CallCache::kArgs && argc < frame_->stack.count();
    const char* types[CallCache::kArgs] = {};
    if (!calls_) calls_ = std::make_unique<CallCache[]>(kCallCaches);
    CallCache& entry = calls_[(reinterpret_cast<std::uintptr_t>(n) >> 4) % kCallCaches];
    if (cacheable) {
        int base = frame_->stack.count() - 1 - argc;
        for (int i = 0; i < argc; ++i) types[i] = callTypeOf(frame_->stack.at(base + i));
        bool hit = entry.node == n && entry.cls == cls && entry.argc == argc;
        for (int i = 0; hit && i < argc; ++i) hit = entry.types[i] == types[i];
        if (hit) {
            popCount();
            return t_.callMethod(entry.handle, cls, receiver);
        }
    }
    MethodHandle* handle = t_.resolveCall(cls, name);
    if (cacheable) {
        entry.node = n;
        entry.cls = cls;
        entry.argc = argc;
        for (int i = 0; i < argc; ++i) entry.types[i] = types[i];
        entry.handle = handle;
    }
    return t_.callMethod(handle, cls, receiver);
}

TreeWalk::Act TreeWalk::methodName(TreeNode* n) {
    const char* name = text(n->operand());
    // The target stays alive until the call has taken its receiver.
    auto target = pop();
    Instance* object = target->type.isReference() ? target->asObject() : nullptr;
    if (!object) fail("Thread::run: [illegal methodcall] null.%s() type:%s", name, target->type.get());
    t_.savedNode = n;
    return afterCall(object->callMethodByName(&t_, name));
}

// 'new C(...)': the object that JT_OPERATOR 30 made lies below the arguments and their count.
TreeWalk::Act TreeWalk::constructorCall(TreeNode* n) {
    Value* countValue = frame_->stack.top();
    if (!countValue || countValue->type.get() != vm_->typeInt()) failText("Thread::run: argument count expected");
    int below = frame_->stack.count() - 2 - countValue->asInt();
    if (countValue->asInt() < 0 || below < 0) vmError("T_Container: underflow");
    Value* made = frame_->stack.at(below);
    Instance* object = made->type.isReference() ? made->asObject() : nullptr;
    if (!object) failText("Thread::run: (JT_CONSTRUCTOR_CALL) no object to construct");
    t_.savedNode = n;
    return afterCall(object->callMethodByName(&t_, "<init>"));
}

TreeWalk::Act TreeWalk::ownConstructor(TreeNode* n, bool super) {
    Class* cls = frame_->cls;
    if (super) {
        cls = cls ? cls->superclass : nullptr;
        if (!cls) {
            // The root class has nothing to call: its arguments go.
            std::int32_t count = popCount();
            for (std::int32_t i = 0; i < count; ++i) drop(frame_->stack.pop());
            return Act::Pass;
        }
    }
    t_.savedNode = n;
    return afterCall(t_.callMethodByName(cls, frame_->receiver, "<init>"));
}

// Names: each part of a JT_NAME that can be resolved now replaces its JT_IDENTIFIER.
//
// The first part is, in this order: a local (in method code, and not as the type of a cast); for
// a call of one part, a method of the class; a field of the class or its superclasses; else, for a
// longer name or a cast type, a class (of this file, registered, or found through the imports).
// Each later part is a field of the class the previous part's type names, or for the last part of
// a call a method of it; when that type is not a class, the rest is left for the run time.
//
// A method is resolved now only when every argument's type is known here (literals, locals,
// fields); otherwise the call goes by name at run time.
#include "vm/classes/class.h"
#include "vm/front/compiler_local.h"
#include "vm/classes/constant_pool.h"
#include "vm/jvm.h"
#include "vm/vm_error.h"

#include <cstring>

void CodeCompiler::resolveName(TreeNode* name) {
    std::vector<TreeNode*> parts;
    for (TreeNode* c = name->firstChild(); c; c = c->nextSibling()) {
        if (c->kind() != JT_IDENTIFIER) return;
        parts.push_back(c);
    }
    if (parts.empty()) return;
    TreeNode* parent = name->parent();
    TreeNode* callee = parent && parent->kind() == JT_NAMED_CALL ? parent : nullptr;
    bool castType = parent && parent->kind() == JT_OPERATOR && parent->operand() == 34 && parent->firstChild() == name;
    std::size_t count = parts.size();

    TreeNode* head = parts[0];
    std::string first = textOf(head);
    std::string type;
    const Local* local = method_ && !castType ? findLocal(first) : nullptr;
    if (local) {
        head->setKind(JT_LOCAL_REF);
        head->setOperand(local->slot);
        type = local->type;
    } else if (callee && count == 1) {
        resolveMethod(head, cls_.descriptor, callee);
        return;
    } else if (!resolveField(head, cls_.descriptor, &type)) {
        if (count == 1 && !castType) unit_.fail(head->line(), "Cannot parse \"" + first + "\"");
        std::string descriptor = "L" + first + ";";
        if (!unit_.knownClass(descriptor)) unit_.fail(head->line(), "Unknown class \"" + first + "\"");
        head->setKind(JT_CLASS_REF);
        head->setOperand(unit_.classConstant(cls_, descriptor));
        type = descriptor;
    }
    for (std::size_t i = 1; i < count; ++i) {
        if (type.size() < 3 || type[0] != 'L') return;
        TreeNode* part = parts[i];
        if (callee && i + 1 == count) {
            resolveMethod(part, type, callee);
            return;
        }
        std::string text = textOf(part);
        if (!resolveField(part, type, &type)) unit_.fail(part->line(), "Unknown field name \"" + text + "\"");
    }
}

bool CodeCompiler::resolveField(TreeNode* part, const std::string& classDescriptor, std::string* type) {
    std::string name = textOf(part);
    auto [cached, fresh] = cls_.fieldRefs.try_emplace(classDescriptor + "." + name, -1, std::string());
    if (fresh) {
        JVM& vm = unit_.vm();
        ConstantPool& p = pool();
        int owner = unit_.classConstant(cls_, classDescriptor);
        int index = vm.getFieldIndex(&p, owner, name.c_str());
        CCD* declaring = index >= 0 ? vm.lastFieldClass() : nullptr;
        bool isStatic = (index & kStaticSlot) != 0;
        const char* fieldType = nullptr;
        if (declaring) {
            auto& table = declaring->fields(isStatic);
            for (auto f = table.rbegin(); f != table.rend() && !fieldType; ++f) {
                const char* n = declaring->text(f->name);
                if (n && name == n) fieldType = declaring->text(f->type);
            }
        }
        if (fieldType) {
            int refClass = isStatic ? unit_.classConstant(cls_, declaring->descriptor) : owner;
            int nameType = p.addNameType(p.addUtf8(name.c_str()), p.addUtf8(fieldType));
            cached->second = {p.addFieldRef(refClass, nameType), fieldType};
        }
    }
    if (cached->second.first < 0) return false;
    *type = cached->second.second;
    part->setKind(JT_FIELD_REF);
    part->setOperand(cached->second.first);
    return true;
}

void CodeCompiler::resolveMethod(TreeNode* part, const std::string& classDescriptor, TreeNode* callee) {
    TreeNode* call = callee->parent();
    TreeNode* args = call ? call->findChild(JT_ARGUMENTS) : nullptr;
    std::string signature = "(";
    for (TreeNode* a = args ? args->firstChild() : nullptr; a; a = a->nextSibling()) {
        std::string t = argumentType(a);
        if (t.empty()) return;
        signature += t;
    }
    signature += ")";
    std::string name = textOf(part);
    auto [cached, fresh] = cls_.methodRefs.try_emplace(classDescriptor + "." + name + signature, -1);
    if (fresh) {
        ConstantPool& p = pool();
        int owner = unit_.classConstant(cls_, classDescriptor);
        if (Class::getMethod(&unit_.vm(), &p, owner, name.c_str(), signature.c_str()) >= 0)
            cached->second = p.addFieldRef(owner, p.addNameType(p.addUtf8(name.c_str()), p.addUtf8(signature.c_str())));
    }
    if (cached->second < 0) return;
    part->setKind(JT_METHOD_REF);
    part->setOperand(cached->second);
}

// The type of an argument known before run time: literals, and names ending in a local or a field.
std::string CodeCompiler::argumentType(const TreeNode* argument) {
    const TreeNode* inner = argument->firstChild();
    if (argument->kind() == JT_OPERATOR && argument->operand() == 28 && inner) {
        switch (inner->kind()) {
        case JT_NULL: return "L;";
        case JT_INT_LITERAL:
        case JT_BOOLEAN_LITERAL:
        case JT_RESOURCE_LITERAL: return "I";
        case JT_FLOAT_LITERAL: return "F";
        case JT_STRING_LITERAL: return "LString;";
        default: return {};
        }
    }
    const TreeNode* last = argument->lastChild();
    if (argument->kind() != JT_NAME || !last) return {};
    if (last->kind() == JT_LOCAL_REF) {
        const Local* l = localAt(last->operand());
        if (!l) vmError("dev error 1");
        return l->type;
    }
    if (last->kind() == JT_FIELD_REF) {
        ConstantPool& p = pool();
        const char* t = p.getUtf8(p.getNameType_Type(p.getFieldRef_NameType(last->operand())));
        return t ? t : std::string();
    }
    return {};
}

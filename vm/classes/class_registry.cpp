// The class registry and the lookups over class data: fields and methods by name along the
// superclass chain, array classes made on demand, and type descriptors from syntax trees.
#include "runtime/core/block_pool.h"
#include "runtime/core/strings.h"
#include "vm/classes/class.h"
#include "vm/classes/constant_pool.h"
#include "vm/jvm.h"
#include "vm/classes/signature.h"
#include "vm/front/tree.h"
#include "vm/vm_error.h"

#include <cstring>

// Hashes the second character, the one before the last and the length; for "LA;" that is 65 + 37 *
// 65 + 7 * 3 = 2491. Reading through signed char gives the same key whether plain char is signed
// or not.
int JVM::classHashKey(const char* s) {
    int n = static_cast<int>(std::strlen(s));
    auto at = [s](int i) { return static_cast<int>(static_cast<signed char>(s[i])); };
    // Below two characters at(n - 2) would index before the string. "I" gives 73 + 7 = 80, the
    // empty string 0.
    if (n < 2) return (n ? at(0) : 0) + 7 * n;
    return at(1) + 37 * at(n - 2) + 7 * n;
}

Class* JVM::findClass(const char* descriptor) const {
    if (!descriptor) return nullptr;
    int key = classHashKey(descriptor);
    // The mask picks a bucket only while kRegistryBuckets is a power of two. The full key is
    // compared before the text, so most other names in the bucket cost no strcmp.
    for (RegistryNode* n = registry_[key & (kRegistryBuckets - 1)]; n; n = n->next)
        if (n->key == key && std::strcmp(n->cls->getName(), descriptor) == 0) return n->cls;
    return nullptr;
}

// A class loaded again under a descriptor that is registered replaces the registered one. The old
// class stays alive until shutdown: its objects, running frames and cached handles still use it.
void JVM::registerClass(Class* cls) {
    // Runs for replacements too, so stringClass_ follows the class registered last.
    if (std::strcmp(cls->getName(), "LString;") == 0) stringClass_ = cls;
    int key = classHashKey(cls->getName());
    RegistryNode*& head = registry_[key & (kRegistryBuckets - 1)];
    for (RegistryNode* n = head; n; n = n->next) {
        if (n->key == key && std::strcmp(n->cls->getName(), cls->getName()) == 0) {
            // The node is reused for the new class, so neither the chain nor classCount_ changes.
            retired_.push_back(n->cls);
            n->cls = cls;
            return;
        }
    }
    // The pool hands out raw memory and no constructor runs, so key, cls and next must all be set
    // by hand below.
    auto* node = static_cast<RegistryNode*>(registryPool_->alloc());
    if (!node) vmError("JVM::registerClass: out of memory");
    node->key = key;
    node->cls = cls;
    node->next = head;
    head = node;
    ++classCount_;
}

// Classes of the compilation units come before registered ones, so source being compiled hides a
// registered class of the same descriptor. This lookup stops at the registry, whereas
// findClassData goes on to getClassByName.
CCD* JVM::lookupClassData(const char* descriptor) const {
    if (!descriptor) return nullptr;
    for (ListLink* u = units_.first(); u; u = u->next())
        for (CCD* c : static_cast<CompilationUnit*>(u)->classes)
            if (c->descriptor && std::strcmp(c->descriptor, descriptor) == 0) return c;
    Class* cls = findClass(descriptor);
    return cls ? cls->ccd : nullptr;
}

// Searches the units first, like lookupClassData, then asks getClassByName with the context; null
// when that finds no class.
CCD* JVM::findClassData(ConstantPool* pool, Class* context, const char* descriptor) {
    (void)pool;
    for (ListLink* u = units_.first(); u; u = u->next())
        for (CCD* c : static_cast<CompilationUnit*>(u)->classes)
            if (c->descriptor && std::strcmp(c->descriptor, descriptor) == 0) return c;
    Class* cls = getClassByName(context, descriptor, false);
    return cls ? cls->ccd : nullptr;
}

CCD* JVM::findClassDataByConstant(ConstantPool* pool, int classConstant) {
    // getClass raises a VM error when the index is not a class constant, so a wrong index does not
    // get as far as the search.
    const char* descriptor = pool->getUtf8(pool->getClass(classConstant));
    for (ListLink* u = units_.first(); u; u = u->next())
        for (CCD* c : static_cast<CompilationUnit*>(u)->classes)
            if (c->descriptor && descriptor && std::strcmp(c->descriptor, descriptor) == 0) return c;
    return getClass(pool, classConstant)->ccd;
}

int JVM::getMethod(ConstantPool* pool, int classConstant, const char* name, const char* callDescriptor) {
    return Class::getMethod(this, pool, classConstant, name, callDescriptor);
}

// Gives a field its number, or -1 when no class in the chain has the name. A static field gets its
// place in its own class plus kStaticSlot, which does not tell the class, so lastFieldClass_
// records that. An instance field is counted after all inherited ones: with 3 in the superclasses,
// the second field of the class itself is 3 + 1 = 4.
int JVM::getFieldIndex(ConstantPool* pool, int classConstant, const char* name) {
    CCD* start = findClassDataByConstant(pool, classConstant);
    int depth = 0;
    // Looks at 1023 classes at most, so a superclass chain that loops still ends.
    for (CCD* c = start; c && ++depth < 1024; c = c->superData()) {
        // Runs backwards, so of two entries with one name the later wins. Statics are tried before
        // instance fields, and a class before its superclass.
        for (int i = static_cast<int>(c->staticFields.size()) - 1; i >= 0; --i) {
            const char* n = c->text(c->staticFields[static_cast<std::size_t>(i)].name);
            if (n && name && std::strcmp(n, name) == 0) {
                lastFieldClass_ = c;
                return i + kStaticSlot;
            }
        }
        for (int i = static_cast<int>(c->instanceFields.size()) - 1; i >= 0; --i) {
            const char* n = c->text(c->instanceFields[static_cast<std::size_t>(i)].name);
            if (n && name && std::strcmp(n, name) == 0) {
                // Counting the superclasses' fields may compile them, and their code looks fields
                // up too: the class is remembered once that is done.
                CCD* super = c->superData();
                int base = super ? super->countFields(false) : 0;
                lastFieldClass_ = c;
                return i + base;
            }
        }
    }
    return -1;
}

// Reverses the numbering of getFieldIndex. Null means the number lies past the end of the table.
const char* JVM::fieldName(ConstantPool* pool, int classConstant, int index) {
    CCD* start = findClassDataByConstant(pool, classConstant);
    // A static number counts within one class, so only the named class's table is read, with no
    // walk up the chain.
    if (index >= kStaticSlot) {
        int i = index - kStaticSlot;
        return i < static_cast<int>(start->staticFields.size()) ? start->text(start->staticFields[static_cast<std::size_t>(i)].name) : nullptr;
    }
    for (CCD* c = start; c; c = c->superData()) {
        CCD* super = c->superData();
        int base = super ? super->countFields(false) : 0;
        // Numbers below base belong to a superclass. With base 3, index 4 is entry 1 of this
        // class, while index 2 is looked for further up.
        if (index < base) continue;
        int i = index - base;
        return i < static_cast<int>(c->instanceFields.size()) ? c->text(c->instanceFields[static_cast<std::size_t>(i)].name) : nullptr;
    }
    return nullptr;
}

// Works like fieldName, except that static methods are also numbered through the superclass chain:
// kStaticSlot is taken off first and the rest is searched class by class.
const char* JVM::methodName(ConstantPool* pool, int classConstant, int index) {
    CCD* start = findClassDataByConstant(pool, classConstant);
    bool isStatic = index >= kStaticSlot;
    int target = isStatic ? index - kStaticSlot : index;
    for (CCD* c = start; c; c = c->superData()) {
        CCD* super = c->superData();
        int base = super ? super->countMethods(isStatic) : 0;
        if (target < base) continue;
        int i = target - base;
        auto& table = c->methods(isStatic);
        return i < static_cast<int>(table.size()) ? c->text(table[static_cast<std::size_t>(i)].name) : nullptr;
    }
    return nullptr;
}

// Returns the registered array class or builds one whose only declared field is "length".
Class* JVM::getArrayClass(ConstantPool* pool, Class* context, const char* descriptor) {
    (void)pool;
    if (!descriptor || descriptor[0] != '[') vmErrorf("JVM::getArrayClass(%s): invalid argument", descriptor ? descriptor : "");
    if (Class* known = findClass(descriptor)) return known;
    const char* element = descriptor + 1;
    // An element that is itself an array is refused here, so "[I" can be made on demand, but "[[I"
    // is found only if it is already registered.
    if (!Signature::isValueType(element) || element[0] == '[') vmErrorf("JVM::getArrayClass(%s): invalid argument", descriptor);
    std::int32_t isInterface = 0;
    if (element[0] == 'L') {
        CCD* data = findClassData(nullptr, context, element);
        // An array of an interface type carries the interface flag of its element; without class
        // data for the element it stays 0.
        isInterface = data ? data->isInterface : 0;
    }
    auto ccd = std::make_unique<CCD>(this);
    ccd->pool = new ConstantPool();
    ConstantPool& p = *ccd->pool;
    int typeInt = p.addUtf8("I");
    int length = p.addUtf8("length");
    const char* pack = packFileNameOf(0);
    // -1 takes the place of the text index when there is no pack name, a form checkLinks accepts
    // for a resource.
    int resource = p.addResource(pack ? p.addUtf8(pack) : -1, 0);
    int self = p.addUtf8(descriptor);
    ccd->thisClass = p.addClass(self, resource);
    ccd->superClass = p.addClass(p.addUtf8("LObject;"), resource);
    // Points at the pool's own copy and not at the argument, so it stays valid after the caller's
    // string is gone.
    ccd->descriptor = p.getUtf8(self);
    ccd->isInterface = isInterface;
    ccd->imports = new TreeNode(JT_IMPORTS);
    // The last value, -1, means no initialiser, as in a field read from a file.
    ccd->instanceFields.push_back(FieldEntry{0x21, length, typeInt, -1});
    return Class::create(this, ccd.release());
}

namespace {

struct TextBuilder {
    char text[256] = {};
    std::size_t n = 0;
    void add(const char* s) {
        if (s) strAppend(text, s);
    }
    void addChar(char c) {
        char s[2] = {c, 0};
        strAppend(text, s);
    }
    // Returns a copy made with new[], terminator included, which the caller has to delete[].
    char* release() const {
        std::size_t len = std::strlen(text);
        char* out = new char[len + 1];
        std::memcpy(out, text, len + 1);
        return out;
    }
};

// Appends the descriptor of a type node: one '[' per dimension, then the element. Operand 2 with
// two dimensions gives "[[I".
void typeText(JVM* jvm, ConstantPool* pool, TreeNode* type, TextBuilder& out) {
    if (TreeNode* dims = type->findChild(JT_DIMENSIONS))
        for (int i = 0; i < dims->operand() && i < 255; ++i) out.addChar('[');
    switch (type->operand()) {
    case 2:
        out.add("I");
        return;
    case 3:
        out.add("F");
        return;
    case 7:
        out.add("V");
        return;
    // These three share one spelling: 'L', the identifiers joined by dots, then ';'. Identifiers a
    // and B give "La.B;".
    case 4:
    case 5:
    case 6: {
        TreeNode* name = type->findChild(JT_NAME);
        if (!name) vmError("JVM::getTypeName: writing past the end of an array! :)");
        out.addChar('L');
        bool first = true;
        for (TreeNode* id = name->firstChild(); id; id = id->nextSibling()) {
            // Other children are passed over before the dot is added, so they leave no stray
            // separator.
            if (id->kind() != JT_IDENTIFIER) continue;
            if (!first) out.addChar('.');
            out.add(pool->getUtf8(id->operand()));
            first = false;
        }
        out.addChar(';');
        return;
    }
    default:
        (void)jvm;
        vmErrorf("JVM::getTypeName: unknown type encountered %d", type->operand());
    }
}

} // namespace

// The caller owns the returned text and frees it with delete[].
char* JVM::getTypeName(ConstantPool* pool, TreeNode* typeNode) {
    TextBuilder out;
    typeText(this, pool, typeNode, out);
    return out.release();
}

// Builds "(" + parameter types + ")" + return type: an int and a float parameter with a void
// result give "(IF)V". Without a return type node nothing follows the ')'. The caller frees the
// text with delete[].
char* JVM::methodDescriptor(ConstantPool* pool, TreeNode* parameters, TreeNode* returnType) {
    TextBuilder out;
    out.addChar('(');
    if (parameters) {
        for (TreeNode* v = parameters->firstChild(); v; v = v->nextSibling()) {
            if (v->kind() != JT_VARIABLE) continue;
            if (TreeNode* t = v->findChild(JT_TYPE)) typeText(this, pool, t, out);
        }
    }
    out.addChar(')');
    if (returnType) typeText(this, pool, returnType, out);
    return out.release();
}

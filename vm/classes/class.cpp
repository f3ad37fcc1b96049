/*
 * Implements both forms of a script class: the compiled data with its questions about ancestry and
 * member counts, and the run-time class built over it. Creating a class only borrows the data's
 * pool and trees and registers it; linking later fills the superclass, interfaces, field layout
 * and statics, so lookups, ancestry tests and object creation on the run-time class link first.
 * Method lookup goes by name and call descriptor to an index numbered along the superclass chain,
 * and from that index to a cached handle. The class owns its data, and the data owns the pool,
 * trees, signatures and flat code.
 */
#include "vm/classes/class.h"

#include "runtime/core/block_pool.h"
#include "vm/classes/constant_pool.h"
#include "vm/run/flat_code.h"
#include "vm/objects/instance.h"
#include "vm/jvm.h"
#include "vm/run/operators.h"
#include "vm/classes/signature.h"
#include "vm/run/thread.h"
#include "vm/front/tree.h"
#include "vm/vm_error.h"

#include <cstring>
#include <memory>

namespace {

// Longer chains than this are circular: no script hierarchy is nearly this deep.
constexpr int kMaxHierarchyDepth = 256;

[[noreturn]] void circular(const char* descriptor) { vmErrorf("Class::Class: circular class hierarchy at \"%s\"", descriptor); }

} // namespace

// --- CCD ------------------------------------------------------------------------------------------

CCD::CCD(JVM* jvm) : jvm(jvm) {}

CCD::~CCD() {
    for (auto* table : {&instanceMethods, &staticMethods})
        for (MethodEntry& m : *table) {
            // Method entries hold plain pointers and free nothing themselves, so the parsed
            // signature and the translated code are released here, once per entry.
            delete m.signature;
            deleteFlatCode(m.flat);
        }
    for (TreeNode* t : trees) delete t;
    delete imports;
    delete staging;
    delete pool;
}

const char* CCD::text(int index) const { return pool ? pool->getUtf8(index) : nullptr; }

// A negative superclass constant marks a root and gives null, which is what ends the loops that
// walk up the chain.
CCD* CCD::superData() { return superClass < 0 ? nullptr : jvm->findClassDataByConstant(pool, superClass); }

CCD* CCD::interfaceData(int i) { return jvm->findClassDataByConstant(pool, interfaces[static_cast<std::size_t>(i)]); }

namespace {

// Gives 1 when other is extended directly, 2 when it is reached through another interface, and -1
// otherwise. Direct parents are all compared before any recursion, so a direct match wins over an
// indirect one.
int interfaceInherits(CCD* self, CCD* other, int depth) {
    // Interfaces that extend each other in a ring would recurse without end; the depth limit turns
    // that into an error.
    if (depth > kMaxHierarchyDepth) circular(self->descriptor);
    if (self->interfaces.empty()) return -1;
    // Every extended interface counts, not only the last one listed.
    int n = static_cast<int>(self->interfaces.size());
    for (int i = n - 1; i >= 0; --i)
        if (self->interfaceData(i) == other) return 1;
    for (int i = n - 1; i >= 0; --i) {
        CCD* data = self->interfaceData(i);
        if (data && data->isInterface && interfaceInherits(data, other, depth + 1) >= 0) return 2;
    }
    return -1;
}

} // namespace

int CCD::isInheritedFrom(CCD* other) {
    if (!other) return -1;
    // Classes are compared only with classes and interfaces only with interfaces. Callers with a
    // mixed pair have to use implements or isConvertable instead.
    if (isInterface != other->isInterface) vmError("CCD::isInheritedFrom: class/interface mismatch error");
    if (this == other) return 0;
    if (isInterface) return interfaceInherits(this, other, 0);
    int d = 1;
    for (CCD* c = superData(); c; c = c->superData(), ++d) {
        if (d > kMaxHierarchyDepth) circular(descriptor);
        // The distance is offset by 100: the direct superclass gives 101, its superclass 102. This
        // keeps class results apart from the 1 and 2 of interfaces.
        if (c == other) return 100 + d;
    }
    return -1;
}

// Looks at the interfaces listed by this class and by each superclass, and at whatever those
// interfaces extend. An interface as the subject, or a null or non-interface argument, is an error
// rather than a 0.
int CCD::implements(CCD* interfaceData) {
    if (isInterface || !interfaceData || !interfaceData->isInterface) vmError("CCD::implements: class/interface mismatch error");
    int depth = 0;
    for (CCD* c = this; c; c = c->superData()) {
        if (++depth > kMaxHierarchyDepth) circular(descriptor);
        for (int i = static_cast<int>(c->interfaces.size()) - 1; i >= 0; --i) {
            CCD* d = c->interfaceData(i);
            // The isInterface test has to come before isInheritedFrom, which raises an error when
            // a class is compared with an interface.
            if (d == interfaceData || (d && d->isInterface && d->isInheritedFrom(interfaceData) >= 0)) return 1;
        }
    }
    return 0;
}

int CCD::isConvertable(CCD* target) {
    if (isInterface == target->isInterface) return isInheritedFrom(target);
    // Shifts the yes/no answer onto the cost scale used by isInheritedFrom: implemented, 1,
    // becomes cost 0, and not implemented, 0, becomes -1.
    if (!isInterface) return implements(target) - 1;
    vmError("CCD::isConvertable: class/interface mismatch");
}

// Counts this class and all its superclasses, so the total is also the index at which a direct
// subclass's own methods of that kind begin.
int CCD::countMethods(bool isStatic) {
    int n = 0, depth = 0;
    for (CCD* c = this; c; c = c->superData()) {
        if (++depth > kMaxHierarchyDepth) circular(descriptor);
        n += static_cast<int>(c->methods(isStatic).size());
    }
    return n;
}

int CCD::countFields(bool isStatic) {
    int n = 0, depth = 0;
    for (CCD* c = this; c; c = c->superData()) {
        if (++depth > kMaxHierarchyDepth) circular(descriptor);
        n += static_cast<int>(c->fields(isStatic).size());
    }
    return n;
}

// --- Class ----------------------------------------------------------------------------------------

struct Class::CacheNode {
    std::int32_t key;
    const char* name;       // interned in the text table
    const char* descriptor; // interned in the text table
    MethodHandle* handle;
    CacheNode* next;
};

Class::Class(JVM* jvm) : jvm(jvm), cachePool_(std::make_unique<CellPool>(sizeof(CacheNode), 32)) {}

Class::~Class() {
    // The nodes' memory belongs to cachePool_, so only the interned names are given back here,
    // while the pool member is still alive.
    for (CacheNode* head : cache_) {
        for (CacheNode* n = head; n; n = n->next) {
            StringBuffer::release(n->name);
            StringBuffer::release(n->descriptor);
        }
    }
    delete statics;
    delete ccd;
}

Class* Class::create(JVM* jvm, CCD* ccd) {
    Class* cls = new Class(jvm);
    cls->isInterface = ccd->isInterface;
    cls->type.set(jvm, ccd->descriptor);
    // The element descriptor is the array's without its first character: "[[I" gives "[I".
    if (cls->isArray()) cls->elementType.set(jvm, ccd->descriptor + 1);
    // Pool and trees are borrowed from the class data, so they stay valid only as long as ccd,
    // which the destructor deletes last.
    cls->pool = ccd->pool;
    cls->trees = &ccd->trees;
    cls->ccd = ccd;
    ccd->owner = cls;
    int resource = ccd->pool->getClassResource(ccd->thisClass);
    cls->gameTypeId = resource >= 0 ? ccd->pool->getResourceId(jvm, resource) : 0;
    jvm->registerClass(cls);
    return cls;
}

// Runs its work once. The order matters: parents are resolved and linked first, then the layout is
// built, then the statics are created, and only then do initialisers run.
void Class::link() {
    if (statics) return;
    // Coming back here while linking_ is still set means that the class is its own ancestor
    // through a superclass or an interface.
    if (linking_) circular(getName());
    linking_ = true;
    superclass = ccd->superClass >= 0 ? jvm->getClass(pool, ccd->superClass) : nullptr;
    interfaces.clear();
    for (std::int32_t constant : ccd->interfaces) {
        Class* other = jvm->getClass(pool, constant);
        if (!other->isInterface) vmErrorf("Class::Class: Interface %s extends Class %s", getName(), other->getName());
        interfaces.push_back(other);
    }
    if (superclass) superclass->link();
    for (Class* i : interfaces) i->link();

    layout_.clear();
    // Copying the superclass's finished layout first gives an inherited field the same position in
    // every subclass. It needs the superclass to be linked already.
    if (superclass) layout_ = superclass->layout_;
    for (const FieldEntry& f : ccd->instanceFields) {
        const char* name = ccd->text(f.name);
        // The layout already holds the inherited fields, so a field may not reuse the name of a
        // superclass's instance field either.
        for (const FieldSlot& known : layout_)
            if (known.name && name && std::strcmp(known.name, name) == 0) vmErrorf("redefinition of block variable \"%s\"", name);
        FieldSlot slot{TypeRef(), name, this, f.init};
        slot.type.set(jvm, ccd->text(f.type));
        layout_.push_back(slot);
    }
    scalarFields_ = true;
    for (const FieldSlot& slot : layout_) scalarFields_ = scalarFields_ && !slot.type.isReference();

    // Setting statics marks the class as linked. An initialiser below that uses this class
    // therefore returns from link at once instead of being reported as circular.
    statics = new VariableTable(jvm);
    linking_ = false;
    // Every static exists, with its zero value, before the first initialiser runs, so that one
    // that reads a later static sees 0 or null.
    std::vector<NamedValue*> variables;
    variables.reserve(ccd->staticFields.size());
    for (const FieldEntry& f : ccd->staticFields) {
        TypeRef type;
        type.set(jvm, ccd->text(f.type));
        variables.push_back(new NamedValue(type, 0, ccd->text(f.name)));
        statics->add(variables.back());
    }
    // The initialisers' thread is made only when a static field has one.
    Thread* thread = nullptr;
    for (std::size_t i = 0; i < variables.size(); ++i) {
        const FieldEntry& f = ccd->staticFields[i];
        NamedValue* variable = variables[i];
        if (f.init < 0) continue;
        // A static of the class's own type may be declared, but not with an initialiser; one
        // without was skipped by the line above.
        if (variable->type == this->type) vmErrorf("Class::Class: self-contained recursive structure in%s", getName());
        if (!thread) thread = new Thread(jvm, 10, kThreadKeep, "THRD-CLASSVAR-INI");
        // Held so that a failing assignment, which unwinds where fatal errors are caught, frees it.
        std::unique_ptr<Value> result(thread->evaluate(this, (*trees)[static_cast<std::size_t>(f.init)], nullptr));
        if (result) jvm->operators()->assign(variable, result.get());
    }
    if (thread) {
        thread->kill();
        delete thread;
    }
}

bool Class::isInheritedFrom(Class* other) {
    // Linking comes first because superclass and interfaces are empty until then. A class counts
    // as inheriting from itself.
    link();
    if (!other) return false;
    if (isInterface != other->isInterface) vmError("Class::isInheritedFrom: class/interface mismatch error");
    int depth = 0;
    if (!isInterface) {
        for (Class* c = this; c; c = c->superclass) {
            if (++depth > kMaxHierarchyDepth) circular(getName());
            if (c == other) return true;
        }
        return false;
    }
    if (this == other) return true;
    for (auto it = interfaces.rbegin(); it != interfaces.rend(); ++it)
        if (*it == other || (*it)->isInheritedFrom(other)) return true;
    return false;
}

bool Class::isInheritedFromName(const char* descriptor) {
    Class* other = jvm->findClass(descriptor);
    return other && isInheritedFrom(other);
}

NamedValue* Class::getStaticFieldByIndex(int index) {
    link();
    return statics->get(index);
}

NamedValue* Class::getStaticFieldByName(const char* name) {
    link();
    return statics->find(name);
}

MethodHandle* Class::findMethod(const char* name, const char* callDescriptor) {
    link();
    // The key is the product of the two lengths: "add" with a 5-character descriptor gives 15, so
    // bucket 15. Different methods can share a key, hence the string comparisons below.
    std::int32_t key = static_cast<std::int32_t>(std::strlen(name) * std::strlen(callDescriptor));
    CacheNode*& head = cache_[key & (kCacheBuckets - 1)];
    CacheNode* entry = nullptr;
    for (CacheNode* n = head; n; n = n->next) {
        if (n->key == key && std::strcmp(n->name, name) == 0 && std::strcmp(n->descriptor, callDescriptor) == 0) {
            if (n->handle) return n->handle;
            entry = n;
            break;
        }
    }
    int index = getMethod(jvm, pool, ccd->thisClass, name, callDescriptor);
    // getMethod packs the kind into the index: static method 5 comes back as kStaticSlot + 5, and
    // is split here into 5 and true.
    MethodHandle* handle = index >= 0 ? getMethodHandle(index & ~kStaticSlot, (index & kStaticSlot) != 0) : nullptr;
    // A failed lookup is tried again next time, in the same cache entry.
    if (!entry) {
        entry = static_cast<CacheNode*>(cachePool_->alloc());
        if (!entry) vmError("Class::findMethod: out of memory");
        // The cell comes from the pool as raw memory, so every field has to be set, handle
        // included, which is filled in below for new and reused entries alike.
        entry->key = key;
        entry->name = jvm->texts().intern(name);
        entry->descriptor = jvm->texts().intern(callDescriptor);
        entry->next = head;
        head = entry;
    }
    entry->handle = handle;
    return handle;
}

// Turns an index of the chain-wide numbering into a handle, or null when it is negative or past
// the last method.
MethodHandle* Class::getMethodHandle(int index, bool isStatic) {
    if (index < 0) return nullptr;
    link();
    auto& cached = handles_[isStatic ? 1 : 0];
    if (static_cast<std::size_t>(index) < cached.size() && cached[static_cast<std::size_t>(index)])
        return cached[static_cast<std::size_t>(index)].get();
    for (Class* c = this; c; c = c->superclass) {
        int base = c->superclass ? c->superclass->ccd->countMethods(isStatic) : 0;
        // With 3 methods in the superclass chain and 2 here, indexes 3 and 4 are local 0 and 1.
        // Index 1 is below base 3, so the search moves up to the superclass.
        if (base > index) continue;
        auto& table = c->ccd->methods(isStatic);
        int local = index - base;
        if (local >= static_cast<int>(table.size())) return nullptr;
        if (cached.size() <= static_cast<std::size_t>(index)) cached.resize(static_cast<std::size_t>(index) + 1);
        auto handle = std::make_unique<MethodHandle>();
        handle->cls = c;
        // Points into the class data's method vector, so that vector must not grow or be reordered
        // once handles exist.
        handle->method = &table[static_cast<std::size_t>(local)];
        handle->isStatic = isStatic;
        // Later resizes of the cache move only the owning pointers; handles already given out keep
        // their address.
        cached[static_cast<std::size_t>(index)] = std::move(handle);
        return cached[static_cast<std::size_t>(index)].get();
    }
    return nullptr;
}

Signature* signatureOf(CCD* c, MethodEntry& m) {
    if (!m.signature) m.signature = new Signature(c->jvm, c->text(m.descriptor));
    return m.signature;
}

// Picks the cheapest overload by the cost from Signature::compare, where negative means no match
// and 0 an exact one. Returns the chain-wide index, with kStaticSlot added for a static method, or
// -1.
int Class::getMethod(JVM* jvm, ConstantPool* pool, int classConstant, const char* name, const char* callDescriptor) {
    CCD* start = jvm->findClassDataByConstant(pool, classConstant);
    Signature call(jvm, callDescriptor);
    CCD* bestClass = nullptr;
    int bestIndex = -1, bestCost = -1;
    bool bestStatic = false;
    CCD* tieClass = nullptr;
    int tieCost = -1;
    int depth = 0;
    for (CCD* c = start; c; c = c->superData()) {
        if (++depth > kMaxHierarchyDepth) circular(start->descriptor);
        // A class whose pool lacks the name as text cannot declare such a method, so its tables
        // are not scanned.
        if (c->pool->findUtf8(name) < 0) continue;
        int lastCost = -1;
        for (bool isStatic : {true, false}) {
            auto& table = c->methods(isStatic);
            for (int i = static_cast<int>(table.size()) - 1; i >= 0; --i) {
                MethodEntry& m = table[static_cast<std::size_t>(i)];
                const char* mName = c->text(m.name);
                if (!mName || std::strcmp(mName, name) != 0) continue;
                int cost = signatureOf(c, m)->compare(call);
                lastCost = cost;
                if (cost < 0) continue;
                if (cost == 0) {
                    bestClass = c, bestIndex = i, bestCost = 0, bestStatic = isStatic;
                    break;
                }
                // Only a strictly lower cost replaces the best, so at equal non-zero cost a
                // subclass's method stays ahead of a superclass's.
                if (bestCost < 0 || cost < bestCost) {
                    bestClass = c, bestIndex = i, bestCost = cost, bestStatic = isStatic;
                } else if (cost == bestCost) {
                    tieClass = c, tieCost = cost;
                }
            }
        }
        if (lastCost == 0) break;
    }
    if (!bestClass) return -1;
    // A tie matters only at the winning cost and in the winning class. After costs 4, 4 and 2 the
    // recorded tie is 4 and the best is 2, so the call is not ambiguous.
    if (tieCost == bestCost && tieClass == bestClass) vmError("Class::getMethod: more matching methods found");
    CCD* super = bestClass->superData();
    // Adds the superclass chain's count of the same kind, the numbering getMethodHandle undoes:
    // local method 1 above 3 inherited ones becomes 4.
    int index = bestIndex + (super ? super->countMethods(bestStatic) : 0);
    return bestStatic ? index + kStaticSlot : index;
}

Instance* Class::newInstance() {
    // The object's size comes from layout_, which is filled only by linking.
    link();
    Instance* object = Instance::make(jvm, layout_.size());
    object->initialize(this, 0);
    return object;
}

Instance* Class::newArray(int length) {
    link();
    // An array object is made with one value more than its class has fields, and its length is
    // passed to initialize, where a plain object passes 0.
    Instance* object = Instance::make(jvm, layout_.size() + 1);
    object->initialize(this, length);
    return object;
}

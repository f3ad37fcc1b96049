/*
 * Keeps the constants of a class as numbered entries that refer to each other by index, and adds,
 * looks up, reads, writes and checks them. Adding first searches for an equal entry and otherwise
 * appends. Nothing here removes or reorders entries, which keeps the indices held by other entries
 * and by trees valid. After ioRead, checkLinks has to pass before those indices are relied on.
 * resolveFieldRef asks the JVM for the slot of a member and stores it in the entry, where
 * getFieldRef_Index finds it.
 */
#include "vm/classes/constant_pool.h"

#include "vm/classes/class_io.h"
#include "vm/jvm.h"
#include "vm/front/tree.h"
#include "vm/vm_error.h"

#include <cstring>
#include <new>

// Counts the bytes after the kind, in step with ioWrite: text takes a 4-byte length, its
// characters and a zero byte, so "I" takes 6.
std::uint32_t ConstantEntry::ioSize() const { return kind == CPN_UTF8 ? length + 5 : (kind == CPN_INTEGER || kind == CPN_FLOAT) ? 4 : 8; }

// Entries are copied by value with their text pointer, so the text is freed here, once, and not by
// the entry.
ConstantPool::~ConstantPool() {
    for (ConstantEntry& e : entries_) delete[] e.text;
}

int ConstantPool::append(const ConstantEntry& e) {
    entries_.push_back(e);
    return count() - 1;
}

// Returns the index of equal text if there is one, else stores a copy with a terminator added.
// Null gives -1, the value other entries use for "none".
int ConstantPool::addUtf8(const char* text, std::size_t length) {
    if (!text) return -1;
    for (int i = count() - 1; i >= 0; --i) {
        const ConstantEntry& e = entries_[static_cast<std::size_t>(i)];
        // The lengths are compared first, so memcmp stays within both texts.
        if (e.kind == CPN_UTF8 && e.length == length && std::memcmp(e.text, text, length) == 0) return i;
    }
    ConstantEntry e;
    e.kind = CPN_UTF8;
    e.length = static_cast<std::uint32_t>(length);
    e.text = new char[length + 1];
    std::memcpy(e.text, text, length);
    e.text[length] = 0;
    return append(e);
}

int ConstantPool::addUtf8(const char* text) { return text ? addUtf8(text, std::strlen(text)) : -1; }

int ConstantPool::addInteger(std::int32_t value) {
    for (int i = count() - 1; i >= 0; --i)
        if (entries_[static_cast<std::size_t>(i)].kind == CPN_INTEGER && entries_[static_cast<std::size_t>(i)].a == value) return i;
    ConstantEntry e;
    e.kind = CPN_INTEGER;
    e.a = value;
    return append(e);
}

// Floats are compared and stored by their bits: 0.0 and -0.0 become two constants, and a NaN is
// found again when its bits match, which == would not do.
int ConstantPool::addFloat(float value) {
    std::int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = count() - 1; i >= 0; --i)
        if (entries_[static_cast<std::size_t>(i)].kind == CPN_FLOAT && entries_[static_cast<std::size_t>(i)].a == bits) return i;
    ConstantEntry e;
    e.kind = CPN_FLOAT;
    e.a = bits;
    return append(e);
}

int ConstantPool::findResource(int packageText, int localNumber) const {
    for (int i = count() - 1; i >= 0; --i) {
        const ConstantEntry& e = entries_[static_cast<std::size_t>(i)];
        if (e.kind == CPN_RESOURCE && e.a == packageText && e.b == localNumber) return i;
    }
    return -1;
}

int ConstantPool::addResource(int packageText, int localNumber) {
    int i = findResource(packageText, localNumber);
    if (i >= 0) return i;
    ConstantEntry e;
    e.kind = CPN_RESOURCE;
    e.a = packageText;
    e.b = localNumber;
    return append(e);
}

int ConstantPool::addResourceForId(JVM* jvm, std::uint32_t id) {
    const char* pack = jvm->packFileNameOf(id);
    if (!pack) return -1;
    // The low 16 bits of the id are the local number, so 0x00020005 gives 5; the pack is kept as
    // text instead of as a number.
    return addResource(addUtf8(pack), static_cast<int>(id & 0xFFFF));
}

int ConstantPool::findClass(int descriptorText) const {
    for (int i = count() - 1; i >= 0; --i) {
        const ConstantEntry& e = entries_[static_cast<std::size_t>(i)];
        if (e.kind == CPN_CLASS && e.a == descriptorText) return i;
    }
    return -1;
}

// The descriptor alone decides whether the class is there already. If it is, that entry keeps its
// own resource and resourceConstant is ignored.
int ConstantPool::addClass(int descriptorText, int resourceConstant) {
    int i = findClass(descriptorText);
    if (i >= 0) return i;
    ConstantEntry e;
    e.kind = CPN_CLASS;
    e.a = descriptorText;
    e.b = resourceConstant;
    return append(e);
}

int ConstantPool::addNameType(int nameText, int typeText) {
    for (int i = count() - 1; i >= 0; --i) {
        const ConstantEntry& e = entries_[static_cast<std::size_t>(i)];
        if (e.kind == CPN_NAMETYPE && e.a == nameText && e.b == typeText) return i;
    }
    ConstantEntry e;
    e.kind = CPN_NAMETYPE;
    e.a = nameText;
    e.b = typeText;
    return append(e);
}

// Serves fields and methods alike; resolveFieldRef tells them apart by the type text.
int ConstantPool::addFieldRef(int classConstant, int nameType) {
    for (int i = count() - 1; i >= 0; --i) {
        const ConstantEntry& e = entries_[static_cast<std::size_t>(i)];
        if (e.kind == CPN_FIELDREF && e.a == classConstant && e.b == nameType) return i;
    }
    ConstantEntry e;
    e.kind = CPN_FIELDREF;
    e.a = classConstant;
    e.b = nameType;
    return append(e);
}

int ConstantPool::findUtf8(const char* text) const {
    if (!text) return -1;
    std::size_t n = std::strlen(text);
    for (int i = count() - 1; i >= 0; --i) {
        const ConstantEntry& e = entries_[static_cast<std::size_t>(i)];
        if (e.kind == CPN_UTF8 && e.length == n && std::memcmp(e.text, text, n) == 0) return i;
    }
    return -1;
}

// Null for a bad index or another kind. The text belongs to the pool; adding constants may move
// the entries but not the text they point to.
const char* ConstantPool::getUtf8(int index) const {
    const ConstantEntry* e = entry(index);
    return e && e->kind == CPN_UTF8 ? e->text : nullptr;
}

// Gives 0 for a wrong index or kind, which a caller cannot tell from a stored 0.
std::int32_t ConstantPool::getInteger(int index) const {
    const ConstantEntry* e = entry(index);
    return e && e->kind == CPN_INTEGER ? e->a : 0;
}

// Returns the index of the descriptor text, not the text, and raises a VM error for another kind.
// classDescriptor answers null in that case and suits indices not checked yet.
int ConstantPool::getClass(int index) const {
    const ConstantEntry* e = entry(index);
    if (!e || e->kind != CPN_CLASS) vmError("ConstantPool::getClass: not a Class constant");
    return e->a;
}

int ConstantPool::getClassResource(int index) const {
    const ConstantEntry* e = entry(index);
    if (!e || e->kind != CPN_CLASS) vmError("ConstantPool::getClass: not a Class constant");
    return e->b;
}

const char* ConstantPool::classDescriptor(int index) const {
    const ConstantEntry* e = entry(index);
    return e && e->kind == CPN_CLASS ? getUtf8(e->a) : nullptr;
}

int ConstantPool::getNameType_Name(int index) const {
    const ConstantEntry* e = entry(index);
    if (!e || e->kind != CPN_NAMETYPE) vmError("ConstantPool::getNameType_Name: not a CPN_NAMETYPE constant");
    return e->a;
}

int ConstantPool::getNameType_Type(int index) const {
    const ConstantEntry* e = entry(index);
    if (!e || e->kind != CPN_NAMETYPE) vmError("ConstantPool::getNameType_Type: not a CPN_NAMETYPE constant");
    return e->b;
}

// The pointer leads into entries_, so it must not be kept across an append, which may move the
// array.
static const ConstantEntry* fieldRef(const ConstantPool& pool, int index) {
    const ConstantEntry* e = pool.entry(index);
    if (!e || e->kind != CPN_FIELDREF) vmError("ConstantPool::getFieldRef_Index: not a CPN_FIELDREF constant");
    return e;
}

// Means something only after resolveFieldRef has run for this entry.
int ConstantPool::getFieldRef_Index(int index) const { return fieldRef(*this, index)->slot; }
int ConstantPool::getFieldRef_Class(int index) const { return fieldRef(*this, index)->a; }
int ConstantPool::getFieldRef_NameType(int index) const { return fieldRef(*this, index)->b; }

void ConstantPool::resolveFieldRef(JVM* jvm, int index) {
    const ConstantEntry* ref = fieldRef(*this, index);
    // Both indices are copied out, and the entry is addressed anew for the store at the end, so
    // nothing depends on ref if the lookup adds constants to this pool.
    int classConstant = ref->a;
    int nameType = ref->b;
    const char* name = getUtf8(getNameType_Name(nameType));
    const char* type = getUtf8(getNameType_Type(nameType));
    int slot;
    // A type that begins with '(' is a method descriptor, as in "(I)V"; anything else, such as
    // "I", is looked up as a field by name alone.
    if (type && type[0] == '(') slot = jvm->getMethod(this, classConstant, name, type);
    else slot = jvm->getFieldIndex(this, classConstant, name);
    entries_[static_cast<std::size_t>(index)].slot = slot;
}

// 0 means there is no resource: the index is of another kind or the entry names no pack.
std::uint32_t ConstantPool::getResourceId(JVM* jvm, int index) const {
    const ConstantEntry* e = entry(index);
    if (!e || e->kind != CPN_RESOURCE) return 0;
    const char* pack = getUtf8(e->a);
    if (!pack) return 0;
    return jvm->resourceId(pack, e->b);
}

// Rewrites the resource and text operands of a tree from indices of source to indices of this
// pool, adding what is missing; other operands stay as they are. Run it once per tree, since a
// second run would read the new indices against source.
void ConstantPool::importTree(JVM* jvm, TreeNode* tree, const ConstantPool& source) {
    for (TreeNode* n = tree; n;) {
        std::uint16_t kind = static_cast<std::uint16_t>(n->kind());
        if (kind == static_cast<std::uint16_t>(JT_RESOURCE_LITERAL) && n->operand() != -1) {
            std::uint32_t id = source.getResourceId(jvm, n->operand());
            const char* pack = id ? jvm->packFileNameOf(id) : nullptr;
            int text = pack ? addUtf8(pack) : -1;
            // A resource that gives no id becomes the entry with pack -1 and local number 0.
            n->setOperand(addResource(text, static_cast<int>(id & 0xFFFF)));
        } else if ((kind & 0xF000) == 0x4000 && n->operand() != -1) {
            const ConstantEntry* e = source.entry(n->operand());
            if (e && e->kind == CPN_UTF8) n->setOperand(addUtf8(e->text, e->length));
        }
        // Prefix order within tree.
        if (n->firstChild()) {
            n = n->firstChild();
            continue;
        }
        while (n != tree && !n->nextSibling()) n = n->parent();
        n = n == tree ? nullptr : n->nextSibling();
    }
}

std::uint32_t ConstantPool::ioSize() const {
    std::uint32_t size = 4;
    // The 4 is the kind in front of each entry; the 4 at the start is the entry count.
    for (const ConstantEntry& e : entries_) size += 4 + e.ioSize();
    return size;
}

void ConstantPool::ioWrite(ByteWriter& out) const {
    out.u32(static_cast<std::uint32_t>(entries_.size()));
    for (const ConstantEntry& e : entries_) {
        out.i32(e.kind);
        switch (e.kind) {
        case CPN_UTF8:
            out.u32(e.length);
            out.bytes(e.text, e.length);
            // Writes the terminator of the empty literal, the zero byte that ioRead skips after
            // the text.
            out.bytes("", 1);
            break;
        case CPN_INTEGER:
        case CPN_FLOAT:
            out.i32(e.a);
            break;
        // The other kinds store two indices. The slot is left out, so a pool read back needs its
        // references resolved again.
        default:
            out.i32(e.a);
            out.i32(e.b);
            break;
        }
    }
}

// On false the entries read so far stay in the pool and are freed with it.
bool ConstantPool::ioRead(ByteReader& in) {
    std::uint32_t n = in.u32();
    // Every entry takes at least 8 bytes, so a count beyond that cannot be honest.
    if (!in.ok() || n > in.remaining() / 8) {
        in.fail();
        return false;
    }
    entries_.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        ConstantEntry e;
        e.kind = in.i32();
        if (!in.ok()) return false;
        switch (e.kind) {
        case CPN_UTF8: {
            std::uint32_t len = in.u32();
            // Fails when len runs past the data, before any memory is asked for.
            const unsigned char* bytes = in.bytes(len);
            in.bytes(1);
            if (!in.ok() || !bytes) {
                in.fail();
                return false;
            }
            e.length = len;
            // Widening len before adding 1 keeps the largest length from wrapping to 0 where
            // size_t has 64 bits. With nothrow, a failed allocation becomes a failed read.
            e.text = new (std::nothrow) char[static_cast<std::size_t>(len) + 1];
            if (!e.text) {
                in.fail();
                return false;
            }
            std::memcpy(e.text, bytes, len);
            e.text[len] = 0;
            break;
        }
        case CPN_INTEGER:
        case CPN_FLOAT:
            e.a = in.i32();
            break;
        case CPN_RESOURCE:
        case CPN_CLASS:
        case CPN_FIELDREF:
        case CPN_NAMETYPE:
            e.a = in.i32();
            e.b = in.i32();
            break;
        default:
            vmErrorf("ConstantPool::ioRead: unknown CPN type: %d", e.kind);
        }
        if (!in.ok()) {
            delete[] e.text;
            return false;
        }
        // From here on the pool owns the text; until then a failing path has to free it itself.
        entries_.push_back(e);
    }
    return true;
}

// Each entry is checked only for the ones it names directly. That is enough because all are
// visited: a field reference proves its class constant, and the class constant proves its text on
// its own turn.
bool ConstantPool::checkLinks() const {
    auto isKind = [this](int index, int kind) { return kindOf(index) == kind; };
    for (const ConstantEntry& e : entries_) {
        switch (e.kind) {
        case CPN_RESOURCE:
            // -1 is allowed for the pack of a resource and the resource of a class, but not for
            // the other links.
            if (e.a != -1 && !isKind(e.a, CPN_UTF8)) return false;
            break;
        case CPN_CLASS:
            if (!isKind(e.a, CPN_UTF8)) return false;
            if (e.b != -1 && !isKind(e.b, CPN_RESOURCE)) return false;
            break;
        case CPN_FIELDREF:
            if (!isKind(e.a, CPN_CLASS) || !isKind(e.b, CPN_NAMETYPE)) return false;
            break;
        case CPN_NAMETYPE:
            if (!isKind(e.a, CPN_UTF8) || !isKind(e.b, CPN_UTF8)) return false;
            break;
        default:
            break;
        }
    }
    return true;
}

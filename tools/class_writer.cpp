/*
 * Collects one class in memory and turns it into the tagged chunks of a class file. Names, types
 * and numbers go into one constant pool, and code goes into a list of trees; members keep only
 * indices into these two, with -1 for none. The pool and the trees only grow while a class is
 * built, so an index stays good once handed out. Nothing is serialised until bytes() writes the
 * collected tables out in a fixed order.
 */
#include "tools/class_writer.h"

#include <cstring>

// With the default superclass the pool starts as text 0, class 1, superclass text 2, superclass 3.
// An empty superDescriptor leaves superClass_ at -1, which bytes() writes as 0xFFFFFFFF.
ClassWriter::ClassWriter(const std::string& descriptor, const std::string& superDescriptor, bool isInterface)
    : isInterface_(isInterface) {
    thisClass_ = classConstant(descriptor);
    if (!superDescriptor.empty()) superClass_ = classConstant(superDescriptor);
}

// Gives the index of an equal constant or appends c. Kind 4 (a class) is matched without its b, so
// a class keeps one entry after classResource has set b; a different b passed in later is ignored.
int ClassWriter::add(const Constant& c) {
    for (int i = static_cast<int>(pool_.size()) - 1; i >= 0; --i) {
        const Constant& e = pool_[static_cast<std::size_t>(i)];
        if (e.kind == c.kind && e.text == c.text && e.a == c.a && (c.kind == 4 || e.b == c.b)) return i;
    }
    pool_.push_back(c);
    return static_cast<int>(pool_.size()) - 1;
}

int ClassWriter::text(const std::string& s) { return add({0, s}); }
int ClassWriter::integer(std::int32_t v) { return add({1, "", v}); }
// An empty pack is stored as -1, not as an empty text constant.
int ClassWriter::resource(const std::string& pack, int localNumber) { return add({3, "", pack.empty() ? -1 : text(pack), localNumber}); }
int ClassWriter::classConstant(const std::string& descriptor, int resourceConstant) { return add({4, "", text(descriptor), resourceConstant}); }
int ClassWriter::nameType(const std::string& name, const std::string& type) { return add({7, "", text(name), text(type)}); }
int ClassWriter::memberRef(const std::string& classDescriptor, const std::string& name, const std::string& type) {
    // The parts are added before the constant that refers to them, left to right. In a new writer
    // for "LA;" with the default superclass, memberRef("LA;", "x", "I") finds class 1, adds texts
    // 4 and 5 and name-type 6, and returns 7.
    return add({5, "", classConstant(classDescriptor), nameType(name, type)});
}

ClassWriter& ClassWriter::classResource(const std::string& descriptor, const std::string& pack, int localNumber) {
    int r = resource(pack, localNumber);
    // Changed in place: the class keeps its index, so members that already refer to it see the
    // resource too.
    pool_[static_cast<std::size_t>(classConstant(descriptor))].b = r;
    return *this;
}

ClassWriter& ClassWriter::implements(const std::string& descriptor) {
    interfaces_.push_back(classConstant(descriptor));
    return *this;
}

ClassWriter& ClassWriter::field(const std::string& name, const std::string& type, std::uint32_t flags, int initTree) {
    Field f{flags, text(name), text(type), initTree};
    (flags & 8 ? staticFields_ : instanceFields_).push_back(f);
    return *this;
}

ClassWriter& ClassWriter::method(const std::string& name, const std::string& descriptor, std::uint32_t flags, int codeTree, int localSlots) {
    Method m{flags, text(name), text(descriptor), codeTree, localSlots};
    (flags & 8 ? staticMethods_ : instanceMethods_).push_back(m);
    return *this;
}

ClassWriter& ClassWriter::emptyMethod(const std::string& name, const std::string& descriptor, std::uint32_t flags) {
    // Each call appends a tree of its own; equal trees are not shared as constants are.
    return method(name, descriptor, flags, tree(SyntaxTree(28)));
}

ClassWriter& ClassWriter::nativeMethod(const std::string& name, const std::string& descriptor, std::uint32_t flags) {
    // Bit 0x40 marks the method native; it has no tree, so its code index is -1.
    return method(name, descriptor, flags | 0x40, -1);
}

int ClassWriter::tree(const SyntaxTree& t) {
    trees_.push_back(t);
    return static_cast<int>(trees_.size()) - 1;
}

ClassWriter& ClassWriter::imports(const SyntaxTree& t) {
    // Kept apart from trees_, so it takes no tree index; a second call replaces the first.
    imports_ = t;
    return *this;
}

// Low byte first; bits above the sixteenth are dropped.
void ClassWriter::putU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void ClassWriter::putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void ClassWriter::chunk(std::vector<std::uint8_t>& out, const char* tag, const std::vector<std::uint8_t>& payload) {
    // The tag must have at least four characters, and its terminator is not written. The size
    // counts the payload alone.
    out.insert(out.end(), tag, tag + 4);
    putU32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

void ClassWriter::writeTree(std::vector<std::uint8_t>& out, const SyntaxTree& t) {
    putU16(out, t.kind);
    putU16(out, t.line);
    unsigned cls = t.kind & 0xF000u;
    // The top four bits of the kind decide whether an operand follows; for other kinds the operand
    // is left out of the bytes.
    if (cls == 0x1000 || cls == 0x2000 || cls == 0x4000) putU32(out, static_cast<std::uint32_t>(t.operand));
    for (const SyntaxTree& c : t.children) writeTree(out, c);
    // A zero kind ends the list of children, so no node may have kind 0. A childless node of kind
    // 28 takes 6 bytes: kind, line and this end.
    putU16(out, 0);
}

std::vector<std::uint8_t> ClassWriter::bytes() const {
    std::vector<std::uint8_t> out, p;
    putU32(p, 67829);
    chunk(out, "TUFA", p);

    p.clear();
    putU32(p, static_cast<std::uint32_t>(pool_.size()));
    for (const Constant& c : pool_) {
        putU32(p, static_cast<std::uint32_t>(c.kind));
        if (c.kind == 0) {
            putU32(p, static_cast<std::uint32_t>(c.text.size()));
            p.insert(p.end(), c.text.begin(), c.text.end());
            // The closing zero is not counted in the length before it.
            p.push_back(0);
        } else if (c.kind == 1 || c.kind == 2) {
            putU32(p, static_cast<std::uint32_t>(c.a));
        } else {
            putU32(p, static_cast<std::uint32_t>(c.a));
            putU32(p, static_cast<std::uint32_t>(c.b));
        }
    }
    chunk(out, "CONS", p);

    if (!staticFields_.empty() || !instanceFields_.empty()) {
        p.clear();
        // Once the chunk is written both tables are in it, static first, an empty one as a count
        // of 0.
        for (const auto* table : {&staticFields_, &instanceFields_}) {
            putU32(p, static_cast<std::uint32_t>(table->size()));
            for (const Field& f : *table) {
                putU32(p, f.flags);
                putU32(p, static_cast<std::uint32_t>(f.name));
                putU32(p, static_cast<std::uint32_t>(f.type));
                putU32(p, static_cast<std::uint32_t>(f.init));
            }
        }
        chunk(out, "FILD", p);
    }
    if (!staticMethods_.empty() || !instanceMethods_.empty()) {
        p.clear();
        for (const auto* table : {&staticMethods_, &instanceMethods_}) {
            putU32(p, static_cast<std::uint32_t>(table->size()));
            for (const Method& m : *table) {
                putU32(p, m.flags);
                putU32(p, static_cast<std::uint32_t>(m.name));
                putU32(p, static_cast<std::uint32_t>(m.descriptor));
                putU32(p, static_cast<std::uint32_t>(m.code));
                putU32(p, static_cast<std::uint32_t>(m.slots));
            }
        }
        chunk(out, "MTHD", p);
    }
    p.clear();
    putU32(p, 0xFFFFFFFFu);
    putU32(p, isInterface_ ? 1 : 0);
    putU32(p, static_cast<std::uint32_t>(thisClass_));
    putU32(p, static_cast<std::uint32_t>(superClass_));
    putU32(p, static_cast<std::uint32_t>(interfaces_.size()));
    for (int i : interfaces_) putU32(p, static_cast<std::uint32_t>(i));
    chunk(out, "CLSS", p);

    p.clear();
    // The import tree comes before the count and is not part of it.
    writeTree(p, imports_);
    putU32(p, static_cast<std::uint32_t>(trees_.size()));
    for (const SyntaxTree& t : trees_) writeTree(p, t);
    chunk(out, "TREE", p);
    return out;
}

// Parts follow each other with no count or separator; the indices in each part still refer to its
// own pool and trees.
std::vector<std::uint8_t> joinClassFiles(const std::vector<std::vector<std::uint8_t>>& parts) {
    std::vector<std::uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

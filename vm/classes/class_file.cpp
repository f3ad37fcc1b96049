// Class files: a sequence of chunks {tag, u32 length, payload}; per class "TUFA", "CONS", "FILD"
// (when it has fields), "MTHD" (when it has methods), "CLSS", "TREE". Everything is read field by
// field and checked before use: a length or count that runs past its chunk, an index that names no
// constant of the right kind, a tree deeper than kMaxTreeDepth or a local slot beyond the method's
// slot count refuses the file with a script VM error naming it. What the VM writes it reads back
// to the same bytes.
#include "runtime/core/memory.h"
#include "runtime/files/vfs.h"
#include "vm/classes/class.h"
#include "vm/classes/class_io.h"
#include "vm/classes/constant_pool.h"
#include "vm/jvm.h"
#include "vm/classes/signature.h"
#include "vm/front/tree.h"
#include "vm/vm_error.h"

#include <cstring>
#include <memory>

namespace {

// Goes into the payload of "TUFA". ClassFileReader::read skips that chunk without comparing the
// number, so a new value changes the bytes written but not which files are accepted.
constexpr std::uint32_t kClassFileVersion = 67829;
// Highest slot count a method may declare, itself included: 65535 passes and 65536 is refused.
constexpr std::int32_t kMaxLocalSlots = 0xFFFF;

// Xors in each byte, then multiplies, wrapping at 64 bits, so the order of the bytes matters; the
// length is folded in last. The value serves to compare two readings of a class in read(), so a
// change here makes equal classes look changed if their digests came from the old formula.
std::uint64_t digestOf(const unsigned char* p, std::size_t n) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h ^ n;
}

bool tagIs(const unsigned char* tag, const char* name) { return std::memcmp(tag, name, 4) == 0; }

// Reads one file, building one class at a time. The have flags belong to the class being built and
// are cleared at its "CONS"; the name is kept as a pointer only and must outlive the reader.
class ClassFileReader {
public:
    ClassFileReader(JVM* jvm, const char* name) : jvm_(jvm), name_(name ? name : "<memory>") {}

    // Does not return, so code after a failed check may rely on the condition it tested.
    [[noreturn]] void malformed(const char* why) const { vmErrorf("JVM::addClass: malformed class file \"%s\": %s", name_, why); }

    bool isText(const CCD& c, int index) const { return c.pool->kindOf(index) == CPN_UTF8; }

    // Reads the static table, then the instance table. Both counts are present even when one is
    // zero, in the order writeClassData puts them.
    void readFields(CCD& c, ByteReader& in) {
        for (bool isStatic : {true, false}) {
            std::uint32_t n = in.u32();
            // An entry is four 4-byte values, so with 40 bytes left a count of 2 passes and 3 is
            // refused. Dividing the remainder avoids the 32-bit overflow that n * 16 could have,
            // and a passed check means the reads in the loop have their bytes.
            if (!in.ok() || n > in.remaining() / 16) malformed("field count runs past its chunk");
            auto& table = c.fields(isStatic);
            for (std::uint32_t i = 0; i < n; ++i) {
                FieldEntry f;
                f.flags = in.u32();
                f.name = in.i32();
                f.type = in.i32();
                f.init = in.i32();
                // Must come before the descriptor check, which needs the type's text.
                if (!isText(c, f.name) || !isText(c, f.type)) malformed("field names no text constant");
                if (!Signature::isValueType(c.text(f.type))) malformed("field type is not a type descriptor");
                // -1 means no initialiser. The upper bound waits for readTrees, because the number
                // of trees is not known yet.
                if (f.init < -1) malformed("bad initialiser index");
                table.push_back(f);
            }
        }
        if (!in.atEnd()) malformed("field chunk length does not match its tables");
    }

    void readMethods(CCD& c, ByteReader& in) {
        for (bool isStatic : {true, false}) {
            std::uint32_t n = in.u32();
            // A method entry is five 4-byte values, hence 20 bytes each.
            if (!in.ok() || n > in.remaining() / 20) malformed("method count runs past its chunk");
            auto& table = c.methods(isStatic);
            for (std::uint32_t i = 0; i < n; ++i) {
                MethodEntry m;
                m.flags = in.u32();
                m.name = in.i32();
                m.descriptor = in.i32();
                m.code = in.i32();
                m.localSlots = in.i32();
                if (!isText(c, m.name) || !isText(c, m.descriptor)) malformed("method names no text constant");
                if (!Signature::isWellFormed(c.text(m.descriptor), true)) malformed("method descriptor is malformed");
                // -1 means the method has no code tree; readTrees checks the upper bound.
                if (m.code < -1) malformed("bad code index");
                // checkTree later takes this number as the limit for the local operands in the
                // method's code.
                if (m.localSlots < 0 || m.localSlots > kMaxLocalSlots) malformed("local slot count out of range");
                table.push_back(m);
            }
        }
        if (!in.atEnd()) malformed("method chunk length does not match its tables");
    }

    void readClassRecord(CCD& c, ByteReader& in) {
        c.reserved = in.i32();
        c.isInterface = in.i32();
        c.thisClass = in.i32();
        c.superClass = in.i32();
        std::uint32_t n = in.u32();
        // The four reads above are not tested one by one: if any ran short, the reader has failed
        // and ok() is false here.
        if (!in.ok() || n > in.remaining() / 4) malformed("interface count runs past its chunk");
        for (std::uint32_t i = 0; i < n; ++i) c.interfaces.push_back(in.i32());
        if (!in.atEnd()) malformed("class chunk length does not match its record");
        if (c.isInterface != 0 && c.isInterface != 1) malformed("bad interface flag");
        if (c.pool->kindOf(c.thisClass) != CPN_CLASS) malformed("this-class is not a class constant");
        // -1 stands for a class without a superclass.
        if (c.superClass != -1 && c.pool->kindOf(c.superClass) != CPN_CLASS) malformed("superclass is not a class constant");
        for (std::int32_t i : c.interfaces)
            if (c.pool->kindOf(i) != CPN_CLASS) malformed("interface is not a class constant");
        const char* d = c.pool->classDescriptor(c.thisClass);
        std::size_t len = d ? std::strlen(d) : 0;
        // The shortest form accepted is an 'L', one character and a ';', as in "LA;", which has
        // length 3. The length test comes first so that d is not indexed when it is null or empty.
        if (len < 3 || d[0] != 'L' || d[len - 1] != ';') malformed("this-class descriptor is malformed");
        // Borrowed from the pool's text, so it is valid only as long as the pool lives.
        c.descriptor = d;
        // Set last, once the whole record has passed, because readTrees takes it as proof that the
        // record is there.
        haveRecord_ = true;
    }

    // Every operand that names a constant or a local names one that exists.
    void checkTree(const CCD& c, const TreeNode* tree, int localSlots) const {
        const ConstantPool& pool = *c.pool;
        // Visits the nodes in prefix order through the parent links instead of by recursion, so
        // depth costs no stack.
        for (const TreeNode* n = tree; n;) {
            std::uint16_t kind = static_cast<std::uint16_t>(n->kind());
            int op = n->operand();
            switch (kind) {
            case JT_LOCAL_REF:
            case JT_LOCAL_DEF:
            case JT_DROP_LOCAL:
                // With localSlots 0, as for imports and field initialisers, every local operand is
                // refused.
                if (op < 0 || op >= localSlots) malformed("local slot out of range");
                break;
            case JT_FIELD_REF:
            case JT_METHOD_REF:
                if (pool.kindOf(op) != CPN_FIELDREF) malformed("tree names no member reference");
                break;
            case JT_CLASS_REF:
                if (pool.kindOf(op) != CPN_CLASS) malformed("tree names no class constant");
                break;
            case JT_TYPE_REF:
                if (pool.kindOf(op) != CPN_UTF8) malformed("tree names no type text");
                break;
            case JT_RESOURCE_LITERAL:
                // -1 is allowed and stands for no resource.
                if (op != -1 && pool.kindOf(op) != CPN_RESOURCE) malformed("tree names no resource constant");
                break;
            case JT_CHAR_LITERAL:
                if (pool.kindOf(op) != CPN_INTEGER) malformed("tree names no integer constant");
                break;
            default:
                // Kinds whose top four bits are 4, such as 0x4003, carry a text index or -1.
                // JT_INTERFACE_LIST lies in that range but its operand is not checked as text.
                // ConstantPool::importTree picks out text operands by the same mask, so the two
                // need to agree.
                if ((kind & 0xF000) == 0x4000 && kind != static_cast<std::uint16_t>(JT_INTERFACE_LIST) && op != -1 && pool.kindOf(op) != CPN_UTF8)
                    malformed("tree names no text constant");
                break;
            }
            if (n->firstChild()) {
                n = n->firstChild();
                continue;
            }
            while (n != tree && !n->nextSibling()) n = n->parent();
            // Climbing back to the root ends the walk; siblings of the root itself are not
            // visited.
            n = n == tree ? nullptr : n->nextSibling();
        }
    }

    // Completes a class: only here can the initialiser and code indices read earlier be compared
    // with the number of trees. The fields and methods must therefore already be in c.
    void readTrees(CCD& c, ByteReader& in) {
        if (!haveRecord_) malformed("\"TREE\" before \"CLSS\"");
        c.imports = new TreeNode(JT_IMPORTS);
        if (!c.imports->ioRead(in)) malformed("imports tree is truncated or too deep");
        checkTree(c, c.imports, 0);
        std::uint32_t n = in.u32();
        // Bounds the count at six bytes per tree before any tree is allocated.
        if (!in.ok() || n > in.remaining() / 6) malformed("tree count runs past its chunk");
        for (std::uint32_t i = 0; i < n; ++i) {
            auto* tree = new TreeNode(JT_EMPTY);
            // Stored before it is read, so that a refusal halfway leaves the node reachable from c
            // and not only through this local pointer.
            c.trees.push_back(tree);
            if (!tree->ioRead(in)) malformed("tree is truncated or deeper than the limit");
        }
        if (!in.atEnd()) malformed("tree chunk length does not match its trees");
        int count = static_cast<int>(c.trees.size());
        for (bool isStatic : {true, false}) {
            for (const FieldEntry& f : c.fields(isStatic)) {
                if (f.init >= count) malformed("initialiser index out of range");
                // Trees are checked through the entry that uses them because the slot limit comes
                // from there: 0 for an initialiser, localSlots for a method. A tree named by two
                // methods is checked against both limits.
                if (f.init >= 0) checkTree(c, c.trees[static_cast<std::size_t>(f.init)], 0);
            }
            for (const MethodEntry& m : c.methods(isStatic)) {
                if (m.code >= count) malformed("code index out of range");
                if (m.code >= 0) checkTree(c, c.trees[static_cast<std::size_t>(m.code)], m.localSlots);
            }
        }
    }

    // Walks the chunks and makes a class at each "TREE". Returns the first class of the file, or
    // null when no "TREE" was met.
    Class* read(const unsigned char* bytes, std::size_t size) {
        ByteReader in(bytes, size);
        std::unique_ptr<CCD> current;
        Class* first = nullptr;
        std::size_t classStart = 0;
        while (in.remaining() > 0) {
            if (in.remaining() < 8) malformed("truncated chunk header");
            std::size_t chunkStart = in.position();
            const unsigned char* tag = in.bytes(4);
            std::uint32_t length = in.u32();
            if (length > in.remaining()) malformed("chunk runs past the end of the file");
            // Moves in past the whole payload at once, so the next turn starts at the next chunk
            // header however much of the payload gets read.
            ByteReader payload = in.sub(length);
            // Tested before anything else, so it needs no open class and may stand between the
            // chunks of one.
            if (tagIs(tag, "TUFA")) continue;
            if (tagIs(tag, "CONS")) {
                // current stays set until "TREE" finishes the class, so a "CONS" in between would
                // drop a half-read one.
                if (current) malformed("\"CONS\" before the previous class's \"TREE\"");
                current = std::make_unique<CCD>(jvm_);
                current->pool = new ConstantPool();
                haveFields_ = haveMethods_ = haveRecord_ = false;
                if (!current->pool->ioRead(payload) || !payload.atEnd()) malformed("constant pool runs past its chunk");
                // Has to follow the complete read, because an entry may refer to one that comes
                // after it.
                if (!current->pool->checkLinks()) malformed("constant pool index out of range");
                // The digest starts at the header of "CONS" and leaves out a "TUFA" before it. As
                // that chunk is written here it takes 4 + 4 + 4 bytes, so the first class of a
                // file starts at offset 12.
                classStart = chunkStart;
                continue;
            }
            bool member = tagIs(tag, "FILD") || tagIs(tag, "MTHD") || tagIs(tag, "CLSS") || tagIs(tag, "TREE");
            if (!member) vmError("JVM::addClass: unknown chunk");
            if (!current) malformed("class chunk before its \"CONS\"");
            if (tagIs(tag, "FILD")) {
                if (haveFields_) malformed("second \"FILD\"");
                haveFields_ = true;
                readFields(*current, payload);
            } else if (tagIs(tag, "MTHD")) {
                if (haveMethods_) malformed("second \"MTHD\"");
                haveMethods_ = true;
                readMethods(*current, payload);
            } else if (tagIs(tag, "CLSS")) {
                if (haveRecord_) malformed("second \"CLSS\"");
                readClassRecord(*current, payload);
            } else {
                readTrees(*current, payload);
                // in already stands behind the payload of "TREE", so the range covers everything
                // from the "CONS" header to the end of this chunk.
                current->digest = digestOf(bytes + classStart, in.position() - classStart);
                Class* known = jvm_->findClass(current->descriptor);
                // The same class read again keeps the class (and the statics) it has; a changed one
                // replaces it.
                Class* cls = known && known->ccd->digest == current->digest ? known : Class::create(jvm_, current.release());
                // Frees the data just read when the known class is kept; after release() it is
                // already empty. Either way the next class chunk must be a "CONS".
                current.reset();
                if (!first) first = cls;
            }
        }
        return first;
    }

private:
    JVM* jvm_;
    const char* name_;
    bool haveFields_ = false;
    bool haveMethods_ = false;
    bool haveRecord_ = false;
};

// The length is not known until the payload is written, so a zero holds its place and is patched
// afterwards. With the tag at offset 0, at is 4; a 4-byte payload ends at 12, and 12 - 4 - 4 gives
// 4.
void writeChunk(ByteWriter& out, const char* tag, auto&& payload) {
    out.tag(tag);
    std::size_t at = out.size();
    out.u32(0);
    payload();
    out.patchU32(at, static_cast<std::uint32_t>(out.size() - at - 4));
}

} // namespace

Class* JVM::addClass(const void* bytes, int size, const char* fileName) {
    if (!bytes || size <= 0) return nullptr;
    ClassFileReader reader(this, fileName);
    return reader.read(static_cast<const unsigned char*>(bytes), static_cast<std::size_t>(size));
}

// Returns null when the file cannot be loaded or is empty.
Class* JVM::loadClassFile(const char* path) {
    void* buffer = nullptr;
    int n = Vfs::loadFile(path, &buffer);
    if (n < 0) return nullptr;
    // Frees the buffer when the function ends, so nothing built by addClass may keep pointers into
    // it; the pool copies its text for that reason.
    std::unique_ptr<void, void (*)(void*)> owned(buffer, memFree);
    return addClass(buffer, n, path);
}

// The order of the chunks is the one read() demands: "CONS" opens the class, "CLSS" comes before
// "TREE", and "TREE" closes it.
void JVM::writeClassData(const CCD& c, ByteWriter& out) {
    writeChunk(out, "TUFA", [&] { out.u32(kClassFileVersion); });
    writeChunk(out, "CONS", [&] { c.pool->ioWrite(out); });
    // The cast is for fields() and methods(), which are called on a non-const CCD here; the tables
    // are only read.
    auto& self = const_cast<CCD&>(c);
    // One table with entries is enough to need the chunk, and the empty one then still writes its
    // zero count.
    if (!c.staticFields.empty() || !c.instanceFields.empty()) {
        writeChunk(out, "FILD", [&] {
            for (bool isStatic : {true, false}) {
                out.u32(static_cast<std::uint32_t>(self.fields(isStatic).size()));
                for (const FieldEntry& f : self.fields(isStatic)) {
                    out.u32(f.flags);
                    out.i32(f.name);
                    out.i32(f.type);
                    out.i32(f.init);
                }
            }
        });
    }
    if (!c.staticMethods.empty() || !c.instanceMethods.empty()) {
        writeChunk(out, "MTHD", [&] {
            for (bool isStatic : {true, false}) {
                out.u32(static_cast<std::uint32_t>(self.methods(isStatic).size()));
                for (const MethodEntry& m : self.methods(isStatic)) {
                    out.u32(m.flags);
                    out.i32(m.name);
                    out.i32(m.descriptor);
                    out.i32(m.code);
                    out.i32(m.localSlots);
                }
            }
        });
    }
    writeChunk(out, "CLSS", [&] {
        out.i32(c.reserved);
        out.i32(c.isInterface);
        out.i32(c.thisClass);
        out.i32(c.superClass);
        out.u32(static_cast<std::uint32_t>(c.interfaces.size()));
        for (std::int32_t i : c.interfaces) out.i32(i);
    });
    writeChunk(out, "TREE", [&] {
        // readTrees expects an imports tree ahead of the count, so a class without one writes an
        // empty node.
        if (c.imports) {
            c.imports->ioWrite(out);
        } else {
            TreeNode empty(JT_IMPORTS);
            empty.ioWrite(out);
        }
        out.u32(static_cast<std::uint32_t>(c.trees.size()));
        for (const TreeNode* t : c.trees) t->ioWrite(out);
    });
}

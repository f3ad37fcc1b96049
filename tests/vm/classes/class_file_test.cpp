/*
 * Builds class files in memory with ClassWriter, feeds them to the VM and checks what becomes of
 * them. Intact files must give the expected class and, written back, the same bytes. Damaged ones
 * must end in a fatal error with a fitting message. The damage tests start from a good file and
 * overwrite words at offsets found by walking its chunks, and the last test does the same at
 * random. Root classes are loaded before each test, and a class that names an interface needs that
 * interface loaded first.
 */
#include "vm/vm_fixture.h"

#include "vm/classes/class_io.h"

namespace {

class ClassFiles : public VmTest {
protected:
    // The root classes come first because the test classes inherit from them.
    void SetUp() override {
        VmTest::SetUp();
        loadRootClasses();
    }

    // A class with fields, methods, initialiser and code trees, interfaces and imports.
    static ClassWriter richClass() {
        // Names LIRich; as its interface, so a caller has to load that one before loading these
        // bytes. A tree is added to the writer before the member that uses it, because field and
        // method take the tree's index.
        ClassWriter w("LRich;", "LObject;");
        w.implements("LIRich;");
        int init = w.tree(intLiteral(5));
        w.field("count", "I", 0, init);
        w.field("name", "LString;");
        // Flag 8 is the static bit of Java class files, so this field and the method "make" are
        // counted among the static members.
        w.field("TOTAL", "F", 8);
        int body = w.tree(SyntaxTree(JT_BLOCK, 0,
                                   {SyntaxTree(JT_LOCAL_DEF, 1, {SyntaxTree(JT_TYPE_REF, w.text("I"))}),
                                    SyntaxTree(JT_OPERATOR, 27, {SyntaxTree(JT_ARGUMENTS), SyntaxTree(JT_METHOD_NAME, w.text("go"))}),
                                    SyntaxTree(JT_FIELD_REF, w.memberRef("LRich;", "count", "I")), SyntaxTree(JT_DROP_LOCAL, 1),
                                    SyntaxTree(JT_RETURN_VOID), SyntaxTree(JT_METHOD_EXIT)},
                                   7));
        // The last argument is the number of local slots. The body uses slot 1, so 2 is the
        // smallest count that fits; a slot at or beyond the count is refused.
        w.method("run", "(I)V", 0, body, 2);
        w.emptyMethod("make", "()LRich;", 8);
        w.nativeMethod("peer", "()I");
        w.imports(SyntaxTree(JT_IMPORTS, 0,
                           {SyntaxTree(JT_IMPORT_ON_DEMAND, 0,
                                     {SyntaxTree(JT_PACK_NAME, 0, {SyntaxTree(JT_IDENTIFIER, w.text("game"))}),
                                      SyntaxTree(JT_PACKAGE_NAME, 0, {SyntaxTree(JT_IDENTIFIER, w.text("cars"))})})}));
        return w;
    }

    // Serialises the loaded class data again, so that a test can compare it with the bytes it came
    // from.
    std::vector<std::uint8_t> written(Class* cls) {
        ByteWriter out;
        JVM::writeClassData(*cls->ccd, out);
        return out.data();
    }
};

TEST_F(ClassFiles, ReadAndWrittenBackByteForByte) {
    // The interface that the rich class implements, loaded first so that the name can be resolved.
    load(ClassWriter("LIRich;", "", true));
    std::vector<std::uint8_t> bytes = richClass().bytes();
    Class* cls = loadBytes(bytes);
    ASSERT_NE(cls, nullptr);
    EXPECT_STREQ(cls->getName(), "LRich;");
    EXPECT_EQ(cls->ccd->instanceFields.size(), 2u);
    EXPECT_EQ(cls->ccd->staticFields.size(), 1u);
    EXPECT_EQ(cls->ccd->staticMethods.size(), 1u);
    EXPECT_EQ(cls->ccd->instanceMethods.size(), 2u);
    EXPECT_EQ(cls->ccd->interfaces.size(), 1u);
    // Equal bytes mean that the order of constants, chunks and trees is kept as well, not just
    // their content.
    EXPECT_EQ(written(cls), bytes);
}

TEST_F(ClassFiles, TextsWithANulKeepAllTheirBytes) {
    ClassWriter w("LT;");
    // The explicit length 5 is needed: built from the literal alone, the string would end at the
    // NUL after "ab".
    w.text(std::string("ab\0cd", 5));
    std::vector<std::uint8_t> bytes = w.bytes();
    Class* cls = loadBytes(bytes);
    // The text was added last, so it is the last entry of the pool.
    const ConstantEntry* e = cls->pool->entry(cls->pool->count() - 1);
    ASSERT_EQ(e->kind, CPN_UTF8);
    EXPECT_EQ(e->length, 5u);
    // Read as a C string the constant ends at its NUL, so just the length of the entry tells of
    // the other three bytes. Writing must go by that length.
    EXPECT_STREQ(cls->pool->getUtf8(cls->pool->count() - 1), "ab");
    EXPECT_EQ(written(cls), bytes);
}

TEST_F(ClassFiles, AClassWithoutMembersHasNoMemberChunks) {
    Class* cls = load(ClassWriter("LEmpty;"));
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(cls->ccd->instanceFields.empty());
    EXPECT_TRUE(cls->ccd->staticMethods.empty());
    std::vector<std::uint8_t> out = written(cls);
    std::string text(out.begin(), out.end());
    // Empty member lists leave their chunk out altogether; a chunk with a count of zero would
    // change the bytes of such a file.
    EXPECT_EQ(text.find("FILD"), std::string::npos);
    EXPECT_EQ(text.find("MTHD"), std::string::npos);
    EXPECT_EQ(text.compare(0, 4, "TUFA"), 0);
}

TEST_F(ClassFiles, SeveralClassesInOneFileRegisterAllAndReturnTheFirst) {
    // The second class extends the first, so the first must already be known by the time the
    // second one's superclass is looked up.
    std::vector<std::uint8_t> file = joinClassFiles({ClassWriter("LFirst;").bytes(), ClassWriter("LSecond;", "LFirst;").bytes()});
    Class* cls = loadBytes(file);
    ASSERT_NE(cls, nullptr);
    EXPECT_STREQ(cls->getName(), "LFirst;");
    ASSERT_NE(vm->findClass("LSecond;"), nullptr);
    EXPECT_TRUE(vm->findClass("LSecond;")->isInheritedFrom(cls));
}

TEST_F(ClassFiles, NoBytesOrNoTreeGiveNull) {
    EXPECT_EQ(vm->addClass(nullptr, 0), nullptr);
    std::vector<std::uint8_t> bytes = ClassWriter("LCut;").bytes();
    // A valid pointer with length 0 is treated like no bytes at all: null, with no fatal error.
    EXPECT_EQ(vm->addClass(bytes.data(), 0), nullptr);
    // Everything up to the "TREE" chunk.
    std::string text(bytes.begin(), bytes.end());
    std::size_t tree = text.find("TREE");
    ASSERT_NE(tree, std::string::npos);
    // The cut falls exactly between two chunks, so what remains is well formed and merely lacks
    // its tree chunk. That gives null and registers nothing, while a cut inside a chunk is fatal.
    EXPECT_EQ(vm->addClass(bytes.data(), static_cast<int>(tree)), nullptr);
    EXPECT_EQ(vm->findClass("LCut;"), nullptr);
}

TEST_F(ClassFiles, TheSameClassReadAgainKeepsItsClassAChangedOneReplacesIt) {
    ClassWriter v1("LGame;");
    v1.field("score", "I", 8);
    Class* first = load(v1);
    // The static is changed from its initial value, so a reset by the second load would show.
    first->getStaticFieldByName("score")->setInt(42);
    EXPECT_EQ(load(v1), first) << "re-reading the same bytes must not reset the statics";
    EXPECT_EQ(vm->findClass("LGame;")->getStaticFieldByName("score")->asInt(), 42);

    // Made before the class is replaced, to see afterwards which class an existing object belongs
    // to.
    Instance* old = first->newInstance();
    ClassWriter v2("LGame;");
    v2.field("score", "I", 8);
    v2.field("level", "I", 8);
    int before = vm->classCount();
    Class* second = load(v2);
    EXPECT_NE(second, first);
    EXPECT_EQ(vm->findClass("LGame;"), second);
    // The new class takes the place of the old one under the same name, so the count does not
    // grow. The old class must stay alive, as its objects and its static value 42 are still read
    // below.
    EXPECT_EQ(vm->classCount(), before) << "a reloaded class is registered once";
    EXPECT_NE(second->getStaticFieldByName("level"), nullptr);
    EXPECT_EQ(old->cls, first) << "objects of the old class keep it";
    EXPECT_EQ(first->getStaticFieldByName("score")->asInt(), 42);
}

// Damaged class files: each is refused with a script VM error naming the file, never read out of
// bounds (the sanitizers watch).
class DamagedClassFiles : public ClassFiles {
protected:
    // Writes a 32-bit number with the lowest byte first, the order used in the class file. Four
    // bytes must exist from the given position on.
    static void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    // Finds a chunk by stepping from header to header: 4 bytes of tag, 4 of length, then the data,
    // so the next one starts 8 + length further on. A tag that occurs inside a chunk's data is not
    // mistaken for a header, as it would be in a plain text search. Without a match the result is
    // npos.
    static std::size_t chunkAt(const std::vector<std::uint8_t>& b, const char* tag) {
        std::size_t at = 0;
        while (at + 8 <= b.size()) {
            if (std::memcmp(&b[at], tag, 4) == 0) return at;
            // The top byte is widened to unsigned before the shift, since shifting a value of 128
            // or more by 24 would overflow a signed int.
            std::uint32_t len = b[at + 4] | (b[at + 5] << 8) | (b[at + 6] << 16) | (static_cast<std::uint32_t>(b[at + 7]) << 24);
            at += 8 + len;
        }
        return std::string::npos;
    }
    // Takes its own copy of the bytes and loads them under the name "broken.class", which callers
    // can look for in the error text.
    void expectRefused(std::vector<std::uint8_t> bytes, const std::string& what) {
        expectFatal([&] { vm->addClass(bytes.data(), static_cast<int>(bytes.size()), "broken.class"); }, what);
    }
};

TEST_F(DamagedClassFiles, BadIndexesCountsAndLengthsAreRefused) {
    ClassWriter w("LHurt;");
    w.field("a", "I");
    w.method("m", "()V", 0, w.tree(SyntaxTree(JT_BLOCK, 0, {SyntaxTree(JT_RETURN_VOID)})), 1);
    const std::vector<std::uint8_t> good = w.bytes();
    // The undamaged file must load, otherwise the refusals below could have some other cause than
    // the damage.
    ASSERT_NE(loadBytes(good), nullptr);
    std::size_t cons = chunkAt(good, "CONS"), fild = chunkAt(good, "FILD"), mthd = chunkAt(good, "MTHD"), clss = chunkAt(good, "CLSS"),
                tree = chunkAt(good, "TREE");

    // Offsets count from the chunk's tag: + 4 is its length and + 8 the first word of its data. So
    // the field count lies at FILD + 8, and the method count one word later, at MTHD + 12. Each
    // case changes one spot and expects the message of the check that guards it.
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        const char* message;
    } cases[] = {
        {"chunk length past the end", [&](auto& b) { put32(b, tree + 4, 0x10000); }, "chunk runs past the end"},
        {"pool count past its chunk", [&](auto& b) { put32(b, cons + 8, 0x7FFFFFFF); }, "constant pool runs past its chunk"},
        {"field count past its chunk", [&](auto& b) { put32(b, fild + 8, 1000); }, "field count runs past its chunk"},
        {"field name index out of the pool", [&](auto& b) { put32(b, fild + 8 + 4 + 4 + 4, 999); }, "field names no text constant"},
        {"method count past its chunk", [&](auto& b) { put32(b, mthd + 8 + 4, 0xFFFFFFFF); }, "method count runs past its chunk"},
        {"code index out of the tree table", [&](auto& b) { put32(b, mthd + 8 + 4 + 4 + 12, 7); }, "code index out of range"},
        {"this-class not a class constant", [&](auto& b) { put32(b, clss + 8 + 8, 0); }, "this-class is not a class constant"},
        {"interface count past its chunk", [&](auto& b) { put32(b, clss + 8 + 16, 5); }, "interface count runs past its chunk"},
        {"chunk before CONS", [&](auto& b) { b.erase(b.begin() + static_cast<long>(cons), b.begin() + static_cast<long>(fild)); },
         "class chunk before its \"CONS\""},
        {"truncated header", [&](auto& b) { b.resize(b.size() - 3); }, "chunk runs past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that damage never adds up.
        std::vector<std::uint8_t> b = good;
        c.damage(b);
        expectRefused(b, c.message);
        EXPECT_NE(lastError().find("broken.class"), std::string::npos);
    }
}

TEST_F(DamagedClassFiles, PoolEntriesMustPointAtEntriesOfTheRightKind) {
    ClassWriter w("LHurt;");
    w.memberRef("LHurt;", "x", "I");
    std::vector<std::uint8_t> b = w.bytes();
    // The last entry is the member reference: kind 5, class constant, name-type. Point its class at
    // a text.
    std::size_t cons = chunkAt(b, "CONS");
    // Two bytes of the length are enough here, as this pool is far smaller than 65536 bytes.
    std::uint32_t len = b[cons + 4] | (b[cons + 5] << 8);
    // The entry is three words of 4 bytes and ends with the chunk at cons + 8 + len. Going back 8
    // from there lands on its second word, the class index.
    put32(b, cons + 8 + len - 8, 0);
    expectRefused(b, "constant pool index out of range");
}

TEST_F(DamagedClassFiles, UnknownTagsAndKindsAreTheVmsOwnErrors) {
    std::vector<std::uint8_t> b = ClassWriter("LHurt;").bytes();
    std::vector<std::uint8_t> junk;
    // The chunk itself is well formed, with a length that matches its four bytes, so nothing but
    // the unknown tag can be the reason for the refusal.
    ClassWriter::chunk(junk, "JUNK", {1, 2, 3, 4});
    std::vector<std::uint8_t> withJunk = joinClassFiles({junk, b});
    expectRefused(withJunk, "JVM::addClass: unknown chunk");

    std::size_t cons = chunkAt(b, "CONS");
    // The pool count fills cons + 8 to cons + 11, so the first entry starts at cons + 12.
    put32(b, cons + 12, 6); // the first entry's kind
    expectRefused(b, "ConstantPool::ioRead: unknown CPN type: 6");
}

TEST_F(DamagedClassFiles, TreesDeeperThanTheLimitAreRefused) {
    ClassWriter w("LDeep;");
    SyntaxTree deep(JT_BLOCK);
    SyntaxTree* at = &deep;
    for (int i = 0; i < kMaxTreeDepth + 5; ++i) {
        at->children.push_back(SyntaxTree(JT_BLOCK));
        // The pointer stays valid because each children list gets a single entry and is not
        // touched again after the step down.
        at = &at->children.back();
    }
    w.method("m", "()V", 0, w.tree(deep), 0);
    expectRefused(w.bytes(), "tree is truncated or deeper than the limit");

    ClassWriter ok("LDeepEnough;");
    SyntaxTree fits(JT_BLOCK);
    at = &fits;
    // The root counts as a level too: with kMaxTreeDepth - 1 nested blocks the tree is exactly as
    // deep as allowed and must load.
    for (int i = 0; i < kMaxTreeDepth - 1; ++i) {
        at->children.push_back(SyntaxTree(JT_BLOCK));
        at = &at->children.back();
    }
    ok.method("m", "()V", 0, ok.tree(fits), 0);
    EXPECT_NE(load(ok), nullptr);
}

TEST_F(DamagedClassFiles, LocalSlotsBeyondTheMethodsCountAreRefused) {
    ClassWriter w("LSlots;");
    // With 3 locals the slots are 0 to 2, so 3 is the first one outside.
    w.method("m", "()V", 0, w.tree(SyntaxTree(JT_BLOCK, 0, {SyntaxTree(JT_LOCAL_REF, 3)})), 3);
    expectRefused(w.bytes(), "local slot out of range");

    ClassWriter init("LSlotsInit;");
    // A field initialiser has no locals at all, so even slot 0 is out of range.
    init.field("x", "I", 0, init.tree(SyntaxTree(JT_LOCAL_REF, 0)));
    expectRefused(init.bytes(), "local slot out of range");
}

TEST_F(DamagedClassFiles, TreeOperandsMustNameConstantsOfTheirKind) {
    // One node per kind of operand, wrapped in a block as a method's body. 1000 lies past this
    // small pool and -5 below it, so the check has to cover both ends.
    struct Case {
        SyntaxTree node;
        const char* message;
    } cases[] = {
        {SyntaxTree(JT_FIELD_REF, 0), "tree names no member reference"},
        {SyntaxTree(JT_CLASS_REF, 1000), "tree names no class constant"},
        {SyntaxTree(JT_IDENTIFIER, -5), "tree names no text constant"},
        {SyntaxTree(JT_RESOURCE_LITERAL, 0), "tree names no resource constant"},
    };
    for (const Case& c : cases) {
        ClassWriter w("LOps;");
        w.method("m", "()V", 0, w.tree(SyntaxTree(JT_BLOCK, 0, {c.node})), 0);
        expectRefused(w.bytes(), c.message);
    }
}

TEST_F(ClassFiles, LoadedThroughTheFileLayer) {
    std::vector<std::uint8_t> bytes = ClassWriter("LOnDisk;").bytes();
    // The string is built from the byte range, which keeps NUL bytes that a C string would cut
    // off.
    writeWholeFile("OnDisk.class", std::string(bytes.begin(), bytes.end()));
    Class* cls = vm->loadClassFile("OnDisk.class");
    ASSERT_NE(cls, nullptr);
    EXPECT_STREQ(cls->getName(), "LOnDisk;");
    // A file that is not there gives null and no fatal error.
    EXPECT_EQ(vm->loadClassFile("Missing.class"), nullptr);
}

} // namespace

namespace {

// Thousands of damaged variants of one class file: each is read or refused, and nothing is read
// outside the bytes (the sanitizers watch) or left allocated.
TEST_F(DamagedClassFiles, RandomDamageIsReadOrRefusedNeverMisread) {
    load(ClassWriter("LIRich;", "", true));
    const std::vector<std::uint8_t> good = richClass().bytes();
    // The seed is fixed, so a failing round comes back in the next run and the counts below don't
    // vary.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        // A linear congruential generator. Its lowest bits repeat after a few steps, so they are
        // shifted out before the value is used with small remainders.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int refused = 0, read = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> b = good;
        int edits = 1 + static_cast<int>(next() % 4);
        for (int e = 0; e < edits; ++e) {
            std::size_t at = next() % b.size();
            // Four sorts of damage: one bit flipped, a random byte, a byte of 0xFF to make counts
            // and lengths huge, or the file cut off at this position.
            switch (next() % 4) {
            case 0: b[at] ^= static_cast<std::uint8_t>(1u << (next() % 8)); break;
            case 1: b[at] = static_cast<std::uint8_t>(next()); break;
            case 2: b[at] = 0xFF; break;
            default: b.resize(at); break;
            }
            // A cut at position 0 leaves nothing, and the next edit would take a remainder by
            // zero.
            if (b.empty()) break;
        }
        try {
            // A null result counts as neither read nor refused, for example when the file was cut
            // just before its tree chunk.
            if (vm->addClass(b.data(), static_cast<int>(b.size()), "fuzzed.class")) ++read;
        } catch (const FatalExit&) {
            ++refused;
        }
    }
    // Guards the test itself: if nearly all variants loaded, or none did, the damage would not be
    // exercising both ways out.
    EXPECT_GT(refused, 1000);
    EXPECT_GT(read, 0);
}

} // namespace

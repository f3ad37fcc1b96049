/*
 * Checks the two structures that hold a compiled class's code, syntax trees and constant pools,
 * largely by writing them to bytes, reading them back and comparing. The tree tests build nodes by
 * hand without a VM; serialised() turns a tree into bytes, and equal bytes stand for equal trees.
 * The pool tests build on VmTest, because resolving a field reference, looking up a resource id
 * and importing a tree take the VM. The last test joins both halves: a tree's text operands are
 * indexes into a pool, so moving the tree to another pool must rewrite them.
 */
#include "vm/vm_fixture.h"

#include "vm/classes/class_io.h"

namespace {

// Each use also checks ioSize() against the number of bytes really written, so a size that drifts
// from ioWrite() fails here.
std::vector<std::uint8_t> serialised(const TreeNode& t) {
    ByteWriter out;
    t.ioWrite(out);
    EXPECT_EQ(out.size(), t.ioSize());
    return out.data();
}

TEST(TreeNodes, SizesAndTheEndMarkers) {
    // A node takes 2 bytes of kind, 2 of line and 2 for the marker ending its children, 6 in all;
    // an operand adds 4, giving 10.
    EXPECT_EQ(TreeNode(JT_BLOCK).ioSize(), 6u);
    EXPECT_EQ(TreeNode(JT_INT_LITERAL, 5).ioSize(), 10u);
    EXPECT_EQ(TreeNode(JT_IDENTIFIER, 2).ioSize(), 10u);
    EXPECT_EQ(TreeNode(JT_FLOAT_LITERAL, 0).ioSize(), 10u);

    // block [ eval [ leaf ] ]: the last leaf is followed by one end marker per level plus one.
    TreeNode root(JT_BLOCK, 0, 3);
    TreeNode* eval = new TreeNode(JT_EVAL);
    root.append(eval);
    eval->append(new TreeNode(JT_INT_LITERAL, 0x01020304, 4));
    std::vector<std::uint8_t> b = serialised(root);
    std::vector<std::uint8_t> expected = {28, 0, 3, 0, 41, 0, 0, 0, 0x16, 0x10, 4, 0, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(b, expected);

    TreeNode back(JT_EMPTY);
    ByteReader in(b.data(), b.size());
    ASSERT_TRUE(back.ioRead(in));
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(serialised(back), b);
    EXPECT_EQ(back.firstChild()->firstChild()->operand(), 0x01020304);
    EXPECT_EQ(back.firstChild()->firstChild()->line(), 4);
}

TEST(TreeNodes, CopiesAreDeepAndTruncatedInputFails) {
    TreeNode root(JT_BLOCK);
    for (int i = 0; i < 3; ++i) {
        TreeNode* c = new TreeNode(JT_OPERATOR, i);
        c->append(new TreeNode(JT_INT_LITERAL, 10 + i));
        root.append(c);
    }
    std::unique_ptr<TreeNode> copy(root.copy());
    EXPECT_EQ(serialised(*copy), serialised(root));
    EXPECT_EQ(copy->childCount(), 3);
    EXPECT_NE(copy->firstChild(), root.firstChild());

    std::vector<std::uint8_t> b = serialised(root);
    // Even the cut that lacks just the final byte must fail, as the root's end marker is then
    // incomplete.
    for (std::size_t cut = 0; cut < b.size(); ++cut) {
        TreeNode t(JT_EMPTY);
        ByteReader in(b.data(), cut);
        EXPECT_FALSE(t.ioRead(in)) << "cut at " << cut;
    }
}

TEST(TreeNodes, ChildListOperations) {
    TreeNode root(JT_BLOCK);
    TreeNode* b = new TreeNode(JT_BREAK);
    root.append(b);
    root.prepend(new TreeNode(JT_EMPTY));
    b->insertAfter(new TreeNode(JT_RETURN_VOID));
    EXPECT_EQ(root.firstChild()->kind(), JT_EMPTY);
    EXPECT_EQ(root.findChild(JT_RETURN_VOID), root.lastChild());
    EXPECT_EQ(root.findChild(JT_CASE), nullptr);
    // Deleting a child unlinks it from its parent: of EMPTY, BREAK, RETURN_VOID the two outer
    // nodes remain.
    delete b;
    EXPECT_EQ(root.childCount(), 2);
    TreeNode other(JT_BLOCK);
    // adopt() is given the first child but moves the siblings after it too, which empties root.
    other.adopt(root.firstChild());
    EXPECT_EQ(other.childCount(), 2);
    EXPECT_FALSE(root.hasChildren());
    TreeNode* loose = new TreeNode(JT_EMPTY);
    std::unique_ptr<TreeNode> guard(loose);
    ErrorCapture capture;
    EXPECT_THROW(other.adopt(loose), FatalExit);
}

class Pools : public VmTest {};

TEST_F(Pools, FindOrAddAndKinds) {
    ConstantPool pool;
    int a = pool.addUtf8("name");
    EXPECT_EQ(pool.addUtf8("name"), a);
    EXPECT_NE(pool.addUtf8("Name"), a);
    EXPECT_EQ(pool.addUtf8(nullptr), -1);
    int cls = pool.addClass(a, -1);
    EXPECT_EQ(pool.addClass(a, pool.addResource(-1, 3)), cls) << "another resource index is not compared";
    EXPECT_EQ(pool.getClassResource(cls), -1);
    EXPECT_EQ(pool.addInteger(7), pool.addInteger(7));
    int nt = pool.addNameType(a, pool.addUtf8("I"));
    int ref = pool.addFieldRef(cls, nt);
    EXPECT_EQ(pool.addFieldRef(cls, nt), ref);
    EXPECT_EQ(pool.getFieldRef_Index(ref), -1);
    EXPECT_EQ(pool.findUtf8("absent"), -1);
    // Asking for the text of another kind of constant, or of index -1, gives null, while the typed
    // getters below stop with a fatal error.
    EXPECT_EQ(pool.getUtf8(cls), nullptr);
    EXPECT_EQ(pool.getUtf8(-1), nullptr);
    EXPECT_EQ(pool.getResourceId(vm.get(), a), 0u);
    expectFatal([&] { pool.getClass(a); }, "ConstantPool::getClass: not a Class constant");
    expectFatal([&] { pool.getNameType_Name(a); }, "ConstantPool::getNameType_Name: not a CPN_NAMETYPE constant");
    expectFatal([&] { pool.getNameType_Type(cls); }, "ConstantPool::getNameType_Type: not a CPN_NAMETYPE constant");
    expectFatal([&] { pool.getFieldRef_Class(a); }, "ConstantPool::getFieldRef_Index: not a CPN_FIELDREF constant");
}

TEST_F(Pools, WrittenAndReadBackWithReferencesUnresolved) {
    loadRootClasses();
    ClassWriter w("LHasField;");
    w.field("x", "I");
    Class* cls = load(w);
    ConstantPool& pool = *cls->pool;
    int ref = pool.addFieldRef(cls->ccd->thisClass, pool.addNameType(pool.findUtf8("x"), pool.findUtf8("I")));
    pool.addFloat(2.5f);
    pool.resolveFieldRef(vm.get(), ref);
    // x is the only field of the class, so it resolves to slot 0; an unresolved reference has -1.
    EXPECT_EQ(pool.getFieldRef_Index(ref), 0);

    ByteWriter out;
    pool.ioWrite(out);
    EXPECT_EQ(out.size(), pool.ioSize());
    ConstantPool back;
    ByteReader in(out.data().data(), out.size());
    ASSERT_TRUE(back.ioRead(in));
    ASSERT_EQ(back.count(), pool.count());
    for (int i = 0; i < pool.count(); ++i) {
        EXPECT_EQ(back.kindOf(i), pool.kindOf(i));
        EXPECT_EQ(back.entry(i)->a, pool.entry(i)->a);
        EXPECT_EQ(back.entry(i)->b, pool.entry(i)->b);
    }
    EXPECT_EQ(back.getFieldRef_Index(ref), -1) << "the slot is never stored";
}

TEST_F(Pools, ImportingATreeMovesItsTextsIntoThisPool) {
    ConstantPool source, target;
    // Takes the target's first index, which "speed" has in source, so an operand left unchanged
    // would name "padding".
    target.addUtf8("padding");
    TreeNode root(JT_NAME);
    root.append(new TreeNode(JT_IDENTIFIER, source.addUtf8("speed")));
    root.append(new TreeNode(JT_IDENTIFIER, -1));
    root.append(new TreeNode(JT_INT_LITERAL, 99));
    target.importTree(vm.get(), &root, source);
    EXPECT_STREQ(target.getUtf8(root.firstChild()->operand()), "speed");
    EXPECT_EQ(root.firstChild()->nextSibling()->operand(), -1);
    EXPECT_EQ(root.lastChild()->operand(), 99) << "integer operands stay";
}

} // namespace

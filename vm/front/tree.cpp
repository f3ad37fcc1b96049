/*
 * Keeps syntax tree nodes linked to their parent, siblings and first and last child, and copies,
 * writes and reads whole subtrees. A parent owns its children: deleting a node deletes what hangs
 * below it, and the linking methods detach a node from its old place first. The walks are loops
 * that climb by the parent links, so a deep tree costs no call stack. ioWrite() and ioRead() share
 * one format, in which a zero kind closes a node, and ioSize() has to count the same bytes.
 */
#include "vm/front/tree.h"

#include "vm/classes/class_io.h"
#include "vm/vm_error.h"

#include <vector>

namespace {

// The node after n in prefix order within the subtree of root; null at the end.
const TreeNode* nextInPrefix(const TreeNode* n, const TreeNode* root) {
    if (n->firstChild()) return n->firstChild();
    // Climbs until a sibling turns up and stops at root, so the siblings of root itself are not
    // visited.
    while (n != root) {
        if (n->nextSibling()) return n->nextSibling();
        n = n->parent();
    }
    return nullptr;
}

bool kindHasOperand(std::int16_t kind) { return TreeNode::hasOperand(static_cast<std::uint16_t>(kind)); }

} // namespace

// Deletes the subtree without recursion: leaves go first, climbing back to their parents.
TreeNode::~TreeNode() {
    // Unlinks this node first, so that the parent isn't left pointing at freed memory.
    detach();
    TreeNode* n = this;
    for (;;) {
        if (n->first_) {
            n = n->first_;
            continue;
        }
        if (n == this) break;
        TreeNode* parent = n->parent_;
        n->detach();
        // This runs the destructor again, but on a detached leaf, so it goes no deeper than one
        // call.
        delete n;
        n = parent;
    }
}

TreeNode* TreeNode::findChild(int kind) const {
    for (TreeNode* c = first_; c; c = c->next_)
        if (c->kind_ == kind) return c;
    return nullptr;
}

int TreeNode::childCount() const {
    int n = 0;
    for (TreeNode* c = first_; c; c = c->next_) ++n;
    return n;
}

void TreeNode::detach() {
    // Without a parent the sibling links are left as they are.
    if (!parent_) return;
    if (prev_) prev_->next_ = next_;
    else parent_->first_ = next_;
    if (next_) next_->prev_ = prev_;
    else parent_->last_ = prev_;
    parent_ = next_ = prev_ = nullptr;
}

void TreeNode::append(TreeNode* child) {
    // Must come before last_ is read, because the child may already be the last one here.
    child->detach();
    child->parent_ = this;
    child->prev_ = last_;
    if (last_) last_->next_ = child;
    else first_ = child;
    last_ = child;
}

void TreeNode::prepend(TreeNode* child) {
    child->detach();
    child->parent_ = this;
    child->next_ = first_;
    if (first_) first_->prev_ = child;
    else last_ = child;
    first_ = child;
}

void TreeNode::insertAfter(TreeNode* sibling) {
    // A root can't have siblings; the node passed in is then left untouched and still belongs to
    // the caller.
    if (!parent_) return;
    sibling->detach();
    sibling->parent_ = parent_;
    sibling->prev_ = this;
    sibling->next_ = next_;
    if (next_) next_->prev_ = sibling;
    else parent_->last_ = sibling;
    next_ = sibling;
}

void TreeNode::adopt(TreeNode* firstOfList) {
    if (first_) vmError("ATree: Unimplemented feature requested!");
    TreeNode* n = firstOfList;
    while (n) {
        // Saved first, since append() may clear the link when it detaches the node.
        TreeNode* following = n->next_;
        append(n);
        n = following;
    }
}

TreeNode* TreeNode::copy() const {
    TreeNode* root = new TreeNode(kind_, kindHasOperand(kind_) ? operand_ : 0, line_);
    // Walk the source in prefix order, keeping the copy of the current node's parent in step.
    const TreeNode* src = this;
    TreeNode* dst = root;
    while (const TreeNode* next = nextInPrefix(src, this)) {
        // Climb the copy as far as the source climbed.
        const TreeNode* parent = next->parent();
        // dst is the copy of src at each step. In r [a [b], c], going from b to c climbs twice on
        // both sides; going down to a first child climbs zero times.
        while (src != parent) {
            src = src->parent();
            dst = dst->parent_;
        }
        TreeNode* c = new TreeNode(next->kind_, kindHasOperand(next->kind_) ? next->operand_ : 0, next->line_);
        dst->append(c);
        src = next;
        dst = c;
    }
    return root;
}

std::uint32_t TreeNode::ioSize() const {
    std::uint32_t size = 0;
    // Kind and line take 4 bytes, an operand 4 more and the closing zero 2, so a leaf with an
    // operand takes 10.
    for (const TreeNode* n = this; n; n = nextInPrefix(n, this)) size += (kindHasOperand(n->kind_) ? 8 : 4) + 2;
    return size;
}

void TreeNode::ioWrite(ByteWriter& out) const {
    const TreeNode* n = this;
    for (;;) {
        out.u16(static_cast<std::uint16_t>(n->kind_));
        out.u16(static_cast<std::uint16_t>(n->line_));
        if (kindHasOperand(n->kind_)) out.i32(n->operand_);
        if (n->first_) {
            n = n->first_;
            continue;
        }
        // A leaf: close it and every ancestor whose last child it ends.
        for (;;) {
            out.u16(0);
            if (n == this) return;
            if (n->next_) {
                n = n->next_;
                break;
            }
            n = n->parent_;
        }
    }
}

bool TreeNode::ioRead(ByteReader& in) {
    std::uint16_t kind = in.u16();
    // Zero is the closing mark and can't be the kind of a node.
    if (!in.ok() || kind == 0) {
        in.fail();
        return false;
    }
    kind_ = static_cast<std::int16_t>(kind);
    line_ = static_cast<std::int16_t>(in.u16());
    operand_ = hasOperand(kind) ? in.i32() : 0;
    TreeNode* current = this;
    int depth = 1;
    for (;;) {
        std::uint16_t k = in.u16();
        if (!in.ok()) return false;
        if (k == 0) {
            if (current == this) return true;
            current = current->parent_;
            --depth;
            continue;
        }
        // depth counts the open nodes including this one, and is checked before the next node is
        // made. After a failure the nodes read so far stay attached and are freed with this one.
        if (++depth > kMaxTreeDepth) {
            in.fail();
            return false;
        }
        std::int16_t line = static_cast<std::int16_t>(in.u16());
        std::int32_t operand = hasOperand(k) ? in.i32() : 0;
        if (!in.ok()) return false;
        TreeNode* node = new TreeNode(static_cast<std::int16_t>(k), operand, line);
        current->append(node);
        current = node;
    }
}

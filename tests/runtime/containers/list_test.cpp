/*
 * Exercises intrusive lists, whose members carry their own links and are not owned by the list.
 * Members and lists may die in either order: a dying member closes the gap it leaves, and a dying
 * list clears the links of the members it still holds. A ListHead runs two lists side by side;
 * list i uses pair i of each node, so one node can be in both. The ids helpers turn a list into
 * its id sequence, which the tests compare with the expected order after a change.
 */
#include "runtime/containers/list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Item : ListNode {
    explicit Item(int id) : id(id) {}
    int id;
};

struct Dual : DualListNode {
    explicit Dual(int id) : id(id) {}
    int id;
};

// A link whose raw pair can be set up by hand, to reach states that the lists never make.
struct RawLink : ListLink {
    // Writes this link's own pair only; no neighbour points back, which is the state the
    // half-linked test needs.
    void set(ListLink* next, ListLink* prev) {
        pair(0)->next = next;
        pair(0)->prev = prev;
    }
};

std::vector<int> ids(const List& list) {
    std::vector<int> out;
    // The cast holds because these tests append only Items; first and next give null at the end,
    // not a sentinel.
    for (ListLink* l = list.first(); l; l = l->next()) out.push_back(static_cast<Item*>(l)->id);
    return out;
}

std::vector<int> ids(const ListHead& head, int i) {
    std::vector<int> out;
    for (DualListNode* n = head.first(i); n; n = n->next(i)) out.push_back(static_cast<Dual*>(n)->id);
    return out;
}

// Finds the last member through next, then collects through prev, so a break in either direction
// shows. An empty list gives an empty vector.
std::vector<int> idsBackwards(const List& list) {
    std::vector<int> out;
    ListLink* l = list.first();
    while (l && l->next()) l = l->next();
    for (; l; l = l->prev()) out.push_back(static_cast<Item*>(l)->id);
    return out;
}

TEST(List, KeepsAppendOrderBothWays) {
    List list;
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.first(), nullptr);
    Item a(1), b(2), c(3);
    list.append(&a);
    list.append(&b);
    list.append(&c);
    EXPECT_FALSE(list.isEmpty());
    EXPECT_EQ(list.first(), &a);
    EXPECT_EQ(ids(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(idsBackwards(list), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(a.prev(), nullptr);  // the head sentinel is no member
    EXPECT_EQ(c.next(), nullptr);  // nor is the tail
}

TEST(List, DestroyingAMemberClosesTheGap) {
    List list;
    Item a(1), c(3);
    auto b = std::make_unique<Item>(2);
    auto d = std::make_unique<Item>(4);
    list.append(&a);
    list.append(b.get());
    list.append(&c);
    list.append(d.get());
    b.reset();  // middle
    EXPECT_EQ(ids(list), (std::vector<int>{1, 3, 4}));
    d.reset();  // last
    EXPECT_EQ(ids(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(idsBackwards(list), (std::vector<int>{3, 1}));
    d = std::make_unique<Item>(5);
    // The append goes in behind c, which works only if destroying d moved the list's end back to
    // it.
    list.append(d.get());
    EXPECT_EQ(ids(list), (std::vector<int>{1, 3, 5}));
}

TEST(List, DestroyingTheListLeavesMembersAliveAndUnlinked) {
    Item a(1), b(2);
    {
        auto list = std::make_unique<List>();
        list->append(&a);
        list->append(&b);
        ASSERT_TRUE(a.isLinked());
    }
    EXPECT_FALSE(a.isLinked());
    EXPECT_FALSE(b.isLinked());
    EXPECT_EQ(a.next(), nullptr);
    // Both can still be used and destroyed (the sanitizer build catches writes into the dead list).
    List other;
    other.append(&b);
    other.append(&a);
    EXPECT_EQ(ids(other), (std::vector<int>{2, 1}));
}

TEST(List, InitEmptiesTheListAndReleasesItsMembers) {
    List list;
    Item a(1), b(2);
    list.append(&a);
    list.append(&b);
    list.init();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(a.isLinked());
    a.detach();  // must not reach back into the list
    EXPECT_TRUE(list.isEmpty());
    list.append(&b);
    EXPECT_EQ(ids(list), (std::vector<int>{2}));
}

TEST(List, AppendingALinkedMemberMovesIt) {
    List one, two;
    Item a(1), b(2), c(3);
    one.append(&a);
    one.append(&b);
    one.append(&c);
    // append unlinks the member first: 1, 2, 3 becomes 2, 3, 1, and a does not appear twice.
    one.append(&a);  // to the end of its own list
    EXPECT_EQ(ids(one), (std::vector<int>{2, 3, 1}));
    two.append(&c);  // into another list
    EXPECT_EQ(ids(one), (std::vector<int>{2, 1}));
    EXPECT_EQ(ids(two), (std::vector<int>{3}));
    one.append(nullptr);
    EXPECT_EQ(ids(one), (std::vector<int>{2, 1}));
}

TEST(ListLink, DetachUnlinksAndClears) {
    List list;
    Item a(1), b(2), c(3);
    list.append(&a);
    list.append(&b);
    list.append(&c);
    EXPECT_EQ(b.unlink(0), 0);
    EXPECT_FALSE(b.isLinked());
    EXPECT_EQ(ids(list), (std::vector<int>{1, 3}));
    a.detach();
    c.detach();
    EXPECT_TRUE(list.isEmpty());
    c.detach();  // twice is harmless
    EXPECT_EQ(b.unlink(1), 1);  // a plain link has no pair 1
}

TEST(ListLink, DetachOfAHalfLinkedLinkOnlyClearsIt) {
    List list;
    Item a(1), b(2);
    list.append(&a);
    list.append(&b);
    RawLink half;
    // b does not point back at half. If detach wrote through next anyway, b would lose its link to
    // a.
    half.set(&b, nullptr);  // next set, prev null
    half.detach();
    EXPECT_FALSE(half.isLinked());
    EXPECT_EQ(ids(list), (std::vector<int>{1, 2}));
    EXPECT_EQ(b.prev(), &a);
    // Here writing through prev would set a's next to null and cut b off the list.
    half.set(nullptr, &a);  // the other half
    half.detach();
    EXPECT_EQ(ids(list), (std::vector<int>{1, 2}));
}

TEST(ListLink, ACopyIsUnlinkedAndAssignmentKeepsMembership) {
    List list;
    Item a(1), b(2);
    list.append(&a);
    // Were the pointers copied too, destroying the copy would write into a's neighbours and drop a
    // from the list.
    Item copy(a);
    EXPECT_FALSE(copy.isLinked());
    EXPECT_EQ(copy.id, 1);
    b = a;  // the payload is copied, the membership is not
    EXPECT_FALSE(b.isLinked());
    list.append(&b);
    // a stays first and takes the new id, and the unlinked temporary dies without touching the
    // list.
    a = Item(9);
    EXPECT_EQ(ids(list), (std::vector<int>{9, 1}));
}

TEST(ListHead, TwoListsOverOneHead) {
    ListHead head;
    EXPECT_TRUE(head.isEmpty(0));
    EXPECT_TRUE(head.isEmpty(1));
    Dual a(1), b(2), n(3);
    head.append(0, &a);
    head.append(0, &b);
    head.append(1, &a);
    head.append(1, &n);
    EXPECT_EQ(ids(head, 0), (std::vector<int>{1, 2}));
    EXPECT_EQ(ids(head, 1), (std::vector<int>{1, 3}));
    EXPECT_FALSE(n.isLinked(0));
    EXPECT_EQ(head.first(2), nullptr);
    head.append(-1, &n);  // no such list
    EXPECT_EQ(ids(head, 1), (std::vector<int>{1, 3}));
}

TEST(ListHead, MovingBetweenListsThroughPairOne) {
    // A state change: unlink(1) from one head, append(1) to another; pair 0 stays put.
    ListHead loaded, unloaded;
    ChildList children;
    Dual a(1), b(2), c(3);
    for (Dual* d : {&a, &b, &c}) {
        loaded.append(1, d);
        children.append(d);
    }
    // Only pair 1 is cleared, so b leaves loaded but keeps its place among the children, which use
    // pair 0.
    EXPECT_EQ(b.unlink(1), 1);
    unloaded.append(1, &b);
    EXPECT_EQ(ids(loaded, 1), (std::vector<int>{1, 3}));
    EXPECT_EQ(ids(unloaded, 1), (std::vector<int>{2}));
    EXPECT_EQ(ids(children, 0), (std::vector<int>{1, 2, 3}));
    loaded.append(1, &a);  // already there: moves to the end
    EXPECT_EQ(ids(loaded, 1), (std::vector<int>{3, 1}));
    EXPECT_EQ(a.prev(1), &c);
}

TEST(ListHead, DestroyingANodeUnlinksBothPairs) {
    ListHead head;
    Dual a(1), c(3);
    auto b = std::make_unique<Dual>(2);
    for (Dual* d : {&a, b.get(), &c}) head.append(0, d);
    // The reverse order gives b different neighbours in each list, so mixing up the two pairs
    // would show.
    for (Dual* d : {&c, b.get(), &a}) head.append(1, d);
    b.reset();
    EXPECT_EQ(ids(head, 0), (std::vector<int>{1, 3}));
    EXPECT_EQ(ids(head, 1), (std::vector<int>{3, 1}));
}

TEST(ListHead, DestroyingTheHeadLeavesNodesAliveAndUnlinked) {
    Dual a(1), b(2);
    ListHead other;
    other.append(1, &b);
    {
        ChildList children;
        children.append(&a);
        // b is now in list 0 of children and list 1 of other; the dying head must clear only the
        // pair that belongs to its own list.
        children.append(&b);
        children.append(1, &a);
    }
    EXPECT_FALSE(a.isLinked(0));
    EXPECT_FALSE(a.isLinked(1));
    EXPECT_FALSE(b.isLinked(0));
    EXPECT_EQ(ids(other, 1), (std::vector<int>{2}));  // b's other membership is untouched
    // Both nodes' pair 0 is already clear, so these calls must change nothing, least of all b's
    // pair 1.
    a.unlink(0);
    b.unlink(0);
    EXPECT_EQ(ids(other, 1), (std::vector<int>{2}));
}

}  // namespace

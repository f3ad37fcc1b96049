/*
 * Checks a list whose links are members of other objects, so that linking needs no allocation and
 * each link knows its owner. Links enter through moveTo(), which puts them at the front, and leave
 * through unlink(), unlinkFromOwner(), moveTo(nullptr), clear() or the death of either side. After
 * each change the tests compare the stored count, the owner and the real chain of links, since one
 * can be right while another is wrong.
 */
#include "runtime/containers/counted_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Follows next() from first() to null, so it shows the order and finds a broken chain that count()
// alone would hide.
std::vector<const CountedLink*> members(const CountedList& list) {
    std::vector<const CountedLink*> out;
    for (const CountedLink* l = list.first(); l; l = l->next()) out.push_back(l);
    return out;
}

// An object named by the links in the list it embeds.
struct Body : CountedList {
    // Read through owner<Body>() to show that the typed owner is the whole Body, not just its list
    // part.
    int id = 7;
};

TEST(CountedLink, MoveToCountsBothLists) {
    CountedList a, b;
    CountedLink x, y, z, w;
    x.moveTo(&a);
    y.moveTo(&a);
    z.moveTo(&a);
    w.moveTo(&b);
    ASSERT_EQ(a.count(), 3);
    EXPECT_EQ(members(a), (std::vector<const CountedLink*>{&z, &y, &x}));  // newest first

    // y stands between z and x, so taking it out must join its two neighbours.
    y.moveTo(&b);
    EXPECT_EQ(a.count(), 2);
    EXPECT_EQ(b.count(), 2);
    EXPECT_EQ(b.first(), &y);
    EXPECT_EQ(y.owner(), &b);
    EXPECT_EQ(members(a), (std::vector<const CountedLink*>{&z, &x}));

    y.moveTo(&b);  // into its own list: to the front, same count
    EXPECT_EQ(b.count(), 2);
    EXPECT_EQ(b.first(), &y);

    // Moving to no list is the same as leaving the present one.
    w.moveTo(nullptr);
    EXPECT_EQ(w.owner(), nullptr);
    EXPECT_EQ(b.count(), 1);
    EXPECT_EQ(members(b), (std::vector<const CountedLink*>{&y}));
}

TEST(CountedLink, UnlinkRemovesFromAnyPlace) {
    // Removing the first, a middle and the last member each.
    for (int victim = 0; victim < 3; ++victim) {
        CountedList list;
        CountedLink links[3];
        // Each link goes to the front, so the order is 2, 1, 0: victim 2 is the first member and
        // victim 0 the last.
        for (CountedLink& l : links) l.moveTo(&list);
        links[victim].unlink();
        EXPECT_EQ(list.count(), 2) << victim;
        EXPECT_EQ(links[victim].owner(), nullptr);
        EXPECT_EQ(links[victim].next(), nullptr);
        std::vector<const CountedLink*> expected;
        for (int i = 2; i >= 0; --i)
            if (i != victim) expected.push_back(&links[i]);
        EXPECT_EQ(members(list), expected) << victim;
    }
}

TEST(CountedLink, UnlinkOfAnUnlinkedLinkChangesNothing) {
    CountedList list;
    CountedLink in, out;
    in.moveTo(&list);
    out.unlink();
    // There is no owner to go through here, so the call must cope with a null one.
    out.unlinkFromOwner();
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.first(), &in);
}

TEST(CountedLink, DestroyingALinkLeavesItsList) {
    CountedList list;
    CountedLink keep;
    keep.moveTo(&list);
    {
        CountedLink gone;
        // gone is now the first member. When its block ends, the list must point to keep again,
        // not to a dead link.
        gone.moveTo(&list);
        ASSERT_EQ(list.count(), 2);
    }
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(members(list), (std::vector<const CountedLink*>{&keep}));
}

TEST(CountedList, DyingTargetClearsItsHolders) {
    // Declared outside the block so that they outlive the body. Owners left in place would point
    // to freed memory.
    CountedLink first, second;
    {
        auto body = std::make_unique<Body>();
        first.moveTo(body.get());
        second.moveTo(body.get());
        EXPECT_EQ(first.owner<Body>(), body.get());
        EXPECT_EQ(first.owner<Body>()->id, 7);
    }
    EXPECT_EQ(first.owner(), nullptr);
    EXPECT_EQ(second.owner(), nullptr);
    EXPECT_EQ(second.next(), nullptr);
}

TEST(CountedList, UnlinkFromOwnerLeavesTheEmbeddedList) {
    Body body;
    CountedLink a, b;
    a.moveTo(&body);
    b.moveTo(&body);
    a.unlinkFromOwner();
    EXPECT_EQ(body.count(), 1);
    EXPECT_EQ(a.owner(), nullptr);
    // b was added last and so was already in front; removing a must leave it there.
    EXPECT_EQ(body.first(), &b);
}

TEST(CountedList, ClearDetachesEveryMember) {
    CountedList list;
    CountedLink links[4];
    for (CountedLink& l : links) l.moveTo(&list);
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(list.isEmpty());
    for (CountedLink& l : links) {
        EXPECT_EQ(l.owner(), nullptr);
        EXPECT_EQ(l.next(), nullptr);
    }
    // A cleared link holds nothing of its old place and can be linked again.
    links[2].moveTo(&list);
    EXPECT_EQ(list.count(), 1);
}

TEST(CountedLink, ACopyIsUnlinked) {
    CountedList list;
    CountedLink a;
    a.moveTo(&list);
    // Copying the pointers would give two links that claim one place in the chain, so copy and
    // assignment both leave b unlinked and the count at 1.
    CountedLink b(a);
    EXPECT_EQ(b.owner(), nullptr);
    b = a;
    EXPECT_EQ(b.owner(), nullptr);
    EXPECT_EQ(list.count(), 1);
}

}  // namespace

// ResourceRef: weak references that clear when their node dies and re-bind on copy.
#include "resource_fixture.h"

#include <memory>

namespace {

class ResourceRefTest : public ResourceTest {};

// Holders of several kinds: a record with embedded references, a growable array of them, and a
// heap object that outlives the node.
struct Holder {
    ResourceRef first;
    ResourceRef second;
};

TEST_F(ResourceRefTest, NodeDeathClearsEveryReferenceInEveryHolder) {
    ResourceNode* dying = make(U_MESH, 0x10);
    ResourceNode* staying = make(U_MESH, 0x11);

    Holder onStack;
    onStack.first.set(dying);
    onStack.second.set(staying);
    std::vector<ResourceRef> array(5);
    for (ResourceRef& r : array) r.set(dying);
    array.resize(40);  // moving the elements re-binds them; the old ones unlink as they go
    array[39].set(dying);
    auto onHeap = std::make_unique<Holder>();
    onHeap->first.bind(0x10);
    onHeap->second.bind(0x11);
    // Eight of ours and the lookup cache's entry from bind().
    ASSERT_EQ(dying->refs.count(), 9);

    delete dying;

    EXPECT_EQ(onStack.first.node(), nullptr);
    EXPECT_EQ(onStack.first.id(), 0u);
    for (ResourceRef& r : array) {
        EXPECT_EQ(r.node(), nullptr);
        EXPECT_EQ(r.id(), 0u);
    }
    EXPECT_EQ(onHeap->first.node(), nullptr);
    EXPECT_EQ(onHeap->first.id(), 0u);
    EXPECT_EQ(onStack.second.node(), staying);
    EXPECT_EQ(onHeap->second.node(), staying);
    EXPECT_EQ(staying->refs.count(), 3);

    // The holders go later; nothing of theirs points into the dead node any more.
    onHeap.reset();
    array.clear();
    EXPECT_EQ(staying->refs.count(), 2);
}

TEST_F(ResourceRefTest, SetLinksAtTheHeadAndCopiesTheId) {
    ResourceNode* a = make(U_TEXTURE, 0x20);
    ResourceNode* b = make(U_TEXTURE, 0x21);
    ResourceRef r1, r2;
    EXPECT_EQ(r1.set(a), 0x20u);
    EXPECT_EQ(r2.set(a), 0x20u);
    EXPECT_EQ(a->refs.first(), &r2);
    EXPECT_EQ(r2.next(), &r1);

    EXPECT_EQ(r1.set(a), 0x20u);  // the same node: nothing moves
    EXPECT_EQ(a->refs.first(), &r2);

    EXPECT_EQ(r1.set(b), 0x21u);
    EXPECT_EQ(a->refs.count(), 1);
    EXPECT_EQ(b->refs.first(), &r1);

    EXPECT_EQ(r1.set(nullptr), 0u);
    EXPECT_EQ(r1.node(), nullptr);
    EXPECT_EQ(r1.id(), 0u);
    EXPECT_EQ(b->refs.count(), 0);
}

TEST_F(ResourceRefTest, CopiesAreSecondReferencesToTheSameNode) {
    ResourceNode* a = make(U_SOUND, 0x30);
    ResourceRef original;
    original.set(a);

    ResourceRef copy(original);
    ResourceRef assigned;
    assigned = copy;
    assigned = assigned;
    EXPECT_EQ(copy.node(), a);
    EXPECT_EQ(assigned.node(), a);
    EXPECT_EQ(a->refs.count(), 3);

    original.release();
    EXPECT_EQ(original.node(), nullptr);
    EXPECT_EQ(copy.node(), a);
    EXPECT_EQ(assigned.id(), 0x30u);
    EXPECT_EQ(a->refs.count(), 2);

    {
        ResourceRef scoped(copy);
        EXPECT_EQ(a->refs.count(), 3);
    }
    EXPECT_EQ(a->refs.count(), 2);  // a reference going out of scope unlinks itself

    ResourceRef empty;
    copy = empty;
    EXPECT_EQ(copy.node(), nullptr);
    EXPECT_EQ(a->refs.count(), 1);
}

TEST_F(ResourceRefTest, BindLooksIdsUpAndKeepsAHeldId) {
    ResourceNode* a = make(U_MESH, 0x40);
    ResourceRef r;
    EXPECT_EQ(r.bind(0x40), a);
    int searches = engine().treeSearches();
    EXPECT_EQ(r.bind(0x40), a);  // held already: no lookup at all
    EXPECT_EQ(engine().treeSearches(), searches);
    EXPECT_EQ(a->refs.count(), 2);  // ours and the lookup cache's

    EXPECT_EQ(r.bind(0), nullptr);
    EXPECT_EQ(r.node(), nullptr);
    EXPECT_EQ(a->refs.count(), 1);

    EXPECT_EQ(r.bind(0x99), nullptr);
    EXPECT_EQ(r.id(), 0u);
    EXPECT_EQ(engine().missCount(), 1);
}

TEST_F(ResourceRefTest, BindTypedWantsTheType) {
    ResourceNode* mesh = make(U_MESH, 0x50);
    ResourceRef r;
    EXPECT_EQ(r.bindTyped(0x50, U_TEXTURE), nullptr);
    EXPECT_EQ(r.node(), nullptr);
    EXPECT_EQ(r.id(), 0u);
    EXPECT_EQ(r.bindTyped(0x50, U_MESH), mesh);
    EXPECT_EQ(r.bindTyped(0x50, 0), mesh);
    // Held, but of another type than asked: released.
    EXPECT_EQ(r.bindTyped(0x50, U_SOUND), nullptr);
    EXPECT_EQ(r.node(), nullptr);
    EXPECT_EQ(mesh->refs.count(), 1);  // only the lookup cache's

    // Below a top-level branch of the asked type the search goes by id alone; the result must still
    // be of that type.
    ResourceNode* branch = make(U_TEXTURE, 0x51);
    make(U_MESH, 0x52, branch);
    EXPECT_EQ(r.bindTyped(0x52, U_TEXTURE), nullptr);
}

TEST_F(ResourceRefTest, RefListAddRemoveAndSetId) {
    ResourceNode* a = make(U_MESH, 0x60);
    ResourceNode* b = make(U_MESH, 0x61);
    ResourceRef r;
    a->refs.add(&r);
    EXPECT_EQ(r.node(), a);
    EXPECT_EQ(r.id(), 0u);  // add leaves the id to the caller
    b->refs.add(&r);        // bound elsewhere: it moves
    EXPECT_EQ(a->refs.count(), 0);
    EXPECT_EQ(b->refs.count(), 1);

    ResourceRef s;
    s.set(b);
    b->refs.setId(0x1234);
    EXPECT_EQ(r.id(), 0x1234u);
    EXPECT_EQ(s.id(), 0x1234u);

    a->refs.remove(&s);  // not a's: untouched
    EXPECT_EQ(s.node(), b);
    b->refs.remove(&s);
    EXPECT_EQ(s.node(), nullptr);
    EXPECT_EQ(s.id(), 0u);

    b->setId(0x70);
    EXPECT_EQ(r.id(), 0x70u);
    b->nullRefs();
    EXPECT_EQ(r.node(), nullptr);
    EXPECT_EQ(b->refs.count(), 0);
}

}  // namespace

// State replication: slots and their data block, messages and their sequence numbers, the id
// registry, and that without a network game nothing gets an id or a message.
#include "framework/objects/gametype.h"
#include "framework/world/replication.h"
#include "support/error_capture.h"

#include <gtest/gtest.h>

#include <cstring>

// Slots, messages, the registry and the id table are driven directly in memory, with no network
// behind them. A node's slots fix the size of its data block, writeData copies that block into a
// message for one peer, and readData rebuilds it in another node. Nodes are counted: a parent
// holds one count on each child and the maker holds another, so a test must drop its own. The
// replication root is shared, so a child added to it has to be taken out again.
TEST(ReplicationTest, SlotsMakeOneDataBlockOfTheirSizes) {
    DynamicNode node;
    for (int type : {1, 2, 3, 4, 12}) EXPECT_TRUE(node.addSlot(type));
    EXPECT_FALSE(node.addSlot(5)) << "a type without a size adds nothing";
    EXPECT_EQ(node.dataSize, 31);
    ASSERT_EQ(node.slots.size(), 5u);
    // The first four slots fill 15 bytes, so the fifth starts at 15 and its 16 bytes bring the
    // block to 31.
    EXPECT_EQ(node.slots[4].offset, 15);
    node.allocData(0xABCD);
    EXPECT_EQ(node.key, 0xABCDu);
    std::uint8_t* slot = node.slotData(3);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot, node.data + 7);
    // A new block is marked dirty for every peer, so each one is still owed the data.
    EXPECT_EQ(node.dataDirty, kAllPeers);
    EXPECT_EQ(node.slotData(5), nullptr);
}

// dataDirty has one bit for each peer. A write that fits clears the bit of the message's peer; one
// that does not fit must leave it set, or the second message here would stay empty.
TEST(ReplicationTest, DataGoesToEachPeerOnceWhenItFits) {
    DynamicNode node;
    node.addSlot(DynamicNode::kVector);
    node.allocData(7);
    std::memset(node.slotData(0), 0x5A, 16);
    NetMessage small(17);
    small.peer = 3;
    EXPECT_FALSE(node.writeData(&small)) << "16 bytes do not fit in 17 less the 2 kept free";
    NetMessage message(64);
    message.peer = 3;
    EXPECT_TRUE(node.writeData(&message));
    EXPECT_EQ(message.length, 16);
    EXPECT_EQ(node.dataDirty & (1u << 3), 0u);
    EXPECT_TRUE(node.writeData(&message));
    EXPECT_EQ(message.length, 16) << "no longer dirty for that peer";

    DynamicNode remote;
    // The receiving node has no slots, and the message holds just the 16 data bytes with no size
    // among them, so the block's size follows from the message's length.
    remote.readData(&message);
    ASSERT_EQ(remote.dataSize, 16);
    EXPECT_EQ(remote.data[15], 0x5A);
    EXPECT_EQ(message.bytesLeft(), 0);
}

TEST(ReplicationTest, MessagesKeepTwoBytesFreeAndStopReadingAtTheirEnd) {
    NetMessage m(8);
    std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(m.write(bytes, 6));
    EXPECT_FALSE(m.write(bytes, 1));
    EXPECT_TRUE(m.failed);
    std::uint8_t out[8] = {};
    EXPECT_TRUE(m.read(out, 4));
    EXPECT_EQ(out[3], 4);
    // Two of the six written bytes are left, so a read of three fails as a whole and the rest is
    // given up.
    EXPECT_FALSE(m.read(out, 3));
    EXPECT_EQ(m.bytesLeft(), 0) << "a short read moves to the end";
}

TEST(ReplicationTest, TheSequenceCounterSkipsFromItsLastNumberBackToOne) {
    MessageQueue q;
    for (int i = 0; i < MessageQueue::kLastSequence; ++i) q.push(new NetMessage(1));
    EXPECT_EQ(q.sequence(), 0xFFFC);
    auto* next = new NetMessage(1);
    q.push(next);
    // The counter goes from 0xFFFC to 1 and leaves out 0.
    EXPECT_EQ(next->sequence, 1);
    EXPECT_EQ(q.count(), 0xFFFD);
}

TEST(ReplicationTest, WithoutANetworkGameNodesGetNoIdAndObjectsNoNetworkId) {
    EXPECT_EQ(networkGame(), nullptr);
    EXPECT_EQ(replicationRoot().registry, nullptr);
    auto* child = new DynamicNode;
    replicationRoot().addChild(child);
    EXPECT_EQ(child->id, -1);
    EXPECT_EQ(child->refCount, 2) << "the root holds it";
    EXPECT_EQ(replicationRoot().outgoing.count(), 0);

    InstanceData record;
    child->linkRecord(&record);
    // The 99s are there to be overwritten: a record whose node has no id must give key 0 and id
    // -1, not leave the outputs alone.
    std::uint32_t key = 99;
    std::int32_t id = 99;
    networkIdOf(&record, &key, &id);
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(id, -1);
    child->unlinkRecord(&record);

    // Take it out of the root again.
    replicationRoot().firstChild = child->nextSibling;
    // Two counts have to go, the root's and the maker's. After the first release child can still
    // be read; the second deletes it and sets held to null.
    ReplicatedNode* held = child;
    ReplicatedNode::releaseRef(&held);
    EXPECT_EQ(child->refCount, 1);
    held = child;
    ReplicatedNode::releaseRef(&held);
    EXPECT_EQ(held, nullptr);
}

TEST(ReplicationTest, ARegistryNumbersItsNodesAndTellsKnownPeersOfRemovals) {
    NodeRegistry reg;
    reg.localKey = 0x1000;
    auto* parent = new ReplicatedNode;
    auto* child = new ReplicatedNode;
    parent->addChild(child);
    // The -1 lets the registry choose the number, and the call goes down to the children, so the
    // parent gets 1 and the child 2.
    parent->setRegistry(&reg, -1);
    EXPECT_EQ(parent->id, 1);
    EXPECT_EQ(child->id, 2) << "the children are filed with their parent";
    auto* late = new ReplicatedNode;
    // Adding to a parent that is already filed numbers the new child at once.
    parent->addChild(late);
    EXPECT_EQ(late->id, 3);
    EXPECT_EQ(reg.find(0x1000, 2), child);
    EXPECT_EQ(reg.find(0x2000, 2), nullptr) << "an unknown peer";
    EXPECT_EQ(reg.globalIdOf(late), 3u);

    reg.remove(3);
    EXPECT_EQ(reg.outgoing.count(), 0) << "no peer to tell";
    EXPECT_EQ(late->id, -1);
    // The peer sits at index 2, so the removal notice is addressed with the bit 1 << 2, which is
    // 4.
    reg.addPeer(2, 0x2000);
    reg.remove(2);
    ASSERT_EQ(reg.outgoing.count(), 1);
    NetMessage* m = reg.outgoing.first();
    EXPECT_EQ(m->length, 9);
    EXPECT_EQ(m->buffer[0], 3);
    EXPECT_EQ(m->recipients, 1u << 2);
    EXPECT_EQ(reg.find(0x1000, 2), nullptr);

    // The parent holds its children; the makers' own counts go.
    for (ReplicatedNode* mine : {child, late}) ReplicatedNode::releaseRef(&mine);
    ReplicatedNode* held = parent;
    ReplicatedNode::releaseRef(&held);  // deletes the tree; the parent leaves the registry
    EXPECT_EQ(reg.find(0x1000, 1), nullptr);
}

TEST(ReplicationTest, IdTablesReuseFreedEntriesBeforeGrowing) {
    IdHashTable<std::uint32_t> t;
    for (std::uint32_t k = 0; k < 100; ++k) EXPECT_TRUE(t.insert(k * 64, k));
    EXPECT_FALSE(t.insert(64, 7)) << "one entry per key";
    int segments = t.segmentCount();
    // Removing the 50 even entries makes room for the 50 new keys, so the count returns to 100
    // with no new segment.
    for (std::uint32_t k = 0; k < 100; k += 2) EXPECT_TRUE(t.remove(k * 64));
    for (std::uint32_t k = 0; k < 50; ++k) EXPECT_TRUE(t.insert(100000 + k, k));
    EXPECT_EQ(t.segmentCount(), segments);
    std::uint32_t v = 0;
    EXPECT_TRUE(t.find(99 * 64, &v));
    EXPECT_EQ(v, 99u);
    // 98 was among the even entries removed. Null is accepted for the value when only presence is
    // asked.
    EXPECT_FALSE(t.find(98 * 64, nullptr));
    EXPECT_EQ(t.count(), 100);
}

TEST(ReplicationTest, TheBaseDestroyInstanceTakesTheRecordOutOfItsNode) {
    ErrorCapture capture;
    Gametype type;
    InstanceData* a = type.createInstance(ResourceRef(), nullptr);
    InstanceData* b = type.createInstance(ResourceRef(), nullptr);
    DynamicNode node;
    node.linkRecord(a);
    node.linkRecord(b);
    EXPECT_EQ(node.recordCount, 2);
    // The node of a was already set by linkRecord, so the check below shows that detachNetNode
    // does not clear it.
    type.attachNetNode(a, &node);
    type.detachNetNode(a);
    EXPECT_EQ(a->net.node, &node) << "the base type's attach and detach change nothing";
    EXPECT_EQ(type.destroyInstance(a, 0), 1);
    EXPECT_EQ(node.recordCount, 1);
    ASSERT_NE(node.records, nullptr);
    // The list runs through the net member inside each record, so with a gone its head is b's own
    // member.
    EXPECT_EQ(node.records, &b->net);
    EXPECT_EQ(node.records->next, nullptr);
    type.destroyInstance(b, 0);
    EXPECT_EQ(node.records, nullptr);
}

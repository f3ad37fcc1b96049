/*
 * Keeps a tree of reference-counted nodes, files them by id in a registry and queues byte messages
 * for other peers. A parent holds one count on each child, and filing a node files its whole
 * subtree, since NodeRegistry::add recurses. A node being deleted leaves its registry first, which
 * queues a removal notice if the id is local and peers are known. DynamicNode packs its typed
 * slots into one block and tracks with a bit per peer who still needs it. As networkGame gives
 * null, networkIdOf answers (0, -1) for every record.
 */
#include "framework/world/replication.h"

#include "framework/objects/gametype.h"
#include "runtime/core/byteorder.h"
#include "runtime/core/error.h"

#include <cstring>

// ---- NetMessage ----

NetMessage::NetMessage(std::uint16_t size) : capacity(size), buffer(new std::uint8_t[size ? size : 1]) {}

NetMessage::~NetMessage() { delete[] buffer; }

bool NetMessage::write(const void* bytes, int n) {
    // Two bytes always stay free: an empty message of capacity 16 takes at most 14, and after a
    // 9-byte write 5 more. A refused write changes nothing but failed, which later writes neither
    // test nor clear.
    if (n < 0 || n + 2 > capacity - length) {
        failed = true;
        return false;
    }
    std::memcpy(buffer + length, bytes, static_cast<std::size_t>(n));
    length = static_cast<std::uint16_t>(length + n);
    return true;
}

bool NetMessage::read(void* bytes, int n) {
    if (n < 0 || n > bytesLeft()) {
        // Moving to the end makes every later read of one byte or more fail too, so a short
        // message is not read out of step. The caller's bytes keep their old contents.
        readPosition = length;
        return false;
    }
    std::memcpy(bytes, buffer + readPosition, static_cast<std::size_t>(n));
    readPosition = static_cast<std::uint16_t>(readPosition + n);
    return true;
}

// ---- MessageQueue ----

MessageQueue::~MessageQueue() {
    while (NetMessage* m = first_) {
        first_ = m->next;
        delete m;
    }
}

void MessageQueue::push(NetMessage* message) {
    if (!message) return;
    // No pushed message gets 0, so a sequence() of 0 means that nothing has been pushed yet.
    sequence_ = sequence_ >= kLastSequence ? 1 : static_cast<std::uint16_t>(sequence_ + 1);
    message->sequence = sequence_;
    message->next = nullptr;
    if (last_) last_->next = message;
    else first_ = message;
    last_ = message;
}

int MessageQueue::count() const {
    int n = 0;
    for (NetMessage* m = first_; m; m = m->next) ++n;
    return n;
}

// ---- IdHashTable ----

template <class V> bool IdHashTable<V>::insert(std::uint32_t key, V value) {
    // A key already present keeps its old value; a caller that wants to replace it must remove it
    // first.
    if (find(key, nullptr)) return false;
    if (free_ < 0) {
        int base = static_cast<int>(entries_.size());
        entries_.resize(entries_.size() + kSegment);
        // Linking from the top down leaves the lowest index at the head of the free list: the
        // first insert takes entry 0, and the 33rd entry in use starts a second segment at 32.
        for (int i = kSegment - 1; i >= 0; --i) {
            entries_[base + i].next = free_;
            free_ = base + i;
        }
    }
    int index = free_;
    // Taken only after the resize above, which may move the entries and would leave an earlier
    // reference dangling.
    Entry& e = entries_[index];
    free_ = e.next;
    // Keys with the same remainder share a chain, the newest in front: 5 and 69 both go to bucket
    // 5.
    int& bucket = buckets_[key % kBuckets];
    e.key = key;
    e.value = value;
    e.next = bucket;
    bucket = index;
    ++count_;
    return true;
}

template <class V> bool IdHashTable<V>::find(std::uint32_t key, V* out) const {
    for (int i = buckets_[key % kBuckets]; i >= 0; i = entries_[i].next)
        if (entries_[i].key == key) {
            if (out) *out = entries_[i].value;
            return true;
        }
    return false;
}

template <class V> bool IdHashTable<V>::remove(std::uint32_t key) {
    // link points at the index that leads to the entry, either the bucket head or the previous
    // entry's next, so one assignment unlinks it in both cases.
    for (int* link = &buckets_[key % kBuckets]; *link >= 0; link = &entries_[*link].next) {
        Entry& e = entries_[*link];
        if (e.key != key) continue;
        // Copied first, because the unlinking overwrites *link and the index is still needed for
        // the free list.
        int index = *link;
        *link = e.next;
        e = Entry{};
        e.next = free_;
        free_ = index;
        --count_;
        return true;
    }
    return false;
}

// The member bodies are visible only here, so another value type needs its own line or its users
// will not link.
template class IdHashTable<ReplicatedNode*>;
template class IdHashTable<std::uint32_t>;

// ---- ReplicatedNode ----

ReplicatedNode::~ReplicatedNode() {
    if (registry && id >= 0) registry->remove(id);
    while (ReplicatedNode* child = firstChild) {
        // A child that someone else still holds outlives this node, so its links to the parent and
        // siblings are cleared before the count is released.
        firstChild = child->nextSibling;
        child->nextSibling = nullptr;
        child->parent = nullptr;
        releaseRef(&child);
    }
}

void ReplicatedNode::writeKey(NetMessage*) {}
void ReplicatedNode::readKey(NetMessage*) {}
bool ReplicatedNode::writeData(NetMessage*) { return true; }
void ReplicatedNode::readData(NetMessage*) {}

// A new node starts at 1 for its creator, so adding it to a parent makes 2. What holder pointed to
// before is overwritten without being released.
void ReplicatedNode::addRef(ReplicatedNode** holder) {
    ++refCount;
    if (holder) *holder = this;
}

void ReplicatedNode::releaseRef(ReplicatedNode** holder) {
    if (!holder || !*holder) return;
    ReplicatedNode* node = *holder;
    *holder = nullptr;
    if (--node->refCount == 0) delete node;
}

void ReplicatedNode::addChild(ReplicatedNode* child) {
    if (!child) return;
    // held only carries the new count into the child list. The child must not be in another
    // parent's list, because a node has a single nextSibling link.
    ReplicatedNode* held = nullptr;
    child->addRef(&held);
    ReplicatedNode** link = &firstChild;
    while (*link) link = &(*link)->nextSibling;
    *link = held;
    child->parent = this;
    if (registry) registry->add(child, -1);
}

void ReplicatedNode::setRegistry(NodeRegistry* newRegistry, std::int32_t newId) {
    if (newRegistry) {
        newRegistry->add(this, newId);
        return;
    }
    if (registry && id >= 0) registry->remove(id);
    registry = nullptr;
    id = -1;
}

// ---- DynamicNode ----

DynamicNode::~DynamicNode() {
    // The records are not owned: they are only unhooked. With their node pointer null, a later
    // unlinkNetRecord does nothing.
    while (NetLink* link = records) {
        records = link->next;
        link->node = nullptr;
        link->next = nullptr;
    }
    recordCount = 0;
    delete[] data;
}

int DynamicNode::slotSize(int type) {
    switch (type) {
    case kByte:
        return 1;
    case kShort:
        return 2;
    case kInt:
    case kFloat:
        return 4;
    case kLong:
    case kDouble:
        return 8;
    case kVector:
        return 16;
    default:
        return 0;
    }
}

bool DynamicNode::addSlot(int type) {
    int size = slotSize(type);
    // Once the block exists its layout is fixed, so a further slot is refused, in that case
    // without a console message.
    if (!size || data) {
        if (!size) {
            consoleChannel().write("Error! DynamicNode does not know the size of this type!");
            consoleChannel().write("\r\n");
        }
        return false;
    }
    // Offsets are packed without padding: kByte, kInt and kVector start at 0, 1 and 5 and make 21
    // bytes, so a slot may be unaligned.
    slots.push_back({dataSize, type});
    dataSize += size;
    return true;
}

void DynamicNode::allocData(std::uint32_t newKey) {
    if (!data && dataSize > 0) data = new std::uint8_t[static_cast<std::size_t>(dataSize)]();
    key = newKey;
}

std::uint8_t* DynamicNode::slotData(int i) {
    // Marked on every call, even for a bad index, since the caller may write through the pointer.
    // A later write through a kept pointer marks nothing; call again for each change.
    dataDirty = kAllPeers;
    if (!data || i < 0 || i >= static_cast<int>(slots.size())) return nullptr;
    return data + slots[static_cast<std::size_t>(i)].offset;
}

void DynamicNode::writeKey(NetMessage* message) {
    std::uint8_t bytes[4];
    putU32LE(bytes, key);
    message->write(bytes, 4);
}

void DynamicNode::readKey(NetMessage* message) {
    std::uint8_t bytes[4] = {};
    if (message->read(bytes, 4)) key = getU32LE(bytes);
}

bool DynamicNode::writeData(NetMessage* message) {
    // Peer 3 gives bit 0x8. A peer outside 0 to 31 gives no bit, which avoids an invalid shift and
    // counts as nothing to send.
    PeerMask peerBit = message->peer >= 0 && message->peer < kMaxPeers ? 1u << message->peer : 0;
    if (!data || !(dataDirty & peerBit)) return true;
    // The peer's bit stays set, so the block can go into another message. freeSpace keeps the same
    // two bytes back as write, so the write below fits.
    if (dataSize > message->freeSpace()) return false;
    message->write(data, dataSize);
    dataDirty &= ~peerBit;
    return true;
}

void DynamicNode::readData(NetMessage* message) {
    if (!data) {
        int size = message->bytesLeft();
        // Without a block, the rest of the message defines its size; at least one byte is
        // allocated even when nothing is left.
        data = new std::uint8_t[static_cast<std::size_t>(size > 0 ? size : 1)]();
        dataSize = size;
        consoleChannel().print("************************** %d\r\n", size);
    }
    // The block must be the last thing in the message: any other remaining size is ignored and
    // nothing is read.
    if (message->bytesLeft() != dataSize) return;
    message->read(data, dataSize);
    consoleChannel().write("Read data!");
    consoleChannel().write("\r\n");
}

void DynamicNode::linkRecord(InstanceData* record) {
    // The link lives inside the record, so a record can belong to one node at a time and is
    // refused while it has one.
    if (!record || record->net.node) return;
    record->net.node = this;
    record->net.next = records;
    records = &record->net;
    ++recordCount;
}

bool DynamicNode::unlinkRecord(InstanceData* record) {
    if (!record || record->net.node != this) return false;
    for (NetLink** link = &records; *link; link = &(*link)->next) {
        if (*link != &record->net) continue;
        *link = record->net.next;
        record->net.node = nullptr;
        record->net.next = nullptr;
        --recordCount;
        return true;
    }
    return false;
}

// ---- NodeRegistry ----

std::int32_t NodeRegistry::add(ReplicatedNode* node, std::int32_t newId) {
    if (!node) return -1;
    // The counter is raised before use, so the first local id is 1.
    if (newId < 0) newId = static_cast<std::int32_t>(++counters_[0] & kNodeIdMask);
    // Taken straight out of the old table rather than through remove, so that refiling a node
    // queues no removal message.
    if (node->registry && node->id >= 0) node->registry->nodes_.remove(static_cast<std::uint32_t>(node->id));
    nodes_.remove(static_cast<std::uint32_t>(newId));
    nodes_.insert(static_cast<std::uint32_t>(newId), node);
    node->registry = this;
    node->id = newId;
    // Children get fresh local ids even when the node itself was given an explicit one.
    for (ReplicatedNode* child = node->firstChild; child; child = child->nextSibling) add(child, -1);
    return newId;
}

ReplicatedNode* NodeRegistry::find(std::uint32_t peerKey, std::uint32_t nodeId) const {
    std::uint32_t peer = 0;
    if (peerKey != localKey && !peerOfKey_.find(peerKey, &peer)) return nullptr;
    ReplicatedNode* node = nullptr;
    // For peer index 2 and id 5 the key is 0x08000005; if it is not filed, node stays null.
    nodes_.find(globalId(static_cast<int>(peer), nodeId), &node);
    return node;
}

std::uint32_t NodeRegistry::globalIdOf(const ReplicatedNode* node) const {
    return node && node->registry == this && node->id >= 0 ? static_cast<std::uint32_t>(node->id) : 0;
}

bool NodeRegistry::addPeer(int index, std::uint32_t peerKey) {
    // Index 0 is the local peer in global ids. The highest, 31, gives 0x7C000000 and up, still
    // positive in the signed id that nodes store.
    if (index < 1 || index >= kMaxPeers) return false;
    keyOfPeer_.remove(static_cast<std::uint32_t>(index));
    keyOfPeer_.insert(static_cast<std::uint32_t>(index), peerKey);
    peerOfKey_.remove(peerKey);
    peerOfKey_.insert(peerKey, static_cast<std::uint32_t>(index));
    knownPeers |= 1u << index;
    return true;
}

void NodeRegistry::remove(std::int32_t removedId) {
    std::uint32_t global = static_cast<std::uint32_t>(removedId);
    // Zero upper bits mean a local id. The message is queued before the lookup below, so it goes
    // out whether or not the id is filed.
    if ((global >> kPeerIndexShift) == 0 && removedId > 0 && knownPeers) {
        auto* message = new NetMessage(16);
        message->recipients = knownPeers;
        std::uint8_t bytes[9];
        bytes[0] = ReplicatedNode::kRegistryEntry;
        putU32LE(bytes + 1, localKey);
        putU32LE(bytes + 5, global);
        message->write(bytes, 9);
        outgoing.push(message);
    }
    ReplicatedNode* node = nullptr;
    if (!nodes_.find(global, &node)) return;
    nodes_.remove(global);
    // Only a node that still belongs to this registry is detached; one filed elsewhere keeps its
    // id.
    if (node && node->registry == this) {
        node->registry = nullptr;
        node->id = -1;
    }
}

// ---- The program's replication ----

ReplicatedNode& replicationRoot() {
    // Never released: the root lives as long as the program.
    static ReplicatedNode* root = new ReplicatedNode;
    return *root;
}

NodeRegistry* networkGame() { return nullptr; }

void unlinkNetRecord(InstanceData* record) {
    if (record && record->net.node) record->net.node->unlinkRecord(record);
}

void networkIdOf(const InstanceData* record, std::uint32_t* peerKey, std::int32_t* nodeId) {
    std::uint32_t key = 0;
    std::int32_t id = -1;
    NodeRegistry* game = networkGame();
    const DynamicNode* node = record ? record->net.node : nullptr;
    // The node must be filed with this very registry, as an id has a meaning only within the one
    // that gave it.
    if (game && node && node->registry == game && node->id >= 0) {
        key = game->localKey;
        id = static_cast<std::int32_t>(game->globalIdOf(node));
    }
    if (peerKey) *peerKey = key;
    if (nodeId) *nodeId = id;
}

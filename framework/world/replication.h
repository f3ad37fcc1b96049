// State replication between peers: the layer a network game would stand on.
//
// Replicated nodes form a tree under one root. Each node is reference counted (a holder that
// stores a node counts it, a release that brings the count to 0 deletes it), has an id per the
// registry it is filed with, two message queues, and a mask of the peers it is dirty for. A
// DynamicNode adds typed state slots in one data block, the game objects' instance records that
// share it, and a dirty mask of its own. A registry gives nodes their ids: a global id is
// (peer index << 26) | (id & 0x3FFFFFF), peer index 0 the local peer.
//
// This program never starts a network game: the root has no registry, so nodes added under it get
// no id, no message is ever queued to a peer, and every request that needs a network game (the
// "addnet" and "delnet" commands of objects, GameRef::getNetworkId) does nothing or answers
// (0, -1). The structures are kept whole so that the native types' slots and the records' links
// keep their meaning.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct InstanceData;
struct NetLink;

using PeerMask = std::uint32_t;
inline constexpr PeerMask kAllPeers = 0xFFFFFFFFu;
inline constexpr int kPeerIndexShift = 26;
inline constexpr std::uint32_t kNodeIdMask = 0x3FFFFFFu;
inline constexpr int kMaxPeers = 32;

// One message: recipients, a buffer of a fixed capacity, a length and a read position.
class NetMessage {
public:
    explicit NetMessage(std::uint16_t capacity);
    NetMessage(const NetMessage&) = delete;
    NetMessage& operator=(const NetMessage&) = delete;
    ~NetMessage();

    // Appends when n + 2 bytes are free; otherwise the message is marked failed.
    bool write(const void* bytes, int n);
    // Reads n bytes when that many are left; otherwise the read position moves to the end.
    bool read(void* bytes, int n);
    int bytesLeft() const { return length - readPosition; }
    int freeSpace() const { return capacity - length - 2; }

    NetMessage* next = nullptr;
    PeerMask recipients = 0;
    int peer = 0;  // the peer the message is being written for
    std::uint16_t capacity;
    std::uint16_t readPosition = 0;
    std::uint16_t length = 0;
    std::uint16_t sequence = 0;
    bool failed = false;
    std::uint8_t* buffer;
};

// A queue of messages with the sequence numbers they take.
class MessageQueue {
public:
    static constexpr std::uint16_t kLastSequence = 0xFFFC;

    MessageQueue() = default;
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;
    ~MessageQueue();

    // Numbers the message (the counter advances by one, from 0xFFFC back to 1) and appends it;
    // the queue owns it from here.
    void push(NetMessage* message);
    NetMessage* first() const { return first_; }
    int count() const;
    std::uint16_t sequence() const { return sequence_; }

private:
    NetMessage* first_ = nullptr;
    NetMessage* last_ = nullptr;
    std::uint16_t sequence_ = 0;
};

// A map of 32-bit keys with a fixed number of buckets (key modulo the bucket count), its entries
// chained by index in segments of a fixed size, freed entries reused first.
template <class V> class IdHashTable {
public:
    static constexpr int kBuckets = 64;
    static constexpr int kSegment = 32;

    IdHashTable() { buckets_.assign(kBuckets, -1); }
    bool insert(std::uint32_t key, V value);
    bool find(std::uint32_t key, V* out) const;
    bool remove(std::uint32_t key);
    int count() const { return count_; }
    int segmentCount() const { return static_cast<int>(entries_.size() / kSegment); }

private:
    struct Entry {
        int next = -1;
        std::uint32_t key = 0;
        V value{};
    };
    std::vector<int> buckets_;
    std::vector<Entry> entries_;
    int free_ = -1;
    int count_ = 0;
};

class NodeRegistry;

class ReplicatedNode {
public:
    enum Kind : int { kBaseNode = 1, kPlainMessage = 2, kRegistryEntry = 3, kFixedMessage = 5 };

    ReplicatedNode() = default;
    ReplicatedNode(const ReplicatedNode&) = delete;
    ReplicatedNode& operator=(const ReplicatedNode&) = delete;
    // Releases the children.
    virtual ~ReplicatedNode();

    virtual void writeKey(NetMessage* message);
    virtual void readKey(NetMessage* message);
    // True when the node's data went into the message or had nothing to send.
    virtual bool writeData(NetMessage* message);
    virtual void readData(NetMessage* message);
    virtual int kindNumber() const { return kBaseNode; }

    // Counts the node and stores it in holder; counts it down (deleting it at 0) and clears holder.
    void addRef(ReplicatedNode** holder);
    static void releaseRef(ReplicatedNode** holder);
    // Appends the child (counted) and, when this node has a registry, files it there.
    void addChild(ReplicatedNode* child);
    // Files the node under id with registry, or without one detaches it (id -1).
    void setRegistry(NodeRegistry* registry, std::int32_t id);
    void postMessage(NetMessage* message) { outgoing.push(message); }

    int refCount = 1;
    std::int32_t id = -1;
    ReplicatedNode* parent = nullptr;
    ReplicatedNode* firstChild = nullptr;
    ReplicatedNode* nextSibling = nullptr;
    NodeRegistry* registry = nullptr;
    MessageQueue incoming;
    MessageQueue outgoing;
    PeerMask dirty = 0;
};

class DynamicNode : public ReplicatedNode {
public:
    enum SlotType : int { kByte = 1, kShort = 2, kInt = 3, kLong = 4, kFloat = 9, kDouble = 10, kVector = 12 };
    struct Slot {
        int offset;
        int type;
    };

    ~DynamicNode() override;

    void writeKey(NetMessage* message) override;
    void readKey(NetMessage* message) override;
    bool writeData(NetMessage* message) override;
    void readData(NetMessage* message) override;

    // Appends a slot of the type's size; an unknown type is refused with a console message.
    bool addSlot(int type);
    // Allocates the block (the sum of the slot sizes) when there is none, and sets the key.
    void allocData(std::uint32_t key);
    // Marks the block dirty for every peer; the bytes of slot i, or null.
    std::uint8_t* slotData(int i);
    // The byte size of a slot type, 0 for an unknown one.
    static int slotSize(int type);

    // The instance records that share this node's state.
    void linkRecord(InstanceData* record);
    bool unlinkRecord(InstanceData* record);

    NetLink* records = nullptr;
    int recordCount = 0;
    std::vector<Slot> slots;
    int dataSize = 0;
    std::uint8_t* data = nullptr;
    std::uint32_t key = 0;
    PeerMask dataDirty = 0;
};

class NodeRegistry {
public:
    NodeRegistry() = default;
    NodeRegistry(const NodeRegistry&) = delete;
    NodeRegistry& operator=(const NodeRegistry&) = delete;

    static std::uint32_t globalId(int peerIndex, std::uint32_t id) {
        return static_cast<std::uint32_t>(peerIndex) << kPeerIndexShift | (id & kNodeIdMask);
    }

    // Files node under id (-1: the local peer's next id); the id given.
    std::int32_t add(ReplicatedNode* node, std::int32_t id);
    ReplicatedNode* find(std::uint32_t peerKey, std::uint32_t id) const;
    std::uint32_t globalIdOf(const ReplicatedNode* node) const;
    // For a local id, queues the 9-byte removal message to every known peer; then unfiles the node
    // and detaches it.
    void remove(std::int32_t id);
    // A peer of this key at index (1 to 31).
    bool addPeer(int index, std::uint32_t peerKey);

    std::uint32_t localKey = 0;
    PeerMask knownPeers = 0;
    MessageQueue outgoing;

private:
    IdHashTable<ReplicatedNode*> nodes_;
    IdHashTable<std::uint32_t> keyOfPeer_;
    IdHashTable<std::uint32_t> peerOfKey_;
    std::uint32_t counters_[kMaxPeers] = {};
};

// The one root of replicated nodes; it has no registry, as no network game runs.
ReplicatedNode& replicationRoot();
// The registry of the network game: null, always, in this program.
NodeRegistry* networkGame();

// The base destroyInstance's step: takes the record out of its DynamicNode's list.
void unlinkNetRecord(InstanceData* record);
// The (peer key, node id) of a record's DynamicNode in the network game; (0, -1) without one.
void networkIdOf(const InstanceData* record, std::uint32_t* peerKey, std::int32_t* nodeId);

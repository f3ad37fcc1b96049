/*
 * Loads resource packs: the tables of a pack file become references to other packs and nodes in
 * the engine, and node data is read on demand. The whole table is checked in memory before
 * anything is registered or made. Ids in a file are local, with a reference number in the upper 16
 * bits and a node number in the lower; mapId turns them into engine ids, so the reference table
 * has to be filled before nodes are made. Data comes back either directly from readNodeData or
 * through a LoadRequest that onReadDone completes.
 */
#include "resources/pack.h"

#include "resources/resource_engine.h"
#include "runtime/core/byteorder.h"
#include "runtime/core/format.h"
#include "runtime/core/memory.h"
#include "runtime/core/strings.h"

#include <climits>
#include <cstring>

namespace {

// A memAlloc block freed when it goes out of scope, whichever way that happens.
struct ScopedBlock {
    void* p = nullptr;
    // A size of 0 also leaves p null, so callers test the size before they take null for lack of
    // memory.
    explicit ScopedBlock(std::ptrdiff_t n) : p(n > 0 ? memAlloc(n) : nullptr) {}
    ~ScopedBlock() { memFree(p); }
    ScopedBlock(const ScopedBlock&) = delete;
    ScopedBlock& operator=(const ScopedBlock&) = delete;
    std::uint8_t* bytes() const { return static_cast<std::uint8_t*>(p); }
};

struct ScopedFile {
    VfsHandle h;
    explicit ScopedFile(VfsHandle handle) : h(handle) {}
    ~ScopedFile() { close(); }
    void close() {
        if (h > 0) Vfs::close(h);
        // Zeroed so that the destructor does nothing after an early close.
        h = 0;
    }
};

// Zero bytes succeed without touching file or into, which may then be null. A short read counts as
// a failure, and sizes above INT_MAX are turned down because the read takes an int.
bool readExactly(VfsHandle file, void* into, std::uint64_t n) {
    if (n == 0) return true;
    if (n > static_cast<std::uint64_t>(INT_MAX)) return false;
    return Vfs::read(file, into, static_cast<int>(n)) == static_cast<int>(n);
}

}  // namespace

int nodeRecordLength(const std::uint8_t* record, std::size_t available) {
    // Bytes 9 and 22 lie in the head, so the head must be there before they are read.
    if (!record || available < static_cast<std::size_t>(kNodeRecordHead)) return -1;
    // Fixed head, then the alias with its length in byte 22, then a bound if bit 0 of byte 9 is
    // set. An alias of 5 bytes with a bound takes kNodeRecordHead + 5 + kNodeRecordBound.
    std::size_t length = kNodeRecordHead + record[22] + ((record[9] & 1) ? kNodeRecordBound : 0);
    return length <= available ? static_cast<int>(length) : -1;
}

// ---- Entry ----

void Pack::init(int index, const char* name) {
    // Comes first, since unload also resets the index and the name set below.
    unload();
    ownIndex_ = static_cast<std::uint16_t>(index);
    strCopy(fileName_, name ? name : "");
}

void Pack::initRuntime() {
    unload();
    runtime_ = true;
    // Marked as loaded from the start, so load() returns at once and looks for no file.
    state_ = kPackLoaded;
    setSelfOnlyTable();
}

bool Pack::hasName(const char* name) const { return strCompare(fileName_, name ? name : "", true) == 0; }

// Returns the pack to its unnamed, unloaded state; init has to name it again before load can find
// a file. Nodes already made are not touched here.
void Pack::unload() {
    if (file_ > 0) Vfs::close(file_);
    file_ = 0;
    delete[] refs_;
    refs_ = nullptr;
    refTotal_ = 0;
    refCounts_[0] = refCounts_[1] = 0;
    fileName_[0] = 0;
    fileSize_ = -1;
    ownIndex_ = 0xFFFF;
    state_ = kPackNotLoaded;
    runtime_ = false;
}

void Pack::setSelfOnlyTable() {
    delete[] refs_;
    // Entry 0 stands for the pack itself and is not counted in refTotal_, so the array has
    // refTotal_ + 1 entries.
    refs_ = new PackReference[1];
    refs_[0].packIndex = ownIndex_;
    refTotal_ = 0;
    refCounts_[0] = refCounts_[1] = 0;
}

const PackReference* Pack::reference(int n) const {
    // n equal to refTotal_ is valid, because entry 0 comes on top of the count.
    return refs_ && n >= 0 && n <= refTotal_ ? &refs_[n] : nullptr;
}

// ---- Tables ----

int Pack::load() {
    // Anything but the unloaded state returns as it is, so a call that comes back here while the
    // tables are being read gets kPackLoading.
    if (state_ != kPackNotLoaded) return state_;
    // A missing file leaves the pack unloaded, so a later call tries again.
    if (!Vfs::exists(fileName_)) return kPackNotLoaded;
    state_ = kPackLoading;
    VfsHandle file = Vfs::open(fileName_);
    if (file <= 0) {
        logError("Resource pack %s cannot be opened", fileName_);
        setSelfOnlyTable();
    } else if (!readTables(file)) {
        setSelfOnlyTable();
    }
    // A file that was refused or could not be opened ends up loaded too, with only the self entry,
    // so it is not read and reported again on each call.
    state_ = kPackLoaded;
    return state_;
}

// Reads and checks everything, then registers the references and makes the nodes. False (with the
// reason reported) when the file is refused; nothing has been registered or made then.
bool Pack::readTables(VfsHandle handle) {
    ScopedFile file(handle);
    char reason[200] = "";
    auto refuse = [&](const char* text) {
        logError("Resource pack %s refused: %s", fileName_, text);
        diagPrintf("Resource pack %s refused: %s", fileName_, text);
        return false;
    };

    int size = Vfs::size(file.h);
    if (size < 0) return refuse("its size cannot be read");
    const std::uint64_t fileSize = static_cast<std::uint64_t>(size);
    fileSize_ = size;

    std::uint8_t header[kPackHeaderSize];
    if (fileSize < kPackHeaderSize || !readExactly(file.h, header, kPackHeaderSize))
        return refuse("it is shorter than its 16-byte header");
    std::uint32_t counts[2] = {readU32(header + 8), readU32(header + 12)};
    // Added in 64 bits so that large counts cannot wrap: 0xFFFFFFFF + 1 stays 0x100000000 and is
    // refused. The limit of 0xFFFF comes from the 16 bits an id has for its reference number.
    std::uint64_t total = static_cast<std::uint64_t>(counts[0]) + counts[1];
    std::uint64_t tableHeaderAt = kPackHeaderSize + total * kPackReferenceSize;
    if (total > 0xFFFF || tableHeaderAt + kPackTableHeaderSize > fileSize) {
        formatText(reason, "its reference counts (0x%x and 0x%x) run past the end of the file", counts[0], counts[1]);
        return refuse(reason);
    }

    ScopedBlock refBlock(static_cast<std::ptrdiff_t>(total * kPackReferenceSize));
    if (total > 0 && !refBlock.p) return refuse("no memory for its reference table");
    if (!readExactly(file.h, refBlock.p, total * kPackReferenceSize)) return refuse("its reference table cannot be read");
    for (std::uint64_t i = 0; i < total; ++i) {
        const std::uint8_t* name = refBlock.bytes() + i * kPackReferenceSize + 4;
        // The name is copied as a string further down, so its terminator must lie inside the
        // field.
        const void* end = std::memchr(name, 0, kPackReferenceNameSize);
        if (!end || name[0] == 0) {
            formatText(reason, "reference %d has %s", static_cast<int>(i + 1),
                       end ? "an empty file name" : "a file name without its terminating zero");
            return refuse(reason);
        }
    }

    std::uint8_t tableHeader[kPackTableHeaderSize];
    if (!readExactly(file.h, tableHeader, kPackTableHeaderSize)) return refuse("its node table header cannot be read");
    std::uint32_t tableSize = readU32(tableHeader);
    std::uint32_t recordCount = readU32(tableHeader + 4);
    std::uint64_t tableAt = tableHeaderAt + kPackTableHeaderSize;
    if (tableAt + tableSize > fileSize) {
        formatText(reason, "its node table (0x%x bytes at offset 0x%x) runs past the end of the file", tableSize,
                   static_cast<std::uint32_t>(tableAt));
        return refuse(reason);
    }
    // Each record takes at least its head, so this bounds the count before the loop relies on it.
    if (recordCount > tableSize / kNodeRecordHead) {
        formatText(reason, "its node table of 0x%x bytes cannot hold 0x%x node records", tableSize, recordCount);
        return refuse(reason);
    }
    ScopedBlock table(static_cast<std::ptrdiff_t>(tableSize));
    if (tableSize > 0 && !table.p) return refuse("no memory for its node table");
    if (!readExactly(file.h, table.p, tableSize)) return refuse("its node table cannot be read");
    // The rest works from memory, so the handle is given back before packs are registered and
    // nodes made.
    file.close();

    // Every record must fit the table, name only references that exist, keep its data inside the
    // file, and have a parent of this pack defined before it.
    ScopedBlock defined(65536 / 8);
    if (!defined.p) return refuse("no memory to check its node table");
    // One bit for each possible 16-bit node number, 8192 bytes in all, cleared to mean not yet
    // seen.
    std::memset(defined.p, 0, 65536 / 8);
    // Number 10 is bit 2 of byte 1: 10 >> 3 is 1 and 10 & 7 is 2.
    auto isDefined = [&](std::uint32_t n) { return (defined.bytes()[n >> 3] >> (n & 7)) & 1; };
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < recordCount; ++i) {
        const std::uint8_t* r = table.bytes() + at;
        int length = nodeRecordLength(r, tableSize - at);
        if (length < 0) {
            formatText(reason, "node record %d runs past the end of its node table", i);
            return refuse(reason);
        }
        std::uint32_t parentId = readU32(r), nodeId = readU32(r + 4);
        std::uint32_t dataAt = readU32(r + 14), dataLength = readU32(r + 18);
        for (std::uint32_t id : {parentId, nodeId}) {
            // A node number of 0 means no node and passes. With 2 references, indexes 0 (this
            // pack), 1 and 2 are accepted and 3 is refused.
            if (localNumberOf(id) != 0 && packIndexOf(id) > total) {
                formatText(reason, "node record %d names id %08X of reference %d; the pack has %d references", i,
                           id, packIndexOf(id), static_cast<std::uint32_t>(total));
                return refuse(reason);
            }
        }
        // Summed in 64 bits against wrapping; a record without data may carry any offset.
        if (dataLength > 0 && static_cast<std::uint64_t>(dataAt) + dataLength > fileSize) {
            formatText(reason, "the data of node record %d (0x%x bytes at offset 0x%x) runs past the end of the file", i,
                       dataLength, dataAt);
            return refuse(reason);
        }
        // Nodes are made in table order, so a parent in this pack has to come earlier. Parents in
        // other packs are not checked here.
        if (packIndexOf(parentId) == 0 && localNumberOf(parentId) != 0 && !isDefined(localNumberOf(parentId))) {
            formatText(reason, "node record %d comes before its parent %08X", i, parentId);
            return refuse(reason);
        }
        // Marked only after the parent check, so a record that names itself as its parent is
        // refused.
        if (packIndexOf(nodeId) == 0 && localNumberOf(nodeId) != 0) {
            std::uint32_t n = localNumberOf(nodeId);
            defined.bytes()[n >> 3] = static_cast<std::uint8_t>(defined.bytes()[n >> 3] | (1u << (n & 7)));
        }
        at += static_cast<std::size_t>(length);
    }

    // The file is sound: register the referenced packs, then make the nodes.
    delete[] refs_;
    refs_ = new PackReference[total + 1];
    refs_[0].packIndex = ownIndex_;
    refCounts_[0] = counts[0];
    refCounts_[1] = counts[1];
    refTotal_ = static_cast<int>(total);
    ResourceEngine& engine = resourceEngine();
    for (int i = 1; i <= refTotal_; ++i) {
        const std::uint8_t* rec = refBlock.bytes() + (i - 1) * kPackReferenceSize;
        PackReference& ref = refs_[i];
        // The reference's number is the upper half of its first word.
        ref.number = static_cast<std::uint16_t>(readU32(rec) >> 16);
        strCopy(ref.name, reinterpret_cast<const char*>(rec + 4));
        ref.lastWord = readU32(rec + 60);
        // A negative index is kept as it is: mapId then gives 0 for ids through this reference,
        // and referencedPack gives null.
        ref.packIndex = engine.registerPack(ref.name);
    }
    at = 0;
    for (std::uint32_t i = 0; i < recordCount; ++i) {
        const std::uint8_t* r = table.bytes() + at;
        ResourceNode* made = nullptr;
        // Cannot return -1 here, as the same bytes passed the length check in the loop above.
        int length = readNodeRecord(r, tableSize - at, mapId(readU32(r)), &made, nullptr);
        at += static_cast<std::size_t>(length);
    }
    return true;
}

// With ownIndex_ 5, local 0x0000000A becomes 0x0005000A. If reference 2 has packIndex 9,
// 0x0002000A becomes 0x0009000A. The result is 0 for node number 0 and for a reference that is out
// of range or unregistered; a run-time pack's ids are already engine ids.
std::uint32_t Pack::mapId(std::uint32_t local) const {
    if (runtime_) return local;
    std::uint32_t number = localNumberOf(local);
    if (number == 0) return 0;
    std::uint32_t ref = packIndexOf(local);
    if (ref == 0) return (static_cast<std::uint32_t>(ownIndex_) << 16) | number;
    if (ref > static_cast<std::uint32_t>(refTotal_) || !refs_) return 0;
    int index = refs_[ref].packIndex;
    if (index < 0) return 0;
    return (static_cast<std::uint32_t>(index) << 16) | number;
}

Pack* Pack::referencedPack(int n) {
    if (n == 0) return this;
    if (n < 0 || n > refTotal_ || !refs_ || refs_[n].packIndex < 0) return nullptr;
    // packOf takes an id, so the index is moved into the upper half with node number 0.
    return resourceEngine().packOf(static_cast<std::uint32_t>(refs_[n].packIndex) << 16);
}

// Returns the record's length even when no node was made, so that a caller can step to the next
// record; -1 means the record does not fit. Whether a node exists shows only in out.
int Pack::readNodeRecord(const std::uint8_t* record, std::size_t available, std::uint32_t parentId,
                         ResourceNode** out, ResourceNode* parentNode) {
    if (out) *out = nullptr;
    int length = nodeRecordLength(record, available);
    if (length < 0) return -1;
    int type = record[8];
    std::uint32_t aliasLength = record[22];

    ResourceDescriptor desc;
    desc.type = type;
    desc.id = mapId(readU32(record + 4));
    desc.flags = record[9];
    desc.data = readU32(record + 14);
    desc.dataLength = readU32(record + 18);
    char alias[ResourceNode::kAliasMax + 1] = {};
    // Only U_TGAME nodes get their alias, but its bytes count in the record for every type.
    if (type == U_TGAME && aliasLength > 0) {
        // Cut to the buffer less one; the zeroed array then always ends the string.
        std::size_t n = aliasLength < sizeof alias - 1 ? aliasLength : sizeof alias - 1;
        std::memcpy(alias, record + kNodeRecordHead, n);
        desc.alias = alias;
    }
    BoundVolume box;
    const BoundVolume* bound = nullptr;
    if (record[9] & 1) {
        box.mode = kBoundBox;
        // The bound lies behind the full alias, so the stored length counts here, not the
        // shortened copy.
        const std::uint8_t* at = record + kNodeRecordHead + aliasLength;
        for (int i = 0; i < 6; ++i) box.v[i] = readF32(at + 4 * i);
        bound = &box;
    }
    ResourceNode* node = resourceEngine().createNodeUnder(desc.id, parentId, desc, parentNode, bound, 0);
    if (out) *out = node;
    return length;
}

// ---- Node data ----

// Node records of game objects' data blocks are made after the table was checked, so any data
// offset and length can reach here: they are held against the file before anything is allocated.
bool Pack::dataInside(ResourceNode* node, std::int64_t fileSize) {
    // A 64-bit sum: offset 0xFFFFFFF0 with length 0x20 gives 0x100000010, where 32 bits would wrap
    // to 0x10 and pass. A negative size, meaning unknown, fails too.
    if (fileSize >= 0 && static_cast<std::uint64_t>(node->data) + node->dataLength <= static_cast<std::uint64_t>(fileSize))
        return true;
    logError("Resource pack %s: the data of node %08X (0x%x bytes at offset 0x%x) runs past the end of the file",
             fileName_, node->id, node->dataLength, node->data);
    // It would run past the end at every try.
    node->state |= kNodeLoadFailed;
    return false;
}

// The buffer returned belongs to the caller, who gives it to freeNodeData. Null means no data or a
// failed read.
void* Pack::readNodeData(ResourceNode* node) {
    if (!node || node->dataLength == 0) return nullptr;
    if (runtime_ || isRuntimeId(node->id)) {
        if (!node->inlineData) return nullptr;
        // Copied even though it is in memory already, so that the caller frees the result the same
        // way as data read from a file.
        void* copy = memAlloc(node->dataLength);
        if (copy) std::memcpy(copy, node->inlineData, node->dataLength);
        return copy;
    }
    file_ = Vfs::open(fileName_);
    if (file_ <= 0) {
        file_ = 0;
        return nullptr;
    }
    void* buffer = nullptr;
    // Stays -1 when nothing is read, which leads to the failure branch below.
    int got = -1;
    if (dataInside(node, Vfs::size(file_))) {
        buffer = memAlloc(node->dataLength);
        if (buffer) {
            Vfs::seek(file_, 0, static_cast<int>(node->data));
            got = Vfs::read(file_, buffer, static_cast<int>(node->dataLength));
        } else {
            logError("Resource pack %s: no memory for the data of node %08X (0x%x bytes)", fileName_, node->id,
                     node->dataLength);
        }
    }
    Vfs::close(file_);
    file_ = 0;
    if (got != static_cast<int>(node->dataLength)) {
        // Only a failed read is reported here; without a buffer the cause was logged above.
        if (buffer)
            logError("Resource pack %s: the data of node %08X (0x%x bytes at offset 0x%x) cannot be read", fileName_,
                     node->id, node->dataLength, node->data);
        memFree(buffer);
        return nullptr;
    }
    return buffer;
}

void Pack::freeNodeData(void* buffer) { memFree(buffer); }

// 0 means the read is under way or already complete; for any other value the caller has to take
// the request back. The request must stay in place until its completion has run or was cancelled.
int Pack::startReadNodeData(ResourceNode* node, LoadRequest* request) {
    if (!node || !request) return 1;
    if (node->dataLength == 0) return 0;
    if (runtime_ || isRuntimeId(node->id)) {
        void* copy = node->inlineData ? memAlloc(node->dataLength) : nullptr;
        if (!copy) return 1;
        std::memcpy(copy, node->inlineData, node->dataLength);
        // Completed on the spot in the order onReadDone uses, so processLoadQueue treats it like
        // any finished read.
        request->buffer = copy;
        request->reading.store(0, std::memory_order_release);
        request->flags.fetch_or(LoadRequest::kDone, std::memory_order_release);
        return 0;
    }
    // Checked against the size noted when the tables were read, so the file is not opened on this
    // thread.
    if (!dataInside(node, fileSize_)) return 1;
    int started = Vfs::readAsync(fileName_, nullptr, static_cast<int>(node->data), static_cast<int>(node->dataLength),
                                 &Pack::onReadDone, request, request->priority);
    // Positive results of the start count as success; only negative ones are passed on.
    return started < 0 ? started : 0;
}

// Runs as the loader's completion. The buffer passes to the request, and from then on the main
// thread frees it.
void Pack::onReadDone(void* context, int code, void* buffer, int) {
    LoadRequest* request = static_cast<LoadRequest*>(context);
    request->buffer = buffer;
    request->reading.store(0, std::memory_order_release);
    // Set before the done bit, so a thread that sees done also sees whether the read failed.
    if (code != 0) request->flags.fetch_or(LoadRequest::kFailed, std::memory_order_release);
    request->flags.fetch_or(LoadRequest::kDone, std::memory_order_release);
}

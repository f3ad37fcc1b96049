/*
 * Keeps one tree of resource nodes, finds nodes in it by id, and hands out the pack indices and
 * run-time numbers that ids are built from. A lookup runs from getNode, which reads the id's pack
 * if needed, to findNode, which tries a most-recently-used cache and then the tree; an id the tree
 * lacks goes on a miss list that deinit writes out. A new node passes from its type's maker to
 * registerNode, which finds the parent and links it. init must come first, since parent id 0 means
 * the root it creates.
 */
#include "resources/resource_engine.h"

#include "runtime/core/format.h"
#include "runtime/core/memory.h"
#include "runtime/core/strings.h"

#include <algorithm>
#include <new>

namespace {

// Like the other makers here, this gives null when memory runs out; registerNode reports that
// instead of linking the node.
ResourceNode* makeGameInstance(const ResourceDescriptor& desc, const BoundVolume* bound, int extra) {
    return new (std::nothrow) PooledInstanceNode(desc, bound, extra);
}

ResourceNode* makeInstance(const ResourceDescriptor& desc, const BoundVolume* bound, int extra) {
    return new (std::nothrow) InstanceNode(desc, bound, extra);
}

ResourceNode* makeTyped(const ResourceDescriptor& desc, const BoundVolume*, int) {
    return new (std::nothrow) TypedNode(desc);
}

NodeMaker baseMaker(int type) {
    if (!isMadeType(type)) return nullptr;
    // Tested before the general instance check, so that a game instance gets the pooled node
    // whatever isInstanceType says of its type.
    if (type == U_IGAME) return makeGameInstance;
    if (isInstanceType(type)) return makeInstance;
    return makeTyped;
}

}  // namespace

// Created at the first call and never deleted, so the reference stays valid even while static
// objects are destroyed at exit. Cleanup is the work of deinit, not of a destructor.
ResourceEngine& resourceEngine() {
    static ResourceEngine* engine = new ResourceEngine;
    return *engine;
}

// ---- Construction, start and end ----

ResourceEngine::ResourceEngine() {
    runtimePack_.initRuntime();
    setBudget(U_IGAME, 2048, 1024);
    setBudget(U_MESH, 131072, 32768);
    setBudget(U_SOUND, 8388608, 6291456);
    setBudget(U_TEXTURE, 134217728, 8388608);
}

void ResourceEngine::init() {
    // Calling init on a running engine restarts it: the old tree is destroyed, so node pointers
    // and pack indices from before no longer hold.
    if (initialized_) deinit();

    ResourceDescriptor rootDesc;
    rootDesc.alias = "nulltype";
    root_ = new ResourceNode(rootDesc);
    rootList_.append(root_);
    root_->setLoaded(1);
    root_->detail = 1.0f;

    runtimePack_.initRuntime();
    packCount_ = 0;

    freeUpdates_ = nullptr;
    // Filled from the last element down, which leaves element 0 at the head of the free list.
    for (int i = kUpdateRequests - 1; i >= 0; --i) {
        updateRequests_[i].nextFree = freeUpdates_;
        freeUpdates_ = &updateRequests_[i];
    }
    freeLoads_ = nullptr;
    for (int i = kLoadRequests - 1; i >= 0; --i) {
        loadRequests_[i].nextFree = freeLoads_;
        freeLoads_ = &loadRequests_[i];
    }

    for (int& h : history_) h = 0;
    historySum_ = 0;
    historyIndex_ = 0;
    busy_ = false;

    cacheUsed_ = CacheList{};
    cacheFree_ = CacheList{};
    // Every entry starts in the free list. findNode relies on an entry being in exactly one of the
    // two lists, as both use the same prev and next links.
    for (LookupCacheEntry& e : cacheEntries_) {
        e.ref.release();
        e.prev = e.next = nullptr;
        cacheFree_.pushBack(&e);
    }
    missCount_ = 0;
    missSeen_.init();
    treeSearches_ = 0;

    channel_.open("ResourceEngine");
    channel_.print("Engine initialized...\n");

    gameInstancePool_.init();

    immediateLoads = 0;
    for (TrimBudget& b : budgets_) b.active = 0;
    trimExamined = 0;
    initialized_ = true;
}

void ResourceEngine::deinit() {
    if (!initialized_) return;
    channel_.print("Engine exiting...\n");

    // The log takes names and states from the packs, so it is written before they are unloaded and
    // packCount_ drops to zero.
    if (missCount_ > 0) writeBanLog();
    missCount_ = 0;
    missSeen_.init();

    runtimePack_.unload();
    for (int i = 0; i < packCount_; ++i) packs_[i].unload();
    packCount_ = 0;

    // Reads still running write into their requests; stop them before the requests go.
    dropAllRequests();
    // The tree goes before doomed_ is freed further down, because destroyChildrenOf collects nodes
    // in that array.
    if (root_) destroyRoot();

    for (LookupCacheEntry& e : cacheEntries_) {
        e.ref.release();
        e.prev = e.next = nullptr;
    }
    cacheUsed_ = CacheList{};
    cacheFree_ = CacheList{};
    memFree(misses_);
    misses_ = nullptr;
    missCapacity_ = 0;
    memFree(idStack_);
    idStack_ = nullptr;
    idStackCapacity_ = idStackCount_ = 0;
    // Numbering starts again at 0, so a run-time id kept across a restart can come to name a
    // different node.
    nextNumber_ = 0;
    for (unsigned char& b : liveNumbers_) b = 0;
    liveRuntimeIds_ = 0;
    idsExhaustedLogged_ = false;
    memFree(doomed_);
    doomed_ = nullptr;
    doomedCapacity_ = doomedCount_ = 0;
    gameInstancePool_.deinit();

    channel_.print("Engine deinit...\n");
    channel_.close();
    initialized_ = false;
}

void ResourceEngine::destroyRoot() {
    ResourceNode* node = root_;
    if (node) destroyGameObjects(node);
    // Cleared before the delete, so that a findNode call made while the tree comes apart skips the
    // tree search. The game objects above are destroyed with root_ still set.
    root_ = nullptr;
    delete node;
}

// A game object gives its native record back through the native type of its game type, so the
// objects go, each with its subtree, before the rest of the tree, where their types are.
void ResourceEngine::destroyGameObjects(ResourceNode* top) {
    ResourceNode* n = top->firstChild();
    while (n) {
        if (n->type != U_IGAME) {
            n = n->nextInSubtree(top);
            continue;
        }
        // The next node outside n's subtree, held by a reference: n's destruction may take it too.
        ResourceNode* after = n;
        while (after != top && !after->nextSibling()) after = after->parent();
        // If n is the last child of A and A's next sibling is B, the climb stops at A and this
        // holds B. A climb that reaches top means nothing follows n, and the walk ends.
        ResourceRef next;
        next.set(after == top ? nullptr : after->nextSibling());
        bool hadNext = next.node() != nullptr;
        delete n;
        n = next.node();
        if (hadNext && !n) n = top->firstChild();  // it went with n: search again from the top
    }
}

void ResourceEngine::writeBanLog() {
    VfsHandle file = Vfs::openWrite("res_ban.log");
    if (file <= 0) return;
    for (int i = 0; i < missCount_; ++i) {
        std::uint32_t id = misses_[i];
        const char* name = "";
        // A run-time id, or one whose pack index is not registered, is still written, with an
        // empty name.
        if (!isRuntimeId(id) && packIndexOf(id) < static_cast<std::uint32_t>(packCount_)) {
            Pack& p = packs_[packIndexOf(id)];
            // Only what can be read: shutdown reads no pack.
            if (p.state() == kPackNotLoaded && !Vfs::exists(p.fileName())) continue;
            name = p.fileName();
        }
        // The longest line fits: 63 name characters, three tabs, ten characters of number and the
        // newline make 77.
        char line[128];
        formatText(line, "%s\t\t\t0x%08lx\n", name, localNumberOf(id));
        Vfs::write(file, line, static_cast<int>(strLength(line)));
    }
    Vfs::close(file);
}

// ---- Node destruction ----

void ResourceEngine::destroyChildrenOf(ResourceNode* node) {
    // Children go on the stack in reverse order so that the first one is destroyed first and its
    // own children follow it before its siblings: a depth-first order, without recursion.
    ResourceNode* last = nullptr;
    for (ResourceNode* c = node->firstChild(); c; c = c->nextSibling()) last = c;
    while (last) {
        // The previous sibling is read before unlink, which takes the node out of the list this
        // walk follows.
        ResourceNode* before = static_cast<ResourceNode*>(last->DualListNode::prev(0));
        last->unlink(0);
        // A node on the stack can outlive its parent, so it must not keep a pointer to it.
        last->parent_ = nullptr;
        if (doomedCount_ == doomedCapacity_) {
            int grown = doomedCapacity_ ? doomedCapacity_ * 2 : 64;
            void* p = memRealloc(doomed_, static_cast<std::ptrdiff_t>(sizeof(ResourceNode*)) * grown);
            if (p) {
                doomed_ = static_cast<ResourceNode**>(p);
                doomedCapacity_ = grown;
            }
        }
        if (doomedCount_ < doomedCapacity_) {
            doomed_[doomedCount_++] = last;
        } else {
            delete last;  // no memory for the stack: plain recursion
        }
        last = before;
    }
    // A call made from a delete in the loop below only pushes its children; the outermost call
    // does the deleting, so call depth does not grow with the tree. With children A and B, where A
    // has a child A1, the order is A, A1, B.
    if (draining_) return;
    draining_ = true;
    while (doomedCount_ > 0) {
        // The slot is given up before the delete, since that may push more nodes and move the
        // array.
        ResourceNode* next = doomed_[--doomedCount_];
        delete next;
    }
    draining_ = false;
}

// ---- Node factory ----

bool ResourceEngine::setNodeMaker(int type, NodeMaker maker) {
    // The check also keeps type a valid index into makers_. A null maker is accepted and brings
    // back the built-in one, because registerNode falls back to baseMaker for an empty entry.
    if (!isMadeType(type)) return false;
    makers_[type] = maker;
    return true;
}

ResourceNode* ResourceEngine::registerNode(std::uint32_t parentId, const ResourceDescriptor& desc,
                                           const BoundVolume* bound, int extra, ResourceNode* parentNode) {
    int type = desc.type;
    NodeMaker maker = isMadeType(type) ? (makers_[type] ? makers_[type] : baseMaker(type)) : nullptr;
    if (!maker) {
        // The caller hands over desc.inlineData with the call: it is freed here even though no
        // node was made, so the caller must not free it after a null result.
        memFree(desc.inlineData);
        return nullptr;
    }
    ResourceNode* node = maker(desc, bound, extra);
    // A maker set through setNodeMaker can return any node class; an instance type is accepted
    // only with a node that asInstance recognises.
    if (node && isInstanceType(type) && !node->asInstance()) {
        delete node;
        node = nullptr;
    }
    if (!node) {
        memFree(desc.inlineData);
        fatalError("Node registration error: %s:%08X, (%s) type=%d", packNameOf(desc.id), localNumberOf(desc.id),
                   desc.alias, type);
        return nullptr;
    }

    // Finding the parent can read another pack, whose own errors may unwind through here (the
    // tests' error sinks throw): until it is linked, the node is deleted on the way out.
    struct Unlinked {
        ResourceNode* node;
        ~Unlinked() { delete node; }
    } unlinked{node};
    ResourceNode* up = parentNode;
    if (!up) {
        if (parentId == 0) {
            up = root_;
        } else {
            if (!isRuntimeId(parentId) && packIndexOf(parentId) < static_cast<std::uint32_t>(packCount_)) {
                Pack& p = packs_[packIndexOf(parentId)];
                // Only an unread pack is loaded. One that is still loading is left alone, so a
                // record whose parent is in its own pack does not start the read again.
                if (p.state() == kPackNotLoaded) p.load();
            }
            // The parent is looked up with the child's type, so a node of another type under
            // parentId counts as no parent. The root and an explicit parentNode are not held to
            // this.
            up = findNode(parentId, type);
        }
    }
    if (!up) {
        // The id is copied for the message because the node is gone by then. The guard is disarmed
        // before the delete, or an error sink that throws would make it delete the node a second
        // time.
        std::uint32_t nodeId = node->id;
        unlinked.node = nullptr;
        delete node;
        fatalError("Unregistrable node: %s:%08X (invalid parent %s:%08X)", packNameOf(nodeId), localNumberOf(nodeId),
                   packNameOf(parentId), localNumberOf(parentId));
        return nullptr;
    }
    unlinked.node = nullptr;

    up->children_.append(node);
    node->parent_ = up;
    if (isOwnerByParentType(type)) node->computeOwner(up);
    return node;
}

ResourceNode* ResourceEngine::createNode(std::uint32_t id, std::uint32_t parentId, const ResourceDescriptor& desc,
                                         const BoundVolume* bound, int extra) {
    return createNodeUnder(id, parentId, desc, nullptr, bound, extra);
}

ResourceNode* ResourceEngine::createNodeUnder(std::uint32_t id, std::uint32_t parentId,
                                              const ResourceDescriptor& desc, ResourceNode* parentNode,
                                              const BoundVolume* bound, int extra) {
    // id serves only to get its pack read before the node is added; the maker is given desc and
    // never sees id.
    if (!isRuntimeId(id) && packIndexOf(id) < static_cast<std::uint32_t>(packCount_)) packs_[packIndexOf(id)].load();
    ResourceNode* node = registerNode(parentId, desc, bound, extra, parentNode);
    if (node) node->setLoaded(0);
    return node;
}

// ---- Lookup ----

void ResourceEngine::CacheList::pushFront(LookupCacheEntry* e) {
    e->prev = nullptr;
    e->next = head;
    if (head) head->prev = e;
    head = e;
    if (!tail) tail = e;
}

void ResourceEngine::CacheList::pushBack(LookupCacheEntry* e) {
    e->next = nullptr;
    e->prev = tail;
    if (tail) tail->next = e;
    tail = e;
    if (!head) head = e;
}

// The entry must be in this list. Null links are taken for the list's ends, so removing an entry
// that is in no list would empty head and tail and lose the rest.
void ResourceEngine::CacheList::remove(LookupCacheEntry* e) {
    if (e->prev) {
        e->prev->next = e->next;
    } else {
        head = e->next;
    }
    if (e->next) {
        e->next->prev = e->prev;
    } else {
        tail = e->prev;
    }
    e->prev = e->next = nullptr;
}

// Differs from findNode in reading the id's pack first. Id 0 gives null without being recorded as
// a miss; a pack that cannot be read still leads to the search, and so to a recorded miss.
ResourceNode* ResourceEngine::getNode(std::uint32_t id, int type) {
    if (id == 0) return nullptr;
    if (!isRuntimeId(id) && packIndexOf(id) < static_cast<std::uint32_t>(packCount_)) {
        Pack& p = packs_[packIndexOf(id)];
        if (p.state() == kPackNotLoaded) p.load();
    }
    return findNode(id, type);
}

ResourceNode* ResourceEngine::findNode(std::uint32_t id, int type) {
    for (LookupCacheEntry* e = cacheUsed_.head; e;) {
        // Taken first because remove clears the entry's links. Entries whose node has been
        // destroyed go back to the free list as the walk meets them.
        LookupCacheEntry* after = e->next;
        ResourceNode* node = e->ref.node();
        if (e->ref.id() == 0 || !node) {
            e->ref.release();
            cacheUsed_.remove(e);
            cacheFree_.pushBack(e);
        } else if (e->ref.id() == id) {
            // Type 0 accepts any node. A cached id with a different type gives null at once, with
            // neither a tree search nor a recorded miss.
            if (type != 0 && node->type != type) return nullptr;
            cacheUsed_.remove(e);
            cacheUsed_.pushFront(e);
            return node;
        }
        e = after;
    }

    ResourceNode* found = nullptr;
    if (root_) {
        ++treeSearches_;
        found = type != 0 ? root_->findByIdAndType(id, type) : root_->findById(id);
    }
    if (!found) {
        recordMiss(id);
        return nullptr;
    }
    // A free entry is used first; with none left, the tail is reused, which is the entry unused
    // for longest because each hit moves to the front.
    LookupCacheEntry* e = cacheFree_.head ? cacheFree_.head : cacheUsed_.tail;
    if (e) {
        if (e == cacheFree_.head) {
            cacheFree_.remove(e);
        } else {
            cacheUsed_.remove(e);
        }
        e->ref.set(found);
        cacheUsed_.pushFront(e);
    }
    return found;
}

void ResourceEngine::recordMiss(std::uint32_t id) {
    // Each id once: a script that asks for a missing id every frame must not grow the list.
    int key = static_cast<int>(id);
    if (missSeen_.find(key)) return;
    if (missCount_ == missCapacity_) {
        int grown = missCapacity_ ? missCapacity_ * 2 : 64;
        void* p = memRealloc(misses_, static_cast<std::ptrdiff_t>(sizeof(std::uint32_t)) * grown);
        if (!p) return;
        misses_ = static_cast<std::uint32_t*>(p);
        missCapacity_ = grown;
    }
    // Room in the array is made before the id enters the set, so an id in the set is also in the
    // list. If either step fails, the id is simply tried again at its next miss.
    if (!missSeen_.insert(key, this)) return;
    misses_[missCount_++] = id;
}

// ---- Run-time ids ----

std::uint32_t ResourceEngine::allocRuntimeId() {
    // The stack holds numbers free for use and is refilled in blocks from nextNumber_, so returned
    // numbers are used up before new ones are taken. A result of 0 means no id.
    if (idStackCount_ == 0) {
        if (nextNumber_ >= kRuntimeNumbers) {
            if (!idsExhaustedLogged_) {
                logError("ResourceEngine: all %d run-time ids are in use", kRuntimeNumbers);
                idsExhaustedLogged_ = true;
            }
            return 0;
        }
        if (idStackCapacity_ - idStackCount_ < kRuntimeIdBlock) {
            int grown = idStackCapacity_ + kRuntimeIdBlock;
            void* p = memRealloc(idStack_, static_cast<std::ptrdiff_t>(sizeof(std::uint16_t)) * grown);
            if (!p) return 0;
            idStack_ = static_cast<std::uint16_t*>(p);
            idStackCapacity_ = grown;
        }
        // The last block is cut short so that numbers stay below kRuntimeNumbers.
        int n = std::min(kRuntimeIdBlock, kRuntimeNumbers - nextNumber_);
        for (int i = 0; i < n; ++i) idStack_[idStackCount_++] = static_cast<std::uint16_t>(nextNumber_++);
    }
    std::uint16_t number = idStack_[--idStackCount_];
    // One bit per number: 13 is bit 5 of byte 1.
    liveNumbers_[number >> 3] |= static_cast<unsigned char>(1u << (number & 7));
    ++liveRuntimeIds_;
    // Lets the next exhaustion be logged again, once, after ids have become available in between.
    idsExhaustedLogged_ = false;
    return kRuntimeIdBase | number;
}

void ResourceEngine::freeRuntimeId(std::uint32_t id) {
    if (!isRuntimeId(id)) return;
    std::uint32_t number = localNumberOf(id);
    unsigned char bit = static_cast<unsigned char>(1u << (number & 7));
    // Only numbers handed out and not yet returned: a second free would give one id to two nodes.
    if (!(liveNumbers_[number >> 3] & bit)) return;
    // The stack can be too small here: after two blocks have been handed out it still has room for
    // one, and returning both needs more. If it cannot grow, the number stays marked live and is
    // not reused unless a later free succeeds.
    if (idStackCount_ == idStackCapacity_) {
        int grown = idStackCapacity_ + kRuntimeIdBlock;
        void* p = memRealloc(idStack_, static_cast<std::ptrdiff_t>(sizeof(std::uint16_t)) * grown);
        if (!p) return;
        idStack_ = static_cast<std::uint16_t*>(p);
        idStackCapacity_ = grown;
    }
    liveNumbers_[number >> 3] &= static_cast<unsigned char>(~bit);
    --liveRuntimeIds_;
    idStack_[idStackCount_++] = static_cast<std::uint16_t>(number);
}

// ---- Packs ----

int ResourceEngine::registerPack(const char* name) {
    char cut[Pack::kNameSize];
    // The name is cut as init cuts it before it is compared; otherwise a longer name would never
    // match its own entry and would take a new one each time. Names alike in their first 63
    // characters share an entry.
    strCopy(cut, name ? name : "");
    for (int i = 0; i < packCount_; ++i)
        if (packs_[i].hasName(cut)) return i;
    if (packCount_ >= kMaxPacks) {
        logError("ResourceEngine: pack %s not registered: all %d pack entries are taken", cut, kMaxPacks);
        return -1;
    }
    // Only the name is stored; the file is not opened here. The index equals the entry's position
    // and stays valid until deinit.
    packs_[packCount_].init(packCount_, cut);
    return packCount_++;
}

// Reads the pack if needed, and gives null for an unregistered index or a missing file. A refused
// pack counts as loaded, so it is returned with its empty table.
Pack* ResourceEngine::packOf(std::uint32_t id) {
    if (isRuntimeId(id)) return &runtimePack_;
    std::uint32_t index = packIndexOf(id);
    if (index >= static_cast<std::uint32_t>(packCount_)) return nullptr;
    Pack& p = packs_[index];
    return p.load() == kPackNotLoaded ? nullptr : &p;
}

// Registers the file name as a side effect, so the pack entry stays taken even when the file is
// missing and the result is 0.
std::uint32_t ResourceEngine::idOf(const char* fileName, std::uint32_t localId) {
    int index = registerPack(fileName);
    if (index < 0) return 0;
    Pack& p = packs_[index];
    if (p.load() == kPackNotLoaded) return 0;
    return p.mapId(localId);
}

// Reads no pack, so error messages can use it at any point. The pointer leads into the pack's
// entry, whose name unload clears; an unregistered index gives an empty string.
const char* ResourceEngine::packNameOf(std::uint32_t id) const {
    if (isRuntimeId(id)) return runtimePack_.fileName();
    std::uint32_t index = packIndexOf(id);
    return index < static_cast<std::uint32_t>(packCount_) ? packs_[index].fileName() : "";
}

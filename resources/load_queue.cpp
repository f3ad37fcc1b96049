// Loading and updating nodes: the load requests served by the loader thread, immediate loads on the
// main thread, the per-frame finishing of queued loads with its busy history, and the update queue
// with its refresh pass.
#include "resources/resource_engine.h"

#include "runtime/files/loader.h"
#include "runtime/core/memory.h"

#include <cmath>
#include <limits>

namespace {

// Loader priority weights by type: game objects first, then game types, then the root's type.
const float kPriorityWeights[kResourceTypes] = {1.0f, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f,
                                                0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

// While a node loads immediately its requested detail holds this, so that a use of the node further
// down the same call stack does not load it again.
constexpr float kLoadGuard = 1000.0f;

// Detail 0.5 at weight 5 gives 0.5 * 5 * 256 = 640; a weight of 0 gives priority 0. NaN, which an
// infinite detail times weight 0 also yields, becomes 0, and the range is clamped because
// converting an out-of-range double to int is undefined.
int loaderPriority(float detail, int type) {
    double p = static_cast<double>(detail) * kPriorityWeights[type] * 256.0;
    if (!(p == p)) return 0;
    if (p >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (p <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(p);
}

}  // namespace

// ---- Running a node's load ----

void ResourceEngine::runLoad(ResourceNode* node, void* data, float value) {
    // The load may destroy its own node; the reference then reads null and the detail is not
    // written. Unlike loadGuarded, this leaves requestedDetail alone.
    ResourceRef alive;
    alive.set(node);
    float reached = node->load(data, value);
    if (alive.node()) node->detail = reached;
}

void ResourceEngine::loadGuarded(ResourceNode* node, void* data, float value) {
    // A nested call for the same node ends here, since the outer one has already raised
    // requestedDetail.
    if (node->requestedDetail >= kLoadGuard) return;
    node->requestedDetail = kLoadGuard;
    ResourceRef alive;
    alive.set(node);
    float reached = node->load(data, value);
    if (!alive.node()) return;
    node->detail = reached;
    node->requestedDetail = 1.0f;
}

// ---- Load requests ----

LoadRequest* ResourceEngine::findPendingLoad(ResourceNode* node) {
    for (ListLink* l = pendingLoads_.first(); l; l = l->next(0)) {
        LoadRequest* r = static_cast<LoadRequest*>(l);
        if (r->node.node() == node) return r;
    }
    return nullptr;
}

// Puts a request back on the free list from any state. A buffer still attached is freed here, so a
// caller that wants the data takes it and nulls r->buffer first.
void ResourceEngine::recycleLoad(LoadRequest* r) {
    // A read that has not finished is taken back from the loader first; cancelling waits for a read
    // in progress, so afterwards the completion has either run or never will.
    if (!r->isDone()) AsyncLoader::cancelByOwner(r);
    if (r->isDone()) memFree(r->buffer);
    r->buffer = nullptr;
    r->node.release();
    r->dataLength = 0;
    r->pack = nullptr;
    r->reading.store(0, std::memory_order_relaxed);
    r->flags.store(0, std::memory_order_relaxed);
    r->unlink(0);
    r->nextFree = freeLoads_;
    freeLoads_ = r;
}

void ResourceEngine::requestLoad(ResourceNode* node, float value, float b, float c) {
    if (!node) return;
    // A node without data counts as loaded at full detail at once.
    if (node->dataLength == 0) {
        node->setLoaded(1);
        node->detail = 1.0f;
        return;
    }

    // Both b and c at 0 ask for the load now, on this thread; run-time nodes go this way too,
    // whatever b and c are. Everything else is queued.
    if ((b == 0.0f && c == 0.0f) || isRuntimeId(node->id)) {
        if (node->flags & RIF_IN_LOAD_QUEUE) {
            LoadRequest* r = findPendingLoad(node);
            // A finished read still waiting in the queue is used instead of reading the file
            // again. If it is unfinished, the code below reads for itself and the request stays
            // queued.
            if (r && r->hasFinishedData()) {
                void* buffer = r->buffer;
                // Taken off the request before the load runs: a nested call then sees no finished
                // data, and recycleLoad has nothing to free a second time.
                r->buffer = nullptr;
                ResourceRef alive;
                alive.set(node);
                loadGuarded(node, buffer, kLoadGuard);
                if (alive.node()) node->flags &= ~RIF_IN_LOAD_QUEUE;
                memFree(buffer);
                recycleLoad(r);
                return;
            }
        }
        if (isRuntimeId(node->id)) {
            // The inline data is passed straight in without a copy, so nothing is freed
            // afterwards.
            if (node->inlineData) loadGuarded(node, node->inlineData, value);
            return;
        }
        ++immediateLoads;
        Pack* p = packOf(node->id);
        if (!p) return;
        void* buffer = p->readNodeData(node);
        if (!buffer) return;
        loadGuarded(node, buffer, 1.0f);
        Pack::freeNodeData(buffer);
        return;
    }

    if (node->flags & RIF_IN_LOAD_QUEUE) return;
    int type = node->type;
    if (loadFilters_[type] && loadFilters_[type](node)) return;
    if (type == U_MESH && node->detail == 1.0f) return;
    // Set before the checks below, so the wish is kept even when no request can be made now.
    if (type != U_TEXTURE && type != U_IRENDER && value > 0.0f) node->setRequestedDetail(value);
    Pack* p = packOf(node->id);
    // With no free request the call is dropped without a report. RIF_IN_LOAD_QUEUE stays clear, so
    // a later call can try again.
    if (!p || node->isLoaded() || !freeLoads_) return;

    LoadRequest* r = freeLoads_;
    freeLoads_ = r->nextFree;
    r->nextFree = nullptr;
    r->b = b;
    r->c = c;
    r->priority = loaderPriority(value, type);
    r->node.set(node);
    r->buffer = nullptr;
    r->dataLength = node->dataLength;
    r->pack = p;
    // Both are set before the read starts, because the completion may run before startReadNodeData
    // returns; storing flags later would wipe its done bit.
    r->reading.store(1, std::memory_order_relaxed);
    r->flags.store(LoadRequest::kInUse, std::memory_order_relaxed);
    // The request is not in the pending list yet, so it is put back by hand rather than by
    // recycleLoad.
    if (p->startReadNodeData(node, r) != 0) {
        r->flags.store(0, std::memory_order_relaxed);
        r->node.release();
        r->dataLength = 0;
        r->reading.store(0, std::memory_order_relaxed);
        r->pack = nullptr;
        r->nextFree = freeLoads_;
        freeLoads_ = r;
        return;
    }
    node->flags |= RIF_IN_LOAD_QUEUE;
    pendingLoads_.append(r);
}

// Finishes at most loadRate_ queued requests with living nodes per call. Requests still being read
// count towards that limit too, so a slow read uses up part of it.
void ResourceEngine::processLoadQueue() {
    int examined = 0;
    ListLink* next = nullptr;
    for (ListLink* l = pendingLoads_.first(); l; l = next) {
        next = l->next(0);
        LoadRequest* r = static_cast<LoadRequest*>(l);
        ResourceNode* node = r->node.node();
        if (!node) {
            // Its node died; the request waits for its read to end, then goes back.
            if (r->isDone()) recycleLoad(r);
            continue;
        }
        if (examined >= loadRate_) break;
        ++examined;
        std::uint32_t f = r->loadFlags();
        bool done = (f & LoadRequest::kDone) != 0;
        // The node's load still runs after a failed read, with null as its data.
        if (done && (f & LoadRequest::kFailed)) {
            memFree(r->buffer);
            r->buffer = nullptr;
        }
        // A node loaded by other means meanwhile does not wait for its read; it goes on with a
        // null buffer, and recycleLoad cancels the read.
        if (!node->isLoaded() && !done) continue;
        if (node->lastUse != frameCounter) touch(node);
        // Until its read is done the request's buffer is the loader's to write (recycleLoad takes
        // the read back).
        void* buffer = nullptr;
        if (done) {
            buffer = r->buffer;
            r->buffer = nullptr;
        }
        ResourceRef alive;
        alive.set(node);
        runLoad(node, buffer, node->requestedDetail);
        if (alive.node()) node->flags &= ~RIF_IN_LOAD_QUEUE;
        memFree(buffer);
        // The load may have run further loads; take the list up again after this request.
        next = r->next(0);
        recycleLoad(r);
    }

    // Running sum over a ring of frames: the new count replaces the oldest. If that slot held 3
    // and 7 were examined now, the sum grows by 4. Busy needs a mean above 4; exactly 4 is not
    // busy.
    historySum_ += examined - history_[historyIndex_];
    history_[historyIndex_] = examined;
    historyIndex_ = (historyIndex_ + 1) % kLoadHistoryFrames;
    busy_ = historySum_ / static_cast<double>(kLoadHistoryFrames) > 4.0;
}

void ResourceEngine::resetBusy() {
    // Fills the history as if each past frame had used the full rate: a rate of 5 starts busy, a
    // rate of 4 does not. Quieter frames then push the mean down.
    for (int& h : history_) h = loadRate_;
    historySum_ = kLoadHistoryFrames * loadRate_;
    busy_ = historySum_ / static_cast<double>(kLoadHistoryFrames) > 4.0;
}

// At least 1, since a rate of 0 would stop the queue before its first living node.
void ResourceEngine::setLoadRate(int rate) { loadRate_ = rate < 1 ? 1 : rate; }

void ResourceEngine::setQueuedLoadFilter(int type, QueuedLoadFilter filter) {
    if (type >= 0 && type < kResourceTypes) loadFilters_[type] = filter;
}

namespace {
int countMembers(const List& list) {
    int n = 0;
    for (ListLink* l = list.first(); l; l = l->next(0)) ++n;
    return n;
}

template <class Request> int countFree(const Request* r) {
    int n = 0;
    for (; r; r = r->nextFree) ++n;
    return n;
}
}  // namespace

int ResourceEngine::pendingLoads() const { return countMembers(pendingLoads_); }

int ResourceEngine::freeLoadRequests() const { return countFree(freeLoads_); }

// ---- Update requests ----

void ResourceEngine::requestUpdate(ResourceNode* node, float value, float b, float c) {
    // The node is asked first even when it is already queued, so it sees the new values; a refusal
    // ends the call.
    if (!node || !node->request(value, b, c)) return;
    // One request per node: a second call leaves the b and c of the first in place.
    if ((node->flags & RIF_IN_UPDATE_QUEUE) || !freeUpdates_) return;
    UpdateRequest* r = freeUpdates_;
    freeUpdates_ = r->nextFree;
    r->nextFree = nullptr;
    r->b = b;
    r->c = c;
    r->flags = 0;
    r->node.set(node);
    node->flags |= RIF_IN_UPDATE_QUEUE;
    pendingUpdates_.append(r);
}

// Works in three steps: update the queued nodes, run the refreshes they asked for, then take out
// the finished requests.
void ResourceEngine::processUpdateQueue() {
    RefreshList refresh;
    // Requests are only marked here, not unlinked, so the walk stays valid while updates append
    // more; those are reached in this same walk. An update that returns false keeps its request
    // for the next pass.
    for (ListLink* l = pendingUpdates_.first(); l; l = l->next(0)) {
        UpdateRequest* r = static_cast<UpdateRequest*>(l);
        ResourceNode* node = r->node.node();
        if (!node || node->update(node->requestedDetail, &refresh)) r->flags |= UpdateRequest::kDoneThisPass;
    }

    InstanceNode* node = nullptr;
    while (refresh.takeFirst(&node)) {
        if (!node) continue;
        ResourceRef alive;
        alive.set(node);
        node->refresh();
        if (alive.node()) node->flags &= ~RIF_UPDATEWTN;
    }

    ListLink* next = nullptr;
    for (ListLink* l = pendingUpdates_.first(); l; l = next) {
        next = l->next(0);
        UpdateRequest* r = static_cast<UpdateRequest*>(l);
        if (!(r->flags & UpdateRequest::kDoneThisPass)) continue;
        // The flag stays set through the refreshes, so a requestUpdate made during them adds no
        // second request for this node.
        if (ResourceNode* n = r->node.node()) n->flags &= ~RIF_IN_UPDATE_QUEUE;
        r->unlink(0);
        r->node.release();
        r->flags = 0;
        r->nextFree = freeUpdates_;
        freeUpdates_ = r;
    }

    trim(0);
}

int ResourceEngine::pendingUpdates() const { return countMembers(pendingUpdates_); }

int ResourceEngine::freeUpdateRequests() const { return countFree(freeUpdates_); }

void ResourceEngine::dropAllRequests() {
    while (ListLink* l = pendingLoads_.first()) {
        LoadRequest* r = static_cast<LoadRequest*>(l);
        // Cleared before recycling, which lets go of the reference to the node. Each turn unlinks
        // the first request, which is what ends the loop.
        if (ResourceNode* n = r->node.node()) n->flags &= ~RIF_IN_LOAD_QUEUE;
        recycleLoad(r);
    }
    while (ListLink* l = pendingUpdates_.first()) {
        UpdateRequest* r = static_cast<UpdateRequest*>(l);
        if (ResourceNode* n = r->node.node()) n->flags &= ~RIF_IN_UPDATE_QUEUE;
        r->unlink(0);
        r->node.release();
        r->flags = 0;
        r->nextFree = freeUpdates_;
        freeUpdates_ = r;
    }
}

// ---- Touch ----

void ResourceEngine::touch(ResourceNode* node) {
    if (!node) return;
    node->lastUse = frameCounter;
    // Stamped on each call, but moved only when not yet in the used list.
    if (!(node->state & kNodeInUsedList)) moveToUsed(node);
}

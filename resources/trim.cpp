// Use lists, budgets and trimming.
//
// Every node is in one of its type's three state lists (used, idle, unloaded), threaded through its
// second link pair; the state word says which. Once per frame the trim pass ages the used lists
// (8 frames untouched: idle, requested detail 0) and, for game objects, meshes, sounds and textures,
// unloads idle nodes untouched for 32 frames while the type's budget switch is on: it turns on when
// the usage reaches the upper bound and off when an unload brings it below the lower bound; at most
// 17 unloads per type and pass. A forced pass (GfxEngine.flush) uses 1 frame for both ages and
// unloads every eligible idle node of those types.
#include "resources/resource_engine.h"

namespace {

enum StateList { kUsed = 0, kIdle = 1, kUnloaded = 2 };

// Only these four types are ever unloaded by trimming, each with its budget.
int budgetSlot(int type) {
    switch (type) {
    case U_IGAME:
        return 0;
    case U_MESH:
        return 1;
    case U_SOUND:
        return 2;
    case U_TEXTURE:
        return 3;
    default:
        return -1;
    }
}

std::int32_t framesSince(std::uint32_t stamp) { return static_cast<std::int32_t>(frameCounter - stamp); }

}  // namespace

// ---- State lists ----

void ResourceEngine::moveToList(ResourceNode* node, int list, std::uint32_t stateBit) {
    if (!node || node->type < 0 || node->type >= kResourceTypes) return;
    typeLists_[node->type].lists[list].append(1, node);
    node->state = (node->state & ~kNodeListBits) | stateBit;
}

void ResourceEngine::moveToUsed(ResourceNode* node) { moveToList(node, kUsed, kNodeInUsedList); }
void ResourceEngine::moveToLoaded(ResourceNode* node) { moveToList(node, kIdle, kNodeInIdleList); }
void ResourceEngine::moveToUnloaded(ResourceNode* node) { moveToList(node, kUnloaded, kNodeInUnloadedList); }

ResourceNode* ResourceEngine::firstInList(int type, int list) const {
    if (type < 0 || type >= kResourceTypes || list < 0 || list > 2) return nullptr;
    return static_cast<ResourceNode*>(typeLists_[type].lists[list].first(1));
}

int ResourceEngine::listLength(int type, int list) const {
    int n = 0;
    for (ResourceNode* node = firstInList(type, list); node; node = node->nextInState()) ++n;
    return n;
}

// ---- Budgets ----

bool ResourceEngine::setBudget(int type, std::int64_t upper, std::int64_t lower) {
    TrimBudget* b = budgetOf(type);
    if (!b) return false;
    b->upper = upper;
    b->lower = lower;
    return true;
}

TrimBudget* ResourceEngine::budgetOf(int type) {
    int slot = budgetSlot(type);
    return slot < 0 ? nullptr : &budgets_[slot];
}

const TrimBudget* ResourceEngine::budget(int type) const {
    int slot = budgetSlot(type);
    return slot < 0 ? nullptr : &budgets_[slot];
}

std::int64_t ResourceEngine::usage(int type) const {
    switch (type) {
    case U_IGAME:
        return liveGameObjects;
    case U_MESH:
        return vertexBytes;
    case U_SOUND:
        return soundBytes;
    case U_TEXTURE:
        return textureBytes;
    default:
        return 0;
    }
}

// ---- The pass ----

void ResourceEngine::trim(int force) {
    if (force)
        for (TrimBudget& b : budgets_) b.active = 1;
    trimExamined = 0;
    for (int type = 1; type < kResourceTypes; ++type) trimType(type, force != 0);
    if (force)
        for (TrimBudget& b : budgets_) b.active = 0;
}

void ResourceEngine::trimType(int type, bool force) {
    const std::int32_t idleAge = force ? 1 : 8;
    ResourceNode* next = nullptr;
    for (ResourceNode* node = firstInList(type, kUsed); node; node = next) {
        next = node->nextInState();
        ++trimExamined;
        if (framesSince(node->lastUse) <= idleAge) continue;
        node->setRequestedDetail(0.0f);
        if (!(node->state & kNodeInIdleList)) moveToLoaded(node);
    }

    TrimBudget* b = budgetOf(type);
    if (!b) return;
    if (!force) {
        if (usage(type) >= b->upper) {
            b->active = 1;
        } else if (!b->active) {
            return;
        }
    }

    const std::int32_t unloadAge = force ? 1 : 32;
    // A forced pass has no per-pass limit; a node whose unload puts it back in the idle list could
    // then come round for ever, so it stops after as many unloads as the list had nodes.
    int forcedLeft = force ? listLength(type, kIdle) : 0;
    int further = 0;
    for (ResourceNode* node = firstInList(type, kIdle); node; node = next) {
        next = node->nextInState();
        ResourceNode* up = node->parent();
        if (!up || up->id == 0) {
            if (node->lastUse != frameCounter) {
                node->lastUse = frameCounter;
                if (!(node->state & kNodeInUsedList)) moveToUsed(node);
            }
            continue;
        }
        InstanceNode* inst = node->asInstance();
        if (framesSince(node->lastUse) <= unloadAge || (node->flags & (RIF_IN_LOAD_QUEUE | RIF_UNREPRODUCABLE)) ||
            (isOwnerByParentType(type) && inst && inst->renderRecords.count > 0))
            continue;

        if (!(node->state & kNodeInUnloadedList)) moveToUnloaded(node);
        node->unload(0);
        next = firstInList(type, kIdle);

        if (force) {
            if (--forcedLeft <= 0) break;
            continue;
        }
        if (usage(type) < b->lower) {
            b->active = 0;
            break;
        }
        if (further >= kUnloadsPerPass - 1) break;
        ++further;
    }
}

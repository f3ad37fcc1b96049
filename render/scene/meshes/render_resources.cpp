#include "render/scene/meshes/render_resources.h"

#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/meshes/texture_resource.h"
#include "resources/frame_counter.h"
#include "resources/typed/sound_node.h"
#include "runtime/core/memory.h"
#include "runtime/core/sync.h"
#include "runtime/files/loader.h"
#include "runtime/files/vfs.h"

#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

Lock* g_lock = nullptr;

struct PumpState {
    RenderResource* current = nullptr;
    bool textureSeen = false;
    bool allShown = true;
};
PumpState g_pump;

// Reads the loader thread finished since the last pump, with whether they brought data. The flags
// of a resource change on the main thread only (the pump applies these), since the resource nodes
// read them there without the lock. Never destroyed: after a fatal error the loader thread may
// still deliver a read while the program's static objects are destroyed (it stops only after them).
std::unordered_map<RenderResource*, bool>& arrivals() {
    static auto* map = new std::unordered_map<RenderResource*, bool>;
    return *map;
}

void applyArrival(RenderResource* r, bool ok) {
    r->flags = (r->flags & ~RRF_REQUESTED) | RRF_LOADING;
    if (!ok) r->flags |= RRF_FAILED | RRF_DONE;
}

void lockLoader() {
    if (g_lock) g_lock->lock(-1);
}
void unlockLoader() {
    if (g_lock) g_lock->unlock();
}

// Holds the loader lock for a scope (a fatal report that unwinds in a test lets it go).
struct LoaderLockScope {
    LoaderLockScope() { lockLoader(); }
    ~LoaderLockScope() { unlockLoader(); }
    LoaderLockScope(const LoaderLockScope&) = delete;
    LoaderLockScope& operator=(const LoaderLockScope&) = delete;
};

bool isTexture(const RenderResource* r) { return r->kind >= CRT_TEXTURE_DX && r->kind <= CRT_TEXTURE_DDS; }
// The kinds that wait for the next frame once shown (all but the run-time mesh and sounds).
bool waitsForFrame(const RenderResource* r) { return isTexture(r) || r->kind == CRT_MESH_SCX; }

RenderResource* construct(int kind) {
    switch (kind) {
    case CRT_TEXTURE_DX:
        return new (std::nothrow) TextureResourceDX;
    case CRT_TEXTURE_PTX:
        return new (std::nothrow) TextureResourcePTX;
    case CRT_TEXTURE_DDS:
        return new (std::nothrow) TextureResourceDDS;
    case CRT_MESH_SCX:
        return new (std::nothrow) MeshResourceSCX;
    case CRT_MESH_SCY:
        return new (std::nothrow) MeshResourceSCY;
    case CRT_SFX:
        return new (std::nothrow) SoundSample;
    default:
        return nullptr;
    }
}

// The completion of a background read, on the loader thread.
void readArrived(void* context, int result, void* data, int size) {
    auto* r = static_cast<RenderResource*>(context);
    lockLoader();
    renderResourceLists().arrived.append(r);
    r->request = -1;
    const bool ok = result >= 0 && data && size > 0;
    if (ok) {
        r->fileData = data;
        r->fileSize = size;
    } else {
        memFree(data);
    }
    arrivals()[r] = ok;
    unlockLoader();
}

// Cancels a pending read and takes the resource out of its list; the destructor's first act.
void releaseResource(RenderResource* r) {
    lockLoader();
    const bool arrived = arrivals().erase(r) > 0;
    const bool requested = !arrived && (r->flags & RRF_REQUESTED) && r->request >= 0;
    const int request = r->request;
    unlockLoader();
    // Outside the lock: the cancel waits for a completion being served, which takes the lock.
    if (requested) AsyncLoader::cancelSlot(request);
    lockLoader();
    // A completion that was being served when the cancel came has run by now.
    arrivals().erase(r);
    if (g_pump.current == r) g_pump.current = nullptr;
    r->detach();
    unlockLoader();
}

// The loader thread may still be asked for reads whose completions take the lock (the game stops
// it only after the scene engine); they are cancelled before the lock goes. A resource whose read
// was cancelled waits in the deferred list, a mesh whose bones were cancelled asks for them at its
// next step, should the scene engine start again.
void takeBackReads() {
    RenderResourceLists& lists = renderResourceLists();
    std::vector<int> requests;
    lockLoader();
    for (ListLink* l = lists.pending.first(); l; l = l->next()) {
        const int request = static_cast<RenderResource*>(l)->request;
        if (request >= 0) requests.push_back(request);
    }
    for (ListLink* l = lists.arrived.first(); l; l = l->next()) {
        auto* mesh = dynamic_cast<MeshResource*>(static_cast<RenderResource*>(l));
        if (mesh && mesh->boneOutstanding && mesh->boneRequest >= 0) requests.push_back(mesh->boneRequest);
    }
    unlockLoader();
    // Outside the lock: a cancel waits for a completion being served, which takes the lock. Only
    // this thread asks for reads, so no slot is taken again meanwhile.
    for (int request : requests) AsyncLoader::cancelSlot(request);
    lockLoader();
    while (ListLink* l = lists.pending.first()) {
        static_cast<RenderResource*>(l)->request = -1;
        lists.deferred.append(l);
    }
    for (ListLink* l = lists.arrived.first(); l; l = l->next()) {
        auto* mesh = dynamic_cast<MeshResource*>(static_cast<RenderResource*>(l));
        if (!mesh || !mesh->boneOutstanding) continue;
        mesh->boneOutstanding = false;
        mesh->boneRequest = -1;
    }
    unlockLoader();
}

}  // namespace

// Never destroyed, as arrivals().
RenderResourceLists& renderResourceLists() {
    static auto* lists = new RenderResourceLists;
    return *lists;
}

Lock* loaderLock() { return g_lock; }

void renderResourcesInit() {
    if (!g_lock) g_lock = new Lock;
    renderResourceHooks().create = createRenderResource;
    renderResourceHooks().release = releaseResource;
}

void renderResourcesShutdown() {
    renderResourceHooks().create = nullptr;
    renderResourceHooks().release = nullptr;
    takeBackReads();
    {
        // A completion that had the lock has let it go once this scope has it.
        LoaderLockScope locked;
        g_pump = PumpState{};
        arrivals().clear();
    }
    delete g_lock;
    g_lock = nullptr;
}

RenderResource* createRenderResource(int kind, int asynchronous, const char* path, int loadOptions,
                                     std::uint32_t ownerValue, int createFlags) {
    RenderResource* r = construct(kind);
    if (!r) return nullptr;
    r->createFlags = createFlags;
    r->kind = kind;
    r->ownerValue = ownerValue;
    r->loadOptions = loadOptions;
    r->flags = 0;
    r->setName(path);
    if (asynchronous) {
        lockLoader();
        r->flags |= RRF_REQUESTED;
        r->request = Vfs::loadAsync(r->name ? r->name : "", nullptr, readArrived, r, 0);
        if (r->request >= 0) {
            renderResourceLists().pending.append(r);
        } else if (r->request == -5) {
            renderResourceLists().deferred.append(r);
        } else {
            r->flags &= ~RRF_REQUESTED;
            unlockLoader();
            delete r;
            return nullptr;
        }
        unlockLoader();
        return r;
    }
    r->flags |= RRF_SYNC;
    void* data = nullptr;
    const int size = Vfs::loadFile(r->name ? r->name : "", &data);
    if (size <= 0) {
        memFree(data);
        delete r;
        return nullptr;
    }
    r->fileData = data;
    r->fileSize = size;
    r->flags |= RRF_LOADING;
    std::unique_ptr<RenderResource> owned(r);
    while (!(r->flags & RRF_DONE)) {
        LoaderLockScope locked;
        stepRenderResource(r);
    }
    memFree(r->fileData);
    r->fileData = nullptr;
    r->fileSize = 0;
    return owned.release();
}

void stepRenderResource(RenderResource* r) {
    RenderResourceLists& lists = renderResourceLists();
    if (r->flags & RRF_FAILED) {
        lists.failed.append(r);
        return;
    }
    r->step();
    if (waitsForFrame(r) && !(r->flags & RRF_LOADING) && (r->flags & RRF_SYNC)) {
        r->flags &= ~RRF_SHOWN;
        r->flags |= RRF_READY;
    }
    if (r->flags & RRF_LOADING) return;
    if (waitsForFrame(r) && (r->flags & RRF_SHOWN) && frameCounter == r->frameStamp) return;
    r->flags &= ~RRF_SHOWN;
    r->flags |= RRF_READY;
    lists.loaded.append(r);
}

bool RenderPump::beginPump() {
    lockLoader();
    RenderResourceLists& lists = renderResourceLists();
    while (ListLink* l = lists.deferred.first()) {
        auto* r = static_cast<RenderResource*>(l);
        const int request = Vfs::loadAsync(r->name ? r->name : "", nullptr, readArrived, r, 0);
        if (request < 0) break;
        r->request = request;
        lists.pending.append(r);
    }
    for (const auto& [r, ok] : arrivals()) applyArrival(r, ok);
    arrivals().clear();
    g_pump.current = static_cast<RenderResource*>(lists.arrived.first());
    g_pump.textureSeen = false;
    g_pump.allShown = true;
    return g_pump.current != nullptr;
}

bool RenderPump::pumpOne() {
    RenderResourceLists& lists = renderResourceLists();
    RenderResource* r = g_pump.current;
    if (!r) return false;
    auto* following = static_cast<RenderResource*>(r->next());
    if (!g_pump.textureSeen && isTexture(r)) g_pump.textureSeen = true;
    if (!(r->flags & RRF_SHOWN)) g_pump.allShown = false;
    stepRenderResource(r);
    if ((r->flags & RRF_DONE) && r->fileData) {
        memFree(r->fileData);
        r->fileData = nullptr;
        r->fileSize = 0;
    }
    g_pump.current = following;
    if (following) return true;
    if (g_pump.allShown) {
        g_pump.textureSeen = false;
        return false;
    }
    if (g_pump.textureSeen) {
        g_pump.current = static_cast<RenderResource*>(lists.arrived.first());
        g_pump.textureSeen = false;
        g_pump.allShown = true;
        return g_pump.current != nullptr;
    }
    return false;
}

void RenderPump::endPump() { unlockLoader(); }

int renderResourceListOf(const RenderResource* resource) {
    RenderResourceLists& lists = renderResourceLists();
    const List* all[5] = {&lists.pending, &lists.deferred, &lists.arrived, &lists.loaded, &lists.failed};
    for (int i = 0; i < 5; ++i)
        for (ListLink* l = all[i]->first(); l; l = l->next())
            if (l == resource) return i + 1;
    return 0;
}

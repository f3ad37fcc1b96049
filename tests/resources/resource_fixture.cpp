/*
 * Builds the world each resource test runs in, with counting node kinds in place of the real ones
 * and handles on the loader thread. SetUp starts the platform services, then installs the makers
 * and initialises the engine; TearDown deinitialises the engine first and stops the services last.
 * The engine and the kind log are global, so whatever a test changes in them has to be put back
 * here. LoaderGate and waitForLoaderIdle both work by queueing a real read whose callback signals
 * the waiting test thread.
 */
#include "resource_fixture.h"

#include <chrono>
#include <new>
#include <thread>

KindLog& kindLog() {
    static KindLog log;
    return log;
}

// A refused copy returns 0 and leaves the target untouched. The cast relies on the target being a
// CountingPayload too.
int CountingPayload::copyTo(NodePayload* other) {
    if (!kindLog().payloadsCopy) return 0;
    static_cast<CountingPayload*>(other)->content = content;
    return 1;
}

namespace {

// A failed allocation gives a null node instead of an exception. The bound and the extra value are
// dropped, as the typed kind's constructor takes the descriptor alone.
ResourceNode* makeTyped(const ResourceDescriptor& desc, const BoundVolume*, int) {
    return new (std::nothrow) CountingTyped(desc);
}
ResourceNode* makeInstance(const ResourceDescriptor& desc, const BoundVolume* bound, int extra) {
    return new (std::nothrow) CountingInstance(desc, bound, extra);
}
ResourceNode* makeGameObject(const ResourceDescriptor& desc, const BoundVolume* bound, int extra) {
    return new (std::nothrow) CountingGameObject(desc, bound, extra);
}

}  // namespace

void installCountingKinds() {
    for (int type = 0; type < kResourceTypes; ++type) {
        if (!isMadeType(type)) continue;
        // U_IGAME is tested first, so it gets the pooled kind whatever isInstanceType answers for
        // it.
        NodeMaker maker = type == U_IGAME ? makeGameObject : isInstanceType(type) ? makeInstance : makeTyped;
        resourceEngine().setNodeMaker(type, maker);
    }
}

void removeCountingKinds() {
    for (int type = 0; type < kResourceTypes; ++type)
        if (isMadeType(type)) resourceEngine().setNodeMaker(type, nullptr);
}

ResourceDescriptor describeNode(int type, std::uint32_t id, const char* alias) {
    ResourceDescriptor d;
    d.type = type;
    d.id = id;
    d.alias = alias;
    return d;
}

// ---- LoaderGate ----

LoaderGate::LoaderGate(const char* path) {
    // The high priority puts the gate ahead of ordinary reads. The loader gets a raw pointer to
    // this object, which therefore must not move or go away while the callback runs.
    int slot = AsyncLoader::requestFile(path, nullptr, &LoaderGate::callback, this, 1000000);
    EXPECT_GE(slot, 0);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return entered_; });
    EXPECT_TRUE(entered_) << "the loader never served the gate";
}

LoaderGate::~LoaderGate() {
    release();
    std::unique_lock<std::mutex> lock(mutex_);
    // The callback still uses this object's mutex and condition variable after release(), so
    // destruction waits for finished_. Without an entered callback there is nothing to wait for.
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return finished_ || !entered_; });
}

void LoaderGate::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

void LoaderGate::callback(void* context, int, void* buffer, int) {
    LoaderGate* gate = static_cast<LoaderGate*>(context);
    memFree(buffer);
    std::unique_lock<std::mutex> lock(gate->mutex_);
    gate->entered_ = true;
    gate->changed_.notify_all();
    // Waiting here is what blocks the loader thread. The wait gives up the mutex, so release() can
    // take it and set open_.
    gate->changed_.wait(lock, [&] { return gate->open_; });
    gate->finished_ = true;
    gate->changed_.notify_all();
}

namespace {

struct IdleProbe {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

void idleCallback(void* context, int, void* buffer, int) {
    memFree(buffer);
    IdleProbe* probe = static_cast<IdleProbe*>(context);
    std::lock_guard<std::mutex> lock(probe->mutex);
    probe->done = true;
    // Notifying under the lock keeps the probe alive: it sits on the waiter's stack, and the
    // waiter cannot return before it gets the mutex back.
    probe->changed.notify_all();
}

}  // namespace

void waitForLoaderIdle(const char* anyExistingPath) {
    IdleProbe probe;
    int slot = -5;
    // A result of -5 is retried up to 500 times, 2 ms apart, so for about a second; another
    // negative result ends the loop and fails the assertion below.
    for (int tries = 0; tries < 500 && slot == -5; ++tries) {
        slot = AsyncLoader::requestFile(anyExistingPath, nullptr, idleCallback, &probe, -1000000);
        if (slot == -5) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(slot, 0);
    std::unique_lock<std::mutex> lock(probe.mutex);
    probe.changed.wait_for(lock, std::chrono::seconds(5), [&] { return probe.done; });
    ASSERT_TRUE(probe.done);
}

// ---- ResourceTest ----

void ResourceTest::SetUp() {
    std::remove("res_ban.log");
    std::remove("error.log");
    initSemaphoreTable();
    initTempFolder();
    AsyncLoader::start();
    Vfs::init();
    frameCounter = 1;
    kindLog() = KindLog{};
    installCountingKinds();
    resourceEngine().init();
}

void ResourceTest::TearDown() {
    // Nodes destroyed from here on still write to the kind log, so the log is reset further down,
    // after this call.
    resourceEngine().deinit();
    removeCountingKinds();
    resourceEngine().setLoadRate(kDefaultLoadRate);
    resourceEngine().vertexBytes = resourceEngine().textureBytes = resourceEngine().soundBytes = 0;
    resourceEngine().liveGameObjects = 0;
    // The upper bound comes first, then the lower: for U_MESH unloading starts at 131072 and stops
    // below 32768.
    resourceEngine().setBudget(U_IGAME, 2048, 1024);
    resourceEngine().setBudget(U_MESH, 131072, 32768);
    resourceEngine().setBudget(U_SOUND, 8388608, 6291456);
    resourceEngine().setBudget(U_TEXTURE, 134217728, 8388608);
    resourceEngine().setRenderRecordRelease(nullptr);
    for (int type = 0; type < kResourceTypes; ++type) resourceEngine().setQueuedLoadFilter(type, nullptr);
    kindLog() = KindLog{};
    Vfs::shutdown();
    AsyncLoader::stop();
    closeTempFolder();
    closeAllSemaphores();
}

ResourceNode* ResourceTest::make(int type, std::uint32_t id, ResourceNode* parent, const char* alias) {
    ResourceDescriptor d = describeNode(type, id, alias);
    return engine().createNodeUnder(id, parent ? parent->id : 0, d, parent, nullptr, 0);
}

// Both queues run before the counter advances, so they see the same frame number as the uses a
// test made just before the call.
void ResourceTest::frame() {
    engine().processLoadQueue();
    engine().processUpdateQueue();
    ++frameCounter;
    AsyncLoader::allocatePending();
}

bool ResourceTest::framesUntil(const std::function<bool()>& pred) {
    // The sleep gives the loader thread time to deliver. The predicate is tested before each frame
    // and once more after the last.
    for (int i = 0; i < 2000; ++i) {
        if (pred()) return true;
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

int ResourceTest::writePack(const char* name, const PackWriter& writer) {
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return the index.
    EXPECT_TRUE(writer.writeFile(name));
    return engine().registerPack(name);
}

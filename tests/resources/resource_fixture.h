// The resource tests' own node kinds and fixture.
//
// The real node kinds (meshes, textures, game objects...) need subsystems that do not exist here,
// so the tests install kinds of their own for every made type: they record their loads, unloads,
// updates, refreshes and destruction, and behave like the typed nodes in what the engine relies on
// (a load parses once and marks the node loaded; no data marks it failed; unload marks it unloaded).
#pragma once

#include "resources/resource_engine.h"
#include "runtime/files/loader.h"
#include "runtime/core/memory.h"
#include "runtime/files/osfile.h"
#include "runtime/core/sync.h"
#include "runtime/core/timer.h"
#include "runtime/files/vfs.h"
#include "support/error_capture.h"
#include "support/files.h"
#include "tools/pack_writer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// What the test kinds saw, for every node of every kind.
struct KindLog {
    int loads = 0;
    int loadsWithoutData = 0;
    int unloads = 0;
    int updates = 0;
    int refreshes = 0;
    int destroyed = 0;
    std::vector<std::string> loadedData;
    std::vector<float> requestedDuringLoad;
    std::vector<std::uint32_t> destroyOrder;
    std::vector<std::uint32_t> refreshOrder;
    // Run inside a node's load, with the node.
    std::function<void(ResourceNode*)> onLoad;
    // Run inside a node's update; the result is the update's (default 1: leave the queue).
    std::function<int(ResourceNode*, RefreshList*)> onUpdate;
    // Run inside an instance node's refresh, with the node.
    std::function<void(ResourceNode*)> onRefresh;
    // Bytes taken off the budget counter of the node's type by each unload of a loaded node.
    std::int64_t bytesPerUnload = 0;
    // Whether payloads copy (clone).
    bool payloadsCopy = true;
    // What minDetail() answers.
    float minDetail = 0.0f;
};

KindLog& kindLog();

// A payload whose copy succeeds when the log says so.
class CountingPayload : public NodePayload {
public:
    int copyTo(NodePayload* other) override;
    std::string content;
};

// Shared behaviour of every test kind; Base is ResourceNode or an instance class.
template <class Base> class Counting : public Base {
public:
    using Base::Base;
    ~Counting() override {
        KindLog& log = kindLog();
        ++log.destroyed;
        log.destroyOrder.push_back(this->id);
    }
    NodePayload* getPayload(float) override { return &payload; }
    float minDetail() override { return kindLog().minDetail; }
    float load(void* data, float value) override {
        KindLog& log = kindLog();
        ++log.loads;
        log.requestedDuringLoad.push_back(this->requestedDetail);
        (void)value;
        if (log.onLoad) log.onLoad(this);
        if (this->isLoaded()) return 1.0f;
        if (!data) {
            ++log.loadsWithoutData;
            this->state |= kNodeLoadFailed;
            return 0.0f;
        }
        payload.content.assign(static_cast<const char*>(data), this->dataLength);
        log.loadedData.push_back(payload.content);
        this->setLoaded(1);
        return 1.0f;
    }
    int unload(int) override {
        KindLog& log = kindLog();
        ++log.unloads;
        if (!this->isLoaded()) return 0;
        resourceEngineUsageDrop(this->type, log.bytesPerUnload);
        payload.content.clear();
        this->setLoaded(0);
        return 0;
    }
    int update(float, RefreshList* refresh) override {
        KindLog& log = kindLog();
        ++log.updates;
        return log.onUpdate ? log.onUpdate(this, refresh) : 1;
    }

    CountingPayload payload;

private:
    static void resourceEngineUsageDrop(int type, std::int64_t bytes) {
        ResourceEngine& e = resourceEngine();
        if (type == U_TEXTURE) e.textureBytes -= bytes;
        if (type == U_MESH) e.vertexBytes -= bytes;
        if (type == U_SOUND) e.soundBytes -= bytes;
        if (type == U_IGAME) e.liveGameObjects -= static_cast<int>(bytes);
    }
};

class CountingTyped : public Counting<ResourceNode> {
public:
    using Counting<ResourceNode>::Counting;
};

class CountingInstance : public Counting<InstanceNode> {
public:
    using Counting<InstanceNode>::Counting;
    void refresh() override {
        ++kindLog().refreshes;
        kindLog().refreshOrder.push_back(id);
        if (kindLog().onRefresh) kindLog().onRefresh(this);
    }
};

class CountingGameObject : public Counting<PooledInstanceNode> {
public:
    using Counting<PooledInstanceNode>::Counting;
};

// Installs the test kinds for every made type and restores the base makers afterwards.
void installCountingKinds();
void removeCountingKinds();

// A ResourceDescriptor of a pack-less node.
ResourceDescriptor describeNode(int type, std::uint32_t id, const char* alias = nullptr);

// Holds the loader thread inside a callback until release() (or destruction), so that the reads
// queued behind it stay pending.
class LoaderGate {
public:
    // Queues a blocking read of path (which must exist) and waits until the loader serves it.
    explicit LoaderGate(const char* path);
    ~LoaderGate();
    void release();

private:
    static void callback(void* context, int code, void* buffer, int length);
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
    bool finished_ = false;
};

// Waits until every read queued so far has been served (a read of lowest priority queued last
// comes back last).
void waitForLoaderIdle(const char* anyExistingPath);

class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    ResourceEngine& engine() { return resourceEngine(); }
    // A node under parent (root when null) made by createNodeUnder.
    ResourceNode* make(int type, std::uint32_t id, ResourceNode* parent = nullptr, const char* alias = nullptr);
    // One frame of the main loop as far as the resource engine is concerned.
    void frame();
    // Frames until pred holds (at most about two seconds); false when it never did.
    bool framesUntil(const std::function<bool()>& pred);
    // Writes a pack file and returns its global index.
    int writePack(const char* name, const PackWriter& writer);
};

// Render queues: the order in which a view draws its batches' drawables. Drawables enter the
// queues when their batch is made and leave them when it goes; the queues persist from frame to
// frame, and collection only decides which batches exist.
//
// Three kinds. A bucketed queue keeps its drawables in buckets of one key, so that a material is
// begun once for all of a bucket's drawables, and keeps the buckets in the order their keys first
// came; a bucket exists exactly while it holds a drawable. A depth-sorted queue draws its
// drawables from the farthest to the nearest every frame (blended materials). A plain list draws
// its drawables in the order they came (effects that set their own state).
//
// Running a queue: begin (false: nothing is drawn), render while nextPass asks for it, end. A
// queue's own begin and end change the device state around its buckets, so a queue without
// buckets still makes its state changes (the world-space list excepted: it begins only when it
// holds something).
//
// Containers hold drawables in arrays with swap-removal; each drawable remembers its slot in
// every container (batch_drawable.h), so adding and removing cost constant time.
//
// Main thread only: the heaps the sorted queues and the opaque buckets use are engine-wide.
#pragma once

#include <cstdint>
#include <vector>

class BatchDrawable;
class RenderTechnique;

class RenderQueue {
public:
    // owner: the container that holds this one (a bucket's queue), null for a view's queues.
    explicit RenderQueue(RenderQueue* owner = nullptr) : owner_(owner) {}
    virtual ~RenderQueue() = default;
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    virtual bool begin() { return true; }
    virtual void end() {}
    virtual bool nextPass() { return false; }
    // The buckets or drawables processed.
    virtual int render() = 0;
    virtual void add(BatchDrawable* d) = 0;
    virtual void remove(int slot) = 0;
    virtual bool isEmpty() const = 0;
    virtual bool accepts(const BatchDrawable* d) const {
        (void)d;
        return true;
    }
    // A child container that became empty goes (buckets).
    virtual void release(RenderQueue* child) { (void)child; }

    // begin, render while nextPass asks for it, end.
    void run();
    RenderQueue* owner() const { return owner_; }

private:
    RenderQueue* owner_;
};

// Drawables in an array with swap-removal, for a container that tells them their slots.
class DrawableArray {
public:
    void add(RenderQueue* container, BatchDrawable* d);
    void remove(RenderQueue* container, int slot);
    // Takes this container out of every drawable's memberships (the drawables stay).
    void forget(RenderQueue* container);
    const std::vector<BatchDrawable*>& items() const { return items_; }
    bool empty() const { return items_.empty(); }

private:
    std::vector<BatchDrawable*> items_;
};

// The twelve queues of a view, by kind.
enum QueueKind {
    kQueueAlpha,
    kQueueWorldSpace,
    kQueueOpaque,
    kQueueDynamicLight,
    kQueueSecondPass,
    kQueueLightSetReset,
    kQueueLitSorted,
    kQueueUnlitSorted,
    kQueueSky,
    kQueueParticles,
    kQueueSkidmarks,
    kQueueWelding,
};

class RenderBucket;

class BucketQueue : public RenderQueue {
public:
    explicit BucketQueue(QueueKind kind) : kind_(kind) {}
    ~BucketQueue() override;
    bool begin() override;
    void end() override;
    int render() override;
    // Into the first bucket that accepts it, else a new bucket at the end.
    void add(BatchDrawable* d) override;
    // The queue holds no drawable itself: its buckets do.
    void remove(int) override {}
    bool isEmpty() const override { return buckets_.empty(); }
    void release(RenderQueue* child) override;

    QueueKind kind() const { return kind_; }
    int bucketCount() const { return static_cast<int>(buckets_.size()); }
    // The drawables of bucket i, in their order.
    const std::vector<BatchDrawable*>& bucket(int i) const;

private:
    QueueKind kind_;
    std::vector<RenderBucket*> buckets_;
};

// A queue whose drawables sit in one array: the plain lists, the depth-sorted and the shadow queues.
class ArrayQueue : public RenderQueue {
public:
    ~ArrayQueue() override { items_.forget(this); }
    void add(BatchDrawable* d) override { items_.add(this, d); }
    void remove(int slot) override { items_.remove(this, slot); }
    bool isEmpty() const override { return items_.empty(); }
    const std::vector<BatchDrawable*>& items() const { return items_.items(); }

protected:
    DrawableArray items_;
};

class ListQueue : public ArrayQueue {
public:
    explicit ListQueue(QueueKind kind) : kind_(kind) {}
    // The world-space list begins only with something in it, without lights and at the identity.
    bool begin() override;
    int render() override;

    // The distinct techniques of the world-space list, each listed once.
    bool holdsTechnique(const RenderTechnique* t) const;
    void addTechnique(RenderTechnique* t);
    void removeTechnique(const RenderTechnique* t);

private:
    QueueKind kind_;
    std::vector<RenderTechnique*> techniques_;
};

class SortedQueue : public ArrayQueue {
public:
    explicit SortedQueue(bool lit) : lit_(lit) {}
    bool begin() override;
    void end() override;
    // Every drawable, the farthest first (its batch's depth: more negative is farther).
    int render() override;

private:
    bool lit_;
};

// A light set's casters, drawn as silhouettes into the shadow texture its camera is aimed at
// (projected_shadows.cpp). Begins and ends the target pass only when it holds something.
class ShadowQueue : public ArrayQueue {
public:
    bool begin() override;
    void end() override;
    // Each drawable with geometry whose batch is visible and has a light set in the current view,
    // at its place relative to that set's shadow centre; the first clears the target. The number
    // drawn.
    int render() override;
};

struct ViewQueues {
    BucketQueue alpha{kQueueAlpha};
    ListQueue worldSpace{kQueueWorldSpace};
    BucketQueue opaque{kQueueOpaque};
    BucketQueue dynamicLight{kQueueDynamicLight};
    BucketQueue secondPass{kQueueSecondPass};
    BucketQueue lightSetReset{kQueueLightSetReset};
    SortedQueue litSorted{true};
    SortedQueue unlitSorted{false};
    BucketQueue sky{kQueueSky};
    ListQueue particles{kQueueParticles};
    ListQueue skidmarks{kQueueSkidmarks};
    ListQueue welding{kQueueWelding};
};

// The material mode of a drawable's extra word (its part's kind in a mesh with bones).
int materialModeOf(std::uint32_t extra);

// The engine-wide counter stepped before several steps of a view's drawing; the batching pools
// compare it with the stage they were last used in.
std::uint32_t& renderStage();
// 0 during the first run of the welding list in a view, 1 during the second.
std::uint32_t& weldingPass();

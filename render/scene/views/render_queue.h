// Render queues: the order in which a view draws its batches' drawables. Drawables enter the
// queues when their batch is made and leave them when it goes; the queues persist from frame to
// frame. A bucketed queue keeps its drawables in buckets of one key, so that a group material is
// begun once for all of its drawables, and keeps the buckets in the order their keys first came; a
// depth-sorted queue draws its drawables from the farthest to the nearest every frame.
//
// Drawing with a material is always: begin it in the queue's mode (its pass count), set up each
// pass and draw every drawable of the bucket in it, end it. A material that has no passes, or that
// is not the device layer's, draws nothing.
//
// A view's queues, in their order of drawing: sky, second-pass buckets (prelit materials), opaque
// buckets, unlit and lit depth-sorted (blended materials).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class BatchDrawable;

class RenderQueue {
public:
    virtual ~RenderQueue();
    virtual bool begin() { return true; }
    virtual void end() {}
    virtual bool nextPass() { return false; }
    virtual int render() = 0;
    virtual void add(BatchDrawable* d) = 0;
    virtual void remove(BatchDrawable* d) = 0;
    virtual bool isEmpty() const = 0;
    // begin, render while nextPass asks for it, end.
    void run();
};

enum BucketKind { kBucketsSky, kBucketsOpaque, kBucketsSecondPass };

class BucketQueue : public RenderQueue {
public:
    explicit BucketQueue(BucketKind kind);
    ~BucketQueue() override;
    bool begin() override;
    void end() override;
    int render() override;
    void add(BatchDrawable* d) override;
    void remove(BatchDrawable* d) override;
    bool isEmpty() const override { return buckets_.empty(); }
    int bucketCount() const { return static_cast<int>(buckets_.size()); }
    // The drawables of bucket i, in order.
    const std::vector<BatchDrawable*>& bucket(int i) const;

private:
    struct Bucket;
    BucketKind kind_;
    std::vector<std::unique_ptr<Bucket>> buckets_;
};

class SortedQueue : public RenderQueue {
public:
    explicit SortedQueue(bool lit) : lit_(lit) {}
    ~SortedQueue() override;
    bool begin() override;
    void end() override;
    int render() override;
    void add(BatchDrawable* d) override;
    void remove(BatchDrawable* d) override;
    bool isEmpty() const override { return drawables_.empty(); }

private:
    bool lit_;
    std::vector<BatchDrawable*> drawables_;
};

struct ViewQueues {
    BucketQueue sky{kBucketsSky};
    BucketQueue opaque{kBucketsOpaque};
    BucketQueue secondPass{kBucketsSecondPass};
    SortedQueue litSorted{true};
    SortedQueue unlitSorted{false};
};

// The material mode of a drawable's extra word (its part's kind in a mesh with bones).
int materialModeOf(std::uint32_t extra);

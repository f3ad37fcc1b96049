// The bookkeeping of render queues: buckets by key in the order their keys first came, a bucket
// that exists exactly while it holds a drawable, swap-removal that tells the moved drawable its
// slot, and drawables that leave every container when they go.
#include "render/scene/batches/batch_drawable.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/views/render_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Runs the queues on bare drawables, with no device and no scene. The stub technique lends its
// address as half of a bucket's key and makes no batches. Tests own the drawables through
// unique_ptr while the queues hold raw pointers, so resetting a pointer is how a removal is
// triggered: the dying drawable leaves the queues listed in its memberships. One test reverses the
// order of destruction and lets the queues go first.
class StubTechnique : public RenderTechnique {
public:
    bool rebuild(const ResourceRef&) override { return true; }
    RenderBatch* createBatch(const ResourceRef&, RenderView*) override { return nullptr; }
    void touchResources() override {}
};

std::unique_ptr<BatchDrawable> drawable(RenderTechnique* t, int group) {
    auto d = std::make_unique<BatchDrawable>();
    d->technique = t;
    d->group = group;
    return d;
}

TEST(RenderQueues, BucketsKeepTheOrderTheirKeysCameInAndGoWithTheirLastDrawable) {
    StubTechnique a, b;
    BucketQueue q(kQueueSky);
    // The keys arrive as (a,0), (b,0), (a,0), (a,1), so d3 joins d1 in bucket 0 and d4 opens
    // bucket 2. Being declared after the queue, the drawables are destroyed before it.
    auto d1 = drawable(&a, 0), d2 = drawable(&b, 0), d3 = drawable(&a, 0), d4 = drawable(&a, 1);
    for (BatchDrawable* d : {d1.get(), d2.get(), d3.get(), d4.get()}) q.add(d);
    ASSERT_EQ(q.bucketCount(), 3) << "the sky's key is the technique and the group";
    EXPECT_EQ(q.bucket(0), (std::vector<BatchDrawable*>{d1.get(), d3.get()}));
    EXPECT_EQ(q.bucket(1), (std::vector<BatchDrawable*>{d2.get()}));

    d2.reset();
    ASSERT_EQ(q.bucketCount(), 2) << "its only drawable gone, the bucket goes";
    auto d5 = drawable(&b, 0);
    q.add(d5.get());
    ASSERT_EQ(q.bucketCount(), 3);
    EXPECT_EQ(q.bucket(2), (std::vector<BatchDrawable*>{d5.get()})) << "the same key again makes a bucket at the end";
}

TEST(RenderQueues, SwapRemovalTellsTheMovedDrawableItsSlot) {
    StubTechnique a;
    ListQueue list(kQueueParticles);
    SortedQueue sorted(true);
    std::vector<std::unique_ptr<BatchDrawable>> ds;
    for (int i = 0; i < 4; ++i) {
        ds.push_back(drawable(&a, 0));
        list.add(ds.back().get());
        sorted.add(ds.back().get());
    }
    // Slots go from 0,1,2,3 to 3,1,2. Removing 3 from slot 0 then brings 2 there, giving 2,1; its
    // old slot number would lie past the end.
    ds[0].reset();  // the last moves into slot 0 of both
    EXPECT_EQ(list.items(), (std::vector<BatchDrawable*>{ds[3].get(), ds[1].get(), ds[2].get()}));
    ds[3].reset();  // found at its new slot
    EXPECT_EQ(list.items(), (std::vector<BatchDrawable*>{ds[2].get(), ds[1].get()}));
    EXPECT_EQ(sorted.items(), list.items());
    for (auto& d : ds) {
        if (d) {
            EXPECT_EQ(d->memberships.size(), 2u);
        }
    }
}

TEST(RenderQueues, AQueueThatGoesFirstLeavesItsDrawablesKnowingNothingOfIt) {
    StubTechnique a;
    auto d = drawable(&a, 0);
    {
        BucketQueue opaque(kQueueOpaque);
        ListQueue list(kQueueWelding);
        opaque.add(d.get());
        list.add(d.get());
        EXPECT_EQ(d->memberships.size(), 2u);
    }
    EXPECT_TRUE(d->memberships.empty());
}

TEST(RenderQueues, ThePartKindOfASkinnedMeshChoosesTheMaterialMode) {
    // Indexed by the part kind: 2 gives mode 5, 5 gives mode 8, and 6 falls back to 0.
    const int modes[] = {0, 1, 5, 6, 7, 8, 0};
    for (std::uint32_t extra = 0; extra <= 6; ++extra) EXPECT_EQ(materialModeOf(extra), modes[extra]) << extra;
}

}  // namespace

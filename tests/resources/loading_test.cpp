// Loading nodes immediately and through the loader thread, the per-frame finishing of queued loads,
// the busy history and the update queue. These tests also run under ThreadSanitizer.
#include "resource_fixture.h"

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

namespace {

// Follows sound nodes from a request to loaded data, with the loader thread held or drained so
// that the outcome does not hang on timing. A use whose last argument is 0 loads before it
// returns; with 10 it queues a request and returns kNodeNotUsable, and later frames hand over the
// finished read. LoaderGate holds the loader back, waitForLoaderIdle lets it finish, and
// framesUntil runs frames until a condition holds. Requests come from a fixed pool, so many tests
// end by checking that the free count is back at its full size.
void freeBuffer(void*, int, void* buffer, int) { memFree(buffer); }

class ResourceLoading : public ResourceTest {
protected:
    void SetUp() override {
        ResourceTest::SetUp();
        // The gate and the idle wait are given this file to read, so it has to exist before a test
        // starts.
        writeWholeFile("gate.bin", "gate");
    }

    // A pack of n sound nodes under the root whose data blocks are "data <i>".
    std::vector<ResourceNode*> soundPack(int n, const char* name = "load.rpk") {
        PackWriter w;
        for (int i = 0; i < n; ++i) {
            PackNodeRecord s;
            // Numbers start at 1 while the data text counts from 0: node 1 holds "data 0". A block
            // delivered to the wrong node therefore shows in its content.
            s.id = static_cast<std::uint32_t>(i + 1);
            s.type = U_SOUND;
            s.data = "data " + std::to_string(i);
            w.addNode(s);
        }
        int index = writePack(name, w);
        std::vector<ResourceNode*> nodes;
        for (int i = 0; i < n; ++i)
            nodes.push_back(engine().getNode((static_cast<std::uint32_t>(index) << 16) | (i + 1), 0));
        return nodes;
    }

    // The cast is unchecked, so this may be used only on nodes that really are CountingTyped.
    static std::string contentOf(ResourceNode* n) { return static_cast<CountingTyped*>(n)->payload.content; }
    static int loadedCount(const std::vector<ResourceNode*>& nodes) {
        int k = 0;
        for (ResourceNode* n : nodes) k += n->isLoaded();
        return k;
    }
};

TEST_F(ResourceLoading, ANodeWithoutDataIsLoadedByAnyUse) {
    ResourceNode* node = make(U_SOUND, 0x10);
    // The last argument asks for a queued load, but with no data to read the node becomes loaded
    // within the call and no request is made.
    EXPECT_EQ(node->use(0, 0.0f, 10.0f), 0);
    EXPECT_TRUE(node->isLoaded());
    EXPECT_EQ(node->detail, 1.0f);
    EXPECT_EQ(kindLog().loads, 0);
    EXPECT_EQ(engine().pendingLoads(), 0);
}

TEST_F(ResourceLoading, AnImmediateLoadReadsOnTheMainThread) {
    std::vector<ResourceNode*> nodes = soundPack(3);
    ResourceNode* n = nodes[1];
    EXPECT_EQ(n->use(0, 0.0f, 0.0f), 0);
    EXPECT_EQ(contentOf(n), "data 1");
    EXPECT_EQ(n->detail, 1.0f);
    EXPECT_EQ(n->requestedDetail, 1.0f);
    // During an immediate load the requested detail stands at 1000 and falls back to 1 afterwards;
    // a nested use relies on this mark.
    EXPECT_EQ(kindLog().requestedDuringLoad, std::vector<float>{1000.0f});
    EXPECT_EQ(engine().immediateLoads, 1);
    EXPECT_EQ(engine().pendingLoads(), 0);
    EXPECT_TRUE(n->state & kNodeInUsedList);
}

TEST_F(ResourceLoading, AQueuedLoadIsFinishedByTheQueue) {
    std::vector<ResourceNode*> nodes = soundPack(2);
    ResourceNode* n = nodes[0];
    // A value other than the default shows that a queued load passes on the detail asked for, not
    // the 1000 of an immediate one.
    n->requestedDetail = 0.5f;
    EXPECT_EQ(n->use(0, 0.0f, 10.0f), kNodeNotUsable);
    EXPECT_TRUE(n->flags & RIF_IN_LOAD_QUEUE);
    EXPECT_EQ(n->use(0, 0.0f, 10.0f), kNodeNotUsable);  // one request is enough
    EXPECT_EQ(engine().pendingLoads(), 1);

    // The read runs on another thread, so the number of frames it takes is not fixed and the test
    // waits for the condition.
    ASSERT_TRUE(framesUntil([&] { return n->isLoaded(); }));
    EXPECT_EQ(contentOf(n), "data 0");
    EXPECT_FALSE(n->flags & RIF_IN_LOAD_QUEUE);
    EXPECT_EQ(kindLog().requestedDuringLoad, std::vector<float>{0.5f});
    EXPECT_EQ(engine().pendingLoads(), 0);
    EXPECT_EQ(engine().freeLoadRequests(), kLoadRequests);
    EXPECT_EQ(engine().immediateLoads, 0);
    EXPECT_FALSE(nodes[1]->isLoaded());
}

TEST_F(ResourceLoading, AtMostTheLoadRateOfQueuedLoadsFinishPerFrame) {
    for (int rate : {16, 1, 5}) {
        SCOPED_TRACE(rate);
        // A fresh engine for every rate, so that nodes loaded in the previous round do not count.
        engine().deinit();
        engine().init();
        engine().setLoadRate(rate);
        std::vector<ResourceNode*> nodes = soundPack(40);
        for (ResourceNode* n : nodes) n->use(0, 0.0f, 10.0f);
        // With all reads finished beforehand, the rate alone decides how many nodes load in a
        // frame. At 16 the counts are 16, 32 and then 40.
        waitForLoaderIdle("gate.bin");
        for (int f = 1; f * rate < 40; ++f) {
            frame();
            EXPECT_EQ(loadedCount(nodes), f * rate);
        }
        frame();
        EXPECT_EQ(loadedCount(nodes), 40);
        EXPECT_EQ(engine().pendingLoads(), 0);
    }
    engine().setLoadRate(0);
    EXPECT_EQ(engine().loadRate(), 1);  // 0 would let nothing finish
}

TEST_F(ResourceLoading, AnImmediateUseTakesAFinishedQueuedRead) {
    std::vector<ResourceNode*> nodes = soundPack(1);
    ResourceNode* n = nodes[0];
    n->use(0, 0.0f, 10.0f);
    waitForLoaderIdle("gate.bin");
    // The data is already in memory, so the immediate use takes it over, releases the request and
    // does not wait for a frame.
    EXPECT_EQ(n->use(0, 0.0f, 0.0f), 0);
    EXPECT_EQ(contentOf(n), "data 0");
    EXPECT_EQ(engine().immediateLoads, 0);  // nothing read again
    EXPECT_EQ(engine().pendingLoads(), 0);
    EXPECT_FALSE(n->flags & RIF_IN_LOAD_QUEUE);
    EXPECT_EQ(kindLog().loads, 1);
    EXPECT_EQ(n->requestedDetail, 1.0f);
}

TEST_F(ResourceLoading, AnImmediateUseDuringAQueuedReadReadsAgainAndTheQueueCancelsTheRead) {
    std::vector<ResourceNode*> nodes = soundPack(1);
    ResourceNode* n = nodes[0];
    {
        // While the gate exists the queued read cannot finish, which forces the immediate use to
        // read for itself.
        LoaderGate gate("gate.bin");
        n->use(0, 0.0f, 10.0f);
        ASSERT_EQ(engine().pendingLoads(), 1);
        EXPECT_EQ(n->use(0, 0.0f, 0.0f), 0);
        EXPECT_EQ(contentOf(n), "data 0");
        EXPECT_EQ(engine().immediateLoads, 1);
        EXPECT_EQ(engine().pendingLoads(), 1);  // left for the queue to clear up
        // The queue finds its node already loaded, cancels the waiting read and gives the request
        // back, even though the loader is still held.
        frame();
        EXPECT_EQ(engine().pendingLoads(), 0);
        EXPECT_EQ(engine().freeLoadRequests(), kLoadRequests);
        EXPECT_FALSE(n->flags & RIF_IN_LOAD_QUEUE);
        EXPECT_TRUE(n->isLoaded());
    }
    waitForLoaderIdle("gate.bin");  // the cancelled read never comes back
    frame();
    EXPECT_EQ(engine().freeLoadRequests(), kLoadRequests);
    // The data reached the node once, from the immediate read.
    EXPECT_EQ(kindLog().loadedData.size(), 1u);
}

TEST_F(ResourceLoading, ARequestWhoseNodeDiedWaitsForItsReadToEnd) {
    std::vector<ResourceNode*> nodes = soundPack(2);
    {
        LoaderGate gate("gate.bin");
        nodes[0]->use(0, 0.0f, 10.0f);
        nodes[1]->use(0, 0.0f, 10.0f);
        // The request outlives its node. Unlike the cancelled read above, it stays pending until
        // the loader is done with it.
        delete nodes[0];
        frame();
        EXPECT_EQ(engine().pendingLoads(), 2);
    }
    waitForLoaderIdle("gate.bin");
    frame();
    EXPECT_EQ(engine().pendingLoads(), 0);
    EXPECT_EQ(engine().freeLoadRequests(), kLoadRequests);
    EXPECT_TRUE(nodes[1]->isLoaded());
    // Only the surviving node was loaded; the dead node's data was dropped without a load call.
    EXPECT_EQ(kindLog().loads, 1);
}

TEST_F(ResourceLoading, ABusyLoaderLeavesTheRequestFreeForTheNextUse) {
    std::vector<ResourceNode*> nodes = soundPack(1);
    ResourceNode* n = nodes[0];
    {
        LoaderGate gate("gate.bin");
        int filled = 0;
        while (AsyncLoader::requestFile("gate.bin", nullptr, freeBuffer, nullptr, 0) >= 0) ++filled;
        // The gate's own read takes one slot, so one less than the total can be filled.
        ASSERT_EQ(filled, kLoaderSlots - 1);
        // The loader refuses the read, so the use must undo its request: a flag left set would
        // stop later uses from asking again.
        n->use(0, 0.0f, 10.0f);
        EXPECT_FALSE(n->flags & RIF_IN_LOAD_QUEUE);
        EXPECT_EQ(engine().pendingLoads(), 0);
        EXPECT_EQ(engine().freeLoadRequests(), kLoadRequests);
    }
    waitForLoaderIdle("gate.bin");
    n->use(0, 0.0f, 10.0f);
    EXPECT_TRUE(n->flags & RIF_IN_LOAD_QUEUE);
    ASSERT_TRUE(framesUntil([&] { return n->isLoaded(); }));
}

TEST_F(ResourceLoading, TheLoadGuardStopsANestedLoadOfTheSameNode) {
    std::vector<ResourceNode*> nodes = soundPack(1);
    ResourceNode* n = nodes[0];
    kindLog().onLoad = [](ResourceNode* self) {
        EXPECT_EQ(self->requestedDetail, 1000.0f);
        // The load in progress is recognised by the 1000 and this call does nothing. Without that
        // check the load would start itself again without end.
        self->use(0, 0.0f, 0.0f);
    };
    n->use(0, 0.0f, 0.0f);
    EXPECT_EQ(kindLog().loads, 1);
    EXPECT_TRUE(n->isLoaded());
    EXPECT_EQ(n->requestedDetail, 1.0f);
}

TEST_F(ResourceLoading, AFailedReadFinishesTheLoadWithoutData) {
    // The node table is read from the whole pack first, so the node knows where its data should be
    // before the file is cut.
    std::vector<ResourceNode*> nodes = soundPack(1, "cut.rpk");
    PackWriter w;
    {
        PackNodeRecord s;
        s.id = 1;
        s.type = U_SOUND;
        s.data = "data 0";
        w.addNode(s);
    }
    // The same record gives the same layout, so only the end of the data block is missing.
    std::vector<std::uint8_t> bytes = w.build();
    bytes.resize(bytes.size() - 2);  // the block is cut short after the table was read
    {
        std::ofstream out("cut.rpk", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ResourceNode* n = nodes[0];
    n->use(0, 0.0f, 10.0f);
    // Waits for the load call, which comes even when the read failed, only without data.
    ASSERT_TRUE(framesUntil([&] { return kindLog().loads > 0; }));
    EXPECT_EQ(kindLog().loadsWithoutData, 1);
    EXPECT_TRUE(n->state & kNodeLoadFailed);
    EXPECT_EQ(engine().pendingLoads(), 0);
    for (int i = 0; i < 3; ++i) EXPECT_LT(n->use(0, 0.0f, 10.0f), 0);
    EXPECT_EQ(engine().pendingLoads(), 0);  // a failed node is not asked for again
}

TEST_F(ResourceLoading, TheBusyFlagFollowsTheLoadHistory) {
    std::vector<ResourceNode*> nodes = soundPack(5);
    {
        LoaderGate gate("gate.bin");
        for (int i = 0; i < 4; ++i) nodes[i]->use(0, 0.0f, 10.0f);
        // The history covers 32 frames, and the flag is set only when the average is above 4.
        for (int f = 0; f < 32; ++f) frame();  // 4 examined a frame: 128 / 32 = 4, not above
        EXPECT_FALSE(engine().busy());
        nodes[4]->use(0, 0.0f, 10.0f);
        // The newest frame replaces one of the 4s with a 5. The comparison has to keep the
        // fraction, since 129 / 32 cut to a whole number would be 4.
        frame();  // 129 / 32 > 4
        EXPECT_TRUE(engine().busy());
    }
    waitForLoaderIdle("gate.bin");
    frame();
    EXPECT_EQ(loadedCount(nodes), 5);
    // Fills the history with 16s, so the flag is set at once although nothing is pending.
    engine().resetBusy();
    EXPECT_TRUE(engine().busy());
    int frames = 0;
    // The limit makes a flag that fails to clear end in a failed test and not in an endless loop.
    while (engine().busy() && frames < 100) {
        frame();
        ++frames;
    }
    // After 23 idle frames 9 x 16 = 144 is still above 128; the 24th brings the sum down to the
    // limit.
    EXPECT_EQ(frames, 24);  // 32 x 16 decays to 8 x 16 = 128
}

TEST_F(ResourceLoading, UpdatesRunOncePerRequestAndRefreshesFollowInListOrder) {
    ResourceNode* a = make(U_IRENDER, 0xA);
    ResourceNode* b = make(U_IRENDER, 0xB);
    ResourceNode* c = make(U_IRENDER, 0xC);
    ResourceNode* d = make(U_IPHYSICS, 0xD);
    ResourceNode* e = make(U_IPHYSICS, 0xE);
    ResourceNode* f = make(U_IRENDER, 0xF);
    int dRuns = 0;
    kindLog().onUpdate = [&](ResourceNode* self, RefreshList* refresh) {
        if (self == a) {
            // The appends give b, f and the prepend puts c in front, so the refresh order is c, b,
            // f.
            for (ResourceNode* n : {b, f}) {
                n->flags |= RIF_UPDATEWTN;
                refresh->append(n->asInstance());
            }
            c->flags |= RIF_UPDATEWTN;
            refresh->prepend(c->asInstance());
        }
        // A result of 0 keeps the request queued for the next frame, and 1 ends it.
        if (self == d) return ++dRuns >= 2 ? 1 : 0;
        return 1;
    };
    kindLog().onRefresh = [&](ResourceNode* self) {
        // f is still waiting in the refresh list here, so the list must cope with an entry that
        // dies while it is being worked through.
        if (self == c) delete f;  // dies before its turn
    };
    for (ResourceNode* n : {a, d, e}) {
        engine().requestUpdate(n, 1.0f, 0.0f, 10.0f);
        // The second request for a node already queued adds nothing, so three are pending and not
        // six.
        engine().requestUpdate(n, 1.0f, 0.0f, 10.0f);
    }
    EXPECT_EQ(engine().pendingUpdates(), 3);
    delete e;

    frame();
    EXPECT_EQ(kindLog().updates, 2);  // a and d; e's request found its node gone
    EXPECT_EQ(kindLog().refreshOrder, (std::vector<std::uint32_t>{0xC, 0xB}));
    // The hook set this flag, and the engine clears it once the refresh is done.
    EXPECT_FALSE(b->flags & RIF_UPDATEWTN);
    EXPECT_FALSE(c->flags & RIF_UPDATEWTN);
    EXPECT_FALSE(a->flags & RIF_IN_UPDATE_QUEUE);
    EXPECT_TRUE(d->flags & RIF_IN_UPDATE_QUEUE);
    EXPECT_EQ(engine().pendingUpdates(), 1);

    frame();
    EXPECT_EQ(dRuns, 2);
    EXPECT_EQ(engine().pendingUpdates(), 0);
    EXPECT_EQ(engine().freeUpdateRequests(), kUpdateRequests);
}

TEST_F(ResourceLoading, ManyLoadsDeathsAndImmediateUsesRaceFree) {
    std::vector<ResourceNode*> nodes = soundPack(600);
    std::vector<ResourceRef> refs(nodes.size());
    // The references turn null when their node is deleted, so the loop can tell which nodes are
    // left.
    for (std::size_t i = 0; i < nodes.size(); ++i) refs[i].set(nodes[i]);
    // A fixed seed repeats the same choices on every run; only the timing of the loader thread
    // varies.
    std::mt19937 random(12345);
    for (int f = 0; f < 400; ++f) {
        for (int k = 0; k < 20; ++k) {
            ResourceRef& r = refs[random() % refs.size()];
            ResourceNode* n = r.node();
            if (!n) continue;
            // Out of eight draws, one deletes, one loads immediately and six queue, so deletions
            // and immediate loads often meet reads under way.
            switch (random() % 8) {
            case 0:
                delete n;
                break;
            case 1:
                n->use(0, 0.0f, 0.0f);
                break;
            default:
                n->use(0, 0.0f, 10.0f);
                break;
            }
        }
        frame();
    }
    // Requests of deleted nodes have to drain as well, so this waits for the queue and not for the
    // nodes.
    ASSERT_TRUE(framesUntil([&] { return engine().pendingLoads() == 0; }));
    EXPECT_EQ(engine().freeLoadRequests(), kLoadRequests);
    for (std::size_t i = 0; i < refs.size(); ++i) {
        ResourceNode* n = refs[i].node();
        if (n && n->isLoaded()) {
            // Checks that no read ended up in another node after requests were reused.
            EXPECT_EQ(contentOf(n), "data " + std::to_string(i));
        }
    }
}

}  // namespace

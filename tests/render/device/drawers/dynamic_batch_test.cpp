// The dynamic batch on the recording back end: one lock and one draw per pass for a hinted group,
// adds larger than the buffer in chunks, an open lock topped up before a new one, and counts that
// fill no chunk, which never hang and never draw what was not written.
#include "drawer_fixture.h"

#include "render/device/materials/material.h"

namespace {
// Three passes, of which the middle one declines to draw.
class ThreePasses : public CMaterial {
public:
    int GetPassCount(int) override { return 3; }
    int SetupPass(int pass) override {
        if (pass >= 0) setups.push_back(pass);
        return pass != 1;
    }
    void GetVertexFormat(MaterialVertexFormat& out) override { out = MaterialVertexFormat{}; }
    CMaterial* Clone() override { return nullptr; }
    std::vector<int> setups;
};

class DynamicBatch : public DrawerTest {
protected:
    // n vertices whose x is their index (metres) and whose colour is their index.
    std::vector<DynamicVertex> run(int n, int first = 0) {
        std::vector<DynamicVertex> v(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            v[static_cast<std::size_t>(i)] = DynamicVertex{{static_cast<float>(first + i), 1.0f, -2.0f},
                                                           static_cast<std::uint32_t>(first + i), 0.5f, 0.25f, 1, 2};
        return v;
    }
    std::vector<DynamicVertex> written(int first, int count) {
        return vertices<DynamicVertex>(low->DynamicBatchBuffer(), first, count);
    }
    // Every draw reads only vertices inside the buffer, from a vertex list.
    void expectInside() {
        for (const GpuRecordedDraw& d : draws()) {
            EXPECT_EQ(d.kind, kGpuDrawPrimitive);
            EXPECT_LE(d.start + 3 * d.primitiveCount, low->DynamicBatchBuffer()->count);
        }
    }
};
}  // namespace

// The welding effect's calling order: one lock of 600 vertices for the group, one draw of 200
// triangles for each pass that draws, positions in render units.
TEST_F(DynamicBatch, AHintedGroupIsOneLockAndOneDrawPerPass) {
    ThreePasses weld;
    low->DynamicBatchBegin(&weld);
    low->DynamicBatchSetMode(1, 600);
    std::vector<DynamicVertex> v = run(600);
    for (int i = 0; i < 100; ++i) low->DynamicBatchAdd(v.data() + 6 * i, 6);
    EXPECT_EQ(low->DynamicBatchBuffer()->appendPosition, 600u);  // one lock: from a restarted buffer
    EXPECT_TRUE(draws().empty());
    low->DynamicBatchEndGroup();
    low->DynamicBatchEnd();
    ASSERT_EQ(draws().size(), 2u);
    EXPECT_EQ(weld.setups, (std::vector<int>{0, 1, 2}));
    for (const GpuRecordedDraw& d : draws()) {
        EXPECT_EQ(d.type, kGpuPtTriangleList);
        EXPECT_EQ(d.start, 0u);
        EXPECT_EQ(d.primitiveCount, 200u);
        EXPECT_EQ(d.state.fvf, kDynamicFormat);
        EXPECT_EQ(d.state.streams[0], low->DynamicBatchBuffer()->buffer);
        EXPECT_EQ(d.state.streamStrides[0], 32u);
    }
    std::vector<DynamicVertex> out = written(0, 600);
    EXPECT_EQ(out[599].position.x, 5990.0f);
    EXPECT_EQ(out[599].position.y, 10.0f);
    EXPECT_EQ(out[599].position.z, -20.0f);
    EXPECT_EQ(out[599].colour, 599u);
    EXPECT_EQ(out[599].s1, 1.0f);
    EXPECT_EQ(out[599].t1, 2.0f);
}

// 1500 vertices without a hint: chunks of 1023 and 477, the first drawn when the second does not
// fit, the second written from the start of the buffer.
TEST_F(DynamicBatch, AnAddLargerThanTheBufferGoesInChunks) {
    low->DynamicBatchBegin(nullptr);
    low->DynamicBatchSetMode(1, 0);
    std::vector<DynamicVertex> v = run(1500);
    low->DynamicBatchAdd(v.data(), 1500);
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0].primitiveCount, 341u);
    std::vector<DynamicVertex> out = written(0, 477);
    EXPECT_EQ(out[0].colour, 1023u);
    EXPECT_EQ(out[476].colour, 1499u);
    low->DynamicBatchEnd();
    ASSERT_EQ(draws().size(), 2u);
    EXPECT_EQ(draws()[1].start, 0u);
    EXPECT_EQ(draws()[1].primitiveCount, 159u);
    expectInside();
}

// A lock with room for 3 and an add of 9: 3 into the open lock, the other 6 into a new one right
// after it, all drawn at once.
TEST_F(DynamicBatch, AnOpenLockIsFilledBeforeANewOne) {
    low->DynamicBatchBegin(nullptr);
    low->DynamicBatchSetMode(1, 6);
    std::vector<DynamicVertex> a = run(3), b = run(9, 100);
    low->DynamicBatchAdd(a.data(), 3);
    low->DynamicBatchAdd(b.data(), 9);
    EXPECT_EQ(low->DynamicBatchBuffer()->appendPosition, 12u);
    std::vector<DynamicVertex> out = written(0, 12);
    EXPECT_EQ(out[2].colour, 2u);
    EXPECT_EQ(out[3].colour, 100u);
    EXPECT_EQ(out[5].colour, 102u);
    EXPECT_EQ(out[6].colour, 103u);
    EXPECT_EQ(out[11].colour, 108u);
    low->DynamicBatchEnd();
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0].primitiveCount, 4u);
}

// Counts that are not whole triangles, hints that are not multiples of three or exceed the buffer:
// every add returns, whole triangles are drawn, and no draw reads past what was written.
TEST_F(DynamicBatch, CountsThatFillNoChunkNeverHangOrOverrun) {
    struct Case {
        int hint;
        std::vector<int> adds;
        int triangles;
    };
    const Case cases[] = {
        {0, {1, 2, 4, 5}, 2},        // 4 and 5 keep one triangle each
        {5, {4, 3, 7}, 4},           // the hint rounds down to a lock of 3
        {5000, {6, 6, 1021, 6}, 346},  // 1020 of the 1021 in whole triangles
        {1, {2}, 0},
        {0, {1024, 1024}, 682},
    };
    for (const Case& c : cases) {
        recorder->clear();
        low->DynamicBatchBegin(nullptr);
        low->DynamicBatchSetMode(1, c.hint);
        for (int n : c.adds) {
            std::vector<DynamicVertex> v = run(n);
            low->DynamicBatchAdd(v.data(), n);
        }
        low->DynamicBatchEnd();
        std::uint32_t total = 0;
        for (const GpuRecordedDraw& d : draws()) total += d.primitiveCount;
        EXPECT_EQ(total, static_cast<std::uint32_t>(c.triangles)) << "hint " << c.hint;
        expectInside();
    }
}

TEST_F(DynamicBatch, NothingPendingDrawsNothingAndAClosedBatchTakesNothing) {
    ThreePasses m;
    low->DynamicBatchBegin(&m);
    low->DynamicBatchSetMode(1, 0);
    low->DynamicBatchEnd();
    EXPECT_TRUE(draws().empty());
    EXPECT_TRUE(m.setups.empty());
    std::vector<DynamicVertex> v = run(6);
    low->DynamicBatchAdd(v.data(), 6);  // closed: mode 0
    low->DynamicBatchBegin(nullptr);
    low->DynamicBatchAdd(v.data(), 6);  // open, but no mode set yet
    low->DynamicBatchSetMode(1, 0);
    low->DynamicBatchAdd(v.data(), 6);
    low->DynamicBatchSetMode(2, 0);  // another mode draws what is pending; mode 2 takes nothing
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0].primitiveCount, 2u);
    low->DynamicBatchAdd(v.data(), 6);
    low->DynamicBatchEnd();
    EXPECT_EQ(draws().size(), 1u);
    EXPECT_TRUE(m.setups.empty());  // the first batch's material went with its end
}

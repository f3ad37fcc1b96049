// Vertex and index buffers: sizes, the pools and their budgets, appends, and the draws that take
// buffers.
#include "device_fixture.h"

#include <cstring>

namespace {
// Checks the device layer's buffers from the bottom up: pure helpers that turn a vertex format
// into sizes and creation flags into usage and pool, then the managers that recycle released
// buffers, then locks, appends and recorded draws. Deleting a static buffer can hand its device
// buffer to the manager's pool instead of freeing it, so many tests compare poolBytes and
// totalBytes around a delete. The pool budgets are reached through references and outlive a single
// test, so the fixture saves and restores them. Draw tests run between BeginFrame and EndFrame and
// read back what the recorder captured.
constexpr std::uint32_t kColoured = kGpuFvfXyz | kGpuFvfDiffuse;  // 16 bytes a vertex

class BufferTest : public DeviceTest {
protected:
    // The budgets are read before open(), so a test that changes them, or an open() that does,
    // leaves nothing behind for the next test.
    void SetUp() override {
        DeviceTest::SetUp();
        savedVertex = vertexPoolBudget();
        savedIndex = indexPoolBudget();
        savedTexture = texturePoolBudget();
        open();
    }
    void TearDown() override {
        vertexPoolBudget() = savedVertex;
        indexPoolBudget() = savedIndex;
        texturePoolBudget() = savedTexture;
        DeviceTest::TearDown();
    }
    // Looked up through low on each call, because some tests close and reopen the device, and the
    // managers are destroyed with it.
    VertexBufferManager& vbs() { return *low->VertexBuffers(); }
    IndexBufferManager& ibs() { return *low->IndexBuffers(); }

    std::uint32_t savedVertex = 0, savedIndex = 0, savedTexture = 0;
};
}  // namespace

// The size is the sum of the parts: a transformed position takes 16 bytes, a diffuse colour 4 and
// one texture set 8, which gives 28 with the set at offset 20. Each blend weight adds 4, so one
// weight and a normal make 12 + 4 + 12 = 28.
TEST(VertexSize, PositionKindsPartsAndTwoFloatsASet) {
    // A position kind that adds no bytes here: with a diffuse colour and one texture set the size
    // is 4 + 8 = 12 and the set starts at 4.
    constexpr std::uint32_t kXyzw = 0x4002;
    struct {
        std::uint32_t format;
        // texOffset is where the first texture set would start, so for a format without sets it
        // equals the size.
        std::uint32_t size, texOffset;
    } const cases[] = {
        {kGpuFvfXyz, 12, 12},
        {kGpuFvfXyzRhw | kGpuFvfDiffuse | gpuFvfTex(1), 28, 20},
        {kGpuFvfXyzB1 | kGpuFvfNormal, 28, 28},
        {kGpuFvfXyzB2, 20, 20},
        {kGpuFvfXyzB3 | kGpuFvfLastBetaColor, 24, 24},
        {kGpuFvfXyzB4 | kGpuFvfPSize | kGpuFvfSpecular, 36, 36},
        {kGpuFvfXyz | kGpuFvfNormal | kGpuFvfDiffuse | gpuFvfTex(2), 44, 28},
        {kGpuFvfXyz | gpuFvfTex(8), 76, 12},
        // Without a position, or with one of no size, the other parts still count.
        {kGpuFvfDiffuse, 4, 4},
        {kGpuFvfNormal | kGpuFvfSpecular | gpuFvfTex(1), 24, 16},
        {kGpuFvfXyzB5 | kGpuFvfDiffuse, 4, 4},
        {kXyzw | kGpuFvfDiffuse | gpuFvfTex(1), 12, 4},
        // Size bits do not change a set's two floats.
        {kGpuFvfXyz | gpuFvfTex(1) | gpuFvfTexCoordSize1(0), 20, 12},
        {kGpuFvfXyz | kGpuFvfNormal | gpuFvfTex(2) | gpuFvfTexCoordSize3(0), 40, 24},
        {kGpuFvfXyz | gpuFvfTex(3) | gpuFvfTexCoordSize4(1) | gpuFvfTexCoordSize1(2), 36, 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fvfVertexSize(c.format), c.size) << std::hex << c.format;
        EXPECT_EQ(fvfTexCoordOffset(c.format), c.texOffset) << std::hex << c.format;
    }
}

// System memory wins over dynamic when both are asked for. Dynamic alone gives dynamic and
// write-only usage in the default pool, but combined with an explicit write-only flag it still
// picks the default pool while the dynamic usage bit is absent. Software processing is added on
// top of either result.
TEST(BufferFlags, UsageAndPool) {
    struct {
        std::uint32_t flags, usage;
        GpuPool pool;
    } const cases[] = {
        {0, 0, kGpuPoolManaged},
        {kBufferDynamic, kGpuUsageDynamic | kGpuUsageWriteOnly, kGpuPoolDefault},
        {kBufferWriteOnly, kGpuUsageWriteOnly, kGpuPoolManaged},
        {kBufferWriteOnly | kBufferDynamic, kGpuUsageWriteOnly, kGpuPoolDefault},
        {kBufferSystemMemory | kBufferDynamic, 0, kGpuPoolSystemMem},
        {kBufferSoftwareProcessing, kGpuUsageSoftwareProcessing, kGpuPoolManaged},
        {kBufferSoftwareProcessing | kBufferDynamic, kGpuUsageDynamic | kGpuUsageWriteOnly | kGpuUsageSoftwareProcessing,
         kGpuPoolDefault},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bufferUsage(c.flags), c.usage) << c.flags;
        EXPECT_EQ(bufferPool(c.flags), c.pool) << c.flags;
    }
}

// Static counts go up to the next power of two, with 4 as the least, so 5 becomes 8 and 1025
// becomes 2048. Past 2048 the count is kept as asked. Rounding lets nearby requests share a pool
// key.
TEST_F(BufferTest, StaticSizesRoundToPowersOfTwoBelow2048) {
    struct {
        int requested;
        std::uint32_t made;
    } const cases[] = {{0, 4}, {3, 4}, {4, 4}, {5, 8}, {1025, 2048}, {2048, 2048}, {2049, 2049}};
    for (const auto& c : cases) {
        VertexBuffer* vb = low->CreateVertexBuffer(c.requested, kColoured, 0);
        IndexBuffer* ib = low->CreateIndexBuffer(c.requested, 0);
        EXPECT_EQ(vb->count, c.made) << c.requested;
        EXPECT_EQ(ib->triangleCount, c.made) << c.requested;
        // Index buffers are requested in triangles, so the index count is three times the rounded
        // request.
        EXPECT_EQ(ib->indexCount, 3 * c.made);
        GpuVertexBufferDesc d;
        vb->buffer->GetDesc(&d);
        EXPECT_EQ(d.size, 16 * c.made);
        EXPECT_EQ(d.pool, kGpuPoolManaged);
        delete vb;
        delete ib;
    }
    VertexBuffer* dynamic = low->CreateVertexBuffer(3, kColoured, kBufferDynamic);
    EXPECT_EQ(dynamic->count, 3u) << "dynamic buffers keep their size";
    delete dynamic;
}

// A colour-only vertex is 4 bytes, and its buffers exist and take data like any other.
TEST_F(BufferTest, DiffuseOnlyFormatMakesBuffersOfFourBytesAVertex) {
    for (std::uint32_t flags : {0u, static_cast<std::uint32_t>(kBufferDynamic)}) {
        // Read again in each round: the static buffer deleted in the first round goes to the pool
        // and stays counted in totalBytes.
        std::uint32_t total = vbs().totalBytes;
        VertexBuffer* vb = low->CreateVertexBuffer(16, kGpuFvfDiffuse, flags);
        ASSERT_NE(vb->buffer, nullptr) << flags;
        EXPECT_EQ(vb->stride, 4u);
        GpuVertexBufferDesc d;
        vb->buffer->GetDesc(&d);
        EXPECT_EQ(d.size, 64u);
        EXPECT_EQ(vbs().totalBytes, total + 64);
        void* p = nullptr;
        // Locks the last vertex, bytes 60 to 63 of the 64, so a wrong stride would show up as a
        // failed lock.
        ASSERT_TRUE(vb->Lock(15, 1, &p, 0));
        const std::uint32_t colour = 0xFF203040u;
        std::memcpy(p, &colour, 4);
        // Unlock returns 1 when it preloads the buffer, which happens for the static one and not
        // for the dynamic one.
        EXPECT_EQ(vb->Unlock(), flags ? 0 : 1);
        delete vb;
    }
}

// totalBytes counts live and pooled buffers together, so moving one into the pool and out again
// leaves it unchanged, while poolBytes goes from 0 to 2048 * 16 = 32768 and back.
TEST_F(BufferTest, ReleasedStaticBufferIsReusedForTheSameKey) {
    VertexBuffer* a = low->CreateVertexBuffer(2048, kColoured, 0);
    GpuVertexBuffer* device = a->buffer;
    std::uint32_t total = vbs().totalBytes;
    // Reset after the first creation, so the count covers what follows: 0 once b has reused a's
    // buffer, and 3 after c, d and e.
    low->vertexBuffersCreated = 0;
    delete a;
    EXPECT_EQ(vbs().poolBytes, 2048u * 16);
    EXPECT_EQ(vbs().totalBytes, total);
    VertexBuffer* b = low->CreateVertexBuffer(2048, kColoured, 0);
    EXPECT_EQ(b->buffer, device);
    EXPECT_EQ(low->vertexBuffersCreated, 0);
    EXPECT_EQ(vbs().poolBytes, 0u);
    EXPECT_EQ(vbs().totalBytes, total);
    EXPECT_EQ(vbs().nodes, nullptr) << "a node left empty goes";
    // Another format, other flags or another size is another key.
    VertexBuffer* c = low->CreateVertexBuffer(2048, kGpuFvfXyz, 0);
    // Puts the device buffer back in the pool, so that d and e have a candidate there which they
    // must refuse because their keys differ.
    delete b;
    VertexBuffer* d = low->CreateVertexBuffer(2048, kColoured, 1);
    VertexBuffer* e = low->CreateVertexBuffer(1024, kColoured, 0);
    EXPECT_NE(d->buffer, device);
    EXPECT_NE(e->buffer, device);
    EXPECT_EQ(low->vertexBuffersCreated, 3);
    delete c;
    delete d;
    delete e;
}

// Requests for 100 and 120 triangles both round to 128, so they share a key. The pooled size is
// 128 triangles of three 16-bit indices, 6 bytes each.
TEST_F(BufferTest, ReleasedIndexBufferIsReused) {
    IndexBuffer* a = low->CreateIndexBuffer(100, 0);
    GpuIndexBuffer* device = a->buffer;
    delete a;
    EXPECT_EQ(ibs().poolBytes, 128u * 6);
    IndexBuffer* b = low->CreateIndexBuffer(120, 0);
    EXPECT_EQ(b->buffer, device);
    delete b;
}

TEST_F(BufferTest, BuffersPast2048AreNeverPooled) {
    VertexBuffer* a = low->CreateVertexBuffer(2049, kColoured, 0);
    std::uint32_t total = vbs().totalBytes;
    delete a;
    EXPECT_EQ(vbs().poolBytes, 0u);
    // The bytes leave the total at once, unlike those of a pooled buffer, which stay counted.
    EXPECT_EQ(vbs().totalBytes, total - 2049 * 16);
}

TEST_F(BufferTest, The257thBufferOfAKeyIsReleasedAtOnce) {
    // Far above the 257 * 64 = 16448 bytes made here, so the limit of 256 buffers per key is what
    // turns the last one away, not the budget.
    vertexPoolBudget() = 0x10000000;
    std::vector<VertexBuffer*> buffers;
    // All are created before the first is deleted; deleting inside this loop would let the next
    // creation take the same buffer back from the pool.
    for (int i = 0; i < 257; ++i) buffers.push_back(low->CreateVertexBuffer(4, kColoured, 0));
    std::uint32_t total = vbs().totalBytes;
    for (VertexBuffer* b : buffers) delete b;
    EXPECT_EQ(vbs().poolBytes, 256u * 64);
    EXPECT_EQ(vbs().totalBytes, total - 64);
    EXPECT_EQ(vbs().nodes->used, 256);
    EXPECT_TRUE(debugTexts().empty());
}

TEST_F(BufferTest, TrimmingOverBudgetReleasesAtMostTwoBuffers) {
    // Three keys of 64 bytes each.
    VertexBuffer* a = low->CreateVertexBuffer(4, kColoured, 0);
    // The differing flags serve to give the buffers separate keys; c and d share the third one.
    VertexBuffer* b = low->CreateVertexBuffer(4, kColoured, 0x100);
    VertexBuffer* c = low->CreateVertexBuffer(4, kColoured, 0x200);
    VertexBuffer* d = low->CreateVertexBuffer(4, kColoured, 0x200);
    delete a;
    delete b;
    delete c;
    delete d;
    ASSERT_EQ(vbs().poolBytes, 256u);
    std::uint32_t total = vbs().totalBytes;
    vertexPoolBudget() = 256;  // at the budget: trimming starts
    vbs().ReleaseLast(false);
    // The pool goes from 256 to 192 bytes, which is below the budget of 256, so the call stops
    // after one release.
    EXPECT_EQ(vbs().poolBytes, 192u) << "one release brings the pool under the budget";
    vertexPoolBudget() = 1;
    vbs().ReleaseLast(false);
    // With a budget of 1 the pool stays over budget throughout, yet the call ends after 192, 128,
    // 64: the limit of two releases stops it.
    EXPECT_EQ(vbs().poolBytes, 64u) << "never more than two in one call";
    EXPECT_EQ(vbs().totalBytes, total - 192);
    vbs().ReleaseLast(false);
    EXPECT_EQ(vbs().poolBytes, 0u);
    EXPECT_EQ(vbs().nodes, nullptr);
    // Calling again with no nodes left must be harmless.
    vbs().ReleaseLast(false);
}

TEST_F(BufferTest, UnderBudgetTrimDoesNothingAndTrimCachesEmptiesEverything) {
    // Each buffer is deleted as soon as it is made, and the sizes 8, 16 and 32 are separate keys,
    // so all three end up pooled: 56 vertices, 896 bytes.
    for (int i = 0; i < 3; ++i) delete low->CreateVertexBuffer(8 << i, kColoured, 0);
    for (int i = 0; i < 3; ++i) delete low->CreateIndexBuffer(8 << i, 0);
    std::uint32_t pooled = vbs().poolBytes;
    vbs().ReleaseLast(false);
    EXPECT_EQ(vbs().poolBytes, pooled);
    TrimCaches();
    EXPECT_EQ(vbs().poolBytes, 0u);
    EXPECT_EQ(ibs().poolBytes, 0u);
    EXPECT_EQ(vbs().nodes, nullptr);
    EXPECT_EQ(ibs().nodes, nullptr);
}

// A buffer is accepted while the pool is below its budget. The first finds 0 bytes against 64 and
// goes in; the second finds 64 against 64 and is released.
TEST_F(BufferTest, StaticBuffersArriveInThePoolOnlyUnderItsBudget) {
    vertexPoolBudget() = 64;
    delete low->CreateVertexBuffer(4, kColoured, 0);
    EXPECT_EQ(vbs().poolBytes, 64u);
    std::uint32_t total = vbs().totalBytes;
    delete low->CreateVertexBuffer(4, kColoured, 1);
    EXPECT_EQ(vbs().poolBytes, 64u) << "the pool holds its budget: the buffer is released";
    // The total was read before the second buffer was created, so equality means its 64 bytes were
    // both added and taken off again.
    EXPECT_EQ(vbs().totalBytes, total);
    // A pool at its budget is not asked for a buffer either.
    VertexBuffer* again = low->CreateVertexBuffer(4, kColoured, 0);
    // A buffer with the same key is waiting in the pool, so an unchanged poolBytes shows that a
    // new one was made instead.
    EXPECT_EQ(vbs().poolBytes, 64u);
    delete again;
}

TEST_F(BufferTest, SetBudgetsMakesTheIndexBudgetAFifth) {
    low->SetBudgets(8 * 1024 * 1024, 4 * 1024 * 1024);
    EXPECT_EQ(texturePoolBudget(), 8u * 1024 * 1024);
    EXPECT_EQ(vertexPoolBudget(), 4u * 1024 * 1024);
    // 4194304 / 5 is 838860.8, cut down to a whole number.
    EXPECT_EQ(indexPoolBudget(), 838860u);
}

// An append starts where the last one ended if it fits, and otherwise at the front: 60 + 60
// exceeds 100 and restarts, then 60 + 40 fills the buffer exactly.
TEST_F(BufferTest, DynamicAppendsStartAgainWithADiscard) {
    VertexBuffer* vb = low->CreateVertexBuffer(100, kColoured, kBufferDynamic);
    void* first = nullptr;
    void* p = nullptr;
    ASSERT_TRUE(vb->LockAppend(60, &first, 0));
    EXPECT_EQ(vb->appendPosition, 60u);
    vb->Unlock();
    ASSERT_TRUE(vb->LockAppend(60, &p, 0));
    EXPECT_EQ(p, first) << "the second append did not fit: it starts at the front";
    EXPECT_EQ(vb->appendPosition, 60u);
    vb->Unlock();
    ASSERT_TRUE(vb->LockAppend(40, &p, 0));
    EXPECT_EQ(static_cast<char*>(p), static_cast<char*>(first) + 60 * 16);
    EXPECT_EQ(vb->appendPosition, 100u);
    vb->Unlock();
    ASSERT_EQ(frame(), 1);
    // Beginning a frame does not move the position itself; the return to the front happens inside
    // the next LockAppend.
    EXPECT_EQ(vb->appendPosition, 100u);
    ASSERT_TRUE(vb->LockAppend(1, &p, 0));
    EXPECT_EQ(p, first) << "after a frame begin the first append discards";
    EXPECT_EQ(vb->appendPosition, 1u);
    EXPECT_EQ(vb->Unlock(), 0) << "dynamic buffers are not preloaded";
    EXPECT_FALSE(vb->LockAppend(101, &p, 0)) << "more than the buffer holds";
    EXPECT_EQ(vb->appendPosition, 1u) << "a failed lock leaves the position";
    delete vb;
}

TEST_F(BufferTest, StaticAppendAndWholeLocks) {
    VertexBuffer* vb = low->CreateVertexBuffer(8, kColoured, 0);
    void* p = nullptr;
    // A count of 0 locks the whole static buffer, which the memset of all 8 vertices below depends
    // on, and leaves the append position at 0.
    ASSERT_TRUE(vb->LockAppend(0, &p, 0));
    EXPECT_EQ(vb->appendPosition, 0u);
    std::memset(p, 0xAB, 8 * 16);
    EXPECT_EQ(vb->Unlock(), 1) << "a static buffer on the card is preloaded";
    ASSERT_TRUE(vb->LockWhole(&p, 1));
    // Byte 127 is the last of 8 * 16, so this shows that the whole fill survived the unlock.
    EXPECT_EQ(static_cast<unsigned char*>(p)[127], 0xAB);
    EXPECT_EQ(vb->filled, 1u);
    vb->Unlock();
    ASSERT_TRUE(vb->Lock(2, 3, &p, 1));
    vb->Unlock();
    // Vertices 6 to 8 are asked for, and the last valid one is 7.
    EXPECT_FALSE(vb->Lock(6, 3, &p, 0)) << "past the end";
    delete vb;

    VertexBuffer* dynamic = low->CreateVertexBuffer(10, kColoured, kBufferDynamic);
    ASSERT_TRUE(dynamic->LockWhole(&p, 0));
    // Locking a whole dynamic buffer counts as filling it, so the position moves to the end and a
    // following append has to start over.
    EXPECT_EQ(dynamic->appendPosition, 10u);
    dynamic->Unlock();
    delete dynamic;

    VertexBuffer* system = low->CreateVertexBuffer(8, kColoured, kBufferSystemMemory);
    ASSERT_TRUE(system->LockWhole(&p, 0));
    EXPECT_EQ(system->Unlock(), 0) << "system memory is not preloaded";
    delete system;
}

// Appends are asked for in triangles but the position counts indices. Six triangles leave it at
// 18; a request of 0 then means all 10 triangles, which no longer fit, so it restarts and ends at
// 30 rather than 48.
TEST_F(BufferTest, IndexAppendOfZeroTakesTheCapacity) {
    IndexBuffer* ib = low->CreateIndexBuffer(10, kBufferDynamic);
    void* p = nullptr;
    ASSERT_TRUE(ib->LockAppend(6, &p, 0));
    ib->Unlock();
    ASSERT_TRUE(ib->LockAppend(0, &p, 0));
    EXPECT_EQ(ib->appendPosition, 30u);
    ib->Unlock();
    delete ib;
}

// Blending needs software processing on the shader model 1 profile but not on model 2, and vertex
// shaders need it on the fixed-function profile. Without a request even fixed function stays in
// hardware.
TEST_F(BufferTest, RequestsForBlendingOrShadersBecomeSoftwareProcessingWhereNeeded) {
    struct {
        GpuCapsProfile caps;
        std::uint32_t flags;
        bool software;
    } const cases[] = {
        {kGpuCapsShaderModel2, kBufferNeedsBlending, false},
        {kGpuCapsShaderModel1, kBufferNeedsBlending, true},
        {kGpuCapsShaderModel1, kBufferNeedsVertexShader, false},
        {kGpuCapsFixedFunction, kBufferNeedsVertexShader, true},
        {kGpuCapsFixedFunction, 0, false},
    };
    // SetUp has already opened a device with the default options; it has to go before each case
    // opens one with its own capabilities.
    close();
    for (const auto& c : cases) {
        open(64, 48, 32, true, recordingOptions(c.caps));
        VertexBuffer* vb = low->CreateVertexBuffer(4, kColoured, c.flags);
        IndexBuffer* ib = low->CreateIndexBuffer(4, c.flags);
        EXPECT_EQ((vb->flags & kBufferSoftwareProcessing) != 0, c.software) << c.caps << " " << c.flags;
        // The request bits are resolved at creation and do not stay in the stored flags.
        EXPECT_EQ(vb->flags & (kBufferNeedsBlending | kBufferNeedsVertexShader), 0u);
        EXPECT_EQ(ib->flags, vb->flags);
        GpuVertexBufferDesc d;
        vb->buffer->GetDesc(&d);
        EXPECT_EQ((d.usage & kGpuUsageSoftwareProcessing) != 0, c.software);
        delete vb;
        delete ib;
        close();
    }
    open();
}

// The returned pointers are dropped on purpose: the buffers must still be alive when close()
// destroys the managers, whose destructors write the warnings.
TEST_F(BufferTest, LiveBuffersAtTheEndAreReportedAndReleased) {
    low->CreateVertexBuffer(4, kColoured, 0);
    low->CreateIndexBuffer(4, kBufferDynamic);
    close();
    EXPECT_EQ(countDebugText("(Warning) in VertexBufferManager::~VertexBufferManager : not all VB is dealloced\n"), 1);
    EXPECT_EQ(countDebugText("(Warning) in IndexBufferManager::~IndexBufferManager : not all IB is dealloced\n"), 1);
    open();
}

TEST_F(BufferTest, BufferHeldElsewhereIsReportedWhenReleased) {
    // 3000 is past the pooling limit, so the delete really releases the device buffer and sees its
    // reference count.
    VertexBuffer* vb = low->CreateVertexBuffer(3000, kColoured, 0);
    GpuVertexBuffer* held = vb->buffer;
    // The extra reference keeps the count above zero after the delete, which triggers the report.
    held->AddRef();
    std::uint32_t total = vbs().totalBytes;
    delete vb;
    EXPECT_EQ(countDebugText("Error in ~VertexBuffer:  release count!=0"), 1);
    EXPECT_EQ(vbs().totalBytes, total) << "its bytes stay counted while it lives";
    // Gives up the test's own reference, the last one, so the device buffer is not leaked.
    held->Release();
}

TEST_F(BufferTest, DrawGeometryDrawsTheRangeFromTheAppendPosition) {
    VertexBuffer* vb = low->CreateVertexBuffer(100, kColoured, kBufferDynamic);
    IndexBuffer* ib = low->CreateIndexBuffer(10, 0);
    ASSERT_EQ(low->BeginFrame(), 1);
    void* p = nullptr;
    vb->LockAppend(20, &p, 0);
    vb->Unlock();
    vb->LockAppend(8, &p, 0);
    vb->Unlock();
    recorder->clear();
    GeometryRange range;
    range.vertices = vb;
    range.indices = ib;
    range.vertexCount = 8;
    range.primitiveCount = 2;
    // Relative to the append position: the appends of 20 and 8 leave it at 28, and 28 - 8 = 20 is
    // where the latest 8 vertices begin.
    range.baseVertex = -8;
    range.startIndex = 3;
    low->DrawGeometry(&range);
    ASSERT_EQ(recorder->draws().size(), 1u);
    const GpuRecordedDraw& d = recorder->draws()[0];
    EXPECT_EQ(d.kind, kGpuDrawIndexedPrimitive);
    EXPECT_EQ(d.type, kGpuPtTriangleList);
    EXPECT_EQ(d.baseVertex, 20);
    EXPECT_EQ(d.minIndex, 0u);
    EXPECT_EQ(d.vertexCount, 8u);
    EXPECT_EQ(d.start, 3u);
    EXPECT_EQ(d.primitiveCount, 2u);
    EXPECT_EQ(d.state.fvf, kColoured);
    EXPECT_EQ(d.state.streams[0], vb->buffer);
    EXPECT_EQ(d.state.streamStrides[0], 16u);
    EXPECT_EQ(d.state.indices, ib->buffer);

    // Without indices the same start of 20 is passed as the first vertex of a plain draw.
    range.indices = nullptr;
    low->DrawGeometry(&range);
    ASSERT_EQ(recorder->draws().size(), 2u);
    EXPECT_EQ(recorder->draws()[1].kind, kGpuDrawPrimitive);
    EXPECT_EQ(recorder->draws()[1].start, 20u);
    EXPECT_EQ(recorder->draws()[1].primitiveCount, 2u);

    // The next draw of the same buffer finds its format and stream on the device already.
    recorder->clear();
    low->DrawGeometry(&range);
    EXPECT_EQ(recorder->count(kGpuCallSetFvf) + recorder->count(kGpuCallSetStreamSource), 0u);
    ASSERT_EQ(recorder->draws().size(), 1u);
    EXPECT_EQ(recorder->draws()[0].state.fvf, kColoured);
    EXPECT_EQ(recorder->draws()[0].state.streams[0], vb->buffer);

    // Changed behind the layer (a drawer of its own, a declaration), they are set again.
    GpuVertexElement elements[] = {{0, 0, kGpuDeclFloat3, 0, kGpuDeclUsagePosition, 0}, kGpuDeclEnd};
    GpuVertexDeclaration* declaration = nullptr;
    ASSERT_EQ(device()->CreateVertexDeclaration(elements, &declaration), kGpuOk);
    device()->SetVertexDeclaration(declaration);
    // Same buffer and stride but an offset of 16, so the device's stream no longer matches what
    // the layer last set.
    device()->SetStreamSource(0, vb->buffer, 16, 16);
    range.primitiveCount = 0;
    recorder->clear();
    low->DrawGeometry(&range);
    EXPECT_TRUE(recorder->draws().empty());
    EXPECT_EQ(recorder->count(kGpuCallSetFvf), 1u) << "the format and stream are set, nothing is drawn";
    EXPECT_EQ(recorder->count(kGpuCallSetStreamSource), 1u);
    // Starts out non-null, so the null found below must have been written by the device.
    GpuVertexDeclaration* held = declaration;
    EXPECT_EQ(device()->GetVertexDeclaration(&held), kGpuOk);
    EXPECT_EQ(held, nullptr) << "the format replaces the declaration";
    std::uint32_t fvf = 0;
    device()->GetFVF(&fvf);
    EXPECT_EQ(fvf, kColoured);
    declaration->Release();
    // A range with no vertex buffer must be ignored rather than dereferenced.
    GeometryRange none;
    low->DrawGeometry(&none);
    EXPECT_TRUE(recorder->draws().empty());
    low->EndFrame();
    delete vb;
    delete ib;
}

// The counts come from the rounded buffers, not the requests: 30 vertices become 32 and 10
// triangles become 16.
TEST_F(BufferTest, DrawBuffersDrawsTheWholeIndexBuffer) {
    VertexBuffer* vb = low->CreateVertexBuffer(30, kColoured, 0);
    IndexBuffer* ib = low->CreateIndexBuffer(10, 0);
    ASSERT_EQ(low->BeginFrame(), 1);
    device()->SetFVF(kColoured);  // the material's, which this draw does not set
    recorder->clear();
    low->DrawBuffers(vb, ib);
    ASSERT_EQ(recorder->draws().size(), 1u);
    const GpuRecordedDraw& d = recorder->draws()[0];
    EXPECT_EQ(d.vertexCount, 32u);
    EXPECT_EQ(d.primitiveCount, 16u);
    EXPECT_EQ(d.baseVertex, 0);
    EXPECT_EQ(d.start, 0u);
    // The numbers are the vertex count, the triangle count, the base vertex and the first index,
    // in that order, as the checks below show.
    low->DrawIndexed(vb, ib, 12, 4, 2, 6);
    ASSERT_EQ(recorder->draws().size(), 2u);
    EXPECT_EQ(recorder->draws()[1].baseVertex, 2);
    EXPECT_EQ(recorder->draws()[1].vertexCount, 12u);
    EXPECT_EQ(recorder->draws()[1].start, 6u);
    EXPECT_EQ(recorder->draws()[1].primitiveCount, 4u);
    low->EndFrame();
    delete vb;
    delete ib;
}

// Each quad of vertices 0 to 3 becomes triangles 0, 1, 3 and 0, 3, 2, so its vertices run in rows
// rather than around the edge. The 2048 triangles cover 1024 quads, or 4096 vertices, which 16-bit
// indices can address.
TEST_F(BufferTest, QuadIndicesMakeTwoTrianglesOfEveryFourVertices) {
    IndexBuffer* quads = low->QuadIndexBuffer();
    ASSERT_NE(quads, nullptr);
    EXPECT_EQ(quads->triangleCount, 2048u);
    void* p = nullptr;
    ASSERT_TRUE(quads->Lock(0, 0, &p, 1));
    const auto* index = static_cast<const std::uint16_t*>(p);
    const std::uint16_t first[12] = {0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6};
    EXPECT_EQ(std::memcmp(index, first, sizeof first), 0);
    // The last of 2048 * 3 indices: the final quad starts at vertex 4092 and its pattern ends on
    // the third vertex, 4092 + 2.
    EXPECT_EQ(index[6143], 4094);
    quads->Unlock();
}

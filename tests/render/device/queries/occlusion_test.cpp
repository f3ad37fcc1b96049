// Occlusion queries on a card that has them (the recording back end counts the draws made while a
// query counts) and, with the capabilities lowered, the emulated path through the read-back target
// (llvmpipe draws the test items); both across a device reset.
#include "../device_fixture.h"

#include "render/device/queries/occlusion.h"

#include <cstring>

namespace {
struct ScreenVertex {
    float x, y, z, rhw;
    std::uint32_t colour;
};
constexpr std::uint32_t kScreenFormat = kGpuFvfXyzRhw | kGpuFvfDiffuse;

// A white square of pixels [x0, x1) x [y0, y1) through the fixed-function stages.
void drawSquare(GpuDevice* device, float x0, float y0, float x1, float y1) {
    const ScreenVertex strip[4] = {{x0 - 0.5f, y0 - 0.5f, 0.5f, 1.0f, 0xFFFFFFFFu},
                                   {x0 - 0.5f, y1 - 0.5f, 0.5f, 1.0f, 0xFFFFFFFFu},
                                   {x1 - 0.5f, y0 - 0.5f, 0.5f, 1.0f, 0xFFFFFFFFu},
                                   {x1 - 0.5f, y1 - 0.5f, 0.5f, 1.0f, 0xFFFFFFFFu}};
    device->SetRenderState(kGpuRsCullMode, kGpuCullNone);
    device->SetTextureStageState(0, kGpuTssColorOp, kGpuTopSelectArg1);
    device->SetTextureStageState(0, kGpuTssColorArg1, kGpuTaDiffuse);
    device->SetFVF(kScreenFormat);
    device->DrawPrimitiveUP(kGpuPtTriangleStrip, 2, strip, sizeof(ScreenVertex));
}

class Occlusion : public DeviceTest {
protected:
    void TearDown() override {
        for (C3DLowOcclusionQuery* n : nodes) delete n;
        nodes.clear();
        DeviceTest::TearDown();
    }
    C3DLowOcclusionQuery* node() {
        C3DLowOcclusionQuery* n = low->CreateOcclusionQuery();
        if (n) nodes.push_back(n);
        return n;
    }
    // A reset the device asks for, taken by the next frame.
    void resetThroughAFrame() {
        device()->SimulateLoss(kGpuLostResettable);
        ASSERT_EQ(frame(), 1);
        ASSERT_EQ(device()->TestCooperativeLevel(), kGpuOk) << "the reset was refused";
    }
    std::vector<C3DLowOcclusionQuery*> nodes;
};
}  // namespace

TEST_F(Occlusion, RealQueriesAnswerAtTheNextFrame) {
    open();
    ASSERT_TRUE(low->OcclusionQueriesSupported());
    EXPECT_EQ(low->OcclusionTarget(), nullptr);
    C3DLowOcclusionQuery* seen = node();
    C3DLowOcclusionQuery* hidden = node();
    C3DLowOcclusionQuery* idle = node();
    ASSERT_TRUE(seen && hidden && idle);
    EXPECT_NE(seen->query, nullptr);
    ASSERT_EQ(low->BeginFrame(), 1);
    low->BeginOcclusionQuery();
    EXPECT_EQ(seen->Begin(), 1);
    EXPECT_EQ(seen->Begin(), 0) << "a pending node is not started again";
    drawSquare(device(), 1, 1, 2, 2);
    seen->End();
    EXPECT_EQ(hidden->Begin(), 1);
    hidden->End();
    low->EndOcclusionQuery();
    low->EndFrame();
    EXPECT_FALSE(seen->IsVisible());
    ASSERT_EQ(frame(), 1);
    EXPECT_TRUE(seen->IsVisible());
    EXPECT_FALSE(seen->pending);
    EXPECT_FALSE(hidden->IsVisible());
    EXPECT_FALSE(hidden->pending);
    EXPECT_FALSE(idle->pending);
    EXPECT_EQ(seen->Begin(), 1);
    seen->End();
}

// A node pending when the device is reset has lost what it counted: the reset must not refuse
// for its query, and the node answers "not visible" and can be started again; the new queries
// answer as before.
TEST_F(Occlusion, RealQueriesSurviveAReset) {
    open();
    C3DLowOcclusionQuery* n = node();
    ASSERT_EQ(low->BeginFrame(), 1);
    ASSERT_EQ(n->Begin(), 1);
    drawSquare(device(), 1, 1, 2, 2);
    n->End();
    low->EndFrame();
    resetThroughAFrame();
    EXPECT_EQ(recorder->resetCount(), 1u);
    EXPECT_FALSE(n->pending);
    EXPECT_FALSE(n->IsVisible());
    ASSERT_NE(n->query, nullptr);
    ASSERT_EQ(low->BeginFrame(), 1);
    ASSERT_EQ(n->Begin(), 1);
    drawSquare(device(), 1, 1, 2, 2);
    n->End();
    low->EndFrame();
    ASSERT_EQ(frame(), 1);
    EXPECT_TRUE(n->IsVisible());
}

TEST_F(Occlusion, ANodeOutsideTheListIsReported) {
    open();
    C3DLowOcclusionQuery* n = low->CreateOcclusionQuery();
    ASSERT_TRUE(low->UnlinkOcclusionQuery(n));
    delete n;
    EXPECT_EQ(countDebugText("Error in C3DLowOcclusionQuery::~C3DLowOcclusionQuery(): query not found in list."), 1);
    // Nodes in the list leave it quietly.
    delete low->CreateOcclusionQuery();
    EXPECT_EQ(debugTexts().size(), 1u);
}

// Without query support the test items go into the read-back target, whose pixel at the stored
// position says whether something was drawn there.
class EmulatedOcclusion : public Occlusion {
protected:
    void SetUp() override {
        Occlusion::SetUp();
        GpuSystemOptions o;
        o.caps = kGpuCapsFixedFunction;
        open(64, 64, 32, true, o);
    }
};

TEST_F(EmulatedOcclusion, ThePixelAtThePointTellsItsVisibility) {
    EXPECT_FALSE(low->OcclusionQueriesSupported());
    ASSERT_NE(low->OcclusionTarget(), nullptr);
    C3DLowOcclusionQuery* centre = node();
    C3DLowOcclusionQuery* elsewhere = node();
    C3DLowOcclusionQuery* outside = node();
    C3DLowOcclusionQuery* far = node();
    ASSERT_TRUE(centre && elsewhere && outside && far);
    EXPECT_EQ(centre->query, nullptr);
    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFF000000u);
    low->BeginOcclusionQuery();
    // (0.5, 0.5) of a 64 x 64 target reads the pixel (32, 32); y runs upwards.
    centre->x = centre->y = 0.5f;
    elsewhere->x = 0.25f, elsewhere->y = 0.75f;  // pixel (16, 16)
    outside->x = 1.5f, outside->y = 0.5f;
    far->x = 3.0e30f, far->y = -1.0e30f;
    for (C3DLowOcclusionQuery* n : {centre, elsewhere, outside, far}) {
        EXPECT_EQ(n->Begin(), 1);
        n->End();
    }
    drawSquare(device(), 32, 32, 33, 33);
    low->EndOcclusionQuery();
    // The back buffer is the target again: a square drawn now does not reach the read-back.
    drawSquare(device(), 16, 16, 17, 17);
    low->EndFrame();
    ASSERT_EQ(frame(), 1);
    EXPECT_TRUE(centre->IsVisible());
    EXPECT_FALSE(elsewhere->IsVisible());
    EXPECT_FALSE(outside->IsVisible());
    EXPECT_FALSE(far->IsVisible());
    for (C3DLowOcclusionQuery* n : {centre, elsewhere, outside, far}) EXPECT_FALSE(n->pending);
    // The frame began with a black read-back target: the same node, tested again, is hidden.
    ASSERT_EQ(low->BeginFrame(), 1);
    low->BeginOcclusionQuery();
    centre->Begin();
    centre->End();
    low->EndOcclusionQuery();
    low->EndFrame();
    ASSERT_EQ(frame(), 1);
    EXPECT_FALSE(centre->IsVisible());
}

TEST_F(EmulatedOcclusion, TheReadBackTargetSurvivesAReset) {
    C3DLowOcclusionQuery* n = node();
    ASSERT_EQ(low->BeginFrame(), 1);
    low->BeginOcclusionQuery();
    n->x = n->y = 0.5f;
    n->Begin();
    n->End();
    drawSquare(device(), 32, 32, 33, 33);
    low->EndOcclusionQuery();
    low->EndFrame();
    resetThroughAFrame();
    EXPECT_FALSE(n->pending);
    EXPECT_FALSE(n->IsVisible());
    ASSERT_NE(low->OcclusionTarget(), nullptr);
    ASSERT_EQ(low->BeginFrame(), 1);
    low->BeginOcclusionQuery();
    ASSERT_EQ(n->Begin(), 1);
    n->End();
    drawSquare(device(), 32, 32, 33, 33);
    low->EndOcclusionQuery();
    low->EndFrame();
    ASSERT_EQ(frame(), 1);
    EXPECT_TRUE(n->IsVisible());
}

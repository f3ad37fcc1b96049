// The texture pool and the render copies across the device layer's frames: the pool is worked off
// to its budget, a tint stands in for its texture until the next frame begins, a reset in between
// leaves no lost render target in place, and TrimCaches empties the pool.
#include "render/device/device_fixture.h"

#include <vector>

namespace {

class TextureFrames : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        savedBudget_ = texturePoolBudget();
        open();
        manager().TrimPool(true);  // what creation let go
    }
    void TearDown() override {
        DeviceTest::TearDown();
        texturePoolBudget() = savedBudget_;
    }

    TextureManager& manager() { return *low->Textures(); }

    // An 8 x 8 texture of one colour, kept until the test ends.
    Texture* solid(std::uint32_t argb) {
        Texture* t = keep(low->CreateTexture(8, 8, 1, 3));
        const std::vector<std::uint32_t> pixels(64, argb);
        EXPECT_TRUE(t->LoadLevelFromMemory(0, pixels.data()));
        return t;
    }

    // n live textures of side x side, then all of them dead (and pooled).
    void dropTextures(int n, std::uint32_t side) {
        std::vector<Texture*> made;
        for (int i = 0; i < n; ++i) made.push_back(low->CreateTexture(side, side, 1, 3));
        for (Texture* t : made) delete t;
    }

    static std::uint32_t texel(Texture* t) {
        const std::uint32_t* p = t->LockForRead();
        const std::uint32_t v = p ? p[0] : 0;
        t->UnlockRead();
        return v;
    }

    // A tint as the scene's resource links apply one: a render copy for one frame, drawn into.
    void tint(Texture* t, std::uint32_t colour) {
        ASSERT_EQ(low->BeginFrame(), 1);
        t->MakeRenderCopy(1);
        ASSERT_TRUE(t->hasRenderCopy());
        low->TintTexture(t, colour);
        low->EndFrame();
    }

private:
    std::uint32_t savedBudget_ = 0;
};

TEST_F(TextureFrames, EachFrameTrimsThePoolByAtMostTwoTexturesUntilItIsWithinItsBudget) {
    constexpr std::int64_t kBytes = 64 * 64 * 4;
    dropTextures(6, 64);
    ASSERT_EQ(manager().poolCount(), 6);
    const std::int64_t total = manager().totalBytes();
    low->SetBudgets(static_cast<std::uint32_t>(2 * kBytes), vertexPoolBudget());
    const int expected[] = {4, 2, 2, 2};
    for (int pooled : expected) {
        ASSERT_EQ(frame(), 1);
        EXPECT_EQ(manager().poolCount(), pooled);
        EXPECT_EQ(manager().poolBytes(), pooled * kBytes);
    }
    EXPECT_EQ(manager().totalBytes(), total - 4 * kBytes) << "what the pool let go is gone";
    EXPECT_EQ(countDebugText("Error Releasing texture but still not dealloced\n"), 0);
}

TEST_F(TextureFrames, ATintStandsInUntilTheNextFrameBeginsThenTheTextureItselfDrawsAgain) {
    Texture* t = solid(0xFFFF0000u);
    GpuTexture* original = t->device();
    tint(t, 0x800000FFu);
    EXPECT_NE(t->device(), original);
    ASSERT_EQ(low->BeginFrame(), 1);
    EXPECT_EQ(t->device(), original);
    EXPECT_FALSE(t->hasRenderCopy());
    EXPECT_EQ(manager().renderCopyCount(), 0);
    recorder->clear();
    low->DrawTexture2D(t);
    low->EndFrame();
    ASSERT_EQ(recorder->draws().size(), 1u);
    EXPECT_EQ(recorder->draws()[0].state.textures[0], original);
}

// The copy lives in the DEFAULT pool, so a reset loses what was drawn into it: the texture gets
// its own device texture back with the pixels it had, not the empty target made after the reset.
TEST_F(TextureFrames, AResetWhileATintStandsInGivesTheTextureBackWithItsOwnPixels) {
    Texture* t = solid(0xFF00FF00u);
    GpuTexture* original = t->device();
    tint(t, 0x80FF0000u);
    device()->SimulateLoss(kGpuLostResettable);
    ASSERT_EQ(low->BeginFrame(), 1);
    EXPECT_EQ(recorder->resetCount(), 1u);
    EXPECT_EQ(t->device(), original);
    EXPECT_FALSE(t->hasRenderCopy());
    EXPECT_FALSE(t->contentsLost());
    EXPECT_EQ(texel(t), 0xFF00FF00u);
    low->EndFrame();
    // Nothing of the DEFAULT pool is left over: the next reset is accepted too.
    device()->SimulateLoss(kGpuLostResettable);
    ASSERT_EQ(frame(), 1);
    EXPECT_EQ(recorder->resetCount(), 2u);
}

TEST_F(TextureFrames, TrimCachesEmptiesTheTexturePool) {
    const std::int64_t before = manager().totalBytes();
    dropTextures(3, 32);
    ASSERT_EQ(manager().poolCount(), 3);
    TrimCaches();
    EXPECT_EQ(manager().poolCount(), 0);
    EXPECT_EQ(manager().poolBytes(), 0);
    EXPECT_EQ(manager().totalBytes(), before);
}

}  // namespace

// The default data's effect texts read through the engine's readers: every particle definition,
// trail definition and flame file of content/system/effects loads, and each is what GameInit needs
// (the smoke and the sparks emit, the trail and the flame have their frames).
#include "render/scene/effects/particle_system.h"
#include "render/scene/effects/trail.h"
#include "render/scene/effects/welding.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

const std::string kEffects = VELMORA_CONTENT_DIR "/system/effects/";

TEST(EffectContent, TheDefaultEffectsLoad) {
    for (const char* name : {"smoke.txt", "sparks.txt"}) {
        const std::string text = readWholeFile((kEffects + name).c_str());
        ASSERT_FALSE(text.empty()) << name;
        std::string why;
        std::unique_ptr<ParticleSystemDef> def(ParticleSystemDef::parse(text.data(), text.size(), &why));
        ASSERT_NE(def, nullptr) << name << ": " << why;
        std::unique_ptr<ParticleSystem> s(ParticleSystem::create(def.get(), nullptr, nullptr));
        for (int i = 1; i <= 30; ++i) s->update(static_cast<float>(i) / 30.0f);
        EXPECT_GT(s->count, 10) << name;
        EXPECT_FALSE(s->stopped()) << name;
    }
    const std::string trail = readWholeFile((kEffects + "trail.txt").c_str());
    std::string why;
    std::unique_ptr<TrailDef> def(TrailDef::parse(trail.data(), trail.size(), &why));
    ASSERT_NE(def, nullptr) << why;
    EXPECT_EQ(def->maxCount, 120);
    const std::string flameText = readWholeFile((kEffects + "flame.txt").c_str());
    FlameAnim flame;
    ASSERT_TRUE(flame.parse(flameText.data(), flameText.size(), &why)) << why;
    EXPECT_EQ(flame.frames.size(), 4u);
    EXPECT_EQ(flame.type, kFlameWelding);
}

}  // namespace

// The blow that wrecks a car: its sparks fly as a running particle system at the contact and the
// wreck sound starts a voice, once.
#include "tests/vehicles/car/car_animate_fixture.h"

#include "framework/config_settings.h"
#include "physics/physics_world.h"
#include "physics/shape/physics_shape.h"
#include "support/ground_particles.h"
#include "vehicles/parts/contact_effects.h"
#include "vehicles/types/car_type.h"

namespace {

class CarWreck : public CarAnimateTest {
protected:
    void TearDown() override {
        engineSettings().deformation = 0.0f;
        sharedCarResources().contactParticles = saved_;
        CarAnimateTest::TearDown();
    }
    // A blow of strength s on the car body at a chassis point, from outside along the outward
    // direction.
    void hit(const Vector3& at, const Vector3& outward, float s) {
        RigidBody* chassis = car_->chassisBody();
        Joint j;
        j.bodyA.moveTo(chassis);
        j.pointA = at;
        j.normal = vec::neg(vec::rotate(chassis->getRotation(), outward));
        type_->contact(car_, &j, s, -1);
    }
    // The voices now playing or about to of a sound node.
    static int voicesOf(std::uint32_t sound) {
        int n = 0;
        for (int i = 0; i < kVoiceCount; ++i) {
            const Voice& v = VoiceManager::voice(i);
            if (v.state != kVoiceFree && static_cast<std::uint32_t>(v.instance) == sound) ++n;
        }
        return n;
    }
    int sparks() const { return groundParticles(car_->ref, "pscoll"); }

    ResourceRef saved_ = sharedCarResources().contactParticles;
};

TEST_F(CarWreck, TheLastBlowThrowsSparksAndPlaysTheWreckSoundOnce) {
    engineSettings().deformation = 1.0f;
    // A particle type with no source of its own, as the contact effect's is: the blow adds its burst.
    sharedCarResources().contactParticles = effectType(false, ParticleDomainText::point(1, 0.5f, 0), nullptr, false);
    const std::uint32_t wreck = soundNode(1.0f);
    car_->drivetrain->wreckSound.bindTyped(wreck, U_SOUND);
    type_->damageScale = 1.0f;
    ASSERT_EQ(sparks(), 0);

    // 12 is the car's resistance: a blow of 6 takes half its health and sends sparks, no wreck.
    VoiceManager::init();
    hit({0.0f, 0.55f, -1.95f}, {0.0f, 0.0f, -1.0f}, 6.0f);
    EXPECT_NEAR(car_->condition, 0.5f, 1e-5f);
    EXPECT_EQ(voicesOf(wreck), 0);
    frame();
    const int first = sparks();
    EXPECT_GT(first, 0) << "sparks at the blow";

    hit({0.0f, 0.55f, -1.95f}, {0.0f, 0.0f, -1.0f}, 6.0f);
    EXPECT_EQ(car_->condition, 0.0f);
    EXPECT_EQ(voicesOf(wreck), 1) << "the wreck sound started";
    frame();
    EXPECT_GT(sparks(), first) << "the wrecking blow's sparks as well";

    VoiceManager::init();
    hit({0.0f, 0.55f, -1.95f}, {0.0f, 0.0f, -1.0f}, 6.0f);
    EXPECT_EQ(voicesOf(wreck), 0) << "a wreck is wrecked once";
}

}  // namespace

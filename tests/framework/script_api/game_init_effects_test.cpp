// The effects the default data gives the car GameInit puts in the city: the particle type of its
// contacts (sparks that a blow or a scrape feeds through their source), and the tyre smoke and
// skid marks of the ground's surfaces under its wheels.
#include "physics/elements/wheel_suspension.h"
#include "physics/shape/collision_geometry.h"
#include "render/scene/effects/particle_actions.h"
#include "render/scene/effects/particle_system.h"
#include "render/scene/scene_hooks.h"
#include "resources/typed/render_object_node.h"
#include "support/ground_particles.h"
#include "tests/framework/script_api/game_init_world.h"
#include "vehicles/drivetrain/drivetrain.h"
#include "vehicles/parts/contact_effects.h"

namespace {

// With the scene's render types and particle systems, which the framework's own tests leave out.
class GameInitEffects : public GameInitWorld {
protected:
    void afterWorldStopped() override {
        GameInitWorld::afterWorldStopped();
        uninstallSceneHooks();
    }
    // Once the file layer is up, as the game main does it.
    void editData() override {
        ASSERT_TRUE(withoutRivals());
        installSceneHooks();
    }

    // The loaded effect definition of a render type, or null.
    static const RenderObjectNode* effectType(const ResourceRef& type) {
        if (!type.node() || !type.fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f)) return nullptr;
        return dynamic_cast<const RenderObjectNode*>(type.node());
    }
    // The emitters of the scrape and the skid feed a particle type's source "s0" every frame.
    static bool fedParticles(const ResourceRef& type) {
        const RenderObjectNode* n = effectType(type);
        ParticleSystemDef* def = n ? n->payload.particleDef : nullptr;
        const ParticleAction* s0 = def ? def->findAction("s0") : nullptr;
        return s0 && s0->typeId == kActionSource;
    }
};

TEST_F(GameInitEffects, TheCarsContactsAndWheelsFindTheirEffectTypes) {
    gameWorld().beginRun();
    runFor(1.0f);
    CarInstance* car = findCar();
    ASSERT_NE(car, nullptr) << "GameInit made no car";

    EXPECT_TRUE(fedParticles(sharedCarResources().contactParticles)) << "particles.rpk 262";
    EXPECT_EQ(sharedCarResources().animateParticles.id(), sharedCarResources().contactParticles.id());

    // Awake, its wheels find the ground's surface under them.
    car->topBody()->wake();
    frames(2);
    for (int i = 0; i < car->wheelCount(); ++i) {
        const WheelSuspension* e = car->wheel(i).element();
        ASSERT_NE(e, nullptr);
        const auto* surface = e->material.owner<CollisionGeometry>();
        ASSERT_NE(surface, nullptr) << "wheel " << i << " stands on the ground";
        EXPECT_TRUE(fedParticles(surface->skidParticles)) << "wheel " << i << ": particles.rpk 2";
        const RenderObjectNode* marks = effectType(surface->skidMarks);
        ASSERT_NE(marks, nullptr) << "wheel " << i << ": particles.rpk 10";
        EXPECT_NE(marks->payload.trailDef, nullptr) << "wheel " << i;
    }

    // A blow at the car's side throws its burst of sparks, though the type has a source of its own.
    ASSERT_EQ(groundParticles(car->ref, "pscoll"), 0);
    const Vector3 at = position(car);
    contactBurst(car->ref, Vector3{at.x + 0.9f, at.y, at.z}, Vector3{1.0f, 1.0f, 0.0f}, 4.0f, 0.1f, 30);
    frames(1);
    EXPECT_GT(groundParticles(car->ref, "pscoll"), 0) << "sparks at the blow";
    EXPECT_EQ(readWholeFile("error.log"), "");
}

}  // namespace

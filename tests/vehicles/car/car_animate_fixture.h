// The fixture of the animate tests: a car settled on the ground of the object tests' world, with
// sound nodes in its engine tables, its type's impact and scrape sounds, and effect render types
// for the ground's surface; one animate pass reports the voices it asked for.
#pragma once

#include "tests/vehicles/types/type_fixture.h"

#include "support/sound_nodes.h"

#include "framework/handles/handle_ops.h"
#include "physics/body/rigid_body.h"
#include "physics/contact/joint.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/shape/collision_geometry.h"
#include "render/scene/effects/particle_actions.h"
#include "render/scene/effects/particle_system.h"
#include "render/scene/effects/trail.h"
#include "render/scene/instances/render_instance.h"
#include "resources/runtime_nodes.h"
#include "resources/typed/render_object_node.h"
#include "resources/typed/sound_node.h"
#include "resources/typed/typed_node.h"
#include "runtime/core/memory.h"
#include "runtime/sound/voice.h"
#include "tests/vehicles/car/car_text.h"
#include "tools/particle_writer.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <cstring>
#include <map>
#include <string>

// A voice asked for this frame: its pitch and volume.
struct HeardVoice {
    float pitch = 0.0f, volume = 0.0f;
};

class CarAnimateTest : public VehicleTypeTest {
protected:
    void SetUp() override {
        VehicleTypeTest::SetUp();
        VoiceManager::init();
        s.floor(0.0f, 300.0f);
        type_ = carType();
        GameInstanceNode* o = spawn("0,0.25,0,0,0,0");
        car_ = o ? static_cast<CarInstance*>(o->payload.nativeInstance) : nullptr;
        ASSERT_NE(car_, nullptr);
        scene::Scene::file(o);
        object_ = o;
        gameWorld().addToList(scene::refTo(o), kWantsControl);
        gameWorld().addToList(scene::refTo(o), kWantsDrive);
        // The car gets its own tables of one sound each over the whole range, reference speed 2000.
        car_->ownDrivetrain.reset(car_->drivetrain->clone());
        car_->drivetrain = car_->ownDrivetrain.get();
        up_ = table(car_->drivetrain->engineUpSounds, 0.5f);
        down_ = table(car_->drivetrain->engineDownSounds, 0.5f);
        car_->drivetrain->exhaustSounds.count = 0;
        type_->impactSound.bindTyped(soundNode(0.5f), U_SOUND);
        type_->scrapeSound.bindTyped(soundNode(0.5f), U_SOUND);
        car_->topBody()->wake();
        frame(30);  // settled on its wheels
        inView(1.0f);
    }
    void TearDown() override {
        forgetCar();
        gameWorld().setTimeScale(1.0f);
        VoiceManager::init();
        VehicleTypeTest::TearDown();
    }

    // The car's type, made from its definition.
    virtual CarType* carType() { return car(carText()); }
    // The car out of the world's lists, before anything destroys it.
    void forgetCar() {
        if (!object_) return;
        gameWorld().removeFromList(scene::refTo(object_), kWantsControl);
        gameWorld().removeFromList(scene::refTo(object_), kWantsDrive);
        object_ = nullptr;
    }
    void frame(int n = 1) {
        for (int i = 0; i < n; ++i) {
            gameWorld().controlObject(scene::kStep, scene::refTo(object_));
            scene::Scene::frame();
        }
    }
    // One animate pass of dt after the voices of the last were forgotten: what it asks for.
    std::map<std::uint32_t, HeardVoice> animate(float dt = 0.02f) {
        VoiceManager::init();
        type_->animate(car_, dt);
        std::map<std::uint32_t, HeardVoice> heard;
        for (int i = 0; i < kVoiceCount; ++i) {
            const Voice& v = VoiceManager::voice(i);
            if (v.state != kVoiceFree && v.owner == static_cast<int>(car_->ref.id()))
                heard[static_cast<std::uint32_t>(v.instance)] = HeardVoice{v.params.frequency, v.params.volume};
        }
        return heard;
    }
    // The size on screen a view asked of the car's node (0: no view draws it).
    void inView(float detail) { object_->requestedDetail = detail; }
    void awake() {
        car_->topBody()->wake();
        car_->drive.flags &= ~(kCarResting | kCarWoken);
    }

    // A loaded sound node of that volume whose sample has a voice slot.
    static std::uint32_t soundNode(float volume) { return loadedSoundNode(1, volume); }
    std::uint32_t table(SfxTable& t, float volume) {
        t.init();
        t.count = 1;
        const std::uint32_t id = soundNode(volume);
        t.items[0].sound.bindTyped(id, U_SOUND);
        t.items[0].pitch = 1.0f / 2000.0f;
        t.items[0].rangeMax = 100000.0f;
        return id;
    }
    // A render type whose definition is an effect read from text: a trail, or particles of a colour
    // rising from the source "s0" (or with no source of their own); drawn with the texture when one
    // is given.
    static ResourceRef effectType(bool trail, ParticleDomainText colour = ParticleDomainText::point(1, 1, 1),
                                  ResourceNode* texture = nullptr, bool source = true) {
        const std::string blank = "\r\n";
        void* block = memAlloc(static_cast<std::ptrdiff_t>(blank.size() + 1));
        std::memcpy(block, blank.c_str(), blank.size() + 1);
        auto* node = static_cast<RenderObjectNode*>(createRuntimeNode(ResourceRef(), U_TROBJECT, 0, "fx", block, blank.size() + 1));
        node->use(0x80000000, 1000.0f, 0.0f);
        if (trail) {
            const std::string text = "maxcount 50\nwidth 0.4 0.4\nheight 0.25\nuv_normal 0 0 1 1\nuv_end 0 0 1 1\n";
            node->payload.trailDef = TrailDef::parse(text.data(), text.size(), nullptr);
            node->payload.flags = 0x2000;
        } else {
            ParticleTextWriter w;
            w.state()
                .key("lifetime", ParticleDomainText::point(1, 0, 0))
                .key("source_color", colour)
                .key("source_size", ParticleDomainText::point(0.5f, 0, 0))
                .actions();
            if (source) w.action("source", "s0", {200}, {ParticleDomainText::point(0, 0, 0), ParticleDomainText::point(0, 1, 0)});
            const std::string text = w.action("move", "age", {}).build();
            node->payload.particleDef = ParticleSystemDef::parse(text.data(), text.size(), nullptr);
            node->payload.flags = 0x100;
        }
        if (texture) {
            node->payload.textures.resize(1);
            node->payload.textures[0].set(texture);
        }
        ResourceRef ref;
        ref.set(node);
        return ref;
    }
    // The surface under wheel 0, given smoke, marks and a skid sound.
    CollisionGeometry* dressSurface() {
        awake();
        frame(3);
        WheelSuspension* e = car_->wheel(0).element();
        auto* g = e->material.owner<CollisionGeometry>();
        if (!g) return nullptr;
        g->skidParticles = effectType(false);
        g->skidMarks = effectType(true);
        g->skidMarkColor = 0x80202020u;
        skid_ = soundNode(1.0f);
        g->skidSound.bindTyped(skid_, U_SOUND);
        return g;
    }
    void slip(float s) {
        for (int i = 0; i < car_->wheelCount(); ++i) car_->wheelDrive[static_cast<std::size_t>(i)].tyre.combinedSlip = s;
    }

    CarType* type_ = nullptr;
    CarInstance* car_ = nullptr;
    GameInstanceNode* object_ = nullptr;
    std::uint32_t up_ = 0, down_ = 0, skid_ = 0;
};

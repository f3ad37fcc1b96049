// Game objects that hear the physics: a native type whose objects keep every event they receive
// (with a copy of a joint's fields, since the joints of touch events are temporaries), count their
// control and drive calls, and answer the queries a test gives them.
#pragma once

#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "framework/objects/gametype.h"
#include "framework/world/events.h"
#include "physics/narrow/traffic.h"
#include "physics/scene_fixture.h"
#include "resources/resource_engine.h"

#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>

struct Heard {
    std::uint32_t to = 0;  // id of the object that received it
    int code = 0;
    bool isJoint = false;
    RigidBody* first = nullptr;
    RigidBody* second = nullptr;
    PhysicsFace* face = nullptr;
    Vector3 pointA{}, pointB{}, normal{};
    float gap = 0.0f, normalImpulse = 0.0f;
    bool isWater = false;
    WaterEvent water{};
    const void* record = nullptr;  // any other record, as sent
};

class ListenerType : public Gametype {
public:
    using Answer = std::function<int(void* out)>;

    int handleEvent(InstanceData* record, const ResourceRef&, int code, const EventParam& param) override {
        Heard h;
        h.to = record->ref.id();
        h.code = code;
        if (const auto* j = static_cast<const Joint*>(param.record(kEventRecordJoint))) {
            h.isJoint = true;
            h.first = j->first();
            h.second = j->second();
            h.face = j->face;
            h.pointA = j->pointA;
            h.pointB = j->pointB;
            h.normal = j->normal;
            h.gap = j->gap;
            h.normalImpulse = j->normalImpulse;
        } else if (const auto* w = static_cast<const WaterEvent*>(param.record(kEventRecordWater))) {
            h.isWater = true;
            h.water = *w;
        } else if (param.kind() == EventParam::Kind::Record) {
            h.record = param.record(kEventRecordObstacle);
        }
        heard.push_back(h);
        return 1;
    }
    int getInfo(InstanceData* record, int code, void* out) override {
        const auto it = answers.find({record ? record->ref.id() : 0u, code});
        return it == answers.end() ? 0 : it->second(out);
    }
    void control(InstanceData*, float) override { calls.push_back('c'); }
    void drive(InstanceData*, float) override { calls.push_back('d'); }

    // The events object got, optionally of one code.
    std::vector<Heard> of(const ResourceNode* object, int code = 0) const {
        std::vector<Heard> out;
        for (const Heard& h : heard)
            if (h.to == object->id && (code == 0 || h.code == code)) out.push_back(h);
        return out;
    }
    // Makes object answer code with value (copied into out) and non-zero.
    template <typename T> void answer(const ResourceNode* object, int code, T value) {
        answers[{object->id, code}] = [value](void* out) {
            if (out) std::memcpy(out, &value, sizeof value);
            return 1;
        };
    }

    std::vector<Heard> heard;
    std::vector<char> calls;
    std::map<std::pair<std::uint32_t, int>, Answer> answers;
};

class EventTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        listener = new ListenerType;
        type = makeType("listener", listener);
        ASSERT_NE(type, nullptr);
    }

    // A loaded game type of the native type, which the node deletes; a run-time one unless an id
    // is given.
    static GameType* makeType(const char* alias, Gametype* native, std::uint32_t id = 0) {
        return scene::Scene::type(alias, native, id);
    }

    // A game object that hears every event, under parent (the world by default).
    GameInstanceNode* hearing(const char* name, ResourceNode* parent = nullptr) {
        GameInstanceNode* o = s.object(name, parent, scene::refTo(type));
        o->payload.eventMask = 0xFFFFFFFFu;
        return o;
    }
    RigidBody* box(GameInstanceNode* o, Vector3 h, float mass, Vector3 at) {
        return scene::Scene::body(o, world.createShape(mass, kGeometryBox, h.x, h.y, h.z, nullptr), at);
    }
    // The static ground box of the scenes (top face at y = 0), in an object that hears.
    RigidBody* ground(GameInstanceNode* o) { return box(o, {scene::kGroundHalf, 0.5f, scene::kGroundHalf}, 0.0f, {0, -0.5f, 0}); }

    GameType* type = nullptr;
    ListenerType* listener = nullptr;
};

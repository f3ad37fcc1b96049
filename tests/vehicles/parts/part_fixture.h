// The fixture of the part instance tests: the vehicle type tests' world and pack, part objects made
// from their game types under the world object, text commands sent to them, and a recorder object
// that hears every text command a holder gets (a notification link from the holder), so that a test
// reads the messages installed parts send.
#pragma once

#include "framework/world/events.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/instance/physics_instance.h"
#include "tests/vehicles/types/type_fixture.h"
#include "vehicles/parts/part_instance.h"

#include <string>
#include <vector>

// A native type that keeps the texts of the text commands it gets.
class RecorderType : public Gametype {
public:
    static inline std::vector<std::string> heard;

    static Gametype* create(const char*, GameType*) { return new RecorderType; }
    InstanceData* createInstance(const ResourceRef& owner, const char* params) override {
        InstanceData* record = Gametype::createInstance(owner, params);
        GameRef::setEventMask(owner, kEventText);
        return record;
    }
    int handleEvent(InstanceData*, const ResourceRef&, int code, const EventParam& param) override {
        if (code == kEventText && param.text()) heard.push_back(param.text());
        return 1;
    }
};

class PartTest : public VehicleTypeTest {
protected:
    static constexpr std::uint32_t kRecorderType = 90;

    void SetUp() override {
        VehicleTypeTest::SetUp();
        // The links to the recorder go with their holders.
        gameObjectHooks().deleteNotifications = deleteNotifications;
        setGametypeFactory("button", RecorderType::create);
        RecorderType::heard.clear();
        addNode(kRecorderType, U_TGAME, "native button\n");
    }
    void TearDown() override {
        VehicleTypeTest::TearDown();
        setGametypeFactory("button", nullptr);
        gameObjectHooks().deleteNotifications = nullptr;
    }

    // An object of game type local, under parent (the world by default).
    GameInstanceNode* make(std::uint32_t local, const char* params = "0,0,0,0,0,0", ResourceNode* parent = nullptr,
                           const char* name = "part") {
        writePack();
        ResourceRef type;
        type.bindTyped(resourceEngine().idOf(kPack, local), U_TGAME);
        return createGameInstanceNode(scene::refTo(parent ? parent : s.world), type, params, name);
    }
    static PartInstance* record(ResourceNode* o) {
        auto* node = dynamic_cast<GameInstanceNode*>(o);
        return node ? static_cast<PartInstance*>(node->payload.nativeInstance) : nullptr;
    }
    static PartType* typeOf(ResourceNode* o) { return partOf(o).type; }
    // The global id of a local number of the pack.
    static std::int32_t global(std::uint32_t local) { return static_cast<std::int32_t>(resourceEngine().idOf(kPack, local)); }
    static std::string id(const ResourceNode* o) { return std::to_string(static_cast<std::int32_t>(o->id)); }

    // Event 16 with a text to an object, as another object (or nobody) sends it.
    static void command(ResourceNode* to, const std::string& text) {
        gameWorld().sendEvent(scene::refTo(to), ResourceRef(), kEventText, EventParam::ofText(text.c_str()), nullptr);
    }
    // "install" as an installer sends it: the part onto the holder's slot (0: any).
    static void install(ResourceNode* part, ResourceNode* installer, ResourceNode* holder, int slot = 0) {
        command(part, "install 0 " + id(installer) + " 0 " + (holder ? id(holder) : "0") + " " + std::to_string(slot));
    }
    // A recorder that hears what the holder is told; what it heard so far is cleared.
    void listenTo(ResourceNode* holder) {
        if (!recorder_) recorder_ = make(kRecorderType, "", nullptr, "recorder");
        GameRef::addNotification(scene::refTo(holder), scene::refTo(recorder_), kEventText, 0, EventParam(), nullptr);
        RecorderType::heard.clear();
    }
    static std::vector<std::string>& heard() { return RecorderType::heard; }

    static SlotState& slotOf(ResourceNode* o, int index) { return record(o)->slot(index); }
    static RigidBody* compoundOf(ResourceNode* o) { return PhysicsRef::bodyOf(record(o)->physics); }
    static RigidBody* mainBodyOf(ResourceNode* o) { return physicsBodyOf(record(o)->mainBody.node()); }

private:
    GameInstanceNode* recorder_ = nullptr;
};

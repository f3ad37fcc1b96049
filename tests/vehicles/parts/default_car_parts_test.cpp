// The default data's car as the game makes it: its stock parts made from their game types in
// "cars.rpk" and installed on it as it is created, every one on its own slot.
#include "tests/vehicles/parts/part_fixture.h"

#include "framework/config_settings.h"
#include "framework/world/game_world.h"
#include "physics/contact/joint.h"
#include "render/device/vertex_layout.h"
#include "render/scene/gfx_engine.h"
#include "render/scene/meshes/mesh_resource.h"
#include "resources/instance_node.h"
#include "resources/typed/mesh_node.h"
#include "physics/body/rigid_body.h"
#include "physics/geometry/vec.h"
#include "tools/content_writer.h"
#include "vehicles/car/car_instance.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

class DefaultCarParts : public PartTest {
protected:
    void SetUp() override {
        PartTest::SetUp();
        std::string error;
        ASSERT_TRUE(writeDataFolder(VELMORA_CONTENT_DIR, ".", &error)) << error;
        writePack();
    }
};

TEST_F(DefaultCarParts, EveryStockPartGoesOntoASlotOfTheCompact) {
    ResourceRef carType;
    carType.bindTyped(resourceEngine().idOf("cars.rpk", 401), U_TGAME);
    GameInstanceNode* car = createGameInstanceNode(scene::refTo(s.world), carType, "0,0,0,0,0,0", "compact");
    ASSERT_NE(record(car), nullptr);
    std::vector<GameInstanceNode*> parts;
    for (ResourceNode* n = car->firstChild(); n; n = n->nextSibling())
        if (auto* o = dynamic_cast<GameInstanceNode*>(n); o && record(o)) parts.push_back(o);
    ASSERT_EQ(parts.size(), 19u) << "one for each stock part line";

    PartInstance* c = record(car);
    std::set<int> taken;
    for (GameInstanceNode* part : parts) {
        PartInstance* p = record(part);
        ASSERT_EQ(p->slotCount(), 1);
        EXPECT_EQ(p->partState, kPartInstalled) << part->id;
        const SlotState& own = p->slot(0);
        EXPECT_EQ(own.part.node(), car);
        EXPECT_TRUE(taken.insert(own.otherSlot).second) << "slot " << own.otherSlot << " twice";
        // Wheels wait on their four bolts; the rest hang on the car, and it is their holder.
        const bool wheel = own.otherSlot >= 1 && own.otherSlot <= 4;
        EXPECT_EQ(own.flags, wheel ? kSlotPending : kSlotHangs) << "slot " << own.otherSlot;
        EXPECT_EQ(p->holder.node(), wheel ? part : car);
        EXPECT_EQ(compoundOf(part)->parent == compoundOf(car), !wheel);
    }
    EXPECT_EQ(taken.size(), 19u);
    EXPECT_EQ(c->installedCount, 15);
    EXPECT_EQ(typeOf(car)->getInfo(c, kQueryFreeSlots, nullptr), 4) << "the wheel slots count as free until bolted";
    EXPECT_EQ(errorLog(), "");
}

// A new colour given to the car reaches every part installed on it; asking only changes nothing.
TEST_F(DefaultCarParts, TheCompactsColourGoesToItsInstalledParts) {
    ResourceRef carType;
    carType.bindTyped(resourceEngine().idOf("cars.rpk", 401), U_TGAME);
    GameInstanceNode* car = createGameInstanceNode(scene::refTo(s.world), carType, "0,0,0,0,0,0", "compact");
    PartInstance* c = record(car);
    ASSERT_NE(c, nullptr);
    for (const std::int32_t asked : {5, 0}) {
        SCOPED_TRACE(asked);
        std::int32_t value = asked;
        EXPECT_EQ(gameWorld().getInfo(scene::refTo(car), 60, &value), 5);
        EXPECT_EQ(c->createParam, 5);
        int installed = 0;
        for (const ListLink* l = c->installedParts.first(); l; l = l->next()) {
            const PartInstance* p = record(static_cast<const ObjectRefNode*>(l)->ref.node());
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->createParam, 5) << "part " << static_cast<const ObjectRefNode*>(l)->ref.id();
            ++installed;
        }
        EXPECT_EQ(installed, c->installedCount);
    }
}

TEST_F(DefaultCarParts, TheCompactsDoorsBonnetAndBootLidOpenOutward) {
    s.floor(0.0f, 300.0f);
    ResourceRef carType;
    carType.bindTyped(resourceEngine().idOf("cars.rpk", 401), U_TGAME);
    GameInstanceNode* node = createGameInstanceNode(scene::refTo(s.world), carType, "0,0.3,0,0,0,0", "compact");
    auto* car = static_cast<CarInstance*>(record(node));
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(car->flapCount, 4) << "two doors, the bonnet and the boot lid";
    scene::Scene::file(node);
    gameWorld().addToList(scene::refTo(node), kWantsDrive);
    // How far a part lies outside the car's body box (0.85 x 0.3 x 1.95 about (0, 0.55, 0) in the
    // definition's frame), read in the frame of the slots: the left door's slot is given at
    // (-0.88, 0.75, -0.05).
    const SlotState& door = car->slot(typeOf(node)->slotIndexOf(7));
    const RigidBody* frame = PhysicsRef::bodyOf(door.body);
    ASSERT_NE(frame, nullptr);
    const Vector3 origin = vec::sub(Vector3{-0.88f, 0.75f, -0.05f}, door.position);
    const auto away = [&](const RigidBody* b) {
        const Vector3 p = vec::add(origin, vec::rotateT(frame->getRotation(), vec::sub(b->currentState().position,
                                                                                    frame->currentState().position)));
        return std::fmax(std::fabs(p.x) - 0.85f, std::fmax(p.y - 0.85f, std::fabs(p.z) - 1.95f));
    };
    float shut[4];
    for (int i = 0; i < 4; ++i) {
        RigidBody* body = car->flaps[i].partBody.owner<RigidBody>();
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(car->flaps[i].flags, kFlapLocked);
        shut[i] = away(body);
        PartOf part = partOf(body->owner);
        ASSERT_TRUE(part);
        EXPECT_EQ(part.type->flap(part.instance, 2), 1);
    }
    car->chassisBody()->attachmentRoot()->wake();
    for (int i = 0; i < 120; ++i) scene::Scene::frame();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const FlapState& f = car->flaps[i];
        EXPECT_LT(shut[i], 0.05f) << "shut, on the body";
        EXPECT_GT(away(f.partBody.owner<RigidBody>()), 0.15f) << "it opens out of the body";
        EXPECT_GT(f.angle, 0.5f * f.definition->params[1]) << "toward its open limit (the boot lid's weight holds it short)";
    }
    gameWorld().removeFromList(scene::refTo(node), kWantsDrive);
    EXPECT_EQ(errorLog(), "");
}

// The vertex positions of every part of a mesh, in order.
std::vector<Vector3> vertices(const ResourceRef& mesh) {
    std::vector<Vector3> out;
    auto* payload = dynamic_cast<MeshPayload*>(mesh.fetch(0x80000000u, 1.0f, 0.0f, 0.0f));
    auto* resource = payload ? dynamic_cast<MeshResource*>(payload->resource) : nullptr;
    if (!resource) return out;
    for (MeshGroup* g : resource->groups)
        for (MeshPart* part : g->parts)
            if (const VertexArray* a = part->vertexArray())
                for (std::uint32_t i = 0; i < a->count; ++i) {
                    a->readVertex(i);
                    out.push_back(Vector3{vertexRegisters().x, vertexRegisters().y, vertexRegisters().z});
                }
    return out;
}

TEST_F(DefaultCarParts, AHardBlowDentsTheCompactsOwnCopiesOfItsMeshAndTexture) {
    engineSettings().deformation = 1.0f;
    ResourceRef carType;
    carType.bindTyped(resourceEngine().idOf("cars.rpk", 401), U_TGAME);
    GameInstanceNode* node = createGameInstanceNode(scene::refTo(s.world), carType, "0,0.3,0,0,0,0", "compact");
    auto* car = static_cast<CarInstance*>(record(node));
    ASSERT_NE(car, nullptr);
    PartType* type = typeOf(node);
    ASSERT_NE(type->mesh.node(), nullptr);
    ASSERT_EQ(car->mesh.node(), type->mesh.node());
    const std::vector<Vector3> before = vertices(car->mesh);
    ASSERT_FALSE(before.empty());
    // Head on at the left headlamp's slot, from the front (-z).
    Joint j;
    j.bodyA.moveTo(car->chassisBody());
    j.pointA = car->slot(type->slotIndexOf(16)).position;
    j.normal = Vector3{0.0f, 0.0f, 1.0f};
    static_cast<CarType*>(type)->contact(car, &j, 1.0f, -1);
    EXPECT_NE(car->mesh.node(), type->mesh.node()) << "a copy of its own";
    EXPECT_TRUE(isRuntimeId(car->mesh.id()));
    const std::vector<Vector3> after = vertices(car->mesh);
    ASSERT_EQ(after.size(), before.size());
    const auto movedFrom = [&](const std::vector<Vector3>& now) {
        int moved = 0;
        for (std::size_t i = 0; i < before.size() && i < now.size(); ++i)
            moved += vec::length(vec::sub(now[i], before[i])) > 1e-4f;
        return moved;
    };
    EXPECT_GT(movedFrom(after), 0) << "dented";
    EXPECT_EQ(movedFrom(vertices(type->mesh)), 0) << "the type's mesh is untouched";
    EXPECT_TRUE(isRuntimeId(car->texture.id())) << "the decal goes on its own texture";
    EXPECT_NE(gfxEngine().attachments.first(), nullptr) << "the decal waits for the car's batch";
    // No view draws here: the queued decal goes with the test.
    while (ListLink* l = gfxEngine().attachments.first()) delete l;
    engineSettings().deformation = 0.0f;
    EXPECT_EQ(errorLog(), "");
}

// A big decal sent to the car goes to every part of it, but only those whose render bound the
// ray passes (grown by half the decal) take it: a ray down through the bonnet's bound alone
// leaves one attachment, the bonnet's, and a ray that passes no bound none. The ray reaches back
// from its first point by its own length, and ends at its second.
TEST_F(DefaultCarParts, ABigDecalGoesOnlyToThePartsItsRayPasses) {
    ResourceRef carType;
    carType.bindTyped(resourceEngine().idOf("cars.rpk", 401), U_TGAME);
    GameInstanceNode* node = createGameInstanceNode(scene::refTo(s.world), carType, "0,0.3,0,0,0,0", "compact");
    ASSERT_NE(record(node), nullptr);
    // Every render bound far off, the bonnet's a sphere of 0.5 m round (0, 1, -1.5).
    std::vector<PartInstance*> all{record(node)};
    PartInstance* bonnet = nullptr;
    for (ResourceNode* n = node->firstChild(); n; n = n->nextSibling())
        if (PartInstance* p = record(n)) {
            all.push_back(p);
            if (typeOf(n)->category == 5) bonnet = p;
        }
    ASSERT_NE(bonnet, nullptr);
    for (PartInstance* p : all)
        for (int i = 0; i < p->renderObjectCount; ++i)
            if (auto* instance = dynamic_cast<InstanceNode*>(p->renderObjects[i].node())) {
                instance->bound.mode = kBoundSphere;
                const bool near = p == bonnet;
                const float b[6] = {0.0f, near ? 1.0f : 0.0f, near ? -1.5f : 1000.0f, 0.5f, 0.5f, 0.5f};
                std::copy(b, b + 6, instance->bound.v);
            }
    const auto attachments = [] {
        int n = 0;
        for (ListLink* l = gfxEngine().attachments.first(); l; l = l->next()) ++n;
        return n;
    };
    const struct {
        const char* ray;
        int taken;
    } cases[] = {
        {"0,-10,-1.5 0,10,-1.5", 1},     // down through the bonnet's sphere
        {"0.7,-10,-1.5 0.7,10,-1.5", 1},  // beside it, within half the decal
        {"0.9,-10,-1.5 0.9,10,-1.5", 0},  // past that
        {"0,1,5 0,1,15", 1},             // behind the first point, by less than the ray's length
        {"0,1,-30 0,1,-20", 0},          // past the second point
    };
    for (const auto& c : cases) {
        command(node, std::string("bigdecal -1,") + std::to_string(resourceEngine().idOf("cars.rpk", 211)) + " " + c.ray + " 0.5 0 1 0");
        EXPECT_EQ(attachments(), c.taken) << c.ray;
        while (ListLink* l = gfxEngine().attachments.first()) delete l;
    }
    EXPECT_EQ(errorLog(), "");
}

}  // namespace

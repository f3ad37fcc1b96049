// The default data's car: the data folder made from content/ by the build's own writer, its
// "cars.rpk" game types read by the car and part types from their definition files, every number
// they name bound to a node of its kind, and every mesh read by the collision-mesh reader, with
// nothing logged as an error.
#include "tests/vehicles/types/type_fixture.h"

#include "physics/shape/collision_mesh.h"
#include "resources/typed/render_object_node.h"
#include "tools/content_writer.h"

#include <filesystem>

namespace {

constexpr const char* kCars = "cars.rpk";
constexpr std::uint32_t kCompact = 401;
constexpr std::uint32_t kLastPart = 413;

class DefaultCar : public VehicleTypeTest {
protected:
    void SetUp() override {
        VehicleTypeTest::SetUp();
        std::string error;
        ASSERT_TRUE(writeDataFolder(VELMORA_CONTENT_DIR, ".", &error)) << error;
    }
    static PartType* typeOf(std::uint32_t local) {
        ResourceNode* node = resourceEngine().getNode(resourceEngine().idOf(kCars, local), U_TGAME);
        GameTypePayload* p = gameTypePayloadOf(node, kUseLoadNow);
        return p ? dynamic_cast<PartType*>(p->nativeType) : nullptr;
    }
    static float massOf(const PartType* t) {
        float kg = 0.0f;
        for (int i = 0; i < t->bodyCount; ++i)
            if (const PhysicsShape* s = t->bodies[i].shape(); s && s->inverseMass > 0.0f) kg += 1.0f / s->inverseMass;
        return kg;
    }
};

TEST_F(DefaultCar, EveryTypeReadsItsDefinitionWithoutAnError) {
    for (std::uint32_t local = kCompact; local <= kLastPart; ++local) {
        PartType* t = typeOf(local);
        ASSERT_NE(t, nullptr) << "game type " << local;
        EXPECT_EQ(t->loadCount, 1) << local;
        EXPECT_GT(t->bodyCount, 0) << local;
        EXPECT_GE(t->mainBody, 0) << local;
        for (int i = 0; i < t->bodyCount; ++i) {
            const PartBodyDef& b = t->bodies[i];
            if (b.kind == kBodyRender) {
                ASSERT_NE(b.resource.node(), nullptr) << local << " entry " << i;
                // Render objects, or the car's lamps, which are lights
                EXPECT_TRUE(b.resource.node()->type == U_TROBJECT || b.resource.node()->type == U_TRLIGHT)
                    << local << " entry " << i << " is of type " << b.resource.node()->type;
            } else {
                EXPECT_NE(b.shape(), nullptr) << local << " entry " << i;
            }
        }
    }
    EXPECT_EQ(errorLog(), "");
}

TEST_F(DefaultCar, TheCompactHasItsWheelsSlotsAndStockParts) {
    auto* car = dynamic_cast<CarType*>(typeOf(kCompact));
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->wheelCount, 4);
    EXPECT_EQ(car->slotCount, 19);
    EXPECT_EQ(car->carFlags & kCarHasSlots, kCarHasSlots);
    EXPECT_EQ(car->driverSeat, 0);
    EXPECT_EQ(car->drivetrain->gearCount, 5);
    EXPECT_EQ(car->drivetrain->torqueCurve.size(), 6u);
    // It faces -z, as every car drives: the steered, driven wheels in front, at -z.
    for (int i = 0; i < car->wheelCount; ++i) {
        const CarWheelDef& w = car->wheels[i];
        EXPECT_EQ(w.steerShare > 0.0f, w.position.z < 0.0f) << "wheel " << i;
        EXPECT_EQ(w.driveShare > 0.0f, w.position.z < 0.0f) << "wheel " << i;
    }
    EXPECT_LT(car->centreOfMass.z, 0.0f) << "the engine's weight is in front";
    // Each slot takes a part type of the pack; each wheel slot holds its wheel by four bolts.
    for (const ListLink* l = car->slots.first(); l; l = l->next()) {
        const auto* slot = static_cast<const PartSlot*>(l);
        const auto* link = static_cast<const SlotLink*>(slot->compatible.first());
        ASSERT_NE(link, nullptr) << "slot " << slot->slotId;
        EXPECT_NE(resourceEngine().getNode(static_cast<std::uint32_t>(link->partType), U_TGAME), nullptr) << slot->slotId;
        EXPECT_EQ(slot->boltCount, slot->slotId <= 4 ? 4 : 0) << slot->slotId;
        EXPECT_EQ(slot->flap != nullptr, slot->slotId >= 7 && slot->slotId <= 10) << "hinged slots " << slot->slotId;
    }
    // With its stock parts and the wheels' own bodies the compact weighs about 1,200 kg.
    float kg = massOf(car);
    int stock = 0;
    for (const ListLink* l = car->stockParts.first(); l; l = l->next(), ++stock) {
        ResourceNode* type = static_cast<const StockPartRef*>(l)->gameType.node();
        ASSERT_NE(type, nullptr);
        GameTypePayload* p = gameTypePayloadOf(type, kUseLoadNow);
        const auto* part = p ? dynamic_cast<const PartType*>(p->nativeType) : nullptr;
        ASSERT_NE(part, nullptr);
        kg += massOf(part);
    }
    for (int i = 0; i < car->wheelCount; ++i) kg += 1.0f / car->wheels[i].shape()->inverseMass;
    EXPECT_EQ(stock, 19);
    EXPECT_GT(kg, 1100.0f);
    EXPECT_LT(kg, 1300.0f);
    EXPECT_EQ(errorLog(), "");
}

TEST_F(DefaultCar, EveryRenderObjectHasItsMeshAndTextureAndEveryMeshReads) {
    for (std::uint32_t local = 301; local <= 313; ++local) {
        ResourceNode* node = resourceEngine().getNode(resourceEngine().idOf(kCars, local), U_TROBJECT);
        ASSERT_NE(node, nullptr) << local;
        auto* p = dynamic_cast<RenderObjectPayload*>(node->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f));
        ASSERT_NE(p, nullptr) << local;
        ASSERT_NE(p->mesh.node(), nullptr) << local;
        EXPECT_EQ(p->mesh.node()->type, U_MESH);
        ASSERT_FALSE(p->textures.empty()) << local;
        EXPECT_EQ(p->textures[0].node()->type, U_TEXTURE);
    }
    int meshes = 0;
    for (const auto& f : std::filesystem::directory_iterator("vehicles/compact")) {
        if (f.path().extension() != ".scx") continue;
        CollisionGeometry g;
        loadCollisionMesh(f.path().string().c_str(), &g);
        EXPECT_GT(g.vertexCount, 0) << f.path();
        EXPECT_GT(g.faceCount, 0) << f.path();
        g.freeMesh();
        ++meshes;
    }
    EXPECT_EQ(meshes, 13);
    EXPECT_EQ(errorLog(), "");
}

}  // namespace

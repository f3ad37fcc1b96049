// A car's level of detail: the wheels' render objects follow the level as the part's do.
#include "tests/vehicles/parts/part_fixture.h"

#include "vehicles/car/car_instance.h"

#include <cstring>

namespace {

// Two levels below 0.5 and one above; the wheel wears object 0x21 at level 0 and 0x22 from
// level 1, the body object 0x23 at every level.
const char* const kCar =
    "body 0 0.55 0  0 0 0  1000 box 0.85 0.3 1.95\n"
    "render 0x23 0 0 0 0 0 0\nlod 0 2\n"
    "lods 2 0.2 0.5\n"
    "type 16 sphere 0.3\nspring 0.22 0.07 0.35\nwheel -0.72 0.3 -1.25  0 0 0  1 1 1\n"
    "render 0x21 0 0 0 0 0 0\nlod 0 0\n"
    "render 0x22 0 0 0 0 0 0\nlod 1 2\n"
    "nodriver\n";

class CarLod : public PartTest {
protected:
    void SetUp() override {
        PartTest::SetUp();
        for (std::uint32_t local : {0x21u, 0x22u, 0x23u}) addNode(local, U_TRLIGHT);
        define(kCar, 1, "car");
        writePack();
    }
    // The render objects the car shows on its wheel, by their types' local numbers.
    static std::vector<std::uint32_t> wheelObjects(const CarInstance* car, const CarType* type) {
        std::vector<std::uint32_t> out;
        for (int i = 0; i < car->renderObjectCount; ++i) {
            const ResourceNode* n = car->renderObjects[i].node();
            if (!n || std::strcmp(n->alias, "r_wheel") != 0) continue;
            const PartBodyDef& b = type->bodies[car->renderDefIndex[i]];
            out.push_back(b.resource.id() == static_cast<std::uint32_t>(global(0x21)) ? 0x21u : 0x22u);
        }
        return out;
    }
};

TEST_F(CarLod, TheWheelsObjectsFollowTheLevelOfDetail) {
    GameInstanceNode* node = make(1);
    auto* car = static_cast<CarInstance*>(record(node));
    ASSERT_NE(car, nullptr);
    auto* type = static_cast<CarType*>(typeOf(node));
    const struct {
        float detail;
        std::uint32_t wheel;
        float low, high;
    } cases[] = {{0.1f, 0x21, 0.0f, 0.2f}, {0.9f, 0x22, 0.5f, 1.0f}, {0.3f, 0x22, 0.2f, 0.5f}, {0.05f, 0x21, 0.0f, 0.2f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        float low = -1.0f, high = -1.0f;
        type->selectLod(car, &low, &high, c.detail);
        EXPECT_EQ(wheelObjects(car, type), std::vector<std::uint32_t>{c.wheel});
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
        int bodies = 0;
        for (int i = 0; i < car->renderObjectCount; ++i)
            bodies += std::strcmp(car->renderObjects[i].node()->alias, "part_r_o") == 0;
        EXPECT_EQ(bodies, 1) << "the body's object stays";
    }
}

}  // namespace

// The fixture of the car and part type tests: the object tests' world and pack (the types' numbers
// are local numbers of "objects.rpk"), the factories of "part" and "car", and the packs whose
// numbered nodes the types bind by default.
#pragma once

#include "tests/objects/object_fixture.h"
#include "vehicles/types/car_type.h"
#include "vehicles/types/part_type.h"

#include <initializer_list>

class VehicleTypeTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        registerVehicleTypes();
    }
    void TearDown() override {
        ObjectTest::TearDown();
        registerVehicleTypes(false);
    }

    PartType* part(const std::string& text, std::uint32_t local = 1) { return defineType<PartType>(text, local, "part"); }
    CarType* car(const std::string& text, std::uint32_t local = 1) { return defineType<CarType>(text, local, "car"); }

    // A pack file of empty nodes of one type, one for each local number.
    static void writeNumberedPack(const char* file, int type, std::initializer_list<std::uint32_t> numbers) {
        PackWriter w;
        for (std::uint32_t n : numbers) {
            PackNodeRecord node;
            node.id = n;
            node.type = static_cast<std::uint8_t>(type);
            node.alias = "n" + std::to_string(n);
            w.addNode(node);
        }
        ASSERT_TRUE(w.writeFile(file));
    }
    static ResourceNode* nodeOf(const char* pack, std::uint32_t n, int type) {
        return resourceEngine().getNode(resourceEngine().idOf(pack, n), type);
    }
};

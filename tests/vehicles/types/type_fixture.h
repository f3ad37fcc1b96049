// The fixture of the car and part type tests: the object tests' world and pack (the types' numbers
// are local numbers of "objects.rpk"), the factories of "part" and "car", and the packs whose
// numbered nodes the types bind by default.
#pragma once

#include "tests/objects/object_fixture.h"
#include "tests/vehicles/vehicles_fixture.h"
#include "vehicles/types/car_type.h"
#include "vehicles/types/part_type.h"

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
};

// The traffic the car tests stand in for: agents 5 and 6 at 10 m/s, each keeping a car type and a
// colour variant, and counting the agents released. The agents are tokens the cars only hold.
#pragma once

#include "resources/resource_ref.h"
#include "vehicles/car/car_traffic.h"

#include <cstdint>

struct FakeTrafficSide final : public CarTrafficSide {
    ResourceRef carTypes[2];
    std::int32_t variants[2] = {3, 4};
    int released = 0;

    FakeTrafficSide() { installCarTrafficSide(this); }
    ~FakeTrafficSide() override {
        installCarTrafficSide(nullptr);
        for (ResourceRef& r : carTypes) r.release();
    }
    TrafficAgent* agent(std::uint32_t handle) {
        return handle == 5 || handle == 6 ? reinterpret_cast<TrafficAgent*>(&tokens_[handle - 5]) : nullptr;
    }

    void syncToCar(TrafficAgent*) override {}
    float speedOf(const TrafficAgent* a) override { return indexOf(a) >= 0 ? 10.0f : 0.0f; }
    ResourceRef* carTypeOf(TrafficAgent* a) override { return indexOf(a) >= 0 ? &carTypes[indexOf(a)] : nullptr; }
    std::int32_t* variantOf(TrafficAgent* a) override { return indexOf(a) >= 0 ? &variants[indexOf(a)] : nullptr; }
    std::uint32_t handleOf(const TrafficAgent* a) override { return indexOf(a) >= 0 ? 5u + static_cast<std::uint32_t>(indexOf(a)) : 0u; }
    TrafficAgent* agentOf(std::uint32_t handle) override { return agent(handle); }
    void release(TrafficAgent*) override { ++released; }

private:
    int indexOf(const TrafficAgent* a) const {
        for (int i = 0; i < 2; ++i)
            if (a == reinterpret_cast<const TrafficAgent*>(&tokens_[i])) return i;
        return -1;
    }
    char tokens_[2] = {};
};

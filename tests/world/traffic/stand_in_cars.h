// Traffic cars as plain game objects without a type, for tests and benchmarks of the traffic: what
// the traffic asked of them is kept.
#pragma once

#include "framework/objects/game_object.h"
#include "world/traffic/traffic_cars.h"

#include <cstdint>
#include <map>
#include <vector>

// Cars as plain game objects without a type; what the traffic asked of them is kept.
class StandInCars final : public TrafficCars {
public:
    bool create(const ResourceRef& carType, const ResourceRef& parent, const char* params, ResourceRef* out) override {
        GameInstanceNode* node = createGameInstanceNode(parent, ResourceRef(), params, "traffic_car");
        out->set(node);
        if (node) typeOf[node->id] = carType.id(), parentOf[node->id] = parent.id(), created.push_back(node->id);
        return node != nullptr;
    }
    void destroy(const ResourceRef& car) override {
        destroyed.push_back(car.id());
        car.destroy();
    }
    void moveUnder(const ResourceRef& car, const ResourceRef& parent) override { parentOf[car.id()] = parent.id(); }
    void tellAgent(const ResourceRef& car, TrafficAgent* agent) override { agentOf[car.id()] = agent; }
    void giveVariant(const ResourceRef&, int) override {}
    int worth(const ResourceRef&) override { return worthValue; }
    bool dimensions(const ResourceRef&, TrafficCarBox* out) override {
        if (!box) return false;
        *out = *box;
        return true;
    }
    void place(const ResourceRef& car, const Vector3& p, const Ypr&) override { placedAt[car.id()] = p; }
    void stow(const ResourceRef& car, const Vector3& p) override { placedAt[car.id()] = p; }
    void drive(const ResourceRef& car, const TrafficCarPose& pose) override { driven[car.id()] = pose; }
    void impact(const ResourceRef& car) override { impacts.push_back(car.id()); }

    int worthValue = 100;
    const TrafficCarBox* box = nullptr;
    std::vector<std::uint32_t> created, destroyed, impacts;
    std::map<std::uint32_t, std::uint32_t> typeOf, parentOf;
    std::map<std::uint32_t, TrafficAgent*> agentOf;
    std::map<std::uint32_t, Vector3> placedAt;
    std::map<std::uint32_t, TrafficCarPose> driven;
};

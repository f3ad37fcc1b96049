// The cars of the traffic through the game world's calls on game objects, whatever their type.
#include "world/traffic/traffic_cars.h"

#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/world/event_param.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "runtime/containers/event_args.h"

namespace {

// The car's info queries.
constexpr int kQueryWorth = 15;
constexpr int kQueryAgent = 56;
constexpr int kQueryVariant = 60;
constexpr int kQueryWheelbase = 64;
constexpr int kQueryBox = 65;
constexpr int kQueryAxleRatio = 70;

// Holds no state: each call goes straight to the game world with the car's reference. The three
// reCreate calls hand over different argument counts: place packs 6 values, stow 15 and drive 16.
class WorldCars final : public TrafficCars {
public:
    bool create(const ResourceRef& carType, const ResourceRef& parent, const char* params, ResourceRef* out) override {
        GameInstanceNode* node = createGameInstanceNode(parent, carType, params, "traffic_car");
        // Set before the result is tested, so a failed creation also passes the null node on to
        // out instead of skipping the write.
        out->set(node);
        return node != nullptr;
    }
    void destroy(const ResourceRef& car) override { gameWorld().queueDestroy(car); }
    void moveUnder(const ResourceRef& car, const ResourceRef& parent) override { GameRef::setParent(car, parent); }
    // The query takes the address of the pointer, so a null agent reaches the car as a pointer to
    // null, not as a null argument.
    void tellAgent(const ResourceRef& car, TrafficAgent* agent) override { gameWorld().getInfo(car, kQueryAgent, &agent); }
    void giveVariant(const ResourceRef& car, int variant) override { gameWorld().getInfo(car, kQueryVariant, &variant); }
    // The query's answer, not its argument.
    int worth(const ResourceRef& car) override { return gameWorld().getInfo(car, kQueryWorth, nullptr); }
    bool dimensions(const ResourceRef& car, TrafficCarBox* out) override {
        float box[6] = {};
        // The first query that fails ends the chain, so on false out may already hold a new
        // wheelbase or axle ratio; min and max are written only once all three have answered.
        if (!gameWorld().getInfo(car, kQueryWheelbase, &out->wheelbase) || !gameWorld().getInfo(car, kQueryAxleRatio, &out->axleRatio) ||
            !gameWorld().getInfo(car, kQueryBox, box))
            return false;
        out->min = Vector3{box[0], box[1], box[2]};
        out->max = Vector3{box[3], box[4], box[5]};
        return true;
    }
    void place(const ResourceRef& car, const Vector3& p, const Ypr& o) override {
        EventArgs args;
        if (args.pack("ffffff", p.x, p.y, p.z, o.y, o.p, o.r)) GameRef::reCreate(car, &args);
    }
    void stow(const ResourceRef& car, const Vector3& p) override {
        EventArgs args;
        if (args.pack("fffffffffffffff", p.x, p.y, p.z, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f))
            GameRef::reCreate(car, &args);
    }
    void drive(const ResourceRef& car, const TrafficCarPose& k) override {
        EventArgs args;
        // The three zeros sit between velocity and steering. The indicator is the one integer,
        // cast to match the d that ends the format.
        if (args.pack("fffffffffffffffd", k.position.x, k.position.y, k.position.z, k.orientation.y, k.orientation.p,
                      k.orientation.r, k.velocity.x, k.velocity.y, k.velocity.z, 0.0f, 0.0f, 0.0f, k.steering, k.rolled,
                      k.pitch, static_cast<std::int32_t>(k.indicator)))
            GameRef::reCreate(car, &args);
    }
    void impact(const ResourceRef& car) override { gameWorld().sendEvent(car, ResourceRef(), kEventContact, EventParam(), nullptr); }
};

WorldCars gWorldCars;
// Not owned: whoever installs an object keeps it alive until another one or null replaces it.
TrafficCars* gInstalled = nullptr;

}  // namespace

TrafficCars& trafficCars() { return gInstalled ? *gInstalled : gWorldCars; }

void installTrafficCars(TrafficCars* cars) { gInstalled = cars; }

// The physics world as the game world reaches it: the PhysicsService that the game world's
// simulation step drives (one world step per sub-step, the drive calls inside it), with the body
// state of physics instances for the listener slots. installPhysics puts it in place before the
// game world starts, with the node kind of physics instances and the event hooks through which
// the framework reads contact records.
#pragma once

#include "framework/world_services.h"

class GameWorld;

class WorldPhysics : public PhysicsService {
public:
    void init() override;
    void shutdown() override;
    float maxStep() override;
    float time() override;
    void setTime(float seconds) override;
    void markNewFrame() override;
    int step(float dt) override;
    float& cost() override;
    bool bodyState(const ResourceRef& physicsInstance, Vector3* position, Vector3* velocity, Matrix34* rotation) override;
    void queueRefresh(const ResourceRef& object) override;
    void setWater(const Vector3& point, const Vector3& normal, float buoyancy, float drag) override;
    void addWaterLimit(const Vector3& point, const Vector3& normal) override;
    bool createStaticBody(ResourceRef& ref, const ResourceRef& parent, int kind, const Vector3& size,
                          const ResourceRef* resource, const char* name) override;
    void placeBody(const ResourceRef& physicsInstance, const Vector3& position, const Matrix34& rotation) override;
};

WorldPhysics& physicsService();
// The physics service, the physics instances' node kind and the contact-record hooks, for the
// game world (before it starts).
void installPhysics(GameWorld& world);

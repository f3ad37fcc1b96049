/*
 * Draws the marks of a contact: contactBurst adds a one-off particle source to the ground's
 * system, and dentMesh reaches a mesh's geometry and passes it to the deform routine. They share
 * no state and need no order between them.
 */
#include "vehicles/parts/contact_effects.h"

#include "framework/handles/handle_ops.h"
#include "render/scene/effects/particle_actions.h"
#include "render/scene/effects/particle_system.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/meshes/deform.h"
#include "render/scene/meshes/mesh_resource.h"
#include "resources/typed/mesh_node.h"
#include "vehicles/drivetrain/drivetrain.h"

namespace {

constexpr std::uint32_t kUseLoad = 0x80000000u;
constexpr std::uint32_t kUseParticles = 0x80000001u;
constexpr int kDeformRadial = 1;

}  // namespace

void contactBurst(const ResourceRef& object, const Vector3& at, const Vector3& velocity, float speed, float radius,
                  int count) {
    ResourceRef ground;
    if (count <= 0) return;
    if (!GameRef::getGround(object, &ground) || !ground.node()) return;
    ResourceRef system;
    if (!ParticleSystemRef::init(system, ground, sharedCarResources().contactParticles, nullptr, nullptr, "pscoll", 0.0f))
        return;
    // The burst is added beside any source of the type's own (a scrape's emitter feeds that one),
    // which the zero rate keeps quiet.
    auto* instance = dynamic_cast<RenderInstance*>(system.fetch(kUseParticles, 1.0f, 0.0f, 0.0f));
    if (ParticleSystem* particles = instance ? instance->particleSystem() : nullptr) {
        // The first sphere gives the starting points and the second the velocities. At speed 10
        // the velocity sphere has radius 5 and inner radius 1 about the given velocity.
        particles->actions.emplace_back(new DirectSourceAction("s0", static_cast<float>(count),
                                                               new SphereDomain(at, radius, 0.0f),
                                                               new SphereDomain(velocity, 0.5f * speed, 0.1f * speed)));
        particles->frequency = 0.0f;
    }
    system.release();
}

int dentMesh(const ResourceRef& mesh, const Vector3& centre, float radius, const Vector3& direction) {
    auto* payload = dynamic_cast<MeshPayload*>(mesh.fetch(kUseLoad, 1.0f, 0.0f, 0.0f));
    // dynamic_cast of a null pointer gives null, so a failed fetch and a payload of another kind
    // both end as 0 vertices moved.
    auto* resource = payload ? dynamic_cast<MeshResource*>(payload->resource) : nullptr;
    return resource ? deformMesh(*resource, centre, radius, direction, kDeformRadial) : 0;
}


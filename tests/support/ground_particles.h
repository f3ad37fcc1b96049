// The particles alive in an object's ground's particle systems of a name ("pscoll" the sparks of
// blows), each system stepped once: a frame without drawing leaves the scene's particle pass out.
#pragma once

#include "framework/handles/handle_ops.h"
#include "render/scene/effects/particle_system.h"
#include "render/scene/instances/render_instance.h"

#include <cstring>

// -1 when the object has no ground.
inline int groundParticles(const ResourceRef& object, const char* alias) {
    ResourceRef ground;
    if (!GameRef::getGround(object, &ground) || !ground.node()) return -1;
    int n = 0;
    for (ResourceNode* c = ground.node()->firstChild(); c; c = c->nextSibling()) {
        if (!c->alias || std::strcmp(c->alias, alias) != 0) continue;
        ResourceRef r;
        r.set(c);
        auto* instance = dynamic_cast<RenderInstance*>(r.fetch(0x80000000u, 1.0f, 0.0f, 0.0f));
        if (ParticleSystem* system = instance ? instance->particleSystem() : nullptr) {
            system->update(system->lastTime + 0.02f);
            n += system->count;
        }
    }
    return n;
}

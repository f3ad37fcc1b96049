// Surface-materials files: the input is the text, read into the surfaces of a ground whose shape
// lends them to its geometry, as the ground's creation reads its materials file. Numbers name
// nodes of the shared packs or none; a second read replaces the first one's surfaces.
#include "fuzz/fuzz_support.h"
#include "physics/physics_world.h"
#include "physics/shape/physics_shape.h"
#include "resources/resource_engine.h"
#include "world/ground/ground_type.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    resourceEngine().init();
    physicsWorld().init();
    {
        GroundInstance g;
        g.groundFriction = 1.25f;
        PhysicsShape* shape = physicsWorld().createShape(0.0f, kGeometryNone, 0.0f, 0.0f, 0.0f, nullptr);
        g.shapeLink.moveTo(shape);
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<char> text(data, data + size);
            GroundType::readSurfaces(&g, text.data(), text.size(), "fuzz.cfg");
        }
        const CollisionGeometry* geometry = shape->getGeometry();
        for (int i = 0; geometry && i < geometry->materialCount; ++i) {
            volatile float f = geometry->materials[i].friction;
            (void)f;
        }
        GroundType::freeSurfaces(&g);
        g.shapeLink.unlink();
        physicsWorld().deleteShape(shape);
    }
    physicsWorld().shutdown();
    resourceEngine().deinit();
    return 0;
}

// A car's level of detail: the part's render objects and the wheels' at the level the detail
// value falls in, and the band of detail the game object keeps it for.
#include "vehicles/car/car_instance.h"

#include "physics/shape/physics_shape.h"
#include "vehicles/parts/part_local.h"
#include "vehicles/types/car_type.h"

int CarType::selectLod(InstanceData* record, float* low, float* high, float detail) {
    auto* car = static_cast<CarInstance*>(record);
    if (!car || !parts::objectPayloadOf(car->ref)) return 0;
    const int lod = lods.levelOf(detail);
    if (!renderResourcesReady(car, lod)) return 0;
    // The part's rebuild lets go of the wheels' objects of other levels; the wheels' own come
    // after it.
    PartType::selectLod(record, low, high, detail);
    if (car->wheelCount() > 0) buildWheelRenderObjects(car, lod);
    return 0;
}

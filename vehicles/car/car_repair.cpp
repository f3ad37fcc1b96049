// What a repair puts back in the cockpit besides the wheels and slots: the steering wheel where
// its entry has it, and the driver figure bent onto the controls again; and the figure built
// anew once a blow has moved the pose targets it reaches for.
#include "vehicles/car/car_commands.h"

#include "physics/body/rigid_body.h"
#include "physics/geometry/vec.h"
#include "physics/shape/collision_geometry.h"
#include "physics/shape/physics_shape.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/parts/part_local.h"
#include "vehicles/types/car_type.h"

namespace {

// Where an entry's body sits in the part's compound as made: its centre of mass.
Vector3 entryCentre(const PartBodyDef& b) {
    Vector3 at = b.position;
    if (const PhysicsShape* shape = b.shape(); shape && shape->inverseMass > 0.0f)
        if (const CollisionGeometry* g = shape->getGeometry()) at = vec::add(at, vec::rotate(b.orientation, g->centreOfMass));
    return at;
}

}  // namespace

void restoreSteeringWheel(const CarType& type, CarInstance* car) {
    RigidBody* steer = car ? car->steerBody.owner<RigidBody>() : nullptr;
    if (!steer || !steer->attachment || type.steeringBody < 0 || type.steeringBody >= type.bodyCount) return;
    const PartBodyDef& def = type.bodies[type.steeringBody];
    Vector3 at = entryCentre(def);
    // The compound's offsets follow its centre of mass as parts come and go; the main body, which
    // no blow moves, carries that shift.
    const RigidBody* main = parts::bodyOf(car->mainBody);
    if (main && main != steer && main->attachment && type.mainBody >= 0 && type.mainBody < type.bodyCount)
        at = vec::add(at, vec::sub(main->attachment->offset, entryCentre(type.bodies[type.mainBody])));
    steer->attachment->offset = at;
    steer->attachment->matrix = def.orientation;
    steer->attachment->rotation.fromMatrix(def.orientation);
}

void rebuildMovedFigure(CarType& type, CarInstance* car) {
    if (!car || !car->driverPoseMoved) return;
    car->driverPoseMoved = false;
    if (type.driverSeat >= 0) type.buildDriverFigure(car, type.driverSeat);
}

// The driver figure in a seat: its head on the seat camera's node, its body at the seat pose, and
// inverse-kinematics chains that bend its feet onto the pedals, its hands onto the steering wheel
// and the gear stick and its neck toward the head, each bound to a bone of the car's first render
// object placed where that limb goes.
#include "vehicles/car/car_effects.h"

#include "physics/shape/physics_shape.h"
#include "vehicles/car/car_instance.h"

#include "framework/handles/handle_ops.h"
#include "physics/body/rigid_body.h"
#include "render/scene/instances/render_instance.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <cmath>

namespace {

RenderInstance* figureInstance(const ResourceRef& figure) {
    return figure.node() ? dynamic_cast<RenderInstance*>(figure.fetch(0x80000000u, 1.0f, 0.0f, 0.0f)) : nullptr;
}

int boneOf(const ResourceRef& ref, const char* name) { return RenderRef::getBoneId(ref, name); }

// Bone name of ref placed on node at position with the angles (yaw, pitch, roll).
int place(const ResourceRef& ref, const char* name, const ResourceRef& node, const Vector3& position, const Vector3& angles) {
    const int bone = boneOf(ref, name);
    const Ypr turn{angles.x, angles.y, angles.z};
    RenderRef::setMatrix(ref, bone, &node, &turn, &position);
    return bone;
}

}  // namespace

void CarType::buildDriverFigure(CarInstance* car, int seat) {
    if (!car || seat < 0 || seat >= kCarSeats) return;
    SeatFigure& f = car->fx.figures[seat];
    for (IkTarget*& t : f.targets) t = nullptr;
    for (int& c : f.chains) c = -1;
    const ResourceRef& figure = car->seats[seat].figure;
    const int cameraIndex = seat < seatCount ? seats[seat].cameras[0] : -1;
    const Drivetrain* d = car->drivetrain;
    if (!figure.node() || cameraIndex < 0 || cameraIndex >= kCarCameras || !d) return;
    // The node the head hangs on: what the camera's "bone00" holds, else the camera itself (an
    // internal camera is placed by its own entry and holds nothing there).
    const ResourceRef& camera = car->cameras[cameraIndex];
    ResourceRef head;
    Matrix44 at;
    if (!camera.node() || !RenderRef::getBoneMatrix(camera, boneOf(camera, "bone00"), &head, &at)) return;
    if (!head.node()) head.set(camera.node());
    const Vector3 none{0.0f, 0.0f, 0.0f};
    place(figure, "Bip01 Head", head, d->cameraCount > 0 ? d->cameras[0].position : none, none);
    const PoseTarget& body = d->poseTargets[kPoseSeat];
    Matrix34 r;
    r.fromYpr(Ypr{body.angles.x, body.angles.y, body.angles.z});
    Matrix44 m;
    m.setIdentity();
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) m.at(i, k) = r.at(k, i);
    m.at(3, 0) = body.position.x * 10.0f, m.at(3, 1) = body.position.y * 10.0f, m.at(3, 2) = body.position.z * 10.0f;
    for (const char* bone : {"Bip01", "bone00"}) RenderRef::setBoneMatrix(figure, boneOf(figure, bone), &head, &m);

    RenderInstance* instance = figureInstance(figure);
    if (!instance || !instance->prepareAnimation()) return;
    instance->clearIkTargets();
    const ResourceRef& car0 = car->renderObjects[0];
    const ResourceRef& main = car->mainBody;
    const auto chain = [&](int slot, const char* name, const char* end, Vector3 v, int length, const ResourceRef& target,
                           int bone) {
        const float offset[3] = {v.x, v.y, v.z};
        f.chains[slot] = instance->addIkChain(name, end, offset, length);
        if (f.chains[slot] >= 0) f.targets[slot] = instance->attachIkTarget(f.chains[slot], target, bone);
    };
    chain(kIkHead, "H", "Bip01 Neck", {0.7f, 0.0f, 0.0f}, 2, figure, boneOf(figure, "Bip01 Head"));
    const PoseTarget& left = d->poseTargets[kPoseFirstPedal];
    const PoseTarget& right = d->poseTargets[kPoseFirstPedal + 2];
    chain(kIkLeftFoot, "LF", "Bip01 L Foot", none, 2, car0, place(car0, "lfbone", main, left.position, left.angles));
    chain(kIkRightFoot, "RF", "Bip01 R Foot", none, 2, car0, place(car0, "rfbone", main, right.position, right.angles));
    const RigidBody* steering = car->steerBody.owner<RigidBody>();
    if (steering && steering->node.node()) {
        ResourceRef wheel;
        wheel.set(steering->node.node());
        const float radius = d->steeringWheelRadius, z = d->steeringWheelSecond;
        const float s1 = std::sin(1.0f), c1 = std::cos(1.0f);
        const float k = 10.0f * std::tan(1.0f) * (radius + 0.015f);
        chain(kIkLeftHand, "LH", "Bip01 L Hand", {0.6f, 0.0f, -0.3f}, 3, car0,
              place(car0, "lhbone", wheel, {-s1 * (radius - 0.015f), c1 * (radius - 0.015f), z}, none));
        chain(kIkRightHand, "RH", "Bip01 R Hand", {0.6f, 0.0f, -0.3f}, 3, car0,
              place(car0, "rhbone", wheel, {s1 * (radius - 0.015f), c1 * (radius - 0.015f), z}, none));
        const int stick = place(car0, "sthbone", wheel, {0.0f, (radius + 0.015f) / c1, z}, none);
        chain(kIkLeftShifter, "LHC", "Bip01 L Hand", {1.2f, -k, 0.0f}, 0, car0, stick);
        chain(kIkRightShifter, "RHC", "Bip01 R Hand", {1.2f, k, 0.0f}, 0, car0, stick);
    }
    place(car0, "gsbone", main, d->poseTargets[kPoseShifter].position, none);
}

void CarType::removeDriverFigure(CarInstance* car, int seat) {
    if (!car || seat < 0 || seat >= kCarSeats) return;
    const ResourceRef& figure = car->seats[seat].figure;
    if (!figure.node()) return;
    if (RenderInstance* instance = figureInstance(figure); instance && instance->prepareAnimation()) instance->clearIkTargets();
    RenderRef::setMatrix(figure, boneOf(figure, "bone00"), nullptr, nullptr, nullptr);
    for (IkTarget*& t : car->fx.figures[seat].targets) t = nullptr;
}

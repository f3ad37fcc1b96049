// Who sits in a car: a player (or a bot) takes a seat with "activate" and leaves it with
// "deactivate", or moves to another with "next" and "prev"; the first occupied seat is the driver
// the drive step reads. The driver's seat gets its display elements (car_osd.h) when it is taken.
#include "vehicles/car/car_instance.h"

#include "framework/handles/handle_ops.h"
#include "framework/world/game_world.h"
#include "physics/body/rigid_body.h"
#include "physics/shape/collision_geometry.h"
#include "physics/shape/physics_shape.h"
#include "resources/resource_types.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"
#include "vehicles/types/car_type.h"

namespace {

constexpr int kInfoOccupantTeam = 21;
constexpr int kInfoOccupantOsd = 26;
constexpr int kWordSize = 32;

// The first occupied seat's occupant drives; none: the driver stays as it was.
void pickDriver(CarType& type, CarInstance* car) {
    car->team = 0;
    for (int i = 0; i < type.seatCount; ++i) {
        const ResourceRef& occupant = car->seats[i].occupant;
        if (!occupant.node()) continue;
        car->seatReference.set(occupant.node());
        car->team = gameWorld().getInfo(occupant, kInfoOccupantTeam, nullptr);
        return;
    }
}

// The occupant's camera follows the chassis from the seat's place. When only some occupants
// brought a camera, the one camera there is chases from behind and above instead.
void aimSeatCamera(const CarType& type, CarInstance* car, int seat) {
    if (car->mixedSeats) {
        const RigidBody* chassis = car->chassisBody();
        const CollisionGeometry* g = chassis ? chassis->geometry() : nullptr;
        // A primitive's second size; a mesh's half height.
        const float h = !g ? 0.0f : (g->kind >= kGeometrySphere && g->kind <= kGeometryBox ? g->dimension2 : g->halfExtents.y);
        const Vector3 look{0.0f, 0.0f, -20.0f}, move{0.0f, 0.0f, 0.0f};
        const Vector3 mount{0.0f, -(0.1f * h + 1.0f), -(h + type.cameraGoBehind)};
        CameraRef::command(car->seats[car->cameraSeat].occupantCamera, car->chassisNode, &look, &move, 0.01f, &mount, 100.0f,
                           -1.0f);
        return;
    }
    const DriverSeat& d = type.seats[seat];
    CameraRef::command(car->seats[seat].occupantCamera, car->chassisNode, &d.lookAt, &d.externalVector, d.cameraDistance,
                       &d.cameraOffset, d.fieldOfView, -1.0f);
}

}  // namespace

int CarType::findSeat(const CarInstance* car, std::uint32_t occupantId, int start, int step) const {
    const int n = seatCount;
    if (n <= 0 || !car) return -1;
    int s = start >= n ? 0 : (start < 0 ? n - 1 : start);
    for (int visited = 0; visited < n; ++visited) {
        const ResourceRef& occupant = car->seats[s].occupant;
        const std::uint32_t id = occupant.node() ? occupant.id() : 0;
        if (id == occupantId) return s;
        s = ((s + step) % n + n) % n;
    }
    return -1;
}

void CarType::updateSeatState(CarInstance* car) const {
    int occupied = 0, withCamera = 0, both = -1;
    for (int i = 0; i < seatCount; ++i) {
        const CarSeat& seat = car->seats[i];
        if (seat.occupant.node()) ++occupied;
        if (seat.occupantCamera.node()) ++withCamera;
        if (seat.occupant.node() && seat.occupantCamera.node()) both = i;
    }
    car->mixedSeats = withCamera > 0 && withCamera != occupied ? 1 : 0;
    if (car->mixedSeats) car->cameraSeat = both < 0 ? 0 : both;
}

int CarType::activateSeat(CarInstance* car, int seat) {
    if (seat < 0 || seat >= seatCount) return 0;
    aimSeatCamera(*this, car, seat);
    buildDriverFigure(car, seat);
    buildSeatOsd(*this, car, seat);
    pickDriver(*this, car);
    return 1;
}

int CarType::moveToSeat(CarInstance* car, int from, int to) {
    if (!car || from < 0 || to < 0 || from >= seatCount || to >= seatCount || from == to) return 0;
    CarSeat& a = car->seats[from];
    CarSeat& b = car->seats[to];
    for (auto field : {&CarSeat::occupant, &CarSeat::occupantCamera, &CarSeat::viewCamera, &CarSeat::viewport,
                       &CarSeat::figure, &CarSeat::osdObject}) {
        (b.*field).set((a.*field).node());
        (a.*field).release();
    }
    car->fx.figures[to] = car->fx.figures[from];
    car->fx.figures[from] = SeatFigure{};
    b.osd.clear();
    a.osd.clear();
    if (b.viewCamera.node()) {
        SceneService& scene = gameWorld().scene();
        scene.viewportDeactivate(b.viewport);
        scene.cameraDeactivate(b.viewport, b.viewCamera);
        // The view now shows from the new seat's own camera, when it has one.
        const int index = seats[to].cameras[0];
        if (index >= 0 && index < kCarCameras && car->cameras[index].node()) b.viewCamera.set(car->cameras[index].node());
        scene.cameraActivate(b.viewport, b.viewCamera, 0);
        scene.viewportActivate(b.viewport, 0xFFFFFFFFu);
        RenderRef::setAttachedInt(b.viewCamera, 0);
    }
    // The occupant may have driven from the seat it left: the driver is found anew.
    if (car->seatReference.node() == b.occupant.node()) car->seatReference.release();
    updateSeatState(car);
    return activateSeat(car, to);
}

void CarType::deactivateSeat(CarInstance* car, int seat) {
    if (seat < 0 || seat >= seatCount) return;
    CarSeat& s = car->seats[seat];
    const bool wasDriver = s.occupant.node() && s.occupant.node() == car->seatReference.node();
    s.occupant.release();
    s.occupantCamera.release();
    removeDriverFigure(car, seat);
    if (s.figure.node()) s.figure.destroy();
    s.figure.release();
    s.osdObject.release();
    s.osd.clear();
    updateSeatState(car);
    // A driver who left no longer steers the car.
    if (wasDriver) {
        car->seatReference.release();
        pickDriver(*this, car);
    }
    if (car->mixedSeats) activateSeat(car, car->cameraSeat);
}

bool CarType::seatCommand(CarInstance* car, const char* text) {
    char word[kWordSize] = "";
    scanText(text, "%s", word);
    std::int32_t occupantId = 0, cameraId = 0, figureId = 0;
    scanText(text, "%*s %d %d %d", &occupantId, &cameraId, &figureId);
    const auto id = static_cast<std::uint32_t>(occupantId);
    if (strCompare(word, "activate", true) == 0) {
        if (id == 0) return true;
        int seat = findSeat(car, id, 0, 1);
        if (seat < 0) {
            seat = findSeat(car, 0, 0, 1);
            if (seat < 0) return true;
            CarSeat& s = car->seats[seat];
            if (s.figure.node()) s.figure.destroy();
            s.figure.release();
        }
        CarSeat& s = car->seats[seat];
        s.occupant.bindTyped(id, U_IGAME);
        s.occupantCamera.bindTyped(static_cast<std::uint32_t>(cameraId), U_IGAME);
        s.figure.bind(static_cast<std::uint32_t>(figureId));
        s.osdObject.bindTyped(static_cast<std::uint32_t>(gameWorld().getInfo(s.occupant, kInfoOccupantOsd, nullptr)),
                              U_IGAME);
        updateSeatState(car);
        activateSeat(car, seat);
        return true;
    }
    if (strCompare(word, "deactivate", true) == 0) {
        deactivateSeat(car, findSeat(car, id, 0, 1));
        return true;
    }
    return false;
}

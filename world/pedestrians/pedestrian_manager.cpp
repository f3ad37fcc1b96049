#include "world/pedestrians/pedestrian_manager.h"

#include "runtime/core/handles.h"

PedestrianManager::PedestrianManager(float time) : now(time) { handle_ = handles().add(this, kHandleKind); }

PedestrianManager::~PedestrianManager() { handles().remove(handle_); }

void PedestrianManager::update(float time, int step) {
    (void)step;
    now = time;
}

// The world's start, end and element lists. The essay is in physics_world.h.
#include "physics/physics_world.h"

#include "framework/objects/game_object.h"
#include "physics/broad/pair_manager.h"
#include "physics/contact/collision_pair.h"
#include "physics/shape/body_nodes.h"
#include "physics/tree/world_tree.h"
#include "physics/world/face_shape.h"
#include "runtime/core/memory.h"

namespace {
// Deletes every member of a list of ListLink-derived records.
void deleteAll(List& list, int* count) {
    // Reads the head afresh each round instead of following next links, so it relies on a record's
    // destructor taking it off the list, and it holds up when deleting one record removes others.
    while (ListLink* link = list.first()) {
        delete link;
        if (count) --*count;
    }
}
}  // namespace

// Sets only plain values and the refresh order. The lists, the roots and the water limits are left
// alone, so they must already be empty when init calls this.
void PhysicsWorld::resetFields() {
    time = pending = 0.0f;
    maxStep = stepLength = kWorldMaxStep;
    passCount = relaxCount = contactsMade = contactsDropped = 0;
    cost = stepTime = pairTime = nodeQueueTime = driveTime = forceTime = elementTime = 0.0f;
    narrowQueries = refreshQueries = integrations = pairUpdates = nodeVisits = nodeOverlaps = 0;
    meshTests = bodyTests = nodeRefreshes = 0;
    bodyCount = elementCount = constraintCount = contactCount = pairCount = 0;
    faceShapeCount = featureCacheCount = shapeCount = ownedGeometryCount = 0;
    gravityOn = 1;
    waterOn = 0;
    gravity = {0.0f, -9.81f, 0.0f};
    airDensity = 1.2928f;
    waterPoint = {0.0f, -7.0f, 0.0f};
    waterNormal = {0.0f, -1.0f, 0.0f};
    waterVelocity = {};
    waterBuoyancy = 300.0f;
    waterDrag = 550.0f;
    done = 0;
    newFrame = 0;
    stepCounter = 0;
    passAverage = 0.0f;
    refreshOrder.clear();
    // The copied contact order counts as current while these equal contactsMade and
    // contactsDropped. Both of those restart at 0, so -1 cannot match and the first refresh has to
    // rebuild the copy.
    refreshMade = refreshDropped = -1;
}

void PhysicsWorld::init() {
    // Must come before resetFields: shutdown frees shapes only while shapeCount is above 0, and a
    // reset count would leave them behind.
    if (isInitialized()) shutdown();
    resetFields();
    const Vector3 origin{};
    // Mass 0 makes both roots static, so createBody does not try to hang them under an active root
    // that does not exist yet.
    PhysicsShape* activeShape = createShape(0.0f, kGeometryNone, 0, 0, 0, nullptr);
    PhysicsShape* sleepingShape = createShape(0.0f, kGeometryNone, 0, 0, 0, nullptr);
    activeShape->flags |= kShapeRoot;
    sleepingShape->flags |= kShapeRoot;
    activeRoot = createBody(activeShape, origin, nullptr);
    sleepingRoot = createBody(sleepingShape, origin, nullptr);
    installWorldTreeHooks();
    installBodyNodeHooks();
    installBroadPhaseHooks();
    forgetNearLoadFrame();
}

void PhysicsWorld::shutdown() {
    if (!isInitialized()) return;
    // The hooks go first, so that game objects no longer reach a world being taken down.
    removeWorldTreeHooks();
    removeBroadPhaseHooks();
    pairManager().reset();
    clearNodeQueue();
    if (meshStandIn_) deleteBody(meshStandIn_);
    meshStandIn_ = nullptr;
    deleteBody(activeRoot);
    deleteBody(sleepingRoot);
    activeRoot = sleepingRoot = nullptr;
    deleteAll(elements, &elementCount);
    deleteAll(parkedElements, &elementCount);
    while (ListLink* link = contacts.first()) {
        // A contact is detached from its bodies before it goes. Counting the drop also marks
        // refreshOrder, which still lists the deleted joints, as out of date.
        static_cast<WorldElement*>(link)->detach();
        delete link;
        --contactCount;
        ++contactsDropped;
    }
    deleteAll(faceShapes, &faceShapeCount);
    // Constraints, collision pairs and caches are released too, so that a world can start again
    // without carrying records of the last one.
    deleteAll(constraints, &constraintCount);
    deleteAll(collisionPairs, &pairCount);
    while (featureCacheHead) FeatureCache::destroy(featureCacheHead);
    while (shapeCount > 0 && shapes.first()) deleteShape(static_cast<PhysicsShape*>(shapes.first()));
    memFree(waterLimits);
    // resetFields does not touch the limits, so they are cleared here for the next init.
    waterLimits = nullptr;
    waterLimitCount = 0;
    // Cleared a second time so that nothing queued during the deletions above outlives the world.
    clearNodeQueue();
}

// The world owns the element from here on: removeElement or shutdown deletes it.
int PhysicsWorld::addElement(WorldElement* element) {
    elements.append(element);
    ++elementCount;
    return 1;
}

// One count covers active and parked elements, so the list need not be known. Contacts must not
// come this way, since they are counted in contactCount.
void PhysicsWorld::removeElement(WorldElement* element) {
    if (!element) return;
    element->unlink(0);
    --elementCount;
    delete element;
}

namespace {

void addToBroadPhase(const ResourceRef& object) { pairManager().addObject(object, nullptr); }
void releaseFaceShapeHook(void* shape) { physicsWorld().releaseFaceShape(static_cast<FaceShape*>(shape)); }

}  // namespace

void installBroadPhaseHooks() {
    gameObjectHooks().addToBroadPhase = addToBroadPhase;
    gameObjectHooks().releaseFaceShape = releaseFaceShapeHook;
}

void removeBroadPhaseHooks() {
    GameObjectHooks& hooks = gameObjectHooks();
    // A hook is cleared only while it is still this file's function, so one installed by somebody
    // else stays.
    if (hooks.addToBroadPhase == addToBroadPhase) hooks.addToBroadPhase = nullptr;
    if (hooks.releaseFaceShape == releaseFaceShapeHook) hooks.releaseFaceShape = nullptr;
}

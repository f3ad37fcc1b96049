/*
 * Reduces bounds to a centre and half extents, then compares them axis by axis. The overlap
 * queries all read through boundBox and answer true when it yields no box, so true can mean merely
 * that nothing ruled the overlap out. The road test is separate and depends on the installed
 * traffic hooks.
 */
#include "physics/narrow/node_bounds.h"

#include "framework/objects/game_object.h"
#include "physics/narrow/traffic.h"
#include "resources/instance_node.h"

#include <cmath>

bool boundBox(const BoundVolume& b, Vector3& centre, Vector3& half) {
    // On false the outputs stay unwritten, so callers must check the result before using them.
    if (b.mode != kBoundBox && b.mode != kBoundSphere) return false;
    centre = Vector3{b.v[0], b.v[1], b.v[2]};
    half = b.mode == kBoundSphere ? Vector3{b.v[3], b.v[3], b.v[3]} : Vector3{b.v[3], b.v[4], b.v[5]};
    return true;
}

bool nodeBox(const ResourceNode* node, Vector3& centre, Vector3& half) {
    const InstanceNode* i = node ? node->asInstance() : nullptr;
    return i && boundBox(i->bound, centre, half);
}

bool boundsOverlap(const BoundVolume& a, const BoundVolume& b) {
    Vector3 ca, ha, cb, hb;
    if (!boundBox(a, ca, ha) || !boundBox(b, cb, hb)) return true;
    // Touching counts as overlap. Spheres are compared as cubes: radius 1 at (0,0,0) and
    // (1.5,1.5,0) overlap here, though their centres are 2.12 apart.
    return std::fabs(ca.x - cb.x) <= ha.x + hb.x && std::fabs(ca.y - cb.y) <= ha.y + hb.y &&
           std::fabs(ca.z - cb.z) <= ha.z + hb.z;
}

bool boundsApart(const BoundVolume& a, const BoundVolume& b) { return !boundsOverlap(a, b); }

bool boundOverlapsBox(const BoundVolume& a, const float box[6]) {
    Vector3 c, h;
    if (!boundBox(a, c, h)) return true;
    return std::fabs(c.x - box[0]) <= h.x + box[3] && std::fabs(c.y - box[1]) <= h.y + box[4] &&
           std::fabs(c.z - box[2]) <= h.z + box[5];
}

bool isRoadObject(const ResourceNode* node) {
    const TrafficHooks& t = trafficHooks();
    // Only -1 means "not loaded": a run-time game type's id (0xFFFF0000 | n) is negative as well.
    if (!t.roadTypeId || *t.roadTypeId == -1 || !node || node->type != U_IGAME) return false;
    auto* object = dynamic_cast<const GameInstanceNode*>(node);
    // The cast keeps the bits of a negative id: -65535 compares as 0xFFFF0001.
    return object && object->payload.gameType.id() == static_cast<std::uint32_t>(*t.roadTypeId);
}

/*
 * Steers a car toward a ground point around what it senses. The record methods turn collision
 * shapes into circles, some with a cone that limits from where they count. Each step driveToPoint
 * sets the target in the shared planner, adds the circles that pass the height and cone tests,
 * plans, and gives drive the angle to the planned direction. Those planner calls belong together
 * for one bot. The planned direction is kept in BotSteering and goes into the next plan.
 */
#include "world/ai/ai_steering.h"

#include "world/ai/path_planner.h"

#include <algorithm>
#include <cmath>

namespace {

Vector3 toWorld(const AvoidanceBody& body, const Vector3& p) {
    Vector3 w;
    w.rotate(body.rotation, p);
    w.add(body.position);
    return w;
}

// For directions: the body's position must not be added to them.
Vector3 rotated(const Matrix34& m, const Vector3& v) {
    Vector3 w;
    w.rotate(m, v);
    return w;
}

Vector3 flatUnit(float x, float z) {
    Vector3 u{x, 0.0f, z};
    u.normalize();
    return u;
}

// The signed angle from a to b on the ground.
float signedAngle(const Vector3& a, const Vector3& b) {
    // Positive from +x toward +z: a = (1, 0) and b = (0, 1) in x and z give +90 degrees.
    const float angle = safeAcos(a.x * b.x + a.z * b.z);
    return b.z * a.x - a.z * b.x > 0.0f ? angle : -angle;
}

// Whether the point, in world coordinates, counts from the nose n at the car's height y.
bool passes(const AvoidancePoint& p, const Vector3& n, float y) {
    if (!(std::fabs(p.center.y - y) < p.halfHeight + 1.5f)) return false;
    if (p.halfAngle <= -0.5f) return true;
    // A cone point counts only where its cone is seen side-on, and not from along its axis.
    const Vector3 toNose = flatUnit(n.x - p.apex.x, n.z - p.apex.z);
    // The angle at the apex between the axis and the nose. With a half angle of 0.5 it has to lie
    // between 0.5 and about 2.64.
    const float g = safeAcos(p.axis.x * toNose.x + p.axis.z * toNose.z);
    if (g < p.halfAngle || g > 3.14159265f - p.halfAngle) return false;
    // Seen from the nose, the far point and the apex must be more than about 8 degrees apart
    // (cosine 0.99); closer than that the shape is seen end-on.
    const Vector3 far = flatUnit(p.farPoint.x - n.x, p.farPoint.z - n.z);
    const Vector3 apex = flatUnit(p.apex.x - n.x, p.apex.z - n.z);
    return far.x * apex.x + far.z * apex.z <= 0.99f;
}

}  // namespace

// kind has to be set before points are added, since it decides the frame they are stored in. A
// static point keeps the body's place at this moment and does not follow it later.
void AvoidanceRecord::addPoint(const AvoidanceBody& body, const Vector3& center, float radius, float halfHeight) {
    AvoidancePoint p;
    p.center = kind == kAvoidMoving ? center : toWorld(body, center);
    p.radius = radius;
    p.halfHeight = halfHeight;
    points.insert(points.begin(), p);
}

// The centres must be apart and rb must differ from ra, as both differences are divisors here.
void AvoidanceRecord::addConePoint(const AvoidanceBody& body, const Vector3& a, float ra, float halfHeight,
                                   const Vector3& b, float rb, float margin) {
    Vector3 d;
    d.sub(a, b);
    const float length = d.length();
    AvoidancePoint p;
    p.axis = d;
    p.axis.normalize();
    p.halfAngle = std::asin(std::clamp((rb - ra) / length, -1.0f, 1.0f));
    p.apex = a;
    // Similar triangles put the apex beyond a, away from b. With ra = 1, rb = 2, centres 4 m apart
    // and no margin it lies 4 m past a, and the half angle is asin(1 / 4), about 0.25.
    p.apex.addScaled(d, (ra + margin) / (rb - ra));
    p.farPoint = b;
    // The axis points from b to a, so this is the spot on b's rim facing a, moved out by the
    // margin.
    p.farPoint.addScaled(p.axis, rb + margin);
    p.center = a;
    p.radius = ra;
    p.halfHeight = halfHeight;
    if (kind != kAvoidMoving) {
        p.center = toWorld(body, p.center);
        p.apex = toWorld(body, p.apex);
        p.farPoint = toWorld(body, p.farPoint);
        p.axis = rotated(body.rotation, p.axis);
    }
    // passes reads only x and z and takes the arc cosine, so the flattened axis needs unit length
    // again.
    p.axis.y = 0.0f;
    p.axis.normalize();
    points.insert(points.begin(), p);
}

namespace BotAI {

float driveToPoint(BotDriver& bot, BotSteering& steering, const BotCarState& state, std::vector<SensedObstacle>& sensed,
                   float targetX, float targetZ, float approachX, float approachZ, float aimOffset, float speedGoal) {
    (void)approachX, (void)approachZ, (void)aimOffset;
    const Vector3 nose{state.position.x + state.forward.x, state.position.y, state.position.z + state.forward.z};
    BotPathPlanner& planner = botPathPlanner();
    planner.setTarget(nose.x, nose.z, targetX - nose.x, targetZ - nose.z, bot.roadMargin, 0.0f, 0);
    if (bot.link) bot.link->ensureSensor();
    for (std::size_t i = 0; i < sensed.size();) {
        SensedObstacle& s = sensed[i];
        if (!s.body) {
            sensed.erase(sensed.begin() + static_cast<std::ptrdiff_t>(i));  // its body is gone
            continue;
        }
        // Advanced before the skips below, so a continue moves on to the next object; only an
        // erase stays at the same index.
        ++i;
        const AvoidanceRecord& r = *s.record;
        if (bot.aiMode == 4 && r.followed) continue;
        if (r.kind == kAvoidStatic) {
            for (const AvoidancePoint& p : r.points)
                if (passes(p, nose, state.position.y)) planner.addObstacle(p.center.x, p.center.z, 0.0f, 0.0f, p.radius);
            continue;
        }
        if (r.kind != kAvoidMoving) continue;
        const AvoidanceBody& body = *s.body;
        Vector3 t = body.position;
        float shrink = 0.0f, scale = 1.0f;
        if (r.rival) {
            // The flag holds for one call: it is cleared before drive below.
            if (steering.rivalAhead) continue;
            shrink = 0.2f;
        } else {
            Vector3 rel;
            rel.sub(t, state.position);
            if (rel.dot(state.forward) > 0.0f) {
                // The obstacle's velocity as seen from the car.
                Vector3 w = body.velocity;
                w.addScaled(state.velocityDir, -state.speed);
                const float w2 = w.dot(w);
                // Grows with the squared relative speed: 1.5 gives a factor of 1.2, and from 1.75,
                // about 1.3 m/s, the cap of 1.3 holds.
                if (w2 > 1.0f) scale = std::min(1.0f + 0.4f * (w2 - 1.0f), 1.3f);
                if (w.dot(state.forward) > 1.0f && rel.dot(state.forward) > 5.0f) continue;  // drawing away
                if (w2 > 0.0f) {
                    // The time at which the distance is smallest. An object 20 m ahead with the
                    // car closing at 10 m/s gives 200 / 100 = 2 s; if it moves at 5 m/s itself, it
                    // is placed 10 m further on.
                    const float tc = -w.dot(rel) / w2;
                    if (tc > 0.0f) t.addScaled(body.velocity, tc);  // where it comes closest
                }
            }
        }
        const AvoidanceBody placed{t, body.rotation, body.velocity};
        for (const AvoidancePoint& local : r.points) {
            AvoidancePoint p = local;
            p.center = toWorld(placed, local.center);
            p.apex = toWorld(placed, local.apex);
            p.farPoint = toWorld(placed, local.farPoint);
            p.axis = rotated(placed.rotation, local.axis);
            // The rival's circles are 0.2 m smaller and may vanish altogether, which the test
            // below catches.
            const float radius = (p.radius - shrink) * scale;
            if (passes(p, nose, state.position.y) && radius > 0.0f)
                planner.addObstacle(p.center.x, p.center.z, 0.0f, 0.0f, radius);
        }
    }
    float px = 0.0f, pz = 0.0f;
    planner.plan(steering.plannedDirX, steering.plannedDirZ, &px, &pz);
    steering.plannedDirX = px;
    steering.plannedDirZ = pz;
    // The angle runs from the planned direction to the car's, so the sign is turned to get the
    // turn the car has to make.
    const float demand = -signedAngle(flatUnit(px, pz), state.forward);
    steering.rivalAhead = false;
    drive(bot, state, demand, std::max(speedGoal, 0.0f));
    return demand;
}

}  // namespace BotAI

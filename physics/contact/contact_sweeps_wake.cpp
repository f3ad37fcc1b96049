// A contact whose relaxation may wake a sleeping body runs on its joint, which wakes it (the
// world's lists change with a wake); the rest of the sweeps stay on the copies.
#include "physics/contact/contact_sweeps.h"

#include "physics/geometry/vec.h"

void ContactSweeps::writeBack(std::int32_t k) {
    RigidBody* r = roots_[k];
    const Body& b = bodies_[k];
    BodyState& n = r->nextState();
    n.velocity = lanes::toVector3(b.velocity);
    n.angularVelocity = lanes::toVector3(b.angularVelocity);
    r->currentState().correction = lanes::toVector3(b.correction);
    if (!b.upToDate) n.flags &= ~kStateUpToDate;
    r->relaxVersion = b.version;
    r->groundStep = b.groundStep;
    r->groundNormal = lanes::toVector3(b.groundNormal);
}

void ContactSweeps::readBack(std::int32_t k) {
    RigidBody* r = roots_[k];
    Body& b = bodies_[k];
    const BodyState& n = r->nextState();
    b.velocity = lanes::from(n.velocity);
    b.angularVelocity = lanes::from(n.angularVelocity);
    b.correction = lanes::from(r->currentState().correction);
    b.upToDate = (n.flags & kStateUpToDate) != 0;
    b.version = r->relaxVersion;
    b.groundStep = r->groundStep;
    b.groundNormal = lanes::from(r->groundNormal);
}

namespace {
// A wake reaches the body's whole subtree: the packed roots in it (a report-only part is a root of
// its own) take their new sleep state.
void readSleep(RigidBody* body, std::uint32_t load, std::vector<ContactSweeps::Body>& bodies) {
    if (body->packLoad == load) bodies[body->packSlot].asleep = body->isAsleep();
    for (RigidBody* c = body->firstChild; c; c = c->nextSibling) readSleep(c, load, bodies);
}
}  // namespace

int ContactSweeps::relaxOnJoint(std::size_t i, Joint* joint) {
    Contact& c = contacts_[i];
    writeBack(c.a);
    if (c.b != c.a) writeBack(c.b);
    // The forces the sweeps applied stay in the arms until store; the joint adds its own to the
    // bodies directly.
    joint->solvedStep = c.solvedStep;
    joint->load = c.load;
    joint->grip = lanes::toVector3(c.grip);
    joint->normalForce = c.normalForce;
    joint->frictionForce = c.frictionBase + lanes::length(c.grip);
    const bool asleepA = bodies_[c.a].asleep, asleepB = bodies_[c.b].asleep;
    const int r = joint->relax();
    readBack(c.a);
    if (c.b != c.a) readBack(c.b);
    const bool wokeA = asleepA && !roots_[c.a]->isAsleep(), wokeB = asleepB && !roots_[c.b]->isAsleep();
    if (wokeA) readSleep(roots_[c.a], loads_, bodies_);
    if (wokeB) readSleep(roots_[c.b], loads_, bodies_);
    // What a contact makes of its roots was worked out at load from their sleep.
    if (wokeA || wokeB) sidesAfterWake();
    c.solvedStep = joint->solvedStep;
    c.load = joint->load;
    c.grip = lanes::from(joint->grip);
    c.normalForce = joint->normalForce;
    c.frictionBase = joint->frictionForce - vec::length(joint->grip);
    c.seen = r == 0;
    if (c.seen) {
        c.seenA = bodies_[c.a].version;
        c.seenB = bodies_[c.b].version;
    }
    results_[i] = static_cast<std::int8_t>(r);
    return r;
}

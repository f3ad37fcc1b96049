// Contacts: the earliest-contact rule, the relaxation's targets and limits, and the refresh.
#include "physics/geometry/vclip.h"
#include "physics/physics_fixture.h"

#include <cmath>

namespace {

class ContactsTest : public PhysicsTest {
protected:
    RigidBody* box(float mass, Vector3 at, Vector3 half = {0.5f, 0.5f, 0.5f}) {
        RigidBody* b = body(world.createShape(mass, kGeometryBox, half.x, half.y, half.z, nullptr), at);
        b->nextState() = b->currentState();
        return b;
    }
    Joint* contact(RigidBody* a, RigidBody* b, PolyFeature* fa, PolyFeature* fb, float toi, Vector3 point = {}) {
        return world.addContact(a, b, nullptr, fa, fb, {}, {}, {0, 1, 0}, 0.0f, 0.0f, toi, point);
    }
    // An established contact of a 1 kg box at height y on a ground box whose top is y = 0.
    Joint* establishedOnGround(float y) {
        RigidBody* ground = box(0.0f, {0, -0.5f, 0}, {10, 0.5f, 10});
        RigidBody* a = box(1.0f, {0, y, 0});
        Joint* j = contact(a, ground, &f[0], &f[1], 0.5f);
        if (j) j->type = kElementContact;
        return j;
    }
    // The closest features of a box and the ground at their states, and their distance.
    float groundFeatures(RigidBody* a, RigidBody* ground, PolyFeature*& fa, PolyFeature*& fb) {
        fa = fb = nullptr;
        Vector3 pA, pB, n;
        return VClip::closestFeatures(a->nextState(), ground->nextState(), a->geometry(), ground->geometry(), &fa, &fb,
                                      &pA, &pB, &n);
    }
    // Marks every contact established and unmeasured, refreshes them, and expects each measured at
    // gap (the boxes are 1 kg and awake, so none is passed by).
    void expectAllMeasured(float gap, const char* what) {
        for (ListLink* l = world.contacts.first(); l; l = l->next()) {
            auto* j = static_cast<Joint*>(l);
            j->type = kElementContact;
            j->gap = 123.0f;
        }
        world.collide();
        for (ListLink* l = world.contacts.first(); l; l = l->next()) {
            const auto* j = static_cast<const Joint*>(l);
            EXPECT_NEAR(j->gap, gap, 1e-5f) << what << ": the box at x = " << j->first()->currentState().position.x;
        }
    }
    PolyFeature f[4] = {};
};

TEST_F(ContactsTest, OnlyTheEarliestNewContactOfABodyTreeSurvivesTheStep) {
    RigidBody* ground = box(0.0f, {0, -0.5f, 0}, {10, 0.5f, 10});
    RigidBody* a = box(1.0f, {0, 0.5f, 0});
    Joint* first = contact(a, ground, &f[0], &f[1], 0.5f);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(a->flags & kBodyPendingContact);
    EXPECT_EQ(contact(a, ground, &f[2], &f[3], 0.7f), nullptr) << "later in the step";
    Joint* earlier = contact(a, ground, &f[2], &f[3], 0.3f);
    ASSERT_NE(earlier, nullptr);
    EXPECT_EQ(world.contactCount, 1);
    EXPECT_EQ(world.contactsDropped, 1);
    EXPECT_EQ(a->pendingContact, earlier);
    // Once resolved, the contact stands, and the same features are not added again.
    world.resolveNewContacts();
    EXPECT_FALSE(a->flags & kBodyPendingContact);
    EXPECT_EQ(contact(a, ground, &f[2], &f[3], 0.1f), nullptr);
    EXPECT_NE(contact(a, ground, &f[0], &f[1], 0.1f), nullptr);
    EXPECT_EQ(world.contactCount, 2);
}

TEST_F(ContactsTest, AtEqualTimesTheContactFurtherAlongTheApproachSurvives) {
    RigidBody* ground = box(0.0f, {0, -0.5f, 0}, {10, 0.5f, 10});
    RigidBody* a = box(1.0f, {0, 0.5f, 0});
    a->currentState().velocity = {0, -1, 0};  // vB - vA points up
    ASSERT_NE(contact(a, ground, &f[0], &f[1], 0.5f, {0, 0.1f, 0}), nullptr);
    EXPECT_EQ(contact(a, ground, &f[2], &f[3], 0.5f, {0, 0.0f, 0}), nullptr);
    EXPECT_NE(contact(a, ground, &f[2], &f[3], 0.5f, {0, 0.2f, 0}), nullptr);
    EXPECT_EQ(world.contactCount, 1);
}

TEST_F(ContactsTest, NewContactsReboundOnlyWhenFasterThanTwentyCentimetresASecond) {
    struct Case {
        float approach, change;
    };
    // Restitution 0.2: the target is (1 + 0.2) (speed - 0.2).
    for (const Case& c : {Case{-1.2f, 1.2f}, Case{-0.2f, 0.0f}, Case{-0.1f, 0.0f}}) {
        SCOPED_TRACE(c.approach);
        RigidBody* ground = box(0.0f, {0, -0.5f, 0}, {10, 0.5f, 10});
        RigidBody* a = box(1.0f, {0, 0.5f, 0});
        a->geometry()->collisionCoefficient = ground->geometry()->collisionCoefficient = 0.2f;
        a->currentState().velocity = a->nextState().velocity = {0, c.approach, 0};
        Joint* j = contact(a, ground, &f[0], &f[1], 0.5f);
        ASSERT_NE(j, nullptr);
        j->relax();
        EXPECT_NEAR(a->currentState().velocity.y - c.approach, c.change, 1e-5f);
        EXPECT_NEAR(j->normalImpulse, c.change, 1e-5f);
        world.deleteBody(a);
    }
}

TEST_F(ContactsTest, AnEstablishedContactCloseToTheGroundPushesUntilBothStatesAreUpToDate) {
    Joint* j = establishedOnGround(0.51f);
    ASSERT_NE(j, nullptr);
    RigidBody* a = j->first();
    j->gap = 0.01f;
    a->nextState().flags &= ~kStateUpToDate;
    EXPECT_EQ(j->relax(), 1);
    // (0.03 - 0.01) x 10 = 0.2 m/s within the step of 0.02 s, for 1 kg.
    EXPECT_NEAR(a->currentState().force.y, 10.0f, 1e-3f);
    // The next step, at rest with both states up to date: the push is over.
    ++world.stepCounter;
    a->currentState().force = {};
    a->nextState().velocity = {};
    a->nextState().flags |= kStateUpToDate;
    j->relax();
    EXPECT_NEAR(a->currentState().force.y, 0.0f, 1e-3f);
}

// The push out of the band aims at 10 x (0.03 - gap), but never above 2 m/s: the position
// correction takes a deep overlap back, and a push from its whole depth would throw the body too.
TEST_F(ContactsTest, AnOverlapIsPushedOutAtTenTimesItsDepthUpToTwoMetresASecond) {
    Joint* j = establishedOnGround(0.5f);
    ASSERT_NE(j, nullptr);
    RigidBody* a = j->first();
    struct Case {
        float gap, speed;
    };
    for (const Case& c : {Case{0.01f, 0.2f}, Case{-0.02f, 0.5f}, Case{-0.1f, 1.3f}, Case{-0.4f, 2.0f}, Case{-3.0f, 2.0f}}) {
        SCOPED_TRACE(c.gap);
        ++world.stepCounter;
        j->gap = c.gap;
        j->load = 0.0f;
        a->currentState().force = a->currentState().correction = a->nextState().velocity = {};
        a->nextState().flags &= ~kStateUpToDate;
        EXPECT_EQ(j->relax(), 1);
        EXPECT_NEAR(a->currentState().force.y * world.stepLength, c.speed, 1e-4f);
        EXPECT_NEAR(a->nextState().velocity.y, c.speed, 1e-4f);
    }
}

TEST_F(ContactsTest, FrictionNeverExceedsTheNormalLoad) {
    RigidBody* ground = box(0.0f, {0, -0.5f, 0}, {10, 0.5f, 10});
    RigidBody* a = box(1.0f, {0, 0.5f, 0});
    a->currentState().velocity = a->nextState().velocity = {5, -1, 0};
    Joint* j = contact(a, ground, &f[0], &f[1], 0.5f);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->relax(), 2);
    const float load = j->normalImpulse / world.stepLength;
    EXPECT_NEAR(j->frictionForce, load * j->friction, 1e-3f);
    EXPECT_LT(a->currentState().force.x, 0.0f);
}

TEST_F(ContactsTest, AContactThatTouchesIsKept) {
    RigidBody* ground = box(0.0f, {0, -0.5f, 0}, {10, 0.5f, 10});
    RigidBody* a = box(1.0f, {0, 0.5f, 0});  // its bottom face on the ground's top face
    PolyFeature* fa = nullptr;
    PolyFeature* fb = nullptr;
    Vector3 pA, pB, n;
    const float d = VClip::closestFeatures(a->nextState(), ground->nextState(), a->geometry(), ground->geometry(), &fa, &fb,
                                           &pA, &pB, &n);
    ASSERT_EQ(d, 0.0f);
    Joint* j = world.addContact(a, ground, nullptr, fa, fb, pA, pB, n, 0.0f, 0.0f, 0.0f, {});
    ASSERT_NE(j, nullptr);
    j->type = kElementContact;
    world.collide();
    ASSERT_EQ(world.contactCount, 1);
    EXPECT_EQ(world.contacts.first(), static_cast<ListLink*>(j));
    EXPECT_NEAR(j->gap, 0.0f, 1e-6f);
}

// The refresh walks its own copy of the contact list's order. Contacts reach the list by three
// paths: a new one, one that replaces its body's pending contact (which is deleted), and one
// appended by the narrow phase's resting contacts; the next refresh measures each.
TEST_F(ContactsTest, TheRefreshMeasuresContactsHoweverTheyJoinedTheList) {
    RigidBody* ground = box(0.0f, {0, -0.5f, 0}, {10, 0.5f, 10});
    RigidBody* bodies[3];
    for (int i = 0; i < 3; ++i) bodies[i] = box(1.0f, {3.0f * static_cast<float>(i), 0.51f, 0});
    world.collide();  // the order taken before any of them is made
    PolyFeature* fa = nullptr;
    PolyFeature* fb = nullptr;
    ASSERT_NEAR(groundFeatures(bodies[0], ground, fa, fb), 0.01f, 1e-5f);
    ASSERT_NE(world.addContact(bodies[0], ground, nullptr, fa, fb, {}, {}, {0, 1, 0}, 0.0f, 0.0f, 0.5f, {}), nullptr);
    groundFeatures(bodies[1], ground, fa, fb);
    ASSERT_NE(world.addContact(bodies[1], ground, nullptr, fa, fb, {}, {}, {0, 1, 0}, 0.0f, 0.0f, 0.5f, {}), nullptr);
    const int dropped = world.contactsDropped;
    ASSERT_NE(world.addContact(bodies[1], ground, nullptr, fa, fb, {}, {}, {0, 1, 0}, 0.0f, 0.0f, 0.3f, {}), nullptr);
    ASSERT_EQ(world.contactsDropped, dropped + 1) << "the earlier contact replaces the pending one";
    groundFeatures(bodies[2], ground, fa, fb);
    auto* appended = new Joint;
    appended->init(bodies[2], ground, nullptr, fa, fb, {}, {}, {0, 1, 0}, 0.0f, 0.0f);
    world.contacts.append(appended);
    ++world.contactCount;
    ++world.contactsMade;
    ASSERT_EQ(world.contactCount, 3);
    expectAllMeasured(0.01f, "made, replacing and appended");
    EXPECT_EQ(world.contactCount, 3);
}

// A world started again counts its contacts from 0: the first world's joints, deleted with it,
// must not come back into the refresh's walk when the counts meet the old ones again.
TEST_F(ContactsTest, ARestartedWorldRefreshesOnlyItsOwnContacts) {
    for (int round = 0; round < 2; ++round) {
        RigidBody* ground = box(0.0f, {0, -0.5f, 0}, {10, 0.5f, 10});
        for (int i = 0; i <= round; ++i) {
            RigidBody* a = box(1.0f, {3.0f * static_cast<float>(i), 0.51f, 0});
            PolyFeature* fa = nullptr;
            PolyFeature* fb = nullptr;
            groundFeatures(a, ground, fa, fb);
            ASSERT_NE(world.addContact(a, ground, nullptr, fa, fb, {}, {}, {0, 1, 0}, 0.0f, 0.0f, 0.5f, {}), nullptr);
        }
        expectAllMeasured(0.01f, round == 0 ? "first world" : "started again");
        EXPECT_EQ(world.contactCount, round + 1);
        for (RigidBody* b : statics) world.deleteBody(b);
        statics.clear();
        world.shutdown();
        world.init();
    }
}

TEST_F(ContactsTest, AReportOnlyBodyIsNotPushedAndAlwaysReportsTheImpact) {
    RigidBody* ground = box(0.0f, {0, -0.5f, 0}, {10, 0.5f, 10});
    RigidBody* a = box(1.0f, {0, 0.5f, 0});
    a->flags |= kBodyReportOnly;
    a->currentState().velocity = a->nextState().velocity = {0, -3, 0};
    Joint* j = contact(a, ground, &f[0], &f[1], 0.5f);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->relax(), 0);
    EXPECT_NEAR(a->currentState().velocity.y, -3.0f, 0.0f);
    EXPECT_GT(j->normalImpulse, a->impactThreshold);
}

}  // namespace

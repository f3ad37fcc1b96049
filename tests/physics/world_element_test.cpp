// The world-element base: holders read "none" once their element is gone, whichever way it went,
// and the step drops what does not belong in its lists.
#include "physics/elements/spring.h"
#include "physics/physics_fixture.h"
#include "physics/world/world_element.h"

namespace {

class WorldElementTest : public PhysicsTest {
protected:
    RigidBody* ball(Vector3 at) {
        return world.createBody(world.createShape(1.0f, kGeometrySphere, 0.2f, 0, 0, nullptr), at, nullptr);
    }
};

TEST_F(WorldElementTest, ReleasingThroughAHolderClearsItAndASecondReleaseDoesNothing) {
    auto* spring = new Spring;
    spring->connect(ball({0, 0, 0}), {}, ball({2, 0, 0}), {}, 10.0f, 0.0f, 1.0f);
    CountedLink holder, other;
    holder.moveTo(spring);
    other.moveTo(spring);
    ASSERT_EQ(world.elementCount, 1);
    releaseElement(holder);
    EXPECT_EQ(holder.owner(), nullptr);
    EXPECT_EQ(other.owner(), nullptr) << "every holder hears of it";
    EXPECT_EQ(world.elementCount, 0);
    EXPECT_TRUE(world.elements.isEmpty());
    releaseElement(holder);
    EXPECT_EQ(world.elementCount, 0);

    // A base element's detach leaves it alive: the holder deletes it, out of its list.
    auto* plain = new WorldElement;
    world.parkedElements.append(plain);
    holder.moveTo(plain);
    releaseElement(holder);
    EXPECT_EQ(holder.owner(), nullptr);
    EXPECT_TRUE(world.parkedElements.isEmpty());
}

TEST_F(WorldElementTest, ABaseElementInTheConstraintListGoesAtTheNextStep) {
    auto* plain = new WorldElement;
    world.constraints.append(plain);
    ++world.constraintCount;
    CountedLink holder;
    holder.moveTo(plain);
    world.step(0.02f);
    EXPECT_EQ(holder.owner(), nullptr);
    EXPECT_TRUE(world.constraints.isEmpty());
    EXPECT_EQ(world.constraintCount, 0);
}

TEST_F(WorldElementTest, OnlyContactsRelaxAndTheBaseUsesNoBody) {
    WorldElement plain;
    Spring spring;
    RigidBody* b = ball({0, 0, 0});
    EXPECT_EQ(plain.relax(), 0);
    EXPECT_EQ(spring.relax(), 0);
    EXPECT_EQ(plain.usesBody(b), 0);
    EXPECT_EQ(plain.isValid(), 0);
    EXPECT_EQ(plain.type, kElementPlain);
    EXPECT_EQ(spring.type, kElementSpring);
    EXPECT_EQ(plain.detach(), 1);
    EXPECT_EQ(plain.update(), 1);
}

}  // namespace

// The PhysicsRef natives from scripts on the default data with the physics world in place: static
// bodies from a box, a sphere and nothing else, placed by hand and read back.
#include "physics/body/rigid_body.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/physics_world.h"
#include "physics/service/physics_service.h"
#include "physics/shape/collision_geometry.h"
#include "physics/shape/physics_shape.h"
#include "tests/framework/script_api/default_world.h"

namespace {

// The physics service brackets the world: it is up before the world starts and goes down after the
// world has ended, so bodies made by a script do not outlive it.
class PhysicsNatives : public DefaultWorld {
protected:
    void SetUp() override {
        physicsService().init();
        DefaultWorld::SetUp();
        // Attached once the world has been set up; TearDown detaches it again before the service
        // shuts down.
        gameWorld().setPhysics(&physicsService());
    }
    void TearDown() override {
        DefaultWorld::TearDown();
        gameWorld().setPhysics(nullptr);
        physicsService().shutdown();
    }
    // Goes from the id a script printed to the engine's body through a temporary handle. The
    // result is borrowed and can be null, so callers check it first.
    static RigidBody* bodyOf(std::uint32_t id) {
        ResourceRef ref;
        ref.bind(id);
        return PhysicsRef::bodyOf(ref);
    }
};

// The handle b starts without a body; the tests append the create call, with up as the parent.
const std::string kParent = "ResourceRef up = new ResourceRef(); up.set(Config.current.id()); PhysicsRef b = new PhysicsRef();\n";
// Extra script methods, passed as the second argument of probe. Two fixed decimals keep the
// printed positions comparable as text.
const std::string kShow = "static String f(float v) { return Float.toString(v, \"%.2f\"); }\n"
                          "static String show(Vector3 v) { return f(v.x) + \" \" + f(v.y) + \" \" + f(v.z); }\n";

// Box sides of 2, 4 and 6 are stored as half sizes 1, 2 and 3. A sphere keeps its radius, 0.75, in
// the first dimension and leaves the other two 0.
TEST_F(PhysicsNatives, BoxesAndSpheresAreStaticBodiesOfHalfTheSizes) {
    struct Case {
        const char* make;
        int kind;
        Vector3 dimensions;
    } cases[] = {
        {"b.createBox(up, 2.0, 4.0, 6.0, \"crate\");", kGeometryBox, {1.0f, 2.0f, 3.0f}},
        {"b.createSphere(up, 0.75, \"ball\");", kGeometrySphere, {0.75f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        // Two lines are printed, the id and then the position, and are split at the first line
        // break. A new body must stand at the origin.
        const std::string printed = probe(kParent + c.make + " out(\"\" + b.id()); out(show(b.getPos()));", kShow);
        const std::uint32_t id = static_cast<std::uint32_t>(std::stoul(printed.substr(0, printed.find('\n'))));
        EXPECT_EQ(printed.substr(printed.find('\n') + 1), "0.00 0.00 0.00\n") << c.make;
        RigidBody* body = bodyOf(id);
        ASSERT_NE(body, nullptr) << c.make;
        PhysicsShape* shape = body->getShape();
        ASSERT_NE(shape, nullptr);
        // The shape stores the inverse of the mass, and 0 there is what marks a body that does not
        // move.
        EXPECT_EQ(shape->inverseMass, 0.0f) << c.make << ": mass 0";
        EXPECT_NE(shape->flags & 0x1u, 0u) << c.make << ": deleted with its body";
        ASSERT_NE(shape->getGeometry(), nullptr);
        EXPECT_EQ(shape->getGeometry()->kind, c.kind) << c.make;
        EXPECT_FLOAT_EQ(shape->getGeometry()->dimension1, c.dimensions.x) << c.make;
        EXPECT_FLOAT_EQ(shape->getGeometry()->dimension2, c.dimensions.y) << c.make;
        EXPECT_FLOAT_EQ(shape->getGeometry()->dimension3, c.dimensions.z) << c.make;
    }
}

TEST_F(PhysicsNatives, ABodyIsPlacedAndReadBackAndAHandleWithoutOneDoesNothing) {
    // Prints everything on one line, the id up to the first space and the position after it.
    const std::string placed = probe(kParent + "b.createBox(up, 1.0, 1.0, 1.0, \"crate\");"
                                               " b.setMatrix(new Vector3(1.0, 2.0, 3.0), new Ypr(1.5708, 0.0, 0.0));"
                                               " b.setStatic(1); out(b.id() + \" \" + show(b.getPos()));",
                                     kShow);
    const std::size_t space = placed.find(' ');
    ASSERT_NE(space, std::string::npos) << placed;
    const std::uint32_t id = static_cast<std::uint32_t>(std::stoul(placed.substr(0, space)));
    EXPECT_EQ(placed.substr(space + 1), "1.00 2.00 3.00\n");
    RigidBody* body = bodyOf(id);
    ASSERT_NE(body, nullptr);
    EXPECT_FLOAT_EQ(body->nextState().position.z, 3.0f) << "both states take the position";
    // The first element is the cosine of the turn, about 0 at 1.5708 rad.
    EXPECT_NEAR(body->currentState().rotation.at(0, 0), 0.0f, 1e-4f) << "a quarter turn";
    // For a quarter turn w is cos(45 degrees), about 0.7071, and its square 0.5. The square is
    // compared because a quaternion and its negative stand for the same rotation.
    EXPECT_NEAR(body->currentState().orientation.w * body->currentState().orientation.w, 0.5f, 1e-4f);

    // A new script takes up the same body by its id. The body lives on between the two scripts, so
    // the pointer found above still shows its state.
    const std::string again = "PhysicsRef b = new PhysicsRef(" + std::to_string(id) + ");\n";
    EXPECT_EQ(probe(again + "b.setMatrix(null, null); out(show(b.getPos()));", kShow), "0.00 0.00 0.00\n");
    EXPECT_NEAR(body->currentState().rotation.at(0, 0), 1.0f, 1e-5f) << "a null orientation is no turn";

    // The handle none ignores both setters and reads as the origin. Then b fails to get a body
    // twice, from an unknown id and from a null parent, and its id stays 0.
    EXPECT_EQ(probe(kParent + "PhysicsRef none = new PhysicsRef(); none.setMatrix(new Vector3(5.0, 5.0, 5.0), null);"
                              " none.setStatic(0); out(show(none.getPos()));"
                              " b.create(up, 12345, \"x\"); b.createBox(null, 1.0, 1.0, 1.0, \"y\"); out(\"\" + b.id());",
                    kShow),
              "0.00 0.00 0.00\n0\n")
        << "no body, an id that names no body resource, and no parent: nothing made";
    // A handle whose native side is deleted differs from one that merely has no body: reading it
    // ends the script with a fatal error.
    EXPECT_EQ(fatalProbe("PhysicsRef b = new PhysicsRef(); b.deleteNative(); b.getPos();"), "FATAL !Mighty ERROR");
}

}  // namespace

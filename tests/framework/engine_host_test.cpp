// The engine's VM host: classes found in the packs by name, resource literals and game-type ids
// through the resource engine.
#include "vm/classes/class.h"
#include "world_fixture.h"

namespace {

// "shapes.rpk": the package "toys" below the system pack's root game type, with the class Ball and
// a node of another kind.
void writeShapesPack() {
    PackWriter w;
    w.addReference("system.rpk");
    PackNodeRecord toys;
    toys.parentId = (1u << 16) | 1;  // reference 1, local 1: the system pack's root game type
    toys.id = 2;
    toys.type = U_TGAME;
    toys.alias = "Toys";
    w.addNode(toys);
    PackNodeRecord ball;
    ball.parentId = 2;
    ball.id = 3;
    ball.type = U_TGAME;
    ball.alias = "ball";
    ball.data = "script scripts\\Ball.class\n";
    w.addNode(ball);
    ASSERT_TRUE(w.writeFile("shapes.rpk"));
}

}  // namespace

TEST_F(WorldTest, ClassesAreFoundInLangWithoutCaseAndThroughPackQualifiedImports) {
    addType("Helper", "class Helper { static int twice(int x) { return x + x; } }\n");
    setClass("Ball", "class Ball { int size() { return 7; } }\n");
    setClass("GameInit", "import shapes:toys.Ball;\n"
                         "class GameInit extends GameType {\n"
                         "  GameInit(int id) {\n"
                         "    Ball b = new Ball();\n"
                         "    World.log(\"ball \" + b.size() + \" helper \" + Helper.twice(4));\n"
                         "  }\n"
                         "}\n");
    writeShapesPack();
    startWorld();
    world().beginRun();
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"ball 7 helper 8"}));
    // A class compiled where its name is found in a pack keeps the id of the game type that
    // carries it; Ball's own source has no import that names its pack.
    EXPECT_EQ(vm().findClass("LHelper;")->gameTypeId, 100u);
    ASSERT_NE(vm().findClass("LBall;"), nullptr);
    EXPECT_EQ(vm().findClass("LBall;")->gameTypeId, 0u);
}

TEST_F(WorldTest, ResourceLiteralsAreIdsOfTheResourceEngine) {
    setClass("GameInit", "class GameInit extends GameType {\n"
                         "  GameInit(int id) {\n"
                         "    int config = system:71r;\n"
                         "    int ball = shapes:3r;\n"
                         "    World.log(\"\" + config + \" \" + (ball >> 16) + \" \" + (ball & 65535));\n"
                         "  }\n"
                         "}\n");
    writeShapesPack();
    startWorld();
    world().beginRun();
    int shapes = resourceEngine().registerPack("shapes.rpk");
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"71 " + std::to_string(shapes) + " 3"}));
}

TEST_F(WorldTest, AClassThatIsInNoPackIsAFatalErrorNamingIt) {
    setClass("GameInit", "class GameInit extends GameType {\n"
                         "  GameInit(int id) { Nowhere n = new Nowhere(); }\n"
                         "}\n");
    startWorld();
    expectFatal([] { gameWorld().beginRun(); }, "Nowhere");
}

TEST_F(WorldTest, TheHostAnswersForIdsAndPacksThroughTheResourceEngine) {
    writeShapesPack();
    startWorld();
    EngineHost& host = world().host();
    EXPECT_EQ(host.resourceId("system.rpk", 71), 71u);
    EXPECT_EQ(host.resourceId("system.rpk", 0), 0u);
    EXPECT_STREQ(host.packFileNameOf(71), "system.rpk");
    EXPECT_EQ(host.packFileNameOf(0), nullptr);
    EXPECT_EQ(host.searchRoot(), 1u);
    EXPECT_EQ(host.findChild(1, "LANG"), 2u);
    EXPECT_EQ(host.findChild(2, "gameinit"), 80u);
    EXPECT_EQ(host.findChild(2, "missing"), 0u);
    EXPECT_EQ(host.loadClassResource(2), nullptr) << "a game type without a class";
    EXPECT_EQ(host.loadClassResource(12), nullptr) << "not a game type";
    EXPECT_EQ(host.loadClassResource(71), vm().findClass("LConfig;"));
    int missing = host.registerPack("missing.rpk");
    EXPECT_NE(missing, 0xFFFF);
    EXPECT_FALSE(host.packAvailable(missing));
    EXPECT_TRUE(host.packAvailable(host.registerPack("shapes.rpk")));
}

// System, GameLogic and GfxEngine natives called from scripts on the default data: what each gives
// and changes, and the fatal errors of the ones that refuse their arguments.
#include "tests/framework/script_api/default_world.h"

#include <cmath>

namespace {

using SystemNatives = DefaultWorld;

// One row of a table. The body goes to probe (or to fatalProbe in a table of fatal errors), and
// the text it gives must equal printed exactly. An out() call ends its text with a newline, so two
// calls are written as "a\nb\n".
struct Case {
    const char* what;
    const char* body;
    const char* printed;
};

// The rows share one world, so a time scale set by one row would still hold in the next. timeWarp
// gives the scale from before the call: 0.0 gives 1.000, then 2.5 gives 0.000, then 1.0 gives
// 2.500 and puts normal time back. The negative warp is asked twice because the second answer
// shows that the first call stored nothing.
TEST_F(SystemNatives, TimeScaleBuildAndClocks) {
    const std::vector<Case> cases = {
        {"the build", "out(\"\" + System.buildNumber());", "560\n"},
        {"a negative warp changes nothing", "out(\"\" + System.timeWarp(-1.0)); out(\"\" + System.timeWarp(-1.0));", "1.000\n1.000\n"},
        {"0 stops time and gives the old scale", "out(\"\" + System.timeWarp(0.0)); out(\"\" + System.timeWarp(2.5)); out(\"\" + System.timeWarp(1.0));",
         "1.000\n0.000\n2.500\n"},
        {"simulated time starts at 0", "out(\"\" + System.simTime());", "0.000\n"},
        {"real time runs", "if (System.currentTime() > 0.0) out(\"runs\");", "runs\n"},
        {"log and analyze change nothing", "System.log(\"x\"); System.log(null); System.analyze(null); System.analyze(3); System.analyze(2.5); out(\"ok\");",
         "ok\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(probe(c.body), c.printed) << c.what;
    // Read from the world itself, to confirm that the last timeWarp(1.0) reached the engine and
    // that log and analyze left the scale alone.
    EXPECT_FLOAT_EQ(gameWorld().timeScale(), 1.0f);
}

// The seconds wrap at a day and lose their fraction: 90000 - 86400 = 3600, and 3599.9 gives 3599.
// A negative time is kept as it is, so -100 stays -100. The rows sit on the edges of the lit
// hours: 3599 is lit and 3600 is not, 21600 is lit and 25200 is not, and 72000 is lit again.
TEST_F(SystemNatives, GameTimeSetsTheTimeOfDayAndTheLitHours) {
    struct Time {
        const char* seconds;
        int timeOfDay, lit;
    } times[] = {{"90000.0", 3600, 0}, {"21600.0", 21600, 1}, {"25200.0", 25200, 0}, {"72000.0", 72000, 1},
                 {"3599.9", 3599, 1}, {"-100.0", -100, 1}, {"50000.0", 50000, 0}};
    for (const Time& t : times) {
        // ASSERT ends the test here if the script prints anything, because the engine values would
        // then still be those of the row before.
        ASSERT_EQ(probe(std::string("System.syncGameTime(") + t.seconds + ");"), "") << t.seconds;
        EXPECT_EQ(engineValues().timeOfDay, t.timeOfDay) << t.seconds;
        EXPECT_EQ(engineValues().litHours, t.lit) << t.seconds;
    }
}

// A priority of 3 becomes -1 with the load burst on, and 0 becomes 0.1 with it off. The order
// matters: asking for 0 second shows that the burst is switched off again and not merely left
// unset.
TEST_F(SystemNatives, LoaderPriorityAndMeasure) {
    ASSERT_EQ(probe("System.setLdPriority(3);"), "");
    EXPECT_FLOAT_EQ(gameWorld().loaderPriority, -1.0f);
    EXPECT_EQ(engineValues().loadBurst, 1);
    ASSERT_EQ(probe("System.setLdPriority(0);"), "");
    EXPECT_FLOAT_EQ(gameWorld().loaderPriority, 0.1f);
    EXPECT_EQ(engineValues().loadBurst, 0);

    ASSERT_EQ(probe("System.setMeasure(1000.0);"), "");
    EXPECT_FLOAT_EQ(engineValues().measureUnit, 1000.0f);
    // The speed factor is the measure divided by the seconds of an hour, so 1000 gives about
    // 0.2778.
    EXPECT_FLOAT_EQ(engineValues().speedFactor, 1000.0f / 3600.0f);
    EXPECT_FLOAT_EQ(engineValues().distanceFactor, 0.01f);
    ASSERT_EQ(probe("System.setMeasure(1610.0);"), "");
}

TEST_F(SystemNatives, TheVmTheLoaderAndTheSettings) {
    // The two results are only compared with zero, so the test does not depend on how much there
    // is to collect.
    EXPECT_EQ(probe("if (System.gc() >= 0 && System.runFinalization() >= 0) out(\"ran\");"), "ran\n");
    // The loads window filled with "resource_loadrate" (16) is a mean above 4.
    EXPECT_EQ(probe("System.isLoadingReset(); out(\"\" + System.isLoading());"), "1\n");
    // The settings are read again from the Config object.
    EXPECT_EQ(probe("Config.current.resource_loadrate = 3; System.getConfigOptions(); out(\"read\");"), "read\n");
    // The engine's own rate is checked, not the script field: the field would read 3 even if
    // getConfigOptions did nothing.
    EXPECT_EQ(resourceEngine().loadRate(), 3);
    // Puts back the rate of 16 and shows that a second reading takes effect as well.
    EXPECT_EQ(probe("Config.current.resource_loadrate = 16; System.getConfigOptions();"), "");
    EXPECT_EQ(resourceEngine().loadRate(), 16);
}

TEST_F(SystemNatives, CompileAllCompilesTheFolderAndOnlyInsideTheGame) {
    int sources = 0;
    // Counts the .java files directly in the folder, as the comparison adds 1 or 0. This has to
    // happen before the first probe, whose own source is the extra one in the expected number.
    for (const auto& f : std::filesystem::directory_iterator("scripts/src")) sources += f.path().extension() == ".java";
    EXPECT_EQ(probe("out(\"\" + System.compileAll(\"scripts\"));"), std::to_string(sources + 1) + "\n")
        << "the data's sources and this probe's";
    EXPECT_TRUE(std::filesystem::exists("scripts/Painter.class"));
    // Four ways out of the game folder: a step to the parent, an absolute path, a climb that
    // starts inside a valid folder, and a drive letter. The last is escaped twice, once for C++
    // and once for the script, which therefore sees C:\games.
    for (const char* folder : {"../elsewhere", "/tmp", "scripts/../../x", "C:\\\\games"}) {
        EXPECT_EQ(probe(std::string("out(\"\" + System.compileAll(\"") + folder + "\"));"), "0\n") << folder;
        EXPECT_NE(readWholeFile("error.log").find("leaves the game folder"), std::string::npos) << folder;
    }
    // A link to a folder of sources outside is not followed.
    const std::filesystem::path outside = std::filesystem::current_path().parent_path() / "compile-links-outside";
    // The outside folder gets a real source file, so following the link would have something to
    // compile. It lies beside the working folder and may be left from an earlier run, which is why
    // an existing folder and an existing copy are both accepted.
    std::filesystem::create_directories(outside / "src");
    std::filesystem::copy_file("scripts/src/Painter.java", outside / "src/Painter.java",
                               std::filesystem::copy_options::overwrite_existing);
    // The name "linked" has no parent step and is not absolute, so it can only be refused by
    // resolving the link.
    std::filesystem::create_directory_symlink(outside, "linked");
    EXPECT_EQ(probe("out(\"\" + System.compileAll(\"linked\"));"), "0\n");
    // A result of 0 alone could also mean that compiling failed; the absent class file shows that
    // nothing was written outside.
    EXPECT_FALSE(std::filesystem::exists(outside / "Painter.class"));
    EXPECT_NE(readWholeFile("error.log").find("(System.compileAll): \"linked\" leaves the game folder"), std::string::npos);
}

// Index 0 is a valid answer, the pack the game runs on, so failure has to be -1 and a caller must
// not test for zero.
TEST_F(SystemNatives, OpenLibGivesThePackIndexOrMinusOne) {
    const std::vector<Case> cases = {
        {"the pack the game runs on", "out(\"\" + System.openLib(\"SYSTEM.rpk\"));", "0\n"},
        {"a pack that is not there", "out(\"\" + System.openLib(\"nowhere.rpk\"));", "-1\n"},
        {"no name", "out(\"\" + System.openLib(null));", "-1\n"},
        {"a pack outside the game", "out(\"\" + System.openLib(\"../system.rpk\"));", "-1\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(probe(c.body), c.printed) << c.what;
    // A missing pack and a pack outside both give -1, so the log is what tells the refusal from a
    // failed search.
    EXPECT_NE(readWholeFile("error.log").find("\"../system.rpk\" leaves the game folder"), std::string::npos);
}

TEST_F(SystemNatives, ArraycopyCopiesOverlappingRangesAndItsBounds) {
    // Put before each body in both tables, so a starts as 1 2 3 4 5.
    const char* fill = "int[] a = new int[5]; for (int i = 0; i < 5; i++) a[i] = i + 1;\n";
    // Prints a as digits after the body, which is why the first row assigns b to a, and why rows
    // that print for themselves are followed by 12345. It declares s, so a body in the first table
    // cannot use that name.
    const char* show = "String s = \"\"; for (int i = 0; i < a.length; i++) s = s + a[i]; out(s);\n";
    // The overlapping rows tell a correct copy from a plain loop. Moving 1234 one to the right
    // gives 11234, where a forward loop would give 11111; moving 2345 to the left gives 23455,
    // where a backward loop would give 55555. Position 5 with length 0 is allowed, since it ends
    // exactly at the array's end.
    const std::vector<Case> cases = {
        {"up to the end", "int[] b = new int[3]; System.arraycopy(a, 2, b, 0, 3); a = b;", "345\n"},
        {"onto itself, one to the right", "System.arraycopy(a, 0, a, 1, 4);", "11234\n"},
        {"onto itself, one to the left", "System.arraycopy(a, 1, a, 0, 4);", "23455\n"},
        {"nothing", "System.arraycopy(a, 5, a, 0, 0);", "12345\n"},
        {"floats keep their values", "float[] f = new float[2]; float[] g = new float[2]; f[0] = 1.5; f[1] = -2.25;"
                                     " System.arraycopy(f, 0, g, 0, 2); out(\"\" + g[0] + \" \" + g[1]);",
         "1.500 -2.250\n12345\n"},
        {"strings", "String[] p = new String[2]; String[] q = new String[2]; p[0] = \"x\"; p[1] = \"y\";"
                    " System.arraycopy(p, 0, q, 0, 2); out(q[0] + q[1]);",
         "xy\n12345\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(probe(std::string(fill) + c.body + "\n" + show), c.printed) << c.what;

    // The bounds rows miss by little: 1 + 5 = 6 elements of a source of 5, and 3 into a
    // destination of 2. A null array and mixed element types have messages of their own.
    const std::vector<Case> fatal = {
        {"one past the source", "int[] b = new int[5]; System.arraycopy(a, 1, b, 0, 5);", "!System.arraycopy: copy out of bounds"},
        {"one past the destination", "int[] b = new int[2]; System.arraycopy(a, 0, b, 0, 3);", "!System.arraycopy: copy out of bounds"},
        {"a negative length", "System.arraycopy(a, 0, a, 1, -1);", "!System.arraycopy: copy out of bounds"},
        {"a negative position", "System.arraycopy(a, -1, a, 0, 1);", "!System.arraycopy: copy out of bounds"},
        {"no array", "System.arraycopy(a, 0, null, 0, 1);", "!System.arraycopy: empty array"},
        {"numbers into references", "String[] s = new String[5]; System.arraycopy(a, 0, s, 0, 1);", "!System.arraycopy: element types differ"},
    };
    // The printing part is left out because the script does not get past the copy.
    for (const Case& c : fatal) EXPECT_EQ(fatalProbe(std::string(fill) + c.body), std::string("FATAL ") + c.printed) << c.what;
}

TEST_F(SystemNatives, ExitWithATextIsFatalAndWithoutOneEndsTheLoop) {
    EXPECT_EQ(probe("System.exit();"), "");
    // Without an argument the script returns normally and only the quit flag is set, for the main
    // loop to act on.
    EXPECT_TRUE(gameWorld().quit);
    // The "%s" must come out unchanged: the text is data and is not used as a format.
    EXPECT_EQ(fatalProbe("System.exit(\"done 50%s\");"), "FATAL !(VM) done 50%s");
    // A null argument still counts as a text, so this is the fatal form with nothing after the
    // prefix.
    EXPECT_EQ(fatalProbe("System.exit(null);"), "FATAL !(VM) ");
}

TEST_F(SystemNatives, CodeCheckMatchesTheLastTypedCharacters) {
    TypedKeys& keys = typedKeys();
    // Keys typed before this test would otherwise be part of what the codes are matched against.
    keys = TypedKeys{};
    for (char c : std::string("xyabc")) keys.push(c);
    const char* codes = "String[] c = new String[3]; c[0] = \"zz\"; c[1] = \"bcd\"; c[2] = \"cd\";\n";
    // The codes are one above what was typed; the later of two matching codes wins, and a match
    // forgets the newest character.
    EXPECT_EQ(probe(std::string(codes) + "out(\"\" + GameLogic.codeCheck(c)); out(\"\" + GameLogic.codeCheck(c));"), "2\n-1\n");
    for (char c : std::string("ab")) keys.push(c);
    EXPECT_EQ(probe(std::string(codes) + "out(\"\" + GameLogic.codeCheck(c));"), "-1\n") << "typed ab, not abc";
    keys.push('c');
    // The new c completes "abc" again. With c[2] null that entry is passed over, and the earlier
    // match at index 1 is given.
    EXPECT_EQ(probe(std::string(codes) + "c[2] = null; out(\"\" + GameLogic.codeCheck(c));"), "1\n");
    EXPECT_EQ(probe("String[] c = new String[2]; c[0] = \"\"; c[1] = \"qq\"; out(\"\" + GameLogic.codeCheck(c));"), "0\n")
        << "an empty code matches at once";
    EXPECT_EQ(probe("out(\"\" + GameLogic.codeCheck(null));"), "-1\n");
    // The ring wraps: sixteen more characters, and the code is read back across its end.
    for (char c : std::string("0123456789abcdefgh")) keys.push(c);
    EXPECT_EQ(probe("String[] c = new String[1]; c[0] = \"ijklmnopqrstuvwxyz\"; out(\"\" + GameLogic.codeCheck(c));"), "-1\n")
        << "longer than the ring";
    // "efghi" stands for "defgh", the last five keys typed. The failed check before it dropped no
    // character, or the h would be missing here.
    EXPECT_EQ(probe("String[] c = new String[1]; c[0] = \"efghi\"; out(\"\" + GameLogic.codeCheck(c));"), "0\n");
}

TEST_F(SystemNatives, GfxEngineFramesVideoScreenshotsAndModes) {
    // The counter may have moved before this test, so only the difference is compared.
    std::uint32_t frame = frameCounter;
    EXPECT_EQ(probe("GfxEngine.forceRendering();"), "");
    EXPECT_EQ(scene.forced, 7);
    EXPECT_EQ(frameCounter, frame + 7);
    // A flush forces seven more frames, 7 + 7 = 14, and also trims once.
    EXPECT_EQ(probe("GfxEngine.flush();"), "");
    EXPECT_EQ(scene.forced, 14);
    EXPECT_EQ(scene.trims, 1);

    // The config object merely serves as a node with a known id; the scene records the id, and
    // null turns it into 0.
    EXPECT_EQ(probe("ResourceRef t = new ResourceRef(); t.set(Config.current.id()); GfxEngine.setGlobalEnvmap(t);"), "");
    EXPECT_EQ(scene.envMap, gameWorld().config().id());
    EXPECT_EQ(probe("GfxEngine.setGlobalEnvmap(null);"), "");
    EXPECT_EQ(scene.envMap, 0u);

    EXPECT_EQ(probe("out(\"\" + GfxEngine.openVideo(null, 0, 1)); out(\"\" + GfxEngine.openVideo(\"Data\\\\FMV\\\\x.avi\", 0, 1));"
                    " out(\"\" + GfxEngine.isPlayingVideo()); GfxEngine.closeVideo(); out(\"\" + GfxEngine.isPlayingVideo());"),
              "-1\n0\n1\n0\n");
    // A path that leads out gives the code for missing video support, unlike the -1 of a null
    // name.
    EXPECT_EQ(probe("out(\"\" + GfxEngine.openVideo(\"../../movie.avi\", 0, 0));"), std::to_string(SceneService::kNoVideoSupport) + "\n");

    EXPECT_EQ(probe("GfxEngine.printScreen(\"shots/one.tga\"); GfxEngine.printScreen(\"/tmp/two.tga\");"
                    " GfxEngine.printScreen(\"..\\\\three.tga\"); GfxEngine.printScreen(\"a/../four.tga\"); GfxEngine.printScreen(null);"),
              "");
    // Two of the five calls arrive. "a/../four.tga" has a parent step but stays inside, and it is
    // handed on as written, not shortened.
    EXPECT_EQ(scene.screenshots, (std::vector<std::string>{"shots/one.tga", "a/../four.tga"}));
    // Through links: one that leads out is not followed, one that stays inside is.
    std::filesystem::create_directory_symlink(std::filesystem::current_path().parent_path(), "up");
    std::filesystem::create_directories("shots");
    std::filesystem::create_directory_symlink("shots", "in_shots");
    EXPECT_EQ(probe("GfxEngine.printScreen(\"up/five.tga\"); GfxEngine.printScreen(\"in_shots/six.tga\");"), "");
    EXPECT_EQ(scene.screenshots.back(), "in_shots/six.tga");
    // Two names from before and one new one: "up/five.tga" was not recorded.
    EXPECT_EQ(scene.screenshots.size(), 3u);
    std::string log = readWholeFile("error.log");
    EXPECT_NE(log.find("(GfxEngine.printScreen): \"/tmp/two.tga\" leaves the game folder"), std::string::npos) << log;
    EXPECT_NE(log.find("\"..\\three.tga\" leaves the game folder"), std::string::npos) << log;

    // Mode 9 does not exist and gives an empty name, hence the brackets. The name of mode 1 ends
    // in 32 although 16 bits were asked for, so the request is checked separately in the scene's
    // fields.
    EXPECT_EQ(probe("GfxEngine.changeVideoMode(1024, 768, 16); out(\"\" + GfxEngine.numDisplayModes() + \" \" + GfxEngine.currDisplayMode());"
                    " out(GfxEngine.displayModeName(1)); out(\"[\" + GfxEngine.displayModeName(9) + \"]\");"),
              "2 1\n1024 768 32\n[]\n");
    EXPECT_EQ(scene.modeWidth, 1024);
    EXPECT_EQ(scene.modeHeight, 768);
    EXPECT_EQ(scene.modeBits, 16);
}

}  // namespace

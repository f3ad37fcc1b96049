// First boot: the real executable on the default data, headless, and each way the game main
// refuses data that is missing or not its own.
#include "tests/app/boot_support.h"

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>

namespace {

using namespace boot;

// The classes the engine loads on every start, so every run compiles them on its first start.
const char* const kLoadedClasses[] = {"Object", "Native", "String", "Config", "GameInit", "GameType", "GameRef",
                                      "ResourceRef", "Thread", "Runnable", "Frontend", "System", "Input",
                                      "GroundRef", "File"};

long long modified(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

TEST(Boot, TheDefaultDataRunsItsFramesAndExitsInOrder) {
    makeData();
    // Sources an hour old, so that a class file stamped with its source's time is told from one
    // stamped with the time it was written.
    auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& source : fs::directory_iterator("data/scripts/src")) fs::last_write_time(source.path(), hourAgo);
    boot::Outcome r = runVelmora("VELMORA_FRAMES=120");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expectDiagLogOfARun(dataFile("diag.log"));
    EXPECT_EQ(dataFile("error.log"), "");

    // Compiled on this first start, each beside its source's folder with the source's time stamp.
    for (const char* cls : kLoadedClasses) {
        std::string source = std::string("data/scripts/src/") + cls + ".java";
        std::string classFile = std::string("data/scripts/") + cls + ".class";
        EXPECT_EQ(readWholeFile(classFile.c_str()).compare(0, 4, "TUFA"), 0) << classFile;
        // The engine's packed file times keep four-second steps.
        EXPECT_LE(std::llabs(modified(classFile) - modified(source)), 4000000000LL) << cls;
    }

    // GameInit ran: its thread woke each frame (the last one's wake-up falls after the loop), its
    // timer ticked in game time, each tick came back as an event, and it read the settings.
    Report report;
    ASSERT_TRUE(readReport(&report));
    EXPECT_EQ(report.frames, 110) << "reported every ten of its 119 frames";
    EXPECT_GT(report.timers, 0);
    EXPECT_EQ(report.events, report.timers);
    EXPECT_EQ(report.colour, palette()[(110 / 30) % 4]);
    EXPECT_EQ(report.width, 800);
    EXPECT_EQ(report.height, 600);
    // It built the compact car and every stock part went onto a slot of it.
    EXPECT_EQ(report.partsMade, 19);
    EXPECT_EQ(report.partsInstalled, 19);
    // Nobody drove it: it stands, in neutral.
    EXPECT_EQ(report.kmh, 0);
    EXPECT_EQ(report.gear, 0);

    // A second start finds its class files current and compiles nothing.
    long long before = modified("data/scripts/GameInit.class");
    std::string bytes = dataFile("scripts/GameInit.class");
    r = runVelmora("VELMORA_FRAMES=5");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(modified("data/scripts/GameInit.class"), before);
    EXPECT_EQ(dataFile("scripts/GameInit.class"), bytes);
    EXPECT_EQ(dataFile("error.log"), "");
}

TEST(Boot, SystemExitWithoutTextEndsTheLoopAfterTheFramesTheSettingAsks) {
    makeData();
    editSource("Config", "int init_frames = 0;", "int init_frames = 25;");
    boot::Outcome r = runVelmora("");
    EXPECT_EQ(r.status, 0) << r.err;
    expectDiagLogOfARun(dataFile("diag.log"));
    EXPECT_EQ(dataFile("error.log"), "");
    Report report;
    ASSERT_TRUE(readReport(&report));
    EXPECT_EQ(report.frames, 25);
}

// Each way the game main refuses its data, on a damaged copy of the default data: the message in
// "error.log" once and in one box, the exit status, and an orderly exit through the exit list.
TEST(Boot, EveryRefusalOfTheDataIsReportedOnceAndExitsInOrder) {
    struct Case {
        const char* name;
        void (*damage)();
        int status;
        const char* errorLog;
    } cases[] = {
        {"system.rpk missing", [] { fs::remove("data/system.rpk"); }, 0, "Data is missing. (distr. v2.1.8 is needed)"},
        {"acceptBuild above the build", [] { editSource("Config", "acceptBuild = 560", "acceptBuild = 561"); }, 0,
         "Incorrect executable build number. (561 or greater needed)"},
        {"version of another case", [] { editSource("Config", "\"v2\\.1\\.8\"", "\"V2.1.8\""); }, 0,
         "Incorrect distribution version. (V2.1.8 found, v2.1.8 needed)"},
        {"version of another build", [] { editSource("Config", "\"v2\\.1\\.8\"", "\"v2.1.9\""); }, 0,
         "Incorrect distribution version. (v2.1.9 found, v2.1.8 needed)"},
        {"no version text", [] { editSource("Config", "String version = \"v2\\.1\\.8\";", "String version;"); }, 0,
         "Distribution version missing."},
        {"no version field", [] { editSource("Config", "String version = \"v2\\.1\\.8\";", ""); }, 255,
         "!vm_get_instance_field: unknown field: LConfig;/version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeData();
        c.damage();
        boot::Outcome r = runVelmora("VELMORA_FRAMES=30");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(dataFile("error.log"), std::string(c.errorLog) + "\r\n");
        EXPECT_EQ(r.err, std::string(kBanner) + ": " + c.errorLog + "\n");
        expectDiagLogOfARun(dataFile("diag.log"));
        EXPECT_EQ(dataFile("gameinit.sav"), "") << "the main loop never ran";
    }
}

TEST(Boot, AcceptBuildEqualToTheBuildPasses) {
    makeData();
    editSource("Config", "acceptBuild = 560", "acceptBuild = 17");
    boot::Outcome r = runVelmora("VELMORA_FRAMES=12");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dataFile("error.log"), "");
}

// A source that does not compile stops the start with the compiler's error, naming the file and
// line, and leaves no class file of it, whole or in part; what was compiled before is whole.
TEST(Boot, AScriptThatDoesNotCompileStopsWithItsErrorAndLeavesNoHalfClassFile) {
    makeData();
    editSource("GameInit", "frames = frames \\+ 1;", "frames = frames + ;");
    boot::Outcome r = runVelmora("VELMORA_FRAMES=30");
    EXPECT_EQ(r.status, 255);
    std::string log = dataFile("error.log");
    EXPECT_NE(log.find("scripts\\src\\GameInit.java"), std::string::npos) << log;
    EXPECT_NE(log.find(" at line "), std::string::npos) << log;
    EXPECT_EQ(log.find("\r\n"), log.size() - 2) << "one message: " << log;
    expectDiagLogOfARun(dataFile("diag.log"));
    EXPECT_FALSE(fs::exists("data/scripts/GameInit.class"));
    for (const auto& entry : fs::directory_iterator("data/scripts")) {
        if (entry.is_directory()) continue;
        EXPECT_EQ(entry.path().extension(), ".class") << entry.path();
        EXPECT_EQ(readWholeFile(entry.path().c_str()).compare(0, 4, "TUFA"), 0) << entry.path();
    }

    // Mended, the next start compiles it and runs.
    makeData();
    r = runVelmora("VELMORA_FRAMES=12");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readWholeFile("data/scripts/GameInit.class").compare(0, 4, "TUFA"), 0);
}

TEST(Boot, SystemExitWithATextIsAFatalScriptErrorOfThatText) {
    makeData();
    editSource("GameInit", "if \\(escape \\|\\| done\\) System.exit\\(\\);", "if (frames == 3) System.exit(\"bye 100%d\");");
    // A fatal error ends the process with the game's objects alive, as it must; they are not leaks.
    boot::Outcome r = runVelmora("ASAN_OPTIONS=detect_leaks=0 VELMORA_FRAMES=30");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(dataFile("error.log"), "!(VM) bye 100%d\r\n");
    // The box, then whatever the sound library says of a device the exit left open.
    EXPECT_EQ(r.err.rfind(std::string(kBanner) + ": !(VM) bye 100%d\n", 0), 0u) << r.err;
    expectDiagLogOfARun(dataFile("diag.log"));
}

}  // namespace

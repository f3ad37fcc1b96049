// JVM::compileSource through the script compiler: paths, the recompile rule, compileAll and the
// fatal messages of the source level.
#include "vm/frontend_fixture.h"

#include "runtime/core/byteorder.h"
#include "runtime/files/vfs.h"
#include "support/files.h"

namespace {

TEST(CompilerPaths, SourceAndClassPaths) {
    struct Case {
        const char* path;
        const char* source;
        const char* classFile;
    };
    const Case cases[] = {
        {"game\\src\\Car.java", "game\\src\\Car.java", "game\\Car.class"},
        {"game\\Car", "game\\src\\Car.java", "game\\Car.class"},
        {"a\\b\\src\\Car.java", "a\\b\\src\\Car.java", "a\\b\\Car.class"},
        {"src\\Car.java", "src\\Car.java", "Car.class"},
        {"Car", "src\\Car.java", "Car.class"},
        {"Car.java", "src\\Car.java", "Car.class"},
        {"g/src/Car.JAVA", "g\\src\\Car.java", "g\\Car.class"},
        // three characters go before the last backslash, whatever they are, but never more than
        // the folder has
        {"a\\abcd\\Car.java", "a\\a\\src\\Car.java", "a\\a\\Car.class"},
        {"x\\Car.java", "src\\Car.java", "Car.class"},
        {"a\\xy\\Car.java", "a\\src\\Car.java", "a\\Car.class"},
        {"\\Car.java", "src\\Car.java", "Car.class"},
    };
    for (const Case& c : cases) {
        ScriptCompiler::Paths p;
        ASSERT_TRUE(ScriptCompiler::pathsOf(c.path, &p)) << c.path;
        EXPECT_EQ(p.source, c.source) << c.path;
        EXPECT_EQ(p.classFile, c.classFile) << c.path;
    }
    ScriptCompiler::Paths p;
    EXPECT_FALSE(ScriptCompiler::pathsOf("", &p));
    EXPECT_FALSE(ScriptCompiler::pathsOf(nullptr, &p));
    EXPECT_FALSE(ScriptCompiler::pathsOf("game\\", &p));
    EXPECT_FALSE(ScriptCompiler::pathsOf(std::string(300, 'a').c_str(), &p));
}

class CompileSourceTest : public FrontendTest {
protected:
    static constexpr const char* kSource = "class A { int x; int get() { return x; } }";

    static std::string classBytes() { return readWholeFile("A.class"); }
    // A class file that passes the header test but is not what compiling A gives.
    static void plantClassFile(const std::string& tail, int time) {
        std::string bytes = readWholeFile("A.class").substr(0, 12) + tail;
        osSaveFile("A.class", bytes.data(), static_cast<int>(bytes.size()));
        osSetFileTime("A.class", time);
    }
};

TEST_F(CompileSourceTest, ClassFileBesideTheSourceFolderWithTheSourcesTime) {
    writeSource("A", kSource, "game");
    ASSERT_EQ(vm->compileSource("game\\src\\A.java"), 1);
    ASSERT_EQ(Vfs::exists("game\\A.class"), 1);
    EXPECT_EQ(Vfs::fileTime("game\\A.class"), Vfs::fileTime("game\\src\\A.java"));
    std::string bytes = readWholeFile("game/A.class");
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("TUFA\x04\0\0\0", 8));
    EXPECT_EQ(readU32(reinterpret_cast<const unsigned char*>(bytes.data()) + 8), 67829u);
    // The class path names the same pair.
    EXPECT_EQ(vm->compileSource("game\\A"), 1);
    Class* cls = vm->loadClassFile("game\\A.class");
    ASSERT_NE(cls, nullptr);
    EXPECT_STREQ(cls->getName(), "LA;");
}

TEST_F(CompileSourceTest, CurrentClassFileIsKept) {
    writeSource("A", kSource);
    ASSERT_EQ(vm->compileSource("A"), 1);
    plantClassFile("planted", Vfs::fileTime("src\\A.java"));
    EXPECT_EQ(vm->compileSource("A"), 1);
    EXPECT_EQ(classBytes().substr(12), "planted");
}

// A differing time stamp means stale even when the class file is the newer one.
TEST_F(CompileSourceTest, AnyOtherTimeStampRecompiles) {
    writeSource("A", kSource);
    ASSERT_EQ(vm->compileSource("A"), 1);
    std::string compiled = classBytes();
    int sourceTime = Vfs::fileTime("src\\A.java");
    for (int shift : {+8, -8}) {
        plantClassFile("planted", packFileTime(unpackFileTime(sourceTime) + shift * 3600));
        EXPECT_EQ(vm->compileSource("A"), 1);
        EXPECT_EQ(classBytes(), compiled);
        EXPECT_EQ(Vfs::fileTime("A.class"), sourceTime);
    }
}

TEST_F(CompileSourceTest, OtherVersionRecompilesAndWithoutSourceIsFatal) {
    writeSource("A", kSource);
    ASSERT_EQ(vm->compileSource("A"), 1);
    std::string compiled = classBytes();
    std::string old = compiled;
    old[8] = 0x01; // version word
    osSaveFile("A.class", old.data(), static_cast<int>(old.size()));
    osSetFileTime("A.class", Vfs::fileTime("src\\A.java"));
    EXPECT_EQ(vm->compileSource("A"), 1);
    EXPECT_EQ(classBytes(), compiled);

    // Without the source a usable class file is enough; an unusable one cannot be rebuilt.
    Vfs::remove("src\\A.java");
    EXPECT_EQ(vm->compileSource("A"), 1);
    osSaveFile("A.class", old.data(), static_cast<int>(old.size()));
    expectFatal([&] { vm->compileSource("A"); }, "!JVM::compileSource: recompilation needed of \"src\\A.java\" but source not exists");
    Vfs::remove("A.class");
    expectFatal([&] { vm->compileSource("src\\A.java"); }, "!JVM::compileSource: recompilation needed of \"src\\A.java\" but source not exists");
}

// The class file is deleted before compiling: a source that fails leaves none behind.
TEST_F(CompileSourceTest, FailedCompileLeavesNoClassFile) {
    writeSource("A", kSource);
    ASSERT_EQ(vm->compileSource("A"), 1);
    std::string broken = "class A { int x }";
    osSaveFile("src\\A.java", broken.data(), static_cast<int>(broken.size()));
    osSetFileTime("src\\A.java", packFileTime(unpackFileTime(Vfs::fileTime("A.class")) + 3600));
    expectFatal([&] { vm->compileSource("A"); }, "!syntax error in file src\\A.java at line 1");
    EXPECT_EQ(Vfs::exists("A.class"), 0);
}

// The class file is named after the first class of the file; another name means no usable class
// file for the source, which is the summary message (without "!").
TEST_F(CompileSourceTest, FirstClassNamesTheClassFile) {
    writeSource("A", "class B { }");
    bool fatal = false;
    try {
        vm->compileSource("A");
    } catch (const FatalExit& e) {
        fatal = true;
        EXPECT_EQ(e.code, -1);
    }
    ASSERT_TRUE(fatal);
    EXPECT_EQ(lastError(), "JVM::compileSource: Syntax error in \"src\\A.java\" at line 1");
    EXPECT_EQ(Vfs::exists("B.class"), 1);
}

TEST_F(CompileSourceTest, FatalMessagesOfTheSourceLevel) {
    expectFatal([&] { vm->compileSource(""); }, "!JVM::compileSource: invalid path \"\"");
    writeSource("E", "");
    expectFatal([&] { vm->compileSource("E"); }, "!JVM::compileHook: invalid arguments in file \"src\\E.java\" at line 1");
    writeSource("F", "import a.B; ;\n;");
    expectFatal([&] { vm->compileSource("F"); }, "!JVM::compileHook: invalid arguments in file \"src\\F.java\" at line 2");
    writeSource("G", "class G { }" + std::string(5 << 20, ' '));
    expectFatal([&] { vm->compileSource("G"); }, "!JVM::compileSource: source file too large: \"src\\G.java\"");
}

TEST_F(CompileSourceTest, CompileAllPassesEveryJavaFileBelowAFolder) {
    writeSource("A", kSource, "mods");
    writeSource("B", "class B { }", "mods\\sub");
    std::string other = "not a source";
    osSaveFile("mods\\src\\notes.txt", other.data(), static_cast<int>(other.size()));
    EXPECT_EQ(vm->compileAll("mods\\"), 2);
    EXPECT_EQ(Vfs::exists("mods\\A.class"), 1);
    EXPECT_EQ(Vfs::exists("mods\\sub\\B.class"), 1);
    // Current class files are counted all the same.
    EXPECT_EQ(vm->compileAll("mods"), 2);
}

} // namespace

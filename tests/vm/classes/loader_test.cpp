/*
 * Checks how the VM finds classes through its host, a fake tree of packages and class nodes. A
 * lookup by name tries the lang package first, then the imports of the asking class, and ends in a
 * fatal error or, for an optional class, in null. The other tests cover class constants that
 * already carry a resource, pack file names and their failures, and the walk over source folders
 * that feeds the compiler. The fixture hangs Object, Native and String below lang and loads String
 * by name.
 */
#include "vm/vm_fixture.h"

namespace {

class Loader : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        vm->setHost(&host);
        host.vm = vm.get();
        lang = host.addNode(FakeHost::root(), "lang");
        // Superclass constants name the nodes of their classes, as the compiler writes them.
        std::uint32_t object = host.addNode(lang, "Object", objectClass().bytes());
        // A superclass constant holds the node number of the superclass, so the nodes must be
        // added from the root down: Object, then Native, then String.
        std::uint32_t native = host.addNode(lang, "Native", nativeClass().classResource("LObject;", "system.rpk", local(object)).bytes());
        host.addNode(lang, "String", stringClass().classResource("LNative;", "system.rpk", local(native)).bytes());
        vm->getClassByName(nullptr, "LString;", false);
    }

    // A class whose imports tree holds the given import declarations.
    Class* classWithImports(const char* name, std::vector<std::vector<std::string>> imports) {
        // The identifiers of the tree refer to texts held by w, so the tree must be built with the
        // same writer that becomes the class. {"one", "game", "CARS", "engine"} gives an IMPORT
        // with the pack name game and the package parts CARS and engine; {"all", "game"} gives an
        // on-demand import with a pack name alone.
        ClassWriter w(name);
        SyntaxTree tree(JT_IMPORTS);
        for (auto& entry : imports) {
            // entry: kind ("one", "all"), pack (may be empty: none), package parts...
            SyntaxTree imp(entry[0] == "one" ? JT_IMPORT : JT_IMPORT_ON_DEMAND);
            if (!entry[1].empty()) imp.children.push_back(SyntaxTree(JT_PACK_NAME, 0, {SyntaxTree(JT_IDENTIFIER, w.text(entry[1]))}));
            if (entry.size() > 2) {
                SyntaxTree package(JT_PACKAGE_NAME);
                for (std::size_t i = 2; i < entry.size(); ++i) package.children.push_back(SyntaxTree(JT_IDENTIFIER, w.text(entry[i])));
                imp.children.push_back(package);
            }
            tree.children.push_back(imp);
        }
        w.imports(tree);
        return load(w);
    }

    // A resource constant stores the pack by name and the node by the low 16 bits of its id:
    // 0x00020007 becomes 7.
    static int local(std::uint32_t id) { return static_cast<int>(id & 0xFFFF); }
    std::uint32_t lang = 0;
};

TEST_F(Loader, RootClassesComeFromTheLangPackage) {
    Class* s = vm->findClass("LString;");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(vm->findClass("LNative;"), nullptr) << "superclasses load when the class links";
    // String was loaded in SetUp without its superclass. Linking brings in the whole chain, Object
    // included.
    s->link();
    ASSERT_NE(vm->findClass("LObject;"), nullptr);
    EXPECT_EQ(s->superclass, vm->findClass("LNative;"));
}

TEST_F(Loader, InitLoadsTheSystemGameTypes) {
    // SetUp has already loaded String, so the record is cleared to leave just what init() loads.
    // The order of the three loads is checked too.
    host.loads.clear();
    vm->init();
    ASSERT_EQ(host.loads.size(), 3u);
    EXPECT_EQ(host.loads[0], host.resourceId("system.rpk", 43));
    EXPECT_EQ(host.loads[1], host.resourceId("system.rpk", 35));
    EXPECT_EQ(host.loads[2], host.resourceId("system.rpk", 37));
}

TEST_F(Loader, LangIsSearchedBeforeAnyImport) {
    host.addNode(lang, "Vector3", ClassWriter("LVector3;").bytes());
    // The import has no pack name: it would be fatal if it were consulted.
    Class* user = classWithImports("LUser;", {{"all", "", "cars"}});
    Class* v = vm->getClassByName(user, "LVector3;", false);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->getName(), "LVector3;");
    // This name is not in lang, so the search goes on to the import, and the error shows that the
    // import really is fatal when reached.
    expectFatal([&] { vm->getClassByName(user, "LElsewhere;", false); }, "This is not implemented yet:)");
}

TEST_F(Loader, SingleClassImportsAreTriedOnlyForTheirOwnName) {
    std::uint32_t cars = host.addNode(FakeHost::root(), "cars");
    host.addNode(cars, "Engine", ClassWriter("LEngine;").bytes(), "game.rpk");
    host.addNode(cars, "Wheel", ClassWriter("LWheel;").bytes(), "game.rpk");
    // The Wheel import comes first, so it would be tried first if names were not compared. The
    // last part of each import is the class name.
    Class* user = classWithImports("LUser;", {{"one", "other", "cars", "Wheel"}, {"one", "game", "CARS", "engine"}});
    std::size_t packsBefore = host.packs.size();
    // The lookup is optional, so the miss comes back as null and the test can go on.
    Class* engine = vm->getClassByName(user, "LEngine;", true);
    EXPECT_EQ(engine, nullptr) << "class names compare exactly: 'engine' is not 'Engine'";
    EXPECT_EQ(host.packs.size(), packsBefore) << "the Wheel import (pack 'other') was never consulted";
    Class* wheel = vm->getClassByName(user, "LWheel;", false);
    ASSERT_NE(wheel, nullptr);
    EXPECT_GT(host.packs.size(), packsBefore) << "the pack named by the import was registered";
}

TEST_F(Loader, OnDemandAndWholePackImports) {
    std::uint32_t cars = host.addNode(FakeHost::root(), "Cars");
    host.addNode(cars, "Engine", ClassWriter("LEngine;").bytes(), "game.rpk");
    host.addNode(FakeHost::root(), "Track", ClassWriter("LTrack;").bytes(), "game.rpk");
    Class* user = classWithImports("LUser;", {{"all", "game", "cars"}, {"all", "game"}});
    EXPECT_NE(vm->getClassByName(user, "LEngine;", false), nullptr) << "node names compare without case";
    // Track is not below Cars, so the first import finds nothing and the second is reached. Having
    // no package part, that one starts at the root.
    EXPECT_NE(vm->getClassByName(user, "LTrack;", false), nullptr) << "a whole-pack import searches below the search root";
}

TEST_F(Loader, AClassNamedAtRunTimeGrowsThePoolOnce) {
    host.addNode(lang, "Late", ClassWriter("LLate;").bytes());
    Class* user = load(ClassWriter("LAsker;"));
    // A class found by name is written into the pool of the asking class as a constant with its
    // resource. Later lookups find that constant and must not add it again, or the pool would grow
    // with each call.
    int before = user->pool->count();
    ASSERT_NE(vm->getClassByName(user, "LLate;", false), nullptr);
    int after = user->pool->count();
    EXPECT_EQ(after - before, 4) << "the descriptor, the pack name, a resource and a class constant";
    int constant = user->pool->findClass(user->pool->findUtf8("LLate;"));
    ASSERT_GE(constant, 0);
    EXPECT_NE(user->pool->getClassResource(constant), -1);
    vm->getClassByName(user, "LLate;", false);
    EXPECT_EQ(user->pool->count(), after);
}

TEST_F(Loader, AClassNoPackHasIsFatalUnlessOptional) {
    Class* user = load(ClassWriter("LAsker;"));
    // The position set here is what the fatal message reports as file and line.
    vm->setSourcePosition("LAsker;", 4);
    EXPECT_EQ(vm->getClassByName(user, "LNowhere;", true), nullptr);
    expectFatal([&] { vm->getClassByName(user, "LNowhere;", false); },
                "Class \"LNowhere;\" cannot be found in the resource database! in file \"LAsker;\" at line 4");
    ConstantPool pool;
    // The constant has no resource (-1) and its class is not registered, so getClass has nothing
    // to load from.
    int missing = pool.addClass(pool.addUtf8("LMissing;"), -1);
    expectFatal([&] { vm->getClass(&pool, missing); }, "JVM::getClass: class \"LMissing;\" not found in file");
    expectFatal([&] { vm->getClass(nullptr, 0); }, "JVM::loadclass: invalid input");
}

TEST_F(Loader, PackFailuresAreFatal) {
    host.packTableFull = true;
    // Dots in the package name become backslashes and .rpk is added, so big.pack is looked for as
    // big\pack.rpk.
    expectFatal([&] { vm->resolveName("big.pack", "", "X"); }, "JVM::resolveName: package \"big\\pack.rpk\"unknown");
    // The first fault has to be cleared, or it would be reported again in place of the second.
    host.packTableFull = false;
    host.packUnavailable = true;
    expectFatal([&] { vm->resolveName("gone", "", "X"); }, "JVM::resolveName: resource failure accessing gone.rpk");
}

TEST_F(Loader, ClassConstantsWithAResourceLoadThroughTheirNode) {
    std::uint32_t id = host.addNode(FakeHost::root(), "Far", ClassWriter("LFar;").bytes(), "far.rpk");
    ConstantPool pool;
    // The constant names the pack file and the node number within it. No asking class and no
    // import are involved: the constant alone leads to the class.
    int constant = pool.addClass(pool.addUtf8("LFar;"), pool.addResource(pool.addUtf8("far.rpk"), static_cast<int>(id & 0xFFFF)));
    Class* far = vm->getClass(&pool, constant);
    ASSERT_NE(far, nullptr);
    EXPECT_STREQ(far->getName(), "LFar;");
    // The pack name and the 16-bit number together give back the full id.
    EXPECT_EQ(pool.getResourceId(vm.get(), pool.getClassResource(constant)), id);
}

TEST_F(Loader, PackFileNamesOfPackageNames) {
    ConstantPool pool;
    TreeNode name(JT_PACKAGE_NAME);
    name.append(new TreeNode(JT_IDENTIFIER, pool.addUtf8("game")));
    name.append(new TreeNode(JT_IDENTIFIER, pool.addUtf8("cars")));
    char file[256];
    vm->packFileName(&name, &pool, file, sizeof file);
    EXPECT_STREQ(file, "game\\cars.rpk");
}

} // namespace

#include "vm/front/source_compiler.h"

#include <sys/stat.h>

namespace {

struct RecordingCompiler : SourceCompiler {
    std::vector<std::string> paths;
    // Compiles nothing: it notes the path and answers 1, so the test sees which files compileAll
    // hands over.
    int compileSource(JVM&, const char* path) override {
        paths.push_back(path);
        return 1;
    }
};

TEST(CompileAll, EveryJavaFileBelowTheFolderGoesToTheCompiler) {
    ErrorCapture capture;
    // The results of mkdir are ignored on purpose: a folder left by an earlier run serves as well.
    mkdir("scripts", 0700);
    mkdir("scripts/src", 0700);
    mkdir("scripts/deep", 0700);
    mkdir("scripts/deep/src", 0700);
    writeWholeFile("scripts/src/Car.java", "class Car {}");
    writeWholeFile("scripts/src/Notes.txt", "-");
    writeWholeFile("scripts/deep/src/Part.JAVA", "class Part {}");
    JVM vm;
    RecordingCompiler compiler;
    vm.setCompiler(&compiler);
    // Two of the three files count. Notes.txt is passed over, while Part.JAVA shows that the
    // extension is compared without case and that src folders further down are searched.
    EXPECT_EQ(vm.compileAll("scripts\\"), 2);
    ASSERT_EQ(compiler.paths.size(), 2u);
    // Paths reach the compiler with backslashes, and the order is part of the check: deep comes
    // before src.
    EXPECT_EQ(compiler.paths[0], "scripts\\deep\\src\\Part.JAVA");
    EXPECT_EQ(compiler.paths[1], "scripts\\src\\Car.java");
    // A missing folder counts as no sources, not as an error.
    EXPECT_EQ(vm.compileAll("no such folder"), 0);
}

} // namespace

// Name resolution at compile time: locals, fields, classes and methods, and what stays for the run
// time.
#include "vm/frontend_fixture.h"

namespace {

// The statements of method m, printed one per entry.
std::vector<std::string> statements(Class* cls, const char* m) {
    std::vector<std::string> out;
    const MethodEntry* entry = FrontendTest::method(cls, m);
    if (!entry || entry->code < 0) return out;
    for (const TreeNode* s = (*cls->trees)[static_cast<std::size_t>(entry->code)]->firstChild(); s; s = s->nextSibling())
        out.push_back(frontendPrint(s, cls->pool));
    return out;
}

const char* kNames = R"(
class Base { int id; static int total; }
class N extends Base {
    int x;
    static float rate;
    N other;
    int[] list;
    int y = x + total;
    int f(int a) {
        int loc = a;
        x = id + total;
        other.x = 1;
        N.rate = 2.0f;
        g(1, loc, x, "s", null, 1.5f);
        g(f(1), 1, 1, "s", null, 1.5f);
        other.g(1, 2, 3, "s", other, rate);
        h('a');
        unknown(1);
        x = list.length + (N) other;
        String s = "t";
        s.length();
        return loc;
    }
    void g(int a, int b, int c, String d, N e, float f) { }
    void h(int c) { }
}
)";

TEST_F(FrontendTest, NamesResolveToLocalsFieldsClassesAndMethods) {
    compileClass("Base", kNames);
    Class* n = vm->findClass("LN;");
    ASSERT_NE(n, nullptr);
    std::vector<std::string> s = statements(n, "f");
    ASSERT_GE(s.size(), 14u);
    EXPECT_EQ(s[0], "LOCAL_DECLARATION[LOCAL_DEF:2[NAME[LOCAL_REF:1]], TYPE_REF'I']");
    // An instance field names the current class, a static one the class that declares it.
    EXPECT_EQ(s[1], "ASSIGN:0[OPERATOR:16[NAME[FIELD_REF'LN;.id:I'], NAME[FIELD_REF'LBase;.total:I']], NAME[FIELD_REF'LN;.x:I']]");
    // Later parts are fields of the class the previous part's type names.
    EXPECT_EQ(s[2], "ASSIGN:0[OPERATOR:28[INT_LITERAL:1], NAME[FIELD_REF'LN;.other:LN;', FIELD_REF'LN;.x:I']]");
    EXPECT_EQ(s[3], "ASSIGN:0[OPERATOR:28[FLOAT_LITERAL:2], NAME[CLASS_REF'LN;', FIELD_REF'LN;.rate:F']]");
    // Every argument type known: the method is resolved now, with the call's argument types.
    EXPECT_EQ(s[4],
              "OPERATOR:27[ARGUMENTS[OPERATOR:28[INT_LITERAL:1], NAME[LOCAL_REF:2], NAME[FIELD_REF'LN;.x:I'], OPERATOR:28[STRING_LITERAL's'], "
              "OPERATOR:28[NULL], OPERATOR:28[FLOAT_LITERAL:1.5]], NAMED_CALL[NAME[METHOD_REF'LN;.g:(IIILString;L;F)']]]");
    // A call result is not typed here: the call goes by name at run time.
    EXPECT_EQ(s[5].substr(s[5].find("NAMED_CALL[NAME[IDENTIFIER'g'")), "NAMED_CALL[NAME[IDENTIFIER'g']]]");
    EXPECT_NE(s[5].find("NAMED_CALL[NAME[METHOD_REF'LN;.f:(I)']]"), std::string::npos);
    EXPECT_NE(s[6].find("NAMED_CALL[NAME[FIELD_REF'LN;.other:LN;', METHOD_REF'LN;.g:(IIILString;LN;F)']]"), std::string::npos);
    // Character literals have no type here; a method the class lacks stays a name.
    EXPECT_NE(s[7].find("NAMED_CALL[NAME[IDENTIFIER'h']]"), std::string::npos);
    EXPECT_NE(s[8].find("NAMED_CALL[NAME[IDENTIFIER'unknown']]"), std::string::npos);
    // Past a part whose type is not a class the rest is left for the run time; a cast's type is a class.
    EXPECT_EQ(s[9],
              "ASSIGN:0[OPERATOR:16[NAME[FIELD_REF'LN;.list:[I', IDENTIFIER'length'], OPERATOR:34[NAME[CLASS_REF'LN;'], NAME[FIELD_REF'LN;.other:LN;']]], "
              "NAME[FIELD_REF'LN;.x:I']]");
    EXPECT_EQ(s[10], "LOCAL_DECLARATION[LOCAL_DEF:3[OPERATOR:28[STRING_LITERAL't']], TYPE_REF'LString;']");
    EXPECT_EQ(s[11], "OPERATOR:27[ARGUMENTS, NAMED_CALL[NAME[LOCAL_REF:3, IDENTIFIER'length']]]");
    // Field initialisers resolve too (they have no locals).
    EXPECT_EQ(fieldInit(n, "y"), "OPERATOR:16[NAME[FIELD_REF'LN;.x:I'], NAME[FIELD_REF'LBase;.total:I']]");
    // Class descriptors met while compiling get class constants.
    EXPECT_GE(n->pool->findClass(n->pool->findUtf8("LString;")), 0);
}

// The first part of a call's name is a local before it is a method.
TEST_F(FrontendTest, LocalComesBeforeAMethodOfTheSameName) {
    Class* t = compileClass("T", "class T { void f() { int f = 0; f(); } }");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(statements(t, "f")[1], "OPERATOR:27[ARGUMENTS, NAMED_CALL[NAME[LOCAL_REF:1]]]");
}

TEST_F(FrontendTest, TypesBecomeTypeReferencesWithClassConstants) {
    Class* t = compileClass("T", "class T { void f() { T[] a = new T[3]; int[] b; float c = (float) 1; } }");
    ASSERT_NE(t, nullptr);
    std::vector<std::string> s = statements(t, "f");
    EXPECT_EQ(s[0], "LOCAL_DECLARATION[LOCAL_DEF:1[OPERATOR:32[OPERATOR:28[INT_LITERAL:3], OPERATOR:31[TYPE_REF'[LT;']]], TYPE_REF'[LT;']");
    EXPECT_EQ(s[1], "LOCAL_DECLARATION[LOCAL_DEF:2, TYPE_REF'[I']");
    EXPECT_EQ(s[2], "LOCAL_DECLARATION[LOCAL_DEF:3[OPERATOR:34[TYPE_REF'F', OPERATOR:28[INT_LITERAL:1]]], TYPE_REF'F']");
    EXPECT_GE(t->pool->findClass(t->pool->findUtf8("[LT;")), 0);
    EXPECT_GE(t->pool->findClass(t->pool->findUtf8("LT;")), 0);
}

TEST_F(FrontendTest, NameErrors) {
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"class T { void f() {\n zz = 1; } }", "!Cannot parse \"zz\" in file \"src\\T.java\" at line 2"},
        {"class T { void f() {\n a.b.C.f(); } }", "!Unknown class \"a\" in file \"src\\T.java\" at line 2"},
        {"class T { T other; void f() {\n other.nope = 1; } }", "!Unknown field name \"nope\" in file \"src\\T.java\" at line 2"},
        {"class T { int x; void f() {\n x = (T.nope) x; } }", "!Unknown field name \"nope\" in file \"src\\T.java\" at line 2"},
        {"class T { int x; void f() {\n x = (Nope) x; } }", "!Unknown class \"Nope\" in file \"src\\T.java\" at line 2"},
        {"class T { static void f() {\n this.f(); } }", "!Cannot parse \"this\" in file \"src\\T.java\" at line 2"},
    };
    for (const Case& c : cases) expectCompileError(c.source, c.message);
}

// Classes are found through "lang" of the system pack and the imports; their class constants
// carry the resource of the node that holds them.
TEST_F(FrontendTest, ClassesFromPacksCarryTheirResource) {
    vm->setHost(&host);
    ClassWriter vector3("LVector3;");
    vector3.emptyMethod("make", "(I)V", kMemberStatic);
    std::uint32_t lang = host.addNode(FakeHost::root(), "lang");
    std::uint32_t vec = host.addNode(lang, "Vector3", vector3.bytes());
    std::uint32_t engine = host.addNode(FakeHost::root(), "engine", {}, "parts.rpk");
    std::uint32_t motor = host.addNode(engine, "Motor", {}, "parts.rpk");
    Class* t = compileClass("T", "import parts:engine.Motor; class T { void f() { Vector3.make(1); Motor m; } }");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(statements(t, "f")[0], "OPERATOR:27[ARGUMENTS[OPERATOR:28[INT_LITERAL:1]], NAMED_CALL[NAME[CLASS_REF'LVector3;', METHOD_REF'LVector3;.make:(I)']]]");
    auto resourceOf = [&](const char* descriptor) {
        int constant = t->pool->findClass(t->pool->findUtf8(descriptor));
        return constant < 0 ? 0u : t->pool->getResourceId(vm.get(), t->pool->getClassResource(constant));
    };
    EXPECT_EQ(resourceOf("LVector3;"), vec);
    EXPECT_EQ(resourceOf("LMotor;"), motor);
    EXPECT_EQ(t->pool->getClassResource(t->ccd->thisClass), -1);
}

// On a first start no class file exists yet: a class named while compiling is compiled on the way,
// and so is its superclass, whose own code looks fields up meanwhile. A field the subclass
// declares is found all the same.
TEST_F(FrontendTest, FieldsOfClassesCompiledOnTheWay) {
    struct Case {
        const char* base;
        const char* baseSource;
        const char* derived;
        const char* derivedSource;
        const char* use;
        const char* expected;
    };
    const Case cases[] = {
        {"Vector3", "class Vector3 { float x; float y; float z; void clear() { x = 0.0f; y = x; z = y; } }", "Box",
         "class Box extends Vector3 { float seconds; }", "Box b = new Box(); b.seconds = 2.0; b.x = 1.0;",
         "ASSIGN:0[OPERATOR:28[FLOAT_LITERAL:2], NAME[LOCAL_REF:1, FIELD_REF'LBox;.seconds:F']]"},
        {"Thread", "class Thread extends Native { Object target; void run() { target = null; } }", "Lap",
         "class Lap extends Thread { int laps; void run() { laps = laps + 1; } }", "Lap t = new Lap(); t.laps = 3;",
         "ASSIGN:0[OPERATOR:28[INT_LITERAL:3], NAME[LOCAL_REF:1, FIELD_REF'LLap;.laps:I']]"},
    };
    vm->setHost(&host);
    std::uint32_t lang = host.addNode(FakeHost::root(), "lang");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.derived);
        writeSource(c.base, c.baseSource);
        writeSource(c.derived, c.derivedSource);
        host.addSourceNode(lang, c.base, c.base);
        host.addSourceNode(lang, c.derived, c.derived);
        std::string user = std::string("Use") + c.derived;
        Class* t = compileClass(user, "class " + user + " { void f() { " + c.use + " } }");
        ASSERT_NE(t, nullptr);
        ASSERT_NE(vm->findClass((std::string("L") + c.base + ";").c_str()), nullptr) << "the superclass was compiled on the way";
        std::vector<std::string> s = statements(t, "f");
        ASSERT_GE(s.size(), 2u);
        EXPECT_EQ(s[1], c.expected);
    }
}

} // namespace

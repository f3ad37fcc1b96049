// The class records the compiler writes: fields, methods, the class record and the class file of
// a unit with several classes, read back through the VM.
#include "vm/frontend_fixture.h"

#include "runtime/files/vfs.h"

namespace {

// Class constants index the pool of their own class, so cls must be the class that holds the
// constant. A null descriptor becomes a readable text, since a std::string cannot be made from
// null.
std::string descriptorOf(Class* cls, int classConstant) {
    const char* d = cls->pool->classDescriptor(classConstant);
    return d ? d : "(none)";
}

TEST_F(FrontendTest, FieldsMethodsAndTheClassRecord) {
    Class* car = compileClass("Car", R"(
class Car extends Base implements Drivable, Named {
    public static int count = 2;
    float speed;
    Car next;
    int[] gears;
    static String label;
    Car() { }
    Car(float s) { speed = s; }
    float getSpeed() { return speed; }
    static void reset() { count = 0; }
    native int peer(int a, float b);
    static { count = 5; }
}
class Base { int id; }
interface Drivable { int GEARS = 5; void drive(); }
interface Named extends Drivable { }
)");
    ASSERT_NE(car, nullptr);
    CCD& c = *car->ccd;
    EXPECT_STREQ(car->getName(), "LCar;");
    EXPECT_EQ(c.isInterface, 0);
    EXPECT_EQ(c.reserved, -1);
    EXPECT_EQ(descriptorOf(car, c.superClass), "LBase;");
    ASSERT_EQ(c.interfaces.size(), 2u);
    EXPECT_EQ(descriptorOf(car, c.interfaces[0]), "LDrivable;");
    EXPECT_EQ(descriptorOf(car, c.interfaces[1]), "LNamed;");

    // Puts a table into one line, so a single comparison checks names, types, order and which
    // fields have an initialiser. An init below zero means there is none.
    auto fieldText = [&](const std::vector<FieldEntry>& table) {
        std::string out;
        for (const FieldEntry& f : table) out += std::string(c.text(f.name)) + ":" + c.text(f.type) + (f.init >= 0 ? "=init " : " ");
        return out;
    };
    // Static and instance fields go into separate tables, each in the order of declaration.
    EXPECT_EQ(fieldText(c.staticFields), "count:I=init label:LString; ");
    EXPECT_EQ(fieldText(c.instanceFields), "speed:F next:LCar; gears:[I ");
    // 9 is public (1) plus static (8).
    EXPECT_EQ(c.staticFields[0].flags, 9u);
    EXPECT_EQ(fieldInit(car, "count"), "OPERATOR:28[INT_LITERAL:2]");

    auto methodText = [&](const std::vector<MethodEntry>& table) {
        std::string out;
        for (const MethodEntry& m : table) out += std::string(c.text(m.name)) + c.text(m.descriptor) + " ";
        return out;
    };
    EXPECT_EQ(methodText(c.staticMethods), "reset()V ");
    // Constructors are stored as instance methods named <init>, and their descriptors end at the
    // bracket, without a return type.
    EXPECT_EQ(methodText(c.instanceMethods), "<init>() <init>(F) getSpeed()F peer(IF)I ");
    EXPECT_EQ(c.staticMethods[0].flags, 8u);
    EXPECT_EQ(method(car, "peer")->flags, 0x40u);
    // A native method still gets an empty block as its body, so it counts among the trees. An
    // interface method such as drive has no code at all (-1).
    EXPECT_EQ(compiledTree(car, "peer"), "BLOCK");
    // count's initialiser and the five bodies; the static initialiser block is dropped.
    EXPECT_EQ(c.trees.size(), 6u);

    // Every class of the file is in the one class file and registered with it.
    Class* base = vm->findClass("LBase;");
    Class* drivable = vm->findClass("LDrivable;");
    Class* named = vm->findClass("LNamed;");
    ASSERT_TRUE(base && drivable && named);
    // A class without an extends clause gets Object as its superclass, while an interface gets
    // none (-1).
    EXPECT_EQ(descriptorOf(base, base->ccd->superClass), "LObject;");
    EXPECT_EQ(drivable->ccd->isInterface, 1);
    EXPECT_EQ(drivable->ccd->superClass, -1);
    EXPECT_EQ(method(drivable, "drive")->code, -1);
    ASSERT_EQ(named->ccd->interfaces.size(), 1u);
    EXPECT_EQ(descriptorOf(named, named->ccd->interfaces[0]), "LDrivable;");
    // The other classes live in the class file of the unit; Base gets no file of its own.
    EXPECT_EQ(Vfs::exists("Base.class"), 0);

    // It links: superclass and interfaces are found, the static initialiser runs.
    car->link();
    EXPECT_EQ(car->superclass, base);
    // The value is 2, from the field's initialiser: the block that would set 5 was dropped.
    EXPECT_EQ(car->getStaticFieldByName("count")->asInt(), 2);
    EXPECT_TRUE(car->isInheritedFrom(vm->findClass("LObject;")));
}

// The root class has no superclass: its no-argument constructor loses the implicit 'super()'.
TEST_F(FrontendTest, RootClassHasNoSuperclassToCall) {
    Class* root = compileClass("Object", "class Object { Object() { } Object(int a) { } void finalize() { } }");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->ccd->superClass, -1);
    EXPECT_EQ(compiledTree(root, "<init>", "()"), "BLOCK");
    // The super call comes first and the end is fixed: return, drop the locals from the highest
    // slot down, then leave the constructor. Slot 1 is the parameter a and slot 0 is the object
    // itself, which is why the constructor of Thing below drops slot 0 alone.
    EXPECT_EQ(compiledTree(root, "<init>", "(I)"),
              "BLOCK[EVAL[OPERATOR:27[ARGUMENTS, SUPER_CONSTRUCTOR]], RETURN_VOID, DROP_LOCAL:1, DROP_LOCAL:0, CONSTRUCTOR_EXIT]");
    Class* other = compileClass("Thing", "class Thing { Thing() { } }");
    EXPECT_EQ(compiledTree(other, "<init>"), "BLOCK[EVAL[OPERATOR:27[ARGUMENTS, SUPER_CONSTRUCTOR]], RETURN_VOID, DROP_LOCAL:0, CONSTRUCTOR_EXIT]");
}

TEST_F(FrontendTest, ImportsBecomeTheClassTree) {
    Class* cls = compileClass("Imp", "import sys:a.B; import sys:*; class Imp { }");
    ASSERT_NE(cls, nullptr);
    // The name before the colon is the pack. With sys:* no package follows, so the on-demand
    // import holds the pack name alone.
    EXPECT_EQ(frontendPrint(cls->ccd->imports, cls->pool),
              "IMPORTS[IMPORT[PACK_NAME[IDENTIFIER'sys'], PACKAGE_NAME[IDENTIFIER'a', IDENTIFIER'B']], IMPORT_ON_DEMAND[PACK_NAME[IDENTIFIER'sys']]]");
    Class* none = compileClass("NoImp", "class NoImp { }");
    // Without imports the tree is still there, as an IMPORTS node with no children.
    EXPECT_EQ(frontendPrint(none->ccd->imports, none->pool), "IMPORTS");
}

// Truth values are kept in ints: boolean is refused wherever a type is declared.
TEST_F(FrontendTest, BooleanIsRefusedWhereverATypeIsDeclared) {
    const char* sources[] = {
        "class T { boolean b; }",
        "class T { void f(boolean b) { } }",
        "class T { boolean f() { return true; } }",
        "class T { void f() { boolean b; } }",
        "class T { void f() { int x = (boolean) 1; } }",
        "interface T { boolean f(); }",
    };
    // The sources cover a field, a parameter, a return type, a local, a cast and an interface
    // method. They all end in the same message because the type name is made in one place,
    // getTypeName.
    for (const char* s : sources) expectCompileError(s, "!JVM::getTypeName: unknown type encountered 1");
}

TEST_F(FrontendTest, DeclarationErrors) {
    // B is not the name of the class, so B() is read as a method lacking its return type and not
    // as a constructor.
    expectCompileError("class A {\n  B() { }\n}", "!method \"A::B\" has no return type in file \"src\\T.java\" at line 2");
}

} // namespace

/*
 * Builds small class files in memory with ClassWriter, loads them into a VM and checks what the
 * class code makes of them: which overload a call picks, how methods and fields are numbered, who
 * inherits from whom, what linking runs or refuses, and how type names are spelled. The fixture
 * loads the root classes before a test begins, and a test then adds its own classes on top.
 * Loading and linking are separate steps here, so a faulty hierarchy can be loaded and is refused
 * by link().
 */
#include "vm/vm_fixture.h"

namespace {

class Classes : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        loadRootClasses();
    }
    // The method index that a call of name with the call descriptor resolves to, through cls.
    int resolve(Class* cls, const char* name, const char* call) { return Class::getMethod(vm.get(), cls->pool, cls->ccd->thisClass, name, call); }
    // Gives null when nothing matches. EXPECT_STREQ treats null against a text as a plain
    // mismatch, so a failed lookup shows up as a failed check and not as a crash.
    const char* resolvedDescriptor(Class* cls, const char* name, const char* call) {
        MethodHandle* h = cls->findMethod(name, call);
        return h ? h->cls->ccd->text(h->method->descriptor) : nullptr;
    }
};

TEST_F(Classes, OverloadResolutionPicksTheCheapestConversion) {
    ClassWriter w("LOver;");
    w.emptyMethod("f", "(F)V");
    w.emptyMethod("f", "(LString;)V");
    // An int argument fits both overloads of g: (I) exactly and (F) by conversion. The exact one
    // has to win.
    w.emptyMethod("g", "(I)V");
    w.emptyMethod("g", "(F)V");
    Class* cls = load(w);
    EXPECT_STREQ(resolvedDescriptor(cls, "f", "(I)"), "(LString;)V") << "int to String costs 100, to float 101";
    EXPECT_STREQ(resolvedDescriptor(cls, "f", "(F)"), "(F)V");
    EXPECT_STREQ(resolvedDescriptor(cls, "g", "(I)"), "(I)V");
    // Both overloads of f take one argument. A wrong argument count gives null just as an unknown
    // name does; neither is fatal.
    EXPECT_EQ(cls->findMethod("f", "(II)"), nullptr);
    EXPECT_EQ(cls->findMethod("nothing", "()"), nullptr);
    EXPECT_EQ(cls->findMethod("g", "(I)"), cls->findMethod("g", "(I)")) << "cached";
}

TEST_F(Classes, EqualCostsAreAmbiguousOnlyWithinOneClass) {
    ClassWriter base("LBase;");
    base.emptyMethod("h", "(LString;)V");
    load(base);
    // The subclass has overloads of h of its own, yet the best match for an int sits in the
    // superclass. The search therefore compares costs over the chain and does not stop at the
    // first class with a usable method.
    ClassWriter sub("LSub;", "LBase;");
    sub.emptyMethod("h", "(F)V");
    sub.emptyMethod("h", "(LObject;)V");
    Class* s = load(sub);
    // (I) to (F) costs 101, to (LString;) 100 in the base: the cheaper base method wins.
    EXPECT_STREQ(resolvedDescriptor(s, "h", "(I)"), "(LString;)V");

    // Here the descriptors are equal, so both candidates cost 100. A tie between a class and its
    // superclass is an override and not an ambiguity.
    ClassWriter split("LSplit;", "LBase;");
    split.emptyMethod("h", "(LString;)V");
    Class* sp = load(split);
    MethodHandle* h = sp->findMethod("h", "(I)");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->cls, sp) << "the same overload in a class and its superclass resolves to the subclass's";

    ClassWriter amb("LAmb;");
    // Two identical overloads in one class both cost 101 for an int. Loading accepts them; the
    // error comes with the first lookup that cannot choose.
    amb.emptyMethod("k", "(F)V");
    amb.emptyMethod("k", "(F)V");
    Class* a = load(amb);
    expectFatal([&] { a->findMethod("k", "(I)"); }, "Class::getMethod: more matching methods found");
}

TEST_F(Classes, MethodIndexesNumberTheWholeChainRootFirst) {
    ClassWriter a("LMa;");
    a.emptyMethod("one", "()V");
    a.emptyMethod("two", "()V");
    a.emptyMethod("stat", "()V", 8);
    load(a);
    ClassWriter b("LMb;", "LMa;");
    b.emptyMethod("three", "()V");
    Class* mb = load(b);
    // Instance methods are numbered from the root down, so LMa; starts where Object ends. If
    // Object had 3 instance methods, one would be 3, two 4 and three 5. The static method takes no
    // number in this row: it counts from kStaticSlot.
    int objectMethods = vm->findClass("LObject;")->ccd->countMethods(false);
    EXPECT_EQ(resolve(mb, "three", "()"), objectMethods + 2);
    EXPECT_EQ(resolve(mb, "one", "()"), objectMethods + 0);
    EXPECT_EQ(resolve(mb, "stat", "()"), kStaticSlot + 0);
    MethodHandle* h = mb->getMethodHandle(objectMethods + 1, false);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->cls->ccd->text(h->method->name), "two");
    // Three methods follow those of Object, at offsets 0 to 2, so offset 3 is the first index past
    // the end. Indexes out of range give null.
    EXPECT_EQ(mb->getMethodHandle(objectMethods + 3, false), nullptr);
    EXPECT_EQ(mb->getMethodHandle(-1, false), nullptr);
}

TEST_F(Classes, AnExactInstanceMethodReplacesAnExactStaticOne) {
    ClassWriter w("LBoth;");
    // Both methods match the call exactly, and the static one (flag 8) is declared first. The
    // instance method must win all the same, without being reported as ambiguous.
    w.emptyMethod("m", "()V", 8);
    w.emptyMethod("m", "()V");
    Class* cls = load(w);
    MethodHandle* h = cls->findMethod("m", "()");
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(h->isStatic);
}

TEST_F(Classes, FieldIndexesPutSuperclassFieldsFirst) {
    ClassWriter a("LFa;");
    a.field("x", "I");
    a.field("y", "I");
    a.field("S", "I", 8);
    load(a);
    ClassWriter b("LFb;", "LFa;");
    b.field("z", "F");
    Class* fb = load(b);
    // x and y of the superclass take 0 and 1, so z, the first field of LFb;, gets 2. A superclass
    // field keeps its index in a subclass, which lets code resolved against LFa; work on an LFb;
    // object.
    EXPECT_EQ(vm->getFieldIndex(fb->pool, fb->ccd->thisClass, "z"), 2);
    EXPECT_EQ(vm->getFieldIndex(fb->pool, fb->ccd->thisClass, "x"), 0);
    EXPECT_EQ(vm->getFieldIndex(fb->pool, fb->ccd->thisClass, "S"), kStaticSlot + 0);
    EXPECT_EQ(vm->getFieldIndex(fb->pool, fb->ccd->thisClass, "none"), -1);
    EXPECT_STREQ(vm->fieldName(fb->pool, fb->ccd->thisClass, 1), "y");
    Instance* o = fb->newInstance();
    // Objects lay out their fields by the same numbering, so an index from getFieldIndex can be
    // used on an instance directly.
    EXPECT_STREQ(o->getFieldByIndex(2)->name, "z");
    EXPECT_EQ(o->getFieldByIndex(2)->type.get(), vm->typeFloat());
}

TEST_F(Classes, InheritanceTests) {
    // The third argument makes the class an interface.
    load(ClassWriter("LIa;", "", true));
    load(ClassWriter("LIb;", "", true));
    load(ClassWriter("LIc;", "", true).implements("LIa;").implements("LIb;"));
    Class* a = load(ClassWriter("LPa;"));
    Class* b = load(ClassWriter("LPb;", "LPa;"));
    Class* ia = vm->findClass("LIa;");
    Class* ic = vm->findClass("LIc;");
    EXPECT_TRUE(b->isInheritedFrom(a));
    EXPECT_TRUE(b->isInheritedFrom(b));
    EXPECT_FALSE(a->isInheritedFrom(b));
    EXPECT_FALSE(a->isInheritedFrom(nullptr));
    EXPECT_TRUE(ic->isInheritedFrom(ia)) << "the first listed interface counts too";
    EXPECT_TRUE(b->isInheritedFromName("LObject;"));
    // A name that is not registered is answered with false; the test does not try to load it.
    EXPECT_FALSE(b->isInheritedFromName("LNotRegistered;"));
    // The CCD form answers with a number, and zero already means yes. Testing it as a truth value
    // would lose the interface listed first.
    EXPECT_GE(ic->ccd->isInheritedFrom(ia->ccd), 0);
    // Comparing a class with an interface is an error of the caller and fatal in both directions,
    // not a quiet false.
    expectFatal([&] { a->isInheritedFrom(ia); }, "Class::isInheritedFrom: class/interface mismatch error");
    expectFatal([&] { ic->ccd->isInheritedFrom(a->ccd); }, "CCD::isInheritedFrom: class/interface mismatch error");
}

TEST_F(Classes, ACircularHierarchyIsRefusedNotFollowedForever) {
    // Loading leaves superclass names unresolved, so two classes that extend each other can both
    // be loaded. It is link() that follows the chain and has to notice the loop.
    std::vector<std::uint8_t> file = joinClassFiles({ClassWriter("LLoopA;", "LLoopB;").bytes(), ClassWriter("LLoopB;", "LLoopA;").bytes()});
    Class* a = loadBytes(file);
    expectFatal([&] { a->link(); }, "circular class hierarchy");
}

TEST_F(Classes, ImplementingAClassIsRefusedAtLinking) {
    Class* notInterface = load(ClassWriter("LPlain;"));
    (void)notInterface;
    Class* bad = load(ClassWriter("LBad;").implements("LPlain;"));
    expectFatal([&] { bad->link(); }, "Class::Class: Interface LBad; extends Class LPlain;");
}

TEST_F(Classes, StaticInitialisersRunInOrderOnTheirThread) {
    ClassWriter w("LStat;");
    w.field("a", "I", 8, w.tree(intLiteral(3)));
    w.field("b", "F", 8, w.tree(intLiteral(4)));
    w.field("self", "LStat;", 8);
    Class* cls = load(w);
    EXPECT_FALSE(cls->isLinked());
    // The class is still unlinked at this point. Asking for a static field links it, and linking
    // runs the initialisers.
    EXPECT_EQ(cls->getStaticFieldByName("a")->asInt(), 3);
    EXPECT_EQ(cls->getStaticFieldByName("b")->asFloat(), 4.0f) << "stored with conversion to the field's type";
    EXPECT_EQ(cls->getStaticFieldByName("self")->asObject(), nullptr) << "its own type without initialiser is allowed";
    // There is one slice for each field with an initialiser: a and b make two, and self adds none.
    ASSERT_EQ(interpreter.slices.size(), 2u);
    EXPECT_EQ(interpreter.slices[0].thread, "THRD-CLASSVAR-INI");
    EXPECT_EQ(interpreter.slices[0].budget, 0.0f);
    EXPECT_TRUE(vm->runnable().isEmpty()) << "the initialiser thread is gone";

    ClassWriter r("LRec;");
    // The same kind of field as self above, but with an initialiser. That is refused even though
    // the value is null.
    r.field("me", "LRec;", 8, r.tree(SyntaxTree(JT_OPERATOR, 28, {SyntaxTree(JT_NULL)})));
    Class* rec = load(r);
    expectFatal([&] { rec->link(); }, "Class::Class: self-contained recursive structure inLRec;");
}

TEST_F(Classes, ArrayClassesHaveOnlyALengthFieldAndObjectAsSuperclass) {
    ClassWriter v("LVector3;");
    v.field("x", "F");
    host.addNode(FakeHost::root(), "Vector3", v.bytes());
    vm->setHost(&host);
    std::uint32_t lang = host.addNode(FakeHost::root(), "lang");
    // The node is hung below lang as well, because the element class is looked up by name and lang
    // is where that search begins.
    host.nodes[lang].children.push_back(host.findChild(FakeHost::root(), "Vector3"));
    Class* arr = vm->getArrayClass(nullptr, nullptr, "[LVector3;");
    ASSERT_NE(arr, nullptr);
    // Asking for the array class has loaded its element class too.
    EXPECT_NE(vm->findClass("LVector3;"), nullptr);
    arr->link();
    EXPECT_EQ(arr->superclass, vm->findClass("LObject;"));
    ASSERT_EQ(arr->ccd->instanceFields.size(), 1u);
    EXPECT_STREQ(arr->ccd->text(arr->ccd->instanceFields[0].name), "length");
    EXPECT_EQ(arr->ccd->instanceFields[0].flags, 0x21u);
    // A second request returns the same class, so array classes can be compared by pointer.
    EXPECT_EQ(vm->getArrayClass(nullptr, nullptr, "[LVector3;"), arr);
    expectFatal([&] { vm->getArrayClass(nullptr, nullptr, "LVector3;"); }, "JVM::getArrayClass(LVector3;): invalid argument");
}

TEST_F(Classes, TypeNamesFromSyntaxTrees) {
    ConstantPool pool;
    TreeNode type(JT_TYPE, 4);
    TreeNode* name = new TreeNode(JT_NAME);
    type.append(name);
    name->append(new TreeNode(JT_IDENTIFIER, pool.addUtf8("game")));
    name->append(new TreeNode(JT_IDENTIFIER, pool.addUtf8("Car")));
    type.append(new TreeNode(JT_DIMENSIONS, 1));
    // The identifiers are joined with dots and one dimension puts one '[' in front. The text comes
    // from new[] and belongs to the caller.
    std::unique_ptr<char[]> text(vm->getTypeName(&pool, &type));
    EXPECT_STREQ(text.get(), "[Lgame.Car;");

    TreeNode params(JT_PARAMETERS);
    TreeNode* p = new TreeNode(JT_VARIABLE, pool.addUtf8("x"));
    p->append(new TreeNode(JT_TYPE, 2));
    params.append(p);
    TreeNode ret(JT_TYPE, 3);
    // Parameter names do not enter the descriptor: x, of type 2, adds just I, and the return type
    // 3 adds F.
    std::unique_ptr<char[]> desc(vm->methodDescriptor(&pool, &params, &ret));
    EXPECT_STREQ(desc.get(), "(I)F");

    TreeNode boolean(JT_TYPE, 1);
    expectFatal([&] { delete[] vm->getTypeName(&pool, &boolean); }, "JVM::getTypeName: unknown type encountered 1");
    TreeNode nameless(JT_TYPE, 5);
    expectFatal([&] { delete[] vm->getTypeName(&pool, &nameless); }, "JVM::getTypeName: writing past the end of an array! :)");
}

} // namespace

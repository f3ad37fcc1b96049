#include "vm/interpreter_fixture.h"

namespace {

enum : int { OR = 1, AND, BOR, BXOR, BAND, NE, EQ, GE, LE, GT, LT, USHR, SHR, SHL, SUB, ADD, MOD, DIV, MUL };

// class A { int x; static int count; A(int v) { x = v; count++; } int get() { return x; } int twice() { return get() * 2; } }
// class B extends A { int y = 7; B(int v) { super(v + 1); } int get() { return x * 100; }
//                     int viaSuper() { return super.get(); } int superField() { return super.x; } }
// interface I { int f(); }   class C implements I { int f() { return 42; } }
class Objects : public Interp {
protected:
    Class* a = nullptr;
    Class* b = nullptr;

    void SetUp() override {
        Interp::SetUp();
        ClassWriter wa("LA;");
        Code ca{wa, "LA;"};
        wa.field("x", "I");
        wa.field("count", "I", 8);
        wa.method("<init>", "(I)", 0,
                  wa.tree(ca.ctorBody({ca.set(ca.field("x", "I"), ca.loc(1)), ca.op(23, {ca.field("count", "I")})})), 2);
        wa.method("get", "()I", 0, wa.tree(ca.body({}, ca.field("x", "I"))), 1);
        wa.method("twice", "()I", 0, wa.tree(ca.body({}, ca.bin(MUL, ca.call("LA;", "get", "()", {}), ca.i(2)))), 1);
        a = load(wa);

        ClassWriter wb("LB;", "LA;");
        Code cb{wb, "LB;"};
        wb.field("y", "I", 0, wb.tree(cb.i(7)));
        wb.method("<init>", "(I)", 0,
                  wb.tree(cb.block({SyntaxTree(JT_EVAL, 0, {cb.op(27, {cb.args({cb.bin(ADD, cb.loc(1), cb.i(1))}), SyntaxTree(JT_SUPER_CONSTRUCTOR)})}),
                                    SyntaxTree(JT_RETURN_VOID), SyntaxTree(JT_CONSTRUCTOR_EXIT)})),
                  2);
        wb.method("get", "()I", 0, wb.tree(cb.body({}, cb.bin(MUL, SyntaxTree(JT_NAME, 0, {cb.fieldRef("LB;", "x", "I")}), cb.i(100)))), 1);
        wb.method("viaSuper", "()I", 0, wb.tree(cb.body({}, cb.superCall("get", {}))), 1);
        wb.method("superField", "()I", 0, wb.tree(cb.body({}, SyntaxTree(JT_FIELDACCESS, wb.text("x")))), 1);
        b = load(wb);

        ClassWriter wi("LI;", "", true);
        wi.method("f", "()I");
        load(wi);
        ClassWriter wc("LC;");
        wc.implements("LI;");
        Code cc{wc, "LC;"};
        wc.method("f", "()I", 0, wc.tree(cc.body({}, cc.i(42))), 1);
        load(wc);
    }

    Instance* newB(int v) {
        Instance* object = b->newInstance();
        Thread* t = new Thread(vm.get(), 0, kThreadKeep, "NEW");
        t->push(intValue(v));
        t->push(intValue(1));
        if (object->callConstructor(t, b) == 0) t->run(0.0f);
        t->kill();
        delete t;
        return object;
    }
};

TEST_F(Objects, ConstructorsInitialisersAndStatics) {
    // static B make(int v) { return new B(v); }
    ClassWriter w("LT;");
    Code c{w, "LT;"};
    w.method("make", "(I)LB;", 8, w.tree(c.body({}, c.newObject("LB;", {c.loc(0)}))), 1);
    w.method("count", "()I", 8, w.tree(c.body({}, SyntaxTree(JT_NAME, 0, {c.fieldRef("LA;", "count", "I")}))), 0);
    Class* t = load(w);
    auto made = call(t, "make", {intValue(5)});
    ASSERT_TRUE(made && made->type.isReference());
    Instance* object = made->asObject();
    EXPECT_EQ(object->cls, b);
    EXPECT_EQ(vm_get_int_field(object, "x"), 6) << "B's constructor passed v + 1 to A's";
    EXPECT_EQ(vm_get_int_field(object, "y"), 7) << "field initialiser ran";
    call(t, "make", {intValue(1)});
    EXPECT_EQ(callInt(t, "count"), 2);
}

// An unqualified call runs the method of the class whose code makes it; a call through a variable
// goes to the method of the object's class.
TEST_F(Objects, DispatchOfUnqualifiedAndQualifiedCalls) {
    // static int viaA(A o) { return o.get(); }
    ClassWriter w("LT;");
    Code c{w, "LT;"};
    w.method("viaA", "(LA;)I", 8, w.tree(c.body({}, c.call("LA;", "get", "()", {}, {SyntaxTree(JT_LOCAL_REF, 0)}))), 1);
    w.method("byName", "(LA;)I", 8, w.tree(c.body({}, c.callByName("get", {}, {SyntaxTree(JT_LOCAL_REF, 0)}))), 1);
    w.method("onValue", "(LA;)I", 8, w.tree(c.body({}, c.callOn(c.loc(0), "get", {}))), 1);
    Class* t = load(w);
    Instance* object = newB(5);
    EXPECT_EQ(callInt(b, "twice", {}, object), 12) << "A.twice calls A.get, not B's override";
    EXPECT_EQ(callInt(t, "viaA", {objectValue(object)}), 600);
    EXPECT_EQ(callInt(t, "byName", {objectValue(object)}), 600);
    EXPECT_EQ(callInt(t, "onValue", {objectValue(object)}), 600);
    EXPECT_EQ(callInt(b, "viaSuper", {}, object), 6);
    EXPECT_EQ(callInt(b, "superField", {}, object), 6) << "super.x reads the field of this object";
}

TEST_F(Objects, OverloadsChooseTheCheapestConversion) {
    // static int pick(float f) { return 1; } static int pick(String s) { return 2; } static int pick(A a) { return 3; }
    // static int f() { return pick(5) * 100 + pick(2.5) * 10 + pick(new B(0)); }
    ClassWriter w("LT;");
    Code c{w, "LT;"};
    w.method("pick", "(F)I", 8, w.tree(c.body({}, c.i(1))), 1);
    w.method("pick", "(LString;)I", 8, w.tree(c.body({}, c.i(2))), 1);
    w.method("pick", "(LA;)I", 8, w.tree(c.body({}, c.i(3))), 1);
    w.method("f", "()I", 8,
             w.tree(c.body({}, c.bin(ADD, c.bin(ADD, c.bin(MUL, c.callByName("pick", {c.i(5)}), c.i(100)), c.bin(MUL, c.callByName("pick", {c.f(2.5f)}), c.i(10))),
                               c.callByName("pick", {c.newObject("LB;", {c.i(0)})})))),
             0);
    // static int g(Object[] arr) { int s = 0; for (int i = 0; i < 3; i++) s = s * 10 + pick(arr[i]); return s; }
    // One call node meets other argument types from one iteration to the next.
    SyntaxTree loop = c.forLoop(c.local(2, "I", {c.i(0)}), c.bin(LT, c.loc(2), c.i(3)), c.op(23, {c.loc(2)}),
                              c.set(c.loc(1), c.bin(ADD, c.bin(MUL, c.loc(1), c.i(10)), c.callByName("pick", {c.at(SyntaxTree(JT_LOCAL_REF, 0), c.loc(2))}))));
    loop.children.push_back(c.drop(2));
    w.method("g", "([LObject;)I", 8, w.tree(c.body({c.local(1, "I", {c.i(0)}), loop}, c.loc(1))), 3);
    Class* t = load(w);
    EXPECT_EQ(callInt(t, "f"), 2 * 100 + 1 * 10 + 3) << "an int goes to String (100) before float (101); a B to A";
    Instance* array = vm->getArrayClass(nullptr, nullptr, "[LObject;")->newArray(3);
    array->getArrayElement(0)->setObject(newB(1));
    array->getArrayElement(1)->setObject(vm->newString("s"));
    array->getArrayElement(2)->setObject(newB(2));
    EXPECT_EQ(callInt(t, "g", {objectValue(array)}), 323);
}

TEST_F(Objects, InterfacesInstanceofAndCasts) {
    // static int f(I i) { return i.f(); }
    // static int g(Object o) { return (o instanceof A) * 10 + (o instanceof B); }
    ClassWriter w("LT;");
    Code c{w, "LT;"};
    w.method("f", "(LI;)I", 8, w.tree(c.body({}, c.call("LI;", "f", "()", {}, {SyntaxTree(JT_LOCAL_REF, 0)}))), 1);
    w.method("g", "(LObject;)I", 8,
             w.tree(c.body({}, c.bin(ADD, c.bin(MUL, c.op(33, {c.loc(0), c.type("LA;")}), c.i(10)), c.op(33, {c.loc(0), c.type("LB;")})))), 1);
    w.method("isI", "(LObject;)I", 8, w.tree(c.body({}, c.op(33, {c.loc(0), c.type("LI;")}))), 1);
    w.method("toInt", "(F)I", 8, w.tree(c.body({}, c.op(34, {c.type("I"), c.loc(0)}))), 1);
    w.method("toFloat", "(I)F", 8, w.tree(c.body({}, c.op(34, {c.type("F"), c.loc(0)}))), 1);
    w.method("toB", "(LObject;)LObject;", 8, w.tree(c.body({}, c.op(34, {c.name({c.classRef("LB;")}), c.loc(0)}))), 1);
    Class* t = load(w);
    Instance* cObject = vm->findClass("LC;")->newInstance();
    EXPECT_EQ(callInt(t, "f", {objectValue(cObject)}), 42);
    Instance* bObject = newB(1);
    EXPECT_EQ(callInt(t, "g", {objectValue(bObject)}), 11);
    EXPECT_EQ(callInt(t, "g", {objectValue(a->newInstance())}), 10);
    EXPECT_EQ(callInt(t, "g", {new Value(TypeRef(vm->typeNull()), 0)}), 0);
    EXPECT_EQ(callInt(t, "isI", {new Value(TypeRef(vm->typeNull()), 0)}), 0);
    EXPECT_EQ(callInt(t, "toInt", {floatValue(-2.7f)}), -2);
    auto f = call(t, "toFloat", {intValue(3)});
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type.get(), vm->typeFloat());
    EXPECT_EQ(f->asFloat(), 3.0f);
    auto same = call(t, "toB", {objectValue(bObject)});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->asObject(), bObject);
    Instance* aObject = a->newInstance();
    expectFatal([&] { call(t, "toB", {objectValue(aObject)}); }, "!cannot cast LObject; at file \"LT;\"");
    expectFatal([&] { call(t, "isI", {objectValue(bObject)}); }, "!Class::isInheritedFrom: class/interface mismatch error");
}

TEST_F(Objects, ArraysOfNumbersAndObjects) {
    // static int f(int n) { int[] a = new int[n]; for (int i = 0; i < a.length; i++) a[i] = i * i;
    //   String[] s = new String[2]; s[1] = "x" + a[2]; print(s[1]); print(s[0]);
    //   int sum = 0; for (int i = 0; i < n; i++) sum += a[i]; return sum; }
    ClassWriter w("LT;");
    Code c{w, "LT;"};
    SyntaxTree length = c.name({SyntaxTree(JT_LOCAL_REF, 1), c.id("length")});
    SyntaxTree fill = c.forLoop(c.local(2, "I", {c.i(0)}), c.bin(LT, c.loc(2), length), c.op(23, {c.loc(2)}),
                              c.set(c.at(SyntaxTree(JT_LOCAL_REF, 1), c.loc(2)), c.bin(MUL, c.loc(2), c.loc(2))));
    fill.children.push_back(c.drop(2));
    SyntaxTree sum = c.forLoop(c.local(4, "I", {c.i(0)}), c.bin(LT, c.loc(4), c.loc(0)), c.op(23, {c.loc(4)}),
                             c.set(c.loc(3), c.at(SyntaxTree(JT_LOCAL_REF, 1), c.loc(4)), 4));
    sum.children.push_back(c.drop(4));
    w.method("f", "(I)I", 8,
             w.tree(c.body({c.local(1, "[I", {c.newArray("[I", c.loc(0))}), fill, c.local(2, "[LString;", {c.newArray("[LString;", c.i(2))}),
                            c.set(c.at(SyntaxTree(JT_LOCAL_REF, 2), c.i(1)), c.bin(ADD, c.s("x"), c.at(SyntaxTree(JT_LOCAL_REF, 1), c.i(2)))),
                            c.print(c.at(SyntaxTree(JT_LOCAL_REF, 2), c.i(1))), c.print(c.at(SyntaxTree(JT_LOCAL_REF, 2), c.i(0))),
                            c.local(3, "I", {c.i(0)}), sum},
                           c.loc(3))),
             5);
    Class* t = load(w);
    EXPECT_EQ(callInt(t, "f", {intValue(5)}), 0 + 1 + 4 + 9 + 16);
    EXPECT_EQ(gPrinted, "x4\nnull\n");
}

TEST_F(Objects, ArrayFieldsThroughFieldAccess) {
    // class H { int[] v; }  static int f() { H h = new H(); h.v = new int[3]; h.v[2] = 9; return h.v[2] + new H().k; }
    ClassWriter wh("LH;");
    wh.field("v", "[I");
    wh.field("k", "I", 0, wh.tree(SyntaxTree(JT_OPERATOR, 28, {SyntaxTree(JT_INT_LITERAL, 4)})));
    load(wh);
    ClassWriter w("LT;");
    Code c{w, "LT;"};
    w.method("f", "()I", 8,
             w.tree(c.body({c.local(0, "LH;", {c.newObject("LH;", {})}), c.set(c.dot(c.loc(0), "v"), c.newArray("[I", c.i(3))),
                            c.set(c.at(c.dot(c.loc(0), "v"), c.i(2)), c.i(9))},
                           c.bin(ADD, c.at(c.dot(c.loc(0), "v"), c.i(2)), c.dot(c.newObject("LH;", {}), "k")))),
             1);
    Class* t = load(w);
    EXPECT_EQ(callInt(t, "f"), 13);
}

TEST_F(Objects, StringsAreInternedAndConcatenate) {
    // static int f() { String s = ""; for (int i = 0; i < 3; i++) s = s + i + ","; print(s); print("n=" + 2.5); return s == "0,1,2,"; }
    ClassWriter w("LT;");
    Code c{w, "LT;"};
    SyntaxTree loop = c.forLoop(c.local(1, "I", {c.i(0)}), c.bin(LT, c.loc(1), c.i(3)), c.op(23, {c.loc(1)}),
                              c.set(c.loc(0), c.bin(ADD, c.bin(ADD, c.loc(0), c.loc(1)), c.s(","))));
    loop.children.push_back(c.drop(1));
    w.method("f", "()I", 8,
             w.tree(c.body({c.local(0, "LString;", {c.s("")}), loop, c.print(c.loc(0)), c.print(c.bin(ADD, c.s("n="), c.f(2.5f)))},
                           c.bin(EQ, c.loc(0), c.s("0,1,2,")))),
             2);
    Class* t = load(w);
    EXPECT_EQ(callInt(t, "f"), 1);
    EXPECT_EQ(gPrinted, "0,1,2,\nn=2.500\n");
}

TEST_F(Objects, StaticInitialisersRunOnFirstUse) {
    // class S { static int base = 40; static int two = seed(); static int seed() { return base / 20; } }
    ClassWriter ws("LS;");
    Code cs{ws, "LS;"};
    ws.field("base", "I", 8, ws.tree(cs.i(40)));
    ws.field("two", "I", 8, ws.tree(cs.call("LS;", "seed", "()", {})));
    ws.method("seed", "()I", 8, ws.tree(cs.body({}, cs.bin(DIV, cs.field("base", "I"), cs.i(20)))), 0);
    load(ws);
    ClassWriter w("LT;");
    Code c{w, "LT;"};
    w.method("f", "()I", 8, w.tree(c.body({}, c.bin(ADD, c.name({c.classRef("LS;"), c.fieldRef("LS;", "base", "I")}),
                                                   c.name({c.classRef("LS;"), c.id("two")})))),
             0);
    Class* t = load(w);
    EXPECT_EQ(callInt(t, "f"), 42);
}

NativeResult nativeScale(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t k = 0;
    call->parseParameters(&self, &k);
    return NativeResult(vm_get_int_field(self, "x") * k);
}

TEST_F(Objects, NativesReceiveTheirObjectAndReturnTypedResults) {
    // class N extends A { native int scale(int k); }  static int f(N n) { n.x = 3; n.scale(2); return n.scale(5); }
    ClassWriter wn("LN;", "LA;");
    wn.nativeMethod("scale", "(I)I");
    Class* n = load(wn);
    vm->registerNative("LN;", "scale", "(I)I", nativeScale);
    ClassWriter w("LT;");
    Code c{w, "LT;"};
    w.method("f", "(LN;)I", 8,
             w.tree(c.body({c.set(c.name({SyntaxTree(JT_LOCAL_REF, 0), c.fieldRef("LN;", "x", "I")}), c.i(3)),
                            c.call("LN;", "scale", "(I)", {c.i(2)}, {SyntaxTree(JT_LOCAL_REF, 0)})},
                           c.call("LN;", "scale", "(I)", {c.i(5)}, {SyntaxTree(JT_LOCAL_REF, 0)}))),
             1);
    Class* t = load(w);
    EXPECT_EQ(callInt(t, "f", {objectValue(n->newInstance())}), 15);
    EXPECT_EQ(stackLeft, 0);
}

} // namespace

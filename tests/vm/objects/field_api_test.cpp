/*
 * Exercises the script VM's field and array-element accessors against small classes written in
 * memory. The fixture loads a class with float, int, object and resource fields and makes one
 * instance, which the tests read and write by name or by index. Wrong types, unknown names and bad
 * indexes must end in a fatal error whose message is compared, while null fields and stale handles
 * must come back as null. Checks on fields go by the declared type, so what a field holds at the
 * time does not matter.
 */
#include "vm/vm_fixture.h"

#include "vm/objects/field_api.h"

namespace {

struct FakeRef {
    // The same kind is given when the handle is added and is available to the templated accessor
    // through its type argument.
    static constexpr HandleKind kHandleKind = 9;
    int id = 0;
};

class FieldApi : public VmTest {
protected:
    Class* vector = nullptr;
    Instance* v = nullptr;

    void SetUp() override {
        VmTest::SetUp();
        loadRootClasses();
        // Declaration order fixes the indexes the tests use: x is 0, y is 1 and n is 2. A field
        // put before n would break the calls that pass 2.
        ClassWriter w("LVector3;");
        w.field("x", "F");
        w.field("y", "F");
        w.field("n", "I");
        w.field("other", "LVector3;");
        w.field("any", "LObject;");
        w.field("ref", "LResourceRef;");
        w.field("shadow", "I");
        // The 8 makes this second "shadow" a static float beside the int instance field, so a
        // lookup by name has two candidates of different types.
        w.field("shadow", "F", 8);
        vector = load(w);
        // No field is declared here, so the int at index 0 that later receives a handle is
        // inherited from LNative;.
        ClassWriter r("LResourceRef;", "LNative;");
        load(r);
        v = vector->newInstance();
    }
};

TEST_F(FieldApi, ReadsAndWritesCheckTheDeclaredType) {
    vm_set_float_field(v, "x", 1.5f);
    EXPECT_EQ(vm_get_float_field(v, "x"), 1.5f);
    vm_set_int_field(v, "n", -3);
    EXPECT_EQ(vm_get_int_field(v, "n"), -3);
    EXPECT_EQ(vm_get_int_field_at(v, 2), -3);
    vm_set_int_field_at(v, 2, 9);
    EXPECT_EQ(vm_get_int_field(v, "n"), 9);
    // Were the int instance field found first, this call would stop with "is not a float field".
    vm_set_float_field(v, "shadow", 2.0f);
    EXPECT_EQ(vm_get_float_field(v, "shadow"), 2.0f) << "the static variable shadows the field";
    EXPECT_EQ(vector->getStaticFieldByName("shadow")->asFloat(), 2.0f);

    // Calls by index report under the same function name as calls by name, with the number in the
    // name's place: index 0 is x, a float, hence "LVector3;/0 is not an integer field", and 40
    // lies past the last field.
    struct Case {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { vm_get_int_field(v, "x"); }, "vm_get_int_field: LVector3;/x is not an integer field"},
        {[&] { vm_get_int_field(v, "zz"); }, "vm_get_int_field: unknown field: LVector3;/zz"},
        {[&] { vm_set_int_field(v, "y", 1); }, "vm_set_int_field: LVector3;/y is not an integer field"},
        {[&] { vm_set_int_field(v, "zz", 1); }, "vm_set_int_field: unknown field: LVector3;/zz"},
        {[&] { vm_get_float_field(v, "zz"); }, "vm_get_float_field: unknown field: LVector3;/zz"},
        {[&] { vm_get_float_field(v, "n"); }, "vm_get_float_field: LVector3;/n is not a float field"},
        {[&] { vm_set_float_field(v, "n", 1); }, "vm_set_float_field: LVector3;/n is not a float field"},
        {[&] { vm_set_float_field(v, "zz", 1); }, "vm_set_float_field: unknown field: LVector3;/zz"},
        {[&] { vm_get_int_field_at(v, 0); }, "vm_get_int_field: LVector3;/0 is not an integer field"},
        {[&] { vm_get_int_field_at(v, 40); }, "vm_get_int_field: unknown field: LVector3;/40"},
        {[&] { vm_set_int_field_at(v, 1, 0); }, "vm_set_int_field: LVector3;/1 is not an integer field"},
        {[&] { vm_get_instance_field(v, "other", "LString;"); }, "vm_get_instance_field: LVector3;/other is not a(n) 'LString;' field"},
        {[&] { vm_get_instance_field(v, "zz", "LString;"); }, "vm_get_instance_field: unknown field: LVector3;/zz"},
        {[&] { vm_get_int_field(nullptr, "x"); }, "vm_get_int_field: null object"},
    };
    for (const Case& c : cases) expectFatal(c.call, c.message);
}

TEST_F(FieldApi, InstanceFieldsTestTheDeclaredClass) {
    Instance* w = vector->newInstance();
    v->getFieldByName("other")->setObject(w);
    EXPECT_EQ(vm_get_instance_field(v, "other", "LVector3;"), w);
    EXPECT_EQ(vm_get_instance_field(v, "other", "LObject;"), w) << "the field's class derives from Object";
    // The object stored really is an LVector3;, yet reading it as one fails because the field is
    // declared LObject;. A declared subclass may be read as its base, not the reverse.
    v->getFieldByName("any")->setObject(w);
    expectFatal([&] { vm_get_instance_field(v, "any", "LVector3;"); }, "is not a(n) 'LVector3;' field");
}

TEST_F(FieldApi, CheckField) {
    struct Case {
        const char* name;
        const char* descriptor;
        // 0 means no such field, 1 a fitting type, 2 a type that does not fit, and 3 a field that
        // exists when no descriptor was given to compare.
        int result;
    } cases[] = {{"x", "F", 1}, {"x", "I", 2}, {"missing", "F", 0}, {"x", nullptr, 3}, {"other", "LVector3;", 1}, {"other", "LObject;", 1},
                 {"any", "LVector3;", 2}};
    for (const Case& c : cases) EXPECT_EQ(vm_check_field(v, c.name, c.descriptor), c.result) << c.name;
}

TEST_F(FieldApi, ResourceFieldsFollowTheHandleOfTheirRef) {
    EXPECT_EQ(vm_get_resource_field<FakeRef>(v, "ref"), nullptr) << "a null field gives null";
    FakeRef target;
    Handle h = handles().add(&target, FakeRef::kHandleKind);
    Instance* ref = vm->findClass("LResourceRef;")->newInstance();
    // The reference object carries the handle as a plain int, so the accessor goes from field to
    // object to handle to pointer.
    vm_set_int_field_at(ref, 0, static_cast<std::int32_t>(h));
    v->getFieldByName("ref")->setObject(ref);
    EXPECT_EQ(vm_get_resource_field<FakeRef>(v, "ref"), &target);
    // The int in the reference object keeps its old value after this; the null comes from the
    // handle lookup.
    handles().remove(h);
    EXPECT_EQ(vm_get_resource_field<FakeRef>(v, "ref"), nullptr) << "a stale handle gives null";
}

TEST_F(FieldApi, ArrayElements) {
    Instance* floats = vm->getArrayClass(nullptr, nullptr, "[F")->newArray(2);
    floats->getArrayElement(1)->setFloat(4.5f);
    EXPECT_EQ(vm_get_float_array_element(floats, 1), 4.5f);
    expectFatal([&] { vm_get_float_array_element(floats, 2); }, "Instance::getArrayElement: index (2) out of bounds (2)");
    // Even the store that skips the class check insists on an element that holds objects.
    expectFatal([&] { vm_set_array_element(floats, 0, v); }, "vm_set_array_element: [F/0 is not an object element");

    Instance* vectors = vm->getArrayClass(nullptr, nullptr, "[LVector3;")->newArray(2);
    vm_set_instance_array_field(vectors, 0, v);
    EXPECT_EQ(vm_get_instance_array_element(vectors, 0), v);
    vm_set_instance_array_field(vectors, 0, nullptr);
    EXPECT_EQ(vm_get_instance_array_element(vectors, 0), nullptr) << "null is always stored";
    Instance* s = vm->newString("no vector");
    // The refused store names the class of the value, not that of the element.
    expectFatal([&] { vm_set_instance_array_field(vectors, 1, s); }, "vm_set_instance_array_field: [LVector3;/1 is not compatible with 'LString;'");
    vm_set_array_element(vectors, 1, s);
    EXPECT_EQ(vm_get_instance_array_element(vectors, 1), s) << "the unchecked store";
    expectFatal([&] { vm_get_instance_array_element(floats, 0); }, "is not an object element");
}

TEST_F(FieldApi, FloatElementsAndArrayFields) {
    Instance* floats = vm->getArrayClass(nullptr, nullptr, "[F")->newArray(3);
    ASSERT_TRUE(floats->isPacked());
    vm_set_float_array_element(floats, 2, -1.25f);
    EXPECT_TRUE(floats->isPacked()) << "stored in place";
    EXPECT_EQ(vm_get_float_array_element(floats, 2), -1.25f);
    // The same setter and getter must work on both layouts, so the array is switched away from the
    // packed one halfway through.
    floats->unpack();
    vm_set_float_array_element(floats, 0, 3.0f);
    EXPECT_EQ(vm_get_float_array_element(floats, 0), 3.0f);
    expectFatal([&] { vm_set_float_array_element(floats, 3, 1.0f); }, "out of bounds");
    Instance* ints = vm->getArrayClass(nullptr, nullptr, "[I")->newArray(1);
    expectFatal([&] { vm_set_float_array_element(ints, 0, 1.0f); }, "vm_set_float_array_element: [I/0 is not a float element");

    ClassWriter w("LTables;");
    w.field("table", "[F");
    w.field("n", "I");
    Instance* t = load(w)->newInstance();
    EXPECT_EQ(vm_get_array_field(t, "table", "[F"), nullptr) << "a null field";
    t->getFieldByName("table")->setObject(floats);
    EXPECT_EQ(vm_get_array_field(t, "table", "[F"), floats);
    // The field holds a float array by now, but the mismatch is with its declared "[F".
    expectFatal([&] { vm_get_array_field(t, "table", "[I"); }, "vm_get_array_field: LTables;/table is not a(n) '[I' field");
    expectFatal([&] { vm_get_array_field(t, "n", "[F"); }, "vm_get_array_field: LTables;/n is not a(n) '[F' field");
    expectFatal([&] { vm_get_array_field(t, "zz", "[F"); }, "vm_get_array_field: unknown field: LTables;/zz");
}

} // namespace

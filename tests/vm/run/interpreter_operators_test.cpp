// The interpreter computes numbers on its own fast paths; every binary operator must give exactly
// what Operators gives for the same operands, errors included.
#include "vm/interpreter_fixture.h"

#include <cmath>
#include <limits>

namespace {

// One operand of either kind. isFloat selects the field that counts; the tables below leave the
// other at zero.
struct Number {
    bool isFloat;
    std::int32_t i;
    float f;
};

// Runs one operation both ways, straight through Operators and as a loaded script method, and
// reduces each to an Outcome so that results and failures compare alike.
class OperatorParity : public Interp {
protected:
    // The outcome of one operation: the result's type and payload, or the fatal text.
    struct Outcome {
        const char* type = nullptr;
        std::uint64_t raw = 0;
        std::string error;
    };

    Value* make(const Number& n) { return n.isFloat ? floatValue(n.f) : intValue(n.i); }

    // binary writes its result over the left operand, so type and payload are read back from x. If
    // it throws, type stays null and raw stays 0.
    Outcome direct(int code, const Number& a, const Number& b) {
        Outcome o;
        std::unique_ptr<Value> x(make(a)), y(make(b));
        try {
            vm->operators()->binary(code, x.get(), y.get());
            o.type = x->type.get();
            o.raw = x->raw();
        } catch (const FatalExit&) {
            o.error = lastError();
        }
        return o;
    }
    Outcome interpreted(Class* cls, const std::string& method, const Number& a, const Number& b) {
        Outcome o;
        try {
            auto v = call(cls, method.c_str(), {make(a), make(b)});
            if (v) {
                o.type = v->type.get();
                o.raw = v->raw();
            }
        } catch (const FatalExit&) {
            o.error = lastError();
        }
        return o;
    }
    // Failed outcomes match on their text alone, since both have a null type and a zero payload.
    // Float results must agree bit for bit, which keeps 0.0 apart from -0.0, but two NaNs match
    // whatever their bits.
    static bool same(const Outcome& x, const Outcome& y, bool isFloat) {
        if (x.error != y.error || x.type != y.type) return false;
        if (!isFloat) return x.raw == y.raw;
        float fx, fy;
        std::uint32_t bx = static_cast<std::uint32_t>(x.raw), by = static_cast<std::uint32_t>(y.raw);
        std::memcpy(&fx, &bx, 4);
        std::memcpy(&fy, &by, 4);
        return bx == by || (std::isnan(fx) && std::isnan(fy));
    }
};

TEST_F(OperatorParity, EveryBinaryOperatorOnEveryNumberPair) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Zero and -1 as right operands reach division by zero and the overflow of the smallest int
    // divided by -1; 33 and the negatives are shift counts outside 0 to 31.
    const std::vector<Number> ints = {{false, 0, 0}, {false, 7, 0}, {false, -3, 0}, {false, -1, 0}, {false, 33, 0},
                                      {false, 2147483647, 0}, {false, -2147483647 - 1, 0}};
    const std::vector<Number> floats = {{true, 0, 0.0f}, {true, 0, -0.0f}, {true, 0, 2.5f}, {true, 0, -7.25f}, {true, 0, nan}, {true, 0, inf}};
    // Four forms of 'a op b': two variables, two computed values, a variable and a value, and a
    // variable and a literal (each right operand its own method).
    ClassWriter w("LT;");
    Code c{w, "LT;"};
    // Multiplies the variable by a 1 of its own type (19 is multiplication), giving a computed
    // operand with an unchanged value.
    auto plain = [&](int slot, bool isFloat) { return c.bin(19, c.loc(slot), isFloat ? c.f(1.0f) : c.i(1)); };
    std::vector<std::string> methods;
    for (const char* types : {"II", "FF", "IF", "FI"}) {
        bool fa = types[0] == 'F', fb = types[1] == 'F';
        // Codes 1 and 2, the short-circuit || and &&, are left out.
        for (int code = 3; code <= 19; ++code) {
            std::string descriptor = std::string("(") + types + ")I";
            std::string base = "op" + std::to_string(code) + types;
            // The last argument is in slot 0, so slot 1 is a and slot 0 is b. Swapping them would
            // test b op a, which differs for subtraction, division and shifts.
            w.method(base + "vv", descriptor, 8, w.tree(c.body({}, c.bin(code, c.loc(1), c.loc(0)))), 2);
            w.method(base + "pp", descriptor, 8, w.tree(c.body({}, c.bin(code, plain(1, fa), plain(0, fb)))), 2);
            w.method(base + "vp", descriptor, 8, w.tree(c.body({}, c.bin(code, c.loc(1), plain(0, fb)))), 2);
            const auto& bs = fb ? floats : ints;
            for (std::size_t k = 0; k < bs.size(); ++k) {
                SyntaxTree literal = fb ? c.f(bs[k].f) : c.i(bs[k].i);
                // The right operand is built into the body and the second parameter goes unused,
                // so this form is called with the same two arguments as the others.
                w.method(base + "vk" + std::to_string(k), descriptor, 8, w.tree(c.body({}, c.bin(code, c.loc(1), literal))), 2);
            }
        }
    }
    Class* t = load(w);
    // The types, codes and tables must be walked as above, since methods are found by name:
    // "op15IFvk2" is int minus the float literal 2.5.
    for (const char* types : {"II", "FF", "IF", "FI"}) {
        const auto& as = types[0] == 'F' ? floats : ints;
        const auto& bs = types[1] == 'F' ? floats : ints;
        for (int code = 3; code <= 19; ++code) {
            for (const Number& a : as) {
                for (std::size_t k = 0; k < bs.size(); ++k) {
                    const Number& b = bs[k];
                    vm->setSourcePosition("LT;", 0);
                    Outcome expected = direct(code, a, b);
                    bool isFloat = expected.type == vm->typeFloat();
                    for (std::string form : {"vv", "pp", "vp", "vk"}) {
                        // The literal method must be the one built from this same b, hence the
                        // index in its name.
                        if (form == "vk") form += std::to_string(k);
                        std::string method = "op" + std::to_string(code) + types + form;
                        Outcome got = interpreted(t, method, a, b);
                        // The interpreter's messages carry the position; the routines' do not.
                        if (!expected.error.empty() && got.error.rfind(expected.error, 0) == 0) got.error = expected.error;
                        EXPECT_TRUE(same(expected, got, isFloat))
                            << method << " a=" << (a.isFloat ? a.f : a.i) << " b=" << (b.isFloat ? b.f : b.i) << ": expected "
                            << (expected.error.empty() ? std::to_string(expected.raw) : expected.error) << ", got "
                            << (got.error.empty() ? std::to_string(got.raw) : got.error);
                    }
                }
            }
        }
    }
}

} // namespace

// Vector3 and Ypr natives from scripts on the default data, and the fog native of GroundRef.
#include "tests/framework/script_api/default_world.h"

#include <sstream>

namespace {

using VectorNatives = DefaultWorld;

// Prints a vector or an orientation with four decimals, each part on its own.
const std::string kShow =
    "static void show(Vector3 v) { out(Float.toString(v.x, \"%.4f\") + \" \" + Float.toString(v.y, \"%.4f\") + \" \" + Float.toString(v.z, \"%.4f\")); }\n"
    "static void show(Ypr o) { out(Float.toString(o.y, \"%.4f\") + \" \" + Float.toString(o.p, \"%.4f\") + \" \" + Float.toString(o.r, \"%.4f\")); }\n";

// A direction is (-sin y · cos p, sin p, -cos y · cos p), so yaw 0.3 and pitch 0.2 give -0.28963,
// 0.19867, -0.93630, whatever the roll. The zero vector stays zero when normalized, with no
// division by its length. The turn about y uses an axis of length 2 and still gives a unit vector,
// so the axis's length does not scale the result. Two yaws multiplied add up: 0.5 + 0.25 = 0.75.
TEST_F(VectorNatives, DirectionsRotationsLengthsAndOrientations) {
    struct Case {
        const char* what;
        const char* body;
        const char* printed;
    } cases[] = {
        {"the zero orientation looks along -z", "show(new Vector3(new Ypr(0.0, 0.0, 0.0)));", "0.0000 0.0000 -1.0000\n"},
        {"a quarter yaw looks along -x", "show(new Vector3(new Ypr(1.5707963, 0.0, 0.0)));", "-1.0000 0.0000 0.0000\n"},
        {"roll changes no direction", "show(new Vector3(new Ypr(0.3, 0.2, 1.0))); show(new Vector3(new Ypr(0.3, 0.2, 0.0)));",
         "-0.28963 0.19867 -0.93630\n-0.28963 0.19867 -0.93630\n"},
        {"yaw and pitch come back from the direction", "show(new Ypr(new Vector3(new Ypr(0.7, -0.4, 0.0))));", "0.7000 -0.4000 0.0000\n"},
        {"normalize", "Vector3 v = new Vector3(3.0, 0.0, 4.0); v.normalize(); show(v); Vector3 z = new Vector3(); z.normalize(); show(z);",
         "0.6000 0.0000 0.8000\n0.0000 0.0000 0.0000\n"},
        {"length and distance", "Vector3 v = new Vector3(3.0, 0.0, 4.0); out(Float.toString(v.length(), \"%.4f\"));"
                                " out(Float.toString(v.distance(new Vector3(0.0, 4.0, 4.0)), \"%.4f\"));",
         "5.0000\n5.0000\n"},
        {"no turn about an axis", "Vector3 v = new Vector3(1.0, 2.0, 3.0); v.rotate(new Vector3(0.0, 1.0, 0.0), 0.0); show(v);",
         "1.0000 2.0000 3.0000\n"},
        {"a quarter turn about y", "Vector3 v = new Vector3(1.0, 0.0, 0.0); v.rotate(new Vector3(0.0, 2.0, 0.0), 1.5707963); show(v);",
         "0.0000 0.0000 -1.0000\n"},
        {"turned by an orientation", "Vector3 v = new Vector3(0.0, 0.0, -1.0); v.rotate(new Ypr(1.5707963, 0.0, 0.0)); show(v);",
         "-1.0000 0.0000 0.0000\n"},
        {"mul by the zero orientation", "Ypr o = new Ypr(0.5, 0.25, -0.125); o.mul(new Ypr()); show(o);", "0.5000 0.2500 -0.1250\n"},
        {"mul applies the argument after", "Ypr o = new Ypr(0.5, 0.0, 0.0); o.mul(new Ypr(0.25, 0.0, 0.0)); show(o);", "0.7500 0.0000 0.0000\n"},
    };
    // The engine's own text writer cuts rather than rounds, so numbers are compared within 2e-4.
    auto numbers = [](const std::string& text) {
        std::vector<double> out;
        std::istringstream in(text);
        // Reading stops at the first word that is not a number, so an error text in the output
        // gives a short list, which the size check catches.
        for (double d; in >> d;) out.push_back(d);
        return out;
    };
    for (const auto& c : cases) {
        // kShow goes in as the second argument because it holds static methods, which cannot stand
        // inside the body.
        std::vector<double> got = numbers(probe(c.body, kShow)), want = numbers(c.printed);
        // Has to end the test on a mismatch, since the loop below indexes both lists by the size
        // of the first.
        ASSERT_EQ(got.size(), want.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 2e-4) << c.what << ", number " << i;
    }
}

TEST_F(VectorNatives, TheFogIsEngineWideAndTheGroundHandleIsNotUsed) {
    // Holds only while nothing earlier in the process has left another fog behind.
    EXPECT_EQ(engineValues().fogColour, 0x8BBAD8) << "as the engine starts";
    // The handle is never bound to a ground, yet the call takes effect. The colour arrives
    // unchanged, while both distances are multiplied by ten: 1.5 becomes 15 and 700 becomes 7000.
    EXPECT_EQ(probe("GroundRef g = new GroundRef(); g.setFog(0x112233, 1.5, 700.0);"), "");
    EXPECT_EQ(engineValues().fogColour, 0x112233);
    EXPECT_FLOAT_EQ(engineValues().fogNear, 15.0f);
    EXPECT_FLOAT_EQ(engineValues().fogFar, 7000.0f);
    // The engine values outlive the script, so the whole set goes back to its defaults for
    // whatever runs next in this process.
    engineValues() = EngineValues{};
}

}  // namespace

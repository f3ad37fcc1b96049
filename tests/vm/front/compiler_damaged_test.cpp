// Damaged sources: every cut and a few hundred random changes of a valid program either compile to
// a class file the VM reads back, or stop with a script error; never anything else.
#include "vm/frontend_fixture.h"

#include <random>

namespace {

// Car has to stay the first class: the class file takes its name from the first one, and
// tryCompile loads Car.class. Base and Drivable follow in the same source, so Car's supertypes
// need no second file.
const char* kProgram = R"(package game.cars;
import system:lang.*;
import parts:engine.Motor;
class Car extends Base implements Drivable {
    static int count = 3;
    float speed = 1.5f;
    int[] gears = new int[5];
    String name = "car\t\x41";
    Car() { super(); count++; }
    Car(float s) { this(); speed = s; }
    int gear(int g) {
        int i, total = 0;
        for (i = 0; i < g; i++) { if (gears[i] > 0) total += gears[i]; else continue; }
        switch (g) { case 1: case 2: total = total << 1; break; default: total--; }
        do total >>= 1; while (total > 100);
        while (total != 0 && g >= 0 || false) { total = total - 1; }
        return total > 0 ? total : -total;
    }
    void drive() { float f = (float) gear(2) / 3.0f; name = name + f; speed *= 2; }
    static int res() { return system:12r; }
}
class Base { int id; void drive() { } }
interface Drivable { void drive(); }
)";

class DamagedSourceTest : public FrontendTest {
protected:
    int compiled = 0, refused = 0;

    // Compiling and being refused both return normally; an exception of another type passes
    // through and fails the test. The ASSERT macros need a void function, and a failed one leaves
    // only this call, so the caller's loop goes on to the next source.
    void tryCompile(const std::string& source) {
        writeSource("Car", source);
        // Counted beforehand so that a refusal has to bring a new message box; one left by an
        // earlier source would otherwise pass for this one's.
        std::size_t boxes = capture.boxes.size();
        bool ok = false;
        try {
            ok = vm->compileSource("Car") == 1;
        } catch (const FatalExit& e) {
            ++refused;
            ASSERT_GT(capture.boxes.size(), boxes);
            const std::string& text = capture.boxes.back().text;
            bool scriptError = e.code == -1 && (text.rfind("!", 0) == 0 || text.rfind("JVM::compileSource: Syntax error in", 0) == 0);
            ASSERT_TRUE(scriptError) << "code " << e.code << ": " << text << "\nsource:\n" << source;
            return;
        }
        ASSERT_TRUE(ok);
        ++compiled;
        try {
            vm->loadClassFile("Car.class");
        } catch (const FatalExit&) {
            FAIL() << "the compiler wrote a class file the VM refuses: " << lastError() << "\nsource:\n" << source;
        }
    }
};

TEST_F(DamagedSourceTest, EveryCutOfAProgram) {
    std::string program = kProgram;
    tryCompile(program);
    // The uncut program must compile first, or refusals of its cuts would say nothing about the
    // cutting.
    ASSERT_EQ(compiled, 1) << lastError();
    for (std::size_t n = 0; n < program.size(); ++n) tryCompile(program.substr(0, n));
    EXPECT_GT(refused, 0);
}

TEST_F(DamagedSourceTest, RandomChanges) {
    std::mt19937 random(1234);
    std::string program = kProgram;
    for (int round = 0; round < 400; ++round) {
        std::string s = program;
        int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e) {
            std::size_t at = random() % s.size();
            switch (random() % 4) {
            case 0: s[at] = static_cast<char>(random() % 256); break;
            // The 30 covers the 29 characters and the literal's closing zero, so a NUL byte can go
            // in too; a changed list needs a matching modulus.
            case 1: s[at] = "{}()[];,.=+-*/<>!?:'\"\\ \n0x_$a"[random() % 30]; break;
            case 2: s.erase(at, 1 + random() % 8); break;
            default: s.insert(at, s.substr(random() % s.size(), 1 + random() % 12)); break;
            }
            // Erasing can empty the string, and the next edit's modulo by s.size() would then
            // divide by zero.
            if (s.empty()) s.push_back('x');
        }
        tryCompile(s);
    }
    EXPECT_GT(refused, 0);
}

} // namespace

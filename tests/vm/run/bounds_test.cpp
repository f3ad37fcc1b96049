// The bounds that stop a runaway script before it takes the engine down: a thread's calls nest up
// to kMaxCallDepth frames, script runs up to kMaxNestedRuns inside one another and a String holds
// up to kMaxTextLength bytes, walked or as flat code; one more is a fatal script error naming
// what failed.
#include "vm/frontend_run.h"

namespace {

const char* kDeep = R"(
class Deep {
    static int left;
    Deep next = Deep.more();
    static Deep more() {
        left = left - 1;
        if (left > 0) return new Deep();
        return null;
    }
    static int chain(int n) {
        left = n;
        Deep d = new Deep();
        return n;
    }
    static int count(int n) {
        if (n == 0) return 0;
        return 1 + count(n - 1);
    }
    static int grow(int doublings, int more) {
        String s = "a";
        for (int i = 0; i < doublings; i++) s = s + s;
        if (more == 1) s = s + "b";
        if (more == 2) s = s + 7;
        if (more == 3) s += s;
        return more;
    }
}
)";

class Bounds : public ScriptRunTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ScriptRunTest::SetUp();
        vm->setFlatCode(GetParam());
        deep = compileClass("Deep", kDeep);
        ASSERT_NE(deep, nullptr);
    }
    Class* deep = nullptr;
};

// The test's thread holds its base frame; count(n) adds n + 1 frames.
TEST_P(Bounds, CallsNestUpToTheirBound) {
    EXPECT_EQ(callInt(deep, "count", {intValue(kMaxCallDepth - 1)}), kMaxCallDepth - 1);
    expectFatal([&] { call(deep, "count", {intValue(kMaxCallDepth)}); },
                "!Thread::callMethod: stack overflow: more than 100000 nested calls, calling \"LDeep;count\" at file \"LDeep;\" at line 17");
}

// The test's run is the first; chain(n) makes n objects, each one's initialiser running inside
// the run that made it.
TEST_P(Bounds, RunsNestUpToTheirBound) {
    EXPECT_EQ(callInt(deep, "chain", {intValue(kMaxNestedRuns - 1)}), kMaxNestedRuns - 1);
    expectFatal([&] { call(deep, "chain", {intValue(kMaxNestedRuns)}); },
                "!Thread::run: stack overflow: more than 200 script runs nested in one another (\"THRD-INSTVAR-INI\") at file \"LDeep;\" at line 7");
}

// 2^24 bytes is the longest String; a longer one is refused, made by '+' of a String or of a
// number, or by '+='.
TEST_P(Bounds, TextsGrowUpToTheirBound) {
    ASSERT_EQ(JVM::kMaxTextLength, std::size_t{1} << 24);
    EXPECT_EQ(callInt(deep, "grow", {intValue(24), intValue(0)}), 0);
    struct Case {
        int doublings, more;
        const char* message;
    };
    const Case cases[] = {
        {25, 0, "a text of 33554432 bytes is longer than a String may be (16777216 bytes) at file \"LDeep;\" at line 21"},
        {24, 1, "a text of 16777217 bytes is longer than a String may be (16777216 bytes) at file \"LDeep;\" at line 22"},
        {24, 2, "a text of 16777217 bytes is longer than a String may be (16777216 bytes) at file \"LDeep;\" at line 23"},
        {24, 3, "a text of 33554432 bytes is longer than a String may be (16777216 bytes) at file \"LDeep;\" at line 24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        expectFatal([&] { call(deep, "grow", {intValue(c.doublings), intValue(c.more)}); }, std::string("!JVM::newString: ") + c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Bounds, ::testing::Values(true, false), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "Flat" : "Walked");
});

} // namespace

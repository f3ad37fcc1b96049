// Vector arithmetic on four lanes must give vec.h's bits exactly, spare lane 0 included: the
// packed relaxation runs the same rules on it and the scenes' state hashes depend on every bit.
#include "physics/geometry/lanes.h"
#include "physics/geometry/vec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

void expectSameBits(const lanes::Vec& got, const Vector3& want) {
    EXPECT_EQ(bits(got.v[0]), bits(want.x)) << got.v[0] << " vs " << want.x;
    EXPECT_EQ(bits(got.v[1]), bits(want.y)) << got.v[1] << " vs " << want.y;
    EXPECT_EQ(bits(got.v[2]), bits(want.z)) << got.v[2] << " vs " << want.z;
    EXPECT_EQ(got.v[3], 0.0f) << "the spare lane";
}

// Pairs whose sums round differently in another order or with another pairing of the axes:
// magnitudes far apart, cancelling terms, and every component distinct.
struct Pair {
    Vector3 a, b;
    float s;
};
const Pair kPairs[] = {
    {{1e8f, 1.0f, -1e8f}, {1.0f, 3.0f, 1.0f}, 0.1f},
    {{1.0f, 1e8f, -1e8f}, {1.0f, 1.0f, 1.0f}, -0.5f},
    {{0.1f, 0.2f, 0.3f}, {-0.7f, 1.3f, 2.9f}, -3.3f},
    {{3.0f, -7.0f, 11.0f}, {13.0f, 17.0f, -19.0f}, 1e-7f},
    {{1.0f, 1e-8f, 1e8f}, {1e8f, 1.0f, 1e-8f}, 7.0f},
};

TEST(Lanes, EachOperationGivesVecsBits) {
    for (const Pair& p : kPairs) {
        SCOPED_TRACE(testing::Message() << p.a.x << " " << p.a.y << " " << p.a.z);
        const lanes::Vec a = lanes::from(p.a), b = lanes::from(p.b);
        expectSameBits(lanes::add(a, b), vec::add(p.a, p.b));
        expectSameBits(lanes::sub(a, b), vec::sub(p.a, p.b));
        expectSameBits(lanes::scale(a, p.s), vec::scale(p.a, p.s));
        expectSameBits(lanes::madd(a, b, p.s), vec::madd(p.a, p.b, p.s));
        expectSameBits(lanes::cross(a, b), vec::cross(p.a, p.b));
        expectSameBits(lanes::cross(b, a), vec::cross(p.b, p.a));
        EXPECT_EQ(bits(lanes::dot(a, b)), bits(vec::dot(p.a, p.b)));
        EXPECT_EQ(bits(lanes::length(a)), bits(vec::length(p.a)));
        const Vector3 back = lanes::toVector3(a);
        EXPECT_EQ(bits(back.x), bits(p.a.x));
        EXPECT_EQ(bits(back.y), bits(p.a.y));
        EXPECT_EQ(bits(back.z), bits(p.a.z));
    }
    // Negation keeps the spare lane a zero (of either sign).
    const lanes::Vec n = lanes::neg(lanes::from({1.0f, -2.0f, 0.0f}));
    EXPECT_EQ(bits(n.v[2]), bits(-0.0f));
    EXPECT_EQ(n.v[0], -1.0f);
    EXPECT_EQ(n.v[3], 0.0f);
}

TEST(Lanes, ColumnsGiveTheMatrixTimesTheVector) {
    const Matrix34 m{{1e8f, 0.3f, -1e8f, 0.0f, 0.7f, -1.1f, 1.3f, 0.0f, 1e-3f, 1e4f, 2.0f, 0.0f}};
    const lanes::Vec columns[3] = {lanes::from(vec::column(m, 0)), lanes::from(vec::column(m, 1)), lanes::from(vec::column(m, 2))};
    for (const Pair& p : kPairs) expectSameBits(lanes::columns(columns, lanes::from(p.b)), vec::rotate(m, p.b));
}

}  // namespace

// The domains' samples by their bounds and means, and their inside and hit tests.
#include "render/scene/effects/particle_domain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// Per-axis extremes and means of a run of samples. The extremes start inverted, min at 1e9 and max
// at -1e9, so the first sample replaces both; with no samples they stay that way.
struct Stats {
    Vector3 min{1e9f, 1e9f, 1e9f}, max{-1e9f, -1e9f, -1e9f};
    double mean[3] = {0, 0, 0};
    double meanAbs[3] = {0, 0, 0};  // of the offset from a centre
    bool all = true;                // the predicate held for every sample
};

// Draws n samples and folds them in one pass, keeping none. A caller that leaves out inside gets
// an empty function, which skips the predicate.
Stats sampleOf(const ParticleDomain& d, int n, const Vector3& centre = {0, 0, 0},
               const std::function<bool(const Vector3&)>& inside = nullptr) {
    Stats s;
    for (int i = 0; i < n; ++i) {
        Vector3 p;
        d.generate(p);
        const float c[3] = {p.x, p.y, p.z}, o[3] = {centre.x, centre.y, centre.z};
        // Pointers to the named members let the loop below update x, y and z by index.
        float* lo[3] = {&s.min.x, &s.min.y, &s.min.z};
        float* hi[3] = {&s.max.x, &s.max.y, &s.max.z};
        for (int k = 0; k < 3; ++k) {
            *lo[k] = std::fmin(*lo[k], c[k]);
            *hi[k] = std::fmax(*hi[k], c[k]);
            // Each sample adds its share of 1/n, so the sums are already means when the loop ends.
            s.mean[k] += c[k] / n;
            s.meanAbs[k] += std::fabs(c[k] - o[k]) / n;
        }
        if (inside && !inside(p)) s.all = false;
    }
    return s;
}

TEST(ParticleDomain, SamplesLieWithinTheirBoundsAroundTheirMeans) {
    // A fixed seed makes draws from std::rand repeat between runs with the same library, so the
    // statistical limits below do not pass or fail by chance.
    std::srand(11);
    // Large enough for the rare ends: in an evenly filled triangle only 0.02 squared of the
    // samples, about 16 of 40000, lie within 2% of a corner's far end.
    const int n = 40000;
    const struct {
        const char* what;
        std::unique_ptr<ParticleDomain> domain;
        Vector3 lo, hi, mean;
        std::function<bool(const Vector3&)> inside;
    } cases[] = {
        {"point", std::make_unique<PointDomain>(Vector3{1, 2, 3}), {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, nullptr},
        {"line", std::make_unique<LineDomain>(Vector3{0, 0, 0}, Vector3{2, 4, -6}), {0, 0, -6}, {2, 4, 0}, {1, 2, -3},
         [](const Vector3& p) { return std::fabs(p.y - 2 * p.x) < 1e-4f && std::fabs(p.z + 3 * p.x) < 1e-4f; }},
        {"triangle", std::make_unique<TriangleDomain>(Vector3{0, 0, 1}, Vector3{3, 0, 1}, Vector3{0, 3, 1}), {0, 0, 1},
         {3, 3, 1}, {1, 1, 1}, [](const Vector3& p) { return p.x >= 0 && p.y >= 0 && p.x + p.y <= 3.0001f; }},
        {"rectangle", std::make_unique<RectangleDomain>(Vector3{1, 0, 0}, Vector3{2, 0, 0}, Vector3{0, 0, 4}), {1, 0, 0},
         {3, 0, 4}, {2, 0, 2}, nullptr},
        {"box", std::make_unique<BoxDomain>(Vector3{2, 1, 5}, Vector3{-2, 0, 1}), {-2, 0, 1}, {2, 1, 5}, {0, 0.5f, 3}, nullptr},
        {"plane", std::make_unique<PlaneDomain>(Vector3{4, 5, 6}, Vector3{0, 2, 0}), {4, 5, 6}, {4, 5, 6}, {4, 5, 6}, nullptr},
        // Sphere directions are not normalised: the points fill a cube of the radius.
        {"sphere", std::make_unique<SphereDomain>(Vector3{1, 1, 1}, 2.0f, 2.0f), {-1, -1, -1}, {3, 3, 3}, {1, 1, 1}, nullptr},
        {"shell", std::make_unique<SphereDomain>(Vector3{0, 0, 0}, 1.0f, 3.0f), {-3, -3, -3}, {3, 3, 3}, {0, 0, 0}, nullptr},
    };
    for (const auto& c : cases) {
        const Stats s = sampleOf(*c.domain, n, c.mean, c.inside);
        const float lo[3] = {s.min.x, s.min.y, s.min.z}, hi[3] = {s.max.x, s.max.y, s.max.z};
        const float wantLo[3] = {c.lo.x, c.lo.y, c.lo.z}, wantHi[3] = {c.hi.x, c.hi.y, c.hi.z};
        const float mean[3] = {c.mean.x, c.mean.y, c.mean.z};
        for (int k = 0; k < 3; ++k) {
            // Scales the tolerances to each axis. The line's x has span 2, so its minimum may be
            // at most 0.0401 and its maximum at least 1.9599. On a flat axis, or for the point and
            // the plane, span is 0 and just the small absolute slack remains.
            const float span = wantHi[k] - wantLo[k];
            // Samples stay in the bounds and reach near both ends of each.
            EXPECT_GE(lo[k], wantLo[k] - 1e-4f) << c.what << " axis " << k;
            EXPECT_LE(hi[k], wantHi[k] + 1e-4f) << c.what << " axis " << k;
            EXPECT_LE(lo[k], wantLo[k] + 0.02f * span + 1e-4f) << c.what << " axis " << k;
            EXPECT_GE(hi[k], wantHi[k] - 0.02f * span - 1e-4f) << c.what << " axis " << k;
            // Within 4 standard errors of the mean (a uniform spread has sd span / sqrt 12).
            EXPECT_NEAR(s.mean[k], mean[k], 4.0 * span / std::sqrt(12.0 * n) + 1e-5) << c.what << " axis " << k;
        }
        EXPECT_TRUE(s.all) << c.what;
    }
    // A shell's radius is drawn between its radii after the direction: mean |offset| is
    // (inner + outer) / 2 times the mean |2r - 1| of 0.5.
    const Stats shell = sampleOf(SphereDomain({0, 0, 0}, 3.0f, 1.0f), n);
    // Here (3 + 1) / 2 x 0.5 = 1 on each axis. A radius fixed at 3 would give 1.5, so this catches
    // a lost inner radius that the bounds alone would miss.
    for (double m : shell.meanAbs) EXPECT_NEAR(m, 1.0, 0.03);
}

// Borders count as inside: the floor at its own height, the box at its corner and the shell at its
// outer radius all give 1. A point domain holds nothing, not even its own point.
TEST(ParticleDomain, WithinTellsInsideFromOutside) {
    // The normal has length 3, so the floor's height of 1 must hold whatever the length given.
    const PlaneDomain floor({0, 1, 0}, {0, 3, 0});
    const BoxDomain box({0, 0, 0}, {1, 2, 3});
    const SphereDomain shell({0, 0, 0}, 2.0f, 1.0f);
    // The edges' cross product, (1, 0, 0) x (0, 0, -1), is (0, 1, 0). The rectangle is tested as
    // the half-space on that side, so (3, 1, 3) is inside although it lies beyond both edges.
    const RectangleDomain rect({0, 0, 0}, {1, 0, 0}, {0, 0, -1});  // normal up
    const struct {
        // A temporary bound here by the braced initialiser, such as the point domain in the last
        // row, lives as long as the table.
        const ParticleDomain& d;
        Vector3 p;
        int inside;
    } cases[] = {
        {floor, {5, 1, 5}, 1},    {floor, {5, 2, 0}, 1},    {floor, {0, 0.9f, 0}, 0}, {box, {1, 2, 3}, 1},
        {box, {0.5f, 1, 1}, 1},   {box, {1.01f, 1, 1}, 0},  {box, {0.5f, -0.1f, 1}, 0}, {shell, {1.5f, 0, 0}, 1},
        {shell, {0, 2, 0}, 1},    {shell, {0.5f, 0, 0}, 0}, {shell, {0, 0, 2.5f}, 0},   {rect, {3, 1, 3}, 1},
        {rect, {0, -1, 0}, 0},    {PointDomain({1, 1, 1}), {1, 1, 1}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.d.within(c.p), c.inside) << c.d.typeId() << " at " << c.p.x << " " << c.p.y << " " << c.p.z;
}

// A plane reports a hit only for motion against its normal, and steep enough: the grazing row
// would meet the floor at t = 40 yet expects none. A start already below the floor still hits,
// with a negative t.
TEST(ParticleDomain, PlanesAndSpheresReportTheirHits) {
    const PlaneDomain floor({0, 1, 0}, {0, 1, 0});
    const SphereDomain ball({0, 0, 10}, 2.0f, 0.0f);
    const struct {
        const char* what;
        const ParticleDomain& d;
        Vector3 start, direction;
        int hit;
        // The unit differs by domain. For the plane it is multiples of direction: 0.5 - 2t = 1
        // gives -0.25. For the ball it is distance: its near side is 8 away, and a direction of
        // length 0.5 still gives 8, not 16.
        float t;
        Vector3 normal;
    } cases[] = {
        {"falling onto the floor", floor, {0, 3, 0}, {0, -1, 0}, 1, 2.0f, {0, 1, 0}},
        {"past the floor", floor, {0, 0.5f, 0}, {0, -2, 0}, 1, -0.25f, {0, 1, 0}},
        {"rising from the floor", floor, {0, 3, 0}, {0, 1, 0}, 0, 0, {}},
        {"grazing the floor", floor, {0, 3, 0}, {1, -0.05f, 0}, 0, 0, {}},
        {"at rest above the floor", floor, {0, 0.5f, 0}, {0, 0, 0}, 0, 0, {}},
        {"straight at the ball", ball, {0, 0, 0}, {0, 0, 0.5f}, 1, 8.0f, {0, 0, -1}},
        {"the ball behind", ball, {0, 0, 0}, {0, 0, -1}, 0, 0, {}},
        {"beside the ball", ball, {3, 0, 0}, {0, 0, 1}, 0, 0, {}},
        {"at rest before the ball", ball, {0, 0, 0}, {0, 0, 0}, 0, 0, {}},
    };
    for (const auto& c : cases) {
        // Values that no row expects, so a hit that leaves normal or t unwritten fails the checks
        // below.
        Vector3 normal{9, 9, 9};
        float t = -99.0f;
        ASSERT_EQ(c.d.intersect(normal, t, c.start, c.direction), c.hit) << c.what;
        // On a miss the outputs are not compared, so the zeros in those rows are only fillers.
        if (!c.hit) continue;
        EXPECT_FLOAT_EQ(t, c.t) << c.what;
        EXPECT_NEAR(normal.x, c.normal.x, 1e-6) << c.what;
        EXPECT_NEAR(normal.y, c.normal.y, 1e-6) << c.what;
        EXPECT_NEAR(normal.z, c.normal.z, 1e-6) << c.what;
    }
    Vector3 n;
    float t;
    // The ray runs straight down through the box's top face, yet the expected answer is 0: a box
    // reports no hits. The outputs are left unset and must not be read here.
    EXPECT_EQ(BoxDomain({0, 0, 0}, {1, 1, 1}).intersect(n, t, {0.5f, 2, 0.5f}, {0, -1, 0}), 0);
}

// The triangle has two equal corners, the rectangle parallel edges and the plane a zero normal.
// Each leaves a zero-length normal, and dividing that by its length would be 0 / 0, a NaN that
// spreads into d.
TEST(ParticleDomain, DegenerateShapesMakeNoNaNs) {
    const TriangleDomain flat({0, 0, 0}, {0, 0, 0}, {1, 0, 0});
    const RectangleDomain line({0, 0, 0}, {1, 0, 0}, {2, 0, 0});
    const PlaneDomain none({0, 0, 0}, {0, 0, 0});
    for (float v : {flat.n.x, flat.n.y, flat.n.z, flat.d, line.n.x, line.n.y, line.n.z, line.d, none.d})
        EXPECT_FALSE(std::isnan(v));
    // The caller owns the clone. The sphere it came from is a temporary that is gone after this
    // statement, so the checks below also need the copy to stand on its own.
    std::unique_ptr<ParticleDomain> copy(SphereDomain({1, 2, 3}, 4, 5).clone());
    EXPECT_EQ(copy->typeId(), kDomainSphere);
    EXPECT_FLOAT_EQ(static_cast<SphereDomain&>(*copy).outer, 5.0f);
}

}  // namespace

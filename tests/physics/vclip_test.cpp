// The closest-feature search: a table of shape pairs and poses with known answers (apart, touching,
// parallel edges and faces, vertex against face, crossing edges, deep overlap), every start
// feature, the check of a cached pair, edges through faces, and a randomised comparison with a
// brute-force distance over the features in which the walk must never run out of steps and never
// depend on the calls before it.
#include "physics/geometry/vclip.h"
#include "physics/convex_brute.h"
#include "physics/physics_fixture.h"

#include <functional>
#include <memory>

namespace {

using convex::Shape;

// These tests run the closest-feature search on pairs of convex shapes and compare its results
// with hand-worked values or with a brute-force distance. query gathers what one search returns
// into an Answer, and expectConsistent checks that its points, normal and distance agree. The
// points are in each shape's own frame, so inWorld has to move them before they can be compared. A
// negative distance means penetration, while kVClipNoAnswer is a separate result that has to be
// ruled out before the sign is read. The feature pointers lead into the shapes' polyhedra and hold
// only as long as those shapes live.
struct Answer {
    float d;
    Vector3 pointA, pointB, normal;
    PolyFeature* fa;
    PolyFeature* fb;
};

// The feature arguments are start features on the way in; the copies in r are overwritten with the
// pair the walk ends at, so the caller's own pointers stay as they were. Null for both is the cold
// start. A caller that wants to start at a given feature must call buildPolyhedron first, as the
// feature array has to exist before an address in it can be taken.
Answer query(const BodyState& a, const BodyState& b, Shape& A, Shape& B, PolyFeature* fa = nullptr,
             PolyFeature* fb = nullptr) {
    Answer r{};
    r.fa = fa;
    r.fb = fb;
    r.d = VClip::closestFeatures(a, b, &A.g, &B.g, &r.fa, &r.fb, &r.pointA, &r.pointB, &r.normal);
    return r;
}

// Rotation comes first and translation second, which takes a point from the body's frame to the
// world.
Vector3 inWorld(const BodyState& s, const Vector3& p) { return vec::add(vec::rotate(s.rotation, p), s.position); }

// The answer's points are where the distance says, and the normal runs from B's point to A's.
void expectConsistent(const Answer& r, const BodyState& a, const BodyState& b) {
    const Vector3 gap = vec::sub(inWorld(a, r.pointA), inWorld(b, r.pointB));
    // At zero or negative distance the gap between the points has no dependable direction, and
    // normalising a gap near zero would amplify rounding. There just the length of the normal is
    // checked.
    if (r.d > 1e-4f) {
        EXPECT_NEAR(vec::length(gap), r.d, 1e-4f);
        EXPECT_NEAR(vec::dot(vec::unit(gap), r.normal), 1.0f, 1e-3f);
    }
    EXPECT_NEAR(vec::length(r.normal), 1.0f, 1e-4f);
}

// The angle is in radians: the 0.785398 used below is an eighth of a turn, which stands a cube on
// its edge.
Matrix34 turn(float ax, float ay, float az, float angle) { return rotationOf(ax, ay, az, angle); }

// The rotation that takes the unit vector from to the unit vector to.
Matrix34 aligning(Vector3 from, Vector3 to) {
    from = vec::unit(from);
    to = vec::unit(to);
    const Vector3 axis = vec::cross(from, to);
    // The cross product gives the axis and the arc cosine of the dot product the angle. For (1, 1,
    // 1) onto (0, -1, 0) the dot product is -0.577, so the turn is about 125.3 degrees. The clamp
    // keeps rounding from pushing the argument past 1, where acos gives NaN. The vectors must not
    // be parallel or opposite, because the axis would then be zero.
    return turn(axis.x, axis.y, axis.z, std::acos(std::clamp(vec::dot(from, to), -1.0f, 1.0f)));
}

// Shapes are stored as functions that fill them in, so that each case builds a fresh pair. Where
// checkNormal is false the expected normal is not used, as for touching or overlapping shapes.
struct TableCase {
    const char* name;
    std::function<void(Shape&)> makeA, makeB;
    Vector3 at;  // A's position; B stays at the origin
    Matrix34 turnA, turnB;
    float distance;  // expected; negative: any penetration
    Vector3 normal;
    bool checkNormal;
};

TEST(VClipTable, KnownPairsAndPoses) {
    const Matrix34 none = turn(1, 0, 0, 0);
    auto cube = [](Shape& s) { convex::box(s, 0.5f, 0.5f, 0.5f); };
    auto meshCube = [](Shape& s) { convex::meshBox(s, 0.5f, 0.5f, 0.5f); };
    // These are the distances from the centre of a unit cube to an edge (0.7071) and to a vertex
    // (0.8660). Two cubes 2 apart, both standing on an edge, leave 2 - 1.4142 = 0.5858. A cube
    // standing on its vertex at height 3 above a face at 0.5 leaves 2.5 - 0.8660 = 1.6340.
    const float diagonal = 0.5f * std::sqrt(2.0f), corner = 0.5f * std::sqrt(3.0f);
    // The turns decide which features meet. An eighth of a turn about z puts an edge parallel to z
    // at the top and bottom, and one about x puts an edge parallel to x there, so using both makes
    // the edges cross at right angles. At (2, 2, 2) the nearest vertices are 1 apart on each axis,
    // hence the square root of 3.
    const std::vector<TableCase> cases = {
        {"cubes 1 m apart, face to face", cube, cube, {0, 2, 0}, none, none, 1.0f, {0, 1, 0}, true},
        {"cubes touching face to face", cube, cube, {0, 1, 0}, none, none, 0.0f, {0, 1, 0}, false},
        {"cubes overlapping", cube, cube, {0.2f, 0.7f, 0}, none, none, -1, {}, false},
        {"cubes deep in each other", cube, cube, {0, 0.05f, 0}, none, none, -1, {}, false},
        {"cubes in the same place", cube, cube, {0, 0, 0}, none, none, -1, {}, false},
        {"parallel edges", cube, cube, {0, 2, 0}, turn(0, 0, 1, 0.785398f), turn(0, 0, 1, 0.785398f),
         2 - 2 * diagonal, {0, 1, 0}, true},
        {"crossing edges", cube, cube, {0, 2, 0}, turn(1, 0, 0, 0.785398f), turn(0, 0, 1, 0.785398f),
         2 - 2 * diagonal, {0, 1, 0}, true},
        {"vertex against face", cube, cube, {0, 3, 0}, aligning({1, 1, 1}, {0, -1, 0}), none, 2.5f - corner, {0, 1, 0}, true},
        {"edge against face, parallel", cube, cube, {0.1f, 2, 0}, turn(0, 0, 1, 0.785398f), none, 1.5f - diagonal, {0, 1, 0}, true},
        {"faces offset sideways", cube, cube, {0.7f, 1.5f, 0.3f}, none, none, 0.5f, {0, 1, 0}, true},
        {"apart on a diagonal", cube, cube, {2, 2, 2}, none, none, std::sqrt(3.0f), {0.57735f, 0.57735f, 0.57735f}, true},
        {"point above a face", [](Shape& s) { convex::point(s); }, cube, {0.2f, 3, 0.1f}, none, none, 2.5f, {0, 1, 0}, true},
        {"point inside", [](Shape& s) { convex::point(s); }, cube, {0.1f, 0.2f, 0}, none, none, -1, {}, false},
        {"point against a point", [](Shape& s) { convex::point(s); }, [](Shape& s) { convex::point(s); }, {3, 4, 0},
         none, none, 5, {0.6f, 0.8f, 0}, true},
        {"rod over a face", [](Shape& s) { convex::rod(s, 0, 0.3f); }, cube, {0, 1.5f, 0}, none, none, 1.0f, {0, 1, 0}, true},
        {"rod through a cube", [](Shape& s) { convex::rod(s, 1, 2); }, cube, {0.1f, 0, 0.2f}, none, none, -1, {}, false},
        {"rod beside a rod", [](Shape& s) { convex::rod(s, 0, 1); }, [](Shape& s) { convex::rod(s, 2, 1); }, {0, 2, 0},
         none, none, 2, {0, 1, 0}, true},
        {"triangulated cubes face to face", meshCube, meshCube, {0, 2, 0}, none, none, 1.0f, {0, 1, 0}, true},
        {"triangulated cubes, parallel edges", meshCube, meshCube, {0, 2, 0}, turn(0, 0, 1, 0.785398f),
         turn(0, 0, 1, 0.785398f), 2 - 2 * diagonal, {0, 1, 0}, true},
        {"triangulated cubes overlapping", meshCube, meshCube, {0.3f, 0.6f, -0.2f}, none, none, -1, {}, false},
        {"cube over a triangulated cube, turned", cube, meshCube, {0, 2, 0}, turn(0, 1, 0, 0.3f), none, 1.0f, {0, 1, 0}, true},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        Shape A, B;
        c.makeA(A);
        c.makeB(B);
        const BodyState a = poseAt(c.at, &c.turnA), b = poseAt({}, &c.turnB);
        const Answer r = query(a, b, A, B);
        // The no-answer value is excluded first, since the lines below would otherwise judge it as
        // a distance.
        ASSERT_NE(r.d, kVClipNoAnswer);
        // For penetration just the sign is compared, because the depth depends on the route the
        // walk took. The swapped query is skipped for the same reason.
        if (c.distance < 0) {
            EXPECT_LT(r.d, 0.0f);
            continue;
        }
        EXPECT_NEAR(r.d, c.distance, 1e-4f);
        expectConsistent(r, a, b);
        if (c.checkNormal) {
            EXPECT_VEC_NEAR(r.normal, c.normal.x, c.normal.y, c.normal.z, 1e-4f);
        }
        // Swapped, the normal turns round and the points change places.
        const Answer s = query(b, a, B, A);
        EXPECT_NEAR(s.d, r.d, 1e-4f);
        if (c.checkNormal) {
            EXPECT_VEC_NEAR(s.normal, -c.normal.x, -c.normal.y, -c.normal.z, 1e-4f);
        }
        expectConsistent(s, b, a);
    }
}

TEST(VClipTable, CubesApartEndTheSameFromEveryStartPairWithinTheStepLimit) {
    Shape A, B;
    convex::box(A, 0.5f, 0.5f, 0.5f);
    convex::box(B, 0.5f, 0.5f, 0.5f);
    // The polyhedra are built by hand because the loops read featureCount and take feature
    // addresses before the first query runs.
    ASSERT_TRUE(A.g.buildPolyhedron());
    ASSERT_TRUE(B.g.buildPolyhedron());
    const BodyState a = poseAt({0, 2, 0}), b = poseAt({});
    for (int i = 0; i < A.g.polyhedron.featureCount; ++i)
        for (int j = 0; j < B.g.polyhedron.featureCount; ++j) {
            const Answer r = query(a, b, A, B, &A.g.polyhedron.features[i], &B.g.polyhedron.features[j]);
            ASSERT_NEAR(r.d, 1.0f, 1e-5f) << i << " " << j;
            EXPECT_VEC_NEAR(r.normal, 0, 1, 0, 1e-5f);
            // Just y is fixed here: the two faces lie square over each other, so many point pairs
            // are equally close and x and z may differ with the start. In A's frame its lower face
            // is at -0.5, which is 1.5 in the world.
            EXPECT_NEAR(r.pointA.y, -0.5f, 1e-5f);
            EXPECT_NEAR(r.pointB.y, 0.5f, 1e-5f);
        }
}

// VClip::distance evaluates the pair it is handed, where closestFeatures walks to find one. Its
// result of exactly 0 says that the pair cannot be used, so a caller must then search again and
// not take it for a touch.
TEST(VClipCheck, TheCachedPairGivesTheDistanceUntilItIsNoLongerClosest) {
    Shape A, B;
    convex::box(A, 0.5f, 0.5f, 0.5f);
    convex::box(B, 0.5f, 0.5f, 0.5f);
    const BodyState a = poseAt({0.2f, 2, 0.1f}), b = poseAt({});
    Answer r = query(a, b, A, B);
    ASSERT_NEAR(r.d, 1.0f, 1e-5f);
    Vector3 pa, pb, n;
    // Copies are passed in because the call takes the addresses of the pointers; r keeps the
    // originals for the comparison.
    PolyFeature* fa = r.fa;
    PolyFeature* fb = r.fb;
    // A little closer: the same features answer.
    const BodyState nearer = poseAt({0.2f, 1.8f, 0.1f});
    // The centres are 1.8 apart and each cube takes 0.5 of that, which leaves 0.8.
    EXPECT_NEAR(VClip::distance(nearer, b, &A.g, &B.g, &fa, &fb, &pa, &pb, &n), 0.8f, 1e-5f);
    EXPECT_EQ(fa, r.fa);
    EXPECT_EQ(fb, r.fb);
    // Slid off sideways: the pair is no longer the closest.
    const BodyState slid = poseAt({3, 2, 0});
    // Moved 3 along x, A starts at x = 2.5 while B ends at 0.5, so the two faces no longer overlap
    // seen from above and the closest features are now at the sides.
    EXPECT_EQ(VClip::distance(slid, b, &A.g, &B.g, &fa, &fb, &pa, &pb, &n), 0.0f);
    PolyFeature* none = nullptr;
    // A missing feature gives the same 0 as a pair that no longer holds, even in the pose where
    // the search had found an answer.
    EXPECT_EQ(VClip::distance(a, b, &A.g, &B.g, &none, &fb, &pa, &pb, &n), 0.0f);
}

TEST(VClipCheck, ACachedEdgePairReportsItsDistanceAndPenetration) {
    Shape A, B;
    convex::box(A, 0.5f, 0.5f, 0.5f);
    convex::box(B, 0.5f, 0.5f, 0.5f);
    const Matrix34 ta = turn(1, 0, 0, 0.785398f), tb = turn(0, 0, 1, 0.785398f);
    const BodyState a = poseAt({0, 2, 0}, &ta), b = poseAt({}, &tb);
    Answer r = query(a, b, A, B);
    // The rest of the test is about edge pairs, so it stops here if the search ended at some other
    // kind of feature.
    ASSERT_EQ(r.fa->kind, kFeatureEdge);
    ASSERT_EQ(r.fb->kind, kFeatureEdge);
    Vector3 pa, pb, n;
    const float diagonal = 0.5f * std::sqrt(2.0f);
    EXPECT_NEAR(VClip::distance(a, b, &A.g, &B.g, &r.fa, &r.fb, &pa, &pb, &n), 2 - 2 * diagonal, 1e-5f);
    const BodyState deeper = poseAt({0, 1.3f, 0}, &ta);
    const float d = VClip::distance(deeper, b, &A.g, &B.g, &r.fa, &r.fb, &pa, &pb, &n);
    // With the centres 1.3 apart the edges have passed each other by 1.4142 - 1.3 = 0.1142. An
    // edge pair that still holds reports this as a negative distance, which sets it apart from the
    // 0 of a rejected pair.
    EXPECT_NEAR(d, 1.3f - 2 * diagonal, 1e-5f);
    // The normal still runs from B to A after the edges have crossed; it does not flip along with
    // the sign of the distance.
    EXPECT_VEC_NEAR(n, 0, 1, 0, 1e-4f);
}

TEST(VClipEdgeThroughFace, FindsTheFaceAnEdgePassesThrough) {
    Shape A, B;
    convex::rod(A, 1, 2);
    convex::box(B, 0.5f, 0.5f, 0.5f);
    ASSERT_TRUE(A.g.buildPolyhedron());
    const BodyState a = poseAt({0.1f, 0, 0.2f}), b = poseAt({});
    // The rod has two end vertices and one edge, and the edge is at index 2. It runs along y from
    // -2 to 2, so it enters and leaves the box.
    PolyFeature* edge = &A.g.polyhedron.features[2];
    PolyFeature* face = nullptr;
    Vector3 pa, pb, n;
    ASSERT_EQ(VClip::edgeThroughFace(a, b, &A.g, &B.g, &edge, &face, &pa, &pb, &n), 1);
    ASSERT_NE(face, nullptr);
    // Either the top or the bottom face may be found first, hence the absolute values here and for
    // the normal. The rod is parallel to y, so the crossing keeps its x of 0.1, and as both bodies
    // are unturned and at the same height the y values agree in both frames.
    EXPECT_NEAR(std::fabs(pb.y), 0.5f, 1e-6f);
    EXPECT_NEAR(pb.x, 0.1f, 1e-6f);
    EXPECT_NEAR(pa.y, pb.y, 1e-6f);
    EXPECT_NEAR(std::fabs(n.y), 1.0f, 1e-6f);
    // The other face it crosses, once the first is given.
    PolyFeature* first = face;
    // face still holds the first result. Passed back in, it is the face to leave out, so the order
    // of the two calls matters.
    ASSERT_EQ(VClip::edgeThroughFace(a, b, &A.g, &B.g, &edge, &face, &pa, &pb, &n), 1);
    EXPECT_NE(face, first);
    // If the first face was the top one, at 0.5, the rod's other crossing must be at -0.5, and the
    // other way round.
    EXPECT_NEAR(pb.y, first->direction.y > 0 ? -0.5f : 0.5f, 1e-6f);
    // An edge that misses the box.
    const BodyState away = poseAt({3, 0, 0});
    // The rod at x = 3 is well clear of the box, which ends at 0.5. The three output pointers may
    // be null when a caller wants just the yes or no.
    EXPECT_EQ(VClip::edgeThroughFace(away, b, &A.g, &B.g, &edge, &face, nullptr, nullptr, nullptr), 0);
}

TEST(VClipLimits, APolyhedronWithoutFeaturesHasNoAnswer) {
    Shape A, B;
    convex::box(A, 0.5f, 0.5f, 0.5f);
    // B gets a kind but no vertices, so there is nothing to build features from. The search
    // reports this with its own value, whereas the cached check has just its 0.
    B.g.kind = kGeometryTriangleMesh;
    const BodyState a = poseAt({0, 2, 0}), b = poseAt({});
    EXPECT_EQ(query(a, b, A, B).d, kVClipNoAnswer);
    PolyFeature* fa = nullptr;
    PolyFeature* fb = nullptr;
    EXPECT_EQ(VClip::distance(a, b, &A.g, &B.g, &fa, &fb, nullptr, nullptr, nullptr), 0.0f);
}

// ---- Randomised comparison with the brute-force distance ----

std::unique_ptr<Shape> randomShape(std::mt19937& rng, int which) {
    std::uniform_real_distribution<float> size(0.2f, 1.5f), spread(-1.0f, 1.0f);
    auto s = std::make_unique<Shape>();
    // Callers draw 0 to 6. Both 5 and 6 reach the default branch, where the remainder by 3 makes
    // them rods along z (2) and x (0).
    switch (which) {
    case 0:
        convex::box(*s, size(rng), size(rng), size(rng));
        break;
    case 1:
        convex::meshBox(*s, size(rng), size(rng), size(rng));
        break;
    case 2: {
        std::array<Vector3, 4> p;
        // The triple product is six times the tetrahedron's volume. Corners that nearly share a
        // plane are drawn again, as their faces would have poorly defined normals; the limit of
        // 0.2 means a volume of about 0.033.
        do {
            for (Vector3& v : p) v = {spread(rng), spread(rng), spread(rng)};
        } while (std::fabs(vec::dot(vec::cross(vec::sub(p[1], p[0]), vec::sub(p[2], p[0])), vec::sub(p[3], p[0]))) < 0.2f);
        convex::tetrahedron(*s, p);
        break;
    }
    case 3:
        convex::octahedron(*s, size(rng), size(rng), size(rng));
        break;
    case 4:
        convex::point(*s);
        break;
    default:
        convex::rod(*s, which % 3, size(rng));
        break;
    }
    // This has to be an EXPECT, because ASSERT returns without a value and so cannot stand in a
    // function that returns one. The build must come before the brute-force distance, which reads
    // the polyhedron directly.
    EXPECT_TRUE(s->g.buildPolyhedron()) << s->name;
    return s;
}

// The shapes sit behind pointers so that they keep their addresses when a Trial is moved or the
// vector grows; feature pointers from a query stay usable.
struct Trial {
    std::unique_ptr<Shape> A, B;
    BodyState a, b;
    double expected;
};

std::vector<Trial> trials(unsigned seed, int count) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> kind(0, 6);
    std::uniform_real_distribution<float> reach(0.0f, 4.0f);
    std::vector<Trial> out;
    // The loop counts trials kept, not trials drawn, so the result has exactly count entries
    // however many poses are left out.
    while (static_cast<int>(out.size()) < count) {
        Trial t;
        t.A = randomShape(rng, kind(rng));
        t.B = randomShape(rng, kind(rng));
        const Matrix34 ra = convex::randomRotation(rng), rb = convex::randomRotation(rng);
        // Each component lies between -2 and 2 and gives just a direction. The distance from the
        // origin is drawn separately up to 4, which mixes deep overlaps with shapes well apart.
        Vector3 dir = vec::unit(vec::make(reach(rng) - 2, reach(rng) - 2, reach(rng) - 2));
        t.a = poseAt(vec::scale(dir, reach(rng)), &ra);
        t.b = poseAt({}, &rb);
        t.expected = convex::distance(t.A->g.polyhedron, t.a, t.B->g.polyhedron, t.b);
        // Leave out poses that touch within rounding: either answer is right there.
        if (t.expected >= 0 && t.expected < 2e-3) continue;
        out.push_back(std::move(t));
    }
    return out;
}

void expectMatches(const Trial& t, const Answer& r, int i) {
    SCOPED_TRACE(std::string(t.A->name) + " against " + t.B->name + ", trial " + std::to_string(i));
    ASSERT_NE(r.d, kVClipNoAnswer);
    if (t.expected < 0) {
        // A shallow overlap may come out as a tiny positive number through rounding, so the limit
        // is slightly above zero.
        EXPECT_LE(r.d, 1e-4f);
        return;
    }
    // The tolerance grows with the distance: 0.0001 near zero and 0.0004 at 3.
    EXPECT_NEAR(r.d, t.expected, 1e-4 + 1e-4 * t.expected);
    expectConsistent(r, t.a, t.b);
}

TEST(VClipRandom, MatchesTheBruteForceDistanceFromFirstAndWarmStarts) {
    std::vector<Trial> all = trials(20240611, 3000);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Trial& t = all[i];
        const Answer cold = query(t.a, t.b, *t.A, *t.B);
        expectMatches(t, cold, static_cast<int>(i));
        // Warm start from the answer's own features and from a neighbour's.
        // (A penetration measure depends on the way the walk took; a distance does not.)
        const Answer warm = query(t.a, t.b, *t.A, *t.B, cold.fa, cold.fb);
        if (cold.d > 0) {
            // Exact equality is intended: started at the pair it ended with, the walk has nothing
            // to improve and must compute the same number again.
            EXPECT_EQ(warm.d, cold.d);
        } else {
            EXPECT_LE(warm.d, 1e-4f);
        }
        const PolyFeature* f = cold.fa;
        // A feature without planes has no neighbour to offer, so the test falls back to the
        // answer's own feature. Otherwise A starts one step off, and the walk has to find its way
        // back.
        PolyFeature* neighbour = f && f->planeCount > 0 ? f->planes[0].neighbour : cold.fa;
        expectMatches(t, query(t.a, t.b, *t.A, *t.B, neighbour, cold.fb), static_cast<int>(i));
    }
}

// The answer to a query is the same whatever was asked before it: boxes turned alike and apart
// have many closest pairs (faces side by side), and which one a walk ends at depends on where and
// in which side order it starts.
TEST(VClipRandom, AnswersDoNotDependOnEarlierCalls) {
    std::vector<Trial> all;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> step(-8, 8), size(1, 4);
    while (all.size() < 300) {
        Trial t;
        t.A = std::make_unique<Shape>();
        t.B = std::make_unique<Shape>();
        convex::box(*t.A, 0.25f * size(rng), 0.25f * size(rng), 0.25f * size(rng));
        convex::meshBox(*t.B, 0.25f * size(rng), 0.25f * size(rng), 0.25f * size(rng));
        t.a = poseAt({0.5f * step(rng), 0.5f * step(rng), 0.5f * step(rng)});
        t.b = poseAt({});
        // Pairs that overlap or nearly touch are dropped, because the exact comparisons below hold
        // for distances and not for penetration.
        if (query(t.a, t.b, *t.A, *t.B).d > 0.1f) all.push_back(std::move(t));
    }
    std::vector<Answer> first;
    for (const Trial& t : all) first.push_back(query(t.a, t.b, *t.A, *t.B));
    // The second pass runs backwards, so each query has a different history from the first time.
    // The index is unsigned: it is tested before it is decremented, and the body sees 299 down to
    // 0.
    for (std::size_t k = all.size(); k-- > 0;) {
        const Trial& t = all[k];
        // Something else first, asked the other way round.
        const Trial& other = all[(k * 7 + 3) % all.size()];
        // The result is thrown away; the call is there to disturb whatever the search might keep
        // between calls.
        query(other.b, other.a, *other.B, *other.A);
        const Answer again = query(t.a, t.b, *t.A, *t.B);
        EXPECT_EQ(again.d, first[k].d) << k;
        // Comparing addresses is valid because both passes use the same shapes. Ending at an
        // equally close but different pair would fail here even though the distance agrees.
        EXPECT_EQ(again.fa, first[k].fa) << k;
        EXPECT_EQ(again.fb, first[k].fb) << k;
        EXPECT_VEC_NEAR(again.pointA, first[k].pointA.x, first[k].pointA.y, first[k].pointA.z, 0);
    }
}

// Boxes turned alike, on a lattice of places: faces in one plane, edges on edges and vertices on
// faces, the cases a walk over general poses never meets.
TEST(VClipRandom, AlignedShapesTouchingOverlappingAndApartOnALattice) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> step(-8, 8), pick(0, 3), kind(0, 9);
    const float sizes[4] = {0.5f, 0.25f, 0.75f, 1.0f};
    // Quarter and half turns map the axes onto each other, so box faces stay parallel to the world
    // axes up to rounding.
    const Matrix34 turns[4] = {turn(1, 0, 0, 0), turn(0, 1, 0, 1.5707963f), turn(1, 0, 0, 1.5707963f), turn(0, 0, 1, 3.1415927f)};
    auto make = [&](Shape& s) {
        const int k = kind(rng);
        // Out of ten draws, four make a triangulated box, three a plain box, two a rod and one a
        // point.
        if (k < 4)
            convex::meshBox(s, sizes[pick(rng)], sizes[pick(rng)], sizes[pick(rng)]);
        else if (k < 7)
            convex::box(s, sizes[pick(rng)], sizes[pick(rng)], sizes[pick(rng)]);
        else if (k < 9)
            convex::rod(s, pick(rng) % 3, sizes[pick(rng)]);
        else
            convex::point(s);
    };
    int touching = 0, overlapping = 0;
    const int count = 2000;
    for (int i = 0; i < count; ++i) {
        Shape A, B;
        make(A);
        make(B);
        ASSERT_TRUE(A.g.buildPolyhedron());
        ASSERT_TRUE(B.g.buildPolyhedron());
        const BodyState a = poseAt({0.25f * step(rng), 0.25f * step(rng), 0.25f * step(rng)}, &turns[pick(rng)]);
        const BodyState b = poseAt({}, &turns[pick(rng)]);
        const double expected = convex::distance(A.g.polyhedron, a, B.g.polyhedron, b);
        const Answer r = query(a, b, A, B);
        SCOPED_TRACE(std::string(A.name) + " against " + B.name + ", trial " + std::to_string(i));
        EXPECT_NE(r.d, kVClipNoAnswer);
        // A trial without an answer is recorded as a failure and skipped, so that the remaining
        // trials still run.
        if (r.d == kVClipNoAnswer) continue;
        if (expected < 0) {
            ++overlapping;
            EXPECT_LT(r.d, 0.0f);
        } else if (expected < 1e-4) {
            ++touching;
            EXPECT_NEAR(r.d, 0.0f, 1e-4f);
        } else {
            EXPECT_NEAR(r.d, expected, 1e-4 + 1e-4 * expected);
            expectConsistent(r, a, b);
        }
    }
    // At least 21 touching and 101 overlapping trials must have come up among the 2000. Without
    // this a change to the generator could empty those branches and the test would still pass.
    EXPECT_GT(touching, count / 100);
    EXPECT_GT(overlapping, count / 20);
}

// A mesh that is not convex breaks what the walk relies on; it must still end, with or without
// an answer.
TEST(VClipLimits, ANonConvexMeshEndsTheWalk) {
    Shape A, B;
    // A box whose top face is pushed in: a dent.
    std::vector<Vector3> v;
    // The bits of i choose the signs of x, y and z, so corner 5 is (1, -1, 1) and the top corners
    // are 2, 3, 6 and 7.
    for (int i = 0; i < 8; ++i) v.push_back({i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f});
    // Vertex 8 is the bottom of the dent, 1.5 below the top face. Ten triangles cover the five
    // flat sides, and the last four join the top edges to this vertex.
    v.push_back({0, -0.5f, 0});
    std::vector<std::array<int, 3>> t = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                         {1, 3, 7}, {1, 7, 5}, {0, 4, 6}, {0, 6, 2}, {7, 3, 8}, {3, 2, 8},
                                         {2, 6, 8}, {6, 7, 8}};
    convex::setMesh(A, v, t);
    convex::box(B, 0.3f, 0.3f, 0.3f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> at(-1.5f, 1.5f);
    for (int i = 0; i < 200; ++i) {
        const Matrix34 r = convex::randomRotation(rng);
        // B's centre lies between -0.5 and 2.5 in y, which places it in the dent, in the solid
        // part or above it.
        const BodyState a = poseAt({}), b = poseAt({at(rng), at(rng) + 1.0f, at(rng)}, &r);
        const float d = query(a, b, A, B).d;
        // Returning at all shows that the walk ended. A finite value rules out NaN and infinity,
        // and no particular distance is expected.
        EXPECT_TRUE(std::isfinite(d));
    }
}

}  // namespace

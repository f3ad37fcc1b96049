// Pair tests that a bound settles before any closest-feature search: a pair whose boxes an axis
// parts beyond the touch window makes no contact, and every pair the search would give a contact
// still gets one, whatever the shapes and their turns.
#include "physics/geometry/vclip.h"
#include "physics/physics_fixture.h"
#include "physics/world/feature_cache.h"

#include <random>
#include <vector>

namespace {

constexpr float kWindow = 0.02f;  // m: a pair this near at the end of the step touches

struct Kind {
    const char* name;
    int kind;
    float d1, d2, d3;
};

class ContactBoundsTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        world.gravityOn = 0;
    }
    RigidBody* make(const Kind& k, float mass, Vector3 at, const Matrix34& turn) {
        RigidBody* b = body(world.createShape(mass, k.kind, k.d1, k.d2, k.d3, nullptr), at, &turn);
        b->nextState() = b->currentState();
        return b;
    }
    // Records for pairs of bodies far from everything tested, until the world has no room left.
    void fillCaches() {
        const Kind cube{"cube", kGeometryBox, 0.5f, 0.5f, 0.5f};
        Matrix34 still;
        still.identity();
        while (world.featureCacheCount < kMaxFeatureCaches) {
            const float x = 100.0f + 3.0f * static_cast<float>(world.featureCacheCount);
            FeatureCache::create(make(cube, 0.0f, {x, 50, 0}, still), make(cube, 0.0f, {x, 52, 0}, still));
        }
    }
    // The distance of the two shapes' cores, searched from nothing.
    static float coreDistance(RigidBody* a, RigidBody* b) {
        PolyFeature* fa = nullptr;
        PolyFeature* fb = nullptr;
        return VClip::closestFeatures(a->nextState(), b->nextState(), a->geometry(), b->geometry(), &fa, &fb,
                                      nullptr, nullptr, nullptr);
    }
};

Matrix34 randomTurn(std::mt19937& rng) {
    std::normal_distribution<float> g;
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
    Vector3 axis{g(rng), g(rng), g(rng)};
    axis = vec::unit(axis);
    Matrix34 m;
    m.identity();
    m.fromAxisAngle(axis.x, axis.y, axis.z, angle(rng));
    return m;
}

TEST_F(ContactBoundsTest, PairsNearTheTouchWindowMakeAContactExactlyWhenTheirCoresAreWithinIt) {
    fillCaches();
    const Kind cube{"cube", kGeometryBox, 0.5f, 0.5f, 0.5f};
    const Kind plate{"plate", kGeometryBox, 1.2f, 0.04f, 0.7f};
    const Kind ball{"ball", kGeometrySphere, 0.3f, 0.0f, 0.0f};
    const Kind rod{"rod", kGeometryRodX, 0.8f, 0.1f, 0.0f};
    struct Pair {
        Kind a, b;
    };
    // Both kinds of turn: square (faces and edges parallel, where the search's ties lie) and any.
    const Pair pairs[] = {{cube, cube}, {plate, cube}, {plate, plate}, {cube, ball}, {rod, plate}, {rod, rod}};
    const float gaps[] = {0.004f, 0.0195f, 0.0205f, 0.03f, 0.06f, 0.2f};
    std::mt19937 rng(7);
    std::normal_distribution<float> g;
    int settled = 0;
    for (const Pair& p : pairs) {
        for (int square = 0; square < 2; ++square) {
            for (int i = 0; i < 40; ++i) {
                Matrix34 turnA = randomTurn(rng), turnB = randomTurn(rng);
                if (square) turnB = turnA;
                const Vector3 dir = vec::unit(Vector3{g(rng), g(rng), g(rng)});
                const float want = gaps[i % 6];
                RigidBody* a = make(p.a, 1.0f, {0, 0, 0}, turnA);
                RigidBody* b = make(p.b, 1.0f, {}, turnB);
                const float S = a->geometry()->skin + b->geometry()->skin;
                // Moved out along dir until the cores are the gap apart.
                float lo = 0.0f, hi = a->geometry()->boundingRadius + b->geometry()->boundingRadius + want + S;
                for (int k = 0; k < 40; ++k) {
                    const float mid = 0.5f * (lo + hi);
                    b->currentState().position = b->nextState().position = vec::scale(dir, mid);
                    (coreDistance(a, b) - S < want ? lo : hi) = mid;
                }
                b->currentState().position = b->nextState().position = vec::scale(dir, hi);
                const float d = coreDistance(a, b);
                const int queries = world.narrowQueries;
                const int made = world.collideBodies(a, b);
                SCOPED_TRACE(testing::Message() << p.a.name << "/" << p.b.name << " square " << square << " gap " << d - S);
                EXPECT_EQ(made, d < S + kWindow ? 1 : 0);
                settled += world.narrowQueries == queries;
                world.resolveNewContacts();
                world.deleteBody(a);
                world.deleteBody(b);
            }
        }
    }
    EXPECT_GT(settled, 0) << "some pairs are settled by the bound alone";
}

TEST_F(ContactBoundsTest, APairApartIsStillSearchedWhileItsFeaturesCanBeKept) {
    const Kind cube{"cube", kGeometryBox, 0.5f, 0.5f, 0.5f};
    Matrix34 still;
    still.identity();
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full);
        if (full) fillCaches();
        RigidBody* a = make(cube, 1.0f, {0, 0, 0}, still);
        RigidBody* b = make(cube, 1.0f, {1.06f, 0, 0}, still);
        EXPECT_EQ(world.collideBodies(a, b), 0);
        const FeatureCache* kept = FeatureCache::find(a, b);
        EXPECT_EQ(kept != nullptr, !full);
        if (kept) {
            EXPECT_TRUE(kept->feature1 && kept->feature2) << "the search's features are kept for the next";
        }
        world.deleteBody(a);
        world.deleteBody(b);
    }
}

}  // namespace

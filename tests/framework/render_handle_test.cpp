// Render handles over a stand-in render instance: what the operations hand to the scene's hooks,
// light colours and flares, the attached values of a camera type, viewport aspects, and the answers
// without a scene or an instance.
#include "framework/framework_fixture.h"
#include "framework/handles/handle_ops.h"
#include "resources/handle_ops.h"
#include "resources/typed/render_type_nodes.h"
#include "resources/typed/typed_node.h"
#include "runtime/core/memory.h"
#include "tests/framework/render_instance_node.h"

#include <cstring>
#include <new>

namespace {

// Nodes of type U_IRENDER are built here as instances that carry their own light, flare and render
// type, so what a handle operation passes on can be read back. The hooks are captureless lambdas,
// so they record into the globals gEntries and gEffects or find the instance through its payload.
// A test makes nodes through the resource engine, wraps them in references, calls the operation
// and checks the record. Both globals outlive a test and are reset in the fixtures' SetUp, while
// the hooks are emptied again in TearDown.
class FakeInstance;

// The hooks are handed only a payload, so this pointer is their way back to the instance whose
// light or type they must return.
struct FakePayload : NodePayload {
    FakeInstance* owner = nullptr;
};

class FakeInstance : public InstanceNode {
public:
    FakeInstance(const ResourceDescriptor& d, const BoundVolume* b, int e) : InstanceNode(d, b, e) { payload.owner = this; }
    // The same payload comes back whatever the argument, so a hook reaches the fields the test
    // inspects.
    NodePayload* getPayload(float) override { return &payload; }
    FakePayload payload;
    RenderLight light;
    ResourceRef flare;
    ResourceRef type;
};

// One recorded setEntry call. The child is kept as its id, with 0 for no child, and m means
// something only when hasMatrix is true.
struct EntryCall {
    int bone;
    std::uint32_t child;
    bool hasMatrix;
    Matrix44 m;
};
std::vector<EntryCall> gEntries;

// The cast is unchecked. It holds because the node maker set in SetUp builds a FakeInstance for
// U_IRENDER, and it would break for a payload of another node class.
FakeInstance* instanceOfPayload(NodePayload* p) { return static_cast<FakePayload*>(p)->owner; }

class RenderHandleTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        registerTypedNodes();
        // With this maker in place, creating a U_IRENDER node yields a FakeInstance, which the
        // static_cast in instance() relies on. A failed allocation gives null instead of throwing.
        resourceEngine().setNodeMaker(U_IRENDER, [](const ResourceDescriptor& d, const BoundVolume* b, int e) -> ResourceNode* {
            return new (std::nothrow) FakeInstance(d, b, e);
        });
        gEntries.clear();
        SceneHandleHooks& h = sceneHandleHooks();
        // The matrix is copied, not pointed to, so the record stays valid after the operation has
        // returned.
        h.setEntry = [](ResourceNode*, NodePayload*, int bone, const ResourceRef* child, const Matrix44* m) {
            gEntries.push_back({bone, child ? child->id() : 0u, m != nullptr, m ? *m : Matrix44{}});
        };
        h.lightOf = [](NodePayload* p) { return LightHandleRecord{&instanceOfPayload(p)->light, &instanceOfPayload(p)->flare}; };
        h.renderTypeOf = [](NodePayload* p) { return instanceOfPayload(p)->type.node(); };
    }
    // The hooks are emptied first so that none of this fixture's lambdas stays installed for a
    // later test. The engine is then shut down and the makers of the made types are cleared,
    // except that of U_TGAME, before the base fixture finishes.
    void TearDown() override {
        sceneHandleHooks() = SceneHandleHooks{};
        resourceEngine().deinit();
        for (int type = 0; type < kResourceTypes; ++type)
            if (isMadeType(type) && type != U_TGAME) resourceEngine().setNodeMaker(type, nullptr);
        FrameworkTest::TearDown();
    }
    FakeInstance* instance() {
        ResourceDescriptor d;
        d.type = U_IRENDER;
        d.id = resourceEngine().allocRuntimeId();
        auto* n = static_cast<FakeInstance*>(resourceEngine().createNodeUnder(d.id, 0, d, nullptr, nullptr, 0));
        // An instance that is not loaded and has failed gets no hook call, as the bone setter test
        // shows, so the nodes are marked loaded here.
        n->setLoaded(1);
        return n;
    }
    // A run-time node of type whose definition is text.
    static ResourceNode* defined(int type, const std::string& text) {
        ResourceDescriptor d;
        d.type = type;
        d.id = resourceEngine().allocRuntimeId();
        // The text is copied together with its terminating zero, and dataLength counts that byte
        // too: "width 0.5\n" has 10 characters and takes 11 bytes.
        d.inlineData = memAlloc(static_cast<std::ptrdiff_t>(text.size() + 1));
        std::memcpy(d.inlineData, text.c_str(), text.size() + 1);
        d.dataLength = static_cast<std::uint32_t>(text.size() + 1);
        return resourceEngine().createNodeUnder(d.id, 0, d, nullptr, nullptr, 0);
    }
    static ResourceRef refTo(ResourceNode* n) {
        ResourceRef r;
        r.set(n);
        return r;
    }
};

TEST_F(RenderHandleTest, BoneSettersHandTheSceneAMatrixInRenderUnits) {
    FakeInstance* inst = instance();
    FakeInstance* child = instance();
    ResourceRef ref = refTo(inst), childRef = refTo(child);
    Vector3 p{1.0f, 2.0f, 3.0f};
    EXPECT_EQ(RenderRef::setMatrix(ref, 7, &childRef, nullptr, &p), 1);
    ASSERT_EQ(gEntries.size(), 1u);
    EXPECT_EQ(gEntries[0].bone, 7);
    EXPECT_EQ(gEntries[0].child, child->id);
    EXPECT_FLOAT_EQ(gEntries[0].m.at(0, 0), 1.0f) << "no rotation: identity";
    // Row 3 holds the translation, so the z of 3.0 arrives as 30.0.
    EXPECT_FLOAT_EQ(gEntries[0].m.at(3, 2), 30.0f) << "the position × 10";

    Matrix34 r;
    r.identity();
    // The position comes before the rotation in this call. Unlike setMatrix, which fills in an
    // identity rotation, attachChild passes a null matrix when one of the two is absent.
    EXPECT_EQ(RenderRef::attachChild(ref, 1, nullptr, &p, nullptr), 1);
    EXPECT_FALSE(gEntries.back().hasMatrix) << "a matrix only with both rotation and position";
    EXPECT_EQ(RenderRef::attachChild(ref, 1, nullptr, &p, &r), 1);
    EXPECT_TRUE(gEntries.back().hasMatrix);

    EXPECT_EQ(RenderRef::setMatrix(ResourceRef(), 7, nullptr, nullptr, nullptr), 0) << "unbound";
    // The instance is made to look like one whose load failed. The answer is still 1, so only the
    // unchanged number of recorded calls shows that the scene was not reached.
    inst->setLoaded(0);
    inst->state |= kNodeLoadFailed;
    std::size_t calls = gEntries.size();
    EXPECT_EQ(RenderRef::setMatrix(ref, 7, nullptr, nullptr, nullptr), 1) << "a missing instance still answers 1";
    EXPECT_EQ(gEntries.size(), calls);
}

// Colours are packed as 0xRRGGBB and each byte is divided by 256, not 255. For 0xFF8000 red is 255
// / 256 = 0.99609375, green is 128 / 256 = 0.5 and blue is 0, so a full byte never reaches 1.0.
TEST_F(RenderHandleTest, LightColoursAreBytesOverTwoHundredFiftySixAndFlaresTakeTheirTexture) {
    FakeInstance* inst = instance();
    ResourceRef ref = refTo(inst);
    Vector3 at{4.0f, 5.0f, 6.0f};
    RenderRef::setLight(ref, 0xFF8000u, 0xFFFFFFu, 0x000001u, &at);
    EXPECT_FLOAT_EQ(inst->light.diffuse.r, 0.99609375f);
    EXPECT_FLOAT_EQ(inst->light.diffuse.g, 0.5f);
    EXPECT_FLOAT_EQ(inst->light.diffuse.b, 0.0f);
    EXPECT_FLOAT_EQ(inst->light.ambient.b, 0.99609375f) << "the second colour argument is the third colour";
    EXPECT_FLOAT_EQ(inst->light.specular.b, 0.00390625f);
    // The light's position is stored as given, without the tenfold scale that bone positions get.
    EXPECT_FLOAT_EQ(inst->light.position[2], 6.0f);

    FakeInstance* texture = instance();
    RenderRef::setFlare(ref, refTo(texture), 1, 2.5f, 9.0f, 6, 3);
    EXPECT_EQ(inst->flare.node(), texture);
    EXPECT_EQ(inst->light.flareTextureMode, 1);
    EXPECT_FLOAT_EQ(inst->light.glowMinSize, 2.5f);
    EXPECT_FLOAT_EQ(inst->light.glowMaxSize, 9.0f);
    EXPECT_EQ(inst->light.rayCount, 6);
    EXPECT_EQ(inst->light.flareCount, 3);

    // Without lightOf the operation has no light to write to. The colours passed next are 0, so
    // the diffuse red left from the first call proves that nothing was written.
    sceneHandleHooks() = SceneHandleHooks{};
    RenderRef::setLight(ref, 0, 0, 0, nullptr);
    EXPECT_FLOAT_EQ(inst->light.diffuse.r, 0.99609375f) << "no scene: nothing changes";
}

// The integer setter writes its raw bits into the camera's aspect and the float setter writes its
// aov, both through the type that renderTypeOf returns.
TEST_F(RenderHandleTest, AttachedValuesGoIntoACameraTypeOnly) {
    auto* camera = dynamic_cast<RenderCameraNode*>(defined(U_TRCAMERA, "aspect 0.5\n"));
    ASSERT_NE(camera, nullptr);
    FakeInstance* inst = instance();
    inst->type.set(camera);
    ResourceRef ref = refTo(inst);
    RenderRef::setAttachedInt(ref, 0);
    RenderRef::setAttachedFloat(ref, 45.0f);
    // The aspect is compared as bits because the value was stored as an integer. It began as 0.5
    // from the definition, so zero bits prove the write took place.
    std::int32_t bits = -1;
    std::memcpy(&bits, &camera->payload.aspect, 4);
    EXPECT_EQ(bits, 0);
    EXPECT_FLOAT_EQ(camera->payload.aov, 45.0f);

    FakeInstance* other = instance();
    // The type now refers to a render instance, not a camera. The value 10 must be dropped, and
    // the camera set before keeps its 45.
    inst->type.set(other);
    RenderRef::setAttachedFloat(ref, 10.0f);
    EXPECT_FLOAT_EQ(camera->payload.aov, 45.0f);
}

TEST_F(RenderHandleTest, AViewportsAspectIsTheDevicesOrOne) {
    ResourceRef vp = refTo(defined(U_VIEWPORT, "width 0.5\n"));
    EXPECT_FLOAT_EQ(ViewportRef::getAspect(vp), 1.0f) << "no scene";
    sceneHandleHooks().viewportSize = [](int* w, int* h) {
        *w = 800;
        *h = 600;
        return true;
    };
    // The answer is 800 / 600, about 1.333, although the viewport's own definition has a width of
    // 0.5. An unbound handle still gives 1, even with a device size at hand.
    EXPECT_FLOAT_EQ(ViewportRef::getAspect(vp), 800.0f / 600.0f);
    EXPECT_FLOAT_EQ(ViewportRef::getAspect(ResourceRef()), 1.0f);
}

// What the effect hooks last received. The starting values, such as an age of -1 and null
// definitions, differ from what the tests pass, so a hook that was not called shows up.
struct EffectCalls {
    ParticleSystemDef* particles = nullptr;
    TrailDef* trail = nullptr;
    float age = -1.0f;
    int stops = 0;
    std::vector<float> widths;
    std::string text;
    std::uint32_t textFlags = 0;
    char buffer[8] = {};
};
EffectCalls gEffects;

class EffectHandleTest : public RenderHandleTest {
protected:
    // The base SetUp has to run first, since it installs the node maker and the entry hook that
    // these tests also use.
    void SetUp() override {
        RenderHandleTest::SetUp();
        gEffects = EffectCalls{};
        SceneNodeHooks& scene = sceneNodeHooks();
        // The two definitions are only addresses used as marks: the hooks compare or store them
        // and must not read through them, as no real definition lies behind them.
        scene.loadParticleDef = [](const char*) { return reinterpret_cast<ParticleSystemDef*>(&gEffects); };
        scene.loadTrailDef = [](const char*) { return reinterpret_cast<TrailDef*>(&gEffects.widths); };
        resourceRefHooks().createRenderInstance = [](const ResourceRef& parent, const ResourceRef&, const char* name) -> ResourceNode* {
            ResourceNode* n = makeRenderInstanceNode(parent, name);
            // The bound starts as a sphere so that a test can see the particle operation change it
            // to infinite.
            n->asInstance()->bound.mode = kBoundSphere;
            return n;
        };
        SceneHandleHooks& h = sceneHandleHooks();
        h.attachParticles = [](NodePayload*, ParticleSystemDef* def, void*, void*, float age) {
            gEffects.particles = def;
            gEffects.age = age;
        };
        h.stopParticles = [](NodePayload*) { ++gEffects.stops; };
        h.attachTrail = [](NodePayload*, TrailDef* def, void*, void*) { gEffects.trail = def; };
        h.addTrailPoint = [](NodePayload*, const Vector3&, const Vector3&, int, float w) { gEffects.widths.push_back(w); };
        // Any name other than bone00 gives 99, so a text placed at a wrong bone fails the check
        // for bone 1.
        h.getBoneId = [](NodePayload*, const char* name) { return std::string(name) == "bone00" ? 1 : 99; };
        h.setText = [](NodePayload*, const char* t, std::uint32_t, float, std::uint32_t flags) -> void* {
            gEffects.text = t;
            gEffects.textFlags = flags;
            return &gEffects;
        };
        h.makeTextBuffer = [](NodePayload*, int, std::uint32_t, float, std::uint32_t flags) {
            gEffects.textFlags = flags;
            return gEffects.buffer;
        };
        h.textBuffer = [](NodePayload*, int* capacity) {
            *capacity = static_cast<int>(sizeof gEffects.buffer);
            return gEffects.buffer;
        };
    }
    void TearDown() override {
        resourceRefHooks() = ResourceRefHooks{};
        sceneNodeHooks() = SceneNodeHooks{};
        RenderHandleTest::TearDown();
    }
};

TEST_F(EffectHandleTest, EffectsNeedTheirDefinitionInTheRenderType) {
    FakeInstance* parent = instance();
    ResourceRef parentRef = refTo(parent);
    ResourceRef plain = refTo(defined(U_TROBJECT, "numbones 1\n"));
    ResourceRef fire = refTo(defined(U_TROBJECT, "particle fire.txt\n"));
    ResourceRef skid = refTo(defined(U_TROBJECT, "skidmark skid.txt\n"));
    ResourceRef handle;
    EXPECT_EQ(ParticleSystemRef::init(handle, parentRef, plain, nullptr, nullptr, "smoke", 0.0f), 0);
    EXPECT_EQ(handle.node(), nullptr) << "nothing is made without a definition";
    // The type has a particle definition but no skidmark, so a line cannot be made from it: each
    // effect needs its own kind.
    EXPECT_EQ(RenderRef::lineCreate(handle, parentRef, fire, nullptr, nullptr, "line"), 0);

    EXPECT_EQ(ParticleSystemRef::init(handle, parentRef, fire, nullptr, nullptr, "smoke", 0.5f), 1);
    ASSERT_NE(handle.node(), nullptr);
    EXPECT_EQ(handle.node()->parent(), parent);
    EXPECT_STREQ(handle.node()->alias, "smoke");
    EXPECT_EQ(handle.node()->asInstance()->bound.mode, kBoundInfinite);
    EXPECT_EQ(gEffects.particles, reinterpret_cast<ParticleSystemDef*>(&gEffects));
    EXPECT_FLOAT_EQ(gEffects.age, 0.5f);
    ParticleSystemRef::stop(handle);
    EXPECT_EQ(gEffects.stops, 1);

    ResourceRef line;
    EXPECT_EQ(RenderRef::lineCreate(line, parentRef, skid, nullptr, nullptr, "line"), 1);
    EXPECT_STREQ(line.node()->alias, "line");
    RenderRef::lineAdd(line, Vector3{0, 0, 0}, Vector3{0, 1, 0}, -1, 0.25f);
    EXPECT_EQ(gEffects.widths, std::vector<float>{0.25f});
}

TEST_F(EffectHandleTest, TextsArePlacedAtTheirFirstEntryAndWriteWithinTheirBuffer) {
    ResourceRef parentRef = refTo(instance());
    ResourceRef font = refTo(defined(U_TROBJECT, "numbones 1\n"));
    ResourceRef text;
    Vector3 at{0.5f, 0.25f, 0.0f};
    EXPECT_EQ(TextRef::create(text, parentRef, font, "hello", at, nullptr, 0xFFFFFFFFu, 1.0f, 2), &gEffects);
    EXPECT_STREQ(text.node()->alias, "r_text");
    EXPECT_EQ(gEffects.text, "hello");
    // The caller's 2 comes back as 0x8002, so create adds 0x8000. In create2 a caller's 0 becomes
    // 0x8001, one bit more.
    EXPECT_EQ(gEffects.textFlags, 0x8002u);
    ASSERT_FALSE(gEntries.empty());
    EXPECT_EQ(gEntries.back().bone, 1) << "bone00";
    // The text's x of 0.5 is scaled by ten as bone positions are, which gives 5.0.
    EXPECT_FLOAT_EQ(gEntries.back().m.at(3, 0), 5.0f);

    ResourceRef counter;
    EXPECT_EQ(TextRef::create2(counter, parentRef, 8, at, font, 0, 1.0f, 0), gEffects.buffer);
    EXPECT_EQ(gEffects.textFlags, 0x8001u);
    // "123 km/h" has 8 characters, but the 8-byte buffer must also hold the terminating zero. The
    // text is cut to 7 characters, and the answer is the length kept, not the length wanted.
    EXPECT_EQ(TextRef::printf(counter, "%d km/h", 123), 7);
    EXPECT_STREQ(gEffects.buffer, "123 km/");
    EXPECT_EQ(TextRef::printf(ResourceRef(), "%d", 1), 0);
}

}  // namespace

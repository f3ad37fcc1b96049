// The car's effects as the player sees them: a car braked to locked wheels seen from above through
// llvmpipe leaves dark skid marks along its path and green smoke at its wheels while it slides, and
// a crate scraping along the ground throws red sparks; once all has stopped the smoke and the sparks
// are gone and the marks stay.
#include "tests/vehicles/car/car_animate_fixture.h"

#include "render/device/c3dlow.h"
#include "render/scene/gfx_engine.h"
#include "render/scene/instances/runtime_creators.h"
#include "render/scene/meshes/render_resources.h"
#include "resources/typed/render_type_nodes.h"
#include "tools/texture_writer.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kWidth = 128, kHeight = 96;

struct Picture {
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * kWidth + x)]; }
};

int red(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
int green(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
int blue(std::uint32_t p) { return static_cast<int>(p & 0xFF); }
bool isMark(std::uint32_t p) { return blue(p) > 150 && red(p) < 80 && green(p) < 80; }
bool isSmoke(std::uint32_t p) { return green(p) > 150 && red(p) < 100 && blue(p) < 100; }
bool isSpark(std::uint32_t p) { return red(p) > 150 && green(p) < 100 && blue(p) < 100; }

// Where the pixels of one kind lie.
struct Spread {
    int count = 0, left = kWidth, right = -1, top = kHeight, bottom = -1;
};

template <class F> Spread spreadOf(const Picture& p, F&& is) {
    Spread s;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (is(p.at(x, y))) {
                ++s.count;
                s.left = std::min(s.left, x), s.right = std::max(s.right, x);
                s.top = std::min(s.top, y), s.bottom = std::max(s.bottom, y);
            }
    return s;
}

class CarEffectImages : public CarAnimateTest {
protected:
    void SetUp() override {
        CarAnimateTest::SetUp();
        if (HasFatalFailure()) return;
        renderResourcesInit();
        // The effects run on the physics clock the test steps.
        renderInstanceClock() = [] { return physicsWorld().time; };
        gfxEngine().init(kWidth, kHeight, 32, 1);
        engineSettings().skidmarkMax = 2000;  // every mark of the stop kept
        ASSERT_TRUE(gfxEngine().hasDevice());
        TextureImage image{16, 16, std::vector<std::uint32_t>(256, 0xFFFFFFFFu)};
        writeWholeFile("white.dds", ddsOf(image, "DXT1", 1, 1));
        white_ = defined(U_TEXTURE, "sourcefile white.dds\r\n");
        // Sprites take the sun's light: a white one from above.
        const ResourceRef sun = ref(defined(U_TRLIGHT, "type directional\r\ndirection 0 -1 0\r\ndiffuse 1 1 1 1\r\nambient 0 0 0 0\r\n"));
        sun_.create(scene::refTo(s.world), sun, "sun");
    }
    void TearDown() override {
        camera_.release();
        sun_.release();
        viewport_.release();
        forgetCar();
        resourceEngine().destroyRoot();
        gfxEngine().shutdown();
        renderInstanceClock() = nullptr;
        CarAnimateTest::TearDown();
        renderResourcesShutdown();
    }

    static ResourceRef ref(ResourceNode* n) {
        ResourceRef r;
        r.set(n);
        return r;
    }
    static ResourceNode* defined(int type, const std::string& text) {
        void* block = memAlloc(static_cast<std::ptrdiff_t>(text.size() + 1));
        std::memcpy(block, text.c_str(), text.size() + 1);
        ResourceNode* n = createRuntimeNode(ResourceRef(), type, 0, "image", block, text.size() + 1);
        n->use(0x80000000, 1000.0f, 0.0f);
        return n;
    }
    // A camera 14 m above (x, z) looking straight down, the car's forward (-z) up the screen.
    void cameraAbove(float x, float z) {
        ResourceRef type = ref(createRenderCameraNode(ResourceRef(), 0.0f, 90.0f, 1.0f, 100.0f, 0.0f, 1.0f, 0));
        static_cast<RenderCameraNode*>(type.node())->payload.fogEnable = 0.0f;
        camera_.create(scene::refTo(s.world), type, "cam");
        auto* cam = static_cast<RenderInstanceNode*>(camera_.node());
        ASSERT_NE(cam, nullptr);
        Matrix44& m = cam->payload.findBoneById(cam->payload.getBoneId("bone00"))->world;
        m.setIdentity();
        m.at(1, 1) = 0, m.at(1, 2) = -1;  // the camera's up: the world's -z
        m.at(2, 1) = 1, m.at(2, 2) = 0;   // its back: the world's up
        m.at(3, 0) = x * 10, m.at(3, 1) = 140, m.at(3, 2) = z * 10;
        viewport_ = ref(createViewportNode(0, 0, 0, 0, 1, 1));
        ASSERT_TRUE(gfxEngine().activateCamera(viewport_, camera_));
        gfxEngine().activateView(viewport_, camera_, 0, -1);
        gfxEngine().showViewport(viewport_, 0, 0);
    }
    // One simulated frame: the car's control, the world step, its animate pass, and the picture.
    Picture frame() {
        CarAnimateTest::frame();
        type_->animate(car_, scene::kStep);
        ++frameCounter;
        resourceEngine().processUpdateQueue();
        gfxEngine().renderFrame();
        std::int32_t pitch = 0;
        auto* bytes = static_cast<const std::uint8_t*>(gfxEngine().device()->CaptureFrontBuffer(&pitch));
        Picture out{std::vector<std::uint32_t>(static_cast<std::size_t>(kWidth * kHeight), 0)};
        if (bytes)
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(&out.pixels[static_cast<std::size_t>(y * kWidth)], bytes + static_cast<std::ptrdiff_t>(y) * pitch,
                            kWidth * 4);
        gfxEngine().device()->ReleaseFrontBuffer();
        return out;
    }

    ResourceNode* white_ = nullptr;
    ResourceRef sun_, camera_, viewport_;
};

TEST_F(CarEffectImages, SkidMarksSmokeAndSparksShowOnTheGround) {
    WheelSuspension* e = car_->wheel(0).element();
    awake();
    CarAnimateTest::frame(3);
    auto* ground = e->material.owner<CollisionGeometry>();
    ASSERT_NE(ground, nullptr);
    ground->skidParticles = effectType(false, ParticleDomainText::point(0, 1, 0), white_);
    ground->skidMarks = effectType(true, ParticleDomainText::point(1, 1, 1), white_);
    ground->skidMarkColor = 0xFF0000FFu;
    ResourceRef saved = sharedCarResources().animateParticles;
    sharedCarResources().animateParticles = effectType(false, ParticleDomainText::point(1, 0, 0), white_);

    // The car rolls toward -z at 15 m/s and brakes to locked wheels; a heavy crate slides along +x
    // to its right.
    RigidBody* top = car_->topBody();
    for (BodyState& st : top->states) st.velocity = {0, 0, -15};
    // Marks darken with the load over the tyre's maximum: a quarter of the car, 2.6 kN, is full
    // dark on tyres that carry 2.5 kN at most.
    for (int i = 0; i < 4; ++i) {
        WheelDrive& d = car_->wheelDrive[static_cast<std::size_t>(i)];
        d.tyre.omega = 15.0f / 0.3f;
        d.record.values[TyreRecord::kMaxLoad] = 2500.0f;
    }
    top->wake();
    DriverInputs in;
    in.brake = 1.0f;
    setDriverInputs(car_, in);
    RigidBody* crate = s.box("crate", {0.3f, 0.3f, 0.3f}, 20000.0f, {5, 0.32f, -8});
    CarAnimateTest::frame(10);
    ASSERT_NE(crate->firstContact, nullptr);
    Joint* j = crate->firstContact;
    addCarObstacle(car_, j, j->first() == crate ? 0 : 1);
    for (BodyState& st : crate->states) st.velocity = {6, 0, 0};
    crate->wake();
    cameraAbove(2, -8);

    Spread smoke, sparks;
    for (int f = 0; f < 25; ++f) {
        const Picture p = frame();
        if (const Spread s1 = spreadOf(p, isSmoke); s1.count > smoke.count) smoke = s1;
        if (const Spread s2 = spreadOf(p, isSpark); s2.count > sparks.count) sparks = s2;
    }
    EXPECT_GT(smoke.count, 10) << "smoke at the sliding wheels";
    EXPECT_GT(sparks.count, 3) << "sparks at the crate";
    EXPECT_GT(sparks.left, smoke.right) << "the sparks to the right of the car";

    // Stopped: the smoke and the sparks die, the marks stay along the car's path.
    for (BodyState& st : crate->states) st.velocity = {0, 0, 0};
    Picture last;
    for (int f = 0; f < 200; ++f) last = frame();
    ASSERT_LT(vec::length(top->currentState().velocity), 0.5f);
    EXPECT_EQ(spreadOf(last, isSmoke).count, 0);
    EXPECT_EQ(spreadOf(last, isSpark).count, 0);
    const Spread marks = spreadOf(last, isMark);
    EXPECT_GT(marks.count, 20);
    EXPECT_GT(marks.bottom - marks.top, 8) << "along the path, metres long";
    EXPECT_LT(marks.right - marks.left, 12) << "under the car only";
    EXPECT_LT(marks.right, sparks.left) << "left of the crate's path";
    sharedCarResources().animateParticles = saved;
}

}  // namespace

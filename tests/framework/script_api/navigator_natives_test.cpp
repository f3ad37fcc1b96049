// The Navigator native from scripts on the default data, over stand-in render instances and a
// stand-in map view (a top-down view 20 render units each way from the origin): the map camera in
// both modes, the moving and fixed symbols at their map points, clamped to the map's border, and
// drawn whatever their bounds.
#include "framework/handles/handle_ops.h"
#include "framework/objects/gametype.h"
#include "framework/script_api/map_view.h"
#include "resources/handle_ops.h"
#include "runtime/containers/event_args.h"
#include "runtime/math/matrix.h"
#include "runtime/math/ypr.h"
#include "tests/framework/render_instance_node.h"
#include "tests/framework/script_api/default_world.h"

#include <cmath>
#include <map>
#include <new>

namespace {

// Objects that stand where setPos put them, each turned 90 degrees.
class MoverType : public Gametype {
public:
    // Static, so entries would carry over from one test to the next; SetUp empties it.
    static inline std::map<InstanceData*, Vector3> at;
    static Gametype* make(const char*, GameType*) { return new MoverType; }
    // Six floats are unpacked but the first three alone are kept, as the position. The other three
    // are dropped, since getInfo answers a fixed turn whatever was passed.
    void reCreate(InstanceData* record, EventArgs* args) override {
        float v[6] = {};
        unpackEventArgs(*args, "ffffff", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        at[record] = Vector3{v[0], v[1], v[2]};
    }
    // A record not placed yet gets 0 for code 2, with out left untouched. Testing with count first
    // keeps operator[] from adding that record at a made-up position.
    int getInfo(InstanceData* record, int code, void* out) override {
        if (code == 2 && at.count(record)) {
            *static_cast<Vector3*>(out) = at[record];
            return 1;
        }
        // Code 4 gives the turn in degrees as the return value itself, not through out. The symbol
        // test builds its expected rotation from the same 90.
        return code == 4 ? 90 : 0;
    }
};

// Stand-in render instances, named by their alias, each with its "bone00" matrix; made with a
// sphere bound.
std::map<std::string, Matrix44> gBones;
// Borrowed pointers, filed under the name given at creation. A later script that makes "cam" again
// replaces the entry, so lookups see the newest instance.
std::map<std::string, ResourceNode*> gNodes;

class SymbolInstance : public InstanceNode {
public:
    using InstanceNode::InstanceNode;
    // Ignores its argument and gives the same address on every call, which is what lets
    // aliasOfPayload recognise a node by its payload.
    NodePayload* getPayload(float) override { return &payload; }
    NodePayload payload;
};

std::string aliasOf(const ResourceNode* node) { return node && node->alias ? node->alias : ""; }

// The getEntry hook is handed a payload and no node, so the owner is found by comparing addresses
// over gNodes. The cast relies on the nodes coming from the maker that SetUp installs. Without a
// match the name is empty.
std::string aliasOfPayload(NodePayload* instance) {
    for (auto& [name, node] : gNodes)
        if (static_cast<SymbolInstance*>(node)->getPayload(1.0f) == instance) return name;
    return "";
}

// Half the side of the square the view covers: x = 10 projects to 0.5 and x = 20 to 1, the edge of
// the screen.
constexpr float kHalfWidth = 20.0f;
const RenderView* const kView = reinterpret_cast<const RenderView*>(&gBones);

class NavigatorNatives : public DefaultWorld {
protected:
    // Resource id of the "Mover" type, pasted as a number into the script that onMap builds; 0
    // means the type was not made.
    std::uint32_t moverType = 0;

    void SetUp() override {
        DefaultWorld::SetUp();
        gBones.clear();
        gNodes.clear();
        MoverType::at.clear();
        // Registered before addType, because the type's text, "native object", names this factory.
        setGametypeFactory("object", MoverType::make);
        moverType = addType("Mover", "class Mover extends GameType {\n    Mover(int id) { }\n}\n", "native object\n");
        ASSERT_NE(moverType, 0u);
        // Vector is compiled before Map, whose two fields are of that type. The field names of all
        // three classes are the ones the scripts from marks() fill in.
        ASSERT_NE(compileClass("Vector", "class Vector {\n    Object[] elementData;\n    int elementCount;\n}\n"), nullptr);
        ASSERT_NE(compileClass("Mark", "class Mark {\n    RenderRef symbol;\n    GameRef mover;\n    Vector3 pos;\n}\n"), nullptr);
        ASSERT_NE(compileClass("Map", "class Map extends Navigator {\n    Vector dynamarker;\n    Vector marker;\n}\n"), nullptr);

        // The nothrow new gives null when memory runs out, hence the check. Starting from a sphere
        // bound lets the tests see which instances are later switched to an infinite one.
        resourceEngine().setNodeMaker(U_IRENDER, [](const ResourceDescriptor& d, const BoundVolume* b, int e) -> ResourceNode* {
            auto* n = new (std::nothrow) SymbolInstance(d, b, e);
            if (n) n->bound.mode = kBoundSphere;
            return n;
        });
        // The symbol resource is ignored, so scripts can pass null for it. Recording the node by
        // name is what makes it reachable from gNodes.
        resourceRefHooks().createRenderInstance = [](const ResourceRef& parent, const ResourceRef&, const char* name) -> ResourceNode* {
            ResourceNode* n = makeRenderInstanceNode(parent, name);
            gNodes[name] = n;
            return n;
        };
        SceneHandleHooks& h = sceneHandleHooks();
        h.getBoneId = [](NodePayload*, const char*) { return 1; };
        // The bone number is ignored, so each alias holds one matrix, the last one set. A call
        // without a matrix leaves the stored one alone.
        h.setEntry = [](ResourceNode* node, NodePayload*, int, const ResourceRef*, const Matrix44* m) {
            if (m) gBones[aliasOf(node)] = *m;
        };
        // Returns false and leaves out untouched for an instance whose matrix was never set, so
        // reading does not add an entry to gBones.
        h.getEntry = [](NodePayload* instance, int, ResourceRef*, Matrix44* out) {
            auto it = gBones.find(aliasOfPayload(instance));
            if (it == gBones.end()) return false;
            *out = it->second;
            return true;
        };
        MapViewHooks& v = mapViewHooks();
        // A viewport handle without a node has no view, the same answer as a map that cannot be
        // projected.
        v.firstView = [](const ResourceRef& viewport) { return viewport.node() ? kView : nullptr; };
        // Looking down, world x and z become screen x and y, and the height is carried along as
        // depth: (10, 3, -20) becomes (0.5, -1, 3).
        v.project = [](const RenderView*, const Vector3& w) { return Vector3{w.x / kHalfWidth, w.z / kHalfWidth, w.y}; };
        // The exact inverse of project, so a point that is projected, clamped and taken back keeps
        // its height.
        v.unproject = [](const RenderView*, const Vector3& s) { return Vector3{s.x * kHalfWidth, s.z, s.y * kHalfWidth}; };
    }
    void TearDown() override {
        // The world stops while the hooks and the factory are still in place; they are global, so
        // they are then put back for the tests that follow.
        stopWorld();
        mapViewHooks() = MapViewHooks{};
        sceneHandleHooks() = SceneHandleHooks{};
        resourceRefHooks().createRenderInstance = nullptr;
        setGametypeFactory("object", nullptr);
        DefaultWorld::TearDown();
    }

    // A map camera "cam" standing 30 m up, a viewport, a followed mover at (100, 0, -50) and the
    // map with offsets (5, -5); then body.
    std::string onMap(const std::string& body) {
        // The body can use p (the parent), type, car, c, v and map. Positions given to setMatrix
        // reach the scene times ten, so the camera starts at x = 10 and y = 300 there, the values
        // the tests look for when it has not moved.
        return probe(
            "ResourceRef p = new ResourceRef(); p.set(Config.current.id());"
            " GameRef type = new GameRef(); type.set(" + std::to_string(moverType) + ");"
            " GameRef car = new GameRef(); car.create(null, type, \"\", \"car\"); car.setPos(new Vector3(100.0, 0.0, -50.0));"
            " Camera c = new Camera(); c.create(p, null, \"cam\"); c.setMatrix(new Vector3(1.0, 30.0, 2.0), new Ypr(0.0, 0.0, 0.0));"
            " Viewport v = new Viewport(); v.create(0, 0.0, 0.0, 1.0, 1.0);"
            " Map map = new Map(); map.cam = c; map.vp = v; map.offsetX = 5.0; map.offsetZ = -5.0;\n" + body);
    }
};

// A marker list of one symbol per point, "s0", "s1", ...; with movers each point is a mover's.
std::string marks(const char* field, const std::vector<Vector3>& points, bool movers) {
    // The array is one longer than the count, so an empty list still gets an array, and the spare
    // slot lies past elementCount. The text uses p, type and map, so it must go into a body passed
    // to onMap.
    std::string s = "Vector " + std::string(field) + " = new Vector(); " + field + ".elementData = new Object[" +
                    std::to_string(points.size() + 1) + "]; " + field + ".elementCount = " + std::to_string(points.size()) +
                    "; map." + field + " = " + field + ";\n";
    for (std::size_t i = 0; i < points.size(); ++i) {
        // One name serves as script variable and as alias, so the first entry of "marker" is found
        // later as gBones["marker0"].
        const std::string m = std::string(field) + std::to_string(i);
        char at[96];
        std::snprintf(at, sizeof at, "new Vector3(%g, %g, %g)", points[i].x, points[i].y, points[i].z);
        s += "Mark " + m + " = new Mark(); " + m + ".symbol = new RenderRef(); " + m + ".symbol.create(p, null, \"" + m +
             "\"); ";
        // A moving mark gets a mover and no pos, a fixed one a pos and no mover.
        if (movers)
            s += m + ".mover = new GameRef(); " + m + ".mover.create(null, type, \"\", \"m\"); " + m + ".mover.setPos(" + at + "); ";
        else
            s += m + ".pos = " + at + "; ";
        s += std::string(field) + ".elementData[" + std::to_string(i) + "] = " + m + ";\n";
    }
    return s;
}

// The translation is in the fourth row, after the three axis rows.
Vector3 translation(const Matrix44& m) { return Vector3{m.at(3, 0), m.at(3, 1), m.at(3, 2)}; }

TEST_F(NavigatorNatives, TheMapCameraFollowsTheObjectFromAbove) {
    // The target is the object's position plus the map offsets, a tenth of it: (100 + 5) / 10 =
    // 10.5 and (-50 - 5) / 10 = -5.5.
    ASSERT_EQ(onMap("map.updateNavigator(car, 0);"), "");
    Vector3 t = translation(gBones["cam"]);
    EXPECT_FLOAT_EQ(t.x, 10.5f);
    EXPECT_FLOAT_EQ(t.y, 300.0f) << "mode 0 keeps the height";
    EXPECT_FLOAT_EQ(t.z, -5.5f);

    ASSERT_EQ(onMap("map.updateNavigator(car, 1);"), "");
    // Tipped 1.5 rad nose down, 45 render units back along its own back axis from above the object.
    const float s = std::sin(-1.5f), c = std::cos(-1.5f);
    // With s about -0.997 and c about 0.071, the camera ends near y = 44.9 and z = -2.3, so its
    // height no longer comes from the 300 it started with.
    t = translation(gBones["cam"]);
    EXPECT_NEAR(t.x, 10.5f, 1e-4f);
    EXPECT_NEAR(t.y, -45.0f * s, 1e-3f);
    EXPECT_NEAR(t.z, -5.5f + 45.0f * c, 1e-3f);
    EXPECT_NEAR(gBones["cam"].at(2, 1), -s, 1e-5f) << "the back axis tips up";

    // Emptied so that the matrix read below can come from nowhere but the next script, whose
    // camera starts at x = 10.
    gBones.clear();
    ASSERT_EQ(onMap("map.updateNavigator(car, 7);"), "");
    EXPECT_FLOAT_EQ(translation(gBones["cam"]).x, 10.0f) << "another mode keeps the matrix";

    gBones.clear();
    // Each of the three calls lacks one thing: the viewport, the camera, then the object. The
    // printed 1 shows that the script ran on to its end past all of them.
    ASSERT_EQ(onMap("map.vp = null; map.updateNavigator(car, 0); map.vp = v; map.cam = null; map.updateNavigator(car, 0);"
                    " map.cam = c; map.updateNavigator(new GameRef(), 0); out(\"\" + (p.id() != 0));"),
              "1\n");
    EXPECT_FLOAT_EQ(translation(gBones["cam"]).x, 10.0f) << "no viewport peer, no camera, or no object: nothing moves";
}

TEST_F(NavigatorNatives, SymbolsSitAtTheirMapPointsOrOnTheBorderTowardThem) {
    // The moving symbol turns with its mover; the fixed ones lie flat, each far one pulled onto
    // the border along its own direction from the map's centre.
    const std::vector<Vector3> fixed = {{30.0f, 0.0f, 40.0f}, {1000.0f, 0.0f, 100.0f}, {-100.0f, 0.0f, -900.0f}, {800.0f, 0.0f, 900.0f}};
    ASSERT_EQ(onMap(marks("dynamarker", {{30.0f, 0.0f, 40.0f}}, true) + marks("marker", fixed, false) +
                    "map.updateNavigator(car, 0);"),
              "");
    // The mover at (30, 0, 40) puts its symbol at (0.3, 0.0031, 0.4), with the mover's 90 degrees
    // turned into radians. All 16 elements are compared, so rotation and position are both
    // covered.
    const Matrix44& moving = gBones["dynamarker0"];
    Matrix34 r;
    r.fromYpr(Ypr{90.0f * 0.0174533f, 0.0f, 0.0f});
    Matrix44 expected;
    expected.fromMatrix34(r, Vector3{0.3f, 0.0031f, 0.4f});
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(moving.m[k], expected.m[k], 1e-5f) << k;
    EXPECT_EQ(gNodes["dynamarker0"]->asInstance()->bound.mode, kBoundInfinite);

    struct Case {
        const char* name;
        Vector3 mapPoint;  // render units, before the clamp
    };
    // A fixed mark's map point is a tenth of its position, lifted to 0.01: (1000, 0, 100) becomes
    // (100, 0.01, 10).
    const Case cases[] = {
        {"marker0", {3.0f, 0.01f, 4.0f}},   // on the map: stays
        {"marker1", {100.0f, 0.01f, 10.0f}}, // off to the right
        {"marker2", {-10.0f, 0.01f, -90.0f}}, // off the top
        {"marker3", {80.0f, 0.01f, 90.0f}},  // off both ways
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Checked before the lookup, because operator[] would add a blank matrix for a missing
        // symbol.
        ASSERT_EQ(gBones.count(c.name), 1u);
        const Matrix44& m = gBones[c.name];
        EXPECT_FLOAT_EQ(m.at(0, 0), 1.0f) << "no rotation";
        EXPECT_FLOAT_EQ(m.at(0, 2), 0.0f);
        const Vector3 at = translation(m);
        // Back to screen units, where the border lies at 0.9 across and 0.85 up, that is 18 and 17
        // render units. marker1 projects to (5, 0.5) and is scaled by 0.18 to (0.9, 0.09).
        const float sx = at.x / kHalfWidth, sy = at.z / kHalfWidth;
        EXPECT_LE(std::fabs(sx), 0.9f + 1e-5f);
        EXPECT_LE(std::fabs(sy), 0.85f + 1e-5f);
        EXPECT_NEAR(at.y, 0.01f, 1e-6f);
        // Equal cross products mean the same line through the centre. For marker1, at (18, 1.8),
        // both sides are 180.
        EXPECT_NEAR(at.x * c.mapPoint.z, at.z * c.mapPoint.x, 1e-3f) << "along its own direction";
        // An outside point must touch one border, not both: marker3 at (4, 4.5) is scaled by 0.85
        // / 4.5 and ends at about (0.76, 0.85).
        const bool inside = std::fabs(c.mapPoint.x) < 0.9f * kHalfWidth && std::fabs(c.mapPoint.z) < 0.85f * kHalfWidth;
        if (inside) EXPECT_NEAR(at.x, c.mapPoint.x, 1e-5f);
        else EXPECT_TRUE(std::fabs(std::fabs(sx) - 0.9f) < 1e-5f || std::fabs(std::fabs(sy) - 0.85f) < 1e-5f) << "on the border";
        EXPECT_EQ(gNodes[c.name]->asInstance()->bound.mode, kBoundInfinite);
    }
    EXPECT_EQ(gNodes["cam"]->asInstance()->bound.mode, kBoundSphere) << "the camera keeps its bound";
}

TEST_F(NavigatorNatives, WithoutAMapViewOnlyTheCameraMoves) {
    // Drops the hooks that SetUp installed, before the script runs, so no view can be had although
    // the viewport exists.
    mapViewHooks() = MapViewHooks{};
    ASSERT_EQ(onMap(marks("marker", {{30.0f, 0.0f, 40.0f}}, false) + "map.updateNavigator(car, 0);"), "");
    EXPECT_FLOAT_EQ(translation(gBones["cam"]).x, 10.5f);
    // Neither matrix nor bound of the symbol is touched; count is used because operator[] would
    // itself create the entry.
    EXPECT_EQ(gBones.count("marker0"), 0u);
    EXPECT_EQ(gNodes["marker0"]->asInstance()->bound.mode, kBoundSphere);
}

}  // namespace

// Navigator: the on-screen map. The map camera follows an object from above, turned with it or
// not, and the map symbols of moving and fixed markers sit at their places on the map, or on its
// border toward where they are when they are off it. The map view and its conversions are the
// scene's (map_view.h).
#include "framework/handles/handle_ops.h"
#include "framework/script_api/map_view.h"
#include "framework/script_api/script_api.h"
#include "framework/world/game_world.h"
#include "resources/instance_node.h"
#include "runtime/math/matrix.h"
#include "vm/objects/field_api.h"
#include "vm/objects/instance.h"

namespace {

constexpr int kQueryYawDegrees = 4;
constexpr float kDegree = 0.0174533f;
constexpr float kDynamicHeight = 0.031f;
constexpr float kFixedHeight = 0.01f;
constexpr float kEdgeX = 0.9f;
constexpr float kEdgeY = 0.85f;

// An object field when the object's class has it with that type; else null.
Instance* fieldOf(Instance* self, const char* name, const char* descriptor) {
    return self && vm_check_field(self, name, descriptor) == 1 ? vm_get_instance_field(self, name, descriptor) : nullptr;
}

float floatFieldOf(Instance* self, const char* name) {
    return vm_check_field(self, name, "F") == 1 ? vm_get_float_field(self, name) : 0.0f;
}

// The elements of a script Vector field, within its array.
template <class F> void eachElement(Instance* self, const char* name, F&& f) {
    Instance* list = fieldOf(self, name, "LVector;");
    Instance* data = list && vm_check_field(list, "elementData", "[LObject;") == 1
                         ? vm_get_array_field(list, "elementData", "[LObject;")
                         : nullptr;
    if (!data || vm_check_field(list, "elementCount", "I") != 1) return;
    const int count = vm_get_int_field(list, "elementCount");
    for (int i = 0; i < count && i < data->arrayLength(); ++i)
        if (Instance* e = vm_get_instance_array_element(data, i)) f(e);
}

void placeCamera(const ResourceRef& camera, Vector3 p, const Ypr& o, int mode) {
    const int bone = RenderRef::getBoneId(camera, "bone00");
    ResourceRef child;
    Matrix44 m;
    m.setIdentity();
    RenderRef::getBoneMatrix(camera, bone, &child, &m);
    if (mode == 0) {
        m.at(3, 0) = p.x * 0.1f;
        m.at(3, 2) = p.z * 0.1f;
    } else if (mode == 1) {
        Matrix34 r;
        r.fromYpr(Ypr{o.y, -1.5f, 0.0f});
        const Vector3 t{p.x * 0.01f + 4.5f * r.at(0, 2), 4.5f * r.at(1, 2), p.z * 0.01f + 4.5f * r.at(2, 2)};
        m.fromMatrix34(r, t);
    }
    RenderRef::setBoneMatrix(camera, bone, child.node() ? &child : nullptr, &m);
}

// The symbol's "bone00" at the map point (render units) of a world point, clamped to the map,
// with the rotation; its node drawn whatever the view's bounds.
void placeSymbol(Instance* element, const RenderView* view, const Vector3& world, float height, const Matrix34& r) {
    const ResourceRef* symbol = peerOf(fieldOf(element, "symbol", "LRenderRef;"));
    if (!symbol || !symbol->node()) return;
    const Vector3 at = clampToScreen(view, Vector3{world.x * 0.1f, height, world.z * 0.1f});
    Matrix44 m;
    m.fromMatrix34(r, Vector3{at.x * 0.1f, at.y * 0.1f, at.z * 0.1f});
    RenderRef::setBoneMatrix(*symbol, RenderRef::getBoneId(*symbol, "bone00"), nullptr, &m);
    if (InstanceNode* node = symbol->node()->asInstance()) node->bound.initInfinite();
}

}  // namespace

MapViewHooks& mapViewHooks() {
    static MapViewHooks hooks;
    return hooks;
}

Vector3 clampToScreen(const RenderView* view, const Vector3& point) {
    const MapViewHooks& h = mapViewHooks();
    if (!view || !h.project || !h.unproject) return point;
    Vector3 s = h.project(view, point);
    const auto scaleBoth = [&s](float k) {
        s.x *= k;
        s.y *= k;
    };
    if (s.x < -kEdgeX) scaleBoth(-kEdgeX / s.x);
    if (s.x > kEdgeX) scaleBoth(kEdgeX / s.x);
    if (s.y < -kEdgeY) scaleBoth(-kEdgeY / s.y);
    if (s.y > kEdgeY) scaleBoth(kEdgeY / s.y);
    return h.unproject(view, s);
}

NativeResult nativeNavigatorUpdateNavigator(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t followed = 0, mode = 0;
    call->parseParameters(&self, &followed, &mode);
    const ResourceRef* camera = peerOf(fieldOf(self, "cam", "LCamera;"));
    const ResourceRef* object = refOfPeer(followed);
    const ResourceRef* viewport = peerOf(fieldOf(self, "vp", "LViewport;"));
    if (!camera || !camera->node() || !object || !object->node() || !viewport) return NativeResult();

    Vector3 p{0.0f, 0.0f, 0.0f};
    Ypr o{0.0f, 0.0f, 0.0f};
    GameRef::getPos(*object, &p);
    GameRef::getOri(*object, &o);
    p.x += floatFieldOf(self, "offsetX");
    p.z += floatFieldOf(self, "offsetZ");
    placeCamera(*camera, p, o, mode);

    const RenderView* view = mapViewHooks().firstView ? mapViewHooks().firstView(*viewport) : nullptr;
    if (!view) return NativeResult();
    eachElement(self, "dynamarker", [view](Instance* e) {
        const ResourceRef* mover = peerOf(fieldOf(e, "mover", "LGameRef;"));
        if (!mover) return;
        Vector3 q{0.0f, 0.0f, 0.0f};
        GameRef::getPos(*mover, &q);
        // Room for whatever a native type writes beside its answer.
        float scratch[16] = {};
        const int degrees = gameWorld().getInfo(*mover, kQueryYawDegrees, scratch);
        Matrix34 r;
        r.fromYpr(Ypr{static_cast<float>(degrees) * kDegree, 0.0f, 0.0f});
        placeSymbol(e, view, q, kDynamicHeight, r);
    });
    Matrix34 none;
    none.identity();
    eachElement(self, "marker", [view, &none](Instance* e) {
        placeSymbol(e, view, readVector3(fieldOf(e, "pos", "LVector3;")), kFixedHeight, none);
    });
    return NativeResult();
}

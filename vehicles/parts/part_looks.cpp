// How a part looks: its texture, mesh and main render object, colours and decals.
//
// An instance starts with its type's resources. Changing one gives the instance its own copy of the
// type's main render object first, so that the change reaches no other instance; run-time copies
// an instance made are destroyed when it replaces them and when it goes (part_create.cpp).
#include "vehicles/parts/part_local.h"

#include "framework/handles/handle_ops.h"
#include "physics/geometry/primitives.h"
#include "physics/physics_world.h"
#include "render/scene/gfx_engine.h"
#include "resources/instance_node.h"
#include "resources/resource_node.h"
#include "resources/typed/render_object_node.h"

#include <cmath>

using namespace parts;

namespace {

// Whether the line from point back along the axis by length and on to length past it meets the
// render instance's bound (world, metres) grown by grow; a bound of no shape is met everywhere.
bool rayMeetsBound(const ResourceRef& object, const Vector3& point, const Vector3& axis, float length, float grow) {
    const auto* node = dynamic_cast<const InstanceNode*>(object.node());
    if (!node) return true;
    const BoundVolume& b = node->bound;
    const Vector3 centre{b.v[0], b.v[1], b.v[2]};
    Vector3 from;
    from.scale(axis, -length);
    from.add(point);
    if (b.mode == kBoundSphere) return intersectRaySphere(from, axis, 2.0f * length, centre, b.v[3] + grow) >= 0.0f;
    if (b.mode != kBoundBox) return true;
    Vector3 to;
    to.scale(axis, 2.0f * length);
    to.add(from);
    from.sub(from, centre);
    to.sub(to, centre);
    return segmentBoxFraction(to, from, b.v[3] + grow, b.v[4] + grow, b.v[5] + grow) >= 0.0f;
}

RenderObjectPayload* renderObjectOf(const ResourceRef& type) {
    auto* node = dynamic_cast<RenderObjectNode*>(type.node());
    return node ? &node->payload : nullptr;
}

bool isOwnCopy(const ResourceRef& ref, const ResourceRef& typeOwn) {
    return ref.node() && ref.node() != typeOwn.node() && isRuntimeId(ref.id());
}

// The render objects built from the entry that shows the instance's main render type.
template <class F> void forEachMainObject(const PartType* type, PartInstance* instance, F&& visit) {
    for (int i = 0; i < instance->renderObjectCount; ++i) {
        const int entry = instance->renderDefIndex[i];
        if (entry >= 0 && entry < type->bodyCount && type->bodies[entry].resource.node() == type->firstRenderObject.node())
            visit(instance->renderObjects[i]);
    }
}

void ownRenderType(const PartType* type, PartInstance* instance) {
    if (!instance->renderType.node() || instance->renderType.node() != type->firstRenderObject.node()) return;
    ResourceRef copy;
    if (!copy.duplicate(type->firstRenderObject)) return;
    forEachMainObject(type, instance, [&](ResourceRef& object) { RenderRef::setType(object, copy); });
    instance->renderType.set(copy.node());
}


}  // namespace

ResourceRef* PartType::setTexture(PartInstance* instance, const ResourceRef& wanted) {
    if (!instance || !texture.node()) return nullptr;
    if (instance->texture.id() == wanted.id()) return &instance->texture;
    ownRenderType(this, instance);
    if (RenderObjectPayload* p = renderObjectOf(instance->renderType)) {
        ResourceRef* slot = nullptr;
        for (ResourceRef& t : p->textures)
            if (!slot && t.node() == instance->texture.node()) slot = &t;
        if (!slot && p->textures.empty()) p->textures.resize(1);
        if (!slot) slot = &p->textures[0];
        if (isOwnCopy(instance->texture, texture) && wanted.node()) instance->texture.destroy();
        slot->set(wanted.node());
    }
    instance->texture.set(wanted.node());
    return &instance->texture;
}

ResourceRef* PartType::setMesh(PartInstance* instance, const ResourceRef& wanted) {
    if (!instance || !mesh.node()) return nullptr;
    if (instance->mesh.id() == wanted.id()) return &instance->mesh;
    ownRenderType(this, instance);
    if (RenderObjectPayload* p = renderObjectOf(instance->renderType)) {
        if (isOwnCopy(instance->mesh, mesh) && wanted.node()) instance->mesh.destroy();
        p->mesh.set(wanted.node());
    }
    instance->mesh.set(wanted.node());
    return &instance->mesh;
}

ResourceRef* PartType::setRenderType(PartInstance* instance, const ResourceRef& wanted) {
    if (!instance || !firstRenderObject.node()) return nullptr;
    if (instance->renderType.id() == wanted.id()) return &instance->renderType;
    forEachMainObject(this, instance, [&](ResourceRef& object) { RenderRef::setType(object, wanted); });
    if (RenderObjectPayload* p = renderObjectOf(wanted)) instance->mesh.set(p->mesh.node());
    instance->renderType.set(wanted.node());
    return &instance->renderType;
}

namespace {
template <class Set> int makePrivate(ResourceRef& current, Set&& set) {
    if (isRuntimeId(current.id())) return 1;
    ResourceRef copy;
    if (!copy.duplicate(current)) return 0;
    set(copy);
    return 1;
}
}  // namespace

int PartType::makeTexturePrivate(PartInstance* instance) {
    if (!instance || !instance->texture.node()) return 0;
    return makePrivate(instance->texture, [&](const ResourceRef& copy) { setTexture(instance, copy); });
}

int PartType::makeMeshPrivate(PartInstance* instance) {
    if (!instance || !instance->mesh.node()) return 0;
    return makePrivate(instance->mesh, [&](const ResourceRef& copy) { setMesh(instance, copy); });
}

void PartType::applyColours(PartInstance* instance) {
    if (!instance) return;
    for (int i = 0; i < instance->renderObjectCount; ++i) {
        const int entry = instance->renderDefIndex[i];
        if (entry < 0 || entry >= bodyCount || bodies[entry].colors.empty()) continue;
        const std::vector<std::int32_t>& colours = bodies[entry].colors;
        RenderRef::setColor(instance->renderObjects[i],
                            static_cast<std::uint32_t>(colours[static_cast<std::size_t>(instance->createParam) % colours.size()]));
    }
}

void PartType::applyDecal(PartInstance* instance, int value, const ResourceRef& decal, const Vector3& point1,
                          const Vector3& point2, float scale, float angle, int i2, int i1) {
    if (!instance || !instance->texture.node() || instance->renderObjectCount <= 0 || scale <= 0.0f) return;
    Vector3 axis;
    axis.sub(point2, point1);
    const float length = axis.length();
    if (!(length > 0.0f)) return;
    axis.scale(axis, 1.0f / length);

    // The frame around the ray: (0, 1, 0) turned by angle about it, then into the frame of the first
    // render object (its entry's pose on the main body).
    Matrix34 turn;
    turn.fromAxisAngle(axis.x, axis.y, axis.z, angle);
    Vector3 up{0.0f, 1.0f, 0.0f};
    up.rotate(turn, up);
    Vector3 across;
    across.cross(up, axis);
    if (across.length() < 1e-6f) across = Vector3{1.0f, 0.0f, 0.0f};
    across.normalize();
    Vector3 along;
    along.cross(axis, across);
    Matrix34 frame;
    frame.identity();
    frame.setRow(0, across);
    frame.setRow(1, along);
    frame.setRow(2, axis);

    Vector3 local = point1;
    const int entry = instance->renderDefIndex[0];
    if (const RigidBody* body = bodyOf(instance->mainBody)) {
        Vector3 d;
        d.sub(point1, body->currentState().position);
        local.rotateInverse(body->getRotation(), d);
        frame.postMultiply(body->getRotation());
        if (entry >= 0 && entry < bodyCount) {
            Vector3 p;
            Matrix34 r;
            entryPoseOnMainBody(this, bodies[entry], p, r);
            d.sub(local, p);
            local.rotateInverse(r, d);
            frame.postMultiply(r);
        }
    }

    // Only a part that the ray passes (its bound grown by half the decal) takes the decal: the
    // projection runs both ways along the ray, through everything behind the part too.
    if (!rayMeetsBound(instance->renderObjects[0], point1, axis, length, scale * 0.5f)) return;
    if (i2 == 0 && !isRuntimeId(instance->texture.id()) && !makeTexturePrivate(instance)) return;
    if (i1 == 0) {
        Vector3 first;
        frame.getRow(0, first);
        first.negate();
        frame.setRow(0, first);
    }
    Vector3 origin;
    origin.rotate(frame, local);
    origin.negate();
    origin.x += scale * 0.5f;
    origin.y += scale * 0.5f;
    // Row-vector layout: the rows are the frame's columns, the last row the origin. The mesh's
    // positions are in tenths of metres and the origin in metres: the decal, scale metres wide,
    // spans 0 to 1 with the ray at its middle.
    Matrix44 m;
    m.fromMatrix34(frame, Vector3{0.0f, 0.0f, 0.0f});
    m.scale(1.0f / (scale * 10.0f));
    m.at(3, 0) = origin.x / scale;
    m.at(3, 1) = origin.y / scale;
    m.at(3, 2) = origin.z / scale;
    m.at(3, 3) = 1.0f;
    gfxEngine().addAttachment(instance->renderObjects[0], instance->texture, decal, m, i2 != 0, i1 != 0,
                              static_cast<std::uint32_t>(value));
}

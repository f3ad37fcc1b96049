/*
 * Measures a text by resolving the font reference to a render object, its mesh node and then the
 * loaded mesh, and handing the first part of the first group to the device layer.
 */
#include "render/scene/text_width.h"

#include "render/device/c3dlow.h"
#include "render/scene/device_scene.h"
#include "render/scene/meshes/mesh_resource.h"
#include "resources/resource_ref.h"
#include "resources/typed/mesh_node.h"
#include "resources/typed/render_object_node.h"

namespace {

constexpr std::uint32_t kUseLoad = 0x80000000u;

}  // namespace

float Text::widthPixels(const char* text, const ResourceRef& font, float size, int mode) {
    C3DLow* device = c3dLow();
    if (!text || !device) return 0.0f;
    auto* object = dynamic_cast<RenderObjectPayload*>(font.fetch(kUseLoad, 1.0f, 0.0f, 10.0f));
    auto* meshNode = object ? dynamic_cast<MeshPayload*>(object->mesh.fetch(kUseLoad, 1.0f, 0.0f, 0.0f)) : nullptr;
    auto* mesh = meshNode ? dynamic_cast<MeshResource*>(meshNode->resource) : nullptr;
    if (!mesh || !mesh->isReady() || mesh->groups.empty() || mesh->groups[0]->parts.empty()) return 0.0f;
    GeometryRange range;
    if (!toGeometryRange(mesh->groups[0]->parts[0]->drawRecord(), &range)) return 0.0f;
    // TextWidth takes no font argument, so the font and the mode must be set on the device first;
    // neither is put back afterwards.
    device->SetFontTexture(&range, deviceMaterialOf(mesh->groups[0]->material));
    device->SetTextMode(mode);
    return device->TextWidth(text, size);
}

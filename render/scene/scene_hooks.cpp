#include "render/scene/scene_hooks.h"

#include "framework/save_file.h"
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/meshes/render_resources.h"
#include "render/scene/meshes/skeleton.h"
#include "render/scene/meshes/texture_resource.h"
#include "resources/typed/mesh_node.h"
#include "resources/typed/texture_node.h"
#include "resources/typed/typed_node.h"

#include <new>

namespace {

AnimationData* loadAnimation(const void* bytes, int size) {
    auto* a = new (std::nothrow) AnimationData;
    if (a && !a->load(bytes, size > 0 ? static_cast<std::size_t>(size) : 0)) {
        delete a;
        return nullptr;
    }
    return a;
}

void freeAnimation(AnimationData* a) { delete a; }

Skeleton* parseSkeleton(const char* text, int length) {
    auto* s = new (std::nothrow) Skeleton;
    if (s && !s->parse(text, length > 0 ? static_cast<std::size_t>(length) : 0)) {
        delete s;
        return nullptr;
    }
    return s;
}

void freeSkeleton(Skeleton* s) { delete s; }

Skeleton* copySkeleton(const Skeleton* s) { return s ? new (std::nothrow) Skeleton(*s) : nullptr; }

}  // namespace

int saveMeshSideFile(ResourceNode* mesh, const char* path) {
    if (!mesh || mesh->type != U_MESH || mesh->use(0x80000000, 1.0f, 0.0f) < 0) return 0;
    auto* node = static_cast<MeshNode*>(mesh);
    auto* resource = dynamic_cast<MeshResource*>(node->payload.resource);
    return resource ? resource->save(path) : 0;
}

int saveTextureSideFile(ResourceNode* texture, const char* path) {
    if (!texture || texture->type != U_TEXTURE || texture->use(0x80000000, 1.0f, 0.0f) < 0) return 0;
    auto* node = static_cast<TextureNode*>(texture);
    auto* resource = dynamic_cast<TextureResource*>(node->payload.resource);
    return resource && resource->saveJpeg(path) ? 1 : 0;
}

void installSceneHooks() {
    renderResourcesInit();
    SceneNodeHooks& h = sceneNodeHooks();
    h.loadAnimation = loadAnimation;
    h.freeAnimation = freeAnimation;
    h.parseSkeleton = parseSkeleton;
    h.freeSkeleton = freeSkeleton;
    h.copySkeleton = copySkeleton;
    saveDataHooks().saveMesh = saveMeshSideFile;
    saveDataHooks().saveTexture = saveTextureSideFile;
}

void uninstallSceneHooks() {
    SceneNodeHooks& h = sceneNodeHooks();
    h.loadAnimation = nullptr;
    h.freeAnimation = nullptr;
    h.parseSkeleton = nullptr;
    h.freeSkeleton = nullptr;
    h.copySkeleton = nullptr;
    saveDataHooks().saveMesh = nullptr;
    saveDataHooks().saveTexture = nullptr;
    renderResourcesShutdown();
}

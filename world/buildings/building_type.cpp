/*
 * Creates and destroys building instances, each of which may carry a resource of its own.
 * createInstance first builds the ordinary object, then reads an id from the text and swaps a
 * private copy of the render object into the first part; each failed step on the way returns the
 * plain instance.
 */
#include "world/buildings/building_type.h"

#include "render/scene/instances/render_instance.h"
#include "resources/typed/render_object_node.h"
#include "runtime/core/scan.h"

#include <new>

void registerBuildingType(bool install) { setGametypeFactory("building", install ? BuildingType::create : nullptr); }

Gametype* BuildingType::create(const char* text, GameType*) {
    auto* type = new (std::nothrow) BuildingType;
    if (type) type->source.take(text);
    return type;
}

BuildingType::~BuildingType() { unbound.release(); }

InstanceData* BuildingType::createInstance(const ResourceRef& owner, const char* params) {
    auto* instance = new (std::nothrow) ObjectInstance;
    if (!instance) return nullptr;
    ++instanceCount;
    buildInstance(owner, params, instance);

    std::int32_t id = 0;
    // The starred fields are skipped and not counted, so a result below 1 means that the eighth
    // value is absent.
    if (scanText(params ? params : "", "%*f,%*f,%*f,%*f,%*f,%*f,%*d,%d", &id) < 1 || id == 0) return instance;
    ResourceRef resource;
    if (!resource.bind(static_cast<std::uint32_t>(id)) || instance->partCount == 0) return instance;
    auto* render = dynamic_cast<RenderInstance*>(instance->parts[0].fetch(0x80000001u, 1.0f, 0.0f, 0.0f));
    if (!render) return instance;
    ResourceRef copy;
    // The dependency is replaced in a duplicate, since a change to the shared type would show on
    // the others that use it.
    copy.duplicate(render->type);
    if (ResourceNode* node = copy.node()) {
        node->setRequestedDetail(1.0f);
        if (auto* object = dynamic_cast<RenderObjectPayload*>(copy.fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f)))
            object->replaceDependency(unbound, resource);
    }
    // Also without a copy: the part then shows no render object rather than the shared one.
    render->setType(copy);
    return instance;
}

int BuildingType::destroyInstance(InstanceData* record, int) {
    auto* instance = static_cast<ObjectInstance*>(record);
    if (!instance) return 1;
    // The object's parts go before the record that holds them.
    releaseInstance(instance);
    delete instance;
    --instanceCount;
    return 1;
}

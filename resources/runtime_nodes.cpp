/*
 * Makes nodes at run time by pairing a fresh run-time id with a descriptor and handing both to the
 * engine. The mesh and texture makers prepare a definition block, pass it through the general
 * maker and flag the result. Ownership of the block moves along that path, so each early exit has
 * to settle it.
 */
#include "resources/runtime_nodes.h"

#include "resources/resource_engine.h"
#include "runtime/core/format.h"
#include "runtime/core/memory.h"
#include "runtime/core/strings.h"


ResourceNode* createRuntimeNode(const ResourceRef& parent, int type, std::uint32_t flags, const char* alias, void* data,
                                std::size_t length) {
    ResourceEngine& engine = resourceEngine();
    std::uint32_t id = engine.allocRuntimeId();
    if (!id) {
        // The engine has not been given the block yet, so it must be freed here.
        memFree(data);
        return nullptr;
    }
    ResourceDescriptor d;
    d.type = type;
    d.id = id;
    d.flags = flags;
    d.alias = alias;
    d.inlineData = data;
    d.dataLength = static_cast<std::uint32_t>(length);
    ResourceNode* node = engine.createNodeUnder(id, parent.id(), d, parent.node(), nullptr, 0);
    // Only the id is returned; the engine already owns the block, and freeing it here would free
    // it twice.
    if (!node) engine.freeRuntimeId(id);
    return node;
}

namespace {

ResourceNode* unreproducable(ResourceNode* node) {
    if (node) node->flags |= RIF_UNREPRODUCABLE;
    return node;
}

}  // namespace

ResourceNode* createMeshNode(const ResourceRef& parent, const char* fileName) {
    void* text = nullptr;
    std::size_t length = 0;
    if (fileName) {
        // 14 is "sourcefile " (11), CR LF (2) and the NUL (1), so a 5-character name needs 19
        // bytes.
        length = strLength(fileName) + 14;
        text = memAlloc(static_cast<std::ptrdiff_t>(length));
        if (!text) return nullptr;
        formatTextN(static_cast<char*>(text), length, "sourcefile %s\r\n", fileName);
    }
    return unreproducable(createRuntimeNode(parent, U_MESH, 0, "_mesh", text, length));
}

ResourceNode* createTextureNode(const ResourceRef& parent, void* definition, std::size_t length) {
    // dataLength has 32 bits; a larger length would be cut silently.
    if (length > 0xFFFFFFFFu) {
        memFree(definition);
        return nullptr;
    }
    return unreproducable(createRuntimeNode(parent, U_TEXTURE, 0, "_texture", definition, definition ? length : 0));
}

/*
 * Holds the hook table through which the scene makes and releases file resources, and the shared
 * part of their lifetime. A resource owns its name and file data, and its destructor frees both
 * after the release hook has run.
 */
#include "resources/typed/render_resource.h"

#include "runtime/core/memory.h"
#include "runtime/core/strings.h"

// Built on first use, so a hook can be installed from another file's static initialisation.
RenderResourceHooks& renderResourceHooks() {
    static RenderResourceHooks hooks;
    return hooks;
}

RenderResource::~RenderResource() {
    if (renderResourceHooks().release) renderResourceHooks().release(this);
    memFree(fileData);
    fileData = nullptr;
    memFree(name);
    name = nullptr;
}

// The path must not be this resource's own name, which is freed first. A null path just clears the
// name; a 300-character path keeps 255 plus the terminator.
void RenderResource::setName(const char* path) {
    memFree(name);
    name = nullptr;
    if (!path) return;
    std::size_t n = strLength(path);
    if (n >= kRenderResourceNameSize) n = kRenderResourceNameSize - 1;
    name = static_cast<char*>(memAlloc(static_cast<std::ptrdiff_t>(n + 1)));
    if (name) strCopyN(name, path, n + 1);
}

RenderResource* RenderResource::create(int kind, int asynchronous, const char* path, int loadOptions,
                                       std::uint32_t ownerValue, int createFlags) {
    if (kind < 0 || kind >= kRenderResourceKinds || !renderResourceHooks().create) return nullptr;
    return renderResourceHooks().create(kind, asynchronous, path, loadOptions, ownerValue, createFlags);
}

// Render resources and background loading.
//
// Meshes, textures and sound samples that come from files live in render resources
// (resources/typed/render_resource.h). The factory makes one of a kind for a path and either reads
// the file at once, stepping the resource until it is done, or asks the background loader to read
// it. A resource moves through five lists as it loads: pending (read asked), deferred (all 64
// loader slots were busy; asked again at the next pump), arrived (file data here, steps remain),
// loaded and failed. The main loop pumps the arrived list once a frame within its budget:
// beginPump, pumpOne while it says more is waiting and time is left, endPump.
//
// The loader lock guards the five lists and the links of every resource in them. The completion
// of a read, on the loader thread, links the resource into the arrived list and hands over the
// file's bytes; its flags change at the next beginPump, on the main thread, where the resource
// nodes read them without the lock. The factory holds
// it while it asks for the read and links the resource (so a completion that runs at once waits
// until the resource is in its list); the completion, on the loader thread, holds it for its whole
// body; the pump holds it from beginPump to endPump; a synchronous load holds it around each step;
// the destructor around its unlink. It is not re-entrant: no step and no completion makes or
// destroys a render resource.
//
// Each arrived resource gets one step per pass. Passes repeat within the budget while a pass
// stepped a texture and stepped something that was not merely waiting for the next frame; a pass
// of meshes alone is not repeated in the same frame.
#pragma once

#include "resources/typed/render_resource.h"
#include "runtime/containers/list.h"

class Lock;

struct RenderResourceLists {
    List pending, deferred, arrived, loaded, failed;
};
RenderResourceLists& renderResourceLists();

// The loader lock; made by renderResourcesInit (the scene engine's start) and closed by
// renderResourcesShutdown.
Lock* loaderLock();
// Makes the lock and installs the factory and release hooks the resource nodes call. The shutdown
// cancels the reads still asked of the loader thread, whose completions take the lock, and waits
// for one being delivered before it closes the lock; the loader may run on.
void renderResourcesInit();
void renderResourcesShutdown();

// The factory (RenderResource::create goes here once installed).
RenderResource* createRenderResource(int kind, int asynchronous, const char* path, int loadOptions,
                                     std::uint32_t ownerValue, int createFlags);

// The generic step of the pump and of synchronous loads: the kind's load step and the move
// between the lists. The resource must be in no list or in the arrived list.
void stepRenderResource(RenderResource* resource);

struct RenderPump {
    static bool beginPump();
    static bool pumpOne();
    static void endPump();
};

// Which of the lists holds the resource (0 none, 1 pending, 2 deferred, 3 arrived, 4 loaded,
// 5 failed); for tests and the statistics, under the loader lock.
int renderResourceListOf(const RenderResource* resource);

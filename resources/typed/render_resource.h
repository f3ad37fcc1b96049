// RenderResource: the data behind a mesh, texture or sound node that comes from a file, as far as
// the resource engine sees it. The scene subsystem derives its mesh and texture kinds from it,
// makes resources through the factory it installs, reads their files in the background and steps
// them in its loader pump; the sound kind (SoundSample, sound_node.h) is the resource engine's own.
//
// A node holds its resource by pointer and deletes it when it unloads. Users test isReady() (the
// state word is non-negative and has RRF_READY) before they touch what the load made.
//
// Without a factory (no scene subsystem in this build, or in a test that installs none) create()
// gives null, and the nodes treat that as a definition that named no file.
#pragma once

#include "runtime/containers/list.h"

#include <cstdint>

enum RenderResourceKind : int {
    CRT_TEXTURE_DX = 0,
    CRT_TEXTURE_PTX = 1,
    CRT_TEXTURE_DDS = 2,
    CRT_MESH_SCX = 3,
    CRT_MESH_SCY = 4,
    CRT_SFX = 5,
};
inline constexpr int kRenderResourceKinds = 6;

inline constexpr std::uint32_t RRF_REQUESTED = 1u << 0;
inline constexpr std::uint32_t RRF_LOADING = 1u << 1;
inline constexpr std::uint32_t RRF_DONE = 1u << 2;
inline constexpr std::uint32_t RRF_READY = 1u << 3;
inline constexpr std::uint32_t RRF_SHOWN = 1u << 4;
inline constexpr std::uint32_t RRF_SYNC = 1u << 29;
inline constexpr std::uint32_t RRF_COPY = 1u << 30;
inline constexpr std::uint32_t RRF_FAILED = 1u << 31;

inline constexpr int kRenderResourceNameSize = 256;

class RenderResource : public ListLink {
public:
    RenderResource() = default;
    RenderResource(const RenderResource&) = delete;
    RenderResource& operator=(const RenderResource&) = delete;
    // Hands the resource to the scene's release hook first (a pending read is cancelled there, and
    // the resource leaves the loader's lists under its lock), then frees the file data and name.
    ~RenderResource() override;

    // One load step; the pump moves the resource between its lists by the flags afterwards.
    virtual void step() {}
    // A new resource with a copy of this one's loaded content (a mesh: a new instance with its part
    // records), or null when it cannot be copied.
    virtual RenderResource* clone() { return nullptr; }
    // Textures: the level the node wants loaded, 0 to 1.
    virtual void setWantedLevel(float level) { wantedLevel = level; }
    // Textures, for render-to-texture backups: 1 when a copy of the surface can begin.
    virtual int beginRenderCopy() { return 0; }
    virtual void copyFrom(RenderResource* source) { (void)source; }
    virtual int endRenderCopy() { return 0; }

    bool isReady() const { return !(flags & RRF_FAILED) && (flags & RRF_READY); }
    // Copies the path (at most 255 characters kept).
    void setName(const char* path);

    // Makes a resource of kind for the file at path through the installed factory; null without a
    // factory, for an unknown kind, or when the file cannot be had.
    static RenderResource* create(int kind, int asynchronous, const char* path, int loadOptions, std::uint32_t ownerValue,
                                  int createFlags);

    char* name = nullptr;
    int request = -1;
    std::uint32_t flags = 0;
    int loadOptions = 0;
    void* fileData = nullptr;  // memAlloc'd
    int fileSize = 0;
    std::uint32_t frameStamp = 0;
    std::int64_t bytes = 0;
    int kind = 0;
    std::uint32_t ownerValue = 0;
    int createFlags = 0;
    float wantedLevel = 0.0f;
    float time = 0.0f;  // the last step's duration × 100
};

struct RenderResourceHooks {
    RenderResource* (*create)(int kind, int asynchronous, const char* path, int loadOptions, std::uint32_t ownerValue,
                              int createFlags) = nullptr;
    // Cancels a pending read and unlinks the resource from the loader's lists.
    void (*release)(RenderResource* resource) = nullptr;
};
RenderResourceHooks& renderResourceHooks();

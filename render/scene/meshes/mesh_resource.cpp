/*
 * Carries a mesh from its first load step to its destruction, apart from reading the file itself.
 * A step calls load(), which may have to wait for the bone file; that read finishes on the loader
 * thread, and the bone fields pass between the threads under the loader lock. A load then resets
 * the bounds, widens them vertex by vertex and turns the corners into a sphere and a box, ending
 * in finishLoad() or refuse(). Clones copy the groups and parsed bones but never share the raw
 * bone bytes.
 */
#include "render/scene/meshes/mesh_resource.h"

#include "render/scene/meshes/damaged_file.h"
#include "render/scene/meshes/render_resources.h"
#include "resources/frame_counter.h"
#include "runtime/core/error.h"
#include "runtime/core/memory.h"
#include "runtime/core/strings.h"
#include "runtime/core/sync.h"
#include "runtime/files/loader.h"
#include "runtime/files/vfs.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// The completion of the ".bon" read, on the loader thread.
void bonesArrived(void* context, int result, void* data, int size) {
    auto* mesh = static_cast<MeshResource*>(context);
    Lock* lock = loaderLock();
    if (lock) lock->lock(-1);
    if (result >= 0 && data && size > 0) {
        mesh->boneData = data;
        mesh->boneSize = size;
    } else {
        memFree(data);
    }
    mesh->boneArrived = true;
    mesh->boneOutstanding = false;
    mesh->boneRequest = -1;
    if (lock) lock->unlock();
}

}  // namespace

// Cuts the last four characters without looking at them: "hut.abc" gives "hut.bon". A null path or
// one under four characters gives just ".bon".
std::string boneFilePath(const char* meshPath) {
    std::string p = meshPath ? meshPath : "";
    p.resize(p.size() >= 4 ? p.size() - 4 : 0);
    return p + ".bon";
}

MeshResource::MeshResource() {
    matrix.setIdentity();
    sphere.initInfinite();
    box.initInfinite();
}

MeshResource::~MeshResource() {
    Lock* lock = loaderLock();
    if (lock) lock->lock(-1);
    const int request = boneOutstanding ? boneRequest : -1;
    if (lock) lock->unlock();
    // Outside the lock: the cancel waits for a completion being served, which takes the lock.
    if (request >= 0) AsyncLoader::cancelSlot(request);
    // Freed only after the cancel, since a completion served in the meantime can still store its
    // buffer here.
    memFree(boneData);
    boneData = nullptr;
    destroyGroups();
}

void MeshResource::destroyGroups() {
    for (MeshGroup* g : groups) delete g;
    groups.clear();
}

// Drops whatever the load had built. RRF_DONE is set along with RRF_FAILED, and clearing
// RRF_LOADING keeps MeshResourceSCX::step() from trying again.
void MeshResource::refuse(const char* why) {
    logDamagedFile("mesh file", name, why);
    destroyGroups();
    sphere.initInfinite();
    box.initInfinite();
    flags = (flags & ~RRF_LOADING) | RRF_FAILED | RRF_DONE;
}

void MeshResource::finishLoad() {
    flags = (flags & ~RRF_LOADING) | RRF_DONE | RRF_SHOWN;
    frameStamp = frameCounter;
}

// The zero corners are placeholders: noVertexSeen makes the first vertex overwrite both, so a mesh
// lying wholly around (5, 5, 5) is not stretched to the origin.
void MeshResource::resetBounds() {
    for (int k = 0; k < 3; ++k) minCorner[k] = maxCorner[k] = 0.0f;
    largestVertexCount = largestIndexCount = 0;
    noVertexSeen = true;
}

void MeshResource::widenBoundsAt(float x, float y, float z) {
    const float p[3] = {x, y, z};
    for (int k = 0; k < 3; ++k) {
        if (noVertexSeen || p[k] < minCorner[k]) minCorner[k] = p[k];
        if (noVertexSeen || p[k] > maxCorner[k]) maxCorner[k] = p[k];
    }
    // Cleared after the loop, because all three axes of the first vertex need it.
    noVertexSeen = false;
}

// Scales the corners by a further 0.1; the box's 0.05 is that and a half. Corners (-1, 0, 0) and
// (3, 4, 0) have lengths 1 and 5, so the radius is 0.5, the box centre (0.1, 0.2, 0) and its half
// sizes (0.2, 0.2, 0).
void MeshResource::setBoundsFromCorners() {
    if (noVertexSeen) {
        sphere.initInfinite();
        box.initInfinite();
        return;
    }
    const float* a = minCorner;
    const float* b = maxCorner;
    const float la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const float lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    sphere = BoundVolume{};
    sphere.mode = kBoundSphere;
    sphere.v[3] = 0.1f * std::max(la, lb);
    box = BoundVolume{};
    box.mode = kBoundBox;
    for (int k = 0; k < 3; ++k) {
        box.v[k] = (a[k] + b[k]) * 0.05f;
        box.v[3 + k] = std::fabs(b[k] - a[k]) * 0.05f;
    }
}

RenderResource* MeshResource::clone() {
    // This state is shared, so it is set before newInstance() copies the parts: no transform,
    // colours kept.
    VertexCopyState& state = vertexCopyState();
    state.transform = false;
    state.keepColours = true;
    state.matrix.setIdentity();
    MeshResource* copy = newInstance();
    if (!copy) return nullptr;
    copy->sphere = sphere;
    copy->box = box;
    copy->boneRequest = -1;
    // Marked as arrived so the copy does not request the bone file; it gets the parsed bones
    // below. The raw buffer stays with the original, as each destructor frees its own.
    copy->boneArrived = true;
    copy->boneData = nullptr;
    copy->boneSize = 0;
    copy->boneOutstanding = false;
    copy->bones = bones;
    return copy;
}

MeshResource* MeshResourceSCX::newInstance() {
    auto* copy = new (std::nothrow) MeshResourceSCX;
    if (!copy) return nullptr;
    copy->flags = flags;
    copy->loadOptions = loadOptions;
    copy->kind = kind;
    copy->ownerValue = ownerValue;
    copy->createFlags = createFlags;
    copy->setName(name);
    copy->flags |= RRF_COPY;
    copy->partsPooled = partsPooled;
    CloneColour& colour = cloneColour();
    for (const MeshGroup* g : groups) {
        // The shared clone colour has to be set before the group is cloned. A group without a
        // blended material leaves it as it was.
        if (g->material && (g->material->stateFlags() & MSF_BLENDED))
            g->material->getDiffuse(&colour.r, &colour.g, &colour.b, &colour.a);
        MeshGroup* group = g->clone();
        g->cloneParts(*group);
        copy->groups.push_back(group);
    }
    return copy;
}

void MeshResourceSCX::step() {
    if (flags & RRF_LOADING) load();
}

// Returns true when the load can go on, with or without bone data, and false when a later step
// must try again.
bool MeshResourceSCX::requestBones() {
    const std::string path = boneFilePath(name);
    if (flags & RRF_SYNC) {
        void* data = nullptr;
        const int size = Vfs::loadFile(path.c_str(), &data);
        if (size >= 0 && data) {
            boneData = data;
            boneSize = size;
        } else {
            memFree(data);
        }
        boneArrived = true;
        return true;
    }
    if (boneOutstanding) return false;
    // The step runs under the loader lock, which the completion takes too: it runs after this.
    const int request = Vfs::loadAsync(path.c_str(), nullptr, bonesArrived, this, 0);
    // Nothing was queued and nothing is recorded, so the next step asks again. Any other negative
    // result counts as having no bones.
    if (request == -5) return false;
    if (request < 0) {
        boneArrived = true;
        return true;
    }
    // If the completion could run before these two lines, they would overwrite its result and the
    // mesh would wait for ever; the lock held by the step prevents that.
    boneRequest = request;
    boneOutstanding = true;
    return false;
}

// The result of parseBones() is not used, and the text is freed whether it parsed or not.
void MeshResourceSCX::readBones() {
    if (boneData && boneSize > 0)
        parseBones(static_cast<const char*>(boneData), static_cast<std::size_t>(boneSize), boneFilePath(name).c_str());
    memFree(boneData);
    boneData = nullptr;
    boneSize = 0;
}

MeshResourceSCY::~MeshResourceSCY() {
    // The extra group is not in groups, so destroyGroups() does not reach it.
    delete extraGroup;
    extraGroup = nullptr;
}

// Goes by the presence of the file's bytes, not by RRF_LOADING.
void MeshResourceSCY::step() {
    if (fileData) load();
}

// Mesh resources: the render resources of the kinds CRT_MESH_SCX and CRT_MESH_SCY, read from mesh
// files ("BRKO" and a version; see mesh_file.h for the format).
//
// A CRT_MESH_SCX resource reads a whole mesh in one load step: its groups, each a material with its
// static parts, the bounds of every vertex, and, for version 4 and later when loadOptions bit 0
// asks, the bones of the ".bon" file beside it (read at once for a synchronous resource, through
// the loader for an asynchronous one, the step waiting until it has arrived). A CRT_MESH_SCY
// resource reads only the material records and gives each an empty dynamic part, plus one extra
// group, for geometry assembled at run time.
//
// Every size and count a file gives is checked against the bytes left and the record that holds it
// before anything is allocated; a damaged file is refused whole ("Damaged mesh file <path>: ..."
// in the error log, RRF_FAILED), except a wrong magic, which ends the program with "Invalid mesh
// file! -> <path>" as the engine always has. A damaged ".bon" file is refused ("Damaged bone file
// <path>: ...") and the mesh loads without bones, as it does when the file cannot be read.
#pragma once

#include "render/scene/meshes/mesh_part.h"
#include "resources/resource_types.h"
#include "resources/typed/render_resource.h"
#include "runtime/math/matrix.h"

#include <cstdint>
#include <string>
#include <vector>

struct MeshBone {
    std::uint32_t value = 0;
    char name[32] = {};
    Matrix44 matrix;
    Matrix44 user;  // left to the bones' users
};

class MeshResource : public RenderResource {
public:
    MeshResource();
    ~MeshResource() override;

    void step() override {}
    // The copy sequence: a new instance with the bounds and bones of this one (null for the SCY
    // kind, which has no instances). The mesh node's payload copy runs it.
    RenderResource* clone() override;
    // Writes the mesh in the chunked version 4; 1 when written.
    virtual int save(const char* path) {
        (void)path;
        return 0;
    }
    virtual MeshResource* newInstance() { return nullptr; }
    virtual int load() { return 0; }

    // Parses the text of a ".bon" file into bones (appended); a damaged text is refused whole, with
    // an error naming the file and the bone, and adds none.
    bool parseBones(const char* text, std::size_t size, const char* file);
    // Refuses the file: logs why, drops what was read and marks the load failed.
    void refuse(const char* why);
    void finishLoad();
    void destroyGroups();

    std::vector<MeshGroup*> groups;
    BoundVolume sphere;
    BoundVolume box;
    Matrix44 matrix;
    // The bounds accumulated while reading, in render units.
    float minCorner[3] = {0, 0, 0};
    float maxCorner[3] = {0, 0, 0};
    std::uint32_t largestVertexCount = 0;
    std::uint32_t largestIndexCount = 0;
    bool noVertexSeen = true;
    // The ".bon" file: the loader's request (-1 none), whether it arrived, its bytes, and whether a
    // request is outstanding. The completion writes them under the loader lock.
    int boneRequest = -1;
    bool boneArrived = false;
    void* boneData = nullptr;  // memAlloc'd
    int boneSize = 0;
    bool boneOutstanding = false;
    std::vector<MeshBone> bones;

    // The bounds of the vertices read so far (render units), and the volumes they give (metres).
    void widenBoundsAt(float x, float y, float z);
    void resetBounds();
    void setBoundsFromCorners();
};

class MeshResourceSCX : public MeshResource {
public:
    MeshResourceSCX() { kind = CRT_MESH_SCX; }
    void step() override;
    int save(const char* path) override;
    MeshResource* newInstance() override;
    int load() override;

    bool partsPooled = false;

private:
    bool requestBones();
    void readBones();
};

class MeshResourceSCY : public MeshResource {
public:
    MeshResourceSCY() { kind = CRT_MESH_SCY; }
    ~MeshResourceSCY() override;
    void step() override;
    int load() override;

    MeshGroup* extraGroup = nullptr;
};

// The path of the bone file of a mesh: its last four characters replaced by ".bon".
std::string boneFilePath(const char* meshPath);

// The triangles of the collision mesh being tested, prepared once per tested body: normal, corners,
// edges, their squared lengths and the edge normals (normal x edge, pointing into the triangle).
// The table grows to the mesh's face count, so a mesh of any size fits; a slot is prepared when
// its stamp is not the current one, so clearing the table for the next body costs nothing.
#pragma once

#include "physics/geometry/vec.h"

#include <cstdint>
#include <vector>

struct PhysicsFace;

namespace narrow {

struct PreparedTriangle {
    const PhysicsFace* record = nullptr;
    Vector3 normal{};
    Vector3 v[3]{};
    Vector3 edge[3]{};
    float edgeLength2[3] = {};
    Vector3 edgeNormal[3]{};
    std::uint32_t stamp = 0;
    bool usable = false;  // its corners are in the vertex array
};

class TriangleTable {
public:
    // Empties the table for a mesh of count faces.
    void clear(int count);
    // Triangle index of the mesh, prepared on first use since the last clear.
    const PreparedTriangle& get(int index, const PhysicsFace* faces, const float (*vertices)[3], int vertexCount);
    int size() const { return static_cast<int>(slots_.size()); }

private:
    std::vector<PreparedTriangle> slots_;
    std::uint32_t stamp_ = 0;
};

TriangleTable& triangleTable();

}  // namespace narrow

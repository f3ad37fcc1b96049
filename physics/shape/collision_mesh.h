// Collision meshes from the game's mesh files ("BRKO", versions 1 to 4): only vertex positions and
// triangles are read, positions scaled from mesh units to metres by 0.01. Several blocks (versions
// 1 to 3) or vertex and triangle chunks (version 4) append to one vertex and one face array.
//
// The file is read field by field; every count, size and index is checked against the file and the
// vertex array before anything is allocated or used. A missing file is the fatal error
// "Fatal! Missing mesh file:\r\n %s", a damaged one (or one without vertices or faces)
// "Fatal! Invalid mesh file:\r\n %s", each with the file name.
#pragma once

#include <cstddef>
#include <cstdint>

class CollisionGeometry;

inline constexpr float kMeshUnitsToMetres = 0.01f;

// Fills the geometry's vertices, faces (with unit normals), halfExtents, centreOfMass (the middle
// of the box) and boundingRadius from the mesh file. Arrays the geometry held are not reused.
void loadCollisionMesh(const char* fileName, CollisionGeometry* geometry);

// The reading itself, over a file image: false when the image is damaged or holds no vertex or no
// face (the geometry then holds whatever arrays were read, which its owner frees).
bool readCollisionMesh(const std::uint8_t* data, std::size_t size, CollisionGeometry* geometry);

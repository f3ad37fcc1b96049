// Nodes the game makes while it runs, beside those of packs. Each takes a run-time id and is made
// under the parent reference's node, or under the node of the reference's id when it has none.
// Meshes and textures get an inline definition text that their first use reads, and are marked
// RIF_UNREPRODUCABLE, so trimming never unloads them.
#pragma once

#include "resources/resource_ref.h"

#include <cstddef>
#include <cstdint>

class ResourceNode;

// A run-time node of type under parent, with the descriptor flags, alias and inline data (memAlloc'd,
// owned by the node from here; freed when no node is made). Null when no run-time id is left.
ResourceNode* createRuntimeNode(const ResourceRef& parent, int type, std::uint32_t flags, const char* alias, void* data,
                                std::size_t length);

// A mesh whose definition is "sourcefile <fileName>\r\n" (its NUL counted); null fileName: no data.
// Null when no run-time id is left.
ResourceNode* createMeshNode(const ResourceRef& parent, const char* fileName);
// A texture of the given definition block (memAlloc'd, owned by the node from here; it is freed
// when no node is made). Null when no run-time id is left.
ResourceNode* createTextureNode(const ResourceRef& parent, void* definition, std::size_t length);

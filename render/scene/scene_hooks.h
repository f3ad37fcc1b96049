// What the scene installs in the subsystems below it when it starts: the typed node kinds (meshes,
// textures, render types, viewports and the rest of resources/typed), the render-resource factory
// and loader lists, the skeleton and animation readers of the typed nodes, the render-instance node
// kind with its run-time creator and the handle operations on its bones and type, the writers of
// the mesh and texture side files of save data, the views' half of screen picking, and the map
// view of the Navigator natives.
// uninstallSceneHooks takes them out again.
#pragma once

class ResourceNode;

void installSceneHooks();
void uninstallSceneHooks();

// The side files of save data: the mesh of a mesh node in the mesh file format, the texture of a
// texture node as a JPEG image. Non-zero when written.
int saveMeshSideFile(ResourceNode* mesh, const char* path);
int saveTextureSideFile(ResourceNode* texture, const char* path);

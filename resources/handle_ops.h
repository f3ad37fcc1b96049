// What the operations of the script handle classes on a ResourceRef (resource_ref.h) need of the
// subsystems above the resource engine. A hook not installed makes its operation do nothing.
#pragma once

class ResourceNode;
class ResourceRef;

struct ResourceRefHooks {
    // GameWorld::queueDestroy: the node goes at the world's next pass over its queues.
    void (*queueDestroy)(const ResourceRef& node) = nullptr;
    // createRenderInstanceNode: a run-time render instance of renderType under parent, or null.
    ResourceNode* (*createRenderInstance)(const ResourceRef& parent, const ResourceRef& renderType, const char* name) =
        nullptr;
    // createRenderCameraNode: a run-time camera render type under parent, or null.
    ResourceNode* (*createRenderCamera)(const ResourceRef& parent, float ratio, float angleOfView, float nearPlane,
                                        float farPlane, float lodBias, float lodAmplitude, int occlusion) = nullptr;
    // ResourceRef::scaleMesh: every part of the mesh of the node scaled by (x, y, z).
    void (*scaleMesh)(ResourceNode* mesh, float x, float y, float z) = nullptr;
};
ResourceRefHooks& resourceRefHooks();

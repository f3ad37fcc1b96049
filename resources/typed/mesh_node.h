// Meshes (type 5): "sourcefile", "flags", "slot", "radius", "oc_rect". A mesh file whose name ends
// in 'y' or 'Y' is read by the SCY reader and always into slot 0.
#pragma once

#include "resources/typed/typed_node.h"

class MeshPayload : public FileResourcePayload {
public:
    // The bounds, the flags and a new instance of the mesh resource with its parts.
    int copyTo(NodePayload* other) override;

    std::int32_t slot = 0;
    BoundVolume bound;
    BoundVolume bound2;
    BoundVolume occluder;
};

class MeshNode : public DefinitionNode {
public:
    explicit MeshNode(const ResourceDescriptor& desc);

    NodePayload* getPayload(float) override { return &payload; }
    int request(float detail, float b, float c) override;
    int unload(int flags) override;
    float load(void* data, float detail) override;

    MeshPayload payload;

private:
    void parse(const void* data, bool asynchronous);
};

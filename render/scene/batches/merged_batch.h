// The batch of the merged-geometry technique: the geometry records of one instance put into the
// technique's shared mesh, as entries of its groups' dynamic parts (and, positions and normals
// only, of its extra group's, which receives shadows). The technique's group drawables draw every
// instance's entries at once from the view's world-space list; the batch itself draws nothing. It
// is a merged member of the light set of its instance's id, which lights its vertices in software.
//
// The geometry is the instance's own (a render instance's geometry block, or a game object's
// polygon data, drawn merged). A record (read field by field; a record that runs past the block
// ends the reading): group (u32; a group the mesh lacks skips the record), vertex count, triangle
// count, the vertices of 56 bytes (position in metres, normal, ARGB colour, shade byte, three
// coordinate pairs) and the triangles as three u32 indices each. A record without vertices or
// without triangles adds nothing.
#pragma once

#include "render/scene/batches/render_batch.h"

#include <cstdint>
#include <vector>

class MergedGeometryTechnique;

class MergedGeometryBatch : public RenderBatch {
public:
    static constexpr std::size_t kVertexBytes = 56;

    MergedGeometryBatch(const ResourceRef& instance, MergedGeometryTechnique* technique, RenderView* view);
    ~MergedGeometryBatch() override;

    void lightVertices(const std::int32_t* lights, int count, int weighted) override;
    // The records as new entries of the first part of the mesh's first group.
    void appendGeometry(MeshResource* mesh) override;

    struct Added {
        int group;
        std::uint32_t id;
    };
    std::vector<Added> entries;
    std::vector<std::uint32_t> extraEntries;
};

// The queue item: one piece of a batch that a render queue draws (a mesh part of a mesh batch, the
// string of a text batch, a group of a merged-geometry technique). It names what a queue sorts
// by (technique, group, extra word, material) and what it draws (the part's draw record), and it
// remembers every container that holds it with its slot there, so that a container moving it
// tells it the new slot and its destruction takes it out of each in constant time.
#pragma once

#include "render/scene/meshes/mesh_part.h"

#include <cstdint>
#include <vector>

class RenderBatch;
class RenderQueue;
class RenderTechnique;
class SceneMaterial;

class BatchDrawable {
public:
    struct Membership {
        RenderQueue* container;
        int slot;
    };

    BatchDrawable() = default;
    BatchDrawable(const BatchDrawable&) = delete;
    BatchDrawable& operator=(const BatchDrawable&) = delete;
    // Leaves every container that holds it.
    virtual ~BatchDrawable();

    // Stores the five values, clears the material and the draw record, and prepares.
    void init(RenderTechnique* technique, RenderBatch* batch, int group, int part, std::uint32_t extra);
    // The technique fills in the material and the draw record.
    virtual void prepare();
    // The batch draws it; the queue has begun the material and set the pass.
    virtual void draw();

    // The container bookkeeping: a new slot in container, a slot that moved, and the slot gone.
    void joined(RenderQueue* container, int slot) { memberships.push_back(Membership{container, slot}); }
    void moved(RenderQueue* container, int slot);
    void left(RenderQueue* container);
    bool isIn(const RenderQueue* container) const;

    int group = 0;
    int part = 0;
    RenderBatch* batch = nullptr;
    RenderTechnique* technique = nullptr;
    SceneMaterial* material = nullptr;
    // The part's own draw record, which follows the part's buffers as they are made; an empty one
    // until prepared.
    const DrawRecord* record = &noRecord();
    std::uint32_t extra = 0;
    std::vector<Membership> memberships;

    static const DrawRecord& noRecord();
};

// Scene collection: what a view sees, decided before it draws.
//
// The walk goes down the world tree from the view's region node. Each node gets its requested
// detail from its projected size (a node below the detail threshold is hidden with its subtree),
// and game-object subtrees are culled against the view's sphere and four side planes and its far
// plane (never the near one): a subtree wholly outside is hidden, one wholly inside is walked
// without further tests and, once settled, not walked again until its region changes. Render
// instances are never culled by their own bounds. The view keeps a record for every instance node
// it reaches (view_records.h).
//
// New work is not done during the walk: instances that still need a batch, and game objects with
// polygon data that still need theirs, become candidates in two engine-wide heaps, keyed by one
// minus their keep detail. The angular occlusion drops the candidates hidden behind occluders, and
// the collection turns as many of the rest into batches per frame as the view's budgets allow,
// the most important first (all of them while the view warms up or the loader loads everything).
// Then it keeps the existing batches up to date, releasing those whose technique is gone or not
// ready and remaking those whose instance now uses another one, builds the frame's device light
// table from its lights and lets every light set select its lights.
//
// Main thread only: the heaps and the frame's lists are engine-wide.
#pragma once

#include "render/device/c3dlow.h"

#include <cstdint>
#include <vector>

class MemberSet;
class RenderBatch;
class RenderTechnique;
class RenderView;
class ResourceNode;
struct ViewNodeRecord;

class ViewCollection {
public:
    explicit ViewCollection(RenderView& view);
    ~ViewCollection();
    ViewCollection(const ViewCollection&) = delete;
    ViewCollection& operator=(const ViewCollection&) = delete;

    // Preparation, walk and collection.
    void prepare();
    // Releases every record and what it holds.
    void releaseAll();
    // Releases one record: what it holds goes, the node forgets it (unless the node is dropping
    // its records itself: unlinkFromNode false), and the record is freed.
    void releaseRecord(ViewNodeRecord* record, bool unlinkFromNode);
    // The detail rule: a node's requested and keep detail from its projected size (0 to hide).
    void setNodeDetail(ResourceNode* node, bool hide);

    int recordCount() const { return static_cast<int>(records_.size()); }
    int batchCount() const;
    // What the last walk did, for tests and measurements: the game-object subtrees it found
    // outside (and hid), the nodes it reached, the candidates the occlusion dropped.
    struct Counts {
        int culled = 0;
        int visited = 0;
        int occluded = 0;
        int candidates = 0;
    };
    const Counts& counts() const { return counts_; }

private:
    int walk(ResourceNode* node, bool force);
    int walkContained(ResourceNode* node);
    int classify(ResourceNode* node) const;
    void hide(ResourceNode* node);
    ViewNodeRecord* recordOf(ResourceNode* node, bool make, std::uint32_t initialState);
    RenderBatch* makePayload(ViewNodeRecord* record);
    RenderBatch* makeObjectBatch(ViewNodeRecord* record);
    RenderBatch* attachBatch(ViewNodeRecord* record, RenderTechnique* technique, MemberSet& registry, std::uint32_t kind);
    void makeLight(ViewNodeRecord* record, ResourceNode* definition);
    void collect();
    void maintainBatches();
    void collectLights();
    void registerLightSets();
    void occlude();
    // Takes a record off its node (the node's detail words go to 0 with its last record).
    void unlinkFromNode(ViewNodeRecord* record);

    RenderView& view_;
    std::vector<ViewNodeRecord*> records_;
    float detailThreshold_ = 0.0f;
    float lastKey_ = 0.0f;
    bool planeTests_ = true;
    // The frustum planes pushed 2 m outward, as the walk tests them.
    FrustumPlane planes_[6] = {};
    Counts counts_;
};

// Makes the resource engine hand the records of dying or unloading nodes to their views.
void installViewRecordRelease();

// The frame's lists of the views' collections: the device light table and the light-set keys
// listed for shadows and for the projected-light pass.
struct FrameLights {
    std::vector<LightRecord> table;
    std::vector<std::uint32_t> emptySets, shadowSets, projectedSets;
    std::uint32_t generation = 0;
};
FrameLights& frameLights();

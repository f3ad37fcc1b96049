// Scene collection: what a view sees, decided before it draws. The walk goes down the world tree
// from the view's region node, sets each node's requested detail from its projected size (nodes
// below the detail threshold are hidden with their subtrees), and keeps a record for each render
// instance it reaches. Instances that still need a batch become candidates; the collection turns
// as many of them into batches per frame as the view's budget allows, the most detailed first, and
// then keeps the existing batches up to date, releasing those whose technique is gone or not
// ready and remaking those whose instance now uses another one.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class RenderBatch;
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
    // Releases one record: its batch goes, the node forgets it (unless the node is dropping its
    // records itself), and the record is freed.
    void releaseRecord(ViewNodeRecord* record, bool unlinkFromNode);
    // The detail rule: a node's requested and keep detail from its projected size (0 to hide).
    void setNodeDetail(ResourceNode* node, bool hide);

    int recordCount() const { return static_cast<int>(records_.size()); }
    int batchCount() const;

private:
    void walk(ResourceNode* node);
    void hide(ResourceNode* node);
    ViewNodeRecord* recordOf(ResourceNode* node, bool make);
    RenderBatch* makePayload(ViewNodeRecord* record);
    void maintainBatches();

    RenderView& view_;
    std::vector<ViewNodeRecord*> records_;
    std::vector<std::pair<float, ViewNodeRecord*>> candidates_;
    float detailThreshold_ = 0.0f;
    float lastKey_ = 0.0f;
};

// Makes the resource engine hand the records of dying or unloading nodes to their views.
void installViewRecordRelease();

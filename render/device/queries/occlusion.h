// render/device: occlusion queries, by which lens flares and glow points learn whether their
// light is hidden.
//
// One node per tested point. Between C3DLow::BeginOcclusionQuery and EndOcclusionQuery the caller
// draws a tiny test item inside the node's Begin and End; one or more frames later the node says
// whether any pixel of it passed the depth test. C3DLow::BeginFrame collects the answers without
// waiting; a node whose answer has not arrived stays pending, and Begin refuses to start it again.
//
// Two paths. On a card with occlusion queries each node holds one. On a card without them the
// device layer emulates them: the test items go into a lockable read-back target of the back
// buffer's size and format (the back buffer's depth stays bound), cleared to black at every frame
// begin, and the pixel at the point's screen position (x and y in 0..1, y upwards) tells whether
// something was drawn. A device loss releases the queries and the read-back target and the reset
// makes them again; nodes that were pending then read as not visible.
#pragma once

#include "platform/gpu/gpu.h"

#include <cstdint>

class C3DLowOcclusionQuery {
public:
    // 0 while the node is pending; else starts the query (when there is one), marks the node
    // pending and returns 1.
    int Begin();
    void End();
    bool IsVisible() const { return visible != 0; }
    // Releases the query and leaves the device layer's list.
    ~C3DLowOcclusionQuery();

    GpuQuery* query = nullptr;
    float x = 0.0f, y = 0.0f;  // written by the caller: the screen position, 0..1, y upwards
    std::uint8_t visible = 0;
    std::uint8_t pending = 0;
    C3DLowOcclusionQuery* next = nullptr;

private:
    friend class C3DLow;
    C3DLowOcclusionQuery() = default;
    C3DLowOcclusionQuery(const C3DLowOcclusionQuery&) = delete;
    C3DLowOcclusionQuery& operator=(const C3DLowOcclusionQuery&) = delete;
};

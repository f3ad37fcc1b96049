// Debug lines: coloured 3-D segments any code adds during a frame (the object types outline their
// bounding boxes with them); the view's queue pass draws them all and empties the pool. The pool is
// global, in blocks of 1024 records, main thread only.
#pragma once

#include "runtime/math/vector.h"

#include <cstdint>

struct DebugLine {
    Vector3 from, to;      // render units
    std::uint32_t colour;  // 0x00RRGGBB

    // Positions in metres, colour components 0..1 (clamped).
    static void add(const Vector3& from, const Vector3& to, float r, float g, float b);
    // Every line through C3DLow::DrawLine3D, then the pool is emptied.
    static void drawAll();
    static int count();
    // The i-th line of the frame.
    static const DebugLine& at(int i);
    static void clear();
};

#include "render/scene/batches/render_batch.h"

#include <cmath>

float boundRadius(const BoundVolume& b) {
    switch (b.mode) {
    case kBoundSphere: return b.v[3];
    case kBoundBox: return std::sqrt(b.v[3] * b.v[3] + b.v[4] * b.v[4] + b.v[5] * b.v[5]);
    default: return 0.0f;
    }
}

RenderBatch::RenderBatch() { world.setIdentity(); }

RenderBatch::~RenderBatch() { instance.release(); }

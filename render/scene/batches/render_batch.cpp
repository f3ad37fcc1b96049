#include "render/scene/batches/render_batch.h"

RenderBatch::RenderBatch() { world.setIdentity(); }

RenderBatch::~RenderBatch() { instance.release(); }

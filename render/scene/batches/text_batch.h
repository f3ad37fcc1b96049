// The batch of the text technique: one text instance's string in one view, drawn by the device
// layer's screen text in the font of the render object (a mesh of four vertices a character code
// and the glyph texture) from the view's alpha buckets. Its position is the instance's reference
// point in screen coordinates (-1..1, y down from the top), its alignment, colour and advance scale
// the instance's; a text of more than 255 characters is cut to 255.
#pragma once

#include "render/scene/batches/batch_drawable.h"
#include "render/scene/batches/render_batch.h"

#include <string>

class TextTechnique;

class TextBatch : public RenderBatch {
public:
    static constexpr std::size_t kMaxText = 255;

    TextBatch(const ResourceRef& instance, TextTechnique* technique, RenderView* view);
    ~TextBatch() override;

    void setParams(const InstanceQuery& q) override;
    void getParams(InstanceQuery& q) const override;
    int drawableCount() const override { return 1; }
    BatchDrawable* getDrawable(int i) override { return i == 0 ? &drawable_ : nullptr; }
    void update() override;
    void draw(BatchDrawable& d) override;

    float x = 0.0f, y = 0.0f;
    float scale = 1.0f;
    bool hasText = false;
    std::string text;
    std::int32_t alignment = 0;

private:
    BatchDrawable drawable_;
};

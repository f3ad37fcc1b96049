// Texts drawn by the text batch, as a player sees them: render instances of a font's render object
// (our own pixel font: a mesh of four vertices a character code and its glyph texture) made by
// the text handle operations, drawn through llvmpipe at their screen positions with their colours,
// alignments and escapes, against pictures drawn from the font's glyph table.
#include "framework/handles/handle_ops.h"
#include "render/device/drawers/drawers.h"
#include "render/scene/batches/text_batch.h"
#include "render/scene/instances/instance_hash.h"
#include "render/scene/views/scene_world_fixture.h"
#include "render/scene/views/render_queue.h"
#include "render/scene/views/view_records.h"
#include "tools/font_writer.h"

namespace {

class Texts : public SceneWorldTest {
protected:
    // The render object of the pixel font: flag 0x4 makes it a text.
    ResourceRef font() {
        std::string mesh, glyphs, error;
        EXPECT_TRUE(fontMeshFileOfText("font pixel\n", &mesh, &error) && fontTextureFileOfText("font pixel\n", &glyphs, &error)) << error;
        std::filesystem::create_directories("fonts");
        writeWholeFile("fonts/pixel.scx", mesh);
        writeWholeFile("fonts/pixel.dds", glyphs);
        return renderObject(defined(U_MESH, "sourcefile fonts\\pixel.scx\r\n"), defined(U_TEXTURE, "sourcefile fonts\\pixel.dds\r\n"),
                            0x4);
    }

    // A text at pixel (x, y) of the screen: its position in the -1..1 of the viewport.
    ResourceRef text(const ResourceRef& type, const char* chars, int x, int y, std::uint32_t colour, int alignment) {
        ResourceRef ref;
        const Vector3 at{static_cast<float>(x) / (kWidth / 2) - 1.0f, static_cast<float>(y) / (kHeight / 2) - 1.0f, 0.0f};
        TextRef::create(ref, world, type, chars, at, nullptr, colour, 1.0f, static_cast<std::uint32_t>(alignment));
        return ref;
    }
};

// The glyphs of a text as the font draws them with the pen at (x, y), in one colour.
void drawGlyphs(GpuImage& image, const std::string& glyphs, int x, int y, std::uint32_t colour) {
    for (std::size_t i = 0; i < glyphs.size(); ++i, x += kFontCellWidth)
        for (int gy = 0; gy < kFontCellHeight; ++gy)
            for (int gx = 0; gx < kFontCellWidth; ++gx)
                if (fontGlyphPixel(static_cast<unsigned char>(glyphs[i]), gx, gy)) image.at(x + gx, y + gy) = colour;
}

TEST_F(Texts, TheTextBatchDrawsInItsFontWithItsColourAndAlignment) {
    const ResourceRef type = font();
    ResourceRef title = text(type, "Velmora", 4, 4, 0xFFFFFFFFu, 2);
    ResourceRef rate = text(type, "60 fps", 64, 40, 0xFF00FF00u, 1);
    ResourceRef end = text(type, "end", 124, 80, 0xFFFF0000u, 0);
    showCamera();
    const GpuImage shown = frames(8);
    ASSERT_EQ(view()->queues().alpha.bucketCount(), 1) << "one font, one bucket";

    GpuImage expected(kWidth, kHeight, 0xFF000000u | kFog);
    drawGlyphs(expected, "Velmora", 4, 4, 0xFFFFFFFFu);
    drawGlyphs(expected, "60 fps", 64 - 18, 40, 0xFF00FF00u);
    drawGlyphs(expected, "end", 124 - 18, 80, 0xFFFF0000u);
    EXPECT_EQ(gpuCompareImages("scene-texts", shown, expected, 3), "");

    // A text changed through its record shows the change in the next frame; one longer than 255
    // characters is cut there.
    TextRecord* record = instanceHash()->find(static_cast<RenderInstanceNode*>(rate.node())->payload.nodeId);
    ASSERT_NE(record, nullptr);
    record->setText("30 fps");
    static_cast<RenderInstanceNode*>(rate.node())->payload.colour = 0xFFFFFF00u;
    record->alignment = 2;
    const GpuImage changed = frames(2);
    GpuImage expected2(kWidth, kHeight, 0xFF000000u | kFog);
    drawGlyphs(expected2, "Velmora", 4, 4, 0xFFFFFFFFu);
    drawGlyphs(expected2, "30 fps", 64, 40, 0xFFFFFF00u);
    drawGlyphs(expected2, "end", 124 - 18, 80, 0xFFFF0000u);
    EXPECT_EQ(gpuCompareImages("scene-texts-changed", changed, expected2, 3), "");

    record->setText(std::string(300, 'x').c_str());
    frames(1);
    auto* batch = dynamic_cast<TextBatch*>(batchOf(rate.node(), view()));
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->text.size(), TextBatch::kMaxText);
}

TEST_F(Texts, ABufferedTextShowsWhatIsPrintedIntoItAndAnInvisibleOneNothing) {
    const ResourceRef type = font();
    ResourceRef speed;
    const Vector3 at{4.0f / 64 - 1, 4.0f / 48 - 1, 0};
    ASSERT_NE(TextRef::create2(speed, world, 16, at, type, 0xFFFFFFFFu, 1.0f, 2), nullptr);
    EXPECT_EQ(TextRef::printf(speed, "%d km/h gear %d", 88, 3), 14);
    showCamera();
    const GpuImage shown = frames(8);
    GpuImage expected(kWidth, kHeight, 0xFF000000u | kFog);
    drawGlyphs(expected, "88 km/h gear 3", 4, 4, 0xFFFFFFFFu);
    EXPECT_EQ(gpuCompareImages("scene-text-buffer", shown, expected, 3), "");

    speed.node()->flags |= RIF_INVISIBLE;
    const GpuImage hidden = frames(2);
    EXPECT_EQ(gpuCompareImages("scene-text-hidden", hidden, GpuImage(kWidth, kHeight, 0xFF000000u | kFog), 0), "");
}

}  // namespace

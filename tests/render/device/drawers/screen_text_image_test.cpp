// Screen text through llvmpipe in the pixel font of tools/font_writer, against pictures drawn from
// the same font's glyph table: texts started at, centred on and ended at a point, a colour escape
// in the middle of a text, and a texture's sub-rectangle at its own size.
#include "../device_images.h"
#include "font_fixture.h"

#include "render/device/drawers/drawers.h"

#include <string>

namespace {
constexpr int kWidth = 128, kHeight = 48;

// The glyphs of a text as the font draws them with the pen at (x, y), in one colour per glyph.
void drawGlyphs(GpuImage& image, const std::string& glyphs, int x, int y, const std::vector<std::uint32_t>& colours) {
    for (std::size_t i = 0; i < glyphs.size(); ++i, x += kFontCellWidth)
        for (int gy = 0; gy < kFontCellHeight; ++gy)
            for (int gx = 0; gx < kFontCellWidth; ++gx)
                if (fontGlyphPixel(static_cast<unsigned char>(glyphs[i]), gx, gy)) image.at(x + gx, y + gy) = colours[i];
}
}  // namespace

class ScreenTextImage : public DeviceImageTest {
protected:
    void TearDown() override {
        font.release();
        DeviceImageTest::TearDown();
    }
    DeviceFont font;
};

TEST_F(ScreenTextImage, AlignmentAndColourEscapes) {
    openImages(kWidth, kHeight);
    ASSERT_TRUE(font.make(low));
    GpuImage picture(8, 8, 0xFF0000FFu);
    picture.fillRect(3, 0, 8, 5, 0xFFFFFF00u);
    Texture* rect = texture(picture);

    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFF000000u);
    low->SetBlendMode(2, 1);
    low->SetFontTexture(&font.range, font.material);
    low->SetTextMode(2);
    low->DrawText("Hi!", 2.0f, 2.0f, 0xFFFFFFFFu, 1.0f);
    // Twelve bytes of advance centred on 64: the pen starts at 28; the escape moves it nowhere.
    std::string escaped = std::string("r") + kTextEscape + "CFF00FF00gg";
    low->SetTextMode(1);
    low->DrawText(escaped.c_str(), 64.0f, 20.0f, 0xFFFF0000u, 1.0f);
    low->SetTextMode(0);
    low->DrawTextScaled("end", 126.0f / 64.0f - 1.0f, 36.0f / 24.0f - 1.0f, 0xFF4080FFu, 1.0f);
    low->SetTextMode(2);
    low->ResetBlend();
    low->DrawTextureRect(rect, -1.0f, 0.5f, 0.5f, 0.0f, 1.0f, 0.5f, 0xFFFFFFFFu);
    low->EndFrame();

    GpuImage expected(kWidth, kHeight, 0xFF000000u);
    drawGlyphs(expected, "Hi!", 2, 2, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
    drawGlyphs(expected, "rgg", 28, 20, {0xFFFF0000u, 0xFF00FF00u, 0xFF00FF00u});
    drawGlyphs(expected, "end", 108, 36, {0xFF4080FFu, 0xFF4080FFu, 0xFF4080FFu});
    expected.fillRect(0, 36, 4, 40, 0xFFFFFF00u);
    EXPECT_EQ(gpuCompareImages("screen-text", capture(kWidth, kHeight), expected, 3), "");
}

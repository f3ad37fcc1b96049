// Screen text on the recording back end: alignment, colour escapes, texts sharing one draw until a
// flush, the buffer restarted when a text does not fit, a text longer than the buffer cut, the
// bitmap font drawn glyph by glyph, and the texture rectangle at its own size.
#include "drawer_fixture.h"
#include "font_fixture.h"

#include "render/device/materials/material.h"

#include <string>

namespace {
class ScreenText : public DrawerTest {
protected:
    void SetUp() override {
        DrawerTest::SetUp();
        ASSERT_TRUE(font.make(low));
        low->SetFontTexture(&font.range, font.material);
        recorder->clear();
    }
    void TearDown() override {
        low->FlushText();  // before its material goes
        font.release();
        DrawerTest::TearDown();
    }
    std::vector<TextVertex> textVertices(int first, int count) {
        return vertices<TextVertex>(low->TextBuffer(), first, count);
    }
    DeviceFont font;
};

const std::string kEsc(1, kTextEscape);
}  // namespace

// Advances of 6 pixels: "ABCD" is 24 wide. Mode 1 centres it on x, mode 0 ends it there, mode 2
// starts it there; each glyph is its font quad moved by the pen, less a quarter pixel.
TEST_F(ScreenText, AlignmentPlacesThePen) {
    const struct {
        int mode;
        float pen;
    } cases[] = {{1, 88.0f}, {0, 76.0f}, {2, 100.0f}};
    for (const auto& c : cases) {
        low->SetTextMode(c.mode);
        low->DrawText("ABCD", 100.0f, 20.0f, 0xFFFFFFFFu, 1.0f);
        int base = low->TextBuffer()->appendPosition - 16;
        std::vector<TextVertex> v = textVertices(base, 16);
        EXPECT_FLOAT_EQ(v[0].x, c.pen - 0.25f) << c.mode;
        EXPECT_FLOAT_EQ(v[0].y, 19.75f);
        EXPECT_FLOAT_EQ(v[1].x, c.pen + 6.0f - 0.25f);
        EXPECT_FLOAT_EQ(v[3].y, 20.0f + 8.0f - 0.25f);
        EXPECT_FLOAT_EQ(v[4].x, c.pen + 6.0f - 0.25f) << "the second glyph";
        EXPECT_EQ(v[0].rhw, 100.0f);
        EXPECT_EQ(v[0].z, 0.0f);
        EXPECT_FLOAT_EQ(v[0].s, 8.0f / 128.0f);  // 'A' is cell 33: column 1, row 2
        EXPECT_FLOAT_EQ(v[0].t, 16.0f / 64.0f);
    }
    EXPECT_TRUE(draws().empty()) << "text waits for a flush";
    EXPECT_FLOAT_EQ(low->TextWidth("ABCD", 1.5f), 36.0f);
    low->SetTextMode(2);
}

// ESC C FF00FF00 then "ok": two glyphs in opaque green after white, and all twelve bytes in the
// width that centres the text (the escape byte has no advance, the other eleven 6 each).
TEST_F(ScreenText, AColourEscapeColoursTheGlyphsAfterIt) {
    low->SetTextMode(1);
    std::string text = "a" + kEsc + "CFF00FF00ok";
    low->DrawText(text.c_str(), 100.0f, 0.0f, 0xFFFFFFFFu, 1.0f);
    low->SetTextMode(2);
    ASSERT_EQ(low->TextBuffer()->appendPosition, 12u);
    std::vector<TextVertex> v = textVertices(0, 12);
    EXPECT_FLOAT_EQ(v[0].x, 100.0f - 0.5f * 6.0f * 12.0f - 0.25f);
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
    for (int i = 4; i < 12; ++i) EXPECT_EQ(v[static_cast<std::size_t>(i)].colour, 0xFF00FF00u) << i;
    EXPECT_FLOAT_EQ(v[4].x, v[0].x + 6.0f) << "the escape takes no room";

    // Lower case and other characters (counting 0) in the digits, a sequence cut short by the end,
    // another escape, and empty texts.
    const struct {
        std::string text;
        int glyphs;
        std::uint32_t colour;
    } cases[] = {
        {kEsc + "Cff8000z1x", 1, 0xFF800001u},
        {kEsc + "C12", 0, 0},
        {kEsc + "Xy", 2, 0xFFFFFFFFu},
        {"", 0, 0},
        {kEsc, 0, 0},
    };
    for (const auto& c : cases) {
        low->FlushText();
        recorder->clear();
        std::uint32_t before = low->TextBuffer()->appendPosition;
        low->DrawText(c.text.c_str(), 0.0f, 0.0f, 0xFFFFFFFFu, 1.0f);
        low->FlushText();
        if (c.glyphs == 0) {
            EXPECT_TRUE(draws().empty()) << c.text.size();
            EXPECT_EQ(low->TextBuffer()->appendPosition, before);
            continue;
        }
        ASSERT_EQ(draws().size(), 1u);
        EXPECT_EQ(draws()[0].primitiveCount, 2u * static_cast<std::uint32_t>(c.glyphs));
        EXPECT_EQ(textVertices(low->TextBuffer()->appendPosition - 1, 1)[0].colour, c.colour);
    }
}

// Texts share one indexed draw through the quad indices, with point sampling and the glyph
// texture, until the blend state is reset; the states come back after it.
TEST_F(ScreenText, TextsShareOneDrawUntilTheBlendIsReset) {
    low->DrawText("one", 0.0f, 0.0f, 0xFFFFFFFFu, 1.0f);
    low->DrawTextScaled("two", -1.0f, -1.0f, 0xFFFFFFFFu, 1.0f);
    EXPECT_TRUE(draws().empty());
    low->ResetBlend();
    ASSERT_EQ(draws().size(), 1u);
    const GpuRecordedDraw& d = draws()[0];
    EXPECT_EQ(d.kind, kGpuDrawIndexedPrimitive);
    EXPECT_EQ(d.primitiveCount, 12u);
    EXPECT_EQ(d.vertexCount, 24u);
    EXPECT_EQ(d.state.indices, low->QuadIndexBuffer()->buffer);
    EXPECT_EQ(d.state.streams[0], low->TextBuffer()->buffer);
    EXPECT_EQ(d.state.fvf, kScreenVertexFormat);
    EXPECT_EQ(d.state.textures[0], font.texture->device());
    EXPECT_EQ(d.state.samplerStates[0][kGpuSampMinFilter], kGpuTexfPoint);
    EXPECT_EQ(d.state.samplerStates[0][kGpuSampMipFilter], kGpuTexfNone);
    EXPECT_EQ(d.state.stageStates[0][kGpuTssAlphaArg2], kGpuTaCurrent);
    EXPECT_EQ(d.state.renderStates[kGpuRsCullMode], kGpuCullNone);
    EXPECT_EQ(d.state.renderStates[kGpuRsSrcBlend], kGpuBlendSrcAlpha);
    EXPECT_EQ(d.state.renderStates[kGpuRsDestBlend], kGpuBlendInvSrcAlpha);
    std::vector<TextVertex> v = textVertices(d.baseVertex + 12, 1);
    EXPECT_FLOAT_EQ(v[0].x, -0.25f) << "the scaled text at the viewport's top left";
    std::uint32_t value = 0;
    device()->GetSamplerState(0, kGpuSampMinFilter, &value);
    EXPECT_EQ(value, kGpuTexfLinear);
    device()->GetTextureStageState(0, kGpuTssAlphaArg2, &value);
    EXPECT_EQ(value, kGpuTaTFactor);
    EXPECT_EQ(renderState(kGpuRsCullMode), kGpuCullCw);
    low->ResetBlend();
    EXPECT_EQ(draws().size(), 1u) << "nothing pending";
}

// 1020 vertices pending and a text of two glyphs: what is pending is drawn first and the new text
// starts again at the beginning of the buffer.
TEST_F(ScreenText, ATextThatDoesNotFitFlushesFirst) {
    std::string text(255, 'x');
    low->DrawText(text.c_str(), 0.0f, 0.0f, 0xFFFFFFFFu, 1.0f);
    EXPECT_EQ(low->TextBuffer()->appendPosition, 1020u);
    EXPECT_TRUE(draws().empty());
    low->DrawText("ok", 0.0f, 0.0f, 0xFFFFFFFFu, 1.0f);
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0].primitiveCount, 510u);
    EXPECT_EQ(low->TextBuffer()->appendPosition, 8u);
    low->FlushText();
    ASSERT_EQ(draws().size(), 2u);
    EXPECT_EQ(draws()[1].baseVertex, 0);
    EXPECT_EQ(draws()[1].primitiveCount, 4u);
}

// A text of more glyphs than the buffer holds is cut at 256 glyphs and drawn; nothing is fatal.
TEST_F(ScreenText, ATextLongerThanTheBufferIsCut) {
    std::string text = kEsc + "CFF0000FF" + std::string(300, 'w');
    low->DrawText(text.c_str(), 0.0f, 0.0f, 0xFFFFFFFFu, 1.0f);
    low->FlushText();
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0].primitiveCount, 512u);
    EXPECT_EQ(countDebugText("DrawText: text cut at 256 glyphs\n"), 1);
    EXPECT_EQ(errors.boxes.size(), 0u);
    ASSERT_NE(c3dDevice(), nullptr);
    EXPECT_EQ(textVertices(1023, 1)[0].colour, 0xFF0000FFu);
}

// The bitmap font draws at once, one strip per glyph, spaced by the advance scale in pixels; it has
// no width.
TEST_F(ScreenText, TheBitmapFontDrawsEachGlyph) {
    BitmapFont bitmap;
    bitmap.texture = white;
    bitmap.size = 16;
    bitmap.glyphs['a'] = BitmapGlyph{0.0f, 0.0f, 0.5f, 0.25f};
    low->SetFont(&bitmap);
    EXPECT_EQ(low->TextWidth("aaa", 1.0f), 0.0f);
    low->DrawText("aa", 10.0f, 10.0f, 0xFF102030u, 2.0f);
    ASSERT_EQ(draws().size(), 2u);
    for (const GpuRecordedDraw& d : draws()) {
        EXPECT_EQ(d.kind, kGpuDrawPrimitiveUp);
        EXPECT_EQ(d.type, kGpuPtTriangleStrip);
        EXPECT_EQ(d.primitiveCount, 2u);
        EXPECT_EQ(d.stride, sizeof(TextVertex));
        EXPECT_EQ(d.state.textures[0], white->device());
    }
    EXPECT_EQ(renderState(kGpuRsCullMode), kGpuCullCw);
    GpuBaseTexture* bound = nullptr;
    device()->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    // A font texture still loading draws with the neutral texture.
    recorder->clear();
    bitmap.texture = readyTexture(false);
    low->DrawText("a", 10.0f, 10.0f, 0xFF102030u, 2.0f);
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0].state.textures[0], low->NeutralTexture());
    low->SetFont(nullptr);
    recorder->clear();
    low->DrawText("a", 10.0f, 10.0f, 0xFF102030u, 2.0f);
    EXPECT_TRUE(draws().empty());
}

// A font material whose texture is still loading draws with the neutral texture; a vertex-array
// font reads its glyphs from memory.
TEST_F(ScreenText, TheVertexArrayFontAndATextureStillLoading) {
    Texture* loading = readyTexture(false);
    font.material->SetParamInt(MP_TEX_BASE, loading->handle());
    std::vector<FontVertex> glyphs = fontVertices();
    FontVertexData data{glyphs.data(), 0x1 | 1u << 4 | 1u << 16, static_cast<std::uint32_t>(glyphs.size())};
    low->SetFontMesh(&data, font.material);
    low->SetTextMode(1);
    low->DrawText("ab", 50.0f, 5.0f, 0xFFFFFFFFu, 2.0f);
    low->SetTextMode(2);
    low->FlushText();
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0].state.textures[0], low->NeutralTexture());
    std::vector<TextVertex> v = textVertices(draws()[0].baseVertex, 8);
    EXPECT_FLOAT_EQ(v[0].x, 50.0f - 12.0f - 0.25f);
    EXPECT_FLOAT_EQ(v[4].x, 50.0f - 12.0f + 12.0f - 0.25f) << "the advance scale spaces the glyphs";
    EXPECT_FLOAT_EQ(v[5].x, 50.0f + 6.0f - 0.25f) << "at their built size";
    EXPECT_FLOAT_EQ(v[4].s, 8.0f * (('b' - 32) % 16) / 128.0f);
}

// A font of fewer codes than a text uses: the codes past its vertices are empty and take no room,
// and nothing is read beyond the font.
TEST_F(ScreenText, CodesPastTheFontAreEmpty) {
    std::vector<FontVertex> glyphs = fontVertices();
    glyphs.resize(4 * 'B');  // codes below 'B' only
    FontVertexData data{glyphs.data(), 0x1 | 1u << 4 | 1u << 16, static_cast<std::uint32_t>(glyphs.size())};
    low->SetFontMesh(&data, font.material);
    low->DrawText("AZA", 10.0f, 0.0f, 0xFFFFFFFFu, 1.0f);
    low->FlushText();
    ASSERT_EQ(draws().size(), 1u);
    std::vector<TextVertex> v = textVertices(draws()[0].baseVertex, 12);
    EXPECT_FLOAT_EQ(v[4].x, v[5].x) << "an empty quad";
    EXPECT_FLOAT_EQ(v[8].x, 16.0f - 0.25f) << "the second A right after the first";
}

// The frame's end draws what text is pending, blended and without depth writes, and leaves
// blending off; a render texture left bound lets go.
TEST_F(ScreenText, TheFrameEndDrawsThePendingText) {
    Texture* target = keep(low->CreateRenderTexture(16, 16));
    low->DrawText("late", 0.0f, 0.0f, 0xFFFFFFFFu, 1.0f);
    low->SetRenderTargetTexture(target, nullptr);
    low->EndFrame();
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0].primitiveCount, 8u);
    EXPECT_EQ(draws()[0].state.renderStates[kGpuRsAlphaBlendEnable], 1u);
    EXPECT_EQ(draws()[0].state.renderStates[kGpuRsZWriteEnable], 0u);
    EXPECT_EQ(renderState(kGpuRsAlphaBlendEnable), 0u);
    GpuSurface* bound = nullptr;
    device()->GetRenderTarget(0, &bound);
    GpuSurface* back = nullptr;
    device()->GetBackBuffer(0, &back);
    EXPECT_EQ(bound, back);
    bound->Release();
    back->Release();
    ASSERT_EQ(low->BeginFrame(), 1);
    recorder->clear();
    low->EndFrame();
    EXPECT_TRUE(draws().empty()) << "nothing pending in the next frame";
    ASSERT_EQ(low->BeginFrame(), 1);
}

// What the OpenGL device draws, read back through llvmpipe and compared with pictures made here.
#include "platform/gpu/gpu_gl_fixture.h"
#include "platform/gpu/gpu_math.h"

#include <cmath>

namespace {

using GpuImages = GlDeviceTest;

// The pixels that a shape's edge may or may not cover: a one-pixel band around a rectangle.
std::vector<std::uint8_t> edgesOf(int size, int x0, int y0, int x1, int y1) {
    // One byte per pixel in row order, so pixel (x, y) sits at y * size + x; 1 leaves that pixel
    // out of the comparison and 0 keeps it in.
    std::vector<std::uint8_t> skip(static_cast<std::size_t>(size) * size, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // x1 and y1 are exclusive, so each side masks the last column inside and the first
            // outside. For a rectangle from 0 to 32 these are columns 31 and 32 on the right but
            // only column 0 on the left, as -1 is never visited.
            bool nearX = (x >= x0 - 1 && x <= x0) || (x >= x1 - 1 && x <= x1);
            bool nearY = (y >= y0 - 1 && y <= y0) || (y >= y1 - 1 && y <= y1);
            // Keeps each band to the length of its own side plus one pixel at each end. Without
            // this the mask would run across the whole picture and hide errors far from the
            // rectangle.
            bool inX = x >= x0 - 1 && x <= x1, inY = y >= y0 - 1 && y <= y1;
            if ((nearX && inY) || (nearY && inX)) skip[static_cast<std::size_t>(y) * size + x] = 1;
        }
    return skip;
}

// A clear without rectangles fills the viewport and not the whole target, and a clear with a
// rectangle fills only the part that lies inside the viewport. The first clear runs before the
// viewport is narrowed, so its colour must survive outside.
TEST_F(GpuImages, ClearsFillTheTargetWithinTheViewport) {
    clear(0xFF336699u);
    GpuViewport corner{16, 8, 16, 24, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&corner), kGpuOk);
    device->Clear(0, nullptr, kGpuClearTarget, 0xFFFF0000u, 1.0f, 0);
    GpuRect rect{0, 0, 20, 12};  // clipped to the viewport
    device->Clear(1, &rect, kGpuClearTarget, 0xFF00FF00u, 1.0f, 0);
    GpuImage expected(kSize, kSize, 0xFF336699u);
    // The viewport is given as position and size, the filled rectangle as two corners: 16 + 16 =
    // 32 across and 8 + 24 = 32 down.
    expected.fillRect(16, 8, 32, 32, 0xFFFF0000u);
    // The rectangle from (0, 0) to (20, 12) meets the viewport from (16, 8) to (32, 32) in a strip
    // of only 4 x 4 pixels.
    expected.fillRect(16, 8, 20, 12, 0xFF00FF00u);
    EXPECT_EQ(gpuCompareImages("clears", capture(), expected, 0), "");
}

// Pixel centres lie on whole coordinates: a quad from -0.5 to 15.5 covers pixels 0 to 15 exactly,
// and the first row of the target is its top.
TEST_F(GpuImages, PreTransformedQuadsCoverWholePixelsFromTheTop) {
    clear(0xFF000000u);
    device->BeginScene();
    drawQuad(8, 4, 24, 12, 0xFF00FF00u);
    // A quad one pixel wide is the strictest case: an offset of a whole pixel would light a
    // neighbour instead, and a wrong edge rule would light none or several.
    drawQuad(40, 40, 41, 41, 0xFFFFFFFFu);
    device->EndScene();
    GpuImage expected(kSize, kSize, 0xFF000000u);
    expected.fillRect(8, 4, 24, 12, 0xFF00FF00u);
    expected.at(40, 40) = 0xFFFFFFFFu;
    EXPECT_EQ(gpuCompareImages("pretransformed", capture(), expected, 0), "");
}

// With the default cull mode, clockwise triangles are drawn and counter-clockwise ones are not;
// clip-space y points up.
TEST_F(GpuImages, TransformedTrianglesFaceClockwiseWithYUp) {
    clear(0xFF000000u);
    // These vertices carry a colour and no normal, so lighting has to be off for the colour to
    // reach the target unchanged.
    device->SetRenderState(kGpuRsLighting, 0);
    const std::uint32_t c = 0xFFFFFF00u;
    // No transform is set here, so positions act as clip space: x maps to (x + 1) * 32 and y to (1
    // - y) * 32. The corner (-1, 1) lands on pixel position (0, 0), and (0, 0) lands on (32, 32).
    ColorVertex v[12] = {
        // the top-left quarter, clockwise
        {-1, 1, 0.5f, c}, {0, 1, 0.5f, c}, {0, 0, 0.5f, c}, {-1, 1, 0.5f, c}, {0, 0, 0.5f, c}, {-1, 0, 0.5f, c},
        // the bottom-right quarter, counter-clockwise
        {0, 0, 0.5f, c}, {1, -1, 0.5f, c}, {1, 0, 0.5f, c}, {0, 0, 0.5f, c}, {0, -1, 0.5f, c}, {1, -1, 0.5f, c},
    };
    device->SetFVF(kColorFvf);
    device->BeginScene();
    ASSERT_EQ(device->DrawPrimitiveUP(kGpuPtTriangleList, 4, v, sizeof v[0]), kGpuOk);
    device->EndScene();
    GpuImage expected(kSize, kSize, 0xFF000000u);
    expected.fillRect(0, 0, 32, 32, c);
    // The edges at 32 run through pixel centres, so which side owns those pixels is left open. The
    // diagonal shared by the two triangles is not masked, so a gap along it still fails the test.
    auto skip = edgesOf(kSize, 0, 0, 32, 32);
    EXPECT_EQ(gpuCompareImages("winding", capture(), expected, 0, &skip), "");

    // The same twelve vertices with the opposite cull mode must give the other quarter. This shows
    // that the missing quarter was dropped for its winding and not for its position.
    device->SetRenderState(kGpuRsCullMode, kGpuCullCw);
    clear(0xFF000000u);
    device->BeginScene();
    device->DrawPrimitiveUP(kGpuPtTriangleList, 4, v, sizeof v[0]);
    device->EndScene();
    expected = GpuImage(kSize, kSize, 0xFF000000u);
    expected.fillRect(32, 32, 64, 64, c);
    skip = edgesOf(kSize, 32, 32, 64, 64);
    EXPECT_EQ(gpuCompareImages("winding-cw", capture(), expected, 0, &skip), "");
}

// A directional light straight onto a surface gives the material's diffuse colour plus the
// ambient; a surface edge-on to it gets the ambient only.
TEST_F(GpuImages, LitTrianglesTakeTheLightsAndTheMaterial) {
    clear(0xFF000000u);
    // Starting from zero leaves the light without ambient or specular parts, so only the diffuse
    // term adds to the scene's ambient colour.
    GpuLight sun = {};
    sun.type = kGpuLightDirectional;
    sun.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    // The light travels along +z, into the picture. A normal of (0, 0, -1) faces it fully and
    // gives a factor of 1; a normal of (1, 0, 0) is at right angles and gives 0.
    sun.direction = {0.0f, 0.0f, 1.0f};
    ASSERT_EQ(device->SetLight(0, &sun), kGpuOk);
    device->LightEnable(0, true);
    GpuMaterial m = {};
    m.diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
    // A full ambient reflectance passes the scene's ambient colour through unscaled, so the
    // expected picture can add it as it is.
    m.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    device->SetMaterial(&m);
    device->SetRenderState(kGpuRsAmbient, 0xFF202020u);
    // Each vertex is a position followed by its normal. The first six make the top-left quarter
    // facing the light, the last six the top-right quarter turned edge-on.
    LitVertex v[12] = {
        {-1, 1, 0.5f, 0, 0, -1}, {0, 1, 0.5f, 0, 0, -1}, {0, 0, 0.5f, 0, 0, -1},
        {-1, 1, 0.5f, 0, 0, -1}, {0, 0, 0.5f, 0, 0, -1}, {-1, 0, 0.5f, 0, 0, -1},
        {0, 1, 0.5f, 1, 0, 0},   {1, 1, 0.5f, 1, 0, 0},  {1, 0, 0.5f, 1, 0, 0},
        {0, 1, 0.5f, 1, 0, 0},   {1, 0, 0.5f, 1, 0, 0},  {0, 0, 0.5f, 1, 0, 0},
    };
    device->SetFVF(kLitFvf);
    device->BeginScene();
    ASSERT_EQ(device->DrawPrimitiveUP(kGpuPtTriangleList, 4, v, sizeof v[0]), kGpuOk);
    device->EndScene();
    const float ambient = 32.0f / 255.0f;
    GpuImage expected(kSize, kSize, 0xFF000000u);
    // With ambient at about 0.125, red comes to about 0.625 and green to 0.375. Blue sums to about
    // 1.125, past full intensity, so this also covers saturation.
    expected.fillRect(0, 0, 32, 32, gpuArgb(1.0f, ambient + 0.5f, ambient + 0.25f, ambient + 1.0f));
    expected.fillRect(32, 0, 64, 32, gpuArgb(1.0f, ambient, ambient, ambient));
    auto skip = edgesOf(kSize, 0, 0, 64, 32);
    // The mask above follows only the outline of both quarters together. The seam between them at
    // x = 32 needs its own two columns, down to row 32, where the lower band ends.
    for (int y = 0; y < 33; ++y) skip[y * kSize + 31] = skip[y * kSize + 32] = 1;
    EXPECT_EQ(gpuCompareImages("lit", capture(), expected, 2, &skip), "");
}

// Linear fog halfway between its start and end mixes the colour half and half, computed per
// pixel (table) or per vertex.
TEST_F(GpuImages, FogMixesTheFogColourByDistance) {
    struct Case {
        const char* name;
        GpuRenderState mode;
    } cases[] = {{"fog-table", kGpuRsFogTableMode}, {"fog-vertex", kGpuRsFogVertexMode}};
    for (const Case& c : cases) {
        // Both modes are switched off on each pass; otherwise the table fog from the first case
        // would still be on while the second case means to test vertex fog alone.
        device->SetRenderState(kGpuRsFogTableMode, kGpuFogNone);
        device->SetRenderState(kGpuRsFogVertexMode, kGpuFogNone);
        clear(0xFF000000u);
        device->SetRenderState(kGpuRsLighting, 0);
        device->SetRenderState(kGpuRsFogEnable, 1);
        device->SetRenderState(c.mode, kGpuFogLinear);
        device->SetRenderState(kGpuRsFogColor, 0xFF0000FFu);
        // Render states take 32-bit integers, so a float is handed over as its bit pattern. A
        // plain conversion to an integer would give the device a different number.
        device->SetRenderState(kGpuRsFogStart, gpuFloatBits(0.0f));
        device->SetRenderState(kGpuRsFogEnd, gpuFloatBits(1.0f));
        const std::uint32_t w = 0xFFFFFFFFu;
        ColorVertex v[6] = {{-1, 1, 0.5f, w}, {1, 1, 0.5f, w}, {1, -1, 0.5f, w},
                            {-1, 1, 0.5f, w}, {1, -1, 0.5f, w}, {-1, -1, 0.5f, w}};
        device->SetFVF(kColorFvf);
        device->BeginScene();
        ASSERT_EQ(device->DrawPrimitiveUP(kGpuPtTriangleList, 2, v, sizeof v[0]), kGpuOk);
        device->EndScene();
        // At depth 0.5 the linear factor is (1 - 0.5) / (1 - 0) = 0.5. Half white plus half blue
        // leaves red and green at 0.5 and blue at 1.
        GpuImage expected(kSize, kSize, gpuArgb(1.0f, 0.5f, 0.5f, 1.0f));
        EXPECT_EQ(gpuCompareImages(c.name, capture(), expected, 2), "") << c.name;
    }
}

// Three quads share one scene, with the states changed between them, so each draw must use the
// states in force when it was issued. The top-right quarter must keep the blue background.
TEST_F(GpuImages, AlphaBlendsOverWhatIsThereAndAlphaTestsAgainstTheReference) {
    clear(0xFF0000FFu);
    device->BeginScene();
    device->SetRenderState(kGpuRsAlphaBlendEnable, 1);
    device->SetRenderState(kGpuRsSrcBlend, kGpuBlendSrcAlpha);
    device->SetRenderState(kGpuRsDestBlend, kGpuBlendInvSrcAlpha);
    drawQuad(0, 0, 32, 64, 0x80FF0000u);
    // Blending goes off before the alpha test begins, so a quad that passes replaces the
    // background with its own colour instead of mixing with it.
    device->SetRenderState(kGpuRsAlphaBlendEnable, 0);
    device->SetRenderState(kGpuRsAlphaTestEnable, 1);
    device->SetRenderState(kGpuRsAlphaFunc, kGpuCmpGreater);
    // The two quads that follow have alphas of 0x80 and 0x81, one step apart around the reference.
    // That tells a strict comparison from one that accepts equality.
    device->SetRenderState(kGpuRsAlphaRef, 0x80);
    drawQuad(32, 0, 64, 32, 0x80FFFFFFu);  // not greater: tested away
    drawQuad(32, 32, 64, 64, 0x81FFFFFFu);
    device->EndScene();
    GpuImage expected(kSize, kSize, 0xFF0000FFu);
    const float a = 128.0f / 255.0f;
    // Alpha 0x80 is 128 / 255, about 0.502, so red arrives at 0.502 and the blue beneath keeps
    // 0.498.
    expected.fillRect(0, 0, 32, 64, gpuArgb(1.0f, a, 0.0f, 1.0f - a));
    expected.fillRect(32, 32, 64, 64, 0xFFFFFFFFu);
    EXPECT_EQ(gpuCompareImages("alpha", capture(), expected, 1), "");
}

// A chain of stages: the texture modulated by the vertex colour, the texture factor added, the
// alpha taken from the texture, and a temporary register carrying a copy to the last stage.
TEST_F(GpuImages, TextureStagesChainTheirOperations) {
    // All sixteen texels differ, so a swapped row, column or channel shows up. Texel 5, for
    // example, has red 80, green 175 and blue 60.
    std::uint32_t texels[16];
    for (int i = 0; i < 16; ++i)
        texels[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 16) << 16 | static_cast<std::uint32_t>(255 - i * 16) << 8 |
                    static_cast<std::uint32_t>((i % 4) * 60);
    GpuHold<GpuTexture> tex(texture(4, 4, texels));
    clear(0xFF000000u);
    device->SetTexture(0, tex);
    device->SetTextureStageState(0, kGpuTssColorOp, kGpuTopModulate);
    device->SetTextureStageState(0, kGpuTssColorArg1, kGpuTaTexture);
    device->SetTextureStageState(0, kGpuTssColorArg2, kGpuTaDiffuse);
    device->SetTextureStageState(1, kGpuTssColorOp, kGpuTopAdd);
    device->SetTextureStageState(1, kGpuTssColorArg1, kGpuTaCurrent);
    device->SetTextureStageState(1, kGpuTssColorArg2, kGpuTaTFactor);
    device->SetTextureStageState(1, kGpuTssAlphaOp, kGpuTopSelectArg1);
    device->SetTextureStageState(1, kGpuTssAlphaArg1, kGpuTaCurrent);
    // Stage 1 writes to the temporary register, so the current value still holds the result of
    // stage 0. Unless stage 2 reads the register back, the added texture factor never reaches the
    // picture.
    device->SetTextureStageState(1, kGpuTssResultArg, kGpuTaTemp);
    device->SetTextureStageState(2, kGpuTssColorOp, kGpuTopSelectArg1);
    device->SetTextureStageState(2, kGpuTssColorArg1, kGpuTaTemp);
    device->SetTextureStageState(2, kGpuTssAlphaOp, kGpuTopSelectArg1);
    device->SetTextureStageState(2, kGpuTssAlphaArg1, kGpuTaTemp);
    device->SetRenderState(kGpuRsTextureFactor, 0x00204060u);
    std::uint32_t passes = 0;
    EXPECT_EQ(device->ValidateDevice(&passes), kGpuOk);
    device->BeginScene();
    drawQuad(0, 0, 16, 16, 0xFF808080u);
    device->EndScene();
    GpuImage expected(kSize, kSize, 0xFF000000u);
    const float diffuse = 128.0f / 255.0f;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Sixteen pixels across four texels give each texel a 4 x 4 block with no smoothing
            // between blocks. Pixel (5, 9) falls in row 2, column 1, which is texel 9.
            std::uint32_t t = texels[(y / 4) * 4 + x / 4];
            // For texel 5, red is 80 * 128 / 255 + 32, about 72 of 255. No channel reaches 255 for
            // any texel, so the addition is checked without saturation.
            float r = ((t >> 16) & 255) / 255.0f * diffuse + 0x20 / 255.0f;
            float g = ((t >> 8) & 255) / 255.0f * diffuse + 0x40 / 255.0f;
            float b = (t & 255) / 255.0f * diffuse + 0x60 / 255.0f;
            expected.at(x, y) = gpuArgb(1.0f, r, g, b);
        }
    EXPECT_EQ(gpuCompareImages("stages", capture(), expected, 2), "");
}

// A texture drawn into as a render target reads back the same way up as one filled by a lock.
TEST_F(GpuImages, RenderTargetTexturesKeepTheirTopAtTheTop) {
    GpuHold<GpuTexture> target;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, kGpuUsageRenderTarget, kGpuFmtA8R8G8B8, kGpuPoolDefault, target.out()), kGpuOk);
    GpuHold<GpuSurface> level, back, depth;
    target->GetSurfaceLevel(0, level.out());
    // The back buffer and depth surface are held here so that both can be put back once the
    // texture has been drawn into.
    device->GetBackBuffer(0, back.out());
    device->GetDepthStencilSurface(depth.out());
    device->SetRenderTarget(0, level);
    device->SetDepthStencilSurface(nullptr);
    device->Clear(0, nullptr, kGpuClearTarget, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    // The red block touches only the top-left corner, so a flip in either direction moves it
    // somewhere else in the final picture.
    drawQuad(0, 0, 16, 8, 0xFFFF0000u);
    device->EndScene();
    // The texture has to stop being the render target before it is sampled below; reading a
    // texture while drawing into it has no defined result in OpenGL.
    device->SetRenderTarget(0, back);
    device->SetDepthStencilSurface(depth);
    // Green appears nowhere in the expected picture, so any pixel that the textured quad fails to
    // cover stands out.
    clear(0xFF00FF00u);
    device->SetTexture(0, target);
    device->BeginScene();
    drawQuad(0, 0, 64, 64, 0xFFFFFFFFu);  // the 32 x 32 target stretched twice over the picture
    device->EndScene();
    device->SetTexture(0, nullptr);
    GpuImage expected(kSize, kSize, 0xFF000000u);
    // The 16 x 8 block doubles to 32 x 16. Turned upside down it would lie in rows 48 to 63
    // instead.
    expected.fillRect(0, 0, 32, 16, 0xFFFF0000u);
    EXPECT_EQ(gpuCompareImages("target", capture(), expected, 0), "");
}

// Follows drawn pixels along two ways back to memory: a direct lock of a 5-6-5 target, then a copy
// that converts to 32 bits and is fetched into a system-memory surface.
TEST_F(GpuImages, LockableTargetsAndCopiesReadBackWhatWasDrawn) {
    GpuHold<GpuSurface> rt, copy, plain;
    ASSERT_EQ(device->CreateRenderTarget(16, 16, kGpuFmtR5G6B5, 0, 0, true, rt.out()), kGpuOk);
    ASSERT_EQ(device->CreateRenderTarget(16, 16, kGpuFmtX8R8G8B8, 0, 0, false, copy.out()), kGpuOk);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(16, 16, kGpuFmtX8R8G8B8, kGpuPoolSystemMem, plain.out()), kGpuOk);
    GpuHold<GpuSurface> back;
    device->GetBackBuffer(0, back.out());
    device->SetRenderTarget(0, rt);
    device->Clear(0, nullptr, kGpuClearTarget, 0xFF0000FFu, 1.0f, 0);
    GpuRect topLeft{0, 0, 4, 2};
    device->Clear(1, &topLeft, kGpuClearTarget, 0xFFFF0000u, 1.0f, 0);
    GpuLockedRect r;
    ASSERT_EQ(rt->LockRect(&r, nullptr, kGpuLockReadOnly), kGpuOk);
    auto* row = static_cast<const std::uint16_t*>(r.bits);
    // Full red fills the top five bits, 31 << 11 = 0xF800, and full blue the low five, 0x001F.
    // Pixel 4 is the first one to the right of the red rectangle.
    EXPECT_EQ(row[0], 0xF800u) << "red in 5-6-5";
    EXPECT_EQ(row[4], 0x001Fu);
    rt->UnlockRect();
    ASSERT_EQ(device->StretchRect(rt, nullptr, copy, nullptr, kGpuTexfNone), kGpuOk);
    ASSERT_EQ(device->GetRenderTargetData(copy, plain), kGpuOk);
    ASSERT_EQ(plain->LockRect(&r, nullptr, kGpuLockReadOnly), kGpuOk);
    // The top byte of this format carries no colour, so it is masked off. Channels of 0 and 255
    // survive the trip through 5-6-5 exactly, which allows an exact comparison.
    EXPECT_EQ(static_cast<const std::uint32_t*>(r.bits)[1] & 0xFFFFFF, 0xFF0000u);
    // Row 3, first column: one row clear of the red rectangle, which covers rows 0 and 1.
    EXPECT_EQ(static_cast<const std::uint32_t*>(r.bits)[16 * 3] & 0xFFFFFF, 0x0000FFu);
    plain->UnlockRect();
    device->SetRenderTarget(0, back);
}

// A copy out of a texture takes what its last lock wrote, though no draw has used it since.
TEST_F(GpuImages, ACopyOutOfALockedTextureTakesWhatTheLockWrote) {
    GpuHold<GpuTexture> source, target;
    GpuHold<GpuSurface> from, to, plain;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, kGpuUsageDynamic, kGpuFmtA8R8G8B8, kGpuPoolDefault, source.out()), kGpuOk);
    ASSERT_EQ(device->CreateTexture(16, 16, 1, kGpuUsageRenderTarget, kGpuFmtA8R8G8B8, kGpuPoolDefault, target.out()), kGpuOk);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(16, 16, kGpuFmtA8R8G8B8, kGpuPoolSystemMem, plain.out()), kGpuOk);
    GpuLockedRect r;
    ASSERT_EQ(source->LockRect(0, &r, nullptr, 0), kGpuOk);
    // The pitch is in bytes, so it is divided by 4 to step in pixels. The left half becomes red
    // and the right half green.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            static_cast<std::uint32_t*>(r.bits)[y * r.pitch / 4 + x] = x < 8 ? 0xFFFF0000u : 0xFF00FF00u;
    source->UnlockRect(0);
    ASSERT_EQ(source->GetSurfaceLevel(0, from.out()), kGpuOk);
    ASSERT_EQ(target->GetSurfaceLevel(0, to.out()), kGpuOk);
    // Nothing binds the source between the unlock and this call, so the copy itself must bring in
    // the locked data. A device that uploads only when a texture is drawn with would copy old
    // contents.
    ASSERT_EQ(device->StretchRect(from, nullptr, to, nullptr, kGpuTexfPoint), kGpuOk);
    ASSERT_EQ(device->GetRenderTargetData(to, plain), kGpuOk);
    ASSERT_EQ(plain->LockRect(&r, nullptr, kGpuLockReadOnly), kGpuOk);
    EXPECT_EQ(static_cast<const std::uint32_t*>(r.bits)[3], 0xFFFF0000u);
    // Column 12 of row 5, in the green half; together with the red pixel above it shows that both
    // halves arrived in place.
    EXPECT_EQ(static_cast<const std::uint32_t*>(r.bits)[5 * r.pitch / 4 + 12], 0xFF00FF00u);
    plain->UnlockRect();
}

// Only the quad lies between the begin and the end of the query; the clear comes earlier, so it
// cannot add to the count.
TEST_F(GpuImages, OcclusionQueriesCountTheDrawnPixels) {
    GpuHold<GpuQuery> q;
    ASSERT_EQ(device->CreateQuery(kGpuQueryOcclusion, q.out()), kGpuOk);
    clear(0xFF000000u);
    device->BeginScene();
    q->Issue(kGpuIssueBegin);
    drawQuad(0, 0, 10, 10, 0xFFFFFFFFu);
    q->Issue(kGpuIssueEnd);
    device->EndScene();
    std::uint32_t pixels = 0;
    GpuResult r;
    // kGpuFalse means that the result is not ready yet. The flush flag pushes the pending commands
    // out so that the wait can end, and an error also leaves the loop and fails the check below.
    while ((r = q->GetData(&pixels, 4, kGpuGetDataFlush)) == kGpuFalse) {
    }
    EXPECT_EQ(r, kGpuOk);
    // 10 x 10 pixels, each counted once even along the diagonal where the quad's triangles meet.
    EXPECT_EQ(pixels, 100u);
}

// The OpenGL device through the engine's loss handling a hundred times: every default-pool
// object goes before the reset and comes back after it, and the managed texture still draws.
TEST_F(GpuImages, AHundredResetsLeaveNothingBehindAndManagedTexturesDraw) {
    std::uint32_t red = 0xFFFF0000u;
    GpuHold<GpuTexture> managed(texture(1, 1, &red));
    // Taken after the managed texture exists, so the baseline includes it and each round must
    // return to exactly this number.
    std::int64_t live = gpuLiveObjectCount();
    for (int i = 0; i < 100; ++i) {
        // Plain pointers, because these objects must be released at a set point between the two
        // resets and not at the end of a scope.
        GpuVertexBuffer* vb = nullptr;
        GpuTexture* rt = nullptr;
        GpuQuery* q = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(1024, kGpuUsageDynamic | kGpuUsageWriteOnly, kRhwFvf, kGpuPoolDefault, &vb), kGpuOk);
        ASSERT_EQ(device->CreateTexture(16, 16, 1, kGpuUsageRenderTarget, kGpuFmtA8R8G8B8, kGpuPoolDefault, &rt), kGpuOk);
        ASSERT_EQ(device->CreateQuery(kGpuQueryOcclusion, &q), kGpuOk);
        device->SetStreamSource(0, vb, 0, sizeof(RhwVertex));
        device->SimulateLoss(kGpuLostResettable);
        // The first reset must be refused while the three objects exist, and the refusal must
        // leave the device able to accept the second one below.
        ASSERT_EQ(device->Reset(&params), kGpuErrInvalidCall) << "default-pool objects still held";
        // Unbinding comes before the releases so that the device's own binding cannot keep the
        // vertex buffer alive past the count.
        device->SetStreamSource(0, nullptr, 0, 0);
        vb->Release();
        rt->Release();
        q->Release();
        ASSERT_EQ(gpuLiveObjectCount(), live);
        ASSERT_EQ(device->Reset(&params), kGpuOk) << i;
    }
    clear(0xFF000000u);
    device->SetTexture(0, managed);
    device->BeginScene();
    // One red texel stretched over the whole picture under white vertices gives plain red, which
    // needs the managed texture's contents to have outlived every reset.
    drawQuad(0, 0, 64, 64, 0xFFFFFFFFu);
    device->EndScene();
    GpuImage expected(kSize, kSize, red);
    EXPECT_EQ(gpuCompareImages("after-resets", capture(), expected, 0), "");
    device->SetTexture(0, nullptr);
}

}  // namespace

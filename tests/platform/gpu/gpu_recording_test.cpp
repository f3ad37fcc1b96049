/*
 * Checks which calls a device accepts and what its recorder keeps of them. An accepted state call
 * changes the device and joins the recorder's call list, while a refused one returns
 * kGpuErrInvalidCall and is not listed. Draws are checked against the bound format, streams and
 * indices, and need an open scene; an accepted draw is stored with a copy of the state it ran
 * under. The last two tests need no device and check the stride and vertex count arithmetic that
 * such draws depend on.
 */
#include "platform/gpu/gpu_fixture.h"

#include <vector>

namespace {

using GpuRecording = RecordingDeviceTest;

TEST_F(GpuRecording, ANewDeviceHasTheDefaultStates) {
    // States are 32-bit words, so the floating-point fog end is compared through its bits.
    struct Case {
        GpuRenderState state;
        std::uint32_t value;
    } cases[] = {
        {kGpuRsZEnable, kGpuZbTrue},        {kGpuRsZWriteEnable, 1},          {kGpuRsCullMode, kGpuCullCcw},
        {kGpuRsZFunc, kGpuCmpLessEqual},    {kGpuRsLighting, 1},              {kGpuRsSrcBlend, kGpuBlendOne},
        {kGpuRsDestBlend, kGpuBlendZero},   {kGpuRsAlphaFunc, kGpuCmpAlways}, {kGpuRsTextureFactor, 0xFFFFFFFFu},
        {kGpuRsFogEnd, gpuFloatBits(1.0f)}, {kGpuRsColorVertex, 1},           {kGpuRsDiffuseMaterialSource, kGpuMcsColor1},
        {kGpuRsBlendOp, kGpuBlendOpAdd},    {kGpuRsAlphaBlendEnable, 0},      {kGpuRsFogEnable, 0},
    };
    for (const Case& c : cases) {
        // Seeded anew for each row, so a read that wrote nothing cannot pass on the value left by
        // the row before.
        std::uint32_t v = 0xDEAD;
        EXPECT_EQ(device->GetRenderState(c.state, &v), kGpuOk);
        EXPECT_EQ(v, c.value) << "render state " << c.state;
    }
    std::uint32_t v;
    device->GetTextureStageState(0, kGpuTssColorOp, &v);
    EXPECT_EQ(v, kGpuTopModulate);
    // Only stage 0 starts with an operation; stage 1 is disabled.
    device->GetTextureStageState(1, kGpuTssColorOp, &v);
    EXPECT_EQ(v, kGpuTopDisable);
    // This default depends on the stage: stage 3 starts with coordinate set 3, so one value cannot
    // serve all stages.
    device->GetTextureStageState(3, kGpuTssTexCoordIndex, &v);
    EXPECT_EQ(v, 3u);
    device->GetSamplerState(5, kGpuSampAddressU, &v);
    EXPECT_EQ(v, kGpuTaddressWrap);
    GpuViewport vp;
    device->GetViewport(&vp);
    EXPECT_EQ(vp.width, 64u);
    EXPECT_EQ(vp.height, 48u);
    EXPECT_EQ(vp.maxZ, 1.0f);
}

TEST_F(GpuRecording, CallsAreListedInOrderAndCountedByState) {
    device->SetRenderState(kGpuRsLighting, 0);
    device->SetTextureStageState(1, kGpuTssColorOp, kGpuTopAdd);
    device->SetRenderState(kGpuRsLighting, 1);
    device->SetSamplerState(2, kGpuSampMipFilter, kGpuTexfNone);
    // This is a reference into the recorder, so the entries have to be read before clear() empties
    // the list.
    const auto& calls = recorder->calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].call, kGpuCallSetRenderState);
    EXPECT_EQ(calls[1].call, kGpuCallSetTextureStageState);
    EXPECT_EQ(calls[1].a, 1u);
    EXPECT_EQ(calls[1].c, static_cast<std::uint32_t>(kGpuTopAdd));
    // The count goes by call and state, whatever the value: lighting was set to 0 and then to 1,
    // which makes 2. The stage or sampler number is not part of the question either.
    EXPECT_EQ(recorder->countState(kGpuCallSetRenderState, kGpuRsLighting), 2u);
    EXPECT_EQ(recorder->countState(kGpuCallSetSamplerState, kGpuSampMipFilter), 1u);
    EXPECT_EQ(recorder->countState(kGpuCallSetTextureStageState, kGpuTssColorOp), 1u);
    recorder->clear();
    EXPECT_TRUE(recorder->calls().empty());
    std::uint32_t v;
    device->GetRenderState(kGpuRsLighting, &v);
    EXPECT_EQ(v, 1u) << "clearing the lists keeps the states";
}

TEST_F(GpuRecording, OutOfRangeStatesAreRefusedAndNotListed) {
    EXPECT_EQ(device->SetRenderState(static_cast<GpuRenderState>(256), 1), kGpuErrInvalidCall);
    EXPECT_EQ(device->SetTextureStageState(8, kGpuTssColorOp, 1), kGpuErrInvalidCall);
    EXPECT_EQ(device->SetSamplerState(0, static_cast<GpuSamplerState>(14), 1), kGpuErrInvalidCall);
    EXPECT_EQ(device->SetTransform(kGpuTsTexture0 + 8, nullptr), kGpuErrInvalidCall);
    GpuMatrix m = {};
    // The matrix itself is valid, so only the world matrix index can be the reason for the
    // refusal.
    EXPECT_EQ(device->SetTransform(gpuTsWorldMatrix(4), &m), kGpuErrInvalidCall);
    EXPECT_EQ(device->LightEnable(8, true), kGpuErrInvalidCall);
    // The default viewport is 64 wide, so this one reaches a single pixel too far; its height and
    // depth range are acceptable.
    GpuViewport tooWide{0, 0, 65, 48, 0.0f, 1.0f};
    EXPECT_EQ(device->SetViewport(&tooWide), kGpuErrInvalidCall);
    // The checks come before the recording, so the refused calls leave no trace in the list.
    EXPECT_TRUE(recorder->calls().empty());
}

TEST_F(GpuRecording, EachDrawKeepsTheStateItRanUnder) {
    GpuHold<GpuVertexBuffer> vb(triangleBuffer());
    device->SetFVF(kGpuFvfXyz | kGpuFvfDiffuse);
    device->SetStreamSource(0, vb, 0, 16);
    ASSERT_EQ(device->BeginScene(), kGpuOk);
    // Fog is on for the first draw and off for the second. The first record must still say 1 at
    // the end, which holds only if the state is copied at the draw.
    device->SetRenderState(kGpuRsFogEnable, 1);
    GpuMatrix world = {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {5, 6, 7, 1}}};
    device->SetTransform(kGpuTsWorld, &world);
    EXPECT_EQ(device->DrawPrimitive(kGpuPtTriangleList, 0, 1), kGpuOk);
    device->SetRenderState(kGpuRsFogEnable, 0);
    EXPECT_EQ(device->DrawPrimitive(kGpuPtTriangleList, 0, 1), kGpuOk);
    device->EndScene();
    const auto& draws = recorder->draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].state.renderStates[kGpuRsFogEnable], 1u);
    EXPECT_EQ(draws[1].state.renderStates[kGpuRsFogEnable], 0u);
    // Row 3 of the matrix holds the translation (5, 6, 7), so its second entry is 6.
    EXPECT_EQ(draws[0].state.world[0].m[3][1], 6.0f);
    EXPECT_EQ(draws[0].state.streams[0], vb.p);
    EXPECT_EQ(draws[0].state.fvf, kGpuFvfXyz | kGpuFvfDiffuse);
    EXPECT_EQ(draws[0].vertexCount, 3u);
    // An accepted draw appears twice in the recorder: as an entry in the call list and as a full
    // record in draws().
    EXPECT_EQ(recorder->count(kGpuCallDraw), 2u);
}

// A draw that would read outside its buffers, or without what it needs, is refused and never
// reaches the back end.
TEST_F(GpuRecording, DrawsThatWouldReadOutsideTheirBuffersAreRefused) {
    GpuHold<GpuVertexBuffer> vb(triangleBuffer());
    GpuHold<GpuIndexBuffer> ib;
    // Twelve bytes hold six 16-bit indices, enough for two triangles.
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, kGpuFmtIndex16, kGpuPoolManaged, ib.out()), kGpuOk);
    std::uint16_t* idx = nullptr;
    ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0);
    // The first triangle, 0 1 2, fits the three vertices of the buffer; the second, 0 2 7, does
    // not.
    idx[0] = 0, idx[1] = 1, idx[2] = 2, idx[3] = 0, idx[4] = 2, idx[5] = 7;
    ib->Unlock();
    device->SetFVF(kGpuFvfXyz | kGpuFvfDiffuse);
    device->SetStreamSource(0, vb, 0, 16);
    device->SetIndices(ib);
    // Format, stream and indices are already set, so the missing scene is the only reason for this
    // refusal.
    EXPECT_EQ(device->DrawPrimitive(kGpuPtTriangleList, 0, 1), kGpuErrInvalidCall) << "outside a scene";
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitive(kGpuPtTriangleList, 0, 2), kGpuErrInvalidCall) << "6 vertices of 3";
    // Starting at vertex 1, the triangle needs vertices 1 to 3, but the last one is 2.
    EXPECT_EQ(device->DrawPrimitive(kGpuPtTriangleList, 1, 1), kGpuErrInvalidCall);
    EXPECT_EQ(device->DrawPrimitive(kGpuPtTriangleList, 0, 0), kGpuErrInvalidCall) << "nothing to draw";
    // The one draw here that is accepted: indices 0 1 2 with no base vertex stay within the
    // buffer.
    EXPECT_EQ(device->DrawIndexedPrimitive(kGpuPtTriangleList, 0, 0, 3, 0, 1), kGpuOk);
    // The index values themselves are looked at: starting at index 3 reads 0 2 7, which lies
    // within the index buffer but points past the vertices.
    EXPECT_EQ(device->DrawIndexedPrimitive(kGpuPtTriangleList, 0, 0, 3, 3, 1), kGpuErrInvalidCall) << "index 7";
    // Starting at index 4 needs indices 4 to 6, but the last one is 5.
    EXPECT_EQ(device->DrawIndexedPrimitive(kGpuPtTriangleList, 0, 0, 3, 4, 1), kGpuErrInvalidCall) << "past the indices";
    // The base vertex is added to each index, so index 2 becomes vertex 3, one too many; with -1
    // below, index 0 would come before the buffer.
    EXPECT_EQ(device->DrawIndexedPrimitive(kGpuPtTriangleList, 1, 0, 3, 0, 1), kGpuErrInvalidCall) << "base vertex";
    EXPECT_EQ(device->DrawIndexedPrimitive(kGpuPtTriangleList, -1, 0, 3, 0, 1), kGpuErrInvalidCall);
    // Position and colour take 12 + 4 = 16 bytes, so a stride of 12 is too small. The right stride
    // is set again afterwards, so that the lock is the only fault in the next check.
    device->SetStreamSource(0, vb, 0, 12);
    EXPECT_EQ(device->DrawPrimitive(kGpuPtTriangleList, 0, 1), kGpuErrInvalidCall) << "stride below the format";
    device->SetStreamSource(0, vb, 0, 16);
    void* p;
    vb->Lock(0, 0, &p, 0);
    EXPECT_EQ(device->DrawPrimitive(kGpuPtTriangleList, 0, 1), kGpuErrInvalidCall) << "locked";
    vb->Unlock();
    device->SetStreamSource(0, nullptr, 0, 0);
    EXPECT_EQ(device->DrawPrimitive(kGpuPtTriangleList, 0, 1), kGpuErrInvalidCall) << "no stream";
    device->EndScene();
    // Only the accepted indexed draw was recorded.
    EXPECT_EQ(recorder->draws().size(), 1u);
}

TEST_F(GpuRecording, ADrawFromMemoryUnbindsStreamZero) {
    GpuHold<GpuVertexBuffer> vb(triangleBuffer());
    // Five floats make 20 bytes, the size of a transformed position (16) and a colour (4). The
    // zeros do not matter, as the test looks only at the record and the bindings.
    float quad[4][5] = {};
    device->SetFVF(kGpuFvfXyzRhw | kGpuFvfDiffuse | gpuFvfTex(0));
    device->SetStreamSource(0, vb, 0, 16);
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitiveUP(kGpuPtTriangleStrip, 2, quad, 20), kGpuOk);
    device->EndScene();
    // The variables start with other values than the expected ones, so the null and the 0 must
    // come from GetStreamSource.
    GpuVertexBuffer* bound = vb;
    std::uint32_t offset = 1, stride = 1;
    device->GetStreamSource(0, &bound, &offset, &stride);
    EXPECT_EQ(bound, nullptr);
    EXPECT_EQ(stride, 0u);
    ASSERT_EQ(recorder->draws().size(), 1u);
    EXPECT_EQ(recorder->draws()[0].kind, kGpuDrawPrimitiveUp);
    EXPECT_EQ(recorder->draws()[0].vertexCount, 4u);
    EXPECT_EQ(recorder->draws()[0].stride, 20u);
}

TEST_F(GpuRecording, LimitsKeepTheListsBounded) {
    // The first limit is for calls, the second for draw records. Three draws with room for one
    // record are sure to drop something.
    recorder->setLimits(3, 1);
    GpuHold<GpuVertexBuffer> vb(triangleBuffer());
    device->SetFVF(kGpuFvfXyz | kGpuFvfDiffuse);
    device->SetStreamSource(0, vb, 0, 16);
    device->BeginScene();
    for (int i = 0; i < 3; ++i) device->DrawPrimitive(kGpuPtTriangleList, 0, 1);
    EXPECT_EQ(recorder->calls().size(), 3u);
    EXPECT_EQ(recorder->draws().size(), 1u);
    EXPECT_GT(recorder->dropped(), 0u);
}

TEST_F(GpuRecording, AVertexFormatAndADeclarationReplaceEachOther) {
    GpuVertexElement elements[] = {{0, 0, kGpuDeclFloat3, 0, kGpuDeclUsagePosition, 0},
                                   {0, 12, kGpuDeclFloat3, 0, kGpuDeclUsageNormal, 0},
                                   kGpuDeclEnd};
    GpuHold<GpuVertexDeclaration> decl;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, decl.out()), kGpuOk);
    std::uint32_t count = 0;
    decl->GetDeclaration(nullptr, &count);
    // The count includes the end marker: two elements and kGpuDeclEnd make 3. Passing null for the
    // elements asks for the count alone.
    EXPECT_EQ(count, 3u);
    device->SetFVF(kGpuFvfXyz);
    device->SetVertexDeclaration(decl);
    // Starts at 1, so the 0 checked below must have been written: setting a declaration clears the
    // vertex format.
    std::uint32_t fvf = 1;
    device->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0u);
    device->SetFVF(kGpuFvfXyz | kGpuFvfNormal);
    GpuVertexDeclaration* bound = decl;
    device->GetVertexDeclaration(&bound);
    EXPECT_EQ(bound, nullptr);
    // This differs from the accepted position element only in its first number, 2 instead of 0, so
    // that number is what gets it refused.
    GpuVertexElement bad[] = {{2, 0, kGpuDeclFloat3, 0, kGpuDeclUsagePosition, 0}, kGpuDeclEnd};
    GpuHold<GpuVertexDeclaration> refused;
    EXPECT_EQ(device->CreateVertexDeclaration(bad, refused.out()), kGpuErrInvalidCall);
}

TEST(GpuFormats, VertexStridesCountEveryPartAndTheTextureCoordinateSizes) {
    // A coordinate set counts two floats unless a size is given. The second row is 16 + 4 + 8 =
    // 28, and the fourth 16 + 12 + 4 + 4 + 16 = 52. Marking the last beta as a colour adds
    // nothing: 12 + 16 stays 28. A normal without a position gives 0.
    struct Case {
        std::uint32_t fvf, stride;
    } cases[] = {
        {kGpuFvfXyz, 12},
        {kGpuFvfXyzRhw | kGpuFvfDiffuse | gpuFvfTex(1), 28},
        {kGpuFvfXyz | kGpuFvfNormal | gpuFvfTex(1), 32},
        {kGpuFvfXyzB1 | kGpuFvfNormal | kGpuFvfDiffuse | kGpuFvfSpecular | gpuFvfTex(2), 52},
        {kGpuFvfXyzB4 | kGpuFvfLastBetaColor, 28},
        {kGpuFvfXyz | gpuFvfTex(2) | gpuFvfTexCoordSize1(0) | gpuFvfTexCoordSize3(1), 12 + 4 + 12},
        {kGpuFvfXyz | gpuFvfTex(1) | gpuFvfTexCoordSize4(0), 28},
        {kGpuFvfXyz | kGpuFvfPSize, 16},
        {kGpuFvfNormal, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(gpuFvfStride(c.fvf), c.stride) << std::hex << c.fvf;
}

// Lists multiply and strips or fans add: 4 listed triangles take 12 vertices, a fan of 3 takes 3 +
// 2 = 5, a line strip of 3 takes 4. An unknown type gives 0.
TEST(GpuFormats, PrimitiveCountsTakeTheirVertices) {
    EXPECT_EQ(gpuPrimitiveVertexCount(kGpuPtTriangleList, 4), 12u);
    EXPECT_EQ(gpuPrimitiveVertexCount(kGpuPtTriangleStrip, 2), 4u);
    EXPECT_EQ(gpuPrimitiveVertexCount(kGpuPtTriangleFan, 3), 5u);
    EXPECT_EQ(gpuPrimitiveVertexCount(kGpuPtLineList, 375), 750u);
    EXPECT_EQ(gpuPrimitiveVertexCount(kGpuPtLineStrip, 3), 4u);
    EXPECT_EQ(gpuPrimitiveVertexCount(kGpuPtPointList, 1), 1u);
    EXPECT_EQ(gpuPrimitiveVertexCount(static_cast<GpuPrimitiveType>(9), 1), 0u);
}

}  // namespace

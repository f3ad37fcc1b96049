// Blend kinds, depth and sky presets, fog, the device light slots, software lighting and the debug
// primitives.
#include "device_fixture.h"

#include <cmath>

namespace {
// Builds the record that the light tests start from. Fields not set here keep their
// value-initialised defaults, and a test that needs cone angles or a linear attenuation term sets
// them on its own copy. The constant attenuation of 1 and intensity of 1 leave the colour
// unscaled, so expected sums can be worked out by hand. The direction points down, towards
// vertices whose normal points up.
LightRecord light(GpuLightType type, float x, float y, float z, float range = 100.0f) {
    LightRecord r{};
    r.light.type = type;
    r.light.diffuse = GpuColorValue{1.0f, 0.5f, 0.25f, 1.0f};
    r.light.ambient = GpuColorValue{0.1f, 0.1f, 0.1f, 0.0f};
    r.light.position = GpuVector{x, y, z};
    r.light.direction = GpuVector{0.0f, -1.0f, 0.0f};
    r.light.range = range;
    r.light.attenuation0 = 1.0f;
    r.intensity = 1.0f;
    return r;
}

// The default normal points straight up, so a light directly above gives n.l = 1. The software
// lighting test changes the weight afterwards on its own vertex.
LitVertex vertexAt(float x, float y, float z, float nx = 0, float ny = 1, float nz = 0) {
    return LitVertex{x, y, z, nx, ny, nz, 1.0f, 0, 0, 0};
}
}  // namespace

TEST_F(DeviceTest, BlendKinds) {
    open();
    // Kinds 0 to 2 blend by source alpha and turn the alpha test on; kinds 3 to 7 leave it off.
    struct {
        int kind;
        std::uint32_t source, destination, operation, alphaTest;
    } const kinds[] = {
        {0, kGpuBlendSrcAlpha, kGpuBlendOne, kGpuBlendOpAdd, 1},
        {1, kGpuBlendSrcAlpha, kGpuBlendOne, kGpuBlendOpSubtract, 1},
        {2, kGpuBlendSrcAlpha, kGpuBlendInvSrcAlpha, kGpuBlendOpAdd, 1},
        {3, kGpuBlendZero, kGpuBlendSrcColor, kGpuBlendOpAdd, 0},
        {4, kGpuBlendOne, kGpuBlendOne, kGpuBlendOpMax, 0},
        {5, kGpuBlendOne, kGpuBlendOne, kGpuBlendOpMin, 0},
        {6, kGpuBlendBlendFactor, kGpuBlendInvBlendFactor, kGpuBlendOpAdd, 0},
        {7, kGpuBlendZero, kGpuBlendOne, kGpuBlendOpAdd, 0},
    };
    for (const auto& k : kinds) {
        // The reset turns alpha blending and the alpha test off, so the checks below see what this
        // kind set and not what the previous pass left behind.
        low->ResetBlend();
        low->SetBlendMode(k.kind, 2);
        EXPECT_EQ(renderState(kGpuRsAlphaBlendEnable), 1u) << k.kind;
        EXPECT_EQ(renderState(kGpuRsSrcBlend), k.source) << k.kind;
        EXPECT_EQ(renderState(kGpuRsDestBlend), k.destination) << k.kind;
        EXPECT_EQ(renderState(kGpuRsBlendOp), k.operation) << k.kind;
        EXPECT_EQ(renderState(kGpuRsAlphaTestEnable), k.alphaTest) << k.kind;
        // The compare function and reference matter only while the test is on, so they are checked
        // for kinds 0 to 2 alone. With "greater" and 4, an alpha of 4 is rejected and 5 passes.
        if (k.alphaTest) {
            EXPECT_EQ(renderState(kGpuRsAlphaFunc), kGpuCmpGreater);
            EXPECT_EQ(renderState(kGpuRsAlphaRef), 4u);
        }
    }
}

TEST_F(DeviceTest, BlendKindPastSevenKeepsThePreviousOne) {
    open();
    // Kind 4 uses the Max operation, which no other kind in the table above shares, so a fall-back
    // to another kind would show in the check.
    low->SetBlendMode(4, 2);
    low->SetBlendMode(9, 2);
    EXPECT_EQ(renderState(kGpuRsBlendOp), kGpuBlendOpMax);
    EXPECT_EQ(renderState(kGpuRsAlphaBlendEnable), 1u);
}

// The alpha test follows the kind just set, never the one before it.
TEST_F(DeviceTest, BlendKindWithoutAlphaTestTurnsTheTestOff) {
    open();
    // Runs all 15 pairs of a kind with the alpha test and a kind without it, in both directions,
    // because a stale flag shows only when the two kinds differ.
    for (int tested = 0; tested <= 2; ++tested)
        for (int untested = 3; untested <= 7; ++untested) {
            low->SetBlendMode(tested, 2);
            ASSERT_EQ(renderState(kGpuRsAlphaTestEnable), 1u) << tested;
            low->SetBlendMode(untested, 2);
            EXPECT_EQ(renderState(kGpuRsAlphaTestEnable), 0u) << tested << " then " << untested;
            low->SetBlendMode(9, 2);
            EXPECT_EQ(renderState(kGpuRsAlphaTestEnable), 0u) << "a kind past 7 keeps " << untested << "'s";
            low->SetBlendMode(tested, 2);
            low->SetBlendMode(9, 2);
            EXPECT_EQ(renderState(kGpuRsAlphaTestEnable), 1u) << "a kind past 7 keeps " << tested << "'s";
        }
}

TEST_F(DeviceTest, BlendFactorKindSetsTheKeptFactor) {
    open();
    low->SetBlendFactor(0x80402010u);
    EXPECT_EQ(renderState(kGpuRsBlendFactor), 0x80402010u);
    // Overwrites the factor on the device behind the layer's back. The check below can then pass
    // only if selecting kind 6 sends the kept factor again.
    device()->SetRenderState(kGpuRsBlendFactor, 0);
    low->SetBlendMode(6, 2);
    EXPECT_EQ(renderState(kGpuRsBlendFactor), 0x80402010u);
}

// The second argument of SetBlendMode picks the depth use: 2 tests and writes, 1 tests without
// writing, 0 turns the depth test off. ResetBlend brings back testing and writing and turns
// blending off.
TEST_F(DeviceTest, BlendDepthModes) {
    open();
    low->SetBlendMode(3, 2);
    EXPECT_EQ(renderState(kGpuRsZEnable), kGpuZbTrue);
    EXPECT_EQ(renderState(kGpuRsZWriteEnable), 1u);
    EXPECT_EQ(renderState(kGpuRsAlphaTestEnable), 0u);
    low->SetBlendMode(2, 1);
    EXPECT_EQ(renderState(kGpuRsZEnable), kGpuZbTrue);
    EXPECT_EQ(renderState(kGpuRsZWriteEnable), 0u);
    low->SetBlendMode(0, 0);
    EXPECT_EQ(renderState(kGpuRsZEnable), kGpuZbFalse);
    low->ResetBlend();
    EXPECT_EQ(renderState(kGpuRsZEnable), kGpuZbTrue);
    EXPECT_EQ(renderState(kGpuRsZWriteEnable), 1u);
    EXPECT_EQ(renderState(kGpuRsAlphaBlendEnable), 0u);
    EXPECT_EQ(renderState(kGpuRsAlphaTestEnable), 0u);
    // The kept state goes back to the device as it was kept.
    device()->SetRenderState(kGpuRsAlphaBlendEnable, 1);
    low->ApplyBlendState();
    EXPECT_EQ(renderState(kGpuRsAlphaBlendEnable), 0u);
    // The same round trip with a blend that is on: the device is forced to Add, and
    // ApplyBlendState must bring back the Min of kind 5.
    low->SetBlendMode(5, 2);
    device()->SetRenderState(kGpuRsBlendOp, kGpuBlendOpAdd);
    low->ApplyBlendState();
    EXPECT_EQ(renderState(kGpuRsBlendOp), kGpuBlendOpMin);
}

// The presets are judged by the compare function and the write flag. With Always a pixel passes
// whatever depth is stored, and with writes off it leaves that depth unchanged.
TEST_F(DeviceTest, DepthPresets) {
    open();
    low->DisableDepth();
    EXPECT_EQ(renderState(kGpuRsZFunc), kGpuCmpAlways);
    EXPECT_EQ(renderState(kGpuRsZWriteEnable), 0u);
    low->EnableDepth();
    EXPECT_EQ(renderState(kGpuRsZFunc), kGpuCmpLessEqual);
    EXPECT_EQ(renderState(kGpuRsZWriteEnable), 1u);
}

TEST_F(DeviceTest, FogAndItsBrightenedColour) {
    open();
    // Starting from no bits lets the later comparison with kChangedFog prove that SetFog raises
    // that bit and no other.
    low->ClearChangeBits(~0u);
    low->SetFog(FogRecord{0x101, 100.0f, 2000.0f, 0xFF0A46C8u});  // R 10, G 70, B 200
    EXPECT_EQ(renderState(kGpuRsFogEnable), 1u);
    // Render states are 32-bit integers; the fog distances are stored in them as the bits of a
    // float and have to be converted back before comparing.
    EXPECT_EQ(gpuBitsFloat(renderState(kGpuRsFogStart)), 100.0f);
    EXPECT_EQ(gpuBitsFloat(renderState(kGpuRsFogEnd)), 2000.0f);
    EXPECT_EQ(renderState(kGpuRsFogColor), 0xFF0A46C8u);
    // The channels come out four times as bright and stop at 255: 10 becomes 40 (0x28), while 70
    // and 200 would give 280 and 800 and both become 0xFF. The top byte is 0, not the 0xFF of the
    // input.
    EXPECT_EQ(low->BrightenedFogColour(), 0x0028FFFFu);
    EXPECT_EQ(low->ChangeBits(), C3DLow::kChangedFog);
    FogRecord out{};
    low->GetFog(&out);
    EXPECT_EQ(out.enabled, 0x101u);
    EXPECT_EQ(out.end, 2000.0f);
    low->SetFog(FogRecord{0x100, 1.0f, 2.0f, 0});  // only the low byte counts
    EXPECT_EQ(renderState(kGpuRsFogEnable), 0u);
    EXPECT_EQ(gpuBitsFloat(renderState(kGpuRsFogStart)), 100.0f) << "nothing else is set";
}

TEST_F(DeviceTest, SkyDrawsAroundTheCameraWithoutFogOrDepth) {
    open();
    Matrix44 view;
    view.setIdentity();
    // The translation sits in row 3 of the matrix, so these two values are the part of the view
    // that the sky must lose while the rest stays.
    view.at(3, 0) = 10;
    view.at(3, 2) = -20;
    low->SetViewMatrix(view, nullptr);
    // Fog has to be on beforehand, otherwise neither its switching off in BeginSky nor its return
    // in EndSky could be seen.
    low->SetFog(FogRecord{1, 1, 2, 0});
    low->BeginSky();
    GpuMatrix deviceView;
    device()->GetTransform(kGpuTsView, &deviceView);
    EXPECT_EQ(deviceView.m[3][0], 0.0f);
    EXPECT_EQ(deviceView.m[3][2], 0.0f);
    EXPECT_EQ(deviceView.m[0][0], 1.0f);
    EXPECT_EQ(low->GetViewMatrix().at(3, 0), 10.0f) << "the kept view stays";
    EXPECT_EQ(renderState(kGpuRsZFunc), kGpuCmpAlways);
    EXPECT_EQ(renderState(kGpuRsZWriteEnable), 0u);
    EXPECT_EQ(renderState(kGpuRsFogEnable), 0u);
    // EndSky puts the kept view back on the device, which works because BeginSky changed only the
    // device's copy.
    low->EndSky();
    device()->GetTransform(kGpuTsView, &deviceView);
    EXPECT_EQ(deviceView.m[3][2], -20.0f);
    EXPECT_EQ(renderState(kGpuRsZFunc), kGpuCmpLessEqual);
    EXPECT_EQ(renderState(kGpuRsZWriteEnable), 1u);
    EXPECT_EQ(renderState(kGpuRsFogEnable), 1u);
}

TEST_F(DeviceTest, ActiveLightsFillAtMostEightSlots) {
    open();
    // Lighting must be on, since turning it off replaces the lights in the device slots with
    // neutral ones.
    low->SetLighting(true, false);
    std::vector<LightRecord> records;
    // Record i sits at x = i, so the position read back from a slot tells which record it holds.
    // Records 1 and 2 get types 4 and 5, which reach the device as a point and a spot light.
    for (int i = 0; i < 10; ++i) records.push_back(light(i == 1 ? static_cast<GpuLightType>(4) : kGpuLightPoint, i, 0, 0));
    records[2].light.type = static_cast<GpuLightType>(5);
    EXPECT_EQ(low->SetLights(records.data(), 10), -1);
    const std::int32_t all[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Ten indices meet eight slots: records 0 to 7 are set and the last two entries are dropped.
    low->SetActiveLights(all, 10);
    for (std::uint32_t s = 0; s < 8; ++s) {
        bool on = false;
        device()->GetLightEnable(s, &on);
        EXPECT_TRUE(on) << s;
        GpuLight l;
        device()->GetLight(s, &l);
        EXPECT_EQ(l.position.x, static_cast<float>(s));
    }
    GpuLight l;
    device()->GetLight(1, &l);
    EXPECT_EQ(l.type, kGpuLightPoint) << "dynamic point lights are points to the device";
    device()->GetLight(2, &l);
    EXPECT_EQ(l.type, kGpuLightSpot);
    // The type is translated on the way to the device, not in the caller's table.
    EXPECT_EQ(records[1].light.type, 4u) << "the record keeps its own type";
    recorder->clear();
    low->SetActiveLights(all, 3);
    EXPECT_EQ(recorder->count(kGpuCallSetLight), 0u) << "slots that hold their record are not set again";
    // Slots 0 to 2 stay as they are, and slots 3 to 7 are switched off with one call each.
    EXPECT_EQ(recorder->count(kGpuCallLightEnable), 5u);
    for (std::uint32_t s = 0; s < 8; ++s) {
        bool on = false;
        device()->GetLightEnable(s, &on);
        EXPECT_EQ(on, s < 3) << s;
    }
    // Slots are filled by position in the list, not by record index: slot 0 now takes record 5, so
    // its x changes from 0 to 5.
    const std::int32_t shifted[2] = {5, 0};
    low->SetActiveLights(shifted, 2);
    device()->GetLight(0, &l);
    EXPECT_EQ(l.position.x, 5.0f);
    // After a new table the slots are set again.
    low->SetLights(records.data(), 10);
    recorder->clear();
    low->SetActiveLights(shifted, 2);
    // The list and the records are the same as before, yet both slots are sent, because a slot is
    // only skipped while the table it was filled from is still the current one.
    EXPECT_EQ(recorder->count(kGpuCallSetLight), 2u);
}

TEST_F(DeviceTest, LightIndexOutsideTheTableLeavesItsSlotDark) {
    open();
    LightRecord one = light(kGpuLightPoint, 0, 0, 0);
    low->SetLights(&one, 1);
    const std::int32_t indices[2] = {0, 3};
    low->SetActiveLights(indices, 2);
    // Starts as true so that the false below has to come from the device.
    bool on = true;
    device()->GetLightEnable(1, &on);
    EXPECT_FALSE(on);
    // A mode change forgets the table; the list that follows reads nothing of it.
    low->SetLights(nullptr, 0);
    // With a count of 0 even index 0 lies outside the table, so slot 0, lit a moment ago, must go
    // dark too.
    low->SetActiveLights(indices, 2);
    device()->GetLightEnable(0, &on);
    EXPECT_FALSE(on);
}

TEST_F(DeviceTest, LightingSwitchesOnceAndTurnsLightsNeutralWhenOff) {
    open();
    LightRecord one = light(kGpuLightSpot, 1, 2, 3);
    low->SetLights(&one, 1);
    const std::int32_t index = 0;
    low->SetActiveLights(&index, 1);
    // Cleared after the setup so that the counts below cover the SetLighting calls alone. They add
    // up from here to the end: one for off, a second for on again, a third for the forced call.
    recorder->clear();
    low->SetLighting(true, false);
    low->SetLighting(true, false);
    EXPECT_EQ(recorder->countState(kGpuCallSetRenderState, kGpuRsLighting), 0u) << "on already since the default states";
    low->SetLighting(false, false);
    low->SetLighting(false, false);
    EXPECT_EQ(recorder->countState(kGpuCallSetRenderState, kGpuRsLighting), 1u);
    bool on = true;
    device()->GetLightEnable(0, &on);
    EXPECT_FALSE(on);
    // While lighting is off, slot 0 holds a directional light along x with range 200 in place of
    // the spot light.
    GpuLight l;
    device()->GetLight(0, &l);
    EXPECT_EQ(l.type, kGpuLightDirectional);
    EXPECT_EQ(l.direction.x, 1.0f);
    EXPECT_EQ(l.range, 200.0f);
    low->SetLighting(true, false);
    device()->GetLightEnable(0, &on);
    EXPECT_TRUE(on) << "turning on sets the kept list again";
    device()->GetLight(0, &l);
    EXPECT_EQ(l.type, kGpuLightSpot);
    // The second argument sends the state even though lighting is already on.
    low->SetLighting(true, true);
    EXPECT_EQ(recorder->countState(kGpuCallSetRenderState, kGpuRsLighting), 3u) << "forced";
}

TEST_F(DeviceTest, SoftwareLighting) {
    open();
    low->SetAmbient(0xFF336699u);
    std::vector<LightRecord> records = {
        light(kGpuLightPoint, 0, 10, 0, 5),    // 0: ten units away, range 5
        light(kGpuLightPoint, 0, 4, 0, 5),     // 1: in range, straight above
        light(kGpuLightDirectional, 0, 0, 0),  // 2: down
        light(kGpuLightSpot, 0, 4, 0, 50),     // 3: a cone pointing down
        light(static_cast<GpuLightType>(4), 0, 1, 0),
    };
    records[1].light.attenuation1 = 0.25f;  // att = 1 / (1 + 0.25 x 4) = 0.5
    // Both cone angles are full angles. The lighting compares against the cosines of their halves,
    // 0.2 and 0.4, as the expected values further down show.
    records[3].light.theta = 0.4f;
    records[3].light.phi = 0.8f;
    records[2].intensity = 2.0f;
    low->SetLights(records.data(), static_cast<int>(records.size()));
    const float ar = 0x33 / 255.0f, ag = 0x66 / 255.0f, ab = 0x99 / 255.0f;

    // Lights one vertex in place and returns it; v is taken by value, so the caller's vertex stays
    // unlit and can be used again. weighted is an index into the light table, not a position in
    // indices, and the default of -1 matches no light.
    auto lit = [&](std::vector<std::int32_t> indices, LitVertex v, int weighted = -1, const Matrix44* object = nullptr) {
        low->LightVertices(&v, 1, indices.data(), static_cast<int>(indices.size()), weighted, object);
        return v;
    };
    LitVertex v = lit({0}, vertexAt(0, 0, 0));
    EXPECT_FLOAT_EQ(v.r, ar) << "a light out of range leaves the ambient colour";
    EXPECT_FLOAT_EQ(v.b, ab);
    v = lit({1}, vertexAt(0, 0, 0));
    // Red is 0.2 + 0.5 x (1 x 1 + 0.1) = 0.75. Attenuation scales the light's diffuse and ambient
    // parts together, while the scene ambient is added unscaled.
    EXPECT_FLOAT_EQ(v.r, ar + 0.5f * (1.0f + 0.1f));
    EXPECT_FLOAT_EQ(v.g, ag + 0.5f * (0.5f + 0.1f));
    v = lit({1}, vertexAt(0, 0, 0, 0, -1, 0));
    // n.l is -1 here and counts as 0, so the diffuse part cannot darken the vertex; the light's
    // own ambient still adds 0.05.
    EXPECT_FLOAT_EQ(v.r, ar + 0.5f * 0.1f) << "facing away: ambient only";
    v = lit({2}, vertexAt(0, 0, 0));
    // The sum is 0.2 + 2 x 1.1 = 2.4, so the result is not limited to 1.
    EXPECT_FLOAT_EQ(v.r, ar + 2.0f * (1.0f + 0.1f)) << "directional, scaled by the intensity";
    LitVertex weightedVertex = vertexAt(0, 0, 0);
    weightedVertex.weight = 0.5f;
    v = lit({2}, weightedVertex, 2);
    EXPECT_FLOAT_EQ(v.r, ar + 2.0f * (0.5f + 0.1f)) << "the weighted light's n.l takes the weight";
    v = lit({2}, weightedVertex, 1);
    EXPECT_FLOAT_EQ(v.r, ar + 2.0f * (1.0f + 0.1f)) << "other lights do not";
    v = lit({3}, vertexAt(0, 0, 0));
    EXPECT_FLOAT_EQ(v.r, ar + 1.0f + 0.1f) << "inside the inner cone";
    // Seen from the light at height 4, this vertex lies 45 degrees off the axis, about 0.785
    // radians and well past the outer half angle of 0.4.
    v = lit({3}, vertexAt(4, 0, 0));
    EXPECT_FLOAT_EQ(v.r, ar) << "outside the outer cone";
    // The vertex at x = 1.3 is sqrt(16 + 1.69) = 4.206 from the light, so rho is 0.951, between
    // cos 0.4 = 0.921 and cos 0.2 = 0.980. The linear falloff is then about 0.51. The asserts
    // below make sure the case really lies between the cones.
    float rho = 4.0f / std::sqrt(16.0f + 1.69f), cosT = std::cos(0.2f), cosP = std::cos(0.4f);
    ASSERT_LT(rho, cosT);
    ASSERT_GT(rho, cosP);
    v = lit({3}, vertexAt(1.3f, 0, 0));
    // Equal to rho because the cone points straight down and the normal straight up, so both
    // angles are the same.
    float nl = 4.0f / std::sqrt(16.0f + 1.69f);
    EXPECT_NEAR(v.r, ar + (rho - cosP) / (cosT - cosP) * (nl * 1.0f + 0.1f), 1e-5f) << "between the cones";
    // Type 4 is one unit above the vertex and would be in range, but the software path skips it
    // even though the device treats it as a point light. Indices 7 and -1 fall outside the five
    // records.
    v = lit({4, 7, -1}, vertexAt(0, 0, 0));
    EXPECT_FLOAT_EQ(v.r, ar) << "other types and indices outside the table add nothing";
    // In object space: the object moved 100 units along x sees the light beside it there too.
    Matrix44 object;
    object.setIdentity();
    object.at(3, 0) = 100;
    v = lit({1}, vertexAt(0, 0, 0), -1, &object);
    EXPECT_FLOAT_EQ(v.r, ar) << "the light is 100 units away from the moved object";
    // Changed without another SetLights call: the layer reads the caller's records, so they must
    // stay alive and in place while the table is in use. The light is now four units above the
    // moved object again, which gives the same 0.5 x 1.1.
    records[1].light.position.x = 100;
    v = lit({1}, vertexAt(0, 0, 0), -1, &object);
    EXPECT_FLOAT_EQ(v.r, ar + 0.5f * 1.1f);
}

TEST_F(DeviceTest, AmbientChangesTheLightBits) {
    open();
    low->ClearChangeBits(~0u);
    low->SetAmbient(0x00102030u);
    EXPECT_EQ(renderState(kGpuRsAmbient), 0x00102030u);
    EXPECT_EQ(low->ChangeBits(), C3DLow::kChangedLights);
}

TEST_F(DeviceTest, DebugLinesAndSphere) {
    open(200, 100, 32, true);
    ASSERT_EQ(low->BeginFrame(), 1);
    // Lighting is on so that the line has something to switch off and put back.
    low->SetLighting(true, false);
    recorder->clear();
    low->DrawLine3D(0, 0, 0, 1, 2, 3, 0xFF00FF00u);
    ASSERT_EQ(recorder->draws().size(), 1u);
    const GpuRecordedDraw& line = recorder->draws()[0];
    EXPECT_EQ(line.type, kGpuPtLineList);
    EXPECT_EQ(line.primitiveCount, 1u);
    // Three floats for the position and four bytes for the colour make 16.
    EXPECT_EQ(line.stride, 16u);
    EXPECT_EQ(line.state.fvf, kGpuFvfXyz | kGpuFvfDiffuse);
    // The recorded state is that of the moment of the draw, whereas renderState below reads the
    // device after it.
    EXPECT_EQ(line.state.renderStates[kGpuRsLighting], 0u);
    EXPECT_EQ(line.state.textures[0], nullptr);
    EXPECT_EQ(renderState(kGpuRsLighting), 1u) << "lighting is back as it was kept";

    low->DrawLine2D(0.5f, 0.25f, 9, 1, 1, 9, 0xFFFFFFFFu);
    ASSERT_EQ(recorder->draws().size(), 2u);
    // The 2D line uses already transformed positions, so the world, view and projection matrices
    // do not touch it.
    EXPECT_EQ(recorder->draws()[1].state.fvf, kGpuFvfXyzRhw | kGpuFvfDiffuse);

    Matrix44 world;
    world.setIdentity();
    world.at(3, 1) = 7;
    low->SetWorldMatrix(world);
    low->SetAmbient(0x00000011u);
    low->DrawWireSphere(3.0f, 0xFF123456u);
    ASSERT_EQ(recorder->draws().size(), 3u);
    const GpuRecordedDraw& sphere = recorder->draws()[2];
    EXPECT_EQ(sphere.primitiveCount, 375u);
    // The sphere gets its colour through the ambient state, which is put back after the draw.
    EXPECT_EQ(sphere.state.renderStates[kGpuRsAmbient], 0xFF123456u);
    EXPECT_EQ(renderState(kGpuRsAmbient), 0x00000011u);
    EXPECT_EQ(sphere.state.world[0].m[0][0], 3.0f);
    // The scale applies before the world's translation, so the 7 stays 7 and does not become 21.
    EXPECT_EQ(sphere.state.world[0].m[3][1], 7.0f);
    EXPECT_EQ(low->GetWorldMatrix().at(1, 1), 3.0f) << "the world stays scaled";

    // Each sphere scales the world it was drawn in, not the last sphere's.
    low->DrawWireSphere(2.0f, 0xFF123456u);
    // Scaling the already scaled world would give 4 here, and the first of the pair would give 6
    // after the radius of 3. Both must give 2.
    low->DrawWireSphere(2.0f, 0xFF123456u);
    world.at(3, 0) = -4;
    low->SetWorldMatrix(world);
    low->DrawWireSphere(0.5f, 0xFF123456u);
    ASSERT_EQ(recorder->draws().size(), 6u);
    // The diagonal scale and the x translation expected for draws 3 to 5, which follow the two
    // lines and the first sphere.
    const float expected[3][2] = {{2.0f, 0.0f}, {2.0f, 0.0f}, {0.5f, -4.0f}};
    for (int i = 0; i < 3; ++i) {
        const GpuMatrix& m = recorder->draws()[3 + static_cast<std::size_t>(i)].state.world[0];
        for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(m.m[axis][axis], expected[i][0]) << "sphere " << i;
        EXPECT_EQ(m.m[3][0], expected[i][1]) << "sphere " << i;
        EXPECT_EQ(m.m[3][1], 7.0f) << "sphere " << i;
    }
    EXPECT_EQ(low->GetWorldMatrix().at(1, 1), 0.5f);

    std::vector<LightRecord> records = {light(kGpuLightPoint, 1, 2, 3), light(kGpuLightDirectional, 0, 0, 0),
                                        light(kGpuLightSpot, 4, 5, 6)};
    low->SetLights(records.data(), 3);
    const std::int32_t active[3] = {0, 1, 2};
    low->SetActiveLights(active, 3);
    recorder->clear();
    low->DrawDebugLights();
    // Two of the three lights are not directional, which makes 2 x 3 = 6 draws.
    ASSERT_EQ(recorder->draws().size(), 6u) << "three lines for each light that is not directional";
    // The kept world still has 7 in this place, so a 0 shows that the light lines do not use it.
    EXPECT_EQ(recorder->draws()[0].state.world[0].m[3][1], 0.0f) << "in world space";
    low->EndFrame();
}

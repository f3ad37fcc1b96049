// What the scene engine draws, as a player sees it: a viewport with a camera over a world node
// whose render instances are a textured mesh read from our own files, drawn frame by frame through
// the device layer on llvmpipe and read back from the screen, against pictures made here.
#include "render/scene/batches/render_technique.h"
#include "render/scene/views/scene_world_fixture.h"

namespace {

const std::uint32_t kBlocks[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};

class SceneDrawing : public SceneWorldTest {
protected:
    // A render object of a square mesh 2 m wide at depth z (metres, facing the camera) with the
    // four-block texture.
    ResourceRef squareObject(float z) {
        // Fine enough that filtering blends the blocks only within a pixel of their edges.
        TextureImage image{64, 64, {}};
        for (std::uint32_t y = 0; y < 64; ++y)
            for (std::uint32_t x = 0; x < 64; ++x) image.pixels.push_back(kBlocks[(y / 32) * 2 + x / 32]);
        writeWholeFile("blocks.dds", ddsOf(image, "DXT1", 1, 1));
        return renderObject(squareMesh("square.scx", prelitTexturedMaterial(0), 0, 0, z),
                            defined(U_TEXTURE, "sourcefile blocks.dds\r\n"));
    }

    // A render object of an untextured version-3 mesh under "objects\meshes" (whose materials are
    // prelit) at depth z: a left square of vertices coloured left and a right one coloured right.
    ResourceRef prelitObject(float z, std::uint32_t left, std::uint32_t right) {
        std::string record = meshMaterialRecord(3, 136, 44);
        const auto put16 = [&record](int at, std::uint16_t v) { std::memcpy(&record[at], &v, 2); };
        const auto putF = [&record](int at, float v) { std::memcpy(&record[at], &v, 4); };
        for (int at : {0x2C, 0x30, 0x32, 0x34, 0x38}) put16(at, 0xFFFF);  // no textures, no lightmap
        for (int at : {0x04, 0x08, 0x0C, 0x10}) putF(at, 1.0f);           // white and opaque
        std::vector<MeshFileVertex> v;
        for (auto [x0, colour] : {std::pair{-1.0f, left}, std::pair{0.0f, right}})
            for (auto [x, y] : {std::pair{x0, 1.0f}, std::pair{x0 + 1, 1.0f}, std::pair{x0 + 1, -1.0f}, std::pair{x0, -1.0f}}) {
                MeshFileVertex m = at(x, y, z, 0, 0);
                m.diffuse = colour;
                v.push_back(m);
            }
        MeshFileWriter w(3);
        w.block(record, v, 44, {0, 3, 2, 0, 2, 1, 4, 7, 6, 4, 6, 5}).endBlocks();
        std::filesystem::create_directories("objects/meshes");
        writeWholeFile("objects/meshes/prelit.scx", w.build());
        return renderObject(defined(U_MESH, "sourcefile objects\\meshes\\prelit.scx\r\n"), nullptr);
    }

    // The instance of object in the world and the camera at the origin looking along -z.
    void showWorld(const ResourceRef& object) {
        instance = instanceOf(object, 0, 0, 0, "square");
        showCamera();
    }

    ResourceRef instance;
};

// Marks the pixels within two of the edges of [x0, x1) x [y0, y1), which rasterisation and the
// texture's filtering (it repeats, so its edges blend with the opposite ones) may give either side.
void skipEdges(std::vector<std::uint8_t>& skip, int x0, int y0, int x1, int y1) {
    for (int y = y0 - 2; y < y1 + 2; ++y)
        for (int x = x0 - 2; x < x1 + 2; ++x)
            if (x >= 0 && y >= 0 && x < kWidth && y < kHeight && (x < x0 + 2 || x >= x1 - 2 || y < y0 + 2 || y >= y1 - 2))
                skip[static_cast<std::size_t>(y) * kWidth + x] = 1;
}

TEST_F(SceneDrawing, AViewDrawsTheTexturedMeshOfItsWorldOverTheFog) {
    showWorld(squareObject(-2.0f));
    // 2 m away with a 90 degree view the 2 m square spans half the height, 48 of 96 pixels.
    const GpuImage shown = frames(10);
    EXPECT_EQ(view()->collection()->batchCount(), 1);
    GpuImage expected(kWidth, kHeight, 0xFF000000u | kFog);
    std::vector<std::uint8_t> skip(kWidth * kHeight, 0);
    const int x0 = 40, y0 = 24, half = 24;
    for (int b = 0; b < 4; ++b) {
        const int bx = x0 + half * (b % 2), by = y0 + half * (b / 2);
        expected.fillRect(bx, by, bx + half, by + half, kBlocks[b]);
        skipEdges(skip, bx, by, bx + half, by + half);
    }
    EXPECT_EQ(gpuCompareImages("scene-view", shown, expected, 8, &skip), "");
}

TEST_F(SceneDrawing, NothingIsShownWhileTheViewWarmsUpAndAHiddenViewportDrawsNothing) {
    showWorld(squareObject(-2.0f));
    const GpuImage warming = frames(3);
    EXPECT_EQ(warming.at(64, 48), 0xFF000000u) << "no frame of the warm-up reaches the screen";
    frames(8);
    EXPECT_EQ(gfx.hideViewport(viewport), 0);
    const GpuImage hidden = frames(2);
    EXPECT_EQ(hidden.at(64, 48), 0xFF000000u | kFog) << "only the fog-coloured background";
    EXPECT_EQ(view()->collection()->batchCount(), 0) << "hiding a viewport releases what its views made";
}

TEST_F(SceneDrawing, AnInstanceThatGoesLeavesNoBatchAndItsTechniqueGoesAtTheNextFrame) {
    showWorld(squareObject(-2.0f));
    frames(10);
    ASSERT_EQ(view()->collection()->batchCount(), 1);
    EXPECT_EQ(RenderTechnique::cachedCount(), 1);
    delete instance.node();
    EXPECT_EQ(view()->collection()->batchCount(), 0) << "the node's records go with it";
    const GpuImage shown = frames(3);
    EXPECT_EQ(RenderTechnique::cachedCount(), 0);
    EXPECT_EQ(shown.at(64, 48), 0xFF000000u | kFog);
}

// The prelit material draws the vertex colour (the file's, in the specular) over the grey of the
// diffuse, so each square shows its own vertices' colour at half strength.
TEST_F(SceneDrawing, APrelitOldVersionMeshShowsItsVertexColours) {
    showWorld(prelitObject(-2.0f, 0xFFFF0000u, 0xFF00FF00u));
    const GpuImage shown = frames(10);
    ASSERT_EQ(view()->collection()->batchCount(), 1);
    GpuImage expected(kWidth, kHeight, 0xFF000000u | kFog);
    std::vector<std::uint8_t> skip(kWidth * kHeight, 0);
    expected.fillRect(40, 24, 64, 72, 0xFF800000u);
    expected.fillRect(64, 24, 88, 72, 0xFF008000u);
    skipEdges(skip, 40, 24, 64, 72);
    skipEdges(skip, 64, 24, 88, 72);
    EXPECT_EQ(gpuCompareImages("prelit-view", shown, expected, 8, &skip), "");
}

}  // namespace

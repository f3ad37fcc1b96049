// Writes the seed corpora of the scene's fuzz targets from our own writers:
//   make_scene_seeds <fuzz/corpus folder>
// scene_mesh: mesh files of every version; skeleton: skeleton texts and animation blocks; ptx and dds:
// textures of every kind of level; texture: image files; particle_def: particle texts of each layout
// with every domain and action; effect_text: a trail definition with every keyword and a flame file
// with every section.
#include "tools/bone_writer.h"
#include "tools/effect_text_writer.h"
#include "tools/material_block_writer.h"
#include "tools/mesh_writer.h"
#include "tools/particle_writer.h"
#include "tools/texture_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// Creates the target's folders first, since ofstream opens files but makes no directories. The
// result is the stream's state after the write, so a path that could not be opened gives false; a
// folder that cannot be created throws instead, because this overload of create_directories takes
// no error code.
bool put(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Sets only the fields that vary between the seeds, and the rest keep the defaults of
// MeshFileVertex. The two weights add up to 1, and the blend indices hold 0 in the lowest byte and
// 1 in the next, one for each weight.
MeshFileVertex vertex(float x, float y, float z, float u, float v) {
    MeshFileVertex m;
    m.position[0] = x, m.position[1] = y, m.position[2] = z;
    m.uv[0][0] = u, m.uv[0][1] = v;
    m.weights[0] = 0.5f, m.weights[1] = 0.5f;
    m.blendIndices = 0x00000100;
    return m;
}

// Fills the image row by row with squares of 4 by 4 pixels, picking the colour by the parity of
// the square's column plus row: pixel (5, 2) is in column 1, row 0, so it takes 0x00FF8020. With
// alpha, the top byte climbs from left to right and stays below 255: at width 16 the last column
// gets 15 * 255 / 16 = 239. Without it, each pixel is opaque.
TextureImage checker(std::uint32_t w, std::uint32_t h, bool alpha) {
    TextureImage image{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            image.pixels.push_back(((x / 4 + y / 4) % 2 ? 0x00FF8020u : 0x002080FFu) |
                                   (alpha ? (x * 255 / w) << 24 : 0xFF000000u));
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_scene_seeds <corpus folder>\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    // Each result is joined with &=, which has no short circuit, so one failed file does not keep
    // the later ones from being written.
    bool ok = true;

    // The corners run around a square of side 10 in the plane y = 0, with texture coordinates from
    // 0 to 1. The index list 0, 1, 2, 0, 2, 3 used below cuts it along the diagonal from corner 0
    // to corner 2.
    const std::vector<MeshFileVertex> quad = {vertex(0, 0, 0, 0, 0), vertex(10, 0, 0, 1, 0), vertex(10, 0, 10, 1, 1),
                                              vertex(0, 0, 10, 0, 1)};
    MeshFileWriter v4;
    // Chunks land in the file in the order of these calls, so each part is written as its part
    // chunk, then vertices, then indices, with a material chunk ahead of it where it has one.
    v4.material(MaterialBlockWriter(0, 0).texture(0x6000000, 0, 0, 3).color(0, 0xFFC08040u).bytes()).staticPart(1);
    v4.vertices(kMeshVertexPosition | kMeshVertexNormal | kMeshVertexDiffuse | kMeshVertexTexSet0, quad);
    v4.indices({0, 1, 2, 0, 2, 3});
    // The final argument of vertices adds 4 bytes that the flags do not announce. The flagged
    // fields take 12 + 8 + 4 + 8 + 8 = 40 bytes, so each record is 44 bytes long, and a reader has
    // to get the stride from the chunk size rather than from the flags.
    v4.material(MaterialBlockWriter(1, 0).texture(0x6000000, 0, 0, 3).texture(0x6000001, 1, 1, 3).bytes())
        .skinnedPart(2, {0, 1}).vertices(
        kMeshVertexPosition | kMeshVertexWeight2 | kMeshVertexBlendIndex | kMeshVertexTexSet0 | (kMeshVertexTexSet0 << 1),
        quad, 4);
    // The indices close the skinned part with a single triangle. The list part that follows has no
    // material chunk of its own and carries positions only, the smallest vertex layout in this
    // file.
    v4.indices({0, 1, 2}).listPart(3, 7, 8).vertices(kMeshVertexPosition, quad).indices({3, 2, 1});
    ok &= put(out / "scene_mesh" / "v4.scx", v4.build());
    for (std::uint32_t version : {1u, 2u, 3u}) {
        MeshFileWriter w(version);
        // The vertex size has to suit the version, because block pads or cuts each record to it.
        // For version 3 it also repeats the stride of 64 given to the material record; versions 1
        // and 2 ignore both the 72 and the 64.
        w.block(meshMaterialRecord(version, 72, 64), quad, version == 3 ? 64 : 52, {0, 1, 2, 0, 2, 3});
        // Only version 3 gets the closing zero word; the files of versions 1 and 2 end right after
        // their block.
        if (version == 3) w.endBlocks();
        ok &= put(out / "scene_mesh" / ("v" + std::to_string(version) + ".scx"), w.build());
    }
    BoneText root{"Bip01", -1}, spine{"Bip01 Spine", 0}, head{"Bip01 Head", 1};
    spine.rows[3][1] = 10;
    head.rows[3][1] = 5;
    // Only head has its limits switched off, so three.txt mixes a bone of that kind with two that
    // keep the default.
    head.limits = false;
    // Two bones, as many as the palette {0, 1} of the skinned part in v4.scx has entries.
    ok &= put(out / "scene_mesh" / "bones.bon", boneFileText({root, spine}));

    ok &= put(out / "skeleton" / "three.txt", skeletonText({root, spine, head}));
    AnimationKey k0, k1;
    k1.time = 0.5f;
    // The two components keep the rotation close to unit length: 0.04 + 0.9604 = 1.0004.
    k1.rotation[0] = 0.2f, k1.rotation[3] = 0.98f;
    // One key list per bone name, in the same order; both bones share the same two keys.
    ok &= put(out / "skeleton" / "walk.anm", animationBlock({"Bip01", "Bip01 Spine"}, {{k0, k1}, {k0, k1}}));

    ok &= put(out / "ptx" / "colour.ptx", PtxWriter().levelsOf(checker(16, 16, false), 3, false).build());
    ok &= put(out / "ptx" / "alpha.ptx", PtxWriter().levelsOf(checker(8, 4, true), 2, true).build());
    // At 4 by 4 the checker is a single square, so this image is one flat colour, 0x002080FF.
    TextureImage grey = checker(4, 4, false);
    ok &= put(out / "ptx" / "grey.ptx", PtxWriter().level(jpegOfColour(grey, 80, true), "", 4, 4).build());
    // The same picture goes through each format, so the three files differ only by what the format
    // code changes.
    for (const char* code : {"DXT1", "DXT3", "DXT5"})
        ok &= put(out / "dds" / (std::string(code) + ".dds"), ddsOf(checker(16, 8, true), code, 3, 3));
    ok &= put(out / "dds" / "one.dds", ddsOf(checker(4, 4, false), "DXT1", 1, 0));
    // Image files: TGA plain and run-length, BMP and JPEG.
    ok &= put(out / "texture" / "small.tga", tgaOf(checker(4, 4, true)));
    ok &= put(out / "texture" / "runs.tga", tgaOf(checker(8, 4, true), true));
    // The odd width matters because BMP rows are padded to a multiple of four bytes: at three
    // bytes per pixel, 5 pixels take 15 bytes and need one more.
    ok &= put(out / "texture" / "small.bmp", bmpOf(checker(5, 3, false)));
    ok &= put(out / "texture" / "small.jpg", jpegOfColour(checker(8, 8, false), 80));
    using D = ParticleDomainText;
    // This is the one particle text built with the constructor's argument set to true; the other
    // two use the default layout. In each chain state() comes before the keys and actions() before
    // the actions, and build() is called last. The keys are spread over point, line, box,
    // triangle, rectangle and sphere, so that one file reaches many domain shapes.
    ok &= put(out / "particle_def" / "smoke.txt", ParticleTextWriter(true)
                                                      .state()
                                                      .key("dimension", {2, 2})
                                                      .key("source_size", D::point(0.2f, 0, 0))
                                                      .key("dest_size", D::line(1, 0, 0, 2, 0, 0))
                                                      .key("source_color", D::box(0.4f, 0.4f, 0.4f, 0.6f, 0.6f, 0.6f))
                                                      .key("source_alpha", D::point(0.8f, 0, 0))
                                                      .key("source_angle", D::of("triangle", {0, 0, 0, 1, 0, 0, 0, 1, 0}))
                                                      .key("texture_offset", D::of("rectangle", {0, 0, 0, 1, 0, 0, 0, 1, 0}))
                                                      .key("lifetime", D::sphere(0, 0, 0, 1, 2))
                                                      .actions()
                                                      .action("source", "puff", {40}, {D::point(0, 0, 0), D::sphere(0, 1, 0, 0.5f, 0.2f)})
                                                      .action("gravity", "rise", {0, 0.5f, 0})
                                                      .action("damping", "drag", {0.9f, 0.9f, 0.9f, 0.01f, 50})
                                                      .action("move", "age", {1, 1})
                                                      .build());
    // Adds what smoke lacks: the plane domain, a type key, and bounce against two different
    // shapes. Its move action takes negative values where smoke's takes positive ones.
    ok &= put(out / "particle_def" / "sparks.txt", ParticleTextWriter()
                                                       .state()
                                                       .key("type", {1})
                                                       .key("velscale", {0.05f})
                                                       .actions()
                                                       .action("directsource", "burst", {300}, {D::point(0, 0, 0), D::sphere(0, 3, 0, 2, 1)})
                                                       .action("gravity", "fall", {0, -9.8f, 0})
                                                       .action("bounce", "floor", {0.2f, 0.5f, 0.1f}, {D::plane(0, 0, 0, 0, 1, 0)})
                                                       .action("bounce", "ball", {0, 1, 0}, {D::sphere(0, 1, 0, 0.5f, 0)})
                                                       .action("move", "age", {-1, -1})
                                                       .build());
    // Here move has an empty value list, the third form of that action next to the positive and
    // negative pairs of the other two texts.
    ok &= put(out / "particle_def" / "debris.txt", ParticleTextWriter()
                                                       .state()
                                                       .key("type", {2})
                                                       .key("dimension", {1, 4})
                                                       .key("angular_velocity", D::box(-3, -3, -3, 3, 3, 3))
                                                       .actions()
                                                       .action("source", "chips", {500}, {D::box(-1, 0, -1, 1, 0, 1), D::point(0, 4, 0)})
                                                       .action("explosion", "blast", {0, 0, 0, 5, 20, 0.5f})
                                                       .action("move", "age", {})
                                                       .build());
    ok &= put(out / "effect_text" / "trail.txt",
              TrailTextWriter(true).maxCount(8).texture(0x1A).width(0.2f, 0.6f).height(0.5f).uvNormal(0, 0, 0.5f, 1).uvEnd(0.5f, 0, 1, 1).fade(0.25f).build());
    // The raw comment line comes ahead of the first section. The four frames divide the range 0 to
    // 1 into equal quarters, each starting where the one before it ends.
    ok &= put(out / "effect_text" / "flame.txt", FlameTextWriter()
                                                     .raw("; flame")
                                                     .frames()
                                                     .frame(0, 0.25f)
                                                     .frame(0.25f, 0.5f)
                                                     .frame(0.5f, 0.75f)
                                                     .frame(0.75f, 1)
                                                     .anims()
                                                     .anim(2, 4, 1)
                                                     .anim(2, 2, 0.5f)
                                                     .config()
                                                     .vscale(0.4f)
                                                     .cutter(true)
                                                     .build());
    // Any single failed put makes the exit code 1, while 2 is kept for wrong usage.
    return ok ? 0 : 1;
}

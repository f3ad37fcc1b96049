// make_fuzz_seeds OUT: writes the seed corpus of the fuzz targets under OUT/<target>/, from our
// own writers. The checked-in fuzz/corpus is made by it.
#include "runtime/media/jpeg.h"
#include "tools/city_layout.h"
#include "tools/class_writer.h"
#include "tools/game_object_writer.h"
#include "tools/material_block_writer.h"
#include "tools/mesh_writer.h"
#include "tools/pack_writer.h"
#include "tools/rfi_writer.h"
#include "tools/road_network_writer.h"
#include "tools/walkway_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
// Makes the folders above the file, then replaces what the file held, so the tool can be run again
// over an existing corpus. Binary mode keeps the bytes as built: zero bytes stay, and "\n" gets no
// "\r" on Windows. If the file cannot be opened the stream is in a failed state, the write does
// nothing and the result is false.
bool put(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
// Turns a writer's byte vector into the string put() takes; built from the range, it keeps zero
// bytes.
std::string str(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Game-object data blocks, as the gameobj target puts them in its pack (whose block starts at
// offset 190: the header, one reference, the table head and two records before it).
bool gameObjectSeeds(const std::filesystem::path& dir) {
    // Results are joined with &= and not &&, so put() still runs for the later seeds after one has
    // failed. The other seed functions and main() do the same.
    bool ok = true;
    ok &= put(dir / "text.bin", GameObjectBlockWriter().words({1, 2}).text("gametype 1\r\nparams speed=3,colour=red\r\n").build());
    // Mixed-case keywords, a hexadecimal type and no line end after the last line, where the seed
    // above has lower case, decimal and "\r\n".
    ok &= put(dir / "trailing.bin", GameObjectBlockWriter().trailingText("GAMETYPE 0x1\nParams tail").build());
    PackNodeRecord a;
    a.id = 0x10;
    a.type = 3;
    a.flags = 1;
    float boxA[6] = {4, 0, 0, 1, 0.5f, 0.5f};
    std::copy(boxA, boxA + 6, a.box);
    // b keeps the flags of a; id, type and box are replaced below.
    PackNodeRecord b = a;
    b.id = 0x11;
    b.type = 1;
    float boxB[6] = {0, -2, 0, 0.5f, 1, 0.5f};
    std::copy(boxB, boxB + 6, b.box);
    ok &= put(dir / "extent.bin", GameObjectBlockWriter().records({a, b}).extent({1, 0}).text("gametype 1\n").build());
    // Both faces use the same three vertices in opposite order. The nine floats passed below make
    // exactly vertices 0 to 2, so the indices are in range.
    GameObjectFace f1{3, {0, 1, 2}, {0, 1, 0}};
    GameObjectFace f2{4, {2, 1, 0}, {0, 0, 1}};
    // The "ZZZZ" chunk stands between known chunks and the text, so a reader gets to the game type
    // only by stepping over it with its length. The polygon chunk holds 8 bytes of head, then 12 +
    // 80 and 12 + 12 bytes for its two polygons, 124 in all.
    ok &= put(dir / "physics.bin", GameObjectBlockWriter()
                                      .physics({f1, f2}, {0, 0, 0, 1, 0, 0, 0, 0, 1})
                                      .polygons({{7, 1, 2, 0xAB}, {8, 0, 1, 1}})
                                      .chunk("ZZZZ", "skipped")
                                      .text("gametype 1\n")
                                      .build());
    // Two embedded game objects whose data is this very block: the recursive load must end.
    PackNodeRecord self;
    self.type = 1;
    // The length has to equal that of the finished block: two counts of 4 bytes, the two encoded
    // records and the closing "x". 55 fits records of 23 bytes, 8 + 46 + 1, so a change in the
    // size of an encoded record needs a new number here.
    self.data = std::string(55, 's');
    // 190 is where the block starts in the pack, which makes the records' data the block that
    // contains them.
    std::vector<std::uint8_t> r1 = encodeNodeRecord(self, 190), r2 = r1;
    // The two encodings are identical up to here; byte 4 is what tells the records apart.
    r2[4] = 0x21;
    r1[4] = 0x20;
    // Written with u32() and raw() because records() would encode the offset as 0. After them
    // build() adds no counts of its own, so the length stays as reckoned above.
    std::string loop = GameObjectBlockWriter().u32(0).u32(2).raw(str(r1)).raw(str(r2)).raw("x").build();
    ok &= put(dir / "recursive.bin", loop);
    return ok;
}
// Mesh files of every version: a cube in chunks with a material and a part, a cube in each block
// version, two vertex chunks with their triangles, and a tetrahedron.
bool meshSeeds(const std::filesystem::path& dir) {
    std::vector<MeshFileVertex> cube;
    std::vector<std::uint16_t> idx;
    meshBox(100, 50, 80, cube, idx);
    // The block versions below are given 32-bit indices, the chunked version 4 the 16-bit ones;
    // both lists describe the same cube.
    const std::vector<std::uint32_t> wide(idx.begin(), idx.end());
    bool ok = true;
    ok &= put(dir / "cube4.mesh", MeshFileWriter(4)
                                      .material(std::string(24, 'm'))
                                      .staticPart(0x80000001)
                                      .vertices(kMeshVertexPosition | kMeshVertexNormal | kMeshVertexTexSet0, cube)
                                      .indices(idx)
                                      .build());
    // Version 1 is built without endBlocks(), versions 2 and 3 with it.
    ok &= put(dir / "cube1.mesh", MeshFileWriter(1).block(meshMaterialRecord(1), cube, 52, wide).build());
    ok &= put(dir / "cube2.mesh", MeshFileWriter(2).block(meshMaterialRecord(2), cube, 52, wide).endBlocks().build());
    ok &= put(dir / "cube3.mesh", MeshFileWriter(3).block(meshMaterialRecord(3, 64, 48), cube, 48, wide).endBlocks().build());
    std::vector<MeshFileVertex> second;
    std::vector<std::uint16_t> idx2;
    const float centre[3] = {300, 0, 0};
    meshBox(50, 50, 50, second, idx2, centre);
    for (std::uint16_t& i : idx2) i = static_cast<std::uint16_t>(i - 8);
    // The two vertex chunks declare different attributes, so the layout found in the first does
    // not hold for the second. A part stands between them, and a chunk of another tag closes the
    // file.
    ok &= put(dir / "chunks.mesh", MeshFileWriter(4)
                                       .vertices(kMeshVertexPosition, cube)
                                       .indices(idx)
                                       .listPart(1, 2, 3)
                                       .vertices(kMeshVertexPosition | kMeshVertexWeight2 | kMeshVertexDiffuse, second, 4)
                                       .indices(idx2)
                                       .chunk(9, "other")
                                       .build());
    std::vector<MeshFileVertex> tetra(4);
    const float p[4][3] = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 100}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) tetra[i].position[k] = p[i][k];
    // The triangles are wound so that the cross product of their edges points outward: 0, 2, 1
    // gives (0, 100, 0) x (100, 0, 0) = (0, 0, -10000), away from vertex 3. Only positions are
    // declared, as nothing else was filled in.
    ok &= put(dir / "tetra.mesh", MeshFileWriter(4).vertices(kMeshVertexPosition, tetra).indices({0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}).build());
    return ok;
}

// Saved material parameter blocks of several kinds and every value kind.
bool materialBlockSeeds(const std::filesystem::path& dir) {
    bool ok = true;
    ok &= put(dir / "empty.blk", str(MaterialBlockWriter(48, 0).build()));
    // The texture calls pass different numbers of arguments, so the seed has both written-out
    // values and the writer's defaults.
    ok &= put(dir / "textured.blk", str(MaterialBlockWriter(0x80000000u | 1, 0x80000000u)
                                            .color(0x0000000, 0xFF8040C0)
                                            .texture(0x6000000, 0, 0, 3)
                                            .texture(0x6000001, 1, 1, 1, 2, 2, 0.5f, 0)
                                            .texture(0x6000004, 2, 1, 3)
                                            .integer(0x5000000, 100)
                                            .build()));
    // The bits of an id from 24 up go with the kind of value: 0 is a colour, 1 to 4 that many
    // floats, 5 an integer, 6 a texture, 7 a flag and 8 a text; 9 is the unknown one here. A new
    // entry must keep its id and the method called in step, unless a mismatch is wanted.
    ok &= put(dir / "kinds.blk", str(MaterialBlockWriter(0x3000030, 0x20000000)
                                         .floats(0x1000000, {16})
                                         .floats(0x2000009, {1, 2})
                                         .floats(0x3000009, {1, 2, 3})
                                         .floats(0x4000009, {1, 2, 3, 4})
                                         .flag(0x7000001, 0xDEADBEEF)
                                         .text(0x8000001, "a name of some forty characters or so")
                                         .unknown(0x9000000)
                                         .build()));
    ok &= put(dir / "sphere.blk", str(MaterialBlockWriter(21, 0)
                                          .texture(0x6000003, 3, -1, 0)
                                          .floats(0x1000001, {0.25f})
                                          .color(0x0000001, 0xFFFFFFFF)
                                          .build()));
    ok &= put(dir / "special.blk", str(MaterialBlockWriter(0xFFFFFC, 0).color(0x0000000, 0x80FFFFFF).build()));
    ok &= put(dir / "bump.blk", str(MaterialBlockWriter(29, 0x80000000u)
                                        .texture(0x6000002, 0, 0, 3)
                                        .floats(0x1000002, {2.5f})
                                        .build()));
    ok &= put(dir / "bump_specular.blk", str(MaterialBlockWriter(28, 0)
                                                 .texture(0x6000000, 0, 0, 3)
                                                 .texture(0x6000002, 1, 0, 3)
                                                 .floats(0x1000002, {2.5f})
                                                 .color(0x0000001, 0xFFFFFFFF)
                                                 .build()));
    return ok;
}

// Road networks: the default city's, small cities of every light choice with one lane or two
// each way, and a loose road.
// Walkways: a walled square, one with portals, a strip between two curved borders, and the letters
// of a walk text.
bool walkwaySeeds(const std::filesystem::path& dir) {
    // -1 leaves a side walled; the 2 and 3 open the second and fourth sides of the other
    // rectangle.
    const std::int32_t walls[4] = {-1, -1, -1, -1}, portals[4] = {-1, 2, -1, 3};
    const WalkwayRecord square = rectangleWalkway(1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 10.0f, 10.0f, walls);
    bool ok = put(dir / "square.bin", writeWalkwayBytes(square));
    ok &= put(dir / "portals.bin", writeWalkwayBytes(rectangleWalkway(1, 5.0f, -5.0f, 1.0f, 0.0f, 0.0f, 4.0f, 30.0f, portals)));
    // The borders run in opposite senses: a goes from z = 0 to 20 and b comes back from z = 20 to
    // 0 at x = 4. The third edge spans x from 0 to 4 to close the near end.
    WalkwayRecord strip;
    WalkEdgeRecord a, b, end;
    a.kind = b.kind = 23;
    a.start = Vector3{0, 0, 0};
    a.startDirection = Vector3{0, 0, 1};
    // One end and one direction per curve piece, so the two lists must have the same length. The
    // border swings out to x = 2 halfway and returns to x = 0.
    a.ends = {Vector3{2, 0, 10}, Vector3{0, 0, 20}};
    a.directions = {Vector3{0, 0, 1}, Vector3{0, 0, 1}};
    // Repeats the z of the last end, as b's x0, x1 and z0 below repeat its first and last points;
    // change them together.
    a.z1 = 20.0f;
    b.start = Vector3{4, 0.2f, 20};
    b.startDirection = Vector3{0, 0, -1};
    b.ends = {Vector3{4, 0.2f, 0}};
    b.directions = {Vector3{0, 0, -1}};
    b.x0 = b.x1 = 4.0f;
    b.z0 = 20.0f;
    end.x1 = 4.0f;
    strip.edges = {a, b, end};
    strip.links = {1};
    ok &= put(dir / "strip.bin", writeWalkwayBytes(strip));
    // Made from the same record as square.bin, so the two seeds describe one walkway in two forms.
    ok &= put(dir / "letters.txt", walkwayLetters(writeWalkwayBytes(square)));
    return ok;
}

bool roadNetworkSeeds(const std::filesystem::path& dir) {
    bool ok = put(dir / "city.roads", writeRoadNetwork(cityRoadNetwork(CityLayout{})));
    const CityLayout::Lights lights[] = {CityLayout::Lights::None, CityLayout::Lights::Inner, CityLayout::Lights::All};
    const char* names[] = {"plain.roads", "inner.roads", "lit.roads"};
    for (int i = 0; i < 3; ++i) {
        CityLayout c;
        c.columns = 3;
        // i % 2 gives 2, 3, 2 rows and, below, 1, 2, 1 lanes: only the city with inner lights has
        // the third row and the second lane.
        c.rows = 2 + i % 2;
        c.spacing = 40.0f;
        c.groundSize = 200.0f;
        c.lanes = 1 + i % 2;
        c.lights = lights[i];
        ok &= put(dir / names[i], writeRoadNetwork(cityRoadNetwork(c)));
    }
    // A road without crossings whose lane runs through a curve.
    RoadNetworkDescription loose;
    loose.roads.resize(1);
    loose.lanes.resize(1);
    // Road and lane name each other, so both references have to be set; they are taken once both
    // lists have their final size.
    loose.roads[0].firstLane = loose.laneRef(0);
    loose.lanes[0].road = loose.roadRef(0);
    // The curve ends at (20, 1, 20), exactly where the straight piece begins; move that point in
    // both, or the path gets a gap.
    loose.lanes[0].path = {curveSegment(Vector3{0, 0, 0}, Vector3{20, 1, 20}, Vector3{25, 0, 0}, Vector3{0, 0, 25}),
                           lineSegment(Vector3{20, 1, 20}, Vector3{20, 2, 60})};
    // Comes last, when the roads, lanes and paths are filled in.
    loose.fillSpanRows();
    ok &= put(dir / "loose.roads", writeRoadNetwork(loose));
    return ok;
}

// Surface-materials texts beside the default city's (fuzz/surfaces.seeds names content/world).
bool surfaceSeeds(const std::filesystem::path& dir) {
    bool ok = true;
    // Two materials share the name "road", and the parameters name it in capitals. Hexadecimal
    // values come with and without "0x", and index 5 lies beyond the 3 materials announced.
    ok &= put(dir / "shared.cfg",
              "materials 3\nmaterial 0 road\nmaterial 2 road\nparams ROAD\nfriction 0.8\nskid_PS 0xFFFF0004\n"
              "skid_SM FFFF000A\nskid_SFX 0xFFFF0006 0.5\nskid_SMcolor 0x40102030\nmaterial 5 none\nrollres 0.3\neof\n");
    // A parameter before any material, a second "materials" line with a larger count, and a
    // skid_SFX with one value where the seed above gives two.
    ok &= put(dir / "twice.cfg", "friction 2\nmaterials 1\nmaterial 0 a\ncollcoeff 0.5\nmaterials 2\nparams a\nskid_SFX 12\n");
    return ok;
}

}  // namespace

// Takes the output folder and returns 2 on wrong usage, 1 if a seed could not be written and 0
// otherwise. The folder names below select the fuzz target that gets the seeds.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds OUT\n");
        return 2;
    }
    std::filesystem::path out = argv[1];
    bool ok = true;

    RfiWriter small;
    small.addFile("readme.txt", "hello");
    ok &= put(out / "rfi" / "small.rfi", str(small.build()));
    RfiWriter tree;
    // "Data\Cars" is added as a folder of its own, while the Music folders appear only in a file's
    // path, so the writer gets both forms. Paths use backslashes.
    tree.addFolder("Data\\Cars");
    tree.addFile("Data\\a.cfg", "mass 10\n");
    tree.addFile("Data\\Cars\\b.Cfg", "name x\n");
    tree.addFile("Music\\Roam_Ride\\t.mp3", std::string(100, 'm'));
    tree.addFile("system.rpk", std::string(64, '\0'));
    ok &= put(out / "rfi" / "tree.rfi", str(tree.build()));

    PackWriter pack;
    PackNodeRecord root;
    root.id = 1;
    root.type = 8;
    root.alias = "Root";
    // The id of the root is the parent id of both nodes below.
    root.data = "script Root";
    pack.addNode(root);
    PackNodeRecord child;
    child.parentId = 1;
    child.id = 2;
    child.type = 3;
    child.flags = 1;
    child.data = std::string(40, 'd');
    pack.addNode(child);
    PackNodeRecord other;
    other.parentId = 1;
    other.id = 0x00010001;  // node 1 of the first reference
    other.type = 4;
    pack.addReference("other.rpk");
    pack.addNode(other);
    ok &= put(out / "pack" / "tree.rpk", str(pack.build()));
    // A pack with neither references nodes nor references of its own.
    PackWriter empty;
    ok &= put(out / "pack" / "empty.rpk", str(empty.build()));

    for (std::uint32_t format : {kJpegRgb, kJpegGrey}) {
        JpegImage image{format, 0, 8, 8, sizeof(JpegImage)};
        // The image head, directly followed by 8 * 8 * 3 = 192 bytes of pixels. Both formats get
        // the same room.
        std::vector<std::uint8_t> record(sizeof image + 8 * 8 * 3);
        std::memcpy(record.data(), &image, sizeof image);
        // The product is cut to its low byte. As 37 is odd, the values repeat only after 256
        // bytes, so the picture is uneven, yet the same on each run.
        for (std::size_t i = sizeof image; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 37);
        int bound = saveJpegBound(&image);
        std::vector<std::uint8_t> jpeg(static_cast<std::size_t>(bound));
        // Goes in as the room in the buffer and is read back as the length of the file, to which
        // the buffer is then cut. A result of 0 means the image was saved.
        int size = bound;
        if (saveJpeg(jpeg.data(), &size, reinterpret_cast<const JpegImage*>(record.data()), 75) == 0) {
            jpeg.resize(static_cast<std::size_t>(size));
            ok &= put(out / "jpeg" / (format == kJpegRgb ? "rgb.jpg" : "grey.jpg"), str(jpeg));
        }
    }

    ClassWriter object("LObject;", "");
    object.emptyMethod("finalize", "()V");
    object.emptyMethod("<init>", "()");
    ok &= put(out / "class" / "object.class", str(object.bytes()));
    // This class is used twice: as a seed of its own and as the body of the inline class chunk in
    // gametype/class.bin below.
    ClassWriter car("LCar;");
    car.field("speed", "F");
    car.field("count", "I", 8);
    car.memberRef("LCar;", "speed", "F");
    car.resource("cars\\duster", 3);
    car.method("drive", "(IF)V", 0, car.tree(SyntaxTree(28, 0, {SyntaxTree(33)})), 3);
    car.nativeMethod("honk", "()I");
    ok &= put(out / "class" / "car.class", str(car.bytes()));

    // The second "mass" stands after the EOF line, so a reader that stops there keeps 1200.5. The
    // other lines mix two comment styles with values of several counts.
    ok &= put(out / "cfg" / "car.cfg", "; a car\nmass 1200.5 3 4 7 // kg\nname Duster 3 x\nlist 1 2 3 4\nEOF\nmass 1\n");
    ok &= put(out / "cfg" / "crlf.cfg", "  Mass\t1 2 3\r\nNAME a # c\r\nunknown 4\r\n");

    // Game-type data: text lines, chunks of every kind, and the two mixed.
    auto chunk = [](const char* tag, const std::string& body) {
        std::string c(tag, 4);
        std::uint32_t n = static_cast<std::uint32_t>(body.size());
        // The length is written low byte first whatever the machine: a body of 13 bytes gives 0D
        // 00 00 00.
        for (int i = 0; i < 4; ++i) c += static_cast<char>((n >> (8 * i)) & 0xFF);
        return c + body;
    };
    ok &= put(out / "gametype" / "lines.txt",
              "description  A fast car\nnative car car.cfg\nscript Car.class\nlod_amp 1.5\nwheels 4\n");
    // The explicit length of 4 is needed, as the LODA body begins with a zero byte and would
    // otherwise be empty. ICFG comes three times, with a different first word each time.
    ok &= put(out / "gametype" / "chunks.bin",
              chunk("ICFG", "car mass 900\n") + chunk("XCFG", "car car.cfg") + chunk("LODA", std::string("\0\0\x80\x3f", 4)) +
                  chunk("ICFG", "part x") + chunk("ICFG", "zeppelin y") + chunk("XCLA", "Car.class"));
    ok &= put(out / "gametype" / "class.bin", chunk("ICLA", str(car.bytes())) + "description inline class\n");
    // The whole chunk is 4 + 4 + 3 = 11 bytes; cut to 9, it still announces 3 bytes of body but
    // holds only the "a".
    ok &= put(out / "gametype" / "truncated.bin", "native part\n" + chunk("ICLA", "abc").substr(0, 9));
    // Save files: version 2 with every kind of value and directory entry, and version 1.
    auto word = [](std::uint32_t v) {
        std::string w;
        for (int i = 0; i < 4; ++i) w += static_cast<char>((v >> (8 * i)) & 0xFF);
        return w;
    };
    // The length 6 keeps the zero byte inside the mark; with the version and a closing zero the
    // head is 8 bytes.
    auto sdat = [](int version) { return std::string("SDAT\0\x01", 6) + static_cast<char>(version) + std::string(1, '\0'); };
    std::string paint = "sourcefile cars\\paint.jpg\r\nflags 1\r\n";
    // The text's size is taken from the string, so paint can be edited freely. Lengths of names
    // count the terminating zero: "cars.rpk" has 8 letters and is written as 9 bytes.
    std::string directory = word(3) + word(1) + word(5) + word(0) + word(2) + word(7) + word(static_cast<std::uint32_t>(paint.size())) +
                            paint + word(3) + word(7) + word(0) + word(1) + word(1) + word(9) + std::string("cars.rpk", 9);
    // The directory is followed by its own size, here 13 words, 36 bytes of text and 9 of name, 97
    // in all. It is built beforehand so that this size comes from the finished bytes.
    ok &= put(out / "savedata" / "v2.sav",
              sdat(2) + word(7) + word(0x40200000) + word(4) + std::string("abc", 4) + word(0) + word(0x00011234) + word(1) +
                  word(2) + word(3) + directory + word(static_cast<std::uint32_t>(directory.size())));
    std::string packs = word(1) + word(9) + std::string("city.rpk", 9);
    // The older version also puts the size after the list, 4 + 4 + 9 = 17, but has one more word
    // behind it.
    ok &= put(out / "savedata" / "v1.sav",
              sdat(1) + word(0x00010007) + word(5) + packs + word(static_cast<std::uint32_t>(packs.size())) + word(1));
    ok &= put(out / "scan" / "numbers.txt", "12 abc 3.75");
    ok &= put(out / "scan" / "command.txt", "add_part 5 control 0x1F 2.50");
    ok &= put(out / "scan" / "list.txt", "1.5:2.25, 3:4");
    // A negative number and the largest signed 32-bit value, its prefix with a capital X.
    ok &= put(out / "scan" / "words.txt", "ab:cd -7 0X7fffffff");
    ok &= gameObjectSeeds(out / "gameobj");
    ok &= meshSeeds(out / "mesh");
    ok &= materialBlockSeeds(out / "material_block");
    ok &= roadNetworkSeeds(out / "road_network");
    ok &= walkwaySeeds(out / "walkway");
    ok &= surfaceSeeds(out / "surfaces");
    // Reported once at the end; the seeds that could be written stay in place.
    if (!ok) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write under %s\n", argv[1]);
        return 1;
    }
    return 0;
}

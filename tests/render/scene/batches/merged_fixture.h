// A world with merged geometry: a native game type that names one render object of merged
// geometry (one untextured white group) and game objects whose data holds polygon records.
#pragma once

#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "framework/objects/gametype.h"
#include "render/scene/views/scene_world_fixture.h"

#include <cstring>
#include <string>


// A native type that answers the question of code 23 with one render object.
class MergedType : public Gametype {
public:
    int getInfo(InstanceData*, int code, void* out) override {
        if (code != 23 || !object.node()) return 0;
        static_cast<ResourceRef*>(out)->set(object.node());
        return 1;
    }
    ResourceRef object;
};

inline void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void putF32(std::string& out, float f) {
    std::uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    putU32(out, v);
}

// A polygon record of group: the quad of four corners (metres) with one normal, or only its head
// with its counts and as many vertices or triangles as it claims.
inline std::string quadRecord(std::uint32_t group, const float (&corners)[4][3], const float (&normal)[3],
                              std::uint32_t vertices = 4, std::uint32_t triangles = 2) {
    std::string r;
    putU32(r, group);
    putU32(r, vertices);
    putU32(r, triangles);
    for (std::uint32_t i = 0; i < vertices; ++i) {
        for (float c : corners[i % 4]) putF32(r, c);
        for (float n : normal) putF32(r, n);
        putU32(r, 0xFFFFFFFFu);
        putU32(r, 0xFF);
        for (int k = 0; k < 6; ++k) putF32(r, 0);
    }
    const std::uint32_t indices[6] = {0, 3, 2, 0, 2, 1};
    for (std::uint32_t i = 0; i < triangles * 3; ++i) putU32(r, indices[i % 6]);
    return r;
}

// A square of side 2 m about (x, y, z) facing +z.
inline std::string square(std::uint32_t group, float x, float y, float z, std::uint32_t vertices = 4, std::uint32_t triangles = 2) {
    const float corners[4][3] = {{x - 1, y + 1, z}, {x + 1, y + 1, z}, {x + 1, y - 1, z}, {x - 1, y - 1, z}};
    return quadRecord(group, corners, {0, 0, 1}, vertices, triangles);
}

class MergedGeometry : public SceneWorldTest {
protected:
    void SetUp() override {
        SceneWorldTest::SetUp();
        registerGameObjectNodes();
        registerGameTypeNodes();
        // One untextured white material record: the merged mesh of one group.
        std::string record = meshMaterialRecord(3, 136, 44);
        const auto put16 = [&record](int at, std::uint16_t v) { std::memcpy(&record[at], &v, 2); };
        const auto putF = [&record](int at, float v) { std::memcpy(&record[at], &v, 4); };
        for (int at : {0x2C, 0x30, 0x32, 0x34, 0x38}) put16(at, 0xFFFF);
        for (int at : {0x04, 0x08, 0x0C, 0x10}) putF(at, 1.0f);
        MeshFileWriter w(3);
        w.block(record, {}, 44, {}).endBlocks();
        writeWholeFile("merged.scy", w.build());
        ResourceRef object = renderObject(defined(U_MESH, "sourcefile merged.scy\r\n"), nullptr, 0x800);
        native = new MergedType;
        native->object = object;
        ResourceDescriptor d;
        d.type = U_TGAME;
        d.id = resourceEngine().allocRuntimeId();
        d.alias = "merged_type";
        auto* t = dynamic_cast<GameType*>(resourceEngine().createNodeUnder(d.id, 0, d, nullptr, nullptr, 0));
        t->setLoaded(1);
        t->detail = 1.0f;
        t->payload.nativeType = native;
        native->typeRef.set(t);
        type = refOf(t);
    }
    void TearDown() override {
        SceneWorldTest::TearDown();
        resourceEngine().setNodeMaker(U_IGAME, nullptr);
        resourceEngine().setNodeMaker(U_TGAME, nullptr);
    }

    // A game object under the world whose polygons are the records.
    ResourceRef polygons(const std::string& records, int count) {
        ResourceRef o = refOf(createRuntimeNode(world, U_IGAME, RIF_INSTANCE, "block", nullptr, 0));
        auto* node = static_cast<GameInstanceNode*>(o.node());
        node->setLoaded(1);
        node->payload.gameType.set(type.node());
        node->payload.nativeInstance = native->createInstance(o, "");
        node->payload.polygons = memAlloc(static_cast<std::ptrdiff_t>(records.size()));
        std::memcpy(node->payload.polygons, records.data(), records.size());
        node->payload.polygonBytes = records.size();
        node->payload.polygonCount = count;
        return o;
    }

    MergedType* native = nullptr;
    ResourceRef type;
};

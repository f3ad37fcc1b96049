/*
 * Feeds the geometry of one instance into the dynamic parts of a mesh shared through the
 * technique. The constructor walks the instance's records, builds vertex and index arrays from
 * each and adds them as entries, keeping their ids. lightVertices recolours those entries through
 * the ids, and the destructor removes them by the same ids. appendGeometry instead writes the
 * records into a mesh given by the caller and keeps no ids. Positions are scaled by 10 on the way
 * in.
 */
#include "render/scene/batches/merged_batch.h"

#include "framework/objects/game_object.h"
#include "render/device/c3dlow.h"
#include "render/device/materials/material.h"
#include "render/scene/batches/lights.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/device_scene.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/views/render_view.h"
#include "runtime/core/byteorder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t kGroupFormat = 0x15003F;
constexpr std::uint32_t kExtraFormat = 0x3;
constexpr int kStages = 3;

// One record of an instance's geometry, its data still in the block.
struct GeometryRecord {
    std::uint32_t group = 0, vertexCount = 0, triangleCount = 0;
    const std::uint8_t* vertices = nullptr;
    const std::uint8_t* indices = nullptr;
};

// The records of the block, in order; reading ends at a record that runs past the block.
std::vector<GeometryRecord> recordsOf(const std::uint8_t* data, std::size_t size, int count) {
    std::vector<GeometryRecord> out;
    std::size_t at = 0;
    for (int n = 0; n < count; ++n) {
        // The position never exceeds the size, as both checks come before it advances, so this
        // unsigned difference cannot wrap. A count larger than the block holds just ends the walk
        // early.
        if (size - at < 12) break;
        GeometryRecord r;
        r.group = readU32(data + at);
        r.vertexCount = readU32(data + at + 4);
        r.triangleCount = readU32(data + at + 8);
        at += 12;
        // Computed in 64 bits, so that large counts cannot wrap and pass the check below. A
        // triangle takes 12 bytes, three indices of four bytes.
        const std::uint64_t bytes =
            std::uint64_t{r.vertexCount} * MergedGeometryBatch::kVertexBytes + std::uint64_t{r.triangleCount} * 12;
        if (bytes > size - at) break;
        // The records are stored as the object's data holds them: a record without triangles still
        // carries its vertices, and one without vertices its triangles.
        if (r.vertexCount && r.triangleCount && r.vertexCount <= 0xFFFF) {
            // Records failing the test, including those above 65535 vertices, keep null pointers.
            // Callers skip them, while the walk still steps over their bytes.
            r.vertices = data + at;
            r.indices = r.vertices + std::size_t{r.vertexCount} * MergedGeometryBatch::kVertexBytes;
        }
        at += static_cast<std::size_t>(bytes);
        out.push_back(r);
    }
    return out;
}

// The geometry of the batch's instance: a render instance's own, or the polygon data of a game
// object drawn as merged geometry.
std::vector<GeometryRecord> geometryOf(const ResourceRef& instance) {
    // The records point into the payload's own block, so they are usable only while that block
    // stays in place. A game object without polygons passes size 0, which yields no records
    // whatever its count.
    NodePayload* p = instance.fetch(0x80000000u, 1.0f, 0.0f, 10.0f);
    if (auto* r = dynamic_cast<RenderInstance*>(p)) return recordsOf(r->geometry.data(), r->geometry.size(), r->geometryRecords);
    if (auto* g = dynamic_cast<GameInstancePayload*>(p))
        return recordsOf(static_cast<const std::uint8_t*>(g->polygons), g->polygons ? g->polygonBytes : 0, g->polygonCount);
    return {};
}

struct Stage {
    int channel = 0;
    float scaleU = 1, scaleV = 1, offsetU = 0, offsetV = 0;
};

// The coordinate set and transform of each texture stage of a material: its texture parameters
// that name a texture, in their order.
int stagesOf(SceneMaterial* material, Stage* out) {
    CMaterial* m = deviceMaterialOf(material);
    if (!m) return 0;
    int n = 0;
    for (int i = 0; i < m->paramCount && n < kStages; ++i) {
        const MaterialParam& p = m->params[i];
        if (p.kind() != MPK_TEXTURE || p.textureIndex() < 0) continue;
        out[n++] = Stage{p.channel(), p.floatAt(4), p.floatAt(5), p.floatAt(6), p.floatAt(7)};
    }
    return n;
}

float f32At(const std::uint8_t* p) {
    float f;
    std::uint32_t v = readU32(p);
    std::memcpy(&f, &v, 4);
    return f;
}

IndexArray* indicesOf(const GeometryRecord& r) {
    auto* a = new IndexArray;
    if (!a->init(2, r.triangleCount * 3)) {
        delete a;
        return nullptr;
    }
    for (std::uint32_t i = 0; i < r.triangleCount * 3; ++i) {
        const std::uint32_t k = readU32(r.indices + 4 * i);
        // An index past the vertices is replaced by 0, so nothing reads beyond the vertex array:
        // with 4 vertices, index 7 becomes 0.
        a->set(i, k < r.vertexCount ? k : 0);
    }
    return a;
}

DynamicMeshPart* firstPart(MeshGroup* g) {
    return g && !g->parts.empty() ? dynamic_cast<DynamicMeshPart*>(g->parts.front()) : nullptr;
}

}  // namespace

MergedGeometryBatch::MergedGeometryBatch(const ResourceRef& inst, MergedGeometryTechnique* t, RenderView* view)
    : RenderBatch(inst, t, view) {
    MeshResourceSCY* mesh = t->mesh;
    if (mesh) {
        DynamicMeshPart* extra = firstPart(mesh->extraGroup);
        for (const GeometryRecord& r : geometryOf(inst)) {
            // A record naming a group the mesh lacks, or holding nothing to draw, is skipped
            // without affecting the others.
            if (r.group >= mesh->groups.size() || !r.vertices) continue;
            MeshGroup* group = mesh->groups[r.group];
            DynamicMeshPart* part = firstPart(group);
            if (!part) continue;
            Stage stages[kStages];
            const int stageCount = stagesOf(group->material, stages);

            auto* vertices = new VertexArray;
            auto* positions = new VertexArray;
            if (!vertices->init(kGroupFormat, r.vertexCount) || !positions->init(kExtraFormat, r.vertexCount)) {
                delete vertices;
                delete positions;
                continue;
            }
            VertexRegisters& reg = vertexRegisters();
            for (std::uint32_t i = 0; i < r.vertexCount; ++i) {
                const std::uint8_t* v = r.vertices + std::size_t{i} * kVertexBytes;
                // Reset for each vertex so that nothing carries over from the previous one. The
                // filled registers then serve both writeVertex calls below.
                reg = VertexRegisters{};
                reg.x = f32At(v) * 10.0f, reg.y = f32At(v + 4) * 10.0f, reg.z = f32At(v + 8) * 10.0f;
                reg.nx = f32At(v + 12), reg.ny = f32At(v + 16), reg.nz = f32At(v + 20);
                const std::uint32_t colour = readU32(v + 24);
                const std::uint32_t shade = readU32(v + 28) & 0xFF;
                // The colour is split: alpha goes to diffuse, whose red, green and blue stay 0
                // until lightVertices, and the rest to specular with the shade as its alpha.
                // Colour 0x80402010 with shade 0x33 gives 0x80000000 and 0x33402010.
                reg.diffuse = colour & 0xFF000000u;
                reg.specular = (colour & 0x00FFFFFFu) | shade << 24;
                for (int k = 0; k < kStages; ++k) {
                    reg.tex[k][0] = reg.tex[k][1] = 0.0f;
                    if (k >= stageCount || stages[k].channel < 0 || stages[k].channel > 2) continue;
                    const std::uint8_t* uv = v + 32 + 8 * stages[k].channel;
                    // Offset, then scaled about the centre 0.5: a coordinate of 1 with offset 0.25
                    // and scale 4 gives 0.25 * 4 + 0.5 = 1.5.
                    reg.tex[k][0] = (f32At(uv) - 0.5f - stages[k].offsetU) * stages[k].scaleU + 0.5f;
                    reg.tex[k][1] = (f32At(uv + 4) - 0.5f - stages[k].offsetV) * stages[k].scaleV + 0.5f;
                }
                vertices->writeVertex(i);
                positions->writeVertex(i);
            }
            // The id is kept with its group, since lightVertices and the destructor need both to
            // find the entry again. The extra part gets its own index array, as indicesOf
            // allocates a new one per call.
            const std::uint32_t id = part->newEntryId();
            part->addEntry(id, vertices, indicesOf(r));
            part->markForBuild();
            entries.push_back(Added{static_cast<int>(r.group), id});
            if (extra) {
                const std::uint32_t extraId = extra->newEntryId();
                extra->addEntry(extraId, positions, indicesOf(r));
                extra->markForBuild();
                extraEntries.push_back(extraId);
            } else {
                delete positions;
            }
        }
    }
    constructing = 0;
}

MergedGeometryBatch::~MergedGeometryBatch() {
    auto* t = static_cast<MergedGeometryTechnique*>(technique);
    MeshResourceSCY* mesh = t ? t->mesh : nullptr;
    if (mesh) {
        // Group and part are looked up again rather than stored, and an entry whose group or part
        // is gone is passed over.
        for (const Added& a : entries)
            if (a.group < static_cast<int>(mesh->groups.size()))
                if (DynamicMeshPart* part = firstPart(mesh->groups[static_cast<std::size_t>(a.group)])) part->removeEntry(a.id);
        if (DynamicMeshPart* extra = firstPart(mesh->extraGroup))
            for (std::uint32_t id : extraEntries) extra->removeEntry(id);
    }
    // The light set is found by the instance node's id; remove does nothing if the batch is not a
    // merged member of it.
    if (ResourceNode* node = instance.node())
        if (LightSet* set = view_->findLightSet(node->id)) set->merged.remove(this);
}

// Each vertex's diffuse colour: the ambient of the group material's colour of tag 2 plus the
// light that reaches it, clamped, its alpha kept.
void MergedGeometryBatch::lightVertices(const std::int32_t* lights, int count, int weighted) {
    auto* t = static_cast<MergedGeometryTechnique*>(technique);
    C3DLow* device = c3dLow();
    if (!t || !t->mesh || !device) return;
    LightingTable& table = lightingTable();
    for (const Added& a : entries) {
        if (a.group >= static_cast<int>(t->mesh->groups.size())) continue;
        MeshGroup* group = t->mesh->groups[static_cast<std::size_t>(a.group)];
        DynamicMeshPart* part = firstPart(group);
        VertexArray* v = part ? part->entryVertices(a.id) : nullptr;
        if (!v) continue;
        // The table is shared, so it is emptied before each entry and holds that entry's vertices
        // only. Results go back under the same index they were read from, and must be in place
        // before applyLighting turns them into colours.
        table.clear();
        v->registerForLighting();
        std::vector<LitVertex> lit(static_cast<std::size_t>(table.count));
        for (int i = 0; i < table.count; ++i) {
            const LightingRecord& r = table.items[i];
            lit[static_cast<std::size_t>(i)] = LitVertex{r.x, r.y, r.z, r.nx, r.ny, r.nz, r.weight, 0, 0, 0};
        }
        if (table.count) device->LightVertices(lit.data(), table.count, lights, count, weighted, nullptr);
        for (int i = 0; i < table.count; ++i) {
            const LitVertex& l = lit[static_cast<std::size_t>(i)];
            table.items[i].red = l.r, table.items[i].green = l.g, table.items[i].blue = l.b;
        }
        // Stays black when the group has no device material or the material lacks the parameter.
        float ar = 0, ag = 0, ab = 0;
        if (CMaterial* m = deviceMaterialOf(group->material))
            if (const MaterialParam* p = m->FindParam(MP_EMISSIVE)) ar = p->red(), ag = p->green(), ab = p->blue();
        v->applyLighting(ar, ag, ab);
        // Comes after the new colours are written, so the part learns of finished data.
        part->entryChanged(a.id);
    }
    table.clear();
}

void MergedGeometryBatch::appendGeometry(MeshResource* mesh) {
    // All records go into the first group, whatever group they name. Since the ids are not kept,
    // the destructor does not take these entries out.
    DynamicMeshPart* part = mesh && !mesh->groups.empty() ? firstPart(mesh->groups.front()) : nullptr;
    if (!part) return;
    for (const GeometryRecord& r : geometryOf(instance)) {
        if (!r.vertices) continue;
        auto* vertices = new VertexArray;
        if (!vertices->init(kGroupFormat, r.vertexCount)) {
            delete vertices;
            continue;
        }
        VertexRegisters& reg = vertexRegisters();
        for (std::uint32_t i = 0; i < r.vertexCount; ++i) {
            const std::uint8_t* v = r.vertices + std::size_t{i} * kVertexBytes;
            reg = VertexRegisters{};
            reg.x = f32At(v) * 10.0f, reg.y = f32At(v + 4) * 10.0f, reg.z = f32At(v + 8) * 10.0f;
            reg.nx = f32At(v + 12), reg.ny = f32At(v + 16), reg.nz = f32At(v + 20);
            // Here diffuse takes the whole stored colour and specular a grey made from the shade:
            // 0x33 gives 0xFF333333.
            reg.diffuse = readU32(v + 24);
            const std::uint32_t shade = readU32(v + 28) & 0xFF;
            reg.specular = 0xFF000000u | shade << 16 | shade << 8 | shade;
            // The three coordinate sets, at bytes 32, 40 and 48, are copied as stored, without the
            // stage transforms the constructor applies.
            for (int k = 0; k < kStages; ++k) reg.tex[k][0] = f32At(v + 32 + 8 * k), reg.tex[k][1] = f32At(v + 36 + 8 * k);
            vertices->writeVertex(i);
        }
        part->addEntry(part->newEntryId(), vertices, indicesOf(r));
        part->markForBuild();
    }
}

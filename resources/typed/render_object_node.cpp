/*
 * Builds what a render instance draws from a text block: references to a mesh and textures, plus a
 * skeleton and effect definitions made by the scene hooks. The node's load runs parse, which
 * empties the payload, reads the lines in order and then binds the textures and passes the first
 * one to the trail and welding effects. The payload owns the hook-made objects and gives them back
 * through the matching free hooks in release. Copying and dependency replacement work on the
 * finished payload.
 */
#include "resources/typed/render_object_node.h"

#include "resources/typed/definition_text.h"
#include "runtime/core/memory.h"
#include "runtime/core/scan.h"
#include "runtime/files/vfs.h"

#include <cmath>

namespace {

// Scales to render units after the scan: a line with 1.5 0 2 gives 15, 0, 20.
void readScaled(const char* line, float (&v)[3]) {
    scanText(line, "%*s %f %f %f", &v[0], &v[1], &v[2]);
    for (float& x : v) x *= 10.0f;
}

// Gives null without a parser hook or when the file yields no bytes. The bytes are freed right
// after parsing, so the skeleton must not point into them.
Skeleton* readSkeleton(const char* file) {
    if (!sceneNodeHooks().parseSkeleton) return nullptr;
    void* bytes = nullptr;
    int size = Vfs::loadFile(file, &bytes);
    Skeleton* skeleton = size > 0 ? sceneNodeHooks().parseSkeleton(static_cast<const char*>(bytes), size, file) : nullptr;
    memFree(bytes);
    return skeleton;
}

}  // namespace

RenderObjectPayload::~RenderObjectPayload() { release(); }

// Nulls the owned pointers after freeing, so the node's destructor and then the payload's can both
// call it. Flags, bone count, shadow block and lod values stay as they are; parse resets those
// itself.
void RenderObjectPayload::release() {
    const SceneNodeHooks& scene = sceneNodeHooks();
    mesh.release();
    textures.clear();
    shadowTexture.release();
    if (skeleton && scene.freeSkeleton) scene.freeSkeleton(skeleton);
    if (particleDef && scene.freeParticleDef) scene.freeParticleDef(particleDef);
    if (trailDef && scene.freeTrailDef) scene.freeTrailDef(trailDef);
    if (weldingDef && scene.freeFlameAnim) scene.freeFlameAnim(weldingDef);
    skeleton = nullptr;
    particleDef = nullptr;
    trailDef = nullptr;
    weldingDef = nullptr;
}

// The target must be a different payload, because it is released before anything is read from this
// one. A target of another type is left untouched and gives 0.
int RenderObjectPayload::copyTo(NodePayload* other) {
    auto* to = dynamic_cast<RenderObjectPayload*>(other);
    if (!to) return 0;
    to->release();
    to->mesh = mesh;
    to->textures = textures;
    to->boneCount = boneCount;
    to->flags = flags;
    // The skeleton is owned, so the target gets its own copy to free. Without the copy hook the
    // target's skeleton stays null after the release above.
    if (skeleton && sceneNodeHooks().copySkeleton) to->skeleton = sceneNodeHooks().copySkeleton(skeleton);
    to->shadow = shadow;
    to->shadowTexture = shadowTexture;
    to->lodBias = lodBias;
    to->lodAmplitude = lodAmplitude;
    return 1;
}

// Returns a pointer into the payload, so it holds just until the texture list is changed or
// resized.
ResourceRef* RenderObjectPayload::referenceOf(std::uint32_t id) {
    if (mesh.id() == id) return &mesh;
    for (ResourceRef& t : textures)
        if (t.id() == id) return &t;
    return nullptr;
}

// One reference changes per call: when two texture slots hold oldId, the first is rebound and the
// second keeps it. The scene is told after the change, so it sees the new reference.
int RenderObjectPayload::replaceDependencyId(std::uint32_t oldId, std::uint32_t newId) {
    ResourceRef* ref = referenceOf(oldId);
    if (!ref) return 0;
    ref->bind(newId);
    if (sceneNodeHooks().notifyChanged) sceneNodeHooks().notifyChanged(this);
    return 1;
}

// Finds the slot by the old reference's id but takes over the new reference's node directly, with
// no binding by id.
int RenderObjectPayload::replaceDependency(const ResourceRef& oldRef, const ResourceRef& newRef) {
    ResourceRef* ref = referenceOf(oldRef.id());
    if (!ref) return 0;
    ref->set(newRef.node());
    if (sceneNodeHooks().notifyChanged) sceneNodeHooks().notifyChanged(this);
    return 1;
}

RenderObjectNode::RenderObjectNode(const ResourceDescriptor& desc) : DefinitionNode(desc) { payload.nodeId = desc.id; }

RenderObjectNode::~RenderObjectNode() { payload.release(); }

// Line order matters, since later lines act on what earlier ones left in the flags.
void RenderObjectNode::parse(const void* data) {
    RenderObjectPayload& p = payload;
    const SceneNodeHooks& scene = sceneNodeHooks();
    p.release();
    p.boneCount = 0;
    p.flags = 0;
    p.shadow = RenderObjectShadow{};
    p.lodBias = 0.0f;
    p.lodAmplitude = 1.0f;

    std::vector<int> textureIds;
    DefinitionText text(data, blockLength());
    while (text.next()) {
        const char* line = text.line();
        char file[DefinitionText::kLineSize] = {};
        int number = 0;
        if (text.is("mesh")) {
            scanText(line, "%*s %d", &number);
            p.mesh.bindTyped(mapDefinitionId(this, number), U_MESH);
        } else if (text.is("numbones")) {
            scanText(line, "%*s %d", &p.boneCount);
        } else if (text.is("flags")) {
            // Replaces the whole word, so bits set by effect or shadow lines above this one are
            // lost; a definition has to give its flags first.
            scanText(line, "%*s %u", &p.flags);
        } else if (text.is("lod_bias")) {
            scanText(line, "%*s %f", &p.lodBias);
        } else if (text.is("lod_amp")) {
            scanText(line, "%*s %f", &p.lodAmplitude);
        } else if (text.is("skeleton")) {
            text.word(file);
            // A repeated keyword replaces the earlier object, which is freed here because the
            // payload is its sole holder. The effect lines below do the same.
            if (scene.freeSkeleton && p.skeleton) scene.freeSkeleton(p.skeleton);
            p.skeleton = readSkeleton(file);
        } else if (text.is("texture")) {
            scanText(line, "%*s %d", &number);
            // Ids past the limit of 1024 are dropped. The rest are only collected here and bound
            // after the loop, when the count is known.
            if (static_cast<int>(textureIds.size()) < kRenderObjectTexturesMax) textureIds.push_back(number);
        } else if (text.is("particle")) {
            text.word(file);
            if (p.particleDef && scene.freeParticleDef) scene.freeParticleDef(p.particleDef);
            p.particleDef = scene.loadParticleDef ? scene.loadParticleDef(file) : nullptr;
            // A particle line turns off a trail bit set earlier, and a welding line does likewise;
            // the bit is set even when no definition could be loaded.
            p.flags = (p.flags & ~kRenderTrail) | kRenderParticles;
        } else if (text.is("skidmark")) {
            text.word(file);
            if (p.trailDef && scene.freeTrailDef) scene.freeTrailDef(p.trailDef);
            p.trailDef = scene.loadTrailDef ? scene.loadTrailDef(file) : nullptr;
            p.flags |= kRenderTrail;
        } else if (text.is("welding")) {
            text.word(file);
            if (p.weldingDef && scene.freeFlameAnim) scene.freeFlameAnim(p.weldingDef);
            p.weldingDef = scene.loadFlameAnim ? scene.loadFlameAnim(file) : nullptr;
            p.flags = (p.flags & ~kRenderTrail) | kRenderWelding;
        } else if (text.is("shd_texture")) {
            scanText(line, "%*s %d", &number);
            p.shadowTexture.bindTyped(mapDefinitionId(this, number), U_TEXTURE);
            p.flags |= kRenderShadowTexture;
        } else if (text.is("shd_vbase")) {
            readScaled(line, p.shadow.base);
            p.flags |= kRenderShadowVolume;
        } else if (text.is("shd_vup")) {
            float up[3] = {};
            readScaled(line, up);
            float length = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
            // A line with 0 3 0 becomes 0 30 0 after scaling, so the length is 30 and the
            // direction 0 1 0. A zero vector gives length 0 and a zero direction instead of a
            // division by zero.
            p.shadow.upLength = length;
            for (int i = 0; i < 3; ++i) p.shadow.up[i] = length > 0.0f ? up[i] / length : 0.0f;
            p.flags |= kRenderShadowVolume;
        } else if (text.is("shd_radius")) {
            scanText(line, "%*s %f", &p.shadow.radius);
            p.shadow.radius *= 10.0f;
        } else if (text.is("shd_center") || text.is("shd_diru") || text.is("shd_dirv")) {
            readScaled(line, text.is("shd_center") ? p.shadow.centre : text.is("shd_diru") ? p.shadow.dirU : p.shadow.dirV);
            // Any of the three plane vectors sets the texture bit too, with or without a shadow
            // texture line.
            p.flags |= kRenderShadowPlane | kRenderShadowTexture;
        } else if (text.is("shd_uv")) {
            scanText(line, "%*s %f %f %f %f", &p.shadow.uv[0], &p.shadow.uv[1], &p.shadow.uv[2], &p.shadow.uv[3]);
        }
    }

    // Slot i holds the texture of the i-th texture line, so the order in the text is kept.
    p.textures.resize(textureIds.size());
    for (std::size_t i = 0; i < textureIds.size(); ++i)
        p.textures[i].bindTyped(mapDefinitionId(this, textureIds[i]), U_TEXTURE);
    // Effects draw with the first texture; with no texture lines they are given null.
    ResourceNode* first = p.textures.empty() ? nullptr : p.textures[0].node();
    if (p.trailDef && scene.bindTrailTexture) scene.bindTrailTexture(p.trailDef, first);
    if (p.weldingDef && scene.bindFlameTexture) scene.bindFlameTexture(p.weldingDef, first);
}

float RenderObjectNode::load(void* data, float) {
    if (isLoaded()) return 1.0f;
    parse(data);
    setLoaded(1);
    return 1.0f;
}

int RenderObjectNode::unload(int) {
    if (!isLoaded()) return 0;
    payload.release();
    setLoaded(0);
    return 0;
}

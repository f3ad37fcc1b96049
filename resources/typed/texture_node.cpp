/*
 * Loads textures from their definition text and raises their detail step by step. The first load
 * parses the text and makes the resource; later loads of a background texture pass on the wanted
 * level once the resource is ready. setRequestedDetail sets how far the requested detail moves per
 * request, and backup and restore copy the resource aside and back.
 */
#include "resources/typed/texture_node.h"

#include "resources/resource_engine.h"
#include "resources/typed/definition_text.h"
#include "resources/typed/render_resource.h"
#include "runtime/core/memory.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"

#include <algorithm>

int textureKindOf(const char* fileName) {
    std::size_t n = strLength(fileName);
    // A name of fewer than three characters has no ending to compare, and the copy below would
    // start before the name.
    if (n <= 2) return CRT_TEXTURE_DX;
    char ext[4];
    strCopy(ext, fileName + n - 3);
    strToLower(ext);
    if (strCompare(ext, "ptx", false) == 0) return CRT_TEXTURE_PTX;
    if (strCompare(ext, "dds", false) == 0) return CRT_TEXTURE_DDS;
    return CRT_TEXTURE_DX;
}

TexturePayload::~TexturePayload() { release(); }

void TexturePayload::release() {
    delete backup;
    backup = nullptr;
    releaseResource();
}

// Only the resource and the flags are carried over; the target keeps its own lod values and
// backup.
int TexturePayload::copyTo(NodePayload* other) { return copyResourceTo(dynamic_cast<TexturePayload*>(other)) ? 1 : 0; }

TextureNode::TextureNode(const ResourceDescriptor& desc) : DefinitionNode(desc) { payload.nodeId = desc.id; }

TextureNode::~TextureNode() { payload.release(); }

float TextureNode::levelFor(float x) const {
    return std::clamp(payload.lodAmplitude * x + payload.lodBias, 0.0f, 1.0f);
}

void TextureNode::setRequestedDetail(float x) {
    float t = levelFor(x);
    float d = detail;
    // Rising covers a tenth of the gap at detail 0 and a smaller part above it: from 0 toward 1
    // gives 0.1, from 0.5 toward 1 gives 0.5275. Falling scales the current detail down: from 1
    // toward 0 gives 0.7.
    float v = t >= d ? d + (t - d) * (1.0f - 0.9f * d) * 0.1f : d * (1.0f + (t - d) * 0.3f);
    // An old stamp lets the new value replace the last one; otherwise the larger value stays, so
    // one request cannot lower what another has asked for.
    requestedDetail = stampIsOld(requestStamp) ? v : std::max(requestedDetail, v);
}

// The keywords first, the resource after: whether the texture loads synchronously is a keyword of
// its own text.
void TextureNode::parseText(const void* data) {
    TexturePayload& p = payload;
    p.release();
    p.flags = 0;
    p.lodBias = 0.0f;
    p.lodAmplitude = 1.0f;

    char file[DefinitionText::kLineSize] = {};
    DefinitionText text(data, blockLength());
    while (text.next()) {
        if (text.is("flags")) {
            scanText(text.line(), "%*s %d", &p.flags);
        } else if (text.is("sourcefile")) {
            text.rest(file);
        } else if (text.is("lod_bias")) {
            scanText(text.line(), "%*s %f", &p.lodBias);
        } else if (text.is("lod_amp")) {
            scanText(text.line(), "%*s %f", &p.lodAmplitude);
        }
    }
    // Without a sourcefile the name stays null, makeResource makes nothing and load reports
    // failure.
    if (file[0]) p.name = copyDefinitionName(file);
}

void TextureNode::makeResource(bool asynchronous) {
    if (!payload.name) return;
    payload.resource = RenderResource::create(textureKindOf(payload.name), asynchronous ? 1 : 0, payload.name, 0, id, 0);
}

float TextureNode::load(void* data, float x) {
    float t = levelFor(x);
    float result = 0.0f;
    bool loadedBefore = isLoaded();
    if (!loadedBefore) parseText(data);
    if (isImmediateLoad() || (payload.flags & 1)) {
        if (!loadedBefore) {
            makeResource(false);
            setLoaded(1);
        }
        if (payload.resource && payload.resource->isReady()) {
            // A synchronous texture goes straight to the full level, whatever detail was asked
            // for.
            payload.resource->setWantedLevel(1.0f);
            result = 1.0f;
        }
    } else if (!loadedBefore) {
        // The call that makes a background resource returns 0.0; a later load that finds it ready
        // passes the level on.
        makeResource(true);
        setLoaded(1);
    } else if (payload.resource && payload.resource->isReady()) {
        payload.resource->setWantedLevel(t);
        result = t;
    }
    if (!payload.resource) {
        state |= kNodeLoadFailed;
        result = 0.0f;
    }
    return result;
}

int TextureNode::unload(int unloadFlags) {
    if (!isLoaded()) return 0;
    if (keepsUnforced(unloadFlags)) return 1;
    payload.release();
    setLoaded(0);
    return 0;
}

int TextureNode::backup() {
    RenderResource* res = payload.resource;
    if (!res) return 0;
    if (!payload.backup) payload.backup = res->clone();
    if (!payload.backup) return 0;
    // The render copy is opened on the destination: the backup here, the resource itself in
    // restore.
    if (payload.backup->beginRenderCopy()) {
        payload.backup->copyFrom(res);
        payload.backup->endRenderCopy();
    }
    return 1;
}

int TextureNode::restore(bool deleteBackup) {
    RenderResource* res = payload.resource;
    if (!res || !payload.backup) return 0;
    if (res->beginRenderCopy()) {
        res->copyFrom(payload.backup);
        res->endRenderCopy();
    }
    if (deleteBackup) {
        delete payload.backup;
        payload.backup = nullptr;
    }
    return 1;
}

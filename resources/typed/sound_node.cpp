/*
 * Turns a definition text into a sound on the sound device in two stages: SoundNode::load parses
 * the text and creates the sample, and the sample's step turns the file bytes into a device slot.
 * The payload owns the sample, and deleting the sample gives back the slot and its share of the
 * engine's byte count.
 */
#include "resources/typed/sound_node.h"

#include "resources/resource_engine.h"
#include "resources/typed/definition_text.h"
#include "runtime/core/scan.h"
#include "runtime/core/timer.h"
#include "runtime/sound/sound.h"

namespace {

constexpr int kSampleStopwatch = 11;

}  // namespace

// A sample that never loaded still has slot -1 and size 0, so no slot is released and the count
// does not change.
SoundSample::~SoundSample() {
    if (slot >= 0) SoundDevice::releaseSound(slot);
    slot = -1;
    resourceEngine().soundBytes -= size;
    size = 0;
}

void SoundSample::loadSample() {
    if (fileData && fileSize > 0) {
        SoundDesc desc{fileData, fileSize, instances, sampleFlags & 1, minDistance, maxDistance, name};
        slot = SoundDevice::createSound(desc);
        size = fileSize;
        resourceEngine().soundBytes += size;
        flags |= RRF_DONE | RRF_READY;
    } else {
        // Missing or empty file data ends the load too: done is set along with failed, and slot
        // and size keep their initial values.
        flags |= RRF_FAILED | RRF_DONE;
    }
    flags &= ~RRF_LOADING;
}

void SoundSample::step() {
    stopwatchStart(kSampleStopwatch);
    if (!(flags & RRF_FAILED)) loadSample();
    time = static_cast<float>(stopwatchSeconds(kSampleStopwatch) * 100.0);
}

SoundPayload::~SoundPayload() { release(); }

void SoundPayload::release() {
    delete sample;
    sample = nullptr;
}

SoundNode::SoundNode(const ResourceDescriptor& desc) : DefinitionNode(desc) { payload.nodeId = desc.id; }

SoundNode::~SoundNode() { payload.release(); }

float SoundNode::load(void* data, float) {
    if (isLoaded()) return 1.0f;
    bool asynchronous = !isImmediateLoad();
    payload.release();

    char file[DefinitionText::kLineSize] = {};
    // Built only to read a sample's defaults, which stand in for keywords the text lacks. Its slot
    // of -1 keeps its destructor from releasing a sound.
    SoundSample defaults;
    float volume = defaults.volume, minDistance = defaults.minDistance, maxDistance = defaults.maxDistance;
    int instances = defaults.instances, sampleFlags = defaults.sampleFlags;
    DefinitionText text(data, blockLength());
    while (text.next()) {
        if (text.is("sourcefile")) text.word(file);
        else if (text.is("volume")) scanText(text.line(), "%*s %f", &volume);
        else if (text.is("mindist")) scanText(text.line(), "%*s %f", &minDistance);
        else if (text.is("maxdist")) scanText(text.line(), "%*s %f", &maxDistance);
        else if (text.is("instances")) scanText(text.line(), "%*s %d", &instances);
        else if (text.is("flags")) scanText(text.line(), "%*s %d", &sampleFlags);
    }
    // Set before the file check, so a text without a sourcefile is not parsed again until the node
    // is unloaded.
    setLoaded(1);
    if (!file[0]) return 0.0f;

    RenderResource* made = RenderResource::create(CRT_SFX, asynchronous ? 1 : 0, file, 0, id, 0);
    payload.sample = dynamic_cast<SoundSample*>(made);
    if (!payload.sample) {
        // A resource of another type would have no owner here; deleting null does nothing.
        delete made;
        return 1.0f;
    }
    // An immediate load has made the sound already, with the sample's defaults.
    if (asynchronous) {
        payload.sample->volume = volume;
        payload.sample->minDistance = minDistance;
        payload.sample->maxDistance = maxDistance;
        payload.sample->instances = instances;
        payload.sample->sampleFlags = sampleFlags;
    }
    return 1.0f;
}

int SoundNode::unload(int) {
    if (!isLoaded()) return 0;
    payload.release();
    setLoaded(0);
    return 0;
}

// Sounds (type 6): "sourcefile" (a ".wav" file, loaded whole), "volume", "mindist", "maxdist",
// "instances", "flags" (bit 0: a 3-D sound). The sample is the render resource of kind CRT_SFX:
// the scene's loader reads its file like any other, and its load step, which is ours, hands the
// bytes to the sound device.
#pragma once

#include "resources/typed/render_resource.h"
#include "resources/typed/typed_node.h"

class SoundSample : public RenderResource {
public:
    SoundSample() { kind = CRT_SFX; }
    // Releases the sound slot and takes the size out of the engine's sound-byte count.
    ~SoundSample() override;

    // Times the load (stopwatch 11) and runs it unless the resource failed.
    void step() override;
    // Makes the sound from the file data: the slot, the size counted, the sample ready.
    void loadSample();

    int slot = -1;
    int instances = 4;
    int sampleFlags = 1;
    float volume = 1.0f;
    float minDistance = 5.0f;
    float maxDistance = 1000.0f;
    std::int64_t size = 0;  // counted into ResourceEngine::soundBytes while the slot exists
};

class SoundPayload : public NodePayload {
public:
    ~SoundPayload() override;
    void release();

    SoundSample* sample = nullptr;
};

class SoundNode : public DefinitionNode {
public:
    explicit SoundNode(const ResourceDescriptor& desc);
    ~SoundNode() override;

    NodePayload* getPayload(float) override { return &payload; }
    int unload(int flags) override;
    float load(void* data, float detail) override;

    SoundPayload payload;
};

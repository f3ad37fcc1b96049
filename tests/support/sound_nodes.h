// Sound nodes for the tests that hear what the engine asks the voice manager for: a loaded node of
// a volume whose sample holds a slot of the sound device, without a sound file behind it.
#pragma once

#include "resources/resource_engine.h"
#include "resources/typed/sound_node.h"
#include "resources/typed/typed_node.h"

#include <cstdint>

// The id of the new node, or 0.
inline std::uint32_t loadedSoundNode(int slot, float volume) {
    registerTypedNodes();
    ResourceDescriptor d;
    d.type = U_SOUND;
    d.id = resourceEngine().allocRuntimeId();
    auto* node = dynamic_cast<SoundNode*>(resourceEngine().createNodeUnder(d.id, 0, d, nullptr, nullptr, 0));
    if (!node) return 0;
    node->setLoaded(1);
    node->payload.sample = new SoundSample;
    node->payload.sample->slot = slot;
    node->payload.sample->volume = volume;
    return d.id;
}

// The small typed nodes of the scene: viewports (type 18), animations (19), microphones (20) and
// sound mixers (21).
#pragma once

#include "resources/typed/typed_node.h"

#include <vector>

// Viewport: "priority" ("%s %d"), "left", "top", "width", "height" ("%s %f", screen fractions).
class ViewportPayload : public NodePayload {
public:
    std::int32_t priority = 0;
    float left = 0.0f;
    float top = 0.0f;
    float width = 1.0f;
    float height = 1.0f;
    // The viewport roots the scene made from this node.
    std::vector<void*> roots;
};

class ViewportNode : public DefinitionNode {
public:
    explicit ViewportNode(const ResourceDescriptor& desc);
    ~ViewportNode() override;

    NodePayload* getPayload(float) override { return &payload; }
    int unload(int flags) override;
    float load(void* data, float detail) override;

    ViewportPayload payload;

private:
    void releaseRoots();
};

// Animation: "sourcefile" ("%s %s"), read whole and handed to the scene's animation loader.
class AnimationPayload : public NodePayload {
public:
    ~AnimationPayload() override;
    void release();

    AnimationData* data = nullptr;
};

class AnimationNode : public DefinitionNode {
public:
    explicit AnimationNode(const ResourceDescriptor& desc);
    ~AnimationNode() override;

    NodePayload* getPayload(float) override { return &payload; }
    int unload(int flags) override;
    float load(void* data, float detail) override;

    AnimationPayload payload;
};

// Microphone: "radius" and "sensitivity" ("%s %f").
class MicrophonePayload : public NodePayload {
public:
    float radius = 0.0f;
    float sensitivity = 1.0f;
};

class MicrophoneNode : public DefinitionNode {
public:
    explicit MicrophoneNode(const ResourceDescriptor& desc);

    NodePayload* getPayload(float) override { return &payload; }
    int unload(int flags) override;
    float load(void* data, float detail) override;

    MicrophonePayload payload;
};

// A node whose text is read and not kept: sound mixers and physics constraints.
class MarkerNode : public DefinitionNode {
public:
    explicit MarkerNode(const ResourceDescriptor& desc);

    NodePayload* getPayload(float) override { return &payload; }
    int unload(int flags) override;
    float load(void* data, float detail) override;

    NodePayload payload;
};

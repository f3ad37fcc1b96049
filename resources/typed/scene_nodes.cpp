/*
 * Loads viewports, animations, microphones and marker nodes from their text blocks. Viewports and
 * animations go on to call scene hooks, which make a root object or animation data that the
 * payload keeps and a matching hook later frees. Microphones keep two numbers and markers keep
 * nothing from the text. In each kind the loaded mark guards load and unload, so a repeated call
 * changes nothing.
 */
#include "resources/typed/scene_nodes.h"

#include "resources/typed/definition_text.h"
#include "runtime/core/memory.h"
#include "runtime/core/scan.h"
#include "runtime/files/vfs.h"

// ---- Viewport ----

ViewportNode::ViewportNode(const ResourceDescriptor& desc) : DefinitionNode(desc) { payload.nodeId = desc.id; }

// The roots were created with a pointer to the payload, so they are released while it still
// exists.
ViewportNode::~ViewportNode() { releaseRoots(); }

// A root that goes forgets itself in the node's list, so the list is taken over first.
void ViewportNode::releaseRoots() {
    std::vector<void*> roots;
    roots.swap(payload.roots);
    for (void* root : roots)
        if (sceneNodeHooks().releaseObject) sceneNodeHooks().releaseObject(root);
}

float ViewportNode::load(void* data, float) {
    if (isLoaded()) return 1.0f;
    ViewportPayload& p = payload;
    // Clears out leftover roots before the fields they may refer to are reset.
    releaseRoots();
    p.priority = 0;
    p.left = p.top = 0.0f;
    p.width = p.height = 1.0f;
    DefinitionText text(data, blockLength());
    while (text.next()) {
        if (text.is("priority")) scanText(text.line(), "%*s %d", &p.priority);
        else if (text.is("left")) scanText(text.line(), "%*s %f", &p.left);
        else if (text.is("top")) scanText(text.line(), "%*s %f", &p.top);
        else if (text.is("width")) scanText(text.line(), "%*s %f", &p.width);
        else if (text.is("height")) scanText(text.line(), "%*s %f", &p.height);
    }
    // Runs after the text is read, so the hook sees the final rectangle and priority. A null root
    // is not stored; the node still counts as loaded, with an empty list.
    if (sceneNodeHooks().createViewport) {
        ResourceRef self;
        self.set(this);
        if (void* root = sceneNodeHooks().createViewport(self, &p)) p.roots.push_back(root);
    }
    setLoaded(1);
    return 1.0f;
}

int ViewportNode::unload(int) {
    if (!isLoaded()) return 0;
    releaseRoots();
    setLoaded(0);
    return 0;
}

// ---- Animation ----

AnimationPayload::~AnimationPayload() { release(); }

// Clearing the pointer lets the node's and the payload's destructors both call this.
void AnimationPayload::release() {
    if (data && sceneNodeHooks().freeAnimation) sceneNodeHooks().freeAnimation(data);
    data = nullptr;
}

AnimationNode::AnimationNode(const ResourceDescriptor& desc) : DefinitionNode(desc) { payload.nodeId = desc.id; }

AnimationNode::~AnimationNode() { payload.release(); }

// The parameter data is the definition text and hides nothing of payload.data, which is the loaded
// animation.
float AnimationNode::load(void* data, float) {
    if (isLoaded()) return 1.0f;
    payload.release();
    char file[DefinitionText::kLineSize] = {};
    DefinitionText text(data, blockLength());
    while (text.next())
        if (text.is("sourcefile")) text.word(file);
    setLoaded(1);
    // A definition without a file gives 0. With a file named the result is 1 even if the read
    // fails, so payload.data may still be null and users must test it.
    if (!file[0]) return 0.0f;
    void* bytes = nullptr;
    int size = Vfs::loadFile(file, &bytes);
    if (size > 0 && sceneNodeHooks().loadAnimation) payload.data = sceneNodeHooks().loadAnimation(bytes, size, file);
    // The file bytes go once the hook returns, so the animation it makes must not point into them.
    memFree(bytes);
    return 1.0f;
}

int AnimationNode::unload(int) {
    if (!isLoaded()) return 0;
    payload.release();
    setLoaded(0);
    return 0;
}

// ---- Microphone ----

MicrophoneNode::MicrophoneNode(const ResourceDescriptor& desc) : DefinitionNode(desc) { payload.nodeId = desc.id; }

float MicrophoneNode::load(void* data, float) {
    if (isLoaded()) return 1.0f;
    // Defaults are set again on each real load, so values from an earlier text do not linger.
    payload.radius = 0.0f;
    payload.sensitivity = 1.0f;
    DefinitionText text(data, blockLength());
    while (text.next()) {
        if (text.is("radius")) scanText(text.line(), "%*s %f", &payload.radius);
        else if (text.is("sensitivity")) scanText(text.line(), "%*s %f", &payload.sensitivity);
    }
    setLoaded(1);
    return 1.0f;
}

int MicrophoneNode::unload(int) {
    if (isLoaded()) setLoaded(0);
    return 0;
}

// ---- Mixers and constraints ----

MarkerNode::MarkerNode(const ResourceDescriptor& desc) : DefinitionNode(desc) { payload.nodeId = desc.id; }

float MarkerNode::load(void* data, float) {
    if (isLoaded()) return 1.0f;
    DefinitionText text(data, blockLength());
    // Steps through the lines to the end of the block without acting on any keyword.
    while (text.next()) {
    }
    setLoaded(1);
    return 1.0f;
}

int MarkerNode::unload(int) {
    if (isLoaded()) setLoaded(0);
    return 0;
}

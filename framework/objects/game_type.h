// GameType: the resource node (type 8) that describes a kind of game object: its script class,
// compiled or loaded into the VM, and an optional native type made by the factory table from the
// keyword of its configuration ("car", "ground", ...).
//
// Data. The node's data block is a chunk stream or text lines, mixed: at each position the four
// characters are tried as a chunk tag, otherwise one text line (with its line end) is read there.
//   "ICLA" n bytes   a class file, added to the VM
//   "XCLA" n bytes   text: the path of a class file, its source compiled first when needed
//   "ICFG" n bytes   text: native keyword, one separator, the native type's definition text
//   "XCFG" n bytes   text: native keyword and the name of its ".cfg" definition file
//   "LODA" n bytes   f32 lod amplitude
// Lines: "script <class path>" and "native <keyword> [<file.cfg>]" (only when loading to a
// detail above 0.5), "lod_amp <f>", "description <text>"; other lines are ignored. The last chunk
// or line of each kind wins.
//
// Definition data reaches a factory as a name "- <address> <length> [<file>]" of an in-memory
// block the factory owns afterwards, with the file it was read from when it came from one (for the
// factory's messages). The address is a handle (runtime/core/handles.h) rather than a pointer, so
// that it fits the text's 32-bit number; takeDefinitionBlock redeems it.
//
// Damaged data (a chunk whose length runs past the block) is logged with the node's pack and id;
// what was read before it stays.
#pragma once

#include "resources/resource_node.h"

#include <cstddef>
#include <cstdint>

class Class;
class Gametype;
class JVM;

class GameTypePayload : public NodePayload {
public:
    Gametype* nativeType = nullptr;
    Class* scriptClass = nullptr;
    char* description = nullptr;  // memAlloc'd text, or null
    float lodAmplitude = 1.0f;
    float lodBias = 0.0f;
};

class GameType : public ResourceNode {
public:
    explicit GameType(const ResourceDescriptor& desc);
    ~GameType() override;

    NodePayload* getPayload(float) override { return &payload; }
    int unload(int flags) override;
    float load(void* data, float detail) override;

    GameTypePayload payload;

private:
    void releaseContent();
};

// The VM that game types add their classes to and game objects run their constructors on; the
// game world sets it when it starts the VM. Without one, classes are not read (logged).
void setGameVm(JVM* vm);
JVM* gameVm();

// The payload of a GameType node, fetched with useFlags at detail 1.0; null for no node, a node of
// another kind, or one that cannot be had.
GameTypePayload* gameTypePayloadOf(ResourceNode* typeNode, std::uint32_t useFlags);

// Makes GameType the node kind of type 8 (ResourceEngine::setNodeMaker).
void registerGameTypeNodes();

// A run-time game type of a script class with no native type (the one GameType.createNativeInstance
// makes for a class), under parent with the alias name ("_gametype" for none or empty), loaded at
// detail 1.0. Null when no run-time id is left.
ResourceNode* createGameTypeNode(const ResourceRef& parent, Class* scriptClass, const char* name);

// The definition block a factory was handed as "- <handle> <length>": the block (memAlloc'd,
// the caller's to memFree) and its length, or null when the name is not such a text or its handle
// was redeemed already. A block nobody took is freed once the native type is made and loaded.
void* takeDefinitionBlock(const char* definition, std::size_t* length);

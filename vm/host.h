// What the VM asks of the engine around it: resource ids and packs, the game-type nodes that
// carry classes, the objects the engine holds, and the engine's pending removals. The game world
// gives the VM its host; a VM without one finds classes only in its registry, knows no packs
// (ids are 0) and has no engine roots.
#pragma once

#include <cstdint>

class Class;
class JVM;

class VmHost {
public:
    virtual ~VmHost() = default;

    // The global resource id of local number localNumber of a pack (registering the pack), 0 for
    // none (ResourceEngine::idOf).
    virtual std::uint32_t resourceId(const char* packFileName, int localNumber) = 0;
    // The file name of the pack that holds a global id, null when no pack holds it.
    virtual const char* packFileNameOf(std::uint32_t id) = 0;
    // The script class carried by the game-type node of id, loading the node; null when there is
    // no such node or it carries no class.
    virtual Class* loadClassResource(std::uint32_t id) = 0;

    // Registers a pack by file name and returns its index; 0xFFFF when the pack table is full.
    virtual int registerPack(const char* packFileName) = 0;
    // True when the pack of that index can be had (ResourceEngine::packOf).
    virtual bool packAvailable(int packIndex) = 0;
    // The node where class names are searched: local number 1 of "system.rpk"; 0 for none.
    virtual std::uint32_t searchRoot() = 0;
    // The first child of node whose name equals name without regard to ASCII case; 0 for none.
    virtual std::uint32_t findChild(std::uint32_t node, const char* name) = 0;

    // Marks the script objects of the game objects the engine holds ("Config", the root game
    // object, "GameInit") with JVM::markRoot.
    virtual void markRoots(JVM& vm) = 0;
    // Runs the engine's pending removals and deletions (at VM shutdown).
    virtual void flushPendingRemovals() = 0;
};

// The engine's side of the script VM (vm/host.h): classes are found in the resource packs, ids and
// pack names come from the resource engine, the game world's objects are collector roots, and the
// world's pending removals run when the VM shuts down.
//
// Class lookup walks the one resource tree by names. A dotted package names a pack ("a.b" is
// 'a\b.rpk'), which is registered and opened so that its nodes are in the tree; the search starts at
// local number 1 of "system.rpk" (the root game type the world holds) and takes, part by part, the
// first child whose alias equals the part without regard to ASCII case. A class lives in a game-type
// node; loading the node compiles or reads its class.
#pragma once

#include "vm/host.h"

#include <cstdint>

class GameWorld;

class EngineHost final : public VmHost {
public:
    explicit EngineHost(GameWorld* world) : world_(world) {}

    std::uint32_t resourceId(const char* packFileName, int localNumber) override;
    const char* packFileNameOf(std::uint32_t id) override;
    Class* loadClassResource(std::uint32_t id) override;
    int registerPack(const char* packFileName) override;
    bool packAvailable(int packIndex) override;
    std::uint32_t searchRoot() override;
    std::uint32_t findChild(std::uint32_t node, const char* name) override;
    void markRoots(JVM& vm) override;
    void flushPendingRemovals() override;

private:
    GameWorld* world_;
};

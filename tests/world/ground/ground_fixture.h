// The fixture of the ground's tests and of what stands on a ground: the object tests' world and
// pack ("objects.rpk": the ground's game type is local 1, a render object local 5), the shared
// packs whose numbered nodes the surfaces bind by default, and one ground at a time.
#pragma once

#include "tests/objects/object_fixture.h"
#include "tests/vehicles/vehicles_fixture.h"
#include "world/ground/ground_type.h"

#include <string>

class GroundTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        registerGroundType();
        writeNumberedPack("particles.rpk", U_TROBJECT, {2, 4, 10});
        writeNumberedPack("sound.rpk", U_SOUND, {6, 7});
        addNode(1, U_TGAME, "native ground\n");
        addNode(5, U_TROBJECT);
    }
    void TearDown() override {
        destroyGround();
        ObjectTest::TearDown();
        registerGroundType(false);
    }

    GroundInstance* makeGround(const std::string& params) {
        writePack();
        GameInstanceNode* node = spawn(params.c_str());
        if (!node) return nullptr;
        ground_.set(node);
        // A map's ground is the root of its world tree: the objects below it find it as theirs.
        node->flags |= RIF_WORLDTREEROOT;
        node->setOwner(ground_);
        return static_cast<GroundInstance*>(node->payload.nativeInstance);
    }
    // Destroys an object now, as the world's pending queue does.
    static void destroyNow(const ResourceRef& object) {
        if (!object.node()) return;
        gameWorld().queueDestroy(object);
        gameWorld().processPending();
    }
    void destroyGround() {
        destroyNow(ground_);
        ground_.release();
    }
    // The type's calls need nothing of the bare type but the instance.
    GroundType* typeOf(GroundInstance*) { return &type_; }
    static ResourceNode* shared(const char* pack, std::uint32_t n, int type) { return numberedNode(pack, n, type); }

    static int members(const List& list) {
        int n = 0;
        for (ListLink* l = list.first(); l; l = l->next()) ++n;
        return n;
    }

    ResourceRef ground_;
    GroundType type_;
};

// The typed-node tests: the resource fixture with the real typed node kinds, and a render-resource
// factory that records what the nodes ask for and hands out resources the test makes ready.
#pragma once

#include "../resource_fixture.h"
#include "resources/typed/render_resource.h"
#include "resources/typed/sound_node.h"
#include "resources/typed/typed_node.h"

#include <cstring>
#include <string>
#include <vector>

struct ResourceRequest {
    int kind;
    int asynchronous;
    std::string path;
    int loadOptions;
    std::uint32_t ownerValue;
    int createFlags;
};

class FakeResource : public RenderResource {
public:
    FakeResource() { ++live(); }
    ~FakeResource() override { --live(); }
    RenderResource* clone() override {
        if (!copies) return nullptr;
        auto* copy = new FakeResource;
        copy->kind = kind;
        copy->flags = flags | RRF_COPY;
        copy->setName(name);
        return copy;
    }
    int beginRenderCopy() override { return 1; }
    void copyFrom(RenderResource* source) override { copiedFrom.push_back(source); }

    static int& live() {
        static int n = 0;
        return n;
    }
    bool copies = true;
    std::vector<RenderResource*> copiedFrom;
};

inline std::vector<ResourceRequest> gRequests;
inline std::uint32_t gNewResourceFlags = 0;  // the flags every new resource starts with

class TypedNodeTest : public ResourceTest {
protected:
    void SetUp() override {
        ResourceTest::SetUp();
        registerTypedNodes();
        gRequests.clear();
        gNewResourceFlags = 0;
        FakeResource::live() = 0;
        renderResourceHooks().create = [](int kind, int async, const char* path, int options, std::uint32_t owner,
                                          int createFlags) -> RenderResource* {
            gRequests.push_back({kind, async, path ? path : "", options, owner, createFlags});
            RenderResource* r = kind == CRT_SFX ? makeSample() : new FakeResource;
            r->kind = kind;
            r->flags = gNewResourceFlags;
            r->setName(path);
            return r;
        };
    }
    void TearDown() override {
        ResourceTest::TearDown();
        renderResourceHooks() = RenderResourceHooks{};
        sceneNodeHooks() = SceneNodeHooks{};
        physicsNodeHooks() = PhysicsNodeHooks{};
        sceneFog() = SceneFog{};
        EXPECT_EQ(FakeResource::live(), 0) << "every resource is deleted with its node";
    }
    static RenderResource* makeSample() { return new SoundSample; }

    // A run-time node of type with text as its inline definition (NUL counted), under the root.
    ResourceNode* defined(int type, const std::string& text) {
        std::uint32_t id = engine().allocRuntimeId();
        ResourceDescriptor d = describeNode(type, id);
        d.inlineData = memAlloc(static_cast<std::ptrdiff_t>(text.size() + 1));
        std::memcpy(d.inlineData, text.c_str(), text.size() + 1);
        d.dataLength = static_cast<std::uint32_t>(text.size() + 1);
        return engine().createNodeUnder(id, 0, d, nullptr, nullptr, 0);
    }
    // Nodes of type with the texts as their data blocks, local ids from 1.
    static void addNodes(PackWriter& w, int type, const std::vector<std::string>& texts) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            PackNodeRecord r;
            r.id = static_cast<std::uint32_t>(i + 1);
            r.type = static_cast<std::uint8_t>(type);
            r.data = texts[i];
            w.addNode(r);
        }
    }
    // Loads a node at once, as a first use with b = c = 0 does.
    template <class Node> Node* loadNow(ResourceNode* n) {
        n->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
        return dynamic_cast<Node*>(n);
    }
};

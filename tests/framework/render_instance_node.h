// A loaded run-time render-instance node named name under parent, made as the scene's run-time
// creator makes one, for tests that stand in for the scene.
#pragma once

#include "resources/resource_engine.h"
#include "resources/resource_node.h"

inline ResourceNode* makeRenderInstanceNode(const ResourceRef& parent, const char* name) {
    ResourceDescriptor d;
    d.type = U_IRENDER;
    d.id = resourceEngine().allocRuntimeId();
    d.alias = name;
    ResourceNode* n = resourceEngine().createNodeUnder(d.id, parent.id(), d, parent.node(), nullptr, 0);
    n->setLoaded(1);
    return n;
}

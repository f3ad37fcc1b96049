// Set-up of the vehicle tests: the file layer in the test's folder, the resource engine, and packs
// written here whose numbered nodes stand for the sounds, particle systems and other resources the
// vehicle records bind by number.
#pragma once

#include "resources/resource_engine.h"
#include "support/error_capture.h"
#include "support/file_layer.h"
#include "support/files.h"
#include "tools/pack_writer.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

// A pack file of empty nodes of one type, one for each local number.
inline void writeNumberedPack(const char* file, int type, std::initializer_list<std::uint32_t> numbers) {
    PackWriter w;
    for (std::uint32_t n : numbers) {
        PackNodeRecord node;
        node.id = n;
        node.type = static_cast<std::uint8_t>(type);
        node.alias = "n" + std::to_string(n);
        w.addNode(node);
    }
    ASSERT_TRUE(w.writeFile(file));
}
// The node of local number n of a pack file, of the type.
inline ResourceNode* numberedNode(const char* file, std::uint32_t n, int type) {
    return resourceEngine().getNode(resourceEngine().idOf(file, n), type);
}

class VehicleTest : public ::testing::Test {
protected:
    void SetUp() override {
        startFileLayer();
        resourceEngine().init();
    }
    void TearDown() override {
        capture.throwOnExit = false;
        resourceEngine().deinit();
        stopFileLayer();
    }

    static std::string errorLog() { return readWholeFile("error.log"); }

    ErrorCapture capture;
};

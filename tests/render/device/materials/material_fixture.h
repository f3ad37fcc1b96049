// A device over the recording back end with the materials' registry run (the game's shader files
// where the engine looks for them, so that the classes with programs get theirs), loaded textures
// to bind, and the device's state before and after a material, to hold a material's restore
// against.
#pragma once

#include "../device_images.h"

#include "render/device/materials/material.h"
#include "render/device/materials/material_classes.h"
#include "render/device/materials/material_registry.h"
#include "render/device/textures/texture.h"

#include <string>

class MaterialTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        startFileLayer();
        copyGameShaders();
        resetTechniqueLevels();
    }
    void TearDown() override {
        closeDevice();
        DeviceTest::TearDown();
        stopFileLayer();
        resetTechniqueLevels();
    }

    // The test's textures go before the device layer and its texture manager.
    void closeDevice() {
        for (Texture* t : textures) delete t;
        textures.clear();
        close();
    }

    void openWith(GpuCapsProfile caps) { open(64, 48, 32, true, recordingOptions(caps)); }

    // A loaded 4 x 4 texture of the texture manager, deleted with the test.
    Texture* texture(std::uint32_t argb = 0xFF808080) {
        Texture* t = low->CreateTexture(4, 4, 1, 3);
        std::uint32_t texels[16];
        for (std::uint32_t& x : texels) x = argb;
        t->LoadLevelFromMemory(0, texels);
        textures.push_back(t);
        return t;
    }

    // The whole device state, as the next draw runs under it.
    GpuStateSnapshot snapshot() {
        const float v[3][3] = {};
        device()->BeginScene();
        device()->SetFVF(kGpuFvfXyz);
        device()->DrawPrimitiveUP(kGpuPtTriangleList, 1, v, 12);
        device()->EndScene();
        return recorder->draws().back().state;
    }

    std::vector<Texture*> textures;
};

// What may differ from the baseline after a material ended: the states the materials' restores
// leave on purpose.
struct RestoreExceptions {
    bool lighting = false;     // Weld, ProjectedLights
    bool depth = false;        // ProjectedDecal: ZFUNC, ZWRITEENABLE, ZENABLE
    bool sampler1 = false;     // ProjectedDecal: the second texture's addressing
    bool stage0Texture = false;// ShadowMap: the depth texture
};

// Empty when after equals before but for the texture factor, the device material, texture matrices,
// lights and the exceptions; else the states that differ.
std::string baselineDifferences(const GpuStateSnapshot& before, const GpuStateSnapshot& after,
                                const RestoreExceptions& except);

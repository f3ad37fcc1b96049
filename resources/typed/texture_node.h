// Textures (type 7): "flags" (bit 0: always loaded synchronously), "sourcefile", "lod_bias",
// "lod_amp". The kind comes from the file name's last three characters: "ptx", "dds", or an image
// file of any other kind.
//
// Detail climbs: a texture's level for a requested detail x is amp × x + bias in [0, 1], and each
// request moves the requested detail only part of the way from the current detail toward it, so
// that a texture loads its levels over several frames as it keeps being used.
#pragma once

#include "resources/typed/typed_node.h"

class TexturePayload : public FileResourcePayload {
public:
    ~TexturePayload() override;
    // The flags and a clone of the texture resource.
    int copyTo(NodePayload* other) override;
    // Frees the resource, its backup and the name.
    void release();

    RenderResource* backup = nullptr;
    float lodBias = 0.0f;
    float lodAmplitude = 1.0f;
};

class TextureNode : public DefinitionNode {
public:
    explicit TextureNode(const ResourceDescriptor& desc);
    ~TextureNode() override;

    float minDetail() override { return 0.0f; }
    float maxDetail() override { return 1.0f; }
    NodePayload* getPayload(float) override { return &payload; }
    void setRequestedDetail(float detail) override;
    int unload(int flags) override;
    float load(void* data, float detail) override;

    // Render-to-texture: backup makes the backup (once) and copies the resource into it; restore
    // copies it back and, with deleteBackup, deletes it. 0 without a resource or backup, else 1.
    int backup();
    int restore(bool deleteBackup);

    // The level amp × x + bias, clamped to [0, 1].
    float levelFor(float x) const;

    TexturePayload payload;

private:
    void parseText(const void* data);
    void makeResource(bool asynchronous);
};

// The resource kind of a texture file name.
int textureKindOf(const char* fileName);

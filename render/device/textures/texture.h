// Textures and the texture manager.
//
// Every device texture of the renderer is a Texture made by the one TextureManager, which the
// device layer owns. The manager keeps the live textures in a list, pools the device textures of
// dead ones by (width, height, kind, levels) within a byte budget so that streaming does not make
// and free textures all the time, saves and restores the DEFAULT-pool textures around a device
// reset, and runs render copies: a texture replaced for some frames by a render-target copy of
// itself, drawn into, and copied back when the copy expires.
//
// The format of a texture comes from its kind through the kind table, which the device layer fills
// from what the device supports (chooseTextureFormats). Kinds 9 and 11 are render targets, 10 and
// 12 depth surfaces, all four in the DEFAULT pool; every other kind is MANAGED, so it survives a
// reset and keeps a copy in memory.
//
// Texture files are read by the scene's texture resources (render/scene/meshes/texture_resource.h),
// which upload large levels a number of rows at a time (BeginUpload, UploadStep) so that one frame
// does not stall on a big texture. Pixels handed to a texture are 32-bit words of the A8R8G8B8 layout (blue, green,
// red, alpha bytes in memory) or DXT blocks; they are converted to the texture's format here.
#pragma once

#include "platform/gpu/gpu.h"
#include "render/device/buffers.h"
#include "runtime/core/handle_kinds.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kTextureKinds = 14;
inline constexpr int kTextureRenderTarget = 9;
inline constexpr int kTextureDepth = 10;
inline constexpr int kTextureRenderTarget16 = 11;
inline constexpr int kTextureDepth16 = 12;

// The format of each kind (initial values until chooseTextureFormats runs).
GpuFormat* textureKindFormats();
// Fills the kind table from what the system supports on a display of displayFormat. Null when
// every kind has a format, else the text of the message the device layer shows before it ends
// ("No 16bit format found" and its siblings).
const char* chooseTextureFormats(const GpuSystem& system, GpuFormat displayFormat);
// The pool budget in bytes is the device layer's texturePoolBudget() (8 MB at start), which its
// budgets set.

// The kind of a DDS pixel format record (its third word the four-character code): DXT1 6, DXT3 13,
// DXT5 7, anything else 3; and the bytes of one 4 x 4 block: 8 for DXT1, else 16.
int ddsTextureKind(const std::uint8_t* pixelFormat);
std::uint32_t ddsBlockBytes(const std::uint8_t* pixelFormat);

// The bytes of a texture of that size, level count and format (a cube counts six times).
std::int64_t textureBytes(std::uint32_t width, std::uint32_t height, std::uint32_t levels, GpuFormat format);

class TextureManager;

class Texture {
public:
    // Materials bind a texture by its handle (handles.md); it lives as long as the texture.
    static constexpr HandleKind kHandleKind = kHandleTexture;
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Device reset: a DEFAULT-pool texture saves its description and lets its device texture go;
    // Restore makes it again (empty, contents lost). Both return 1.
    virtual int Backup();
    virtual int Restore();

    void SetLOD(std::uint32_t level);
    int GetSize(int* x, int* y, int* width, int* height) const;
    int CopyFrom(const Texture& other);
    std::int64_t ByteSize() const;
    // Level from width x height A8R8G8B8 words; sets the ready flag.
    bool LoadLevelFromMemory(std::uint32_t level, const std::uint32_t* pixels);
    // An upload of a level a number of rows at a time: from A8R8G8B8 (X8R8G8B8 without alpha)
    // words of the level's size, or from DXT blocks of the DDS pixel format record.
    void BeginUpload(std::uint32_t level, const void* pixels, std::uint32_t rowsPerStep, bool hasAlpha);
    void BeginUploadDds(std::uint32_t level, const void* data, std::uint32_t rowsPerStep, const std::uint8_t* format);
    // 1 while rows remain, else 0 (the level is in, or the upload failed).
    int UploadStep();
    // A 32-bit copy of level 0 in memory (A8R8G8B8 or X8R8G8B8 as the texture has it); null when the
    // texture has none. UnlockRead lets it go.
    const std::uint32_t* LockForRead(int* pitchInWords = nullptr);
    void UnlockRead();
    void MakeRenderCopy(int frames);
    int FlushRender();

    GpuTexture* device() const { return texture_; }
    Handle handle() const { return handle_; }
    int kind() const { return kind_; }
    bool ready() const { return ready_; }
    bool contentsLost() const { return contentsLost_; }
    bool hasRenderCopy() const { return saved_ != nullptr; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t levels() const { return levels_; }

protected:
    friend class TextureManager;
    Texture(TextureManager& manager, int kind) : manager_(manager), kind_(kind), handle_(handles().add(this, kHandleTexture)) {}

    bool copyLevels(GpuTexture* from, GpuTexture* to) const;
    void releaseDevice(GpuTexture*& texture, const char* message);

    TextureManager& manager_;
    GpuTexture* texture_ = nullptr;
    // The backup of a DEFAULT texture across a reset.
    bool backedUp_ = false;
    GpuSurfaceDesc backupDesc_{};
    std::uint32_t backupLevels_ = 0;
    bool contentsLost_ = false;
    bool ready_ = false;
    int kind_ = 0;
    GpuTexture* saved_ = nullptr;  // the texture while a render copy stands in for it
    int renderFrames_ = 0;
    // The upload under way.
    bool uploading_ = false;
    std::uint32_t uploadLevel_ = 0;
    std::uint32_t rowsDone_ = 0;
    bool uploadAlpha_ = false;
    const std::uint8_t* uploadSource_ = nullptr;
    std::uint32_t rowsPerStep_ = 1;
    std::uint32_t uploadFourCC_ = 0;  // 0: 32-bit words
    std::vector<std::uint32_t> readCopy_;
    bool readLocked_ = false;
    std::uint32_t width_ = 0, height_ = 0, levels_ = 0;
    Texture* next_ = nullptr;
    Texture* prev_ = nullptr;
    bool cube_ = false;  // cube textures are never in the live list
    Handle handle_ = 0;
};

class CubeTexture : public Texture {
public:
    int Backup() override;
    int Restore() override;
    GpuCubeTexture* cube() const { return cubeTexture_; }
    std::uint32_t edge() const { return width_; }
    ~CubeTexture() override;

private:
    friend class TextureManager;
    CubeTexture(TextureManager& manager, int kind) : Texture(manager, kind) { cube_ = true; }
    GpuCubeTexture* cubeTexture_ = nullptr;
};

class TextureManager {
public:
    explicit TextureManager(GpuDevice* device);
    ~TextureManager();
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    // levels 0: the full chain. A failed creation gives a texture without a device texture.
    Texture* Create(std::uint32_t width, std::uint32_t height, std::uint32_t levels, int kind);
    // An image file's bytes (PNG, BMP, TGA, JPEG, DDS ...): its size from the file, the full chain
    // when mipmaps; null when it cannot be read, with the reason in why (empty when the file was
    // sound but the device made no texture).
    Texture* CreateFromMemory(const void* data, int size, int kind, bool mipmaps, std::string* why = nullptr);
    Texture* CreateFromFile(const char* path, int kind, bool mipmaps);
    // Cube maps from files: a DDS of six DXT faces.
    CubeTexture* CreateCubeFromFile(const char* path, int kind, bool mipmaps);

    void TrimPool(bool all);
    int BackupAll();
    int RestoreAll();
    void FlushRenderCopies(int n);
    void Link(Texture* dying);

    GpuDevice* device() const { return device_; }
    std::int64_t totalBytes() const { return totalBytes_; }
    std::int64_t poolBytes() const { return poolBytes_; }
    int liveCount() const;
    int poolCount() const { return static_cast<int>(pool_.size()); }
    int renderCopyCount() const { return static_cast<int>(renderCopies_.size()); }
    // Device textures made since the device layer last cleared the count (its per-frame counter).
    int createdThisFrame = 0;
    // The largest side the device makes.
    std::uint32_t maxSide() const { return maxSide_; }

private:
    friend class Texture;
    friend class CubeTexture;
    struct PoolEntry {
        GpuTexture* texture;
        std::uint32_t width, height, levels;
        int kind;
        std::int64_t bytes;
    };

    void pushLive(Texture* t);
    bool unlinkLive(Texture* t);
    Texture* wrapImage(const std::vector<std::uint32_t>& pixels, std::uint32_t width, std::uint32_t height, int kind,
                       bool mipmaps);
    Texture* wrapDds(const std::uint8_t* data, std::size_t size, int kind, bool mipmaps, std::string* why);

    GpuDevice* device_;
    Texture* live_ = nullptr;
    std::vector<PoolEntry> pool_;  // oldest first
    std::vector<Texture*> renderCopies_;
    std::int64_t totalBytes_ = 0;
    std::int64_t poolBytes_ = 0;
    std::uint32_t maxSide_ = 4096;
};

// Converts one rectangle of pixels between formats the scene hands to textures and reads back:
// any colour format of the kind table (32-bit words with or without alpha, 24 and 16 bits) to any
// other, DXT blocks to the same DXT format or, decoded, to any of them. False for a pair it does
// not convert.
bool convertPixels(const void* source, int sourcePitch, GpuFormat sourceFormat, void* destination,
                   int destinationPitch, GpuFormat destinationFormat, std::uint32_t width, std::uint32_t rows);

// render/device/materials: how a mesh part is drawn.
//
// A material is an object of one of thirty classes, all derived from CMaterial, chosen by a kind id
// through one factory (C3DLow::CreateMaterial, material_factory.cpp). Each carries a kind id,
// creation flags (MCF_), state flags (MSF_), an alpha-test reference and a fixed array of tagged
// parameters that its class declares with defaults and the creator may override: colours, floats,
// integers and texture bindings. A texture parameter's first word is the handle of the Texture
// bound to it (handles.md, kind kHandleTexture), never its address; a stale handle reads as none.
//
// Drawing. The caller begins the material in a mode (C3DLow::BeginMaterial: 0 lit, 1 skinned by
// fixed-function blending, 3 prelit, 5 to 8 skinned by vertex programs, 9 dynamic lights only),
// sets each pass up and draws it, and ends the material, whose restore brings every texture
// binding, stage, sampler and blend state the passes changed back to one baseline (the device
// layer's default states), so that the next material starts from the same place. Most classes are
// fixed-function programs over the texture stages written as tables of steps (material_program.h);
// a few draw with vertex and pixel programs.
//
// Techniques. A class can draw in several techniques of different cost. Which ones the device can
// draw is found once per device by the registry (material_registry.cpp), which builds a test object
// of every class and lowers the class's technique levels until the device validates every pass;
// the factory and the classes read those levels to fall back to cheaper forms.
//
// Saved blocks. A material made with MCF_KEEP_BLOCK keeps its given parameters as a byte block
// (little-endian, read and written field by field, every size checked on reading) that mesh files
// embed and from which C3DLow::CreateMaterialFromBlock rebuilds it.
//
// Only the main thread makes, draws and destroys materials.
#pragma once

#include "render/device/materials/material_format.h"
#include "runtime/core/handles.h"

#include <bit>
#include <cstddef>
#include <cstdint>

// --- Parameters -----------------------------------------------------------------------------------
// Value kinds (the tag's bits 24-31).
enum : std::uint32_t {
    MPK_COLOR = 0,
    MPK_FLOAT = 1,
    MPK_VEC2 = 2,
    MPK_VEC3 = 3,
    MPK_VEC4 = 4,
    MPK_INT = 5,
    MPK_TEXTURE = 6,
    MPK_FLAG = 7,
    MPK_STRING = 8,
};

// Tags: (value kind << 24) | role. Lookups ignore bits 16-23.
enum : std::uint32_t {
    MP_DIFFUSE = 0x0000000,
    MP_SPECULAR = 0x0000001,
    MP_EMISSIVE = 0x0000002,
    MP_SPECULAR_POWER = 0x1000000,
    MP_REFLECTIVITY = 0x1000001,
    MP_BUMP_SCALE = 0x1000002,
    MP_MIX_FACTOR = 0x1000003,
    MP_ALPHA_REF = 0x5000000,
    MP_TEX_BASE = 0x6000000,
    MP_TEX_SECOND = 0x6000001,
    MP_TEX_NORMAL = 0x6000002,
    MP_TEX_ENVIRONMENT = 0x6000003,
    MP_TEX_LAYER = 0x6000004,
    MP_TEX_LAMPS = 0x6000005,
    MP_TEX_DETAIL = 0x6000006,
    MP_TEX_LIGHTMAP = 0x6000007,
};

inline constexpr std::uint32_t kMaterialTagMask = 0xFF00FFFF;

// A tag word and eight value words. Colour: packed ARGB, then red, green, blue, alpha as floats.
// Texture: bound texture (handle, 0 while unbound), wrap flags (bit 0 u repeats, bit 1 v repeats;
// clear: clamp), texture index (-1 none), source channel, scale u, scale v, offset u, offset v.
// String: 32 bytes of text ending in a NUL. Floats are kept as their bits.
struct MaterialParam {
    std::uint32_t tag = 0;
    std::uint32_t value[8] = {};

    std::uint32_t kind() const { return tag >> 24; }
    float floatAt(int i) const { return std::bit_cast<float>(value[i]); }
    void setFloatAt(int i, float f) { value[i] = std::bit_cast<std::uint32_t>(f); }

    // Texture parameters.
    Handle texture() const { return value[0]; }
    std::uint32_t wrap() const { return value[1]; }
    std::int32_t textureIndex() const { return static_cast<std::int32_t>(value[2]); }
    std::int32_t channel() const { return static_cast<std::int32_t>(value[3]); }
    void setTextureIndex(std::int32_t index) { value[2] = static_cast<std::uint32_t>(index); }

    // Colour parameters: the four floats, and the packed word.
    float red() const { return floatAt(1); }
    float green() const { return floatAt(2); }
    float blue() const { return floatAt(3); }
    float alpha() const { return floatAt(4); }
    std::uint32_t packed() const { return value[0]; }

    static MaterialParam Color(std::uint32_t tag, float r, float g, float b, float a);
    static MaterialParam Float(std::uint32_t tag, float f);
    static MaterialParam Int(std::uint32_t tag, std::int32_t i);
    // No texture: index -1, channel 0, wrap 3, scale 1, 1, offset 0, 0.
    static MaterialParam NoTexture(std::uint32_t tag);
    // From an index and a channel: wrap 3, scale 1, 1, offset 0, 0, nothing bound.
    static MaterialParam InitTexture(std::uint32_t tag, std::int32_t index, std::int32_t channel);
    static MaterialParam String(std::uint32_t tag, const char* text);

    // One entry of a saved block: the bytes it takes (written to destination unless it is null);
    // 0 for a value kind that is not saved.
    std::size_t Write(std::uint8_t* destination) const;
    // Reads the entry at source, of which available bytes may be read: the bytes it took, or 0 when
    // the entry does not fit. An entry of an unknown value kind takes its tag word only and yields
    // no parameter (*yielded false, *this unchanged).
    std::size_t Read(const std::uint8_t* source, std::size_t available, bool* yielded = nullptr);
    // The bytes an entry of this tag takes in a block; 4 for an unknown value kind.
    static std::size_t EntrySize(std::uint32_t tag);
};

// The packed form of a colour: trunc(component x 255) per byte, no rounding, no clamping.
std::uint32_t packMaterialColor(float r, float g, float b, float a);
// x truncated toward zero, its low 8 bits.
std::uint32_t truncatedByte(float x);
inline constexpr float kByteToUnit = 0.003921568859368563f;  // 1/255 as a float

// Entries of five words; only CMaterial::Duplicate and C3DLow::CopyMaterialHandle make one.
struct MaterialExtraList {
    std::uint32_t (*entries)[5] = nullptr;
    std::int32_t count = 0;
};

// --- The base of every material -------------------------------------------------------------------
struct MaterialRuns;

class CMaterial {
public:
    CMaterial() = default;
    virtual ~CMaterial();
    CMaterial(const CMaterial&) = delete;
    CMaterial& operator=(const CMaterial&) = delete;

    // The table, in its order.
    virtual int GetPassCount(int mode) = 0;
    // Nonzero to draw the pass; -1 (any number that is not a pass) restores.
    virtual int SetupPass(int pass) = 0;
    virtual void GetVertexFormat(MaterialVertexFormat& out) = 0;
    virtual std::uint32_t GetParamInt(std::uint32_t tag);
    virtual void SetParamInt(std::uint32_t tag, std::uint32_t word);
    virtual void GetParam4(std::uint32_t tag, std::uint32_t* a, std::uint32_t* b, std::uint32_t* c, std::uint32_t* d);
    // A shallow copy: the same fields, the owned buffers shared. Only Duplicate calls it.
    virtual CMaterial* Clone() = 0;

    void ApplyParams(const MaterialParam* given, int count);
    void Destroy();
    void Delete(int flags);
    CMaterial* Duplicate();
    void SetColorParam(std::uint32_t tag, float red, float green, float blue, float alpha);
    // Binds table[i] (texture handles) to every texture parameter of index i below count; the
    // parameter count.
    int SetTextureIds(const Handle* table, int count);
    int GetTextureIds(std::int32_t* indices);
    void GetParamBlock(const std::uint8_t** data, std::int32_t* size) const;
    void NormalizeParamBlock();

    // Lowers the given levels of one registry entry (null: the entry has no such level) until the
    // device validates every pass; a level that never validates ends at -1.
    void Validate(const char* name, int* base, int* prelit, int* layer, int* lamps, int* layerLamps, int* lightmap);
    // Draws a degenerate triangle through every pass in the mode; the last pass count.
    int WarmUp(int mode, std::uint32_t creationFlags);

    // The first parameter whose masked tag matches, or null.
    MaterialParam* FindParam(std::uint32_t tag) const;
    // The first parameter with exactly this tag, or null.
    MaterialParam* FindExactParam(std::uint32_t tag) const;
    // The parameters a class declares, copied in (the array is allocated once, here).
    void DeclareParams(const MaterialParam* defaults, int count);

    std::int32_t kind = 0;
    std::uint32_t stateFlags = 0;
    std::int32_t alphaRef = 0;
    std::uint32_t flags = 0;
    std::uint8_t* block = nullptr;
    std::int32_t blockSize = 0;
    MaterialParam* params = nullptr;
    std::int32_t paramCount = 0;
    MaterialExtraList* extra = nullptr;
    std::int32_t mode = 0;
    // The step programs this object has run, each with the parameters its steps read found once
    // (material_program.cpp). The object's own: never copied, dropped with the parameters.
    MaterialRuns* runs = nullptr;
};

// The bytes of a mesh file's material record (C3DLow::CreateMaterialFromRecord reads within them).
inline constexpr std::size_t kMeshMaterialRecordSize = 136;

// The kinds of the classes that are not chosen by a plain number.
inline constexpr std::int32_t kKindWeld = 0xFFFFFB;
inline constexpr std::int32_t kKindProjectedLights = 0xFFFFFC;
inline constexpr std::int32_t kKindProjectedDecal = 0xFFFFFD;
inline constexpr std::int32_t kKindShadowMap = 0xFFFFFE;
inline constexpr std::int32_t kKindProjectedShadowTexture = 0xFFFFFF;

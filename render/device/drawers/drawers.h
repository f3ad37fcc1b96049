// render/device: the special drawers, which batch many small primitives into few draws: sprites
// (billboards, streaks, oriented triangles and ready-made quads of particle systems and blob
// shadows), skid marks (ribbons of trail points), the dynamic batch (triangles computed every frame
// and drawn with a full material) and lens flares with their light glows.
//
// They share one pattern. A begin operation sets the states and a current record; adds append
// vertices to a dynamic buffer of the device layer by lock-append (which starts the buffer afresh,
// with a discard, when an append does not fit); a buffer that runs full is drawn and restarted;
// the end operation draws what is pending and restores what the begin changed. A begin whose
// texture is missing or still loading makes the whole batch draw nothing. Arrays longer than a
// buffer are split, never cut; and a batch never draws vertices it did not write.
//
// Positions are metres unless a record says otherwise; the drawers write render units (x 10).
// Colours are ARGB words.
#pragma once

#include "platform/gpu/gpu_types.h"
#include "runtime/math/quaternion.h"
#include "runtime/math/vector.h"

#include <cstdint>

class Texture;
class CMaterial;
class C3DLowOcclusionQuery;

// --- Sprites ----------------------------------------------------------------------------------------
inline constexpr std::uint32_t kSpriteFormat = kGpuFvfXyz | kGpuFvfDiffuse | gpuFvfTex(1);

// The vertex of every sprite primitive: position (render units), colour, texture coordinates.
struct SpriteVertex {
    float x, y, z;
    std::uint32_t colour;
    float s, t;
};
static_assert(sizeof(SpriteVertex) == 24);

enum : std::uint32_t {
    kSpriteUpright = 1,        // billboards keep the camera's right vector horizontal
    kSpriteOwnColour = 2,      // the record's colour, else opaque white
    kSpriteOwnSize = 4,        // the record's size, else 1
    kSpriteOffsetVelocity = 8, // streaks subtract the material's offset velocity
    kSpriteUnlit = 16,         // no tint by the scene's sun-like lights
    kSpriteRotate = 32,        // billboards turn by their angle
    kSpriteFacingFade = 64,    // quads fade as their normal turns from the view direction
};

// Owned by the caller (a particle system embeds one).
struct SpriteMaterial {
    Texture* texture = nullptr;
    float s0 = 0.0f, t0 = 0.0f, s1 = 1.0f, t1 = 1.0f;  // one cell of the texture
    Vector3 offsetVelocity{0.0f, 0.0f, 0.0f};
    std::uint32_t flags = 0;
};

struct BillboardParticle {
    Vector3 position;
    float size;
    float ds, dt;  // added to the material's cell
    std::uint32_t colour;
    float angle;  // degrees
};

struct StreakParticle {
    Vector3 position;
    float size;
    std::uint32_t colour;
    Vector3 velocity;
    float lengthFactor;
};

struct TriangleParticle {
    Vector3 position;
    float size;
    float s0, t0, s1, t1, s2, t2;
    Quaternion orientation;
    std::uint32_t colour;
};

// Corners in render units, used as they are.
struct SpriteQuad {
    Vector3 corners[4];
    float s0, t0, s1, t1;
    Vector3 normal;
    std::uint32_t colour;
};

// --- Skid marks ---------------------------------------------------------------------------------------
// A point of a trail: its centre, the half width from the centre to one edge, the texture
// coordinates of both edges, its colour and its distance from the previous point (metres).
struct TrailPoint {
    Vector3 position;
    Vector3 halfWidth;
    float s0, t0;
    float s1, t1;
    std::uint32_t colour;
    float segmentLength;
};

// The ring of a trail's points, oldest first from oldest, wrapping from end to start.
struct TrailPointRing {
    std::int32_t capacity = 0;
    std::int32_t oldest = 0;
    std::int32_t count = 0;
    float totalLength = 0.0f;  // metres
    TrailPoint* start = nullptr;
    TrailPoint* end = nullptr;
};

// A trail's drawing fields. With the head flag the newest ring point gives way to the two head
// points.
struct SkidMaterial {
    Texture* texture = nullptr;
    float fade = 0.0f;  // the old end fades in over fade x the total length
    float alphaScale = 1.0f;
    std::uint8_t head = 0;
    TrailPoint headA{}, headB{};
};

// --- The dynamic batch --------------------------------------------------------------------------------
struct DynamicVertex {
    Vector3 position;  // metres
    std::uint32_t colour;
    float s0, t0, s1, t1;
};
static_assert(sizeof(DynamicVertex) == 32);
inline constexpr std::uint32_t kDynamicFormat = kGpuFvfXyz | kGpuFvfDiffuse | gpuFvfTex(2);

// --- Pre-transformed vertices of the screen text and the paint of mesh projection ----------------------
// x, y in pixels of the target, z, rhw, colour, texture coordinates.
struct ProjectionVertex {
    float x, y, z, rhw;
    std::uint32_t colour;
    float s, t;
};
static_assert(sizeof(ProjectionVertex) == 28);
using TextVertex = ProjectionVertex;
inline constexpr std::uint32_t kScreenVertexFormat = kGpuFvfXyzRhw | kGpuFvfDiffuse | gpuFvfTex(1);

// --- Mesh projection -------------------------------------------------------------------------------------
// A part's geometry as read: vertices in the layout of the format word (render/device/
// vertex_layout.h), three 16-bit indices per triangle.
struct MeshVertexData {
    const void* vertices = nullptr;
    std::uint32_t format = 0;
    std::uint16_t vertexCount = 0;
    const std::int16_t* indices = nullptr;
    std::uint16_t triangleCount = 0;
};

// --- Screen text ---------------------------------------------------------------------------------------
// A glyph of the bitmap font: its top left and size in texture units.
struct BitmapGlyph {
    float s0, t0, width, height;
};
struct BitmapFont {
    Texture* texture = nullptr;
    std::int32_t size = 0;  // pixels per texture unit
    BitmapGlyph glyphs[256] = {};
};

// The vertex-array font: four vertices per character code in the layout of the format word.
struct FontVertexData {
    const void* vertices = nullptr;
    std::uint32_t format = 0;
    std::uint32_t count = 0;  // vertices
};

// The escape that colours the glyphs after it: ESC, 'C', then up to eight hexadecimal digits.
inline constexpr char kTextEscape = 27;
inline constexpr int kTextBufferVertices = 1024;
inline constexpr int kTextMaxGlyphs = kTextBufferVertices / 4;

// --- Lens flares ----------------------------------------------------------------------------------------
enum : std::uint32_t {
    kFlareFacing = 1,       // the source's facing must reach the minimum, and the glow fades with it
    kFlareOpacity = 2,      // the source's second facing value is the glow's opacity
    kFlareGhostTable = 4,   // ghost distances come from the ghost table
    kFlareDirectional = 8,  // the source holds a direction; the glow is drawn in screen space
};

// One per light group with a flare light, filled from the light's definition.
struct LensFlareMaterial {
    Texture* texture = nullptr;
    std::int32_t textureMode = 0;  // 0, 1 or 2: the layout of glow, ray and flare cells
    float glowMinSize = 0.0f, glowMaxSize = 0.0f;
    std::int32_t rayCount = 0;
    float rayMinWidth = 0.0f, rayMaxWidth = 0.0f;
    float rayMinLength = 0.0f, rayMaxLength = 0.0f;
    float rayFirstAngle = 0.0f;  // degrees
    float rayRotation = 0.0f;    // quarter turns per unit of edge fade
    std::int32_t flareCount = 0;
    float flareMinSize = 0.0f, flareMaxSize = 0.0f;
    float ghostTable[8] = {};
    float minFacing = 0.0f;
    float glowOffset = 0.0f;  // device units
    std::uint32_t flags = 0;
    std::int32_t firstGlowPoint = 0;
    std::int32_t glowPointCount = 0;
    const void* block = nullptr;  // the light definition's lens-flare block
    std::uint32_t enabled = 0;
};

struct FlareSource {
    Vector3 position;  // device units; for a directional light the unit direction towards it
    std::uint32_t colour;
    float facing;
    float facing2;
    C3DLowOcclusionQuery* query;
};

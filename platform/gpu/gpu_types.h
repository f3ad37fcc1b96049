// platform/gpu: the values and records of the GPU layer (gpu.h holds the design notes and the
// objects). Numbers are the ones the engine was written against, so that constants kept in data,
// in tables of the render code and in test expectations mean the same thing here.
#pragma once

#include <cstdint>

// --- Results --------------------------------------------------------------------------------------
// Negative results are failures; 0 is success; kGpuFalse (1) is a success that says "not yet".
using GpuResult = std::int32_t;

inline constexpr GpuResult kGpuOk = 0;
inline constexpr GpuResult kGpuFalse = 1;
inline constexpr GpuResult kGpuErrFail = static_cast<GpuResult>(0x80004005u);
inline constexpr GpuResult kGpuErrOutOfMemory = static_cast<GpuResult>(0x8007000Eu);
inline constexpr GpuResult kGpuErrOutOfVideoMemory = static_cast<GpuResult>(0x8876017Cu);
inline constexpr GpuResult kGpuErrWasStillDrawing = static_cast<GpuResult>(0x8876021Cu);
inline constexpr GpuResult kGpuErrUnsupportedColorOperation = static_cast<GpuResult>(0x88760819u);
inline constexpr GpuResult kGpuErrUnsupportedColorArg = static_cast<GpuResult>(0x8876081Au);
inline constexpr GpuResult kGpuErrUnsupportedAlphaOperation = static_cast<GpuResult>(0x8876081Bu);
inline constexpr GpuResult kGpuErrUnsupportedAlphaArg = static_cast<GpuResult>(0x8876081Cu);
inline constexpr GpuResult kGpuErrTooManyOperations = static_cast<GpuResult>(0x8876081Du);
inline constexpr GpuResult kGpuErrNotFound = static_cast<GpuResult>(0x88760866u);
inline constexpr GpuResult kGpuErrDeviceLost = static_cast<GpuResult>(0x88760868u);
inline constexpr GpuResult kGpuErrDeviceNotReset = static_cast<GpuResult>(0x88760869u);
inline constexpr GpuResult kGpuErrNotAvailable = static_cast<GpuResult>(0x8876086Au);
inline constexpr GpuResult kGpuErrInvalidCall = static_cast<GpuResult>(0x8876086Cu);

inline constexpr bool gpuFailed(GpuResult r) { return r < 0; }

// --- Formats --------------------------------------------------------------------------------------
// Colour formats name their channels from the high bit down in a little-endian word: A8R8G8B8 is
// the bytes B, G, R, A in memory.
inline constexpr std::uint32_t gpuFourCc(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

enum GpuFormat : std::uint32_t {
    kGpuFmtUnknown = 0,
    kGpuFmtR8G8B8 = 20,
    kGpuFmtA8R8G8B8 = 21,
    kGpuFmtX8R8G8B8 = 22,
    kGpuFmtR5G6B5 = 23,
    kGpuFmtX1R5G5B5 = 24,
    kGpuFmtA1R5G5B5 = 25,
    kGpuFmtA4R4G4B4 = 26,
    kGpuFmtA8 = 28,
    kGpuFmtX4R4G4B4 = 30,
    kGpuFmtL8 = 50,
    kGpuFmtV8U8 = 60,
    kGpuFmtD16Lockable = 70,
    kGpuFmtD32 = 71,
    kGpuFmtD15S1 = 73,
    kGpuFmtD24S8 = 75,
    kGpuFmtD24X8 = 77,
    kGpuFmtD24X4S4 = 79,
    kGpuFmtD16 = 80,
    kGpuFmtVertexData = 100,
    kGpuFmtIndex16 = 101,
    kGpuFmtIndex32 = 102,
    kGpuFmtDxt1 = gpuFourCc('D', 'X', 'T', '1'),
    kGpuFmtDxt2 = gpuFourCc('D', 'X', 'T', '2'),
    kGpuFmtDxt3 = gpuFourCc('D', 'X', 'T', '3'),
    kGpuFmtDxt4 = gpuFourCc('D', 'X', 'T', '4'),
    kGpuFmtDxt5 = gpuFourCc('D', 'X', 'T', '5'),
};

enum GpuPool : std::uint32_t { kGpuPoolDefault = 0, kGpuPoolManaged = 1, kGpuPoolSystemMem = 2, kGpuPoolScratch = 3 };

enum : std::uint32_t {
    kGpuUsageRenderTarget = 0x1,
    kGpuUsageDepthStencil = 0x2,
    kGpuUsageWriteOnly = 0x8,
    kGpuUsageSoftwareProcessing = 0x10,
    kGpuUsageDynamic = 0x200,
};

enum : std::uint32_t {
    kGpuLockReadOnly = 0x10,
    kGpuLockNoSysLock = 0x800,
    kGpuLockNoOverwrite = 0x1000,
    kGpuLockDiscard = 0x2000,
};

enum GpuResourceType : std::uint32_t {
    kGpuRtypeSurface = 1,
    kGpuRtypeTexture = 3,
    kGpuRtypeCubeTexture = 5,
    kGpuRtypeVertexBuffer = 6,
    kGpuRtypeIndexBuffer = 7,
};

enum GpuDeviceType : std::uint32_t { kGpuDevHal = 1 };

enum GpuCubeFace : std::uint32_t {
    kGpuCubePositiveX = 0,
    kGpuCubeNegativeX = 1,
    kGpuCubePositiveY = 2,
    kGpuCubeNegativeY = 3,
    kGpuCubePositiveZ = 4,
    kGpuCubeNegativeZ = 5,
};

// --- Device creation and presentation -------------------------------------------------------------
enum : std::uint32_t {
    kGpuCreateMultithreaded = 0x4,
    kGpuCreateSoftwareVertexProcessing = 0x20,
    kGpuCreateHardwareVertexProcessing = 0x40,
    kGpuCreateMixedVertexProcessing = 0x80,
};

enum GpuSwapEffect : std::uint32_t { kGpuSwapDiscard = 1, kGpuSwapFlip = 2, kGpuSwapCopy = 3 };

enum : std::uint32_t { kGpuPresentIntervalDefault = 0, kGpuPresentIntervalOne = 1, kGpuPresentIntervalImmediate = 0x80000000u };

enum : std::uint32_t { kGpuClearTarget = 0x1, kGpuClearZBuffer = 0x2, kGpuClearStencil = 0x4 };

class Window;  // platform/window

struct GpuPresentParameters {
    std::uint32_t backBufferWidth = 0;  // 0 when windowed: the window's client size
    std::uint32_t backBufferHeight = 0;
    GpuFormat backBufferFormat = kGpuFmtUnknown;
    std::uint32_t backBufferCount = 1;
    std::uint32_t multiSampleType = 0;
    std::uint32_t multiSampleQuality = 0;
    GpuSwapEffect swapEffect = kGpuSwapDiscard;
    Window* deviceWindow = nullptr;  // null: the window given to CreateDevice
    bool windowed = true;
    bool enableAutoDepthStencil = false;
    GpuFormat autoDepthStencilFormat = kGpuFmtUnknown;
    std::uint32_t flags = 0;
    std::uint32_t fullScreenRefreshRate = 0;
    std::uint32_t presentationInterval = kGpuPresentIntervalDefault;
};

struct GpuDisplayMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refreshRate = 0;  // Hz, 0 when the display does not say
    GpuFormat format = kGpuFmtUnknown;
};

struct GpuAdapterIdentifier {
    char driver[512] = {};
    char description[512] = {};
    char deviceName[32] = {};
    std::uint32_t vendorId = 0;
    std::uint32_t deviceId = 0;
};

struct GpuGammaRamp {
    std::uint16_t red[256];
    std::uint16_t green[256];
    std::uint16_t blue[256];
};

// --- Capabilities ---------------------------------------------------------------------------------
inline constexpr std::uint32_t gpuVsVersion(std::uint32_t major, std::uint32_t minor) {
    return 0xFFFE0000u | major << 8 | minor;
}
inline constexpr std::uint32_t gpuPsVersion(std::uint32_t major, std::uint32_t minor) {
    return 0xFFFF0000u | major << 8 | minor;
}

enum : std::uint32_t {
    kGpuRasterFogVertex = 0x80,
    kGpuRasterFogTable = 0x100,
    kGpuRasterMipMapLodBias = 0x2000,
    kGpuRasterFogRange = 0x10000,
    kGpuRasterWFog = 0x100000,
    kGpuRasterZFog = 0x200000,
    kGpuRasterScissorTest = 0x1000000,
    kGpuRasterSlopeScaleDepthBias = 0x2000000,
    kGpuRasterDepthBias = 0x4000000,
};

enum : std::uint32_t {
    kGpuTexCapsPerspective = 0x1,
    kGpuTexCapsPow2 = 0x2,
    kGpuTexCapsAlpha = 0x4,
    kGpuTexCapsNonPow2Conditional = 0x100,
    kGpuTexCapsProjected = 0x400,
    kGpuTexCapsCubeMap = 0x800,
    kGpuTexCapsMipMap = 0x4000,
    kGpuTexCapsMipCubeMap = 0x10000,
    kGpuTexCapsCubeMapPow2 = 0x20000,
};

enum : std::uint32_t {
    kGpuMiscCapsCullNone = 0x10,
    kGpuMiscCapsCullCw = 0x20,
    kGpuMiscCapsCullCcw = 0x40,
    kGpuMiscCapsColorWriteEnable = 0x80,
    kGpuMiscCapsTssArgTemp = 0x400,
    kGpuMiscCapsBlendOp = 0x800,
};

enum : std::uint32_t {
    kGpuVtxCapsTexGen = 0x1,
    kGpuVtxCapsMaterialSource7 = 0x2,
    kGpuVtxCapsDirectionalLights = 0x8,
    kGpuVtxCapsPositionalLights = 0x10,
    kGpuVtxCapsLocalViewer = 0x20,
    kGpuVtxCapsTexGenSphereMap = 0x100,
};

enum : std::uint32_t { kGpuDevCapsHwTransformAndLight = 0x10000 };

// The texture-operation capability of op (a GpuTextureOp) is the bit 1 << (op - 1).
inline constexpr std::uint32_t gpuTexOpCap(std::uint32_t op) { return op >= 1 && op <= 32 ? 1u << (op - 1) : 0u; }

struct GpuCaps {
    GpuDeviceType deviceType = kGpuDevHal;
    std::uint32_t adapterOrdinal = 0;
    std::uint32_t devCaps = 0;
    std::uint32_t primitiveMiscCaps = 0;
    std::uint32_t rasterCaps = 0;
    std::uint32_t textureCaps = 0;
    std::uint32_t textureOpCaps = 0;
    std::uint32_t vertexProcessingCaps = 0;
    std::uint32_t maxTextureWidth = 0;
    std::uint32_t maxTextureHeight = 0;
    std::uint32_t maxTextureBlendStages = 0;
    std::uint32_t maxSimultaneousTextures = 0;
    std::uint32_t maxActiveLights = 0;
    std::uint32_t maxVertexBlendMatrices = 0;
    std::uint32_t maxVertexBlendMatrixIndex = 0;
    float maxPointSize = 0.0f;
    std::uint32_t maxPrimitiveCount = 0;
    std::uint32_t maxVertexIndex = 0;
    std::uint32_t maxStreams = 0;
    std::uint32_t maxStreamStride = 0;
    std::uint32_t vertexShaderVersion = 0;
    std::uint32_t maxVertexShaderConst = 0;
    std::uint32_t pixelShaderVersion = 0;
    std::uint32_t numSimultaneousRts = 0;
};

// The card the layer says it is. The GL back end draws everything it can whatever the profile;
// the profile decides what it admits to (caps, ValidateDevice, CreateQuery, shaders), so that the
// engine's fallback paths can be driven on any machine.
enum GpuCapsProfile : int {
    kGpuCapsShaderModel2 = 0,  // the default: vertex and pixel shaders 2.0, 8 stages, queries
    kGpuCapsShaderModel1 = 1,  // shaders 1.1, 4 textures in 8 stages, 2 blend matrices, queries
    kGpuCapsFixedFunction = 2, // no shaders, 2 textures in 2 stages, no blending of matrices, no
                               // queries, no table fog, no scissor test, power-of-two textures
};

// --- Render states --------------------------------------------------------------------------------
enum GpuRenderState : std::uint32_t {
    kGpuRsZEnable = 7,
    kGpuRsFillMode = 8,
    kGpuRsShadeMode = 9,
    kGpuRsZWriteEnable = 14,
    kGpuRsAlphaTestEnable = 15,
    kGpuRsSrcBlend = 19,
    kGpuRsDestBlend = 20,
    kGpuRsCullMode = 22,
    kGpuRsZFunc = 23,
    kGpuRsAlphaRef = 24,
    kGpuRsAlphaFunc = 25,
    kGpuRsDitherEnable = 26,
    kGpuRsAlphaBlendEnable = 27,
    kGpuRsFogEnable = 28,
    kGpuRsSpecularEnable = 29,
    kGpuRsFogColor = 34,
    kGpuRsFogTableMode = 35,
    kGpuRsFogStart = 36,  // float bits
    kGpuRsFogEnd = 37,    // float bits
    kGpuRsFogDensity = 38,
    kGpuRsRangeFogEnable = 48,
    kGpuRsStencilEnable = 52,
    kGpuRsTextureFactor = 60,
    kGpuRsClipping = 136,
    kGpuRsLighting = 137,
    kGpuRsAmbient = 139,
    kGpuRsFogVertexMode = 140,
    kGpuRsColorVertex = 141,
    kGpuRsLocalViewer = 142,
    kGpuRsNormalizeNormals = 143,
    kGpuRsDiffuseMaterialSource = 145,
    kGpuRsSpecularMaterialSource = 146,
    kGpuRsAmbientMaterialSource = 147,
    kGpuRsEmissiveMaterialSource = 148,
    kGpuRsVertexBlend = 151,
    kGpuRsPointSize = 154,  // float bits
    kGpuRsColorWriteEnable = 168,
    kGpuRsBlendOp = 171,
    kGpuRsScissorTestEnable = 174,
    kGpuRsSlopeScaleDepthBias = 175,  // float bits
    kGpuRsBlendFactor = 193,
    kGpuRsDepthBias = 195,  // float bits
};
inline constexpr std::uint32_t kGpuRenderStateSlots = 256;

enum GpuZBuffer : std::uint32_t { kGpuZbFalse = 0, kGpuZbTrue = 1 };
enum GpuFillMode : std::uint32_t { kGpuFillPoint = 1, kGpuFillWireframe = 2, kGpuFillSolid = 3 };
enum GpuShadeMode : std::uint32_t { kGpuShadeFlat = 1, kGpuShadeGouraud = 2 };
enum GpuCull : std::uint32_t { kGpuCullNone = 1, kGpuCullCw = 2, kGpuCullCcw = 3 };
enum GpuFogMode : std::uint32_t { kGpuFogNone = 0, kGpuFogExp = 1, kGpuFogExp2 = 2, kGpuFogLinear = 3 };
enum GpuMaterialSource : std::uint32_t { kGpuMcsMaterial = 0, kGpuMcsColor1 = 1, kGpuMcsColor2 = 2 };
enum GpuVertexBlendFlags : std::uint32_t {
    kGpuVbfDisable = 0,
    kGpuVbf1Weights = 1,
    kGpuVbf2Weights = 2,
    kGpuVbf3Weights = 3,
};

enum GpuCompare : std::uint32_t {
    kGpuCmpNever = 1,
    kGpuCmpLess = 2,
    kGpuCmpEqual = 3,
    kGpuCmpLessEqual = 4,
    kGpuCmpGreater = 5,
    kGpuCmpNotEqual = 6,
    kGpuCmpGreaterEqual = 7,
    kGpuCmpAlways = 8,
};
inline constexpr std::uint32_t kGpuCompareCount = 9;  // values 1..8; 0 is no compare

enum GpuBlend : std::uint32_t {
    kGpuBlendZero = 1,
    kGpuBlendOne = 2,
    kGpuBlendSrcColor = 3,
    kGpuBlendInvSrcColor = 4,
    kGpuBlendSrcAlpha = 5,
    kGpuBlendInvSrcAlpha = 6,
    kGpuBlendDestAlpha = 7,
    kGpuBlendInvDestAlpha = 8,
    kGpuBlendDestColor = 9,
    kGpuBlendInvDestColor = 10,
    kGpuBlendSrcAlphaSat = 11,
    kGpuBlendBlendFactor = 14,
    kGpuBlendInvBlendFactor = 15,
};
inline constexpr std::uint32_t kGpuBlendCount = 16;

enum GpuBlendOp : std::uint32_t {
    kGpuBlendOpAdd = 1,
    kGpuBlendOpSubtract = 2,
    kGpuBlendOpRevSubtract = 3,
    kGpuBlendOpMin = 4,
    kGpuBlendOpMax = 5,
};
inline constexpr std::uint32_t kGpuBlendOpCount = 6;

// --- Texture stages and samplers ------------------------------------------------------------------
inline constexpr std::uint32_t kGpuStages = 8;
inline constexpr std::uint32_t kGpuSamplers = 8;

enum GpuTextureStageState : std::uint32_t {
    kGpuTssColorOp = 1,
    kGpuTssColorArg1 = 2,
    kGpuTssColorArg2 = 3,
    kGpuTssAlphaOp = 4,
    kGpuTssAlphaArg1 = 5,
    kGpuTssAlphaArg2 = 6,
    kGpuTssTexCoordIndex = 11,
    kGpuTssTextureTransformFlags = 24,
    kGpuTssColorArg0 = 26,
    kGpuTssAlphaArg0 = 27,
    kGpuTssResultArg = 28,
};
inline constexpr std::uint32_t kGpuStageStateSlots = 33;

enum GpuTextureOp : std::uint32_t {
    kGpuTopDisable = 1,
    kGpuTopSelectArg1 = 2,
    kGpuTopSelectArg2 = 3,
    kGpuTopModulate = 4,
    kGpuTopModulate2x = 5,
    kGpuTopModulate4x = 6,
    kGpuTopAdd = 7,
    kGpuTopAddSigned = 8,
    kGpuTopAddSigned2x = 9,
    kGpuTopSubtract = 10,
    kGpuTopAddSmooth = 11,
    kGpuTopBlendDiffuseAlpha = 12,
    kGpuTopBlendTextureAlpha = 13,
    kGpuTopBlendFactorAlpha = 14,
    kGpuTopBlendCurrentAlpha = 16,
    kGpuTopDotProduct3 = 24,
    kGpuTopMultiplyAdd = 25,
    kGpuTopLerp = 26,
};
inline constexpr std::uint32_t kGpuTextureOpCount = 27;

// Stage arguments: a source in the low four bits and modifier bits.
enum GpuTextureArg : std::uint32_t {
    kGpuTaDiffuse = 0,
    kGpuTaCurrent = 1,
    kGpuTaTexture = 2,
    kGpuTaTFactor = 3,
    kGpuTaSpecular = 4,
    kGpuTaTemp = 5,
    kGpuTaSelectMask = 0xF,
    kGpuTaComplement = 0x10,
    kGpuTaAlphaReplicate = 0x20,
};

// Texture-coordinate index: the set number in the low 16 bits, a generation mode above.
enum : std::uint32_t {
    kGpuTciPassThru = 0,
    kGpuTciCameraSpaceNormal = 0x10000,
    kGpuTciCameraSpacePosition = 0x20000,
    kGpuTciCameraSpaceReflectionVector = 0x30000,
    kGpuTciSphereMap = 0x40000,
};

enum : std::uint32_t {
    kGpuTtffDisable = 0,
    kGpuTtffCount1 = 1,
    kGpuTtffCount2 = 2,
    kGpuTtffCount3 = 3,
    kGpuTtffCount4 = 4,
    kGpuTtffProjected = 256,
};

enum GpuSamplerState : std::uint32_t {
    kGpuSampAddressU = 1,
    kGpuSampAddressV = 2,
    kGpuSampAddressW = 3,
    kGpuSampBorderColor = 4,
    kGpuSampMagFilter = 5,
    kGpuSampMinFilter = 6,
    kGpuSampMipFilter = 7,
    kGpuSampMipMapLodBias = 8,  // float bits
    kGpuSampMaxMipLevel = 9,
    kGpuSampMaxAnisotropy = 10,
};
inline constexpr std::uint32_t kGpuSamplerStateSlots = 14;

enum GpuTextureAddress : std::uint32_t {
    kGpuTaddressWrap = 1,
    kGpuTaddressMirror = 2,
    kGpuTaddressClamp = 3,
    kGpuTaddressBorder = 4,
};
inline constexpr std::uint32_t kGpuTextureAddressCount = 5;

enum GpuTextureFilter : std::uint32_t {
    kGpuTexfNone = 0,
    kGpuTexfPoint = 1,
    kGpuTexfLinear = 2,
    kGpuTexfAnisotropic = 3,
};

// --- Transforms, lights and materials -------------------------------------------------------------
enum GpuTransformState : std::uint32_t {
    kGpuTsView = 2,
    kGpuTsProjection = 3,
    kGpuTsTexture0 = 16,  // kGpuTsTexture0 + stage, up to stage 7
    kGpuTsWorld = 256,    // kGpuTsWorld + n is world matrix n of vertex blending, up to 3
};
inline constexpr std::uint32_t gpuTsWorldMatrix(std::uint32_t n) { return kGpuTsWorld + n; }
inline constexpr std::uint32_t kGpuWorldMatrices = 4;

// A 4 x 4 matrix in the row-vector layout: a point p transforms as p x M, the translation is the
// last row, m[row][column].
struct GpuMatrix {
    float m[4][4];
};

struct GpuVector {
    float x, y, z;
};

struct GpuColorValue {
    float r, g, b, a;
};

enum GpuLightType : std::uint32_t { kGpuLightPoint = 1, kGpuLightSpot = 2, kGpuLightDirectional = 3 };

// The fields and their order are what the engine's light records begin with.
struct GpuLight {
    GpuLightType type;
    GpuColorValue diffuse;
    GpuColorValue specular;
    GpuColorValue ambient;
    GpuVector position;
    GpuVector direction;
    float range;
    float falloff;
    float attenuation0;
    float attenuation1;
    float attenuation2;
    float theta;  // inner cone angle, radians
    float phi;    // outer cone angle, radians
};
static_assert(sizeof(GpuLight) == 104);

struct GpuMaterial {
    GpuColorValue diffuse;
    GpuColorValue ambient;
    GpuColorValue specular;
    GpuColorValue emissive;
    float power;
};

struct GpuViewport {
    std::uint32_t x, y, width, height;
    float minZ, maxZ;
};

struct GpuRect {
    std::int32_t left, top, right, bottom;
};

// --- Resources ------------------------------------------------------------------------------------
struct GpuLockedRect {
    std::int32_t pitch = 0;  // bytes from one row (or row of 4 x 4 blocks) to the next
    void* bits = nullptr;
};

struct GpuSurfaceDesc {
    GpuFormat format = kGpuFmtUnknown;
    GpuResourceType type = kGpuRtypeSurface;
    std::uint32_t usage = 0;
    GpuPool pool = kGpuPoolDefault;
    std::uint32_t multiSampleType = 0;
    std::uint32_t multiSampleQuality = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct GpuVertexBufferDesc {
    GpuFormat format = kGpuFmtVertexData;
    GpuResourceType type = kGpuRtypeVertexBuffer;
    std::uint32_t usage = 0;
    GpuPool pool = kGpuPoolDefault;
    std::uint32_t size = 0;  // bytes
    std::uint32_t fvf = 0;
};

struct GpuIndexBufferDesc {
    GpuFormat format = kGpuFmtIndex16;
    GpuResourceType type = kGpuRtypeIndexBuffer;
    std::uint32_t usage = 0;
    GpuPool pool = kGpuPoolDefault;
    std::uint32_t size = 0;  // bytes
};

// --- Vertices and draws ---------------------------------------------------------------------------
// Flexible vertex format: the position kind in bits 1-3 (and 14), then the optional parts in this
// order in memory: blend weights, normal, point size, diffuse colour, specular colour, texture
// coordinate sets (their count in bits 8-11, each set's size in two bits from bit 16 up).
enum : std::uint32_t {
    kGpuFvfPositionMask = 0x400E,
    kGpuFvfXyz = 0x002,
    kGpuFvfXyzRhw = 0x004,
    kGpuFvfXyzB1 = 0x006,
    kGpuFvfXyzB2 = 0x008,
    kGpuFvfXyzB3 = 0x00A,
    kGpuFvfXyzB4 = 0x00C,
    kGpuFvfXyzB5 = 0x00E,
    kGpuFvfNormal = 0x010,
    kGpuFvfPSize = 0x020,
    kGpuFvfDiffuse = 0x040,
    kGpuFvfSpecular = 0x080,
    kGpuFvfTexCountMask = 0xF00,
    kGpuFvfTexCountShift = 8,
    kGpuFvfLastBetaUByte4 = 0x1000,
    kGpuFvfLastBetaColor = 0x8000,
};
inline constexpr std::uint32_t gpuFvfTex(std::uint32_t n) { return n << kGpuFvfTexCountShift; }
// Size codes of a texture-coordinate set: 0 two floats, 1 three, 2 four, 3 one.
inline constexpr std::uint32_t gpuFvfTexCoordSize1(std::uint32_t set) { return 3u << (set * 2 + 16); }
inline constexpr std::uint32_t gpuFvfTexCoordSize2(std::uint32_t) { return 0u; }
inline constexpr std::uint32_t gpuFvfTexCoordSize3(std::uint32_t set) { return 1u << (set * 2 + 16); }
inline constexpr std::uint32_t gpuFvfTexCoordSize4(std::uint32_t set) { return 2u << (set * 2 + 16); }

// The bytes of one vertex of the format, texture-coordinate sizes counted; 0 for a format without
// a position this layer knows.
std::uint32_t gpuFvfStride(std::uint32_t fvf);

enum GpuDeclType : std::uint8_t {
    kGpuDeclFloat1 = 0,
    kGpuDeclFloat2 = 1,
    kGpuDeclFloat3 = 2,
    kGpuDeclFloat4 = 3,
    kGpuDeclColor = 4,  // four bytes B, G, R, A, read as 0..1 in the order R, G, B, A
    kGpuDeclUByte4 = 5,
    kGpuDeclShort2 = 6,
    kGpuDeclShort4 = 7,
    kGpuDeclUnused = 17,
};

enum GpuDeclUsage : std::uint8_t {
    kGpuDeclUsagePosition = 0,
    kGpuDeclUsageBlendWeight = 1,
    kGpuDeclUsageBlendIndices = 2,
    kGpuDeclUsageNormal = 3,
    kGpuDeclUsagePSize = 4,
    kGpuDeclUsageTexCoord = 5,
    kGpuDeclUsageTangent = 6,
    kGpuDeclUsageBinormal = 7,
    kGpuDeclUsagePositionT = 9,
    kGpuDeclUsageColor = 10,
};

enum : std::uint8_t { kGpuDeclMethodDefault = 0 };

struct GpuVertexElement {
    std::uint16_t stream;
    std::uint16_t offset;
    std::uint8_t type;    // GpuDeclType
    std::uint8_t method;  // kGpuDeclMethodDefault
    std::uint8_t usage;   // GpuDeclUsage
    std::uint8_t usageIndex;
};
static_assert(sizeof(GpuVertexElement) == 8);
// Ends every element list.
inline constexpr GpuVertexElement kGpuDeclEnd = {0xFF, 0, kGpuDeclUnused, 0, 0, 0};

inline constexpr std::uint32_t kGpuStreams = 2;

enum GpuPrimitiveType : std::uint32_t {
    kGpuPtPointList = 1,
    kGpuPtLineList = 2,
    kGpuPtLineStrip = 3,
    kGpuPtTriangleList = 4,
    kGpuPtTriangleStrip = 5,
    kGpuPtTriangleFan = 6,
};
inline constexpr std::uint32_t kGpuPrimitiveTypeCount = 7;

// The number of vertices (or indices) that count primitives of the type take; 0 for an unknown type.
std::uint32_t gpuPrimitiveVertexCount(GpuPrimitiveType type, std::uint32_t count);

// --- Shaders and queries --------------------------------------------------------------------------
inline constexpr std::uint32_t kGpuVertexShaderConstants = 256;
inline constexpr std::uint32_t kGpuPixelShaderConstants = 32;

enum GpuQueryType : std::uint32_t { kGpuQueryEvent = 8, kGpuQueryOcclusion = 9 };
enum : std::uint32_t { kGpuIssueEnd = 0x1, kGpuIssueBegin = 0x2 };
enum : std::uint32_t { kGpuGetDataFlush = 0x1 };

// --- Float bits in 32-bit states ------------------------------------------------------------------
inline std::uint32_t gpuFloatBits(float f) {
    std::uint32_t u;
    __builtin_memcpy(&u, &f, 4);
    return u;
}
inline float gpuBitsFloat(std::uint32_t u) {
    float f;
    __builtin_memcpy(&f, &u, 4);
    return f;
}

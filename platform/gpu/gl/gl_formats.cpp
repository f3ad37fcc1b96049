// The engine's enums as GL's: one table per enum, its length tied to the enum's.
#include "platform/gpu/gl/gl_local.h"

// Indexed by the engine's value, so the order is the meaning. Slots 12 and 13 hold only the source
// factor; applyRaster puts in the matching destination.
const GLenum kGlBlend[kGpuBlendCount] = {
    GL_ONE,                       // 0: not a blend
    GL_ZERO,                      // kGpuBlendZero
    GL_ONE,                       // kGpuBlendOne
    GL_SRC_COLOR,                 // kGpuBlendSrcColor
    GL_ONE_MINUS_SRC_COLOR,       // kGpuBlendInvSrcColor
    GL_SRC_ALPHA,                 // kGpuBlendSrcAlpha
    GL_ONE_MINUS_SRC_ALPHA,       // kGpuBlendInvSrcAlpha
    GL_DST_ALPHA,                 // kGpuBlendDestAlpha
    GL_ONE_MINUS_DST_ALPHA,       // kGpuBlendInvDestAlpha
    GL_DST_COLOR,                 // kGpuBlendDestColor
    GL_ONE_MINUS_DST_COLOR,       // kGpuBlendInvDestColor
    GL_SRC_ALPHA_SATURATE,        // kGpuBlendSrcAlphaSat
    GL_SRC_ALPHA,                 // 12: both source alpha
    GL_ONE_MINUS_SRC_ALPHA,       // 13: both inverse source alpha
    GL_CONSTANT_COLOR,            // kGpuBlendBlendFactor
    GL_ONE_MINUS_CONSTANT_COLOR,  // kGpuBlendInvBlendFactor
};
// The second half ties the last name to the last slot, so an enumerator added after it stops the
// build until the table is looked at again.
static_assert(sizeof kGlBlend / sizeof kGlBlend[0] == kGpuBlendCount && kGpuBlendInvBlendFactor == kGpuBlendCount - 1);

// Slot 0 adds, as does applyRaster's fallback for values past the end. GL_MIN and GL_MAX ignore
// the blend factors.
const GLenum kGlBlendOp[kGpuBlendOpCount] = {
    GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX,
};
static_assert(sizeof kGlBlendOp / sizeof kGlBlendOp[0] == kGpuBlendOpCount && kGpuBlendOpMax == kGpuBlendOpCount - 1);

// Slot 0 always passes, while applyRaster turns a value past the end into GL_LEQUAL.
const GLenum kGlCompare[kGpuCompareCount] = {
    GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS,
};
static_assert(sizeof kGlCompare / sizeof kGlCompare[0] == kGpuCompareCount && kGpuCmpAlways == kGpuCompareCount - 1);

const GLenum kGlAddress[kGpuTextureAddressCount] = {
    GL_REPEAT, GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER,
};
static_assert(sizeof kGlAddress / sizeof kGlAddress[0] == kGpuTextureAddressCount &&
              kGpuTaddressBorder == kGpuTextureAddressCount - 1);

// backendDraw indexes this with the draw's type unchecked, so the type must be in range before it
// gets there.
const GLenum kGlPrimitive[kGpuPrimitiveTypeCount] = {
    GL_POINTS, GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN,
};
static_assert(sizeof kGlPrimitive / sizeof kGlPrimitive[0] == kGpuPrimitiveTypeCount &&
              kGpuPtTriangleFan == kGpuPrimitiveTypeCount - 1);

// The rows are static, so the pointer stays good and nobody frees it. Of the usage only the
// render-target bit counts.
const GlFormat* glFormatOf(GpuFormat format, std::uint32_t usage) {
    static constexpr GLint kRgba[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    // For formats without alpha: the sampled alpha is one, whatever the stored texel has there.
    static constexpr GLint kRgb1[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ONE};
    // BGRA with the reversed packed type reads a whole ARGB word with alpha in its top byte:
    // 0x80FF0000 is red 255 with alpha 128.
    static const GlFormat kArgb = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false, {kRgba[0], kRgba[1], kRgba[2], kRgba[3]}};
    static const GlFormat kXrgb = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false, {kRgb1[0], kRgb1[1], kRgb1[2], kRgb1[3]}};
    static const GlFormat kRgb = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false, {kRgb1[0], kRgb1[1], kRgb1[2], kRgb1[3]}};
    // The first component sits in the top bits, so 0xF800 is pure red and no reordering is needed.
    static const GlFormat k565 = {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false, {kRgb1[0], kRgb1[1], kRgb1[2], kRgb1[3]}};
    // Alpha is the top bit: 0xFC00 is opaque red, 0x7C00 the same red with alpha 0.
    static const GlFormat k1555 = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, {kRgba[0], kRgba[1], kRgba[2], kRgba[3]}};
    static const GlFormat kX555 = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, {kRgb1[0], kRgb1[1], kRgb1[2], kRgb1[3]}};
    static const GlFormat k4444 = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false, {kRgba[0], kRgba[1], kRgba[2], kRgba[3]}};
    static const GlFormat kX444 = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false, {kRgb1[0], kRgb1[1], kRgb1[2], kRgb1[3]}};
    // One stored channel is spread over the colour by the swizzle: a texel of 128 reads as 128,
    // 128, 128 with full alpha.
    static const GlFormat kL8 = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, {GL_RED, GL_RED, GL_RED, GL_ONE}};
    // The byte is stored as red but read as alpha, and the colour reads as black.
    static const GlFormat kA8 = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
    // Signed bytes read as -1 to 1, with the two channels the format lacks read as one.
    static const GlFormat kV8U8 = {GL_RG8_SNORM, GL_RG, GL_BYTE, false, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}};
    // GL's compressed uploads take no pixel format or type, hence the zeros here.
    static const GlFormat kDxt1 = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true, {kRgba[0], kRgba[1], kRgba[2], kRgba[3]}};
    static const GlFormat kDxt3 = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true, {kRgba[0], kRgba[1], kRgba[2], kRgba[3]}};
    static const GlFormat kDxt5 = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true, {kRgba[0], kRgba[1], kRgba[2], kRgba[3]}};
    static const GlFormat kD16 = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false, {GL_RED, GL_RED, GL_RED, GL_ONE}};
    static const GlFormat kD24 = {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false, {GL_RED, GL_RED, GL_RED, GL_ONE}};
    static const GlFormat kD24S8 = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, {GL_RED, GL_RED, GL_RED, GL_ONE}};
    // Targets of 16 bits are kept as RGBA8 too, so all that is left to choose is whether alpha
    // reads back or is one. A format not listed gives null even where a plain texture of it would
    // work, as with L8.
    if (usage & kGpuUsageRenderTarget) {
        switch (format) {
        case kGpuFmtA8R8G8B8:
        case kGpuFmtA1R5G5B5:
        case kGpuFmtA4R4G4B4: return &kArgb;
        case kGpuFmtX8R8G8B8:
        case kGpuFmtR5G6B5:
        case kGpuFmtX1R5G5B5:
        case kGpuFmtX4R4G4B4: return &kXrgb;
        default: return nullptr;
        }
    }
    switch (format) {
    case kGpuFmtA8R8G8B8: return &kArgb;
    case kGpuFmtX8R8G8B8: return &kXrgb;
    case kGpuFmtR8G8B8: return &kRgb;
    case kGpuFmtR5G6B5: return &k565;
    case kGpuFmtA1R5G5B5: return &k1555;
    case kGpuFmtX1R5G5B5: return &kX555;
    case kGpuFmtA4R4G4B4: return &k4444;
    case kGpuFmtX4R4G4B4: return &kX444;
    case kGpuFmtL8: return &kL8;
    case kGpuFmtA8: return &kA8;
    case kGpuFmtV8U8: return &kV8U8;
    case kGpuFmtDxt1: return &kDxt1;
    // DXT2 and DXT4 have the block layouts of DXT3 and DXT5 and differ only in colours
    // premultiplied by alpha, which GL has no separate format for.
    case kGpuFmtDxt2:
    case kGpuFmtDxt3: return &kDxt3;
    case kGpuFmtDxt4:
    case kGpuFmtDxt5: return &kDxt5;
    case kGpuFmtD16:
    case kGpuFmtD16Lockable:
    // Kept as depth alone, without its stencil bit.
    case kGpuFmtD15S1: return &kD16;
    case kGpuFmtD24X8:
    // This one loses its stencil bits as well, and D32 below is held at 24 bits. Only D24S8 gets a
    // stencil in GL.
    case kGpuFmtD24X4S4:
    case kGpuFmtD32: return &kD24;
    case kGpuFmtD24S8: return &kD24S8;
    default: return nullptr;
    }
}

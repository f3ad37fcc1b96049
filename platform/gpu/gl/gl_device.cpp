// The OpenGL device: its context on the game's window, targets, clears, presents, copies and
// queries. Draws are in gl_draw.cpp, resources in gl_resources.cpp.
#include "platform/gpu/gl/gl_local.h"
#include "platform/window/window.h"

#include <SDL.h>

#include <cstring>
#include <vector>

namespace {
// Builds one triangle that covers the whole window from the vertex number alone, so no vertex
// buffer is needed. Ids 0, 1 and 2 give (-1, -1), (3, -1) and (-1, 3); the parts outside -1..1 are
// clipped. At the window's top edge p.y is 1 and uv.y comes out 0, the first stored row; at the
// bottom edge uv.y is 1, the last.
const char* kPresentVertex = R"(#version 330 core
out vec2 uv;
void main() {
    vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID >> 1) * 4 - 1));
    uv = vec2((p.x + 1.0) * 0.5, 1.0 - (p.y + 1.0) * 0.5);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";
// The back buffer's rows are stored from the top: the window gets them turned over, each channel
// through its gamma ramp.
const char* kPresentPixel = R"(#version 330 core
uniform sampler2D picture;
uniform sampler2D ramp;
in vec2 uv;
out vec4 fragColor;
void main() {
    vec3 c = clamp(texture(picture, uv).rgb, 0.0, 1.0);
    ivec3 i = ivec3(c * 255.0 + 0.5);
    fragColor = vec4(texelFetch(ramp, ivec2(i.r, 0), 0).r, texelFetch(ramp, ivec2(i.g, 0), 0).g,
                     texelFetch(ramp, ivec2(i.b, 0), 0).b, 1.0);
}
)";

// Returns 0 on failure, with nothing left to free. Compile status is not asked for: a shader that
// failed to compile makes the link fail too, and that is the one check.
GLuint linkProgram(const char* vs, const char* fs) {
    GLuint program = glCreateProgram();
    for (auto [kind, src] : {std::pair{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
        GLuint s = glCreateShader(kind);
        glShaderSource(s, 1, &src, nullptr);
        glCompileShader(s);
        glAttachShader(program, s);
        // Only marks the shader for deletion. It lives on while attached, and goes when the
        // program is deleted.
        glDeleteShader(s);
    }
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}
}  // namespace

// Only stores the options. No GL call can be made until backendStart has created the context.
GlDevice::GlDevice(GpuSystemCommon* system, GpuCapsProfile profile, const GpuPresentParameters& p,
                   std::uint32_t behavior, const GpuSystemOptions& options)
    : GpuDeviceCommon(system, profile, p, behavior),
      stateCache_(options.stateCache),
      programCache_(options.programCache),
      binariesAllowed_(options.programBinaries) {}

// Each backend entry point goes through this before touching GL, since another context may have
// become current on the thread. The early return spares a driver call in the usual case. On false
// no GL call may follow, and most callers then report kGpuErrDeviceLost.
bool GlDevice::makeCurrent() {
    if (SDL_GL_GetCurrentContext() == context_) return true;
    return SDL_GL_MakeCurrent(static_cast<SDL_Window*>(windowSdlWindow(parameters.deviceWindow)), context_) == 0;
}

bool GlDevice::backendStart() {
    auto* sdl = static_cast<SDL_Window*>(windowSdlWindow(parameters.deviceWindow));
    if (!sdl) {
        gpuSetLastError("no window for the device");
        return false;
    }
    // SDL reads these attributes while creating the context, so they have to be set before
    // SDL_GL_CreateContext.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The window needs no depth buffer of its own: scenes are drawn into textures through
    // drawFbo_, and only the finished picture reaches the window.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    context_ = SDL_GL_CreateContext(sdl);
    if (!context_) {
        gpuSetLastError(SDL_GetError());
        return false;
    }
    // epoxy gives the version as ten times the major number plus the minor, so 3.3 is 33. It asks
    // the current context, which is why makeCurrent comes first.
    if (!makeCurrent() || epoxy_gl_version() < 33) {
        gpuSetLastError("the GL context is older than 3.3");
        return false;
    }
    // Immediate turns waiting off; every other interval waits for one refresh.
    SDL_GL_SetSwapInterval(parameters.presentationInterval == kGpuPresentIntervalImmediate ? 0 : 1);
    glGenFramebuffers(1, &drawFbo_);
    glGenFramebuffers(1, &readFbo_);
    glGenBuffers(1, &ubo_);
    glBindBuffer(GL_UNIFORM_BUFFER, ubo_);
    // Reserves the block's storage without filling it.
    glBufferData(GL_UNIFORM_BUFFER, sizeof(GlFixedBlock), nullptr, GL_DYNAMIC_DRAW);
    glGenBuffers(1, &upBuffer_);
    // A core profile refuses to draw with no vertex array bound. The present triangle has no
    // attributes, so an empty array is enough for it.
    glGenVertexArrays(1, &emptyArray_);
    glGenSamplers(kGpuSamplers, samplers_);
    glGenTextures(1, &gammaTexture_);
    glBindTexture(GL_TEXTURE_2D, gammaTexture_);
    // One texel for each 8-bit channel level, with 16 bits a channel. The contents stay undefined
    // until present() uploads the ramp.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16, 256, 1, 0, GL_RGBA, GL_UNSIGNED_SHORT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Only level 0 exists. With GL's default level range and a mipmapping filter the texture would
    // be incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glGenTextures(1, &frontTexture_);
    presentProgram_ = linkProgram(kPresentVertex, kPresentPixel);
    if (!presentProgram_) {
        gpuSetLastError("the present program does not link");
        return false;
    }
    // glUniform1i writes to the program in use, so it is bound for these two calls. The units must
    // match those present() binds: the picture on 0, the ramp on 1.
    glUseProgram(presentProgram_);
    glUniform1i(glGetUniformLocation(presentProgram_, "picture"), 0);
    glUniform1i(glGetUniformLocation(presentProgram_, "ramp"), 1);
    glUseProgram(0);
    setBaseline();
    if (glGetError() != GL_NO_ERROR) return false;
    loadPrograms();
    glUseProgram(0);
    glGetError();  // what the cache met is its own, and never fails the start
    return true;
}

// Sets the state the rest of the device takes for granted. It runs at the start and again after an
// invalidate, and needs ubo_ to exist already.
void GlDevice::setBaseline() {
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, ubo_);
    glFrontFace(GL_CCW);  // the engine's clockwise, turned over with the target
    glEnable(GL_PROGRAM_POINT_SIZE);
    // Some of these reach beyond draws: GL_RASTERIZER_DISCARD, for one, would also make glClear do
    // nothing.
    for (GLenum off : {GL_STENCIL_TEST, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT, GL_SAMPLE_ALPHA_TO_COVERAGE,
                       GL_COLOR_LOGIC_OP, GL_PRIMITIVE_RESTART, GL_RASTERIZER_DISCARD, GL_DEPTH_CLAMP,
                       GL_FRAMEBUFFER_SRGB})
        glDisable(off);
    // Rows are packed with no padding. Under GL's default alignment of 4, a row of three 16-bit
    // depth values would take 8 bytes instead of 6.
    for (GLenum pack : {GL_UNPACK_ALIGNMENT, GL_PACK_ALIGNMENT}) glPixelStorei(pack, 1);
    for (GLenum zero : {GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS, GL_UNPACK_IMAGE_HEIGHT,
                        GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS})
        glPixelStorei(zero, 0);
    // With a buffer bound here, GL would take the pointers given to glReadPixels and glTexImage2D
    // as offsets into that buffer.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // What a vertex layout lacks reads as GL's default (0, 0, 0, 1).
    for (GLuint l = 0; l < 16; ++l) glVertexAttrib4f(l, 0.0f, 0.0f, 0.0f, 1.0f);
}

// GL was called behind the device's back: nothing it remembers holds, not even its vertex array
// objects (whatever was bound may have been changed).
void GlDevice::backendInvalidate() {
    // Without a context there is nothing to forget.
    if (!context_ || !makeCurrent()) return;
    glBindVertexArray(0);
    dropVertexArrays(0, nullptr, true);
    setBaseline();
    // Makes the next bindTarget attach its textures again and the next backendClear reapply the
    // raster state, whatever the remembered values say.
    gl_.valid = false;
    forgetUniforms();
}

// Everything is deleted while the context is still current, and the context goes last. Clearing
// context_ makes a second call return at once, and GL ignores names that are 0.
void GlDevice::backendStop() {
    if (!context_) return;
    makeCurrent();
    // Has to come before glDeletePrograms, while the programs still exist.
    savePrograms();
    glDeletePrograms(*this);
    program_ = nullptr;
    if (presentProgram_) glDeleteProgram(presentProgram_);
    glDeleteTextures(1, &gammaTexture_);
    glDeleteTextures(1, &frontTexture_);
    glDeleteSamplers(kGpuSamplers, samplers_);
    dropVertexArrays(0, nullptr, true);
    glDeleteVertexArrays(1, &emptyArray_);
    glDeleteBuffers(1, &upBuffer_);
    glDeleteBuffers(1, &ubo_);
    glDeleteFramebuffers(1, &drawFbo_);
    glDeleteFramebuffers(1, &readFbo_);
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(windowSdlWindow(parameters.deviceWindow)), nullptr);
    SDL_GL_DeleteContext(context_);
    context_ = nullptr;
}

// Settles the presentation parameters in place: an unknown format becomes X8R8G8B8, and in
// windowed mode a zero width or height is taken from the window's client area. The window's mode
// is changed first, because the client area depends on it.
GpuResult GlDevice::backendReset() {
    Window* window = parameters.deviceWindow;
    if (parameters.backBufferFormat == kGpuFmtUnknown) parameters.backBufferFormat = kGpuFmtX8R8G8B8;
    if (parameters.windowed) {
        if (windowIsFullscreen(window)) {
            WindowRect r;
            windowGetClientRect(window, &r);
            // A size of 0 means no preference, so the window keeps the extent its client area has
            // now.
            windowSetWindowed(window, parameters.backBufferWidth ? static_cast<int>(parameters.backBufferWidth) : r.right,
                              parameters.backBufferHeight ? static_cast<int>(parameters.backBufferHeight) : r.bottom);
        }
        // Read afresh, since leaving full screen may have changed the client area.
        WindowRect r;
        windowGetClientRect(window, &r);
        if (parameters.backBufferWidth == 0) parameters.backBufferWidth = static_cast<std::uint32_t>(r.right);
        if (parameters.backBufferHeight == 0) parameters.backBufferHeight = static_cast<std::uint32_t>(r.bottom);
    } else if (windowSetFullscreen(window, static_cast<int>(parameters.backBufferWidth),
                                   static_cast<int>(parameters.backBufferHeight),
                                   static_cast<int>(parameters.fullScreenRefreshRate)) != 0) {
        return kGpuErrNotAvailable;
    }
    // Still zero when the client area is empty, or when full screen was asked for without a size.
    if (parameters.backBufferWidth == 0 || parameters.backBufferHeight == 0) return kGpuErrInvalidCall;
    // Forgets the last shown picture. The next present allocates frontTexture_ again, and a
    // capture taken before that comes out black.
    frontWidth_ = frontHeight_ = 0;
    backendInvalidate();
    return kGpuOk;
}

// --- Targets -------------------------------------------------------------------------------------------------
GLuint GlDevice::surfaceTexture(GpuSurfaceCommon* s, GLenum* target, GLint* level, GLint* face) {
    // A surface inside a texture has no GL name of its own here: it is a level, and for a cube a
    // face, of its container's texture.
    if (s->container) {
        // GL numbers the six cube targets in a row, so face 2 becomes
        // GL_TEXTURE_CUBE_MAP_POSITIVE_X + 2, which is positive Y. A face of -1 marks a plain 2D
        // texture and keeps it apart from cube face 0 in bindTarget's comparison.
        bool cube = s->container->type == kGpuRtypeCubeTexture;
        *target = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + s->face : GL_TEXTURE_2D;
        *level = static_cast<GLint>(s->level);
        *face = cube ? static_cast<GLint>(s->face) : -1;
        return s->container->backendName;
    }
    *target = GL_TEXTURE_2D;
    *level = 0;
    *face = -1;
    return s->backendName;
}

// Attaches the given surfaces to drawFbo_, skipping the work when the cache shows them attached
// already. A null surface gives name 0, which detaches that attachment. It records what it
// attached but does not set gl_.valid, so while the cache is invalid each call attaches again.
void GlDevice::bindTarget(GpuSurfaceCommon* color, GpuSurfaceCommon* depth) {
    GLenum target = GL_TEXTURE_2D, depthTarget = GL_TEXTURE_2D;
    GLint level = 0, face = -1, depthLevel = 0, depthFace = -1;
    GLuint name = color ? surfaceTexture(color, &target, &level, &face) : 0;
    GLuint depthName = depth ? surfaceTexture(depth, &depthTarget, &depthLevel, &depthFace) : 0;
    // Whatever binds another draw framebuffer leaves gl_ invalid.
    if (gl_.valid && gl_.fboColor == name && gl_.fboLevel == level && gl_.fboFace == face && gl_.fboDepth == depthName)
        return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
    if (color && color->dirty) uploadSurface(color);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, name, level);
    bool stencil = depth && depth->desc.format == kGpuFmtD24S8;
    // Empties depth and stencil together first. Going from a D24S8 surface to one without stencil
    // would otherwise leave the old texture on the stencil attachment.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                           depthTarget, depthName, depthLevel);
    gl_.fboColor = name;
    gl_.fboLevel = level;
    gl_.fboFace = face;
    gl_.fboDepth = depthName;
}

// --- Clears, presents, copies ----------------------------------------------------------------------------
GpuResult GlDevice::backendClear(std::uint32_t rectCount, const GpuRect* rects, std::uint32_t flags,
                                 std::uint32_t color, float z, std::uint32_t stencil) {
    if (!makeCurrent()) return kGpuErrDeviceLost;
    // glClear works on the bound draw framebuffer, and the targets may have changed since the last
    // draw.
    bindTarget(boundTarget, boundDepth);
    // Done before the masks and scissor are set below, so that those are what the clear runs
    // under.
    if (!gl_.valid) applyRaster(true);
    const GpuViewport& v = state.viewport;
    // The viewport as edges: x 10 with width 100 gives left 10 and right 110. Clears never reach
    // outside it.
    GpuRect view{static_cast<std::int32_t>(v.x), static_cast<std::int32_t>(v.y),
                 static_cast<std::int32_t>(v.x + v.width), static_cast<std::int32_t>(v.y + v.height)};
    GLbitfield mask = 0;
    if (flags & kGpuClearTarget) {
        mask |= GL_COLOR_BUFFER_BIT;
        // The colour is packed as ARGB: 0xFF804000 gives red 128/255, green 64/255, blue 0 and
        // alpha 1.
        glClearColor(((color >> 16) & 255) / 255.0f, ((color >> 8) & 255) / 255.0f, (color & 255) / 255.0f,
                     (color >> 24) / 255.0f);
        // glClear obeys the write masks, so a mask left by a draw would hold channels back. The
        // cached value is changed along with it to stay true to GL; depth below works the same
        // way.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl_.colorMask = 0xF;
    }
    if (flags & kGpuClearZBuffer) {
        mask |= GL_DEPTH_BUFFER_BIT;
        glClearDepth(z);
        glDepthMask(GL_TRUE);
        gl_.depthWrite = true;
    }
    // Other depth formats have no stencil attached by bindTarget, so the flag is ignored for them.
    if ((flags & kGpuClearStencil) && boundDepth && boundDepth->desc.format == kGpuFmtD24S8) {
        mask |= GL_STENCIL_BUFFER_BIT;
        glClearStencil(static_cast<GLint>(stencil));
    }
    // glClear has no rectangle of its own; the scissor is what confines it.
    glEnable(GL_SCISSOR_TEST);
    gl_.scissor = true;
    // Cuts a copy of the rectangle to the viewport: 600..700 in a viewport of 0..640 becomes
    // 600..640, 40 wide. One that ends up empty is skipped, as a negative width is an error to
    // glScissor. The top goes in as GL's lower edge unchanged, because targets store their rows
    // from the top.
    auto clear = [&](GpuRect r) {
        r.left = r.left > view.left ? r.left : view.left;
        r.top = r.top > view.top ? r.top : view.top;
        r.right = r.right < view.right ? r.right : view.right;
        r.bottom = r.bottom < view.bottom ? r.bottom : view.bottom;
        if (r.left >= r.right || r.top >= r.bottom) return;
        glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        glClear(mask);
    };
    // No rectangles means the whole viewport.
    if (rectCount == 0) clear(view);
    for (std::uint32_t i = 0; i < rectCount; ++i) clear(rects[i]);
    gl_.scissorRect = GpuRect{-1, -1, -1, -1};  // the next draw sets its own
    // The masks and scissor no longer match the render state, so it has to be applied again.
    rasterApplied_ = false;
    return kGpuOk;
}

// Draws the texture over the whole window through the gamma ramp and swaps. It overwrites bindings
// and raster state freely, and pays for that by invalidating the cache at the end.
void GlDevice::present(GLuint texture, std::uint32_t width, std::uint32_t height) {
    auto* sdl = static_cast<SDL_Window*>(windowSdlWindow(parameters.deviceWindow));
    int w = 0, h = 0;
    // Size in pixels, which on a high-density display can be larger than the window's size in
    // screen units.
    SDL_GL_GetDrawableSize(sdl, &w, &h);
    // The ramp goes up only when it changed. gammaValid_ covers the first present, when the
    // compared copy may happen to match though nothing was uploaded.
    if (std::memcmp(&gammaUploaded_, &gamma, sizeof gamma) != 0 || !gammaValid_) {
        std::uint16_t texels[256 * 4];
        for (int i = 0; i < 256; ++i) {
            texels[i * 4] = gamma.red[i];
            texels[i * 4 + 1] = gamma.green[i];
            texels[i * 4 + 2] = gamma.blue[i];
            texels[i * 4 + 3] = 65535;
        }
        glBindTexture(GL_TEXTURE_2D, gammaTexture_);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_SHORT, texels);
        gammaUploaded_ = gamma;
        gammaValid_ = true;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    // Any of these left on by a draw could clip, reject or blend the triangle.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(presentProgram_);
    glBindVertexArray(emptyArray_);
    // The empty array has replaced whatever the draws had bound, so the remembered one must not be
    // taken as current.
    boundArray_ = nullptr;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // A bound sampler object overrides the texture's own filters, so it is removed for the ones
    // set below to count.
    glBindSampler(0, 0);
    // At equal size each pixel matches one texel and needs no filtering. An 800x600 picture in a
    // 1600x1200 window gets GL_LINEAR for both filters.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, width == static_cast<std::uint32_t>(w) ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, height == static_cast<std::uint32_t>(h) ? GL_NEAREST : GL_LINEAR);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, gammaTexture_);
    glBindSampler(1, 0);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glActiveTexture(GL_TEXTURE0);
    SDL_GL_SwapWindow(sdl);
    gl_.valid = false;  // everything above changed behind the cache
}

// Copies the back buffer into frontTexture_, then shows the back buffer itself. The copy is made
// before the ramp is applied, so captures hold the colours without gamma.
GpuResult GlDevice::backendPresent() {
    if (!makeCurrent()) return kGpuErrDeviceLost;
    std::uint32_t w = backBuffer->desc.width, h = backBuffer->desc.height;
    // The front buffer: what the window shows, kept for captures.
    if (frontWidth_ != w || frontHeight_ != h) {
        // Storage is made again only when the back buffer's size changes; other presents reuse it.
        glBindTexture(GL_TEXTURE_2D, frontTexture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        frontWidth_ = w;
        frontHeight_ = h;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backBuffer->backendName, 0);
    // Borrows drawFbo_ and replaces its attachments behind bindTarget's back. The invalidation at
    // the end of present() is what makes the next bindTarget put them right.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frontTexture_, 0);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    // A blit is clipped by the scissor, so one left from a draw would copy only part of the
    // picture.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, static_cast<GLint>(w), static_cast<GLint>(h), 0, 0, static_cast<GLint>(w),
                      static_cast<GLint>(h), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    present(backBuffer->backendName, w, h);
    return kGpuOk;
}

GpuResult GlDevice::backendStretchRect(GpuSurfaceCommon* s, const GpuRect& sr, GpuSurfaceCommon* d, const GpuRect& dr,
                                       GpuTextureFilter filter) {
    if (!makeCurrent()) return kGpuErrDeviceLost;
    // What a lock wrote goes up before it is copied, as a draw would upload it.
    if (s->container && s->container->dirtyLevels) uploadTexture(s->container);
    else if (!s->container && s->dirty) uploadSurface(s);
    GLenum target;
    GLint level, face;
    GLuint from = surfaceTexture(s, &target, &level, &face);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, from, level);
    // Forces bindTarget to attach d even if the cache names it already. bindTarget also uploads
    // d's own pending pixels before the blit lands on top of them.
    gl_.valid = false;
    bindTarget(d, nullptr);
    glDisable(GL_SCISSOR_TEST);
    // Rectangles of different sizes are scaled with the chosen filter; every filter but linear
    // falls back to nearest.
    glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom, GL_COLOR_BUFFER_BIT,
                      filter == kGpuTexfLinear ? GL_LINEAR : GL_NEAREST);
    // The scissor was switched off and the depth detached without the render state knowing.
    gl_.valid = false;
    return kGpuOk;
}

// Reads the surface's texture back into its pixels, in the surface's own format except for depth.
GpuResult GlDevice::backendReadSurface(GpuSurfaceCommon* s) {
    if (!makeCurrent()) return kGpuErrDeviceLost;
    // The reads below write straight into this memory, so it has to exist first.
    s->allocatePixels();
    GLenum target;
    GLint level, face;
    GLuint name = surfaceTexture(s, &target, &level, &face);
    if (!name) return kGpuErrInvalidCall;
    bool depth = s->desc.usage & kGpuUsageDepthStencil;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    // Only one of the two attachments is filled; the other gets 0, which clears what an earlier
    // read or copy left there.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, depth ? 0 : name, level);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, target, depth ? name : 0, level);
    std::uint32_t w = s->desc.width, h = s->desc.height;
    if (depth) {
        // Depth arrives as 16-bit values whatever the stored format is, with GL converting.
        glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT,
                     s->pixels.get());
    } else if (s->desc.format == kGpuFmtA8R8G8B8 || s->desc.format == kGpuFmtX8R8G8B8) {
        // This pair of format and type gives 32-bit words laid out as 0xAARRGGBB, which is how
        // both formats keep a pixel, so no conversion is needed.
        glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     s->pixels.get());
    } else {
        // Other formats are read as ARGB first and converted pixel by pixel. With a width of 4 and
        // 2 bytes a pixel, the pixel at x 2, y 1 is taken from argb[6] and written 4 bytes into
        // the second row.
        std::vector<std::uint32_t> argb(static_cast<std::size_t>(w) * h);
        glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     argb.data());
        std::uint32_t bytes = gpuFormatInfo(s->desc.format)->bytes;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                gpuWritePixel(s->desc.format, s->pixels.get() + y * s->pitch + x * bytes, argb[y * w + x]);
    }
    // backendPresent and backendStretchRect set only the colour attachment of readFbo_, so a depth
    // texture left here would stay attached during their blits.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    return glGetError() == GL_NO_ERROR ? kGpuOk : kGpuErrInvalidCall;
}

// Gives the last presented picture, cut to the destination's size and made opaque. d needs its
// pixels allocated and 32 bits a pixel.
GpuResult GlDevice::backendFrontBuffer(GpuSurfaceCommon* d) {
    if (!makeCurrent()) return kGpuErrDeviceLost;
    // What the picture does not cover stays black, and so does everything if nothing was presented
    // since the last reset.
    std::memset(d->pixels.get(), 0, static_cast<std::size_t>(d->pitch) * d->desc.height);
    if (frontWidth_ && frontHeight_) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frontTexture_, 0);
        // Takes the smaller extent each way: an 800x600 picture in a 1024x768 surface fills
        // 800x600 from the top left.
        GLsizei w = static_cast<GLsizei>(frontWidth_ < d->desc.width ? frontWidth_ : d->desc.width);
        GLsizei h = static_cast<GLsizei>(frontHeight_ < d->desc.height ? frontHeight_ : d->desc.height);
        // Counted in pixels. It makes each row start at the destination's next row; without it,
        // 800-pixel rows would be written end to end in a 1024-wide surface. Zero afterwards
        // restores the baseline other reads count on.
        glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(d->desc.width));
        glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, d->pixels.get());
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    }
    // Sets alpha to full on each pixel, so the cleared part becomes 0xFF000000, opaque black.
    auto* p = reinterpret_cast<std::uint32_t*>(d->pixels.get());
    for (std::size_t i = 0, n = static_cast<std::size_t>(d->desc.width) * d->desc.height; i < n; ++i) p[i] |= 0xFF000000u;
    return kGpuOk;
}

// --- Queries -----------------------------------------------------------------------------------------------
void GlDevice::backendQuery(GpuQueryCommon* q, std::uint32_t issue) {
    if (!makeCurrent()) return;
    if (q->type == kGpuQueryEvent) {
        // The timestamp becomes available once the GPU has finished the commands before it, which
        // is all an event has to tell. A begin means nothing for this type.
        if (issue == kGpuIssueEnd) glQueryCounter(q->backendName, GL_TIMESTAMP);
        return;
    }
    if (issue == kGpuIssueBegin) {
        // GL counts one occlusion query at a time; a second begin ends the first.
        if (activeQuery_) glEndQuery(GL_SAMPLES_PASSED);
        glBeginQuery(GL_SAMPLES_PASSED, q->backendName);
        activeQuery_ = q->backendName;
    } else if (activeQuery_ == q->backendName) {
        // Reached only by the query being counted. After begin A, begin B, end A, the end is
        // ignored because B's begin already ended A, and B goes on counting.
        glEndQuery(GL_SAMPLES_PASSED);
        activeQuery_ = 0;
    }
}

// Never waits: it answers kGpuFalse until the result is there, and the caller asks again. count is
// written only when kGpuOk is returned.
GpuResult GlDevice::backendQueryResult(GpuQueryCommon* q, std::uint32_t* count, bool flush) {
    if (!makeCurrent()) return kGpuErrDeviceLost;
    GLuint available = 0;
    // Asked first because reading GL_QUERY_RESULT too early would block until the GPU catches up.
    glGetQueryObjectuiv(q->backendName, GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available) {
        // Sends off commands still queued, without which a caller polling in a loop might wait for
        // work the GPU never received.
        if (flush) glFlush();
        return kGpuFalse;
    }
    // For an event, being available is the answer; the time itself is not read.
    if (q->type == kGpuQueryEvent) {
        *count = 1;
        return kGpuOk;
    }
    // The number of samples that passed the depth test between begin and end.
    GLuint pixels = 0;
    glGetQueryObjectuiv(q->backendName, GL_QUERY_RESULT, &pixels);
    *count = pixels;
    return kGpuOk;
}

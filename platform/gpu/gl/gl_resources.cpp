// The GL objects behind the resources: made with them, filled from their memory copies when a
// draw needs them, and dropped with them.
#include "platform/gpu/gl/gl_local.h"

namespace {
// Gives each level of each face its storage in the texture bound to target on the active unit, so
// makeTexture has to run first. Compressed levels take their pixels right here; the others are
// allocated empty and wait for uploadTexture.
void allocateLevels(GpuBaseTextureCommon* t, const GlFormat* f, GLenum target) {
    bool cube = t->type == kGpuRtypeCubeTexture;
    for (std::uint32_t face = 0; face < (cube ? 6u : 1u); ++face)
        for (std::uint32_t l = 0; l < t->levels; ++l) {
            GpuSurfaceCommon* s = t->surface(face, l);
            // GL numbers the six cube faces consecutively, so face 2 is
            // GL_TEXTURE_CUBE_MAP_POSITIVE_X + 2, which is the positive Y face.
            GLenum where = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target;
            auto w = static_cast<GLsizei>(s->desc.width), h = static_cast<GLsizei>(s->desc.height);
            // GL refuses a compressed image whose byte count does not fit its format and size, so
            // the count comes from the format's pitch and rows for this level's own dimensions.
            if (f->compressed)
                glCompressedTexImage2D(where, static_cast<GLint>(l), f->internal, w, h, 0,
                                       static_cast<GLsizei>(gpuFormatPitch(t->format, s->desc.width) *
                                                            gpuFormatRows(t->format, s->desc.height)),
                                       s->pixels ? s->pixels.get() : nullptr);
            else
                glTexImage2D(where, static_cast<GLint>(l), static_cast<GLint>(f->internal), w, h, 0, f->format, f->type,
                             nullptr);
        }
}

// Leaves the new texture bound to target on the active unit, which callers rely on to allocate its
// images. levels must be at least 1, since the highest level is set to levels - 1.
GLuint makeTexture(GLenum target, const GlFormat* f, std::uint32_t levels) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    // GL otherwise expects a chain of levels down to 1x1, and a shorter one would be incomplete
    // under a mipmap filter. With three levels the last one sampled is level 2.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, f->swizzle);
    return name;
}
}  // namespace

// Tries the resource's kinds in turn and makes the matching GL object. Shaders match none of them:
// they get their backendName in backendCompile.
void GlDevice::backendCreated(GpuResourceLink* r) {
    if (!makeCurrent()) return;
    GpuObject* o = r->object();
    if (auto* b = dynamic_cast<GpuBufferCommon*>(r)) {
        // Through the copy target, which no vertex array object holds.
        glGenBuffers(1, &b->backendName);
        glBindBuffer(GL_COPY_WRITE_BUFFER, b->backendName);
        glBufferData(GL_COPY_WRITE_BUFFER, b->size, b->data.get(),
                     (b->usage & kGpuUsageDynamic) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
        return;
    }
    if (auto* t = dynamic_cast<GpuBaseTextureCommon*>(r)) {
        const GlFormat* f = glFormatOf(t->format, t->usage);
        // A format without a GL counterpart gets no texture; uploadTexture checks for that before
        // it touches GL.
        if (!f) return;
        GLenum target = t->type == kGpuRtypeCubeTexture ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        activeUnit(0);
        t->backendName = makeTexture(target, f, t->levels);
        allocateLevels(t, f, target);
        // makeTexture bound unit 0 without telling the state record. No texture is ever named 0,
        // so the entry cannot pass for one that is still bound.
        gl_.textures[0] = 0;
        // Uncompressed levels were allocated without pixels, so all are marked for the next
        // backendPreLoad. Compressed ones were filled by allocateLevels.
        if (t->surfaces.front()->pixels && !f->compressed) t->dirtyLevels = ~0ull;
        return;
    }
    if (auto* s = dynamic_cast<GpuSurfaceCommon*>(o)) {
        if (!(s->desc.usage & (kGpuUsageRenderTarget | kGpuUsageDepthStencil))) return;  // memory only
        const GlFormat* f = glFormatOf(s->desc.format, s->desc.usage);
        if (!f) return;
        activeUnit(0);
        s->backendName = makeTexture(GL_TEXTURE_2D, f, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(f->internal), static_cast<GLsizei>(s->desc.width),
                     static_cast<GLsizei>(s->desc.height), 0, f->format, f->type, nullptr);
        gl_.textures[0] = 0;
        return;
    }
    if (auto* q = dynamic_cast<GpuQueryCommon*>(o)) glGenQueries(1, &q->backendName);
}

// Clears what the device remembers under the resource's name as well as the GL object, because GL
// may hand the same name to a later object.
void GlDevice::backendDestroyed(GpuResourceLink* r) {
    if (!context_ || !makeCurrent()) return;
    GpuObject* o = r->object();
    if (auto* b = dynamic_cast<GpuBufferCommon*>(r)) {
        // A vertex array object would keep the buffer alive under a name GL gives out again.
        dropVertexArrays(b->backendName, nullptr, false);
        glDeleteBuffers(1, &b->backendName);
    } else if (auto* d = dynamic_cast<GpuDeclarationCommon*>(o)) {
        dropVertexArrays(0, d, false);  // a new declaration may come at its address
    } else if (auto* q = dynamic_cast<GpuQueryCommon*>(o)) {
        // Only one samples-passed query can be active at a time, so a running one is ended before
        // its name goes; otherwise the next could not begin.
        if (activeQuery_ == q->backendName) {
            glEndQuery(GL_SAMPLES_PASSED);
            activeQuery_ = 0;
        }
        glDeleteQueries(1, &q->backendName);
    } else if (auto* v = dynamic_cast<GpuVertexShaderCommon*>(o)) {
        // A shader's backendName is a key into shaderSources, not a GL name, so there is only the
        // stored text to drop.
        shaderSources.erase(v->backendName);
    } else if (auto* p = dynamic_cast<GpuPixelShaderCommon*>(o)) {
        shaderSources.erase(p->backendName);
    } else if (r->backendName && (dynamic_cast<GpuBaseTextureCommon*>(r) || dynamic_cast<GpuSurfaceCommon*>(o))) {
        // A stale entry would make a new texture given this name look bound already.
        for (GLuint& t : gl_.textures)
            if (t == r->backendName) t = 0;
        if (gl_.fboColor == r->backendName || gl_.fboDepth == r->backendName) gl_.valid = false;
        glDeleteTextures(1, &r->backendName);
    }
    r->backendName = 0;
}

// Brings the GL copy up to date with memory. Buffers go to uploadBuffer unconditionally, as it
// returns by itself when the changed range is empty.
void GlDevice::backendPreLoad(GpuResourceLink* r) {
    if (!makeCurrent()) return;
    if (auto* b = dynamic_cast<GpuBufferCommon*>(r)) {
        uploadBuffer(b);
    } else if (auto* t = dynamic_cast<GpuBaseTextureCommon*>(r)) {
        if (t->dirtyLevels) uploadTexture(t);
    }
}

void GlDevice::uploadTexture(GpuBaseTextureCommon* t) {
    // A texture being filled on another thread is uploaded at a later draw.
    if (!t->contents.try_lock()) return;
    const GlFormat* f = glFormatOf(t->format, t->usage);
    // Render targets and depth surfaces are drawn by the card, so memory is not copied over them.
    if (f && t->backendName && !(t->usage & (kGpuUsageRenderTarget | kGpuUsageDepthStencil))) {
        bool cube = t->type == kGpuRtypeCubeTexture;
        GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        activeUnit(0);
        glBindTexture(target, t->backendName);
        gl_.textures[0] = 0;
        for (std::uint32_t face = 0; face < (cube ? 6u : 1u); ++face)
            for (std::uint32_t l = 0; l < t->levels; ++l) {
                // Levels are numbered face by face: in a cube of 4 levels, level 1 of face 2 has
                // index 2 * 4 + 1 = 9.
                if (!(t->dirtyLevels & gpuLevelBit(face * t->levels + l))) continue;
                GpuSurfaceCommon* s = t->surface(face, l);
                if (!s->pixels) continue;
                GLenum where = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
                auto w = static_cast<GLsizei>(s->desc.width), h = static_cast<GLsizei>(s->desc.height);
                if (f->compressed)
                    glCompressedTexSubImage2D(where, static_cast<GLint>(l), 0, 0, w, h, f->internal,
                                              static_cast<GLsizei>(s->pitch * gpuFormatRows(t->format, s->desc.height)),
                                              s->pixels.get());
                else
                    glTexSubImage2D(where, static_cast<GLint>(l), 0, 0, w, h, f->format, f->type, s->pixels.get());
            }
    }
    // Cleared before the lock is released, so a mark made by the next holder is kept. When
    // try_lock fails the marks stay, and a later call retries.
    t->dirtyLevels = 0;
    t->contents.unlock();
}

// Converts the whole surface to 32-bit pixels and writes them over its texture. The dirty flag
// goes first, so a surface that cannot be uploaded is not tried again until it is marked anew.
void GlDevice::uploadSurface(GpuSurfaceCommon* s) {
    s->dirty = false;
    if (!s->pixels || !s->backendName || !gpuPixelFormatReadable(s->desc.format)) return;
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(s->desc.width) * s->desc.height);
    std::uint32_t bytes = gpuFormatInfo(s->desc.format)->bytes;
    for (std::uint32_t y = 0; y < s->desc.height; ++y)
        for (std::uint32_t x = 0; x < s->desc.width; ++x)
            argb[y * s->desc.width + x] = gpuReadPixel(s->desc.format, s->pixels.get() + y * s->pitch + x * bytes);
    activeUnit(0);
    glBindTexture(GL_TEXTURE_2D, s->backendName);
    gl_.textures[0] = 0;
    // This pairing reads each 32-bit word with alpha in the top byte and blue in the lowest,
    // whatever the machine's byte order.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(s->desc.width), static_cast<GLsizei>(s->desc.height),
                    GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb.data());
}

// Makes no GL object: the source is stored under a new serial number and checked, and a refused
// one is taken out again. vertex must match the shader's real type, because the casts are
// unchecked.
GpuResult GlDevice::backendCompile(GpuResourceLink* shader, bool vertex) {
    if (!makeCurrent()) return kGpuErrDeviceLost;
    const std::string& source = vertex ? static_cast<GpuVertexShaderCommon*>(shader)->source
                                       : static_cast<GpuPixelShaderCommon*>(shader)->source;
    // Both shader kinds draw from one counter, so a vertex and a pixel shader never share a key in
    // shaderSources.
    shader->backendName = ++shaderSerial_;
    shaderSources[shader->backendName] = source;
    if (!glCheckShader(vertex, source)) {
        shaderSources.erase(shader->backendName);
        return kGpuErrInvalidCall;
    }
    return kGpuOk;
}

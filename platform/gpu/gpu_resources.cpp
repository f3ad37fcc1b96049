// Resources as every back end keeps them: their contents in memory, their locks, and their tie to
// the device.
#include "platform/gpu/gpu_local.h"

#include <cstring>

// --- The tie to the device ---------------------------------------------------------------------------
void GpuResourceLink::attach(GpuDeviceCommon* owner, GpuPool p) {
    device = owner;
    pool = p;
    // The device must be set before holdDevice(), which takes the reference through it. That
    // reference keeps the device alive while the resource holds it.
    device->link(this);
    holdDevice(true);
}

void GpuResourceLink::holdDevice(bool hold) {
    // The flag lets a caller repeat a request without taking or giving back a second reference.
    if (hold == holdsDevice) return;
    // Stored before the count changes: Release() may end the device and this resource with it, so
    // nothing here may be touched afterwards.
    holdsDevice = hold;
    if (hold)
        device->AddRef();
    else
        device->Release();
}

void GpuResourceLink::detach() {
    // Null when the resource was not attached or has been detached already, which makes a second
    // call harmless.
    if (!device) return;
    // The back end hears of it while the resource is still linked and still knows its device.
    device->backendDestroyed(this);
    device->unlink(this);
    GpuDeviceCommon* owner = device;
    bool held = holdsDevice;
    // Cleared before the reference is given back, as that Release() may be the last and end the
    // device. The two locals carry what is still needed.
    device = nullptr;
    if (held) owner->Release();
}

// --- Buffers -------------------------------------------------------------------------------------------
GpuResult GpuBufferCommon::lock(std::uint32_t offset, std::uint32_t bytes, void** out, std::uint32_t flags) {
    if (!out) return kGpuErrInvalidCall;
    *out = nullptr;
    // One lock at a time. An offset equal to the size passes and gives an empty lock.
    if (locked || offset > size) return kGpuErrInvalidCall;
    if (bytes == 0) bytes = size - offset;
    // The offset was checked above, so size - offset cannot wrap, and offset + bytes, which could,
    // is avoided. In a buffer of 100 bytes, offset 60 allows up to 40, and asking for 0 bytes
    // means those 40.
    if (bytes > size - offset) return kGpuErrInvalidCall;
    locked = true;
    lockOffset = offset;
    lockSize = bytes;
    lockFlags = flags;
    // A discard gives the buffer afresh: what the back end uploads next starts from nothing.
    bool dynamic = usage & kGpuUsageDynamic;
    // The discard flag counts only on a dynamic buffer; on another one the lock is treated as an
    // ordinary write.
    if ((flags & kGpuLockDiscard) && dynamic) {
        discarded = true;
        appendsOnly = true;
        dirtyFrom = dirtyTo = 0;
    } else if (!(flags & kGpuLockReadOnly) && !discarded && !(dynamic && (flags & kGpuLockNoOverwrite))) {
        // A write lock that does not promise to leave earlier data alone ends the append-only
        // state. Read-only locks keep it, as do dynamic no-overwrite locks and locks made while
        // discarded is still set.
        appendsOnly = false;
    }
    *out = data.get() + offset;
    return kGpuOk;
}

GpuResult GpuBufferCommon::unlock() {
    if (!locked) return kGpuErrInvalidCall;
    locked = false;
    // A read-only or empty lock has changed nothing, so neither the version nor the dirty range
    // moves.
    if (!(lockFlags & kGpuLockReadOnly) && lockSize) {
        ++version;
        // Equal ends mean an empty range. Otherwise one span is widened to cover both writes, with
        // the gap between them: 0 to 16 and then 64 to 80 leave 0 to 80.
        if (dirtyTo == dirtyFrom) {
            dirtyFrom = lockOffset;
            dirtyTo = lockOffset + lockSize;
        } else {
            if (lockOffset < dirtyFrom) dirtyFrom = lockOffset;
            if (lockOffset + lockSize > dirtyTo) dirtyTo = lockOffset + lockSize;
        }
    }
    return kGpuOk;
}

void GpuVertexBufferCommon::PreLoad() {
    // A detached resource has no device, and preloading it does nothing.
    if (device) device->backendPreLoad(this);
}

GpuResult GpuVertexBufferCommon::GetDesc(GpuVertexBufferDesc* desc) const {
    if (!desc) return kGpuErrInvalidCall;
    *desc = GpuVertexBufferDesc{kGpuFmtVertexData, kGpuRtypeVertexBuffer, usage, pool, size, fvf};
    return kGpuOk;
}

// Detaching belongs in this destructor and not in a base class, because backendDestroyed()
// receives the resource and the derived part must still exist then.
GpuVertexBufferCommon::~GpuVertexBufferCommon() { detach(); }

void GpuIndexBufferCommon::PreLoad() {
    if (device) device->backendPreLoad(this);
}

GpuResult GpuIndexBufferCommon::GetDesc(GpuIndexBufferDesc* desc) const {
    if (!desc) return kGpuErrInvalidCall;
    *desc = GpuIndexBufferDesc{format, kGpuRtypeIndexBuffer, usage, pool, size};
    return kGpuOk;
}

std::uint32_t GpuIndexBufferCommon::maxIndex(std::uint32_t start, std::uint32_t count) {
    // Repeating the last range costs no new scan. unlock() raises version after a write, so
    // changed contents no longer match the cached answer.
    if (maxCacheVersion == version && maxCacheStart == start && maxCacheCount == count) return maxCacheValue;
    // An empty range answers 0, the same as a range holding only index 0.
    std::uint32_t best = 0;
    if (format == kGpuFmtIndex32) {
        // start counts indices, not bytes: start 6 is byte 24 here and byte 12 in the 16-bit
        // branch. The range is not checked, so the caller must keep it inside the buffer.
        const std::uint8_t* p = data.get() + start * 4;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t v;
            // Copied out bytewise, so the read does not depend on the alignment of the data.
            std::memcpy(&v, p + i * 4, 4);
            if (v > best) best = v;
        }
    } else {
        const std::uint8_t* p = data.get() + start * 2;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint16_t v;
            std::memcpy(&v, p + i * 2, 2);
            if (v > best) best = v;
        }
    }
    maxCacheVersion = version;
    maxCacheStart = start;
    maxCacheCount = count;
    maxCacheValue = best;
    return best;
}

GpuIndexBufferCommon::~GpuIndexBufferCommon() { detach(); }

// --- Surfaces ------------------------------------------------------------------------------------------
std::uint32_t GpuSurfaceCommon::AddRef() {
    // A texture level keeps no count of its own. Its references go to the texture that owns it, so
    // holding one level keeps the whole texture alive.
    if (container) return container->object()->AddRef();
    return GpuObject::AddRef();
}

std::uint32_t GpuSurfaceCommon::Release() {
    if (container) return container->object()->Release();
    if (implicit) {
        // The device's own surface stays while the device lives; the engine's count only tells
        // Reset whether references were left.
        std::uint32_t refs = GpuObjectAccess::refs(this);
        // Giving back more than was taken stays at zero, as in GpuObject::Release().
        if (refs == 0) return 0;
        if (refs == 1) holdDevice(false);
        return GpuObjectAccess::decrement(this);
    }
    return GpuObject::Release();
}

GpuObject* GpuSurfaceCommon::object() { return container ? container->object() : this; }

GpuResult GpuSurfaceCommon::GetDesc(GpuSurfaceDesc* out) const {
    if (!out) return kGpuErrInvalidCall;
    *out = desc;
    return kGpuOk;
}

void GpuSurfaceCommon::allocatePixels() {
    // Pixels that exist are kept, so callers may ask again before each use without losing
    // contents.
    if (pixels) return;
    pitch = gpuFormatPitch(desc.format, desc.width);
    std::size_t bytes = static_cast<std::size_t>(pitch) * gpuFormatRows(desc.format, desc.height);
    // The closing parentheses zero the memory, so a new surface starts as zeros and not as
    // leftovers.
    pixels.reset(new std::uint8_t[bytes ? bytes : 1]());
}

GpuResult GpuSurfaceCommon::LockRect(GpuLockedRect* out, const GpuRect* rect, std::uint32_t flags) {
    if (!out) return kGpuErrInvalidCall;
    *out = GpuLockedRect{};
    if (locked) return kGpuErrInvalidCall;
    bool renderSurface = desc.usage & (kGpuUsageRenderTarget | kGpuUsageDepthStencil);
    // Render targets and depth surfaces can be locked only if made lockable. Among the rest, one
    // in the default pool must be dynamic or the device's own.
    if (renderSurface && !lockable) return kGpuErrInvalidCall;
    if (desc.pool == kGpuPoolDefault && !renderSurface && !(desc.usage & kGpuUsageDynamic) && !implicit)
        return kGpuErrInvalidCall;
    const GpuFormatInfo* info = gpuFormatInfo(desc.format);
    if (!info) return kGpuErrInvalidCall;
    // No rect means the whole surface. A given one must lie inside it and must not be empty.
    GpuRect r = rect ? *rect : GpuRect{0, 0, static_cast<std::int32_t>(desc.width), static_cast<std::int32_t>(desc.height)};
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
        r.right > static_cast<std::int32_t>(desc.width) || r.bottom > static_cast<std::int32_t>(desc.height))
        return kGpuErrInvalidCall;
    // Block formats store 4 by 4 pixels together, so a lock must start on a block. Joining the two
    // values tests both at once: left 4 and top 6 give 6, whose low bits are not zero, and the
    // lock is refused.
    if (info->block && ((r.left | r.top) & 3)) return kGpuErrInvalidCall;
    // Taken after the last check that can refuse the lock, because it stays held until
    // UnlockRect(); an early return past this point would leave it held.
    if (container) container->contents.lock();
    if (!pixels) allocatePixels();
    // A surface the card holds is read back, unless the lock throws the contents away.
    if (renderSurface && device && !(flags & kGpuLockDiscard)) device->backendReadSurface(this);
    locked = true;
    lockReadOnly = flags & kGpuLockReadOnly;
    lockRect = r;
    // Blocks are addressed as units: with 8 bytes a block, left 8 and top 4 give column byte 16
    // and row 1. With 4 bytes a pixel, left 10 gives byte 40.
    std::uint32_t col = info->block ? static_cast<std::uint32_t>(r.left) / 4 * info->bytes
                                    : static_cast<std::uint32_t>(r.left) * info->bytes;
    std::uint32_t row = info->block ? static_cast<std::uint32_t>(r.top) / 4 : static_cast<std::uint32_t>(r.top);
    out->pitch = static_cast<std::int32_t>(pitch);
    out->bits = pixels.get() + static_cast<std::size_t>(row) * pitch + col;
    if (container) ++container->lockedCount;
    return kGpuOk;
}

GpuResult GpuSurfaceCommon::UnlockRect() {
    if (!locked) return kGpuErrInvalidCall;
    locked = false;
    if (container) {
        // The level's mark and the lock count change while contents is still held, which is why it
        // is let go last.
        if (!lockReadOnly) container->dirtyLevels |= gpuLevelBit(face * container->levels + level);
        --container->lockedCount;
        container->contents.unlock();
    } else if (!lockReadOnly) {
        dirty = true;  // surfaces of their own are uploaded by the back end at use
    }
    return kGpuOk;
}

GpuSurfaceCommon::~GpuSurfaceCommon() {
    // Levels of a texture were given their device directly by build(), without attach(), so they
    // have no link or reference to give back.
    if (!container) detach();
}

// --- Textures ------------------------------------------------------------------------------------------
namespace {
// Counts the levels down to 1 by 1, the shorter side waiting at 1: 256 by 64 gives 9.
std::uint32_t fullChain(std::uint32_t w, std::uint32_t h) {
    std::uint32_t n = 1;
    while (w > 1 || h > 1) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        ++n;
    }
    return n;
}
}  // namespace

void GpuBaseTextureCommon::build(GpuDeviceCommon* owner) {
    std::uint32_t faces = type == kGpuRtypeCubeTexture ? 6 : 1;
    std::uint32_t chain = fullChain(width, height);
    // Zero asks for the full chain, and a number beyond it is cut down to it. levels is therefore
    // at least 1 from here on.
    if (levels == 0 || levels > chain) levels = chain;
    // Default-pool textures that are not dynamic start without memory.
    bool keepPixels = pool != kGpuPoolDefault || (usage & kGpuUsageDynamic);
    // Levels are stored face after face, in the same order as the numbers used for dirtyLevels.
    for (std::uint32_t f = 0; f < faces; ++f)
        for (std::uint32_t l = 0; l < levels; ++l) {
            auto s = std::make_unique<GpuSurfaceCommon>();
            s->device = owner;
            s->container = this;
            s->level = l;
            s->face = f;
            s->lockable = !(usage & (kGpuUsageRenderTarget | kGpuUsageDepthStencil));
            // Halving can reach 0 on the shorter side, which is then held at 1: level 2 of an 8 by
            // 2 texture is 2 by 1.
            s->desc = GpuSurfaceDesc{format, kGpuRtypeSurface, usage, pool, 0, 0,
                                     width >> l ? width >> l : 1, height >> l ? height >> l : 1};
            if (keepPixels) s->allocatePixels();
            surfaces.push_back(std::move(s));
        }
}

std::uint32_t GpuBaseTextureCommon::setLod(std::uint32_t level) {
    std::uint32_t old = lod;
    // Only managed textures take the setting, held to the last level: asking for 9 with 4 levels
    // sets 3. The old value is returned either way.
    if (pool == kGpuPoolManaged) lod = level < levels ? level : levels - 1;
    return old;
}

GpuResult GpuBaseTextureCommon::levelDesc(std::uint32_t level, GpuSurfaceDesc* desc) const {
    GpuSurfaceCommon* s = surface(0, level);
    if (!s || !desc) return kGpuErrInvalidCall;
    *desc = s->desc;
    return kGpuOk;
}

GpuBaseTextureCommon* gpuTextureCommon(GpuBaseTexture* texture) {
    if (!texture) return nullptr;
    // The cast has to go through the concrete class, because that is where the public interface
    // and the shared part meet. GetType() decides which class it is.
    if (texture->GetType() == kGpuRtypeCubeTexture) return static_cast<GpuCubeTextureCommon*>(texture);
    return static_cast<GpuTextureCommon*>(texture);
}

const GpuBaseTextureCommon* gpuTextureCommon(const GpuBaseTexture* texture) {
    return gpuTextureCommon(const_cast<GpuBaseTexture*>(texture));
}

void GpuTextureCommon::PreLoad() {
    if (device) device->backendPreLoad(this);
}

std::uint32_t GpuTextureCommon::SetLOD(std::uint32_t level) { return setLod(level); }

GpuResult GpuTextureCommon::GetLevelDesc(std::uint32_t level, GpuSurfaceDesc* desc) const {
    return levelDesc(level, desc);
}

GpuResult GpuTextureCommon::GetSurfaceLevel(std::uint32_t level, GpuSurface** out) {
    if (!out) return kGpuErrInvalidCall;
    *out = surface(0, level);
    if (!*out) return kGpuErrInvalidCall;
    // Taken on the texture, where the level's own Release() will give it back. A level that does
    // not exist leaves null in out and takes no reference.
    AddRef();
    return kGpuOk;
}

GpuResult GpuTextureCommon::LockRect(std::uint32_t level, GpuLockedRect* locked, const GpuRect* rect,
                                     std::uint32_t flags) {
    GpuSurfaceCommon* s = surface(0, level);
    if (!s) return kGpuErrInvalidCall;
    return s->LockRect(locked, rect, flags);
}

GpuResult GpuTextureCommon::UnlockRect(std::uint32_t level) {
    GpuSurfaceCommon* s = surface(0, level);
    return s ? s->UnlockRect() : kGpuErrInvalidCall;
}

GpuTextureCommon::~GpuTextureCommon() { detach(); }

void GpuCubeTextureCommon::PreLoad() {
    if (device) device->backendPreLoad(this);
}

std::uint32_t GpuCubeTextureCommon::SetLOD(std::uint32_t level) { return setLod(level); }

GpuResult GpuCubeTextureCommon::GetLevelDesc(std::uint32_t level, GpuSurfaceDesc* desc) const {
    return levelDesc(level, desc);
}

GpuResult GpuCubeTextureCommon::GetCubeMapSurface(GpuCubeFace face, std::uint32_t level, GpuSurface** out) {
    if (!out) return kGpuErrInvalidCall;
    *out = surface(face, level);
    if (!*out) return kGpuErrInvalidCall;
    AddRef();
    return kGpuOk;
}

GpuResult GpuCubeTextureCommon::LockRect(GpuCubeFace face, std::uint32_t level, GpuLockedRect* locked,
                                         const GpuRect* rect, std::uint32_t flags) {
    GpuSurfaceCommon* s = surface(face, level);
    return s ? s->LockRect(locked, rect, flags) : kGpuErrInvalidCall;
}

GpuResult GpuCubeTextureCommon::UnlockRect(GpuCubeFace face, std::uint32_t level) {
    GpuSurfaceCommon* s = surface(face, level);
    return s ? s->UnlockRect() : kGpuErrInvalidCall;
}

GpuCubeTextureCommon::~GpuCubeTextureCommon() { detach(); }

// --- Declarations, shaders, queries --------------------------------------------------------------------
GpuResult GpuDeclarationCommon::GetDeclaration(GpuVertexElement* out, std::uint32_t* count) const {
    if (!count) return kGpuErrInvalidCall;
    // One more than the stored elements, for the end mark: 3 elements report 4. Without out only
    // this number is given; if the caller's count is smaller, the call is refused and nothing is
    // written.
    std::uint32_t n = static_cast<std::uint32_t>(elements.size()) + 1;
    if (out) {
        if (*count < n) return kGpuErrInvalidCall;
        std::memcpy(out, elements.data(), elements.size() * sizeof(GpuVertexElement));
        out[n - 1] = kGpuDeclEnd;
    }
    *count = n;
    return kGpuOk;
}

GpuDeclarationCommon::~GpuDeclarationCommon() { detach(); }
GpuVertexShaderCommon::~GpuVertexShaderCommon() { detach(); }
GpuPixelShaderCommon::~GpuPixelShaderCommon() { detach(); }

GpuResult GpuQueryCommon::Issue(std::uint32_t flags) {
    if (!device) return kGpuErrInvalidCall;
    if (flags == kGpuIssueBegin) {
        // Only occlusion queries have a beginning; an event is just ended.
        if (type != kGpuQueryOcclusion) return kGpuErrInvalidCall;
        // Beginning again while counting changes nothing, so the query is not listed twice and its
        // draws are not reset.
        if (state == 1) return kGpuOk;
        state = 1;
        recordedDraws = 0;
        // Remembered so that GetData() can tell whether the device was lost since. An event notes
        // it at its end instead, having no beginning.
        lossGeneration = device->lossGeneration;
        device->countingQueries.push_back(this);
        device->backendQuery(this, kGpuIssueBegin);
        return kGpuOk;
    }
    if (flags != kGpuIssueEnd) return kGpuErrInvalidCall;
    if (type == kGpuQueryOcclusion && state != 1) return kGpuErrInvalidCall;
    if (type == kGpuQueryEvent) lossGeneration = device->lossGeneration;
    state = 2;
    auto& counting = device->countingQueries;
    // The list holds plain pointers, so a query must leave it when counting stops. An event was
    // not listed, and the search then finds nothing.
    for (auto it = counting.begin(); it != counting.end(); ++it)
        if (*it == this) {
            counting.erase(it);
            break;
        }
    device->backendQuery(this, kGpuIssueEnd);
    return kGpuOk;
}

GpuResult GpuQueryCommon::GetData(void* data, std::uint32_t size, std::uint32_t flags) {
    // State 2 means ended; a query that is still counting has no answer to give.
    if (!device || state != 2) return kGpuErrInvalidCall;
    // A loss since the query was issued spoils its answer even if the device has been restored,
    // hence the compared generations.
    if (lossGeneration != device->lossGeneration || device->loss != kGpuNotLost) return kGpuErrDeviceLost;
    std::uint32_t count = 0;
    GpuResult r = device->backendQueryResult(this, &count, flags & kGpuGetDataFlush);
    if (r != kGpuOk) return r;
    // With no buffer, or one under 4 bytes, the caller learns only from the result that the answer
    // is ready.
    if (data && size >= 4) std::memcpy(data, &count, 4);
    return kGpuOk;
}

GpuQueryCommon::~GpuQueryCommon() {
    // A query destroyed while counting must leave the list before detach() clears device, or the
    // list would keep a pointer to a dead object.
    if (device) {
        auto& counting = device->countingQueries;
        for (auto it = counting.begin(); it != counting.end(); ++it)
            if (*it == this) {
                counting.erase(it);
                break;
            }
    }
    detach();
}

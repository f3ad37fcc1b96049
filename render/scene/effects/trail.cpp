// The trail definition file: one keyword a line ("maxcount", "texture", "width", "height",
// "uv_normal", "uv_end", "fade"), tokens split as in every effect text, keywords without regard to
// case, unknown ones skipped. "maxcount" and "fade" without a value take 100 and 0; every other
// value must be there and be a number, or the definition is refused with the line. The ring needs
// 2 to 100000 points, and the minimum width and the height must be above 0 (both divide).
#include "render/scene/effects/trail.h"

#include "framework/config_settings.h"
#include "render/scene/effects/effect_text.h"
#include "render/scene/effects/particle_math.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/meshes/damaged_file.h"

#include <algorithm>
#include <new>

using namespace pmath;

namespace {

// Upper limit for a definition's "maxcount" and for the ring allocated in the constructor.
constexpr int kMaxTrailPoints = 100000;

// Ends of the list of living trails, in order of construction. The constructor appends at the
// tail, so a walk from the head meets the oldest trail first, which is the order updateAll retires
// them in.
Trail* gFirst = nullptr;
Trail* gLast = nullptr;
// Sum of ring.count over the living trails. A fading trail still counts here until its destructor
// runs.
int gTotalPoints = 0;

bool trailLine(EffectLine& r, TrailDef& d) {
    const std::string& key = r.key();
    if (sameWord(key, "maxcount")) {
        // Set before the optional read, so a bare "maxcount" gives 100 even after an earlier line
        // with another value.
        d.maxCount = 100;
        if (!r.optional(&d.maxCount)) return false;
        if (d.maxCount < 2 || d.maxCount > kMaxTrailPoints)
            return r.fail("maxcount " + std::to_string(d.maxCount) + " is not 2 to 100000 points");
        return true;
    }
    if (sameWord(key, "texture")) return r.hex(&d.textureId);
    if (sameWord(key, "width")) {
        if (!r.number(&d.minWidth) || !r.number(&d.maxWidth)) return false;
        // The file gives full widths while the ribbon is built from its centre line: "width 0.1
        // 0.3" is kept as 0.05 and 0.15.
        d.minWidth *= 0.5f;
        d.maxWidth *= 0.5f;
        // Written as a negated comparison so that a NaN is refused too. addPoint divides by the
        // minimum width.
        if (!(d.minWidth > 0.0f) || d.maxWidth < d.minWidth) return r.fail("width needs 0 < minimum <= maximum");
        return true;
    }
    if (sameWord(key, "height")) {
        if (!r.number(&d.height)) return false;
        if (!(d.height > 0.0f)) return r.fail("height must be above 0");
        return true;
    }
    if (sameWord(key, "uv_normal") || sameWord(key, "uv_end")) {
        float* uv = sameWord(key, "uv_end") ? d.uvEnd : d.uvNormal;
        for (int k = 0; k < 4; ++k)
            if (!r.number(&uv[k])) return false;
        return true;
    }
    if (sameWord(key, "fade")) {
        d.fade = 0.0f;
        return r.optional(&d.fade);
    }
    return true;
}

}  // namespace

TrailDef* TrailDef::parse(const char* text, std::size_t size, std::string* why) {
    auto def = std::unique_ptr<TrailDef>(new (std::nothrow) TrailDef);
    if (!def) return nullptr;
    std::string reason;
    // The first line that returns false makes the whole definition fail; the half-filled one is
    // then freed by its unique_ptr.
    const bool read = forEachLine(text, size, [&](std::string_view line, int number) {
        EffectLine r(line, number, &reason);
        return r.empty() || trailLine(r, *def);
    });
    if (!read) {
        if (why) *why = reason;
        return nullptr;
    }
    // Ownership passes to the caller.
    return def.release();
}

TrailDef* TrailDef::load(const char* path) {
    std::string text;
    // A file that cannot be loaded gives null here without a damage entry; only text that parse
    // refuses is logged below.
    if (!loadEffectFile(path, &text)) return nullptr;
    std::string why;
    TrailDef* def = parse(text.data(), text.size(), &why);
    if (!def) logDamagedFile("trail definition", path, why.c_str());
    return def;
}

int trailPointBudget() { return engineSettings().skidmarkMax; }

Trail* Trail::first() { return gFirst; }
int Trail::totalPoints() { return gTotalPoints; }

Trail::Trail(TrailCallback cb, void* u, const TrailDef* def, std::uint32_t f) : callback(cb), user(u), flags(f) {
    static const TrailDef defaults;
    const TrailDef& d = def ? *def : defaults;
    // Clamped again because a definition need not come from parse, which checks this range itself.
    // The modulo in point() needs a capacity above 0.
    const int capacity = std::clamp(d.maxCount, 2, kMaxTrailPoints);
    points_.reset(new TrailPoint[static_cast<std::size_t>(capacity)]());
    ring.capacity = capacity;
    ring.start = points_.get();
    ring.end = points_.get() + capacity;
    minWidth = d.minWidth;
    maxWidth = d.maxWidth;
    height = d.height;
    // The values are copied, so the trail keeps no pointer to the definition.
    std::copy(d.uvNormal, d.uvNormal + 4, uvNormal);
    std::copy(d.uvEnd, d.uvEnd + 4, uvEnd);
    life = d.life;
    texture = d.texture;
    skid.fade = d.fade;
    skid.alphaScale = life;
    lastUpdate = renderInstanceClock() ? renderInstanceClock()() : 0.0f;
    // Appends to the global list; with no earlier trail, the head pointer takes the place of the
    // neighbour's link.
    prev_ = gLast;
    (gLast ? gLast->next_ : gFirst) = this;
    gLast = this;
}

Trail::~Trail() {
    // Gives this trail's points back to the shared budget; nothing else lowers the total.
    gTotalPoints -= ring.count;
    (prev_ ? prev_->next_ : gFirst) = next_;
    (next_ ? next_->prev_ : gLast) = prev_;
}

float Trail::vAt(float length) const { return length / height * (uvNormal[3] - uvNormal[1]) + uvNormal[1]; }

void Trail::addPoint(const Vector3& p, const Vector3& normal, std::uint32_t value, float width) {
    Vector3 u{0, 0, 0};
    float length = 0.0f;
    if (ring.count > 0) {
        const Vector3 d = sub(p, point(ring.count - 1).position);
        length = pmath::length(d);
        // Too close to the newest point: nothing changes. Since height is above 0 in a parsed
        // definition, the division below cannot be by zero.
        if (!(length >= height)) return;
        u = mul(d, 1.0f / length);
    }
    if (ring.count == ring.capacity) {
        // A full ring reuses the oldest point's slot. Its count and the global total stay as they
        // are, and point() indexes shift by one.
        ring.totalLength -= points_[static_cast<std::size_t>(ring.oldest)].segmentLength;
        ring.oldest = (ring.oldest + 1) % ring.capacity;
    } else {
        ++ring.count;
        ++gTotalPoints;
    }
    TrailPoint& added = point(ring.count - 1);
    added = TrailPoint{};
    added.position = p;
    added.colour = value;
    if (flags & kTrailFixedWidth) width = minWidth;
    // A single point has no direction yet, so its side vector and texture coordinates are filled
    // in when the second arrives.
    if (ring.count == 1) return;

    TrailPoint& prev = point(ring.count - 2);
    width = std::clamp(width, minWidth, maxWidth);
    // Undoes the last call's end cap. The point that was then second newest may have been pulled
    // forward, and it is now third newest, so its saved state goes back before the ribbon grows.
    if (ring.count > 2) point(ring.count - 3) = saved;
    const Vector3 side = mul(cross(unit(normal), u), width);
    // Half the body's u range for a ribbon of this width, about the range's centre.
    const auto uOf = [&](const float* uv, float* left, float* right) {
        // Scaling by width over minimum keeps the texture's size across the ribbon: a minimum of
        // 0.05, a width of 0.1 and u from 0 to 1 give 1.5 on the left and -0.5 on the right.
        float half = width / minWidth * (uv[2] - uv[0]) * 0.5f;
        if (flags & kTrailMirrorU) half = -half;
        const float centre = (uv[0] + uv[2]) * 0.5f;
        *left = centre + half;
        *right = centre - half;
    };
    // The previous point takes the new segment's side as well, replacing the one it got as the
    // newest.
    prev.halfWidth = side;
    uOf(uvNormal, &prev.s0, &prev.s1);
    prev.t0 = prev.t1 = vAt(ring.totalLength);
    added.halfWidth = side;
    added.s0 = prev.s0;
    added.s1 = prev.s1;
    added.segmentLength = length;
    ring.totalLength += length;
    added.t0 = added.t1 = vAt(ring.totalLength);
    // Must be copied before the cap block below moves the point.
    saved = prev;
    skid.head = 0;
    if (flags & kTrailEndCap) {
        // The body now stops one height short of the new point and the cap quad, headA to headB,
        // covers the rest. The segment is at least one height long, so the point never moves back
        // past its own place.
        prev.position = sub(p, mul(u, height));
        prev.t0 = prev.t1 = vAt(ring.totalLength - height);
        skid.headA = prev;
        uOf(uvEnd, &skid.headA.s0, &skid.headA.s1);
        skid.headA.t0 = skid.headA.t1 = uvEnd[3];
        skid.headB = skid.headA;
        skid.headB.position = add(skid.headA.position, mul(u, height));
        skid.headB.t0 = skid.headB.t1 = uvEnd[1];
        skid.head = 1;
    }
    updateBounds();
}

void Trail::updateBounds() {
    // Needs at least one point; addPoint calls it with two or more. Every point is scanned again
    // because a full ring drops points and the box may have to shrink.
    Vector3 lo = point(0).position, hi = lo;
    for (int i = 1; i < ring.count; ++i) {
        const Vector3& q = point(i).position;
        lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
        hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
    }
    centre = mul(add(lo, hi), 0.5f);
    halfExtents = mul(sub(hi, lo), 0.5f);
    boundsValid = true;
}

int Trail::updateAll(float time) {
    int n = gTotalPoints;
    // Trails already fading are subtracted too, or each call would retire further ones while the
    // first still hold their points. With a budget of 1000 and trails of 600, 300 and 400 points,
    // only the first is retired, leaving 700, and later calls stop there as well.
    for (Trail* t = gFirst; t && n > trailPointBudget(); t = t->next_) {
        if (!t->fading) {
            t->flags |= kTrailFinished;
            t->fading = true;
            t->fadeRate = 1.0f / kTrailFadeTime;
        }
        n -= t->ring.count;
    }
    // Tested before the fade step, so a trail whose life reaches 0 in this call returns 1 at the
    // next one.
    if (life <= 0.0f) return 1;
    if (fading) life = std::max(0.0f, life - (time - lastUpdate) * fadeRate);
    skid.alphaScale = life;
    // A finished trail gets no more callbacks. After stop() alone it does not fade; that starts
    // when the budget loop picks it.
    if (!(flags & kTrailFinished) && callback) callback(this, user, time);
    lastUpdate = time;
    return 0;
}

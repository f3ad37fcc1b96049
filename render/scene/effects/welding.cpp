// The flame file: one line at a time; empty lines and lines beginning with ';' are skipped; a line
// beginning with '[' opens a section ("[frames]", "[anims]", "[config]", compared exactly after its
// line end), and lines outside a known section are ignored. "[frames]" lines are "u0 u1",
// "[anims]" lines "frame-count speed-while-hit speed-otherwise", "[config]" lines "vscale value",
// "welding" or "flamecutter". A short or non-numeric line, a negative frame count, or more than
// 4096 frames or anims is damage; the frames and anims are kept only when the file gives both.
#include "render/scene/effects/welding.h"

#include "render/device/c3dlow.h"
#include "render/device/drawers/drawers.h"
#include "render/scene/effects/effect_text.h"
#include "render/scene/effects/particle_math.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/meshes/damaged_file.h"
#include "resources/resource_engine.h"
#include "resources/typed/render_object_node.h"

#include <algorithm>
#include <cmath>

using namespace pmath;

namespace {
constexpr std::size_t kMaxFlameEntries = 4096;
// One list shared by all seams: points gathered through addPoint stay until clearPoints, and
// buildSeam reads them without emptying it.
std::vector<WeldPoint> gPoints;
}  // namespace

bool FlameAnim::parse(const char* text, std::size_t size, std::string* why) {
    // Everything is read into locals and moved to the members only at the end, so a damaged text
    // leaves the flame as it was.
    std::vector<FlameAnimEntry> newAnims;
    std::vector<FlameFrame> newFrames;
    float newVscale = vscale;
    int newType = type;
    std::string section, reason;
    const bool read = forEachLine(text, size, [&](std::string_view line, int number) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        // Only a ';' in the first column makes a comment; trailing blanks and the carriage return
        // are already gone, so section names compare equal in files with either line ending.
        if (line.empty() || line[0] == ';') return true;
        if (line[0] == '[') {
            section = std::string(line);
            return true;
        }
        EffectLine r(line, number, &reason);
        if (r.empty()) return true;
        if (section == "[frames]") {
            FlameFrame f;
            // These lines have no keyword, so the reader is made again with a name supplied,
            // leaving the first token to be read as a number.
            r = EffectLine(line, number, &reason, "frame");
            if (!r.number(&f.u0) || !r.number(&f.u1)) return false;
            if (newFrames.size() >= kMaxFlameEntries) return r.fail("more than 4096 frames");
            newFrames.push_back(f);
        } else if (section == "[anims]") {
            FlameAnimEntry a;
            r = EffectLine(line, number, &reason, "anim");
            if (!r.integer(&a.frameCount) || !r.number(&a.speedHit) || !r.number(&a.speedOther)) return false;
            // A negative count would make the running total in updateSegments go backwards. Zero
            // is allowed and adds nothing to it.
            if (a.frameCount < 0) return r.fail("an anim of " + std::to_string(a.frameCount) + " frames");
            if (newAnims.size() >= kMaxFlameEntries) return r.fail("more than 4096 anims");
            newAnims.push_back(a);
        } else if (section == "[config]") {
            // Other words in this section are passed over, and when a type is named twice the
            // later line wins.
            if (sameWord(r.key(), "vscale")) return r.number(&newVscale);
            if (sameWord(r.key(), "welding")) newType = kFlameWelding;
            if (sameWord(r.key(), "flamecutter")) newType = kFlameCutter;
        }
        return true;
    });
    if (!read) {
        if (why) *why = reason;
        return false;
    }
    // Frames without anims, or the reverse, cannot be played, so the earlier pair stays. The scale
    // and type below are taken either way.
    if (!newFrames.empty() && !newAnims.empty()) {
        frames = std::move(newFrames);
        anims = std::move(newAnims);
    }
    vscale = newVscale;
    type = newType;
    return true;
}

bool FlameAnim::load(const char* path) {
    std::string text, why;
    // A file that cannot be loaded counts as success and leaves the current values; false means
    // damage only.
    if (!loadEffectFile(path, &text)) return true;
    if (parse(text.data(), text.size(), &why)) return true;
    logDamagedFile("flame file", path, why.c_str());
    return false;
}

void FlameAnim::free() {
    // The layout, scale and type stay. A seam still using this flame finds nothing playable, so
    // updateSegments finishes its segments and draw returns early.
    anims.clear();
    frames.clear();
    texture.release();
}

void WeldSeam::clear() {
    segments.clear();
    doneCount = 0;
}

void WeldSeam::updateSegments(float time) {
    const int frameCount = flame ? static_cast<int>(flame->frames.size()) : 0;
    const bool playable = frameCount > 0 && !flame->anims.empty();
    for (WeldSegment& s : segments) {
        if (s.done) continue;
        if (!playable) {
            // Marked done so that progress can still reach 1 with a flame that has nothing to
            // play.
            s.done = true;
            continue;
        }
        // The anim the position falls in: the first whose running frame total - 1 reaches it.
        const FlameAnimEntry* entry = &flame->anims.back();
        int total = 0;
        // With anims of 10 and 5 frames the totals less one are 9 and 14: position 9 takes the
        // first, 9.5 the second, and anything past 14 keeps the last, set above. The totals are
        // recounted for each segment, since positions differ.
        for (const FlameAnimEntry& a : flame->anims) {
            total += a.frameCount;
            if (static_cast<float>(total - 1) >= s.position) {
                entry = &a;
                break;
            }
        }
        float speed;
        if (s.hit) {
            // A hit lasts for one update, so weld has to mark the segment again before the next
            // one to keep the faster or slower hit speed.
            s.hit = false;
            s.wasHit = true;
            speed = entry->speedHit;
        } else {
            s.wasHit = false;
            speed = entry->speedOther;
        }
        // The amount from the last weld scales both speeds. A negative speed runs the animation
        // backwards, and the floor stops it at the first frame. At 10 frames per second, amount 1
        // and 0.1 s, the position moves by one frame.
        s.position = std::max(0.0f, s.position + speed * s.amount * (time - s.lastTime));
        s.lastTime = time;
        const float last = static_cast<float>(frameCount - 1);
        // Strictly past the last frame: a segment resting exactly on it is not done yet. Once
        // done, it keeps this position and is skipped by later updates and by weld.
        if (s.position > last) {
            s.position = last;
            s.done = true;
        }
    }
}

void WeldSeam::draw(int innerSet) const {
    C3DLow* device = c3dLow();
    const int frameCount = flame ? static_cast<int>(flame->frames.size()) : 0;
    if (!device || frameCount == 0 || segments.empty()) return;
    // Six vertices a segment, matching the two unindexed triangles added for each below.
    device->DynamicBatchSetMode(1, 6 * static_cast<int>(segments.size()));
    for (const WeldSegment& s : segments) {
        // Clamped against the flame's present frame count, since the flame can be reloaded or
        // changed after the position was set.
        const int b = std::clamp(static_cast<int>(s.position), 0, frameCount - 1);
        // The last frame is paired with itself and gets a blend of 0, so no frame past the end is
        // read.
        const int next = b + 1 > frameCount - 1 ? b : b + 1;
        const FlameFrame& fa = flame->frames[static_cast<std::size_t>(b)];
        const FlameFrame& fb = flame->frames[static_cast<std::size_t>(next)];
        const float blend = next == b ? 0.0f : std::clamp(s.position - static_cast<float>(b), 0.0f, 1.0f);
        // The blend travels in the alpha byte: position 3.25 pairs frames 3 and 4 with blend 0.25,
        // which gives alpha 63.
        const std::uint32_t colour = 0x00FFFFFFu | static_cast<std::uint32_t>(blend * 255.0f) << 24;
        const WeldCorner* c = innerSet ? s.inner : s.outer;
        DynamicVertex v[4];
        for (int k = 0; k < 4; ++k) {
            // Corners 0 and 2 lie on the + side and take u0; 1 and 3 take u1. Each vertex carries
            // the u of both frames with the same v.
            const bool left = k == 0 || k == 2;
            v[k] = DynamicVertex{c[k].position, colour, left ? fa.u0 : fa.u1, c[k].v, left ? fb.u0 : fb.u1, c[k].v};
        }
        // The quad is split along the edge from corner 1 to corner 2, the same split weld tests,
        // so what is hit matches what is drawn.
        const DynamicVertex six[6] = {v[0], v[1], v[2], v[2], v[1], v[3]};
        device->DynamicBatchAdd(six, 6);
    }
    device->DynamicBatchEndGroup();
}

void Welder::clearPoints() { gPoints.clear(); }

void Welder::addPoint(const Vector3& position, const Vector3& normal) { gPoints.push_back({position, normal, 0.05f}); }

const std::vector<WeldPoint>& Welder::points() { return gPoints; }

void Welder::buildSeam(WeldSeam& seam, float time) {
    seam.clear();
    static const FlameAnim defaults;
    const float* layout = seam.flame ? seam.flame->layout : defaults.layout;
    // Stretch factor of the outer quads. The default layout gives 0.25 / (0.21875 - 0.03125),
    // about 1.33; the last two values must differ.
    const float k = layout[0] / (layout[2] - layout[1]);
    float v = 0.0f;
    WeldCorner startOuter[2] = {}, startInner[2] = {};
    const std::size_t n = gPoints.size();
    // Written as i + 1 < n because n is unsigned: with no points or one, the loop does not run and
    // the seam stays empty.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const WeldPoint& a = gPoints[i];
        const WeldPoint& b = gPoints[i + 1];
        const Vector3 d = sub(b.position, a.position);
        // At an inner point the side is taken from the direction between its two neighbours, so
        // the segments on both sides share one slanted joint. The last point has only its own
        // segment to go by.
        const Vector3 along = i + 2 < n ? sub(gPoints[i + 2].position, a.position) : d;
        const Vector3 endSide = unit(cross(b.normal, along));
        // Only the first point needs its start corners worked out; later segments inherit theirs
        // from the end of the one before.
        if (i == 0) {
            const Vector3 side = unit(cross(a.normal, d));
            for (int s = 0; s < 2; ++s) {
                const float sign = s == 0 ? 1.0f : -1.0f;
                startOuter[s].position = add(a.position, mul(side, sign * a.width));
                startInner[s].position = add(a.position, mul(side, sign * a.width * 0.5f));
            }
        }
        WeldCorner endOuter[2], endInner[2];
        for (int s = 0; s < 2; ++s) {
            const float sign = s == 0 ? 1.0f : -1.0f;
            endOuter[s].position = add(b.position, mul(endSide, sign * b.width));
            // The inner strip is half as wide as the outer one.
            endInner[s].position = add(b.position, mul(endSide, sign * b.width * 0.5f));
        }
        WeldSegment seg;
        seg.lastTime = time;
        for (int s = 0; s < 2; ++s) {
            // The outer quad is stretched along the seam so that the flames overlap.
            const Vector3 mid = mul(add(startOuter[s].position, endOuter[s].position), 0.5f);
            // Lengthens the edge about its middle: at factor 1.33 an edge of 0.3 becomes 0.4,
            // reaching 0.05 past each end. The v range is not widened, so the texture stretches
            // with it.
            const Vector3 half = mul(sub(endOuter[s].position, startOuter[s].position), 0.5f * k);
            seg.outer[s] = {sub(mid, half), v};
            seg.outer[2 + s] = {add(mid, half), v + layout[0]};
            // The inner corners are left unstretched, so neighbouring inner quads meet exactly at
            // the joint.
            seg.inner[s] = {startInner[s].position, v};
            seg.inner[2 + s] = {endInner[s].position, v + layout[0]};
        }
        // The texture runs on along the seam: with the default layout, segment 0 covers v from 0
        // to 0.25 and segment 1 from 0.25 to 0.5.
        v += layout[0];
        // Half of each diagonal of the outer quad. The longer one gives the centre and radius of
        // the sphere that weld tests before the triangles.
        const float r03 = 0.5f * length(sub(seg.outer[3].position, seg.outer[0].position));
        const float r12 = 0.5f * length(sub(seg.outer[2].position, seg.outer[1].position));
        if (r03 > r12) {
            seg.centre = mul(add(seg.outer[0].position, seg.outer[3].position), 0.5f);
            seg.radius = r03;
        } else {
            seg.centre = mul(add(seg.outer[1].position, seg.outer[2].position), 0.5f);
            seg.radius = r12;
        }
        seam.segments.push_back(seg);
        for (int s = 0; s < 2; ++s) {
            // Hands on the corners from before the stretch; taking them from seg.outer would add
            // the lengthening up from segment to segment.
            startOuter[s] = endOuter[s];
            startInner[s] = endInner[s];
        }
    }
}

namespace {

// Whether the segment from p along d (t in [0, 1]) passes within the sphere.
bool segmentNearSphere(const Vector3& p, const Vector3& d, const Vector3& c, float r) {
    const float dd = dot(d, d);
    // The point of the segment nearest the centre. When both ends coincide there is no direction
    // to divide by, and the point p itself is tested.
    float t = dd > 0.0f ? dot(sub(c, p), d) / dd : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const Vector3 nearest = add(p, mul(d, t));
    return dot(sub(nearest, c), sub(nearest, c)) <= r * r;
}

// Whether the segment from p along d (t in [0, 1]) passes through the triangle, by its barycentric
// coordinates where it meets the triangle's plane.
bool segmentThroughTriangle(const Vector3& p, const Vector3& d, const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 e1 = sub(b, a), e2 = sub(c, a);
    const Vector3 h = cross(d, e2);
    const float det = dot(e1, h);
    // The segment runs parallel to the plane, or the triangle has no area. The sign of the
    // determinant is not looked at, so hits from either side count.
    if (std::fabs(det) < 1e-12f) return false;
    const float inv = 1.0f / det;
    const Vector3 s = sub(p, a);
    // The weight of corner b; w below is that of corner c. Both must be at least 0 and together at
    // most 1 for the point to lie inside.
    const float u = inv * dot(s, h);
    if (u < 0.0f || u > 1.0f) return false;
    const Vector3 q = cross(s, e1);
    const float w = inv * dot(d, q);
    if (w < 0.0f || u + w > 1.0f) return false;
    // How far along d the plane is met: below 0 is behind the start, above 1 is beyond the end.
    const float t = inv * dot(e2, q);
    return t >= 0.0f && t <= 1.0f;
}

}  // namespace

int Welder::weld(WeldSeam& seam, const Vector3& from, const Vector3& to, float amount) {
    // Weld itself finishes no segment, so this is the number done by the last updateSegments.
    seam.doneCount = static_cast<int>(std::count_if(seam.segments.begin(), seam.segments.end(),
                                                    [](const WeldSegment& s) { return s.done; }));
    const Vector3 d = sub(to, from);
    int hits = 0;
    for (WeldSegment& s : seam.segments) {
        // The sphere test rejects distant segments cheaply before the two triangle tests.
        if (s.done || !segmentNearSphere(from, d, s.centre, s.radius)) continue;
        const Vector3 &c0 = s.outer[0].position, &c1 = s.outer[1].position, &c2 = s.outer[2].position,
                      &c3 = s.outer[3].position;
        if (!segmentThroughTriangle(from, d, c0, c1, c2) && !segmentThroughTriangle(from, d, c2, c1, c3)) continue;
        // Stretched outer quads overlap at the joints, so one torch line can count two
        // neighbouring segments.
        ++hits;
        if (amount > 0.0f) {
            s.amount = amount;
            s.hit = true;
        } else {
            // With an amount of 0 or less the call only counts: the rate goes back to 1 and the
            // hit mark is left as it was.
            s.amount = 1.0f;
        }
    }
    return hits;
}

float Welder::progress(WeldSeam& seam) {
    // Counted now, so that a seam finished since the last weld reports it.
    seam.doneCount = static_cast<int>(std::count_if(seam.segments.begin(), seam.segments.end(),
                                                    [](const WeldSegment& s) { return s.done; }));
    // An empty seam has nothing to divide by and reports 0; three segments done out of four give
    // 0.75.
    return seam.segments.empty() ? 0.0f : static_cast<float>(seam.doneCount) / static_cast<float>(seam.segments.size());
}

WeldSeam* makeTorch(const ResourceRef& parent) {
    constexpr std::uint32_t kTorchObject = 39;
    ResourceRef object;
    if (!object.bindTyped(resourceEngine().idOf("frontend.rpk", kTorchObject), U_TROBJECT)) return nullptr;
    // Loaded at once: the caller wants the seam now.
    auto* def = dynamic_cast<RenderObjectPayload*>(object.fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f));
    // A payload of another type makes the cast null, and then no instance is created.
    auto* node = def ? static_cast<RenderInstanceNode*>(createRenderInstanceNode(parent, object, "torch")) : nullptr;
    if (!node) return nullptr;
    // Comes before buildSeam, which reads the layout from the seam's flame.
    WeldSeam* seam = node->payload.setWeldSeam(def->weldingDef);
    // The list is shared, so points gathered earlier for another seam are dropped here.
    Welder::clearPoints();
    const Vector3 facing{0, 0, 1};
    // Four corners give three segments, as buildSeam joins consecutive points and does not return
    // to the first.
    for (const Vector3& p : {Vector3{-1, -1, 0}, Vector3{-1, 1, 0}, Vector3{1, 1, 0}, Vector3{1, -1, 0}}) Welder::addPoint(p, facing);
    // Starts the segments' clocks at the present simulated time, so the first update does not
    // advance them by all the time before; without a clock they start at 0.
    Welder::buildSeam(*seam, renderInstanceClock() ? renderInstanceClock()() : 0.0f);
    return seam;
}

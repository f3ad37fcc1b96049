/*
 * Finds what is hidden from an observer by working in the x-z plane with angles around the view
 * direction. Occluders and occludees become events that hold an angular span and a distance;
 * nextResult takes them from a heap, lets each occluder cut its span out of the free intervals in
 * edges_, and tests each occludee against what is left. The order is reset, then all the adds,
 * then nextResult until it returns false. ViewCollection::occlude runs this for a view's batches
 * and candidate nodes, clearing the flag of visible batches and returning visible nodes to the
 * candidate heap.
 */
#include "render/scene/views/angular_occlusion.h"

#include "render/scene/batches/render_batch.h"
#include "render/scene/views/render_view.h"
#include "render/scene/views/view_candidates.h"
#include "render/scene/views/view_collection.h"
#include "render/scene/views/view_records.h"
#include "resources/instance_node.h"
#include "runtime/math/vector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Within this distance an angular span means little: an occluder is ignored and an occludee counts
// as visible.
constexpr float kNear = 0.1f;
// In radians. carve uses it to swallow free slivers narrower than this beside an occluder.
constexpr float kMargin = 0.01f;

float safeAsin(float s) { return std::asin(std::clamp(s, -1.0f, 1.0f)); }

// The distance from (px, pz) to the segment a-b.
float segmentDistance(float px, float pz, const float a[2], const float b[2]) {
    const float ex = b[0] - a[0], ez = b[1] - a[1];
    const float length2 = ex * ex + ez * ez;
    // The projection onto the edge, clamped to its ends. An edge of zero length gives t = 0, the
    // distance to a.
    float t = length2 > 0.0f ? ((px - a[0]) * ex + (pz - a[1]) * ez) / length2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float dx = px - (a[0] + t * ex), dz = pz - (a[1] + t * ez);
    return std::sqrt(dx * dx + dz * dz);
}

}  // namespace

// Hands out the pointer itself by reference so that a caller can set it; it starts null, and
// occlude then marks every batch visible.
AngularOcclusion*& angularOcclusion() {
    static AngularOcclusion* object = nullptr;
    return object;
}

OcclusionSettings& occlusionSettings() {
    static OcclusionSettings settings;
    return settings;
}

void AngularOcclusion::clear() {
    // The event slots stay allocated for the next pass. The counters occluders, occludees and
    // hidden are not reset here.
    used_ = 0;
    heap_.clear();
}

void AngularOcclusion::reset(float ox, float oz, float dx, float dz, float range, bool reportVisible) {
    clear();
    observer_[0] = ox, observer_[1] = oz;
    const float length = std::sqrt(dx * dx + dz * dz);
    if (length < 0.00001f)
        direction_[0] = direction_[1] = 0.0f;
    else
        direction_[0] = dx / length, direction_[1] = dz / length;
    // edges_ is sorted and has an even length: each pair of an even index and the next is one free
    // interval. At first the whole range is free.
    edges_.clear();
    edges_.reserve(kMaxEdges);
    edges_.push_back(-range);
    edges_.push_back(range);
    reportVisible_ = reportVisible;
}

float AngularOcclusion::angleOf(float x, float z) const {
    float ux = x - observer_[0], uz = z - observer_[1];
    const float length = std::sqrt(ux * ux + uz * uz);
    if (length < 0.00001f)
        ux = uz = 0.0f;
    else
        ux /= length, uz /= length;
    // The dot product gives the size of the angle and the cross product its side, within -pi to
    // pi. With direction (0, 1), a point towards +x has dot 0 and cross 1, giving +pi/2.
    const float a = safeAcos(ux * direction_[0] + uz * direction_[1]);
    return ux * direction_[1] - uz * direction_[0] > 0.0f ? a : -a;
}

AngularOcclusion::Event& AngularOcclusion::newEvent() {
    // Growing may move the events, so a returned reference holds only until the next newEvent; the
    // heap therefore stores indices.
    if (used_ == static_cast<int>(events_.size())) events_.resize(events_.size() + 1024);
    Event& e = events_[static_cast<std::size_t>(used_++)];
    e = Event{};
    return e;
}

void AngularOcclusion::push(float distance) {
    // Queues the event made last, so it must follow newEvent with no other event in between.
    Event& e = events_[static_cast<std::size_t>(used_ - 1)];
    e.distance = distance;
    heap_.push(Entry{distance, used_ - 1});
}

// Reads the first two edges as the whole range, which is true only until the first carve. That is
// why all the adds must come before nextResult.
bool AngularOcclusion::outsideRange(float low, float high) const { return low > edges_[1] || high < edges_[0]; }

bool AngularOcclusion::quadSpan(const float c[4][2], float* low, float* high) const {
    float angle[4];
    for (int i = 0; i < 4; ++i) angle[i] = angleOf(c[i][0], c[i][1]);
    int rising = 0;
    for (int i = 0; i < 4; ++i) {
        float d = angle[(i + 1) % 4] - angle[i];
        if (d > kPi) d -= 2.0f * kPi;
        if (d <= -kPi) d += 2.0f * kPi;
        rising += d >= 0.0f ? 1 : 0;
    }
    // Seen from outside, the angle rises along some sides and falls along others. Four steps the
    // same way mean the corners run round the observer, so there is no span.
    if (rising == 4 || rising == 0) return false;
    *low = *std::min_element(angle, angle + 4);
    *high = *std::max_element(angle, angle + 4);
    // A span above pi means the quad lies across the direction straight behind. Corners at 3.0 and
    // -2.9 become 3.0 and 3.383; as their middle is past pi, both are moved down a full turn, to
    // -3.283 and -2.9.
    if (*high - *low > kPi) {
        for (float& a : angle)
            if (a < 0.0f) a += 2.0f * kPi;
        *low = *std::min_element(angle, angle + 4);
        *high = *std::max_element(angle, angle + 4);
        if (2.0f * kPi - *high <= *low) *low -= 2.0f * kPi, *high -= 2.0f * kPi;
    }
    return true;
}

void AngularOcclusion::addCircleOccluder(float x, float z, float r) {
    const float dx = x - observer_[0], dz = z - observer_[1];
    const float d = std::sqrt(dx * dx + dz * dz);
    if (d - r <= kNear) return;
    const float a = angleOf(x, z), half = safeAsin(r / d);
    Event& e = newEvent();
    e.occluder = true;
    e.shape = kCircle;
    e.low = a - half, e.high = a + half;
    if (outsideRange(e.low, e.high)) {
        dropLast();
        return;
    }
    // Queued at its far side, while an occludee is queued at its near side. A circle of radius 3
    // at distance 10 counts from 13, so it cannot hide an object that begins at 12.5.
    push(d + r);
    ++occluders;
}

void AngularOcclusion::addQuadOccluder(const float c[4][2]) {
    float low = 0, high = 0;
    if (!quadSpan(c, &low, &high)) return;
    // No point of the quad is farther away than its farthest corner, so that corner sets the
    // distance.
    float far = 0.0f;
    for (int i = 0; i < 4; ++i)
        far = std::max(far, std::hypot(c[i][0] - observer_[0], c[i][1] - observer_[1]));
    Event& e = newEvent();
    e.occluder = true;
    e.shape = kQuad;
    e.low = low, e.high = high;
    if (outsideRange(low, high)) {
        dropLast();
        return;
    }
    push(far);
    ++occluders;
}

void AngularOcclusion::addCircleOccludee(float x, float z, float r, void* object, int candidate, float key) {
    const float dx = x - observer_[0], dz = z - observer_[1];
    const float d = std::sqrt(dx * dx + dz * dz);
    const float distance = std::max(0.0f, d - r);
    Event& e = newEvent();
    e.object = object, e.candidate = candidate, e.key = key;
    ++occludees;
    // This also covers d = 0, so the division below is never by zero.
    if (distance <= kNear) {
        e.shape = kAlwaysVisible;
    } else {
        const float a = angleOf(x, z), half = safeAsin(r / d);
        e.shape = kCircle;
        e.low = a - half, e.high = a + half;
        // Dropped only when visible objects are reported. When hidden ones are, an object outside
        // the range has to stay so that it can be reported.
        if (reportVisible_ && outsideRange(e.low, e.high)) {
            dropLast();
            return;
        }
    }
    push(distance);
}

void AngularOcclusion::addQuadOccludee(const float c[4][2], void* object, int candidate, float key) {
    float distance = 1e30f;
    for (int i = 0; i < 4; ++i) distance = std::min(distance, segmentDistance(observer_[0], observer_[1], c[i], c[(i + 1) % 4]));
    float low = 0, high = 0;
    // False when the observer is inside the quad; such a quad is visible however far its sides
    // are.
    const bool outside = quadSpan(c, &low, &high);
    Event& e = newEvent();
    e.object = object, e.candidate = candidate, e.key = key;
    ++occludees;
    if (!outside || distance <= kNear) {
        e.shape = kAlwaysVisible;
    } else {
        e.shape = kQuad;
        e.low = low, e.high = high;
        if (reportVisible_ && outsideRange(low, high)) {
            dropLast();
            return;
        }
    }
    push(distance);
}

int AngularOcclusion::firstAtLeast(float angle) const {
    // An odd index lies in a free interval and an even one in a blocked stretch: with edges -3.14
    // and 3.14, angle 0 gives 1.
    return static_cast<int>(std::lower_bound(edges_.begin(), edges_.end(), angle) - edges_.begin());
}

void AngularOcclusion::carve(float low, float high) {
    // Both ends in the same free interval split it: carving 0.5 to 1.0 from -3.14 to 3.14 leaves
    // -3.14, 0.5, 1.0, 3.14. Carving 0.9 to 1.5 next gives i = 2 and j = 3, and moves the edge at
    // 1.0 to 1.5.
    const int i = firstAtLeast(low - kMargin), j = firstAtLeast(high + kMargin);
    if (i == j) {
        // Splitting a free interval needs two more edges; a full array leaves it whole.
        if ((i & 1) && static_cast<int>(edges_.size()) + 2 <= kMaxEdges) edges_.insert(edges_.begin() + i, {low, high});
    } else {
        // The margin can pick an edge the occluder does not reach, so an edge moves only when that
        // shrinks its free interval.
        if ((i & 1) && low < edges_[static_cast<std::size_t>(i)]) edges_[static_cast<std::size_t>(i)] = low;
        if ((j & 1) && edges_[static_cast<std::size_t>(j - 1)] < high) edges_[static_cast<std::size_t>(j - 1)] = high;
        // Rounding i up and j down to even takes in just the free intervals that are wholly
        // covered, so the length stays even.
        const int from = 2 * ((i + 1) / 2), to = 2 * (j / 2);
        if (to > from) edges_.erase(edges_.begin() + from, edges_.begin() + to);
    }
    // With nothing free, a pass that reports visible objects ends here: the empty heap makes
    // nextResult return false. One that reports hidden objects must go on.
    if (edges_.empty() && reportVisible_) heap_.clear();
}

bool AngularOcclusion::visible(const Event& e) const {
    if (e.shape == kAlwaysVisible) return true;
    if (e.shape != kCircle && e.shape != kQuad) return false;
    const int i = firstAtLeast(e.low), j = firstAtLeast(e.high);
    // Hidden only when both ends fall in the same blocked stretch. With edges -3.14, 0.5, 1.5,
    // 3.14, the span 0.7 to 1.2 gives 2 and 2 and is hidden; 0.7 to 1.6 gives 2 and 3 and is seen.
    return !(i == j && (i & 1) == 0);
}

bool AngularOcclusion::nextResult(Result* out) {
    // Each call resumes where the last stopped. The answers are right only if nearer events come
    // out first. Occludees left when carve empties the heap are not counted in hidden.
    while (!heap_.empty()) {
        const Event& e = events_[static_cast<std::size_t>(heap_.top().event)];
        heap_.pop();
        if (e.occluder) {
            carve(e.low, e.high);
            continue;
        }
        const bool seen = visible(e);
        if (!seen) ++hidden;
        if (seen == reportVisible_) {
            *out = Result{e.object, e.candidate, e.key};
            return true;
        }
    }
    return false;
}

// ---- The view's pass -----------------------------------------------------------------------------

namespace {

// The corners of a batch's record in the x-z plane (metres), computed once for a fixed one.
void computeCorners(OcclusionRecord& r, const Matrix44& world, bool occluder) {
    // A fixed record keeps its first corners even if the world matrix changes later.
    if (r.fixed && r.computed) return;
    const float cx = r.centre[0] * 10.0f, cy = r.centre[1] * 10.0f, cz = r.centre[2] * 10.0f;
    const float px = (cx * world.at(0, 0) + cy * world.at(1, 0) + cz * world.at(2, 0) + world.at(3, 0)) * 0.1f;
    const float pz = (cx * world.at(0, 2) + cy * world.at(1, 2) + cz * world.at(2, 2) + world.at(3, 2)) * 0.1f;
    const float hx = r.half[0], hy = r.half[1], hz = r.half[2];
    // Two rotated half diagonals; adding and subtracting them in turn gives corners in order round
    // the box, as quadSpan needs. Half extents 2 and 1, unrotated, give (-2, 1), (2, 1), (2, -1),
    // (-2, -1).
    const float ax = -hx * world.at(0, 0) + hy * world.at(1, 0) + hz * world.at(2, 0);
    const float az = -hx * world.at(0, 2) + hy * world.at(1, 2) + hz * world.at(2, 2);
    const float bx = hx * world.at(0, 0) + hy * world.at(1, 0) + hz * world.at(2, 0);
    const float bz = hx * world.at(0, 2) + hy * world.at(1, 2) + hz * world.at(2, 2);
    const float corners[4][2] = {{px + ax, pz + az}, {px + bx, pz + bz}, {px - ax, pz - az}, {px - bx, pz - bz}};
    std::copy(&corners[0][0], &corners[0][0] + 8, &r.corners[0][0]);
    // As a circle, an occluder takes the smaller half extent and an occludee the larger, which
    // leans towards visible: 2 by 1 gives 1 and 2.
    r.radius = occluder ? std::min(hx, hz) : std::max(hx, hz);
    r.computed = 1;
}

void addRecord(AngularOcclusion& o, const OcclusionRecord& r, int shape, bool occluder, RenderBatch* batch) {
    // Opposite corners average to the centre. Shape 0 is a circle and 1 a quad; other values add
    // nothing.
    const float mx = (r.corners[0][0] + r.corners[2][0]) * 0.5f, mz = (r.corners[0][1] + r.corners[2][1]) * 0.5f;
    if (occluder) {
        if (shape == 0) o.addCircleOccluder(mx, mz, r.radius);
        if (shape == 1) o.addQuadOccluder(r.corners);
    } else {
        if (shape == 0) o.addCircleOccludee(mx, mz, r.radius, batch, 0, 0.0f);
        if (shape == 1) o.addQuadOccludee(r.corners, batch, 0, 0.0f);
    }
}

}  // namespace

void ViewCollection::occlude() {
    AngularOcclusion* o = angularOcclusion();
    MemberSet& batches = view_.batches;
    if (!o || view_.occlusion == 0) {
        for (int i = 0; i < batches.count(); ++i) batches.as<RenderBatch>(i)->occluded = 0;
        return;
    }
    const Matrix44& previous = view_.previousCamera;
    // The camera's position is scaled by 0.1 to match the records, and it looks along its negative
    // z axis. A range of pi takes in the full circle.
    o->reset(previous.at(3, 0) * 0.1f, previous.at(3, 2) * 0.1f, -previous.at(2, 0), -previous.at(2, 2), kPi, true);
    const OcclusionSettings& s = occlusionSettings();
    for (int i = 0; i < batches.count(); ++i) {
        auto* b = batches.as<RenderBatch>(i);
        if (b->occluderBox) {
            computeCorners(*b->occluderBox, b->world, true);
            addRecord(*o, *b->occluderBox, s.occluderShape, true, b);
        }
        b->occluded = 0;
        if (b->occludeeBox) {
            computeCorners(*b->occludeeBox, b->world, false);
            addRecord(*o, *b->occludeeBox, s.occludeeShape, false, b);
            // Taken as hidden until a result clears it. A batch that is both occluder and occludee
            // is queued nearer as occludee, so it does not hide itself.
            b->occluded = 1;
        }
    }
    CandidateHeap& heap = renderCandidates();
    int moved = 0, back = 0;
    // The heap is emptied first and refilled from the results below. A node without a bound is not
    // put back.
    while (!heap.empty()) {
        const Candidate c = heap.top();
        heap.pop();
        const auto* inst = instanceNodeOf(c.node);
        const BoundVolume* bound = inst ? &inst->bound : nullptr;
        if (!bound) continue;
        ++moved;
        // An infinite bound is entered as a tiny circle at the observer, which makes it always
        // visible.
        if (bound->mode == kBoundSphere || bound->mode == kBoundBox)
            o->addCircleOccludee(bound->v[0], bound->v[2], boundRadius(*bound), c.node, 1, c.key);
        else if (bound->mode == kBoundInfinite)
            o->addCircleOccludee(previous.at(3, 0) * 0.1f, previous.at(3, 2) * 0.1f, 0.01f, c.node, 1, c.key);
    }
    AngularOcclusion::Result r;
    while (o->nextResult(&r)) {
        if (r.candidate == 0) {
            static_cast<RenderBatch*>(r.object)->occluded = 0;
            continue;
        }
        auto* node = static_cast<ResourceNode*>(r.object);
        // The record is looked up again because the result carries only the node and its key; a
        // node with no record in this view stays out.
        if (ViewNodeRecord* record = findRecord(node, &view_)) {
            heap.push(Candidate{r.key, node, record});
            ++back;
        }
    }
    // Candidates taken out less those put back: 40 out and 28 back count 12.
    counts_.occluded = moved - back;
}

// The states of the closest-feature walk. Each takes the feature of side side_ first and the
// other side's second, tests one against the other's Voronoi region (always in the frame of the
// feature whose planes are tested), and answers 0 (this pair is closest), 1 (a feature was
// replaced: go on) or 2 (penetration).
#include "physics/geometry/vclip.h"

#include "physics/geometry/vec.h"

namespace {

// How far past a plane rounding may carry a point that lies on it, m.
constexpr float kPlaneTolerance = 1e-5f;

float planeDistance(const VoronoiPlane& p, const Vector3& x) { return vec::dot(vec::sub(x, *p.point), p.normal); }

Vector3 along(const Vector3& tail, const Vector3& head, float t) { return vec::madd(tail, vec::sub(head, tail), t); }

// The sign of the derivative of the distance to a point feature at a clip parameter.
float derivativeToVertex(const Vector3& tail, const Vector3& head, float t, const PolyFeature* v) {
    return vec::dot(vec::sub(head, tail), vec::sub(along(tail, head, t), *v->point));
}

// The same for a face: height above its plane times the height's rate of change.
float derivativeToFace(const Vector3& tail, const Vector3& head, float t, const PolyFeature* f) {
    const float height = vec::dot(vec::sub(along(tail, head, t), *f->point), f->direction);
    return height * vec::dot(vec::sub(head, tail), f->direction);
}

float derivative(const Vector3& tail, const Vector3& head, float t, const PolyFeature* n) {
    return n->kind == kFeatureFace ? derivativeToFace(tail, head, t, n) : derivativeToVertex(tail, head, t, n);
}

// The derivative beyond rounding: an edge that passes through the other edge (or lies in a face's
// plane) has none there, and moving on its sign alone would walk back and forth.
float clearDerivative(const Vector3& tail, const Vector3& head, float t, const PolyFeature* n) {
    const float d = derivative(tail, head, t, n);
    // Face: the height itself within rounding of 0. Point: the nearest point along the edge
    // within rounding of the clip point.
    const float rate = n->kind == kFeatureFace ? std::fabs(vec::dot(vec::sub(head, tail), n->direction))
                                               : vec::length(vec::sub(head, tail));
    return std::fabs(d) > kPlaneTolerance * rate ? d : 0.0f;
}

// What lies beyond plane i of feature f, for a point x past it. The outer plane of an edge between
// two faces in one plane (its fifth) has both faces beyond it: x belongs to the one on its side,
// the first face when x is past that face's plane of the edge.
PolyFeature* beyond(const PolyFeature* f, int i, const Vector3& x) {
    if (f->kind == kFeatureEdge && i == 4 && f->planes[4].neighbour == f->planes[2].neighbour)
        return planeDistance(f->planes[2], x) < 0.0f ? f->planes[2].neighbour : f->planes[3].neighbour;
    return f->planes[i].neighbour;
}

// Leaving a face across one of its sides: an edge between two faces in one plane is no place to
// stop (its region is a sliver of that plane), so the walk goes on to the face beyond it.
PolyFeature* acrossSide(PolyFeature* side, const PolyFeature* face) {
    if (side->kind != kFeatureEdge || side->planeCount != 5 || side->planes[4].neighbour != side->planes[2].neighbour)
        return side;
    return side->planes[2].neighbour == face ? side->planes[3].neighbour : side->planes[2].neighbour;
}

bool isEndOf(const PolyFeature* vertex, const PolyFeature* edge) {
    return edge->planes[0].neighbour == vertex || edge->planes[1].neighbour == vertex;
}

}  // namespace

bool VClip::clipEdge(const Vector3& tail, const Vector3& head, const PolyFeature* feature, Clip& clip, int first,
                     int last) {
    clip.simple = false;
    for (int i = first; i < last; ++i) {
        const VoronoiPlane& p = feature->planes[i];
        const float dt = planeDistance(p, tail), dh = planeDistance(p, head);
        if (dt >= 0.0f && dh >= 0.0f) continue;
        if (dt < 0.0f && dh < 0.0f) {
            clip.nLow = clip.nHigh = beyond(feature, i, along(tail, head, 0.5f));
            clip.simple = true;
            return false;
        }
        const float t = dt / (dt - dh);
        if (dt >= 0.0f) {
            if (t < clip.high) {
                clip.high = t;
                clip.nHigh = beyond(feature, i, head);
            }
        } else if (t > clip.low) {
            clip.low = t;
            clip.nLow = beyond(feature, i, tail);
        }
        if (clip.low > clip.high) return false;
    }
    return true;
}

int VClip::vertexVertex() {
    for (int pass = 0; pass < 2; ++pass) {
        const int s = side_, o = s ^ 1;
        const Vector3 p = carry(s, *feature_[s]->point);
        const PolyFeature* v = feature_[o];
        for (int i = 0; i < v->planeCount; ++i) {
            if (planeDistance(v->planes[i], p) < 0.0f) {
                feature_[o] = v->planes[i].neighbour;
                return 1;
            }
        }
        side_ ^= 1;
    }
    return 0;
}

int VClip::vertexEdge() {
    const int s = side_, o = s ^ 1;
    const PolyFeature* v = feature_[s];
    const PolyFeature* e = feature_[o];
    const Vector3 p = carry(s, *v->point);
    for (int i = 0; i < e->planeCount; ++i) {
        if (planeDistance(e->planes[i], p) < 0.0f) {
            feature_[o] = beyond(e, i, p);
            return 1;
        }
    }
    const Vector3 tail = carry(o, *e->point), head = carry(o, e->head());
    Clip c;
    clipEdge(tail, head, v, c, 0, v->planeCount);
    if (c.simple) {
        feature_[s] = c.nLow;
        return 1;
    }
    if (c.nLow && derivativeToVertex(tail, head, c.low, v) > 0.0f) {
        feature_[s] = c.nLow;
        return 1;
    }
    if (c.nHigh && derivativeToVertex(tail, head, c.high, v) < 0.0f) {
        feature_[s] = c.nHigh;
        return 1;
    }
    return 0;
}

int VClip::vertexFace() {
    const int s = side_, o = s ^ 1;
    PolyFeature* v = feature_[s];
    const PolyFeature* f = feature_[o];
    const Vector3 p = carry(s, *v->point);
    float least = 1.0f;
    int which = -1;
    for (int i = 0; i < f->planeCount; ++i) {
        const float d = planeDistance(f->planes[i], p);
        if (d < least) {
            least = d;
            which = i;
        }
    }
    if (which >= 0 && least < 0.0f) {
        feature_[o] = acrossSide(f->planes[which].neighbour, f);
        return 1;
    }
    // The edges' planes, then their far ends, are each a load waiting on the last: start them
    // all together.
    for (int i = 0; i < v->planeCount; ++i) __builtin_prefetch(v->planes[i].neighbour->planes);
    const float h = vec::dot(vec::sub(p, *f->point), f->direction);
    for (int i = 0; i < v->planeCount; ++i) {
        PolyFeature* e = v->planes[i].neighbour;
        const Vector3 q = carry(s, *e->otherEnd(v)->point);
        const float h2 = vec::dot(vec::sub(q, *f->point), f->direction);
        // Within rounding of each other (a vertex and its edge in the face's plane) neither end is
        // nearer, and an end on the plane is on neither side.
        const bool nearer = std::fabs(h2) < std::fabs(h) - kPlaneTolerance;
        const bool across = h * h2 < 0.0f && std::fmin(std::fabs(h), std::fabs(h2)) > kPlaneTolerance;
        if (nearer || across) {
            feature_[s] = e;
            return 1;
        }
    }
    if (h > 0.0f) return 0;
    return handleLocalMin(p);
}

int VClip::handleLocalMin(const Vector3& p) {
    const int o = side_ ^ 1;
    const Polyhedron* poly = poly_[o];
    float best = -100000000.0f;
    PolyFeature* face = nullptr;
    for (int i = 0; i < poly->featureCount; ++i) {
        PolyFeature* f = &poly->features[i];
        if (f->kind != kFeatureFace) continue;
        const float d = vec::dot(vec::sub(p, *f->point), f->direction);
        if (d > best) {
            best = d;
            face = f;
        }
    }
    if (face) feature_[o] = face;
    // Inside, but on the boundary within rounding: the shapes may only touch there.
    if (best > -kPlaneTolerance) onBoundary_ = true;
    return face && best > 0.0f ? 1 : 2;
}

int VClip::edgeEdge() {
    for (int pass = 0; pass < 2; ++pass) {
        const int s = side_, o = s ^ 1;
        const PolyFeature* e = feature_[s];
        const PolyFeature* other = feature_[o];
        const Vector3 tail = carry(o, *other->point), head = carry(o, other->head());
        for (int group = 0; group < 2; ++group) {
            Clip c;
            if (group == 0)
                clipEdge(tail, head, e, c, 0, 2);
            else
                clipEdge(tail, head, e, c, 2, e->planeCount);
            if (c.simple) {
                feature_[s] = c.nLow;
                return 1;
            }
            if (c.nLow && clearDerivative(tail, head, c.low, c.nLow) > 0.0f) {
                feature_[s] = c.nLow;
                return 1;
            }
            if (c.nHigh && clearDerivative(tail, head, c.high, c.nHigh) < 0.0f) {
                feature_[s] = c.nHigh;
                return 1;
            }
        }
        side_ ^= 1;
    }
    return witnessesOutside();
}

// Edges side by side (parallel, as on boxes turned alike) pass the clipping tests wherever they
// lie along each other: the derivatives vanish. The closest points themselves must then lie in the
// other edge's region; a point clearly outside moves that edge to the plane's neighbour.
int VClip::witnessesOutside() {
    Result r;
    edgeEdgeDistance(r);
    const Vector3 onA = r.pointA, onB = r.pointB;
    for (int s = 0; s < 2; ++s) {
        const PolyFeature* e = feature_[s];
        const Vector3 x = carry(s ^ 1, s == 0 ? onB : onA);
        float least = -kPlaneTolerance;
        int which = -1;
        for (int i = 0; i < e->planeCount; ++i) {
            const float d = planeDistance(e->planes[i], x);
            if (d < least) {
                least = d;
                which = i;
            }
        }
        if (which >= 0) {
            feature_[s] = beyond(e, which, x);
            return 1;
        }
    }
    return 0;
}

// Faces in one plane (a quad cut in two) are one face to an edge lying over them: where the
// clipped part ends at a side shared with such a face, it goes on over that face.
void VClip::widenOverFlatSides(const Vector3& tail, const Vector3& head, const PolyFeature* face, Clip& c) {
    for (int end = 0; end < 2; ++end) {
        const PolyFeature* from = face;
        for (int guard = 0; guard < 8; ++guard) {
            PolyFeature* side = end == 0 ? c.nLow : c.nHigh;
            if (!side) break;
            const PolyFeature* next = acrossSide(side, from);
            if (next == side) break;
            Clip more;
            if (!clipEdge(tail, head, next, more, 0, next->planeCount)) break;
            if (end == 0) {
                if (more.low >= c.low) break;
                c.low = more.low;
                c.nLow = more.nLow;
            } else {
                if (more.high <= c.high) break;
                c.high = more.high;
                c.nHigh = more.nHigh;
            }
            from = next;
        }
    }
}

int VClip::edgeFaceAt(const Vector3& tail, const Vector3& head) {
    const int s = side_, o = s ^ 1;
    PolyFeature* e = feature_[s];
    const PolyFeature* f = feature_[o];
    Clip c;
    if (!clipEdge(tail, head, f, c, 0, f->planeCount)) return edgeFaceWalk(tail, head, c);
    widenOverFlatSides(tail, head, f, c);
    const float rise = vec::dot(vec::sub(head, tail), f->direction);
    const float hLow = vec::dot(vec::sub(along(tail, head, c.low), *f->point), f->direction);
    const float hHigh = vec::dot(vec::sub(along(tail, head, c.high), *f->point), f->direction);
    // An edge in the plane of the face (within rounding) over the face touches it there, rather
    // than passing through: no neighbour is nearer.
    if (std::fmax(std::fabs(hLow), std::fabs(hHigh)) <= kPlaneTolerance) {
        touchAt_ = c.low;
        return 3;
    }
    // Through the face, or from a point on it to behind it.
    if (std::fmin(hLow, hHigh) < -kPlaneTolerance && std::fmax(hLow, hHigh) > -kPlaneTolerance) return 2;
    // The end of the part nearer the face's plane, by the height's derivative; when the low end
    // lies on the plane that sign is rounding, and the nearer end is the one nearer the plane.
    const bool low = std::fabs(hLow) > kPlaneTolerance ? hLow * rise >= 0.0f : std::fabs(hLow) <= std::fabs(hHigh);
    if (low) {
        if (c.nLow)
            feature_[o] = acrossSide(c.nLow, f);
        else
            feature_[s] = e->planes[0].neighbour;
    } else {
        if (c.nHigh)
            feature_[o] = acrossSide(c.nHigh, f);
        else
            feature_[s] = e->planes[1].neighbour;
    }
    return 1;
}

// The edge lies outside the face's region: walk the face's side planes to the face edge the edge
// is nearest to. Bounded by the face's size, whatever the rounding does.
int VClip::edgeFaceWalk(const Vector3& tail, const Vector3& head, const Clip& excluded) {
    const int o = side_ ^ 1;
    const PolyFeature* f = feature_[o];
    const int n = f->planeCount;
    int E = 0;
    for (int i = 0; i < n; ++i)
        if (f->planes[i].neighbour == excluded.nLow) E = i;
    int P = -1, stop = -1;
    bool entered = false, walked = false;
    for (int guard = 0; guard < 2 * n + 2 && stop < 0; ++guard) {
        const VoronoiPlane& plane = f->planes[E];
        const float dt = planeDistance(plane, tail), dh = planeDistance(plane, head);
        int next;
        if (dt >= 0.0f && dh >= 0.0f) {
            if (entered || walked) {
                stop = P;
                break;
            }
            next = (E + 1) % n;
        } else {
            Clip part;
            if (dt < 0.0f && dh >= 0.0f)
                part.high = dt / (dt - dh);
            else if (dt >= 0.0f && dh < 0.0f)
                part.low = dt / (dt - dh);
            const PolyFeature* edge = plane.neighbour;
            clipEdge(tail, head, edge, part, 0, 2);
            const PolyFeature* vertex = nullptr;
            if (part.simple) {
                vertex = part.nLow;
            } else if (part.low > part.high) {
                if (entered) {
                    stop = P;
                    break;
                }
                vertex = part.nLow ? part.nLow : part.nHigh;
            } else {
                entered = true;
                if (part.nLow && derivativeToVertex(tail, head, part.low, part.nLow) > 0.0f)
                    vertex = part.nLow;
                else if (part.nHigh && derivativeToVertex(tail, head, part.high, part.nHigh) < 0.0f)
                    vertex = part.nHigh;
                if (!vertex) {
                    stop = E;
                    break;
                }
            }
            next = vertex && isEndOf(vertex, f->planes[(E + 1) % n].neighbour) ? (E + 1) % n : (E + n - 1) % n;
            walked = true;
        }
        if (next == P) {
            stop = next;
            break;
        }
        P = E;
        E = next;
    }
    if (stop < 0) stop = E;
    feature_[o] = acrossSide(f->planes[stop].neighbour, f);
    return 1;
}

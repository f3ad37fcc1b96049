// The other corners of a face that rests on a face. The closest-feature search gives one pair of
// features, so a contact alone holds a box lying on a face at one corner, and a box on such a
// corner tips, rocks and throws whatever stands on it. When a new contact puts a vertex or an edge
// of one shape on a face of the other, the corners of the first shape's face that lies flat
// against that face (within 2 cm of it and over it) get established contacts of their own beside
// it, and the new contact itself acts at the middle of all those corners: a face landing flat
// takes its impact there, as the corners together would, instead of at one corner, which would
// throw the shape onto its edge.
#include "physics/narrow/narrow_local.h"
#include "physics/physics_world.h"
#include "physics/world/face_shape.h"

#include <cmath>

namespace {

constexpr float kFlat = -0.995f;       // cosine: faces within about 6 degrees of facing each other
constexpr float kWindow = 0.02f;       // m, as for new contacts
constexpr float kOverTolerance = 1e-3f;  // m, a corner on the face's border is over it

bool isFace(const PolyFeature* f) { return f && f->kind == kFeatureFace; }

PolyFeature* edgeVertex(const PolyFeature* edge, int end) { return edge->planes[end].neighbour; }

// The faces next to a vertex or an edge.
int facesAround(const PolyFeature* f, const PolyFeature* out[], int most) {
    int n = 0;
    auto put = [&](const PolyFeature* face) {
        for (int i = 0; i < n; ++i)
            if (out[i] == face) return;
        if (n < most) out[n++] = face;
    };
    auto ofEdge = [&](const PolyFeature* e) {
        for (int k = 2; k < e->planeCount; ++k)
            if (isFace(e->planes[k].neighbour)) put(e->planes[k].neighbour);
    };
    if (f->kind == kFeatureEdge) ofEdge(f);
    if (f->kind == kFeatureVertex)
        for (int k = 0; k < f->planeCount; ++k)
            if (f->planes[k].neighbour && f->planes[k].neighbour->kind == kFeatureEdge) ofEdge(f->planes[k].neighbour);
    return n;
}

// The vertex features of a face.
int cornersOf(const PolyFeature* face, PolyFeature* out[], int most) {
    int n = 0;
    for (int k = 0; k < face->planeCount; ++k) {
        const PolyFeature* e = face->planes[k].neighbour;
        if (!e || e->kind != kFeatureEdge) continue;
        for (int end = 0; end < 2; ++end) {
            PolyFeature* v = edgeVertex(e, end);
            bool known = false;
            for (int i = 0; i < n; ++i) known = known || out[i] == v;
            if (!known && n < most) out[n++] = v;
        }
    }
    return n;
}

bool over(const PolyFeature* face, const Vector3& p) {
    for (int k = 0; k < face->planeCount; ++k)
        if (vec::dot(vec::sub(p, *face->planes[k].point), face->planes[k].normal) < -kOverTolerance) return false;
    return true;
}

}  // namespace

void PhysicsWorld::addRestingContacts(Joint* leader, RigidBody* a, RigidBody* b, CollisionGeometry* ga,
                                      CollisionGeometry* gb, FaceShape* face, const BodyState& sa, const BodyState& sb,
                                      PolyFeature* fa, PolyFeature* fb, float t) {
    if (!fa || !fb) return;
    // The side whose corners rest (a body), and the face they rest on.
    const bool aRests = isFace(fb) && !isFace(fa);
    const bool bRests = !face && isFace(fa) && !isFace(fb);
    if (!aRests && !bRests) return;
    PolyFeature* toucher = aRests ? fa : fb;
    const PolyFeature* surface = aRests ? fb : fa;
    const BodyState& st = aRests ? sa : sb;
    const BodyState& su = aRests ? sb : sa;
    const CollisionGeometry* gt = aRests ? ga : gb;
    const CollisionGeometry* gu = aRests ? gb : ga;
    const float S = ga->skin + gb->skin;
    const Vector3 nu = vec::rotate(su.rotation, surface->direction);
    const Vector3 onSurface = narrow::placed(su, *surface->point);

    const PolyFeature* faces[8];
    const int faceCount = facesAround(toucher, faces, 8);
    const PolyFeature* flat = nullptr;
    float best = kFlat;
    for (int i = 0; i < faceCount; ++i) {
        const float c = vec::dot(vec::rotate(st.rotation, faces[i]->direction), nu);
        if (c <= best) {
            best = c;
            flat = faces[i];
        }
    }
    if (!flat) return;
    PolyFeature* corners[kPolyMaxFaceVertices * 2];
    const int cornerCount = cornersOf(flat, corners, kPolyMaxFaceVertices * 2);
    // The normal from b toward a.
    const Vector3 normal = aRests ? nu : vec::neg(nu);
    Vector3 sumT = aRests ? leader->pointA : leader->pointB;
    Vector3 sumU = aRests ? leader->pointB : leader->pointA;
    int resting = 1;
    for (int i = 0; i < cornerCount; ++i) {
        PolyFeature* v = corners[i];
        if (v == toucher) continue;
        const Vector3 w = narrow::placed(st, *v->point);
        const float dist = vec::dot(vec::sub(w, onSurface), nu);
        if (dist > S + kWindow || dist < -S - kGeometryMargin) continue;
        const Vector3 onFace = vec::madd(w, nu, -dist);
        const Vector3 local = vec::rotateT(su.rotation, vec::sub(onFace, su.position));
        if (!over(surface, local)) continue;
        Vector3 pt = *v->point;
        Vector3 pu = vec::madd(local, surface->direction, gu->skin);
        pt = vec::madd(pt, vec::rotateT(st.rotation, nu), -gt->skin);
        PolyFeature* featureA = aRests ? v : const_cast<PolyFeature*>(surface);
        PolyFeature* featureB = aRests ? const_cast<PolyFeature*>(surface) : v;
        bool known = false;
        for (Joint* j = a->firstContact; j && !known; j = j->nextOfA_)
            known = j->second() == b && j->featureA == featureA && j->featureB == featureB;
        if (known) continue;
        auto* joint = new Joint;
        joint->init(a, b, face, featureA, featureB, aRests ? pt : pu, aRests ? pu : pt, normal, dist - S, 0.0f);
        joint->type = kElementContact;
        joint->timeOfImpact = t;
        joint->worldPoint = aRests ? w : onFace;
        contacts.append(joint);
        ++contactCount;
        ++contactsMade;
        joint->linkToFirst(a);
        sumT = vec::add(sumT, pt);
        sumU = vec::add(sumU, pu);
        ++resting;
    }
    if (resting > 1) {
        const float k = 1.0f / static_cast<float>(resting);
        (aRests ? leader->pointA : leader->pointB) = vec::scale(sumT, k);
        (aRests ? leader->pointB : leader->pointA) = vec::scale(sumU, k);
    }
}

// The closest features of two convex polyhedra (B. Mirtich's V-Clip, Voronoi clipping): a pair of
// features, one of each polyhedron, is walked over the two feature graphs until each feature's
// closest point lies in the other feature's Voronoi region; penetration is found on the way.
//
// Conventions. Poses are body states (only position and rotation are read); the polyhedra are the
// geometries' own, in body coordinates, built on first use. Point A is in A's frame, point B in
// B's; the normal is a world unit vector from B's closest point toward A's; a positive result is
// the distance, a negative one a penetration measure; 1000000.0 means no answer.
//
// Every call starts from the same state (side order A first), so an answer depends only on the
// arguments, never on earlier calls. The walk is bounded: more than featuresA + 2 featuresB
// transitions end it, and the walk along a face's edges that the edge-face state runs is bounded by
// the face's size.
//
// Shapes that meet exactly (boxes turned alike, faces in one plane, a quad cut into triangles) are
// not in the general position the walk assumes. Such ties are decided within a rounding tolerance
// of 1e-5 m, faces in one plane are walked as one face, and an answer at distance 0 is checked for
// a separating plane through the shared point (a touch) or the least overlap (a penetration). A
// walk that still runs out of steps is run again from where it stopped with the second shape moved
// a little; only when that fails too does "Voronoi error (infinite loop)" go to the console channel
// with no answer.
#pragma once

#include "physics/body/body_state.h"
#include "physics/geometry/polyhedron.h"
#include "physics/geometry/vec.h"

class CollisionGeometry;

inline constexpr float kVClipNoAnswer = 1000000.0f;

class VClip {
public:
    // The full search from the features in the slots (either may be null; a null or empty slot
    // starts from the polyhedron's first feature). The final features are written back to the
    // non-null slots on every path that gives an answer.
    static float closestFeatures(const BodyState& poseA, const BodyState& poseB, CollisionGeometry* geometryA,
                                 CollisionGeometry* geometryB, PolyFeature** featureA, PolyFeature** featureB,
                                 Vector3* pointA, Vector3* pointB, Vector3* normal);
    // One check of the cached pair (the features of the previous search), no walk: the distance or
    // a negative penetration, or exactly 0.0 when the pair is no longer the closest (or face-face).
    // A pair that touches also answers 0.0; stillClosest, when given, tells the two apart.
    static float distance(const BodyState& poseA, const BodyState& poseB, CollisionGeometry* geometryA,
                          CollisionGeometry* geometryB, PolyFeature** featureA, PolyFeature** featureB,
                          Vector3* pointA, Vector3* pointB, Vector3* normal, bool* stillClosest = nullptr);
    // 1 when the edge of A in *edgeA passes through a face of B other than *faceB (which then
    // becomes *faceB), with the crossing in both frames and the face's world normal; else 0.
    static int edgeThroughFace(const BodyState& poseA, const BodyState& poseB, CollisionGeometry* geometryA,
                               CollisionGeometry* geometryB, PolyFeature** edgeA, PolyFeature** faceB,
                               Vector3* pointA, Vector3* pointB, Vector3* normal);

private:
    struct Clip {
        float low = 0.0f, high = 1.0f;
        PolyFeature* nLow = nullptr;
        PolyFeature* nHigh = nullptr;
        bool simple = false;  // wholly outside one plane
    };
    struct Result {
        Vector3 pointA{}, pointB{}, normal{};
        float value = kVClipNoAnswer;
    };

    // How a walk ended: which answer its last pair gives.
    enum Finish {
        kFinishVertexVertex,
        kFinishVertexEdge,
        kFinishVertexFace,
        kFinishEdgeEdge,
        kFinishEdgeFaceCrossing,
        kFinishEdgeFaceTouch,
    };

    VClip(const BodyState& a, const BodyState& b);
    void setPoses(const Matrix34 rotation[2], const Vector3 position[2]);
    // relative_ and offset_ from rotation_ and position_.
    void relate();
    // 0 at a closest pair, 1 past the step limit, -1 at a feature of no kind.
    int walk(int limit, Finish& how);
    void finish(Finish how, Result& r);

    // p of side from in the frame of side to. Inline: the state functions in both files call
    // these in their inner loops.
    Vector3 carry(int from, const Vector3& p) const { return vec::add(vec::rotate(relative_[from], p), offset_[from]); }
    Vector3 toWorld(int side, const Vector3& p) const { return vec::add(vec::rotate(rotation_[side], p), position_[side]); }
    Vector3 rotateToWorld(int side, const Vector3& d) const { return vec::rotate(rotation_[side], d); }

    static bool clipEdge(const Vector3& tail, const Vector3& head, const PolyFeature* feature, Clip& clip, int first,
                         int last);
    int handleLocalMin(const Vector3& vertex);
    int vertexVertex();
    int vertexEdge();
    int vertexFace();
    int edgeEdge();
    int witnessesOutside();
    int edgeFace() {
        const PolyFeature* e = feature_[side_];
        return edgeFaceAt(carry(side_, *e->point), carry(side_, e->head()));
    }
    // edgeFace with the edge's ends already in the face's frame.
    int edgeFaceAt(const Vector3& tail, const Vector3& head);
    void widenOverFlatSides(const Vector3& tail, const Vector3& head, const PolyFeature* face, Clip& clip);
    int edgeFaceWalk(const Vector3& tail, const Vector3& head, const Clip& clip);
    // The checks leave the vertex in the other feature's frame in p, for the answer.
    bool checkVertexEdge(Vector3& p) const;
    bool checkVertexFace(Vector3& p) const;
    bool checkEdgeEdge(Result& r) const;
    void vertexVertexDistance(Result& r) const;
    void vertexEdgeDistance(Result& r) const { vertexEdgeDistanceAt(r, carry(side_, *feature_[side_]->point)); }
    void vertexFaceDistance(Result& r) const { vertexFaceDistanceAt(r, carry(side_, *feature_[side_]->point)); }
    // The same with the vertex x already in the other feature's frame.
    void vertexEdgeDistanceAt(Result& r, const Vector3& x) const;
    void vertexFaceDistanceAt(Result& r, const Vector3& x) const;
    float edgeEdgeDistance(Result& r) const;
    void edgeFacePenetration(Result& r) const {  // marks onBoundary_
        const PolyFeature* e = feature_[side_];
        edgeFacePenetrationAt(r, carry(side_, *e->point), carry(side_, e->head()));
    }
    void edgeFacePenetrationAt(Result& r, const Vector3& t, const Vector3& h) const;
    void edgeFaceTouch(Result& r) const;
    void touchOrOverlap(Result& r) const;

    float search(PolyFeature** slotA, PolyFeature** slotB, Result& r);
    // false when the pair is no longer the closest; else r holds the answer.
    bool check(Result& r);

    Matrix34 rotation_[2];
    Vector3 position_[2];
    Matrix34 relative_[2];  // frame of side i into the other side's frame
    Vector3 offset_[2];
    const Polyhedron* poly_[2] = {nullptr, nullptr};
    PolyFeature* feature_[2] = {nullptr, nullptr};
    int side_ = 0;  // the side whose feature the state functions take first
    // A penetration was found with a point on a face's boundary: it may be a touch.
    mutable bool onBoundary_ = false;
    float touchAt_ = 0.0f;  // where an edge lying on a face touches it (edge-face answer 3)
};

// The closest points of the segments P0P1 and Q0Q1 with unit directions dA and dB: pA, pB and a
// normal from the second toward the first (not normalised). Crossing lines meet where the
// perpendicular m = dA x dB says, each parameter clamped to its segment; parallel segments take
// the middle of their overlap, or the nearest ends. The squared distance of pA and pB.
float closestPointsOfSegments(const Vector3& P0, const Vector3& P1, const Vector3& Q0, const Vector3& Q1,
                              const Vector3& dA, const Vector3& dB, Vector3& pA, Vector3& pB, Vector3& normal);

// The feature-cache chains. A record is in the world's chain (previous, next) and in the chain of
// each of its two partners (nextOf1 for the partner in position 1, nextOf2 for position 2); a
// partner is a body or a face shape, told apart by which of the record's links is set.
#include "physics/world/feature_cache.h"

#include "framework/objects/game_object.h"
#include "physics/physics_world.h"
#include "physics/world/face_shape.h"

// Finds, creates and removes the records that remember a pair's closest features, each threaded
// through three chains at once. makeRecord puts a new record at the head of the chains, and create
// or createFace then sets its partner links; from there on those links tell whether nextOf1 or
// nextOf2 continues a given partner's chain. Removal reads the same links, so a partner must
// destroy its records while they still point to it, as this destructor does before its bases go.
FaceShape::~FaceShape() {
    if (owner && owner->shape == this) owner->shape = nullptr;
    FeatureCache::destroyAllOfFace(this);
}

namespace {

CountedList* partnerAt(const FeatureCache* r, int pos) {
    const CountedLink& body = pos == 0 ? r->body1 : r->body2;
    if (body.owner()) return body.owner();
    return (pos == 0 ? r->face1 : r->face2).owner();
}

FeatureCacheChain* chainAt(const FeatureCache* r, int pos) {
    const CountedLink& body = pos == 0 ? r->body1 : r->body2;
    if (auto* b = body.owner<RigidBody>()) return &b->featureCaches;
    if (auto* f = (pos == 0 ? r->face1 : r->face2).owner<FaceShape>()) return &f->featureCaches;
    return nullptr;
}

FeatureCache*& nextAt(FeatureCache* r, int pos) { return pos == 0 ? r->nextOf1 : r->nextOf2; }

// Answers 1 for whatever is not in position 0, so ask it only about records from partner's own
// chain.
int positionOf(const FeatureCache* r, const CountedList* partner) { return partnerAt(r, 0) == partner ? 0 : 1; }

void unlinkFromPartner(FeatureCache* r, int pos) {
    FeatureCacheChain* chain = chainAt(r, pos);
    if (!chain) return;
    const CountedList* partner = partnerAt(r, pos);
    // Walks by the address of the link, so the head needs no separate case. A partner can be first
    // in one record and second in the next, so the link to follow is chosen anew for each record.
    for (FeatureCache** at = &chain->first; *at; at = &nextAt(*at, positionOf(*at, partner))) {
        if (*at == r) {
            *at = nextAt(r, pos);
            --chain->count;
            return;
        }
    }
}

FeatureCache* findIn(CountedList* a, FeatureCacheChain& chainA, CountedList* b, FeatureCacheChain& chainB) {
    const bool viaA = chainA.count <= chainB.count;
    CountedList* self = viaA ? a : b;
    CountedList* other = viaA ? b : a;
    for (FeatureCache* r = (viaA ? chainA : chainB).first; r;) {
        const int pos = positionOf(r, self);
        // pos ^ 1 is the opposite position: a pair stored as (b, a) matches a search for (a, b)
        // too.
        if (partnerAt(r, pos ^ 1) == other) {
            r->lastUse = physicsWorld().time;
            return r;
        }
        r = nextAt(r, pos);
    }
    return nullptr;
}

FeatureCache* makeRecord(FeatureCacheChain& chain1, FeatureCacheChain& chain2) {
    PhysicsWorld& world = physicsWorld();
    if (world.featureCacheCount >= kMaxFeatureCaches) return nullptr;
    auto* r = new FeatureCache;
    r->next = world.featureCacheHead;
    if (r->next) r->next->previous = r;
    world.featureCacheHead = r;
    ++world.featureCacheCount;
    // The record enters both partner chains before its links are set, so the caller must set them
    // at once; until then a walk cannot tell its partners apart.
    r->nextOf1 = chain1.first;
    chain1.first = r;
    ++chain1.count;
    r->nextOf2 = chain2.first;
    chain2.first = r;
    ++chain2.count;
    r->lastUse = world.time;
    return r;
}

}  // namespace

FeatureCache* FeatureCache::find(RigidBody* a, RigidBody* b) {
    if (!a || !b) return nullptr;
    return findIn(a, a->featureCaches, b, b->featureCaches);
}

FeatureCache* FeatureCache::findFace(RigidBody* a, FaceShape* face) {
    if (!a || !face) return nullptr;
    return findIn(a, a->featureCaches, face, face->featureCaches);
}

FeatureCache* FeatureCache::create(RigidBody* a, RigidBody* b) {
    if (!a || !b) return nullptr;
    FeatureCache* r = makeRecord(a->featureCaches, b->featureCaches);
    if (!r) return nullptr;
    r->body1.moveTo(a);
    r->body2.moveTo(b);
    return r;
}

FeatureCache* FeatureCache::createFace(RigidBody* a, FaceShape* face) {
    if (!a || !face) return nullptr;
    FeatureCache* r = makeRecord(a->featureCaches, face->featureCaches);
    if (!r) return nullptr;
    r->body1.moveTo(a);
    r->face2.moveTo(face);
    return r;
}

void FeatureCache::destroy(FeatureCache* r) {
    if (!r) return;
    PhysicsWorld& world = physicsWorld();
    if (r->previous)
        r->previous->next = r->next;
    else if (world.featureCacheHead == r)
        world.featureCacheHead = r->next;
    if (r->next) r->next->previous = r->previous;
    --world.featureCacheCount;
    // Must come before the delete and while the links are set, since unlinkFromPartner finds the
    // chains through them.
    unlinkFromPartner(r, 0);
    unlinkFromPartner(r, 1);
    delete r;
}

// Each destroy moves the head of the chain on, which is what ends the loop.
void FeatureCache::destroyAllOfBody(RigidBody* body) {
    while (body && body->featureCaches.first) destroy(body->featureCaches.first);
}

void FeatureCache::destroyAllOfFace(FaceShape* face) {
    while (face && face->featureCaches.first) destroy(face->featureCaches.first);
}

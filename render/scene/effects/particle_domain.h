// Particle domains: the small shapes that particle definitions draw their random vectors from
// (positions, velocities, sizes, colours, lifetimes) and that the bounce action tests particles
// against. Every draw takes its random numbers from the C library generator, one r at a time in
// the order each generate() is written, as (rand() & 0x7FFF) / 32768, a value in [0, 1).
//
// The derived fields (edge lengths, normals, plane offsets, squared radii) are computed once when a
// domain is made; a zero-length vector is never normalised into NaNs (it stays zero).
#pragma once

#include "runtime/math/vector.h"

#include <memory>

// One fresh r.
float particleRandom();

enum ParticleDomainType { kDomainBase = 0, kDomainPoint = 1, kDomainLine = 2, kDomainTriangle = 3, kDomainPlane = 4,
                          kDomainRectangle = 5, kDomainBox = 6, kDomainSphere = 7 };

class ParticleDomain {
public:
    virtual ~ParticleDomain() = default;
    virtual ParticleDomain* clone() const = 0;
    // Non-zero when the point is inside (or on the outer side of a plane).
    virtual int within(const Vector3& point) const = 0;
    virtual void generate(Vector3& out) const = 0;
    // Non-zero on a hit: the surface normal and t, the distance along direction (units of
    // direction for a plane, metres along its unit vector for a sphere).
    virtual int intersect(Vector3& normal, float& t, const Vector3& start, const Vector3& direction) const;
    virtual int typeId() const { return kDomainBase; }
};

class PointDomain final : public ParticleDomain {
public:
    explicit PointDomain(const Vector3& p) : p(p) {}
    ParticleDomain* clone() const override { return new PointDomain(*this); }
    int within(const Vector3&) const override { return 0; }
    void generate(Vector3& out) const override { out = p; }
    int typeId() const override { return kDomainPoint; }
    Vector3 p;
};

class LineDomain final : public ParticleDomain {
public:
    LineDomain(const Vector3& p0, const Vector3& p1);
    ParticleDomain* clone() const override { return new LineDomain(*this); }
    int within(const Vector3&) const override { return 0; }
    void generate(Vector3& out) const override;
    int typeId() const override { return kDomainLine; }
    Vector3 p0, d;
};

class TriangleDomain final : public ParticleDomain {
public:
    TriangleDomain(const Vector3& p0, const Vector3& p1, const Vector3& p2);
    ParticleDomain* clone() const override { return new TriangleDomain(*this); }
    int within(const Vector3&) const override { return 0; }
    void generate(Vector3& out) const override;
    int typeId() const override { return kDomainTriangle; }
    Vector3 p0, u, v;
    float uLength, vLength;
    Vector3 n;
    float d;
};

class PlaneDomain final : public ParticleDomain {
public:
    PlaneDomain(const Vector3& p, const Vector3& normal);
    ParticleDomain* clone() const override { return new PlaneDomain(*this); }
    int within(const Vector3& x) const override;
    void generate(Vector3& out) const override { out = p; }
    int intersect(Vector3& normal, float& t, const Vector3& start, const Vector3& direction) const override;
    int typeId() const override { return kDomainPlane; }
    Vector3 p, n;
    float d;
};

class RectangleDomain final : public ParticleDomain {
public:
    RectangleDomain(const Vector3& p, const Vector3& u, const Vector3& v);
    ParticleDomain* clone() const override { return new RectangleDomain(*this); }
    int within(const Vector3& x) const override;
    void generate(Vector3& out) const override;
    int typeId() const override { return kDomainRectangle; }
    Vector3 p, u, v;
    float uLength, vLength;
    Vector3 n;
    float d;
};

class BoxDomain final : public ParticleDomain {
public:
    BoxDomain(const Vector3& a, const Vector3& b);
    ParticleDomain* clone() const override { return new BoxDomain(*this); }
    int within(const Vector3& x) const override;
    void generate(Vector3& out) const override;
    int typeId() const override { return kDomainBox; }
    Vector3 min, max;
};

class SphereDomain final : public ParticleDomain {
public:
    SphereDomain(const Vector3& c, float r1, float r2);
    ParticleDomain* clone() const override { return new SphereDomain(*this); }
    int within(const Vector3& x) const override;
    void generate(Vector3& out) const override;
    int intersect(Vector3& normal, float& t, const Vector3& start, const Vector3& direction) const override;
    int typeId() const override { return kDomainSphere; }
    Vector3 c;
    float outer, inner, outer2, inner2;
};

// A heap copy, or null for null.
inline std::unique_ptr<ParticleDomain> cloneDomain(const ParticleDomain* d) {
    return std::unique_ptr<ParticleDomain>(d ? d->clone() : nullptr);
}

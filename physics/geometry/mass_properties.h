// Mass properties of a closed triangle mesh (a convex-mesh geometry), by B. Mirtich's polyhedral
// mass-property method: volume, centre of mass and the inertia of unit mass about that centre, in
// double precision from the faces' stored unit normals.
#pragma once

class PhysicsShape;
struct Vector3;

// Centres the geometry's vertices on their centre of mass, stores the volume in the geometry and
// the unit-mass inverse inertia in the shape; the centre goes to centreOut when given. A mesh that
// encloses no volume keeps the inverse inertia of a solid unit sphere (diag 2.5), its vertices and
// volume 0, and gives false.
bool computeMassProperties(PhysicsShape* shape, Vector3* centreOut);

// Internal: collider shapes as plain geometry (world frame, scaled sizes) for closest points, containment,
// bounds and triangles. Independent of Bullet so it also serves colliders that are not in the world.
#pragma once

#include <string>
#include <vector>

#include "platform/physics/Collider.h"

namespace kw::physics_detail {

// A rigid pose (no scale).
struct Frame {
    Vector3 p;
    Quaternion q;
    Vector3 Apply(Vector3 v) const { return p + q * v; }
    Vector3 InvApply(Vector3 w) const { return Quaternion::Inverse(q) * (w - p); }
    Frame operator*(const Frame& o) const { return {Apply(o.p), (q * o.q).normalized()}; }
    Frame Inverse() const {
        Quaternion iq = Quaternion::Inverse(q);
        return {iq * (-p), iq};
    }
};

// The convex hull of a point set: triangles and outward planes, in the shape's local space.
struct Hull {
    std::vector<Vector3> vertices;
    std::vector<int> triangles;
    std::vector<Vector3> planeNormals;
    std::vector<float> planeOffsets;  // dot(n, x) <= offset inside
    bool valid = false;
};
Hull ComputeHull(const std::vector<Vector3>& points);

struct ShapeGeom {
    Collider::Kind kind = Collider::Kind::Box;
    Frame frame;          // world frame of the shape's centre (the object's frame for meshes)
    Vector3 half;         // box half extents
    float radius = 0;     // sphere and capsule
    float halfSegment = 0;  // capsule: half the distance between the cap centres
    int axis = 1;         // capsule axis
    bool convex = false;  // meshes
    std::vector<Vector3> vertices;  // meshes: scaled, local
    const std::vector<int>* triangles = nullptr;
    std::vector<int> ownTriangles;  // a copy, when the geometry outlives the call that made it
    const Hull* hull = nullptr;  // convex meshes
    Hull ownHull;
};

// Fills `g` from the collider's current fields and transform; false (with `err`) for a degenerate shape.
// `cachedHull` is used for convex meshes when given (else the hull is computed).
bool Describe(const Collider* c, ShapeGeom& g, std::string* err, const Hull* cachedHull = nullptr);
// The collider frame of a collider relative to the world (position of its centre, object rotation).
Frame ColliderFrame(const Collider* c);
Vector3 AbsScale(const Transform* t);

// In the shape's local space (the space of `frame`).
Vector3 ClosestPointLocal(const ShapeGeom& g, Vector3 p, bool* inside);
bool ContainsLocal(const ShapeGeom& g, Vector3 p);
// In world space, through `frame`.
Vector3 ClosestPoint(const ShapeGeom& g, Vector3 p, bool* inside);
bool Contains(const ShapeGeom& g, Vector3 p);
Bounds ShapeBounds(const ShapeGeom& g);
void ShapeTriangles(const ShapeGeom& g, std::vector<Vector3>& verts, std::vector<int>& idx);
Vector3 ClosestPointOnTriangle(Vector3 p, Vector3 a, Vector3 b, Vector3 c);
float ShapeVolume(const ShapeGeom& g);
// Analytic ray test for boxes, spheres and capsules in local space (`d` of unit length, origin outside):
// the entry distance and normal, false on a miss within `maxT`. Meshes are not handled here.
bool RayLocal(const ShapeGeom& g, Vector3 o, Vector3 d, float maxT, float& t, Vector3& normal);

}  // namespace kw::physics_detail

// Value types of the physics facility: force modes, freeze bits, query options, bounds, rays, ray hits,
// contact points and collisions, and the triangle data of mesh colliders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Object.h"

namespace kw {

class Collider;
class Rigidbody;

// How AddForce and AddTorque read their vector: a force or acceleration acts over the next step, an
// impulse or velocity change at once. Mass scales Force and Impulse only.
enum class ForceMode { Force = 0, Impulse = 1, VelocityChange = 2, Acceleration = 5 };

// Per-axis freezes of a body, in world axes.
enum class RigidbodyConstraints : int {
    None = 0,
    FreezePositionX = 1 << 1,
    FreezePositionY = 1 << 2,
    FreezePositionZ = 1 << 3,
    FreezeRotationX = 1 << 4,
    FreezeRotationY = 1 << 5,
    FreezeRotationZ = 1 << 6,
    FreezePosition = (1 << 1) | (1 << 2) | (1 << 3),
    FreezeRotation = (1 << 4) | (1 << 5) | (1 << 6),
    FreezeAll = FreezePosition | FreezeRotation,
};
constexpr RigidbodyConstraints operator|(RigidbodyConstraints a, RigidbodyConstraints b) {
    return static_cast<RigidbodyConstraints>(static_cast<int>(a) | static_cast<int>(b));
}
constexpr RigidbodyConstraints operator&(RigidbodyConstraints a, RigidbodyConstraints b) {
    return static_cast<RigidbodyConstraints>(static_cast<int>(a) & static_cast<int>(b));
}
constexpr RigidbodyConstraints operator~(RigidbodyConstraints a) {
    return static_cast<RigidbodyConstraints>(~static_cast<int>(a) & static_cast<int>(RigidbodyConstraints::FreezeAll));
}
constexpr bool HasAny(RigidbodyConstraints set, RigidbodyConstraints bits) { return (set & bits) != RigidbodyConstraints::None; }

// Stored only: bodies are not interpolated between steps.
enum class RigidbodyInterpolation { None = 0, Interpolate = 1, Extrapolate = 2 };

// Whether a query reports trigger colliders; UseGlobal follows Physics::queriesHitTriggers().
enum class QueryTriggerInteraction { UseGlobal = 0, Ignore = 1, Collide = 2 };

// An axis-aligned box.
struct Bounds {
    Vector3 center;
    Vector3 extents;  // half the size
    Bounds() = default;
    Bounds(Vector3 c, Vector3 size) : center(c), extents(size * 0.5f) {}
    Vector3 size() const { return extents * 2.0f; }
    Vector3 min() const { return center - extents; }
    Vector3 max() const { return center + extents; }
    void SetMinMax(Vector3 lo, Vector3 hi) {
        extents = (hi - lo) * 0.5f;
        center = lo + extents;
    }
    void Encapsulate(Vector3 p) { SetMinMax(Vector3::Min(min(), p), Vector3::Max(max(), p)); }
    bool Contains(Vector3 p) const;
    bool Intersects(const Bounds& o) const;
    Vector3 ClosestPoint(Vector3 p) const;
};

// A query result. The handles read as null once their objects are gone, so a hit may be kept.
struct RaycastHit {
    Vector3 point;
    Vector3 normal;
    float distance = 0;
    Handle<Collider> collider;
    Handle<Rigidbody> rigidbody;  // the collider's attached body, or null
    Handle<Transform> transform;  // the attached body's transform, else the collider's
};

// One point of a contact between two colliders, as seen by the receiver of the callback: the normal
// points from the other collider towards this one.
struct ContactPoint {
    Vector3 point;
    Vector3 normal;
    Collider* thisCollider = nullptr;
    Collider* otherCollider = nullptr;
    float separation = 0;
};

// What a collision callback receives. The pointers are valid for the call only.
struct Collision {
    Collider* collider = nullptr;      // the other collider
    GameObject* gameObject = nullptr;  // its object
    Rigidbody* rigidbody = nullptr;    // its attached body, or null
    Transform* transform = nullptr;    // that body's transform, else the other collider's
    std::vector<ContactPoint> contacts;
    Vector3 relativeVelocity;  // velocity of the other side minus this side's, before the step's solver
    Vector3 impulse;           // total impulse the solver applied to this side during the step
    int contactCount() const { return static_cast<int>(contacts.size()); }
    const ContactPoint& GetContact(int index) const { return contacts[static_cast<size_t>(index)]; }
};

// Triangles of a mesh collider, in the local space of its object.
struct MeshData {
    std::vector<Vector3> vertices;
    std::vector<int> triangles;  // three vertex indices per triangle
    std::string name;            // the asset it came from, if any
    bool empty() const { return vertices.empty(); }
    // Empty when the data is consistent, else what is wrong.
    std::string Validate() const;
};

}  // namespace kw

// Colliders: the shapes of the physics world. A collider belongs to the nearest body on its object or
// above it (a compound body takes every such collider); a collider without a body is static. Sizes are in
// the local space of the collider's object and scale with it.
#pragma once

#include <vector>

#include "platform/core/Component.h"
#include "platform/core/GameObject.h"
#include "platform/physics/PhysicsTypes.h"

namespace kw {

class PhysicsSystem;
namespace physics_detail {
struct ColliderState;
}

class Collider : public Component {
    KW_COMPONENT(Collider, Component)

    // A trigger reports overlaps (enter, stay, exit) and never pushes anything.
    bool isTrigger() const { return isTrigger_; }
    void SetIsTrigger(bool value);

    // The body this collider belongs to, or null for a static collider (also null while disabled).
    Rigidbody* attachedRigidbody() const;
    // World-space box around the collider; empty (zero size at the object's position) while disabled.
    Bounds bounds() const;
    // The point of the collider nearest to `position`; `position` itself when it is inside.
    Vector3 ClosestPoint(Vector3 position) const;
    // True when the world-space point lies inside (or on) the collider's shape.
    bool ContainsPoint(Vector3 position) const;
    // The shape as world-space triangles appended to `vertices` / `indices` (for navigation meshes).
    // Returns false for a collider whose shape is degenerate.
    bool AppendWorldTriangles(std::vector<Vector3>& vertices, std::vector<int>& indices) const;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnTransformParentChanged() override;
    ~Collider() override;

    // The physics system keeps its own bookkeeping here.
    physics_detail::ColliderState* state() const { return state_; }

    enum class Kind { Box, Sphere, Capsule, Mesh };
    virtual Kind kind() const = 0;

protected:
    // Call after a change of shape or size; the world picks it up before the next step or query.
    void ShapeChanged();
    bool isTrigger_ = false;

private:
    friend class PhysicsSystem;
    physics_detail::ColliderState* state_ = nullptr;
};

class BoxCollider : public Collider {
    KW_COMPONENT(BoxCollider, Collider)
    Vector3 center() const { return center_; }
    Vector3 size() const { return size_; }
    void SetCenter(Vector3 c);
    // Every component must be positive and finite; otherwise refused with a log line.
    void SetSize(Vector3 s);
    Kind kind() const override { return Kind::Box; }

private:
    Vector3 center_{};
    Vector3 size_{1, 1, 1};
};

class SphereCollider : public Collider {
    KW_COMPONENT(SphereCollider, Collider)
    Vector3 center() const { return center_; }
    float radius() const { return radius_; }
    void SetCenter(Vector3 c);
    void SetRadius(float r);
    Kind kind() const override { return Kind::Sphere; }

private:
    Vector3 center_{};
    float radius_ = 0.5f;
};

// A capsule along one local axis (direction 0 = x, 1 = y, 2 = z); height is the full length including
// the caps and never shorter than the diameter.
class CapsuleCollider : public Collider {
    KW_COMPONENT(CapsuleCollider, Collider)
    Vector3 center() const { return center_; }
    float radius() const { return radius_; }
    float height() const { return height_; }
    int direction() const { return direction_; }
    void SetCenter(Vector3 c);
    void SetRadius(float r);
    void SetHeight(float h);
    void SetDirection(int axis);
    Kind kind() const override { return Kind::Capsule; }

private:
    Vector3 center_{};
    float radius_ = 0.5f;
    float height_ = 2.0f;
    int direction_ = 1;
};

// A triangle mesh. Convex meshes use the hull of their vertices and may belong to moving bodies; a
// non-convex mesh on a moving body falls back to its hull (with a log line).
class MeshCollider : public Collider {
    KW_COMPONENT(MeshCollider, Collider)
    bool convex() const { return convex_; }
    void SetConvex(bool value);
    const MeshData& sharedMesh() const { return mesh_; }
    void SetSharedMesh(MeshData mesh);
    Kind kind() const override { return Kind::Mesh; }

private:
    bool convex_ = false;
    MeshData mesh_;
};

}  // namespace kw

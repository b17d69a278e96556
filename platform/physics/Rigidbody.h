// A rigid body: moves the object it sits on under forces, gravity and contacts. It takes the colliders of
// its object and of children that have no body of their own. Kinematic bodies follow their transform
// (or MovePosition); dynamic bodies write their pose back to the transform after every step, and moving
// a dynamic body's transform by code teleports it.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/GameObject.h"
#include "platform/physics/PhysicsTypes.h"

namespace kw {

class PhysicsSystem;
namespace physics_detail {
struct BodyState;
}

class Rigidbody : public Component {
    KW_COMPONENT(Rigidbody, Component)

    float mass() const { return mass_; }
    void SetMass(float m);  // positive and finite
    // Linear damping per second (0 = none); angular drag likewise.
    float drag() const { return drag_; }
    void SetDrag(float d);
    float angularDrag() const { return angularDrag_; }
    void SetAngularDrag(float d);
    bool useGravity() const { return useGravity_; }
    void SetUseGravity(bool value);
    bool isKinematic() const { return isKinematic_; }
    void SetIsKinematic(bool value);
    // A body that does not detect collisions passes through everything and reports nothing.
    bool detectCollisions() const { return detectCollisions_; }
    void SetDetectCollisions(bool value);
    RigidbodyConstraints constraints() const { return constraints_; }
    void SetConstraints(RigidbodyConstraints c);
    RigidbodyInterpolation interpolation() const { return interpolation_; }
    void SetInterpolation(RigidbodyInterpolation i) { interpolation_ = i; }
    // Bullet iterates the whole world at once: the world uses the largest count any body asks for.
    int solverIterations() const { return solverIterations_; }
    void SetSolverIterations(int n);

    Vector3 velocity() const;
    void SetVelocity(Vector3 v);
    Vector3 angularVelocity() const;  // radians per second
    void SetAngularVelocity(Vector3 w);
    // The pose of the body's object as the physics world has it.
    Vector3 position() const;
    Quaternion rotation() const;
    // Teleports the body (and its transform) at once.
    void SetPosition(Vector3 p);
    void SetRotation(Quaternion q);
    // Kinematic bodies move there during the next step (pushing what is in the way); dynamic ones jump.
    void MovePosition(Vector3 p);
    void MoveRotation(Quaternion q);
    // World-space centre of mass (the volume-weighted centre of the colliders).
    Vector3 worldCenterOfMass() const;

    void AddForce(Vector3 force, ForceMode mode = ForceMode::Force);
    void AddRelativeForce(Vector3 force, ForceMode mode = ForceMode::Force);
    void AddTorque(Vector3 torque, ForceMode mode = ForceMode::Force);
    void AddForceAtPosition(Vector3 force, Vector3 position, ForceMode mode = ForceMode::Force);
    // A push away from `position` that falls off linearly to zero at `radius` (no falloff when radius is
    // 0); `upwardsModifier` moves the centre of the explosion down for a lifting push.
    void AddExplosionForce(float force, Vector3 position, float radius, float upwardsModifier = 0.0f,
                           ForceMode mode = ForceMode::Force);
    Vector3 GetPointVelocity(Vector3 worldPoint) const;

    void Sleep();
    void WakeUp();
    bool IsSleeping() const;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnTransformParentChanged() override;
    ~Rigidbody() override;

    physics_detail::BodyState* state() const { return state_; }

private:
    friend class PhysicsSystem;
    float mass_ = 1.0f;
    float drag_ = 0.0f;
    float angularDrag_ = 0.05f;
    bool useGravity_ = true;
    bool isKinematic_ = false;
    bool detectCollisions_ = true;
    RigidbodyConstraints constraints_ = RigidbodyConstraints::None;
    RigidbodyInterpolation interpolation_ = RigidbodyInterpolation::None;
    int solverIterations_ = 6;
    // Velocities set before the body exists in the world (or while disabled) are kept here.
    Vector3 velocity_{};
    Vector3 angularVelocity_{};
    physics_detail::BodyState* state_ = nullptr;
};

}  // namespace kw

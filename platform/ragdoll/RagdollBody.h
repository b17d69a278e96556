// The few rigid-body operations the ragdoll needs, kept in one place over the physics facility.
#pragma once

#include <vector>

#include "platform/core/Core.h"

namespace kw {

class Rigidbody;
class Collider;
class Joint;
struct Collision;

namespace RagdollBody {
Rigidbody* Find(GameObject* go);
Component* AsComponent(Rigidbody* rb);
Rigidbody* AsBody(Component* c);
bool IsKinematic(Rigidbody* rb);
void SetKinematic(Rigidbody* rb, bool kinematic);
// Rebuilds the bodies changed since the last step now, as they are, before anything else changes them.
void ApplyBodyChanges(World* w);
Vector3 Velocity(Rigidbody* rb);
Vector3 AngularVelocity(Rigidbody* rb);  // radians per second, world space
void SetVelocity(Rigidbody* rb, Vector3 v);
void SetAngularVelocity(Rigidbody* rb, Vector3 w);
float Mass(Rigidbody* rb);
void SetSolverIterations(Rigidbody* rb, int n);
// Moves a body (and its transform) at once, as a teleport.
void Place(Rigidbody* rb, Vector3 position, Quaternion rotation);
// Moves a kinematic body towards a pose within the step (contacts see the motion).
void MoveKinematic(Rigidbody* rb, Vector3 position, Quaternion rotation);
// Colliders of the object and of children that have no body of their own.
std::vector<Collider*> OwnColliders(GameObject* go);
void SetColliderEnabled(Collider* c, bool on);
GameObject* ColliderObject(Collider* c);
void IgnoreCollision(Collider* a, Collider* b, bool ignore);
// The joint on an object (character, configurable or fixed), or null.
Joint* FindJoint(GameObject* go);
// Distance from `from` straight down to the first collider on `mask` (ignoring triggers and the colliders
// of `ignoreRoot`'s tree), or +infinity within `maxDistance`.
float GroundDistance(Vector3 from, float maxDistance, LayerMask mask, Transform* ignoreRoot);
// The collision's impulse magnitude, other collider and the other collider's body.
float CollisionImpulse(const Collision& c);
Collider* CollisionCollider(const Collision& c);
Vector3 Gravity(World* w);
}  // namespace RagdollBody

}  // namespace kw

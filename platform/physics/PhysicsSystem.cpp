// Temporary: the system's bookkeeping without a world behind it.
#include "platform/physics/PhysicsSystem.h"

#include "platform/physics/Physics.h"

namespace kw {
namespace physics_detail {
struct Impl {};
}  // namespace physics_detail

PhysicsSystem::PhysicsSystem() : impl_(std::make_unique<physics_detail::Impl>()) {
    for (auto& m : layerMatrix_) m = 0xFFFFFFFFu;
}
PhysicsSystem::~PhysicsSystem() = default;
void PhysicsSystem::OnFixedStepPhysics(float) {}
void PhysicsSystem::OnFixedStepAfterPhysics(float) {}
void PhysicsSystem::OnObjectFreed(GameObject*) {}
Vector3 PhysicsSystem::gravity() const { return {0, -9.81f, 0}; }
void PhysicsSystem::SetGravity(Vector3) {}
void PhysicsSystem::SetDefaultSolverIterations(int n) { defaultSolverIterations_ = n; }
void PhysicsSystem::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (a < 0 || a > 31 || b < 0 || b > 31) return;
    if (ignore) {
        layerMatrix_[a] &= ~(1u << b);
        layerMatrix_[b] &= ~(1u << a);
    } else {
        layerMatrix_[a] |= 1u << b;
        layerMatrix_[b] |= 1u << a;
    }
}
bool PhysicsSystem::GetIgnoreLayerCollision(int a, int b) const { return !LayersCollide(a, b); }
void PhysicsSystem::IgnoreCollision(Collider*, Collider*, bool) {}
bool PhysicsSystem::GetIgnoreCollision(const Collider*, const Collider*) const { return false; }
void PhysicsSystem::RaycastAll(Vector3, Vector3, float, int, QueryTriggerInteraction, std::vector<RaycastHit>& hits) {
    hits.clear();
}
bool PhysicsSystem::Raycast(Vector3, Vector3, float, int, QueryTriggerInteraction, RaycastHit*) { return false; }
void PhysicsSystem::SphereCastAll(Vector3, float, Vector3, float, int, QueryTriggerInteraction,
                                  std::vector<RaycastHit>& hits) {
    hits.clear();
}
bool PhysicsSystem::SphereCast(Vector3, float, Vector3, float, int, QueryTriggerInteraction, RaycastHit*) {
    return false;
}
void PhysicsSystem::OverlapSphere(Vector3, float, int, QueryTriggerInteraction, std::vector<Collider*>& out) {
    out.clear();
}
size_t PhysicsSystem::bodyCount() const { return 0; }
size_t PhysicsSystem::colliderCount() const { return 0; }
size_t PhysicsSystem::jointCount() const { return 0; }
void PhysicsSystem::AddCollider(Collider*) {}
void PhysicsSystem::RemoveCollider(Collider*) {}
void PhysicsSystem::ColliderChanged(Collider*) {}
void PhysicsSystem::AddBody(Rigidbody*) {}
void PhysicsSystem::RemoveBody(Rigidbody*) {}
void PhysicsSystem::BodyChanged(Rigidbody*) {}
void PhysicsSystem::HierarchyChanged(GameObject*) {}
void PhysicsSystem::AddJoint(Joint*) {}
void PhysicsSystem::RemoveJoint(Joint*) {}
void PhysicsSystem::JointChanged(Joint*) {}
void PhysicsSystem::ForgetCollider(Collider*) {}
void PhysicsSystem::Flush() {}

// Collider and body parts that read the world.
Rigidbody* Collider::attachedRigidbody() const { return nullptr; }
Bounds Collider::bounds() const { return Bounds(transform()->position(), Vector3{}); }
Vector3 Collider::ClosestPoint(Vector3 p) const { return p; }
bool Collider::ContainsPoint(Vector3) const { return false; }
bool Collider::AppendWorldTriangles(std::vector<Vector3>&, std::vector<int>&) const { return false; }

Vector3 Rigidbody::velocity() const { return velocity_; }
void Rigidbody::SetVelocity(Vector3 v) { velocity_ = v; }
Vector3 Rigidbody::angularVelocity() const { return angularVelocity_; }
void Rigidbody::SetAngularVelocity(Vector3 w) { angularVelocity_ = w; }
Vector3 Rigidbody::position() const { return transform()->position(); }
Quaternion Rigidbody::rotation() const { return transform()->rotation(); }
void Rigidbody::SetPosition(Vector3 p) { transform()->SetPosition(p); }
void Rigidbody::SetRotation(Quaternion q) { transform()->SetRotation(q); }
void Rigidbody::MovePosition(Vector3 p) { transform()->SetPosition(p); }
void Rigidbody::MoveRotation(Quaternion q) { transform()->SetRotation(q); }
Vector3 Rigidbody::worldCenterOfMass() const { return transform()->position(); }
void Rigidbody::AddForce(Vector3, ForceMode) {}
void Rigidbody::AddRelativeForce(Vector3, ForceMode) {}
void Rigidbody::AddTorque(Vector3, ForceMode) {}
void Rigidbody::AddForceAtPosition(Vector3, Vector3, ForceMode) {}
void Rigidbody::AddExplosionForce(float, Vector3, float, float, ForceMode) {}
Vector3 Rigidbody::GetPointVelocity(Vector3) const { return velocity_; }
void Rigidbody::Sleep() {}
void Rigidbody::WakeUp() {}
bool Rigidbody::IsSleeping() const { return false; }
Vector3 Joint::currentForce() const { return {}; }

}  // namespace kw

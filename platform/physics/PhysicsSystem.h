// The physics world of one World, over Bullet. It steps in the fixed step, keeps bodies and transforms in
// step both ways, gathers trigger and collision pairs during the step and reports them after it (exits
// first, then enters and stays, in a stable pair order), and answers the queries of namespace Physics.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/World.h"
#include "platform/physics/PhysicsTypes.h"

namespace kw {

class Collider;
class Rigidbody;
class Joint;

namespace physics_detail {
struct Impl;
struct BodyState;
struct JointState;
struct Frame;
}

class PhysicsSystem : public WorldSystem {
public:
    PhysicsSystem();
    ~PhysicsSystem() override;

    // Runs before other facilities in each hook, so that contact callbacks come before path agents.
    int order() const override { return -100; }
    void OnFixedStepPhysics(float dt) override;
    void OnFixedStepAfterPhysics(float dt) override;
    void OnObjectFreed(GameObject* go) override;

    // Settings.
    Vector3 gravity() const;
    void SetGravity(Vector3 g);
    bool queriesHitTriggers() const { return queriesHitTriggers_; }
    void SetQueriesHitTriggers(bool v) { queriesHitTriggers_ = v; }
    int defaultSolverIterations() const { return defaultSolverIterations_; }
    void SetDefaultSolverIterations(int n);
    void IgnoreLayerCollision(int a, int b, bool ignore);
    bool GetIgnoreLayerCollision(int a, int b) const;
    bool LayersCollide(int a, int b) const { return (layerMatrix_[a & 31] >> (b & 31)) & 1u; }
    void IgnoreCollision(Collider* a, Collider* b, bool ignore);
    bool GetIgnoreCollision(const Collider* a, const Collider* b) const;

    // Queries (see namespace Physics). `hits` is cleared first and sorted by distance.
    void RaycastAll(Vector3 origin, Vector3 direction, float maxDistance, int layerMask, QueryTriggerInteraction q,
                    std::vector<RaycastHit>& hits);
    bool Raycast(Vector3 origin, Vector3 direction, float maxDistance, int layerMask, QueryTriggerInteraction q,
                 RaycastHit* hit);
    void SphereCastAll(Vector3 origin, float radius, Vector3 direction, float maxDistance, int layerMask,
                       QueryTriggerInteraction q, std::vector<RaycastHit>& hits);
    bool SphereCast(Vector3 origin, float radius, Vector3 direction, float maxDistance, int layerMask,
                    QueryTriggerInteraction q, RaycastHit* hit);
    void OverlapSphere(Vector3 position, float radius, int layerMask, QueryTriggerInteraction q,
                       std::vector<Collider*>& out);

    // Brings the world up to date with transforms moved since the last step (the step does this itself).
    void SyncTransforms();

    // Counters for tests and benchmarks.
    size_t bodyCount() const;
    size_t colliderCount() const;
    size_t jointCount() const;

    // Bookkeeping called by the components.
    void AddCollider(Collider* c);
    void RemoveCollider(Collider* c);
    void ColliderChanged(Collider* c);
    void AddBody(Rigidbody* b);
    void RemoveBody(Rigidbody* b);
    void BodyChanged(Rigidbody* b);  // kinematic flag, mass, collision detection
    void HierarchyChanged(GameObject* go);
    void AddJoint(Joint* j);
    void RemoveJoint(Joint* j);
    void JointChanged(Joint* j, bool reframe);
    void ForgetCollider(Collider* c);  // drops its per-pair ignores (at destruction)

    // Applies pending shape, body and joint changes now (done before every step and query).
    void Flush();
    bool dirty() const;
    physics_detail::Impl& impl() { return *impl_; }

private:
    // The steps of Flush, in order (members for the components' private fields they read and set).
    void AttachColliders();
    void BuildColliders();
    void BuildBodies(float dt);
    void BuildBody(physics_detail::BodyState* bs, float dt);
    void BuildJoints(float dt);
    void BuildJoint(physics_detail::JointState* js, float dt);
    physics_detail::Frame ConnectedTarget(physics_detail::JointState* js, Rigidbody* connected,
                                          const physics_detail::Frame& jointWorld);

    std::unique_ptr<physics_detail::Impl> impl_;
    mutable uint32_t layerMatrix_[32];
    // The build settings' "ignoredLayerCollisions" (pairs of layers), applied before the first step or
    // the first change of the matrix by code.
    void ApplyBuildSettings() const;
    mutable bool buildSettingsApplied_ = false;
    bool queriesHitTriggers_ = true;
    int defaultSolverIterations_ = 6;
};

}  // namespace kw

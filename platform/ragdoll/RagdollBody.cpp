/*
 * Wraps the physics calls of the ragdoll in free functions, so that its other code can work with
 * body, collider and joint pointers whose types are only declared there. Most functions forward
 * directly to the component; the collider search and the ground probe add rules about which
 * objects belong to a bone or a puppet.
 */
#include "platform/ragdoll/RagdollBody.h"

#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsSystem.h"

namespace kw::RagdollBody {

Rigidbody* Find(GameObject* go) { return go ? go->GetComponent<Rigidbody>() : nullptr; }
Component* AsComponent(Rigidbody* rb) { return rb; }
// The cast is unchecked, so the component must be a Rigidbody, such as one that went through
// AsComponent.
Rigidbody* AsBody(Component* c) { return static_cast<Rigidbody*>(c); }
bool IsKinematic(Rigidbody* rb) { return rb->isKinematic(); }
void SetKinematic(Rigidbody* rb, bool kinematic) {
    // Setting the same value again is skipped, so callers may repeat their wish in every step
    // without touching the body.
    if (rb->isKinematic() != kinematic) rb->SetIsKinematic(kinematic);
}
void ApplyBodyChanges(World* w) {
    if (w) w->System<PhysicsSystem>().Flush();
}
Vector3 Velocity(Rigidbody* rb) { return rb->velocity(); }
Vector3 AngularVelocity(Rigidbody* rb) { return rb->angularVelocity(); }
void SetVelocity(Rigidbody* rb, Vector3 v) { rb->SetVelocity(v); }
void SetAngularVelocity(Rigidbody* rb, Vector3 w) { rb->SetAngularVelocity(w); }
float Mass(Rigidbody* rb) { return rb->mass(); }
void SetSolverIterations(Rigidbody* rb, int n) { rb->SetSolverIterations(n); }

void Place(Rigidbody* rb, Vector3 position, Quaternion rotation) {
    rb->SetPosition(position);
    rb->SetRotation(rotation);
}

void MoveKinematic(Rigidbody* rb, Vector3 position, Quaternion rotation) {
    rb->MovePosition(position);
    rb->MoveRotation(rotation);
}

std::vector<Collider*> OwnColliders(GameObject* go) {
    std::vector<Collider*> out;
    if (!go) return out;
    std::vector<Transform*> stack{go->transform()};
    while (!stack.empty()) {
        Transform* t = stack.back();
        stack.pop_back();
        GameObject* g = t->gameObject();
        // A child with a body of its own is another bone.
        if (g != go && g->GetComponent<Rigidbody>()) continue;
        for (Collider* c : g->GetComponents<Collider>()) out.push_back(c);
        for (Transform* ch : t->children()) stack.push_back(ch);
    }
    return out;
}

void SetColliderEnabled(Collider* c, bool on) {
    if (c->enabled() != on) c->SetEnabled(on);
}
GameObject* ColliderObject(Collider* c) { return c->gameObject(); }
void IgnoreCollision(Collider* a, Collider* b, bool ignore) { Physics::IgnoreCollision(a, b, ignore); }

Joint* FindJoint(GameObject* go) { return go ? go->GetComponent<Joint>() : nullptr; }

float GroundDistance(Vector3 from, float maxDistance, LayerMask mask, Transform* ignoreRoot) {
    std::vector<RaycastHit> hits =
        Physics::RaycastAll(from, Vector3::down(), maxDistance, mask, QueryTriggerInteraction::Ignore);
    for (const RaycastHit& h : hits) {
        Collider* c = h.collider.get();
        if (!c) continue;
        // The probe starts inside the puppet, so hits on its own colliders are passed over rather
        // than taken for ground.
        if (ignoreRoot && c->transform()->IsChildOf(ignoreRoot)) continue;
        return h.distance;
    }
    // Infinity means no ground in reach; callers test it with isfinite before dividing.
    return INFINITY;
}

float CollisionImpulse(const Collision& c) { return c.impulse.magnitude(); }
Collider* CollisionCollider(const Collision& c) { return c.collider; }
Vector3 Gravity(World* w) { return w->System<PhysicsSystem>().gravity(); }

}  // namespace kw::RagdollBody

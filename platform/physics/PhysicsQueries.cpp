// The engine-style static calls of namespace Physics, through the current World.
#include "platform/core/World.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsSystem.h"

namespace kw::Physics {

namespace {
PhysicsSystem* Sys() {
    World* w = World::Current();
    if (!w) {
        Debug::LogError("Physics: no current world");
        return nullptr;
    }
    return &w->System<PhysicsSystem>();
}
}  // namespace

bool Raycast(Vector3 origin, Vector3 direction, float maxDistance, int layerMask, QueryTriggerInteraction q) {
    PhysicsSystem* s = Sys();
    return s && s->Raycast(origin, direction, maxDistance, layerMask, q, nullptr);
}
bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance, int layerMask,
             QueryTriggerInteraction q) {
    PhysicsSystem* s = Sys();
    return s && s->Raycast(origin, direction, maxDistance, layerMask, q, &hit);
}
bool Raycast(const Ray& ray, float maxDistance, int layerMask, QueryTriggerInteraction q) {
    return Raycast(ray.origin, ray.direction, maxDistance, layerMask, q);
}
bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, int layerMask, QueryTriggerInteraction q) {
    return Raycast(ray.origin, ray.direction, hit, maxDistance, layerMask, q);
}
std::vector<RaycastHit> RaycastAll(Vector3 origin, Vector3 direction, float maxDistance, int layerMask,
                                   QueryTriggerInteraction q) {
    std::vector<RaycastHit> hits;
    if (PhysicsSystem* s = Sys()) s->RaycastAll(origin, direction, maxDistance, layerMask, q, hits);
    return hits;
}
std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance, int layerMask, QueryTriggerInteraction q) {
    return RaycastAll(ray.origin, ray.direction, maxDistance, layerMask, q);
}
bool Linecast(Vector3 start, Vector3 end, int layerMask, QueryTriggerInteraction q) {
    PhysicsSystem* s = Sys();
    return s && s->Raycast(start, end - start, (end - start).magnitude(), layerMask, q, nullptr);
}
bool Linecast(Vector3 start, Vector3 end, RaycastHit& hit, int layerMask, QueryTriggerInteraction q) {
    PhysicsSystem* s = Sys();
    return s && s->Raycast(start, end - start, (end - start).magnitude(), layerMask, q, &hit);
}
bool SphereCast(Vector3 origin, float radius, Vector3 direction, RaycastHit& hit, float maxDistance, int layerMask,
                QueryTriggerInteraction q) {
    PhysicsSystem* s = Sys();
    return s && s->SphereCast(origin, radius, direction, maxDistance, layerMask, q, &hit);
}
bool SphereCast(const Ray& ray, float radius, float maxDistance, int layerMask, QueryTriggerInteraction q) {
    PhysicsSystem* s = Sys();
    return s && s->SphereCast(ray.origin, radius, ray.direction, maxDistance, layerMask, q, nullptr);
}
bool SphereCast(const Ray& ray, float radius, RaycastHit& hit, float maxDistance, int layerMask,
                QueryTriggerInteraction q) {
    return SphereCast(ray.origin, radius, ray.direction, hit, maxDistance, layerMask, q);
}
std::vector<RaycastHit> SphereCastAll(Vector3 origin, float radius, Vector3 direction, float maxDistance,
                                      int layerMask, QueryTriggerInteraction q) {
    std::vector<RaycastHit> hits;
    if (PhysicsSystem* s = Sys()) s->SphereCastAll(origin, radius, direction, maxDistance, layerMask, q, hits);
    return hits;
}
std::vector<RaycastHit> SphereCastAll(const Ray& ray, float radius, float maxDistance, int layerMask,
                                      QueryTriggerInteraction q) {
    return SphereCastAll(ray.origin, radius, ray.direction, maxDistance, layerMask, q);
}
std::vector<Collider*> OverlapSphere(Vector3 position, float radius, int layerMask, QueryTriggerInteraction q) {
    std::vector<Collider*> out;
    if (PhysicsSystem* s = Sys()) s->OverlapSphere(position, radius, layerMask, q, out);
    return out;
}
bool CheckSphere(Vector3 position, float radius, int layerMask, QueryTriggerInteraction q) {
    return !OverlapSphere(position, radius, layerMask, q).empty();
}

void IgnoreCollision(Collider* a, Collider* b, bool ignore) {
    if (PhysicsSystem* s = Sys()) s->IgnoreCollision(a, b, ignore);
}
bool GetIgnoreCollision(Collider* a, Collider* b) {
    PhysicsSystem* s = Sys();
    return s && s->GetIgnoreCollision(a, b);
}
void IgnoreLayerCollision(int layer1, int layer2, bool ignore) {
    if (PhysicsSystem* s = Sys()) s->IgnoreLayerCollision(layer1, layer2, ignore);
}
bool GetIgnoreLayerCollision(int layer1, int layer2) {
    PhysicsSystem* s = Sys();
    return s && s->GetIgnoreLayerCollision(layer1, layer2);
}
void SyncTransforms() {
    if (PhysicsSystem* s = Sys()) s->SyncTransforms();
}
Vector3 gravity() {
    PhysicsSystem* s = Sys();
    return s ? s->gravity() : Vector3{0, -9.81f, 0};
}
void SetGravity(Vector3 g) {
    if (PhysicsSystem* s = Sys()) s->SetGravity(g);
}
bool queriesHitTriggers() {
    PhysicsSystem* s = Sys();
    return !s || s->queriesHitTriggers();
}
void SetQueriesHitTriggers(bool value) {
    if (PhysicsSystem* s = Sys()) s->SetQueriesHitTriggers(value);
}
int defaultSolverIterations() {
    PhysicsSystem* s = Sys();
    return s ? s->defaultSolverIterations() : 6;
}
void SetDefaultSolverIterations(int n) {
    if (PhysicsSystem* s = Sys()) s->SetDefaultSolverIterations(n);
}

}  // namespace kw::Physics

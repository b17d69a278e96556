// The physics facility in one include: colliders, bodies, joints and the queries and settings of the
// current World's physics world.
#pragma once

#include <vector>

#include "platform/physics/Collider.h"
#include "platform/physics/Joint.h"
#include "platform/physics/PhysicsTypes.h"
#include "platform/physics/Rigidbody.h"

namespace kw {

class TypeRegistry;
void RegisterPhysicsTypes(TypeRegistry& registry);

namespace Physics {

inline constexpr int kIgnoreRaycastLayer = 1 << 2;
inline constexpr int kDefaultRaycastLayers = ~kIgnoreRaycastLayer;
inline constexpr int kAllLayers = -1;

// Casts never report a collider that contains their start point; hits are sorted by distance where a
// list is returned. A zero or non-finite direction, or a non-finite origin, is refused with a log line.
bool Raycast(Vector3 origin, Vector3 direction, float maxDistance = INFINITY, int layerMask = kDefaultRaycastLayers,
             QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance = INFINITY,
             int layerMask = kDefaultRaycastLayers, QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
bool Raycast(const Ray& ray, float maxDistance = INFINITY, int layerMask = kDefaultRaycastLayers,
             QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = INFINITY, int layerMask = kDefaultRaycastLayers,
             QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
std::vector<RaycastHit> RaycastAll(Vector3 origin, Vector3 direction, float maxDistance = INFINITY,
                                   int layerMask = kDefaultRaycastLayers,
                                   QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance = INFINITY, int layerMask = kDefaultRaycastLayers,
                                   QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
// A ray from start to end; true when something lies between them.
bool Linecast(Vector3 start, Vector3 end, int layerMask = kDefaultRaycastLayers,
              QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
bool Linecast(Vector3 start, Vector3 end, RaycastHit& hit, int layerMask = kDefaultRaycastLayers,
              QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
// A sphere swept from `origin`; colliders the sphere already overlaps at the start are not reported.
bool SphereCast(Vector3 origin, float radius, Vector3 direction, RaycastHit& hit, float maxDistance = INFINITY,
                int layerMask = kDefaultRaycastLayers, QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
bool SphereCast(const Ray& ray, float radius, float maxDistance = INFINITY, int layerMask = kDefaultRaycastLayers,
                QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
bool SphereCast(const Ray& ray, float radius, RaycastHit& hit, float maxDistance = INFINITY,
                int layerMask = kDefaultRaycastLayers, QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
std::vector<RaycastHit> SphereCastAll(Vector3 origin, float radius, Vector3 direction, float maxDistance = INFINITY,
                                      int layerMask = kDefaultRaycastLayers,
                                      QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
std::vector<RaycastHit> SphereCastAll(const Ray& ray, float radius, float maxDistance = INFINITY,
                                      int layerMask = kDefaultRaycastLayers,
                                      QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
// Every collider touching or inside the sphere, in the order the colliders were enabled.
std::vector<Collider*> OverlapSphere(Vector3 position, float radius, int layerMask = kAllLayers,
                                     QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
bool CheckSphere(Vector3 position, float radius, int layerMask = kDefaultRaycastLayers,
                 QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

// Per-pair ignoring survives disabling, re-enabling and kinematic changes of either collider.
void IgnoreCollision(Collider* a, Collider* b, bool ignore = true);
bool GetIgnoreCollision(Collider* a, Collider* b);
// The layer collision matrix (all layers collide at first).
void IgnoreLayerCollision(int layer1, int layer2, bool ignore = true);
bool GetIgnoreLayerCollision(int layer1, int layer2);

// Queries see colliders where the last step left them; this applies transforms moved since then.
void SyncTransforms();

Vector3 gravity();
void SetGravity(Vector3 g);
// Whether queries report triggers when they ask to follow the global setting (true at first).
bool queriesHitTriggers();
void SetQueriesHitTriggers(bool value);
int defaultSolverIterations();
void SetDefaultSolverIterations(int n);

}  // namespace Physics
}  // namespace kw

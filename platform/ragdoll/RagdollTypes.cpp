/*
 * Adds the ragdoll component types, the puppet behaviours and the orbit camera controller to the
 * type registry it is handed.
 */
#include "platform/core/TypeBuilder.h"
#include "platform/ragdoll/OrbitCameraController.h"
#include "platform/ragdoll/PuppetBehaviours.h"

namespace kw {

void RegisterRagdollTypes(TypeRegistry& r) {
    r.Register<RagdollMuscle>();
    r.Register<RagdollPuppet>();
    r.Register<PuppetBehaviour>();
    r.Register<PuppetBalanceBehaviour>();
    r.Register<PuppetFallBehaviour>();
    r.Register<OrbitCameraController>();
}

}  // namespace kw

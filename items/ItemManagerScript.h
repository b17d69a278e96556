// The per-player controller of an online player object: the hub of the player's hands and body. Only the
// members that the registry, the network manager and the shared services read are here so far: the
// local-player flag, the ragdoll puppet and its balance behaviour, the command relay, the hand that holds
// items, the animator and the camera.
#pragma once

#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class PlayerTaskController;
class RagdollPuppet;
class PuppetBalanceBehaviour;

class ItemManagerScript : public NetworkBehaviour {
    KW_COMPONENT(ItemManagerScript, NetworkBehaviour)
public:
    // The relay on the same object, found once and kept.
    PlayerTaskController* PTC();
    // The balance behaviour on the child "Behaviours"/"Puppet" of the puppet's object, found once and kept.
    PuppetBalanceBehaviour* Puppet();

    Handle<RagdollPuppet> PM;  // the player's ragdoll puppet

    Handle<Transform> throwingHand;
    Handle<Component> animator;
    Handle<Component> cam;

private:
    Handle<PuppetBalanceBehaviour> puppet;
    Handle<PlayerTaskController> _PTC;
};

}  // namespace kw

/*
 * Looks up a player's balance behaviour and command relay on first use and keeps them in handles
 * for later calls.
 */
#include "items/ItemManagerScript.h"

#include "online/PlayerTaskController.h"
#include "platform/core/TypeBuilder.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"

namespace kw {

void ItemManagerScript::Reflect(TypeBuilder<ItemManagerScript>& t) {
    t.Field("PM", &ItemManagerScript::PM);
    t.Field("throwingHand", &ItemManagerScript::throwingHand);
    t.Field("animator", &ItemManagerScript::animator);
    t.Field("cam", &ItemManagerScript::cam);
}

PuppetBalanceBehaviour* ItemManagerScript::Puppet() {
    if (puppet) return puppet.get();
    RagdollPuppet* pm = PM.get();
    // The path is searched below the puppet's object, not the player's. While the puppet or the
    // child is missing the result is null and nothing is kept, so the next call searches again.
    Transform* holder = pm ? pm->transform()->Find("Behaviours/Puppet") : nullptr;
    if (holder) puppet = holder->gameObject()->GetComponent<PuppetBalanceBehaviour>();
    return puppet.get();
}

PlayerTaskController* ItemManagerScript::PTC() {
    if (!_PTC) _PTC = GetComponent<PlayerTaskController>();
    return _PTC.get();
}

}  // namespace kw

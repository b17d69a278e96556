// How long a character stays down: the server decides a knock-out's length and every peer writes it into
// its copy of the ragdoll's balance behaviour as the get-up delay, with the unpinned muscles limp until the
// knock-out ends. A knock-out does not itself knock the character down.
#pragma once

#include "game/ICharacterParts.h"
#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class HealthScript;
class PuppetBalanceBehaviour;
class RagdollPuppet;

class ConsciousScript : public NetworkBehaviour, public IConscious {
    KW_COMPONENT(ConsciousScript, NetworkBehaviour)
public:
    Handle<RagdollPuppet> PM;
    Handle<HealthScript> healthScript;
    // The last accepted knock-out length (seconds); +infinity once dead.
    float KnockOutDuration = 0.0f;
    // Knock-outs of minKnockOut or less are ignored; longer than maxKnockOut are stored but not applied.
    float minKnockOut = 1.0f;
    float maxKnockOut = 1000.0f;
    // The balance behaviour's values once a knock-out ends.
    float defaultGetUpDelay = 1.0f;
    float defaultUnpinnedMuscleWeight = 0.5f;

    void Start() override;

    // Any peer may ask; only the server decides, except for a dead character, which stays down for good.
    void OnConcussed(float knockOutDuration) override;
    void CmdOnConcussed(float knockOutDuration);
    void RpcOnConcussed(float knockOutDuration);
    void SetRagdollGetUpDelay();
    void RevertToDefaultGetUpDelay();

    // The balance behaviour under the puppet's "Puppet" object (null when there is none).
    PuppetBalanceBehaviour* Balance() const;
};

}  // namespace kw

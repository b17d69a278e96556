/*
 * Decides once per frame, on the owning player's peer, whether the elder sprints. Update tests the
 * pause in sprintCD first, and while it runs neither the key nor the energy is looked at.
 * Otherwise it needs a puppet that is on its feet, a forward walk and the held key; a sprinting
 * frame drains the energy kept by the item manager and raises two animator parameters. A frame
 * without a sprint ends in ResetSprint, which eases them back.
 */
#include "characters/VorlaSprintScript.h"

#include <cmath>

#include "characters/AttackChecks.h"
#include "characters/CharacterControls.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "services/KeyBindings.h"

namespace kw {

void VorlaSprintScript::Reflect(TypeBuilder<VorlaSprintScript>& t) {
    t.Field("sprintEnergyCost", &VorlaSprintScript::sprintEnergyCost);
    t.Field("sprintSpeed", &VorlaSprintScript::sprintSpeed);
    t.Field("sprintCD", &VorlaSprintScript::sprintCD);
    t.Field("exhaustedPause", &VorlaSprintScript::exhaustedPause);
    t.Field("minSprintEnergy", &VorlaSprintScript::minSprintEnergy);
    t.Field("minForwardAmount", &VorlaSprintScript::minForwardAmount);
    t.Field("sprintDampTime", &VorlaSprintScript::sprintDampTime);
    t.Method("ResetSprint", &VorlaSprintScript::ResetSprint);
    t.Method("IncreaseSprintingSpeed", &VorlaSprintScript::IncreaseSprintingSpeed);
    NetTypeBuilder<VorlaSprintScript> n(t);
    n.Command("CmdSetAnimatorspeed", &VorlaSprintScript::CmdSetAnimatorspeed);
    n.Rpc("RpcSetAnimatorspeed", &VorlaSprintScript::RpcSetAnimatorspeed);
}

void VorlaSprintScript::Start() {
    if (!SettingsUsable(this, {{"sprintEnergyCost", sprintEnergyCost}, {"sprintSpeed", sprintSpeed},
                               {"sprintCD", sprintCD}, {"exhaustedPause", exhaustedPause}})) {
        SetEnabled(false);
        return;
    }
    animator = GetComponent<Animator>();
    TPC = GetComponent<MyThirdPersonCharacter>();
    IMS = GetComponent<ItemManagerScript>();
}

// The puppet is looked up on first use and again on later calls while it is missing, so one that
// appears after Start is still found.
PuppetBalanceBehaviour* VorlaSprintScript::Balance() {
    if (!puppet)
        if (ItemManagerScript* ims = IMS.get()) puppet = ims->Puppet();
    return puppet.get();
}

void VorlaSprintScript::Update() {
    if (!isLocalPlayer()) return;
    if (sprintCD > 0) {
        sprintCD -= Time::deltaTime();
        // The damped parameter needs a call per frame to settle at 0, so the reset is repeated for
        // the whole pause.
        ResetSprint();
        return;
    }
    ItemManagerScript* ims = IMS.get();
    PuppetBalanceBehaviour* balance = Balance();
    MyThirdPersonCharacter* mover = TPC.get();
    bool moving = mover && mover->m_ForwardAmount > minForwardAmount && !InAnimatorState(animator.get(), "KickingAnimation");
    // With no puppet found she counts as not standing and cannot sprint.
    bool standing = balance && balance->state() != PuppetBalanceBehaviour::State::Unpinned;
    if (ims && standing && moving && Input::GetKey(KeyBindings::SprintKey())) {
        if (ims->energy > minSprintEnergy) {
            // With a cost of 10 this drains 20 energy per second, so going from 21 down to 1 takes
            // one second.
            ims->energy -= sprintEnergyCost * Time::deltaTime() * 2;
            ims->UpdateEnergyBar();
            if (Animator* a = animator.get(); HasAnimatorParameter(a, "Sprint")) {
                a->SetFloat("Sprint", 1.0f, sprintDampTime, Time::deltaTime());
                a->SetFloat("SprintMultiplyer", sprintSpeed);
            }
            return;
        }
        // Reached only with the key held and the energy at or below the minimum. Releasing the key
        // earlier starts no pause.
        sprintCD = exhaustedPause;
    }
    ResetSprint();
}

void VorlaSprintScript::ResetSprint() {
    Animator* a = animator.get();
    if (!HasAnimatorParameter(a, "Sprint")) return;
    // The sprint blend fades over several calls, while the speed multiplier drops to 1 at once.
    a->SetFloat("Sprint", 0.0f, sprintDampTime, Time::deltaTime());
    a->SetFloat("SprintMultiplyer", 1.0f);
}

void VorlaSprintScript::IncreaseSprintingSpeed(float speed) {
    // NaN or infinity would reach the animator on the next sprinting frame, so the previous speed
    // is kept.
    if (!std::isfinite(speed)) {
        Debug::LogWarning("VorlaSprintScript: refused a sprint speed that is not finite on " + gameObject()->name());
        return;
    }
    sprintSpeed = speed;
}

void VorlaSprintScript::CmdSetAnimatorspeed(float s) {
    // Nothing in the game sends it; a client's copy would only make every peer reset the multiplier.
    if (PlayerTaskController::SentByRemoteClient(this)) {
        Debug::LogWarning("VorlaSprintScript: refused CmdSetAnimatorspeed from " + gameObject()->name() +
                          ": only the server's own code sends it");
        return;
    }
    SendRpc("RpcSetAnimatorspeed", s);
}

void VorlaSprintScript::RpcSetAnimatorspeed(float) {
    if (Animator* a = animator.get(); HasAnimatorParameter(a, "SprintMultiplyer")) a->SetFloat("SprintMultiplyer", 1.0f);
}

}  // namespace kw
